// The one reader of each kind of value given as text (a count within a range,
// one of a set of words, a switch; numbers and addresses: number_text.h).
// Each takes the whole text: a value that is not of its kind or lies out of
// its range is refused with a reason naming where it came from, never cut,
// clamped or turned into a default.
#pragma once
#include <cstddef>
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

// The reasons every list reader gives, so a list says the same whoever reads
// it: an item that is not of the list's kind ("item \"zz\" of \"1,zz\" is not
// <kind>"), and a count of items out of [lo, hi] ("\"1\" is not 2 items (it has
// 1)"), and a list that holds more than its feature keeps ("\"1,2,3\" holds 3
// targets, more than the 2 allowed"; `what` is plural, as "targets").
std::string value_list_bad_item(const char* text, const char* item, size_t len, const char* kind);
std::string value_list_bad_count(const char* text, int64_t lo, int64_t hi, int64_t items);
std::string value_list_over_cap(const char* text, int64_t cap, int64_t items, const char* what);

// A pair "a,b": two numbers of at most 32 bits in the form, separated by one
// ",". False with *why (the item that is no number, or the count of items) and
// *a, *b as they were: "10;20" is one item that is no number.
bool value_number_pair(const char* text, PsxNumberForm form, uint32_t* a, uint32_t* b, std::string* why);

// The text as it may stand in a line: quoted, control characters as '?', at
// most 64 characters then "...".
std::string value_quote(const char* text);
