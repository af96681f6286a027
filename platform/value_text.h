// The one reader of each kind of value given as text (a count within a range,
// one of a set of words, a switch; numbers and addresses: number_text.h).
// Each takes the whole text: a value that is not of its kind or lies out of
// its range is refused with a reason naming where it came from, never cut,
// clamped or turned into a default.
#pragma once
#include <cstdint>
#include <string>

#include "platform/number_text.h"

// "file:line: name", "file: name" (line 0) or "name" (no file): where a value
// stands, for the reason that refuses it.
std::string value_where(const char* file, int line, const char* name);

// A whole number from lo to hi: decimal (a '-' before it when lo allows) or
// hexadecimal after "0x". *out is set only on success.
bool value_count(const char* text, const char* where, int64_t lo, int64_t hi, int64_t* out, std::string* why);

// One of `words` ("en|ja"), compared whole and exactly: *index gets its place.
bool value_word(const char* text, const char* where, const char* words, int* index, std::string* why);

// A switch: exactly "1" (on) or "0" (off), the two texts every switch rule
// reads the same way. The empty text is no switch given: *given false, *on
// untouched.
bool value_switch(const char* text, const char* where, bool* on, bool* given, std::string* why);

// A decimal fraction from lo to hi ("0.5", "1", ".25"; no exponent, no blanks).
bool value_decimal(const char* text, const char* where, double lo, double hi, double* out, std::string* why);

// A 32-bit number in the form (hex address: PSX_NUMBER_HEX), via number_text.
bool value_number32(const char* text, const char* where, PsxNumberForm form, uint32_t* out, std::string* why);

// The text as it may stand in a line: quoted, control characters as '?', at
// most 64 characters then "...".
std::string value_quote(const char* text);
