/*
 * Turns option text from the host into a flag or a positive number, with false or 0 standing for a
 * failed lookup or unusable text.
 */
#include "mods/mod_builtin_option.h"

#include <cstdlib>
#include <cstring>

#include "mods/mod_host_api.h"

bool builtin_option_true(const char* package_id, const char* feature_id, const char* option_id) {
    char value[16];
    return psx_mod_option_value(package_id, feature_id, option_id, value, sizeof value) == 1 &&
           std::strcmp(value, "true") == 0;
}

long builtin_option_positive(const char* package_id, const char* feature_id, const char* option_id) {
    char value[32];
    if (psx_mod_option_value(package_id, feature_id, option_id, value, sizeof value) != 1 || !value[0]) return 0;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    // The whole text must be consumed: "8" gives 8, "8x" and "-3" give 0.
    return (*end == '\0' && n > 0) ? n : 0;
}
