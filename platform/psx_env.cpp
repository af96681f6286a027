/*
 * Turns environment variables into switches, whole numbers and bounded counts. The count readers
 * first drop an unset or empty value through psx_env_nonempty, then pass the text to the
 * value_count parsers and return 1 or 0. Only psx_env_number remembers a result, in storage its
 * caller owns.
 */
#include "platform/psx_env.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include "platform/number_text.h"
#include "platform/value_text.h"

// The pointer leads into the environment itself, so a later change to the variable can invalidate
// it.
const char* psx_env_get(const char* name) { return std::getenv(name); }

void psx_env_refuse(const char* name) { unsetenv(name); }

const char* psx_env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The two rules that default to on differ past the first character: "01" is off under
// PSX_ENV_DEFAULT_ON but on under PSX_ENV_OFF_ONLY_ZERO.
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
    bool on = false, given = false;
    if (!value_switch(std::getenv(name), name, &on, &given, nullptr) || !given) return current;
    return on ? 1 : 0;
}

int psx_env_whole(const char* text, int64_t* out) {
    return text && value_count(text, "", INT64_MIN, INT64_MAX, out, nullptr) ? 1 : 0;
}

int psx_env_count(const char* name, int64_t lo, int64_t hi, int64_t* out) {
    const char* v = psx_env_nonempty(name);
    return v && value_count(v, name, lo, hi, out, nullptr) ? 1 : 0;
}

int psx_env_count_clamped(const char* name, int64_t lo, int64_t hi, int64_t* out) {
    const char* v = psx_env_nonempty(name);
    bool clamped = false;
    return v && value_count_clamped(v, name, lo, hi, out, &clamped, nullptr) ? 1 : 0;
}

int psx_env_parse_i64(const char* name, int64_t* out) {
    const char* v = psx_env_nonempty(name);
    return v ? psx_env_whole(v, out) : 0;
}

int64_t psx_env_number(int* cache_state, int64_t* cache_value, const char* name, int64_t fallback) {
    // A failed parse stores 0, which also ends the reading; `fallback` is never cached, so each
    // call may pass its own.
    if (*cache_state < 0) *cache_state = psx_env_parse_i64(name, cache_value);
    return *cache_state ? *cache_value : fallback;
}

int psx_env_u32(const char* name, const char* value, uint32_t* out) {
    if (psx_number_u32(value, PSX_NUMBER_WHOLE, out)) return 1;
    std::fprintf(stderr, "vandrel: %s: %s is not a number of at most 32 bits; ignored\n", name, value_quote(value).c_str());
    return 0;
}
