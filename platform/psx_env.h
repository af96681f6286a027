// Environment switches and numbers. Each variable is read once, on first use,
// into a cache the caller owns (a static initialised to -1 = unread); the rule of
// the variable is named at the call.
#pragma once
#include <cstddef>
#include <cstdint>

enum PsxEnvRule {
    PSX_ENV_DEFAULT_ON,      // on unless the value begins with "0"
    PSX_ENV_ON_WHEN_1,       // on only when the value begins with "1"
    PSX_ENV_ON_WHEN_SET,     // on when set, non-empty and not beginning with "0"
    PSX_ENV_OFF_ONLY_ZERO,   // on unless the value is exactly "0"
};

// The value of `name`, null when unset: the one place the program reads its
// environment.
const char* psx_env_get(const char* name);
// Takes `name` out of the environment, so that every later read finds it
// unset: the start-up's check does this for a value it refused and named.
void psx_env_refuse(const char* name);

// The value when set and not empty, else null.
const char* psx_env_nonempty(const char* name);

// The rule applied to a value (null = unset): 1 on, 0 off.
int psx_env_rule_eval(const char* value, PsxEnvRule rule);

// A switch read at one step by the reader of switches (value_switch): 1 for
// "1", 0 for "0", `current` when the variable is unset, empty or no switch
// (the start-up's check named it and took it out).
int psx_env_switch(const char* name, int current);

// Reads `name` once into *cache (-1 = unread) and returns 0 or 1 by `rule`.
// Inline: hot paths ask on every call and pay one load once it is read.
inline int psx_env_flag(int* cache, const char* name, PsxEnvRule rule) {
    if (*cache < 0) *cache = psx_env_rule_eval(psx_env_get(name), rule);
    return *cache;
}

// A whole number as every count in a variable is read, the start-up's check
// included (value_count): decimal, or hexadecimal after "0x", a '-' before
// either ("010" is ten), within 64 bits. 1 and *out when the whole text is
// one, else 0.
int psx_env_whole(const char* text, int64_t* out);
// The variable read by psx_env_whole: 1 and *out when it is set and is a whole
// number, else 0.
int psx_env_parse_i64(const char* name, int64_t* out);
// The variable as a count from lo to hi, read as the start-up's check reads
// it: 1 and *out when it is set and one, else 0.
int psx_env_count(const char* name, int64_t lo, int64_t hi, int64_t* out);
// The same for a variable whose rule clamps it into [lo, hi]: a whole number
// outside is taken as the nearer bound (value_count_clamped; the start-up's
// check said so in a line).
int psx_env_count_clamped(const char* name, int64_t lo, int64_t hi, int64_t* out);

// An address or number given in a variable (decimal, or hexadecimal after
// "0x", as counts are), of at most 32 bits: 1 with *out. A value that is not
// one is named in a line ("...; ignored") and gives 0, *out left as it was.
int psx_env_u32(const char* name, const char* value, uint32_t* out);

// Cached number: reads `name` once; *cache_state is -1 unread, 0 unset/invalid, 1 set.
int64_t psx_env_number(int* cache_state, int64_t* cache_value, const char* name, int64_t fallback);
