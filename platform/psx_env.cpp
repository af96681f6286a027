#include "platform/psx_env.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include "platform/number_text.h"
#include "platform/value_text.h"

const char* psx_env_get(const char* name) { return std::getenv(name); }

void psx_env_refuse(const char* name) { unsetenv(name); }

const char* psx_env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

int psx_env_rule_eval(const char* value, PsxEnvRule rule) {
    switch (rule) {
    case PSX_ENV_DEFAULT_ON:
        return !(value && value[0] == '0');
    case PSX_ENV_ON_WHEN_1:
        return value && value[0] == '1';
    case PSX_ENV_ON_WHEN_SET:
        return value && value[0] != '\0' && value[0] != '0';
    case PSX_ENV_OFF_ONLY_ZERO:
        return !(value && std::strcmp(value, "0") == 0);
    }
    return 0;
}

int psx_env_switch(const char* name, int current) {
    const char* v = std::getenv(name);
    return v ? psx_env_rule_eval(v, PSX_ENV_ON_WHEN_SET) : current;
}

int psx_env_whole(const char* text, int64_t* out) {
    constexpr int64_t k_far = int64_t(1) << 62;  // beyond every range a variable has
    return text && value_count(text, "", -k_far, k_far, out, nullptr) ? 1 : 0;
}

int psx_env_parse_i64(const char* name, int64_t* out) {
    const char* v = psx_env_nonempty(name);
    return v ? psx_env_whole(v, out) : 0;
}

int64_t psx_env_number(int* cache_state, int64_t* cache_value, const char* name, int64_t fallback) {
    if (*cache_state < 0) *cache_state = psx_env_parse_i64(name, cache_value);
    return *cache_state ? *cache_value : fallback;
}

void psx_env_say_not_a_number(const char* name, const char* text, size_t len, const char* consequence) {
    std::fprintf(stderr, "vandrel: %s: \"%.*s\" is not a number of at most 32 bits; %s\n", name, static_cast<int>(len),
                 text, consequence);
}

int psx_env_u32(const char* name, const char* value, uint32_t* out) {
    if (psx_number_u32(value, PSX_NUMBER_C, out)) return 1;
    psx_env_say_not_a_number(name, value, std::strlen(value), "ignored");
    return 0;
}
