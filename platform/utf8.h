#pragma once
// The one reader and writer of UTF-8: every module that decodes or encodes a
// character asks these, so that all of them agree on what is well formed and
// on what to call a sequence that is not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class Utf8Fault : uint8_t {
    none,
    bad_lead,          // 0x80-0xC1 or 0xF5-0xFF: starts no character
    truncated,         // the text ends inside the character
    bad_continuation,  // a following byte is not 0x80-0xBF
    overlong,          // a longer form of a smaller code point
    surrogate,         // encodes U+D800-U+DFFF, which UTF-8 does not carry
    too_large,         // encodes past U+10FFFF
};

struct Utf8Char {
    uint32_t cp;      // the code point, or 0 when fault != none
    size_t bytes;     // the character's length; 1 when fault != none
    Utf8Fault fault;
};

// The character that starts at text[at] (at < text.size()).
Utf8Char utf8_decode(std::string_view text, size_t at);
// The length of the well-formed prefix of text, in bytes.
size_t utf8_well_formed_prefix(std::string_view text);
// Appends the UTF-8 form of cp (a scalar value: not a surrogate, at most U+10FFFF).
void utf8_append(std::string& out, uint32_t cp);
// "a surrogate", "a byte that starts no UTF-8 character" ...: a fault in words.
const char* utf8_fault_words(Utf8Fault fault);
// The length of the byte order mark that begins text (3), or 0: a reader skips it.
size_t utf8_bom_length(std::string_view text);
