// The one reader of each kind of value given as text (a count within a range,
// one of a set of words, a switch, a decimal fraction, a list; the digits of
// numbers and addresses: number_text.h). Each takes the whole text: a value
// that is not of its kind or lies out of its range is refused with a reason
// naming where it came from, never cut, wrapped or turned into a default. A
// value whose rule clamps it says so (value_clamp_note).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/number_text.h"

// "file:line: name", "file: name" (line 0) or "name" (no file): where a value
// stands, for the reason that refuses it; the file shown as value_shown shows it.
std::string value_where(const char* file, int line, const char* name);

// A whole number from lo to hi: decimal or hexadecimal after "0x" (leading
// zeros are decimal: "010" is ten), of any length; a '-' before it only when
// lo is below zero, and never before a zero. *out is set only on success.
bool value_count(const char* text, const char* where, int64_t lo, int64_t hi, int64_t* out, std::string* why);

// The same for a value its rule clamps into [lo, hi]: a whole number outside
// is taken as the nearer bound and *clamped is set (the caller says so with
// value_clamp_note); a text that is no whole number is refused.
bool value_count_clamped(const char* text, const char* where, int64_t lo, int64_t hi, int64_t* out, bool* clamped,
                         std::string* why);
// "where: \"30\" is clamped to 120 (the range is 120 to 1000000)".
std::string value_clamp_note(const char* where, const char* text, int64_t lo, int64_t hi, int64_t taken);

// The rule of a count or a decimal fraction in words, as every line gives it:
// "a whole number from 640 to 7680" ("up to 7680" when lo is INT64_MIN), "a
// decimal number from 0 to 1".
std::string value_whole_rule(int64_t lo, int64_t hi);
std::string value_decimal_rule(double lo, double hi);

// "line 12: [video] window_width = 7681 (a whole number from 640 to 7680)":
// a value its key's rule does not take, in the one form every file's line
// gives it. `shown` is the value as written, as the file's kind shows it
// (value_quote, toml_value_shown); line 0 gives no line.
std::string value_rule_line(size_t line, std::string_view key, std::string_view shown, std::string_view rule);
// A key as every line about a file's values names it: "[video] window_width"
// under a table, "players" at the top, "[video]" for the table alone.
std::string value_key_name(std::string_view table, std::string_view key);

// One of `words` ("en|ja"), compared whole and exactly: *index gets its place.
bool value_word(const char* text, const char* where, const char* words, int* index, std::string* why);

// A switch: exactly "1" (on) or "0" (off), the two texts every switch rule
// reads the same way. The empty text is no switch given: *given false, *on
// untouched.
bool value_switch(const char* text, const char* where, bool* on, bool* given, std::string* why);

// A decimal fraction from lo to hi ("0.5", "1", ".25"; no exponent, no blanks,
// a '-' only when lo is below zero). The text is compared exactly with the
// bounds, each taken as the shortest decimal that names it ("0.7" is within a
// bound of 0.7), and *out is the double nearest to the whole text.
bool value_decimal(const char* text, const char* where, double lo, double hi, double* out, std::string* why);
// The same for a value its rule clamps into [lo, hi]: a decimal outside (a
// '-' before it too) is taken as the nearer bound and *clamped is set (the
// caller says so with value_clamp_note); a text that is no decimal is refused.
bool value_decimal_clamped(const char* text, const char* where, double lo, double hi, double* out, bool* clamped,
                           std::string* why);

// A 32-bit number in the form (hex address: PSX_NUMBER_HEX), via number_text.
bool value_number32(const char* text, const char* where, PsxNumberForm form, uint32_t* out, std::string* why);

// The one list grammar. Items stand between separators: commas, semicolons,
// colons and blanks (spaces, tabs, line ends), any run of them, so that empty
// items count for nothing; or, where the list is of ranges, one '-' with an
// item on each side and at most blanks around it ("0x80010000-0x80020000"):
// a list of single items refuses a '-' after an item, naming it. An item is a
// number in `form` of at most item_max, or one of `words` ("all"); [lo, hi]
// bounds how many items there are.
struct ValueListRule {
    PsxNumberForm form;
    uint64_t item_max;
    const char* kind;     // an item as the reason names it: "a number of at most 32 bits"
    const char* words;    // words taken as items ("a|b"), or null
    bool words_any_case;  // the words in any letter case ("ALL")
    int64_t lo, hi;
    bool ranges;  // its items are the ends of ranges: a '-' may stand between two
};
struct ValueListItem {
    uint64_t number;
    int word;  // its place in the rule's words, -1 for a number
};
// True with *items (all of them, in order); else false with *why and *items
// as it was.
bool value_list_read(const char* text, const ValueListRule& rule, std::vector<ValueListItem>* items, std::string* why);

// A list of numbers of at most 32 bits in the form (lo to hi of them).
bool value_list_u32(const char* text, PsxNumberForm form, int64_t lo, int64_t hi, std::vector<uint32_t>* out,
                    std::string* why);

// A range "lo,hi" (any separator of the list grammar, '-' too): two numbers of at most
// 32 bits in the form, the first below the second. *lo, *hi set only on success.
bool value_list_range32(const char* text, PsxNumberForm form, uint32_t* lo, uint32_t* hi, std::string* why);

// The reasons every list reader gives, so a list says the same whoever reads
// it: an item that is not of the list's kind ("item \"zz\" of \"1,zz\" is not
// <kind>"), and a count of items out of [lo, hi] ("\"1\" is not 2 items (it has
// 1)"), and a list that holds more than its feature keeps ("\"1,2,3\" holds 3
// targets, more than the 2 allowed"; `what` is plural, as "targets").
std::string value_list_bad_item(const char* text, const char* item, size_t len, const char* kind);
std::string value_list_bad_count(const char* text, int64_t lo, int64_t hi, int64_t items);
std::string value_list_over_cap(const char* text, int64_t cap, int64_t items, const char* what);

// The one way a line shows a name or a value, so that the line stays one line
// and says what was written: each byte that would break the line, hide what
// was written or forge another line is an escape that shows it (\n, \r, \t,
// \\ and \" for the quote; other control characters, DEL, C1 controls and
// bytes that are no UTF-8 as \xNN), and so is each character that shows
// nothing of itself or changes how the text around it reads, as \uXXXX or
// \UXXXXXXXX (value_shown_by_number); every other character is kept. A text
// past k_value_shown_max bytes is cut at a character and says how much was
// left out ("... (999,840 more bytes)").
inline constexpr size_t k_value_shown_max = 160;
std::string value_shown(std::string_view text);
// Whether value_shown writes the character by its number: the code points
// Unicode names default-ignorable (the zero-width characters, fillers,
// variation selectors, tags), every format character (the direction controls
// that make a name read as another, the marks that join or number what
// follows), the line and paragraph separators, and the noncharacters. The
// table is made from Unicode's data files (value_shown_table.py).
bool value_shown_by_number(uint32_t cp);
// A path as its bytes (a text that only converts to a path is shown as text).
template <class Path, class = std::enable_if_t<std::is_same_v<Path, std::filesystem::path>>>
std::string value_shown(const Path& path) {
    return value_shown(std::string_view(path.native()));
}
// The same written piece by piece to `put`, with no allocation, so that the
// lines of signal handlers and failing threads show names as every line does;
// `quoted` puts the text between quotes, the cut note after them.
using ValueShownSink = void (*)(void* sink, const char* piece, size_t n);
void value_shown_pieces(std::string_view text, bool quoted, ValueShownSink put, void* sink);
// The same between quotes, the cut note after them: "\"a\\nb\"".
std::string value_quote(std::string_view text);
std::string value_quote(const char* text);  // null: ""
