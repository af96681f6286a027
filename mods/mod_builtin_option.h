// Reading a built-in plug-in's settings through the host interface.
#pragma once
#include <cstdint>

// "true" exactly.
bool builtin_option_true(const char* package_id, const char* feature_id, const char* option_id);
// A whole decimal number above 0, else 0.
long builtin_option_positive(const char* package_id, const char* feature_id, const char* option_id);
