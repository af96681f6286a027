// The program's own pass over TOML text before the library reads it: the
// grammar, the levels of nesting and the keys each line defines, in one walk
// that stops at the first mistake and names it.
#include "platform/toml_lex.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "platform/value_text.h"

namespace {

// What the library reads whole: a number of at most 127 characters as written
// (it reads a longer one in pieces, and takes or refuses it by where in the
// file it stands), a fraction of a second of at most 64 digits.
constexpr size_t k_number_chars_max = 127;
// time_at() spells this limit out as 64 in its message, so the two change together.
constexpr size_t k_fraction_max = 64;
// The 127 here repeats k_number_chars_max by hand, so a new limit has to be written in both
// places.
const char* const k_too_long = "is longer than a number may be written (127 characters)";
// Keys and values as a line shows them.
constexpr size_t k_shown_max = 64;

// Lexer::c() gives bytes as 0 to 255, so -1 cannot be mistaken for a character of the text, and
// the digit, key, blank and control tests below are false for it.
constexpr int k_end = -1;
// An index no node has: it marks a free slot in Members, a name that was not found, and an array
// element that needs no node.
constexpr uint32_t k_none = UINT32_MAX;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_bare(int c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'; }
bool is_blank(int c) { return c == ' ' || c == '\t'; }
// "\n" and "\r" count as control characters here, so a caller that treats line ends differently
// has to test for them first. The c >= 0 keeps k_end out.
bool is_control(int c) { return c >= 0 && ((c < 0x20 && c != '\t') || c == 0x7F); }
bool is_line_end(int c) { return c == '\n' || c == '\r'; }
// Where a bare value ends; a control character or one beyond ASCII ends it
// too, and is then named on its own.
bool ends_word(int c) {
    // Line ends are not listed because is_control() covers them. ":" and "." do not end a word, so
    // a time or a fraction stays in one piece.
    return c == k_end || c == ' ' || c == '\t' || c == ']' || c == '}' || c == ',' || c == '#' || c >= 0x80 ||
           is_control(c);
}

std::string shown(std::string_view text) { return toml_shown_cut(text, k_shown_max); }
// A value as written: the quotes that open a text (and close it, when
// `closed`) stand as they are, its inside as every line shows text.
std::string shown_value(std::string_view v, bool closed = true) {
    const char quote = v.empty() ? '\0' : v[0];
    if (quote != '"' && quote != '\'') return shown(v);
    // The third character decides: `""` alone is an empty text with one quote on each side, while
    // `"""` opens a multi-line one.
    const size_t q = v.size() >= 3 && v[1] == quote && v[2] == quote ? 3 : 1;
    const std::string_view marks = v.substr(0, q);
    std::string_view inside = v.substr(q);
    // The size is tested on what follows the opening marks, so a lone `"` does not count as its
    // own closing quote.
    const bool ends = closed && inside.size() >= q && inside.substr(inside.size() - q) == marks;
    if (ends) inside.remove_suffix(q);
    return std::string(marks) + shown(inside) + (ends ? std::string(marks) : std::string());
}
// The "key = value" form that lines about a value begin with, each side cut to k_shown_max on its
// own.
std::string said(std::string_view key, std::string_view value, bool closed = true) {
    return shown(key) + " = " + shown_value(value, closed);
}
// "subject: sentence", or the sentence alone.
std::string about(const std::string& subject, const std::string& sentence) {
    return subject.empty() ? sentence : subject + ": " + sentence;
}

// --- Bare values: numbers, dates, booleans ----------------------------------

const char* const k_int_range = "does not fit in 64 bits (-9223372036854775808 to 9223372036854775807)";

// The digits of `base` in `s` (not empty), with single underscores between
// them, into `digits`; false with *why for anything else.
bool digit_run(std::string_view s, int base, std::string& digits, std::string* why) {
    // For bases 8 and 2 the digits run from '0' up to, but not including, '0' + base.
    const auto digit = [base](char c) {
        return base == 16 ? is_hex(c) : base == 10 ? is_digit(c) : c >= '0' && c < '0' + base;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_') {
            // The tests at both ends come first, so s[i - 1] and s[i + 1] are read only inside
            // `s`. In "1__0" the first underscore has another as its neighbour, which is no digit,
            // so the number is refused.
            if (i == 0 || i + 1 == s.size() || !digit(s[i - 1]) || !digit(s[i + 1])) {
                *why = "is not a number: an underscore stands only between two digits";
                return false;
            }
            continue;
        }
        if (!digit(s[i])) {
            const char* kind = base == 16 ? "hexadecimal" : base == 8 ? "octal" : base == 2 ? "binary" : "decimal";
            *why = "is not a number: " + value_quote(s.substr(i, 1)) + " is no " + kind + " digit";
            return false;
        }
        digits += s[i];
    }
    return true;
}

// Whether the digits (of `base`, leading zeros allowed) name at most `max`.
bool fits(const std::string& digits, int base, uint64_t max) {
    // The bound is tested before multiplying, so `v` cannot overflow. With base 10 and max
    // 9223372036854775807, v = 922337203685477580 may take a last digit 7, as (max - 7) / 10 is
    // the same number, but not 8, as (max - 8) / 10 is one less.
    uint64_t v = 0;
    for (char c : digits) {
        // Setting bit 0x20 turns A to F into a to f, so both cases of a hexadecimal digit give 10
        // to 15.
        const uint64_t d = is_digit(c) ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>((c | 0x20) - 'a' + 10);
        if (v > (max - d) / static_cast<uint64_t>(base)) return false;
        v = v * static_cast<uint64_t>(base) + d;
    }
    return true;
}

// Checks a bare number from left to right: sign, base prefix, integer part, fraction, exponent,
// then size. `w` must not be empty, as w[0] is read at once; word() sees to that. *why is written
// only when the result is not Taken.
TomlLexKind number_mistake(std::string_view w, std::string* why) {
    const bool sign = w[0] == '+' || w[0] == '-';
    const std::string_view u = sign ? w.substr(1) : w;
    if (u.empty()) {
        *why = "is not a number: a sign with no digits after it";
        return TomlLexKind::BadNumber;
    }
    // Only lower-case prefixes are known. "0X1F" goes on to the decimal rules, where digit_run()
    // names the X as no decimal digit.
    if (u.size() >= 2 && u[0] == '0' && (u[1] == 'x' || u[1] == 'o' || u[1] == 'b')) {
        const int base = u[1] == 'x' ? 16 : u[1] == 'o' ? 8 : 2;
        if (sign) {
            *why = "is not a number: a hexadecimal, octal or binary number takes no sign";
            return TomlLexKind::BadNumber;
        }
        if (u.size() == 2) {
            *why = "is not a number: " + std::string(u.substr(0, 2)) + " with no digit after it";
            return TomlLexKind::BadNumber;
        }
        std::string digits;
        if (!digit_run(u.substr(2), base, digits, why)) return TomlLexKind::BadNumber;
        // Since no sign is taken here, the largest value is INT64_MAX, 0x7FFFFFFFFFFFFFFF.
        if (!fits(digits, base, INT64_MAX)) {
            *why = k_int_range;
            return TomlLexKind::OutOfRange;
        }
        // Range is judged before length. The longest number that fits without leading zeros is 0b
        // with 63 digits and 62 underscores, exactly 127 characters, so only leading zeros bring a
        // number past this point.
        if (w.size() > k_number_chars_max) {
            *why = k_too_long;
            return TomlLexKind::NumberTooLong;
        }
        return TomlLexKind::Taken;
    }
    // Decimal: an integer part, then a fraction, an exponent or both.
    if (!is_digit(u[0])) {
        *why = u[0] == '.' ? "is not a number: a decimal number has a digit before its point"
                           : "is not a number: an underscore stands only between two digits";
        return TomlLexKind::BadNumber;
    }
    // A missing point or exponent gives npos, the largest size_t, so the two std::min calls pick
    // whichever mark comes first, or the end. "1.5e3" has point = 1 and e = 3, so its integer part
    // is "1".
    const size_t point = u.find('.'), e = u.find_first_of("eE");
    const size_t int_end = std::min(std::min(point, e), u.size());
    std::string int_digits, frac_digits, exp_digits;
    if (!digit_run(u.substr(0, int_end), 10, int_digits, why)) return TomlLexKind::BadNumber;
    // A single 0 stays valid, as in "0" and "0.5". Digits are counted without underscores, so
    // "0_1" is refused as well.
    if (int_digits.size() > 1 && int_digits[0] == '0') {
        *why = "has a leading zero, which TOML does not take (0x, 0o and 0b begin other bases)";
        return TomlLexKind::LeadingZero;
    }
    // The point belongs to the number only when it stands before the exponent. In "1e2.5" it comes
    // after, which is the next branch's mistake.
    if (point != std::string_view::npos && (e == std::string_view::npos || point < e)) {
        const size_t frac_end = e == std::string_view::npos ? u.size() : e;
        if (frac_end == point + 1) {
            *why = "is not a number: its point has no digit after it";
            return TomlLexKind::BadNumber;
        }
        if (!digit_run(u.substr(point + 1, frac_end - point - 1), 10, frac_digits, why)) return TomlLexKind::BadNumber;
    } else if (point != std::string_view::npos) {
        *why = "is not a number: its exponent has a point";
        return TomlLexKind::BadNumber;
    }
    long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view x = u.substr(e + 1);
        const bool negative = !x.empty() && x[0] == '-';
        if (!x.empty() && (x[0] == '+' || x[0] == '-')) x.remove_prefix(1);
        if (x.empty()) {
            *why = "is not a number: its exponent has no digits";
            return TomlLexKind::BadNumber;
        }
        if (!digit_run(x, 10, exp_digits, why)) return TomlLexKind::BadNumber;
        // Stopping at 100000 keeps the sum within even a 32-bit long. Nothing is lost, because the
        // exponent serves only to tell too large from too small, for a number of at most 127
        // characters.
        for (char c : exp_digits) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
        if (negative) exponent = -exponent;
    }
    // An integer needs no length check: leading zeros are refused above, so one that fits has at
    // most 19 digits, 18 underscores and a sign.
    if (point == std::string_view::npos && e == std::string_view::npos) {
        // A negative integer may reach 2^63, one more than a positive one, so -9223372036854775808
        // is taken and 9223372036854775808 is not.
        if (!fits(int_digits, 10, w[0] == '-' ? uint64_t{1} << 63 : INT64_MAX)) {
            *why = k_int_range;
            return TomlLexKind::OutOfRange;
        }
        return TomlLexKind::Taken;
    }
    if (w.size() > k_number_chars_max) {
        *why = k_too_long;
        return TomlLexKind::NumberTooLong;
    }
    // The nearest double; one past the largest is no number a double holds
    // (a value below the smallest is taken as the nearest, as the library does).
    std::string plain;
    // Built from `u`, without the sign: std::from_chars takes no leading "+", and a double's range
    // is the same on both sides of zero. The underscores are dropped because it would stop at the
    // first.
    for (char c : u)
        if (c != '_') plain += c;
    double value = 0;
    const auto parsed = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // std::from_chars gives this one error both for a value too large and for one too small, so
    // the digits have to tell which it was.
    if (parsed.ec == std::errc::result_out_of_range) {
        const std::string all = int_digits + frac_digits;
        const size_t lead = all.find_first_not_of('0');
        // Where the first nonzero digit stands relative to the point, with the exponent added.
        // "1e400" gives 1 - 0 + 400 = 401, too large. "1e-400" gives 1 - 0 - 400 = -399, below the
        // smallest and taken. "0.001e400" has three zeros in front and gives 1 - 3 + 400 = 398.
        const long magnitude = static_cast<long>(int_digits.size()) - static_cast<long>(lead) + exponent;
        if (lead != std::string::npos && magnitude > 0) {
            *why = "is not a decimal number a 64-bit float holds";
            return TomlLexKind::OutOfRange;
        }
    }
    return TomlLexKind::Taken;
}

// Also the bounds check for the date code: a range running past the end is false, so a true result
// means those characters can be read.
bool digits_at(std::string_view s, size_t at, size_t n) {
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; ++i)
        if (!is_digit(s[i])) return false;
    return true;
}
// Does no checking of its own, so digits_at() must have been true for the same range. The callers
// ask for at most four digits, which cannot overflow.
unsigned number_at(std::string_view s, size_t at, size_t n) {
    unsigned v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + static_cast<unsigned>(s[i] - '0');
    return v;
}

// "HH:MM:SS" with an optional fraction at `at`; false with *why.
bool time_at(std::string_view w, size_t& at, std::string* why) {
    // The order matters: the size test stands before the first direct look at w[at + 2], so a
    // short "07:32" is refused without reading past its end.
    if (!digits_at(w, at, 2) || w.size() < at + 8 || w[at + 2] != ':' || !digits_at(w, at + 3, 2) || w[at + 5] != ':' ||
        !digits_at(w, at + 6, 2)) {
        *why = "is not a date or time: a time is written 07:32:00, its seconds included";
        return false;
    }
    const unsigned h = number_at(w, at, 2), m = number_at(w, at + 3, 2), s = number_at(w, at + 6, 2);
    // Second 60 is refused, so a leap second cannot be written, and so is 24:00:00.
    if (h > 23 || m > 59 || s > 59) {
        *why = std::string("is not a date or time: there is no ") + (h > 23 ? "hour " : m > 59 ? "minute " : "second ") +
               std::to_string(h > 23 ? h : m > 59 ? m : s);
        return false;
    }
    at += 8;
    if (at < w.size() && w[at] == '.') {
        size_t n = 0;
        while (at + 1 + n < w.size() && is_digit(w[at + 1 + n])) ++n;
        if (n == 0) {
            *why = "is not a date or time: its point has no digit after it";
            return false;
        }
        // `n` counts the digits after the point, so a point with 64 of them is still taken.
        if (n > k_fraction_max) {
            *why = "has a fraction of a second of " + std::to_string(n) +
                   " digits, more than the 64 this program reads (the clock keeps 9)";
            return false;
        }
        // Leaves `at` behind the fraction, where date_mistake() looks for an offset.
        at += 1 + n;
    }
    return true;
}

// Takes a date, a date with a time and an optional offset, or a time alone. `at` moves over each
// piece as it is accepted, and whatever is left at the end is a mistake.
TomlLexKind date_mistake(std::string_view w, std::string* why) {
    size_t at = 0;
    // Four digits and a dash make it a date. Anything else that gets here has to be a time alone.
    const bool date = digits_at(w, 0, 4) && w.size() > 4 && w[4] == '-';
    if (date) {
        // After this check the first ten characters are known to be there and to be digits and
        // dashes, which number_at() below relies on.
        if (w.size() < 10 || w[7] != '-' || !digits_at(w, 5, 2) || !digits_at(w, 8, 2)) {
            *why = "is not a date or time: a date is written 1979-05-27";
            return TomlLexKind::BadDate;
        }
        const unsigned year = number_at(w, 0, 4), month = number_at(w, 5, 2), day = number_at(w, 8, 2);
        // 2024 and 2000 are leap years, 1900 is not.
        const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        // A month outside 1 to 12 gets 30 or 31 here for nothing: it is refused before `days` is
        // used.
        const unsigned days = month == 2 ? (leap ? 29 : 28) : month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
        if (month < 1 || month > 12) {
            *why = "is not a date or time: there is no month " + std::to_string(month);
            return TomlLexKind::BadDate;
        }
        if (day < 1 || day > days) {
            *why = "is not a date or time: month " + std::to_string(month) + " of " + std::to_string(year) +
                   " has no day " + std::to_string(day);
            return TomlLexKind::BadDate;
        }
        at = 10;
        if (at == w.size()) return TomlLexKind::Taken;
        // A blank at this place comes from word(), which joins a date and the time after it into
        // one word.
        if (w[at] != 'T' && w[at] != 't' && w[at] != ' ') {
            *why = "is not a date or time: a time follows its date after T or a blank";
            return TomlLexKind::BadDate;
        }
        ++at;
    }
    if (!time_at(w, at, why)) return TomlLexKind::BadDate;
    // An offset is read only after a date. In "07:32:00Z" the Z is left over and is refused by the
    // last check.
    if (date && at < w.size() && (w[at] == 'Z' || w[at] == 'z')) {
        ++at;
    } else if (date && at < w.size() && (w[at] == '+' || w[at] == '-')) {
        // number_at() stands behind digits_at() in the chain, so it reads only digits already
        // found. An offset such as -05:30 takes six characters, its sign included.
        if (!digits_at(w, at + 1, 2) || w.size() < at + 6 || w[at + 3] != ':' || !digits_at(w, at + 4, 2) ||
            number_at(w, at + 1, 2) > 23 || number_at(w, at + 4, 2) > 59) {
            *why = "is not a date or time: an offset is written Z, +09:00 or -05:30";
            return TomlLexKind::BadDate;
        }
        at += 6;
    }
    if (at != w.size()) {
        *why = date ? "is not a date or time: " + value_quote(w.substr(at)) + " follows its time"
                    : "is not a date or time: a time without a date takes nothing after it";
        return TomlLexKind::BadDate;
    }
    return TomlLexKind::Taken;
}

// What is wrong with a bare value, as a predicate after "key = value".
TomlLexKind word_mistake(std::string_view w, std::string* why) {
    if (w == "true" || w == "false") return TomlLexKind::Taken;
    // `w` must not be empty; word() has refused an empty one before it gets here.
    const bool sign = w[0] == '+' || w[0] == '-';
    const std::string_view u = sign ? w.substr(1) : w;
    // With or without a sign, and in lower case only.
    if (u == "inf" || u == "nan") return TomlLexKind::Taken;
    // A colon anywhere, or four digits and a dash, sends the word to the date rules. So "2024-13"
    // is explained as a date and not as a number with a stray dash.
    if (w.find(':') != std::string_view::npos || (digits_at(w, 0, 4) && w.size() > 4 && w[4] == '-'))
        return date_mistake(w, why);
    // A word beginning with a letter or another mark was hardly meant as a number. A sign alone, a
    // leading point and a leading underscore go on, as number_mistake() has its own sentence for
    // each.
    if (!u.empty() && !is_digit(u[0]) && u[0] != '.' && u[0] != '_') {
        *why = "is not a value: a text is written in quotes; true, false, numbers and dates bare";
        return TomlLexKind::NotAValue;
    }
    return number_mistake(w, why);
}

// --- Keys and tables ---------------------------------------------------------

// What a key names, as far as the rules on defining keys again need to know.
struct Node {
    // Table is the default, so a plain Node{} can serve as the top table.
    enum Kind : unsigned char { Table, TableArray, Array, Value } kind = Table;
    bool inline_table = false;  // { ... }: closed to keys after its "}"
    bool implicit = false;      // named only as part of a table's name so far
    bool dotted = false;        // made by a dotted key
    bool tables_only = false;   // an array of one table or more, and nothing else
    size_t line = 0;            // where it was defined
    size_t values_line = 0;     // a table's first member that is neither a table nor one of tables (0: none)
    uint32_t last = k_none;     // an array of tables: its last table
};

const char* node_kind(const Node& n) {
    switch (n.kind) {
    // An inline table is asked for first, then one made by a dotted key; what remains was opened
    // by a [name] line or named as part of one.
    case Node::Table: return n.inline_table ? "an inline table" : n.dotted ? "a table of dotted keys" : "a table";
    case Node::TableArray: return "an array of tables";
    case Node::Array: return "an array";
    case Node::Value: break;
    }
    return "a value";
}

// `written` has to view the text itself, since offset_in() turns it into a column by subtracting
// pointers. `name` may view a string in Lexer::decoded_names instead.
struct Part {
    std::string_view name;     // as the key names it (escapes read)
    std::string_view written;  // as written
};

// Where a key or value stands, for the lines about it: a table's name, the
// parts of a key under what encloses them, or an element of an array. Made
// into text only for a mistake.
struct Path {
    // A chain of callers' local variables: each link lives on the stack of the function that reads
    // that level, so a Path must not outlive the call it is passed to.
    const Path* up = nullptr;
    std::string_view name;                     // a table's name as written
    const std::vector<Part>* parts = nullptr;  // or a key's parts, `count` of them
    size_t count = 0;
    size_t index = 0;                          // or an array's element
    bool element = false;
};

// What stands under the table's name `top` (which is left out).
void put_path(std::string& out, const Path* p, const Path* top) {
    // Goes up first and writes on the way back, so the outermost name comes first.
    if (!p || p == top) return;
    put_path(out, p->up, top);
    if (p->element) {
        // Elements count from 0 and follow their key with no dot, so the path may read a[0].b.
        out += '[' + std::to_string(p->index) + ']';
    } else if (!p->parts) {
        out += p->name;
    } else {
        for (size_t i = 0; i < p->count; ++i) {
            if (!out.empty()) out += '.';
            out += (*p->parts)[i].written;
        }
    }
}
// "[game] players", as the lines about values name a key under a table.
std::string path_text(const Path* p) {
    // Climbs to the outermost link. If that is a table's name it is handed to value_key_name()
    // apart from the rest; if it is a key, the whole chain is one dotted text. A null path gives
    // an empty string.
    const Path* top = p;
    while (top && top->up) top = top->up;
    if (!top || top->parts || top->element) top = nullptr;
    std::string out;
    put_path(out, p, top);
    return top ? value_key_name(top->name, out) : out;
}

// The members of every table by (table, name): open addressing over one
// array, which a file of many keys fills without an allocation for each.
class Members {
public:
    // The member's node, or k_none; *hash is kept for add().
    uint32_t find(uint32_t parent, std::string_view name, size_t* hash) const {
        *hash = std::hash<std::string_view>{}(name) ^ (static_cast<size_t>(parent) * 0x9E3779B97F4A7C15ull);
        // No slots exist until the first add(), and the mask below would be meaningless for a size
        // of 0.
        if (m_slots.empty()) return k_none;
        // The size is a power of two, 64 doubled, so the mask does the work of a remainder.
        const size_t mask = m_slots.size() - 1;
        // Ends because add() keeps at least half of the slots free, so a walk that finds no match
        // comes to an empty one.
        for (size_t i = *hash & mask;; i = (i + 1) & mask) {
            const Slot& s = m_slots[i];
            if (s.node == k_none) return k_none;
            // The hash is compared first to avoid most text comparisons. Parent and name still
            // decide, since different members may share a hash.
            if (s.hash == *hash && s.parent == parent && s.name == name) return s.node;
        }
    }
    // After find() found nothing for the same parent and name.
    void add(uint32_t parent, std::string_view name, size_t hash, uint32_t node) {
        // Grows before more than half would be used: 32 members fill half of 64 slots, and the
        // 33rd, with 66 > 64, doubles them to 128.
        if ((m_count + 1) * 2 > m_slots.size()) grow();
        put(Slot{name, hash, parent, node});
        ++m_count;
    }

private:
    struct Slot {
        // A view and not a copy: the text being read and Lexer::decoded_names must stay in place
        // as long as the table is used.
        std::string_view name;
        size_t hash = 0;
        uint32_t parent = 0, node = k_none;
    };
    // Takes the first free slot without looking for an equal member, so the caller must know there
    // is none. Nothing is ever removed, which is why an empty slot can end a search.
    void put(const Slot& slot) {
        const size_t mask = m_slots.size() - 1;
        size_t i = slot.hash & mask;
        while (m_slots[i].node != k_none) i = (i + 1) & mask;
        m_slots[i] = slot;
    }
    void grow() {
        // `old` starts as the new, larger array and after the swap holds the former slots. They
        // are placed again one by one, as the wider mask changes where they belong.
        std::vector<Slot> old(std::max<size_t>(64, m_slots.size() * 2));
        old.swap(m_slots);
        for (const Slot& s : old)
            if (s.node != k_none) put(s);
    }
    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

// Carries nothing: fail() leaves the mistake in Lexer::out before throwing, and toml_lex() catches
// this and returns it.
struct Stop {};  // the pass ends at its first mistake

// One walk over the text. document() takes a line at a time and hands it to header() or
// key_value(), which read names with key(), enter them among the nodes and read values
// recursively. `at` is the position they all share and `line` its line. A mistake leaves through
// fail() by exception, so no function returns a failure and state such as key_level or in_key is
// not restored after one.
struct Lexer {
    // Not owned: the text must outlive the Lexer, as names, parts and members view it.
    std::string_view t;
    int limit;
    size_t at = 0, line = 1;
    TomlLexResult out;
    // Nodes refer to each other by index, because adding one may move the whole vector. A Node&
    // must not be used after add(), nor after a call that may reach it, such as value().
    std::vector<Node> nodes;
    Members members;
    // add_member() uses this hash, so no other member() call may come between the lookup and the
    // adding.
    size_t member_hash = 0;  // of the last member() looked up
    // A deque, because adding at its end leaves the strings already there in place; in a vector
    // they could move and leave the views in `members` dangling.
    std::deque<std::string> decoded_names;     // names of keys with escapes, which `members` refers to
    // A deque for the same reason: inline_table() holds a reference to its own level's vector
    // while deeper levels add theirs.
    std::deque<std::vector<Part>> key_parts;   // the parts of the key being read at each level
    // The next free entry of key_parts. Entry 0 belongs to the line's own key or table name, so
    // inline tables begin at 1.
    size_t key_level = 0;
    bool in_key = false;  // a quoted key is being read, not a value
    // Offsets into the text, in rising order because the walk only moves forward; toml_lex()
    // copies the text between them on that footing.
    std::vector<size_t> escaped;  // characters the library is to be handed as escapes
    // An index into `nodes`, 0 being the top table.
    uint32_t table = 0;      // the table that key/value lines define keys in
    std::string table_name;  // its name as written (empty at the top)
    // Its name views table_name, so it has to be set again each time table_name changes.
    Path table_path;         // the same, as the keys under it name it
    // Keys on the lines below start counting their levels from here, not from 0.
    int table_depth = 0;     // its levels

    Lexer(std::string_view text, int nesting_limit) : t(text), limit(nesting_limit) {}

    // The cast to unsigned char keeps bytes from 0x80 up positive, so the tests for >= 0x80 work
    // and none of them looks like k_end. Looking ahead past the end is allowed and gives k_end.
    int c(size_t k = 0) const { return at + k < t.size() ? static_cast<unsigned char>(t[at + k]) : k_end; }

    // --- Mistakes ---

    [[noreturn]] void fail(TomlLexKind kind, size_t where, std::string description) {
        // `where` is the line to report, which may lie before `line`: an open array is reported
        // where its bracket stands.
        out.kind = kind;
        out.line = where;
        out.description = std::move(description);
        throw Stop{};
    }
    [[noreturn]] void fail_nesting() {
        fail(TomlLexKind::NestedTooDeep, line,
             "nested deeper than " + std::to_string(limit) + " levels at line " + std::to_string(line) +
                 " (arrays, inline tables, table names and dotted keys together)");
    }

    // The column of the character at `offset`, in characters from 1 (the
    // first line's from after a byte order mark); counted only for a mistake.
    size_t column_of(size_t offset) const {
        // Goes back to the start of the line. This costs a walk over the line, but happens once at
        // most for each number put into a message.
        size_t start = offset;
        while (start > 0 && t[start - 1] != '\n') --start;
        // On the first line the byte order mark is no column. std::min keeps the start from
        // passing an offset that lies within the mark.
        if (start == 0) start = std::min(utf8_bom_length(t), offset);
        size_t n = 1;
        // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one for each
        // character: the two bytes of "é" add 1.
        for (size_t i = start; i < offset; ++i) n += (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80;
        return n;
    }
    size_t column() const { return column_of(at); }
    std::string at_column() const { return " at column " + std::to_string(column()); }
    std::string at_column_of(size_t offset) const { return " at column " + std::to_string(column_of(offset)); }
    // `piece` must be a view into `text`; for any other string the difference of the pointers
    // means nothing.
    static size_t offset_in(std::string_view text, std::string_view piece) {
        return static_cast<size_t>(piece.data() - text.data());
    }
    size_t column_of(const Part& part) const { return column_of(offset_in(t, part.written)); }
    // The character at `at`, quoted; one beyond ASCII with its code point.
    std::string char_here() const {
        const Utf8Char ch = utf8_decode(t, at);
        const uint32_t cp = ch.cp;
        if (cp < 0x80) return value_quote(t.substr(at, 1));
        // Room enough for the longest case: " (U+10FFFF)" is 11 characters and a closing zero.
        char code[16];
        std::snprintf(code, sizeof code, " (U+%04X)", static_cast<unsigned>(cp));
        return value_quote(t.substr(at, ch.bytes)) + code;
    }
    // A mistake at the character at `at`: one beyond ASCII or a control
    // character is named as such wherever it stands, any other as `kind` says.
    [[noreturn]] void fail_here(TomlLexKind kind, const std::string& subject, const std::string& sentence) {
        // The character at `at` outranks `kind`. Some callers rely on that: having found a control
        // character, they pass an empty sentence, because one of the branches below is certain to
        // write its own.
        const int ch = c();
        if (ch >= 0x80)
            fail(TomlLexKind::NonAscii, line,
                 about(subject, char_here() + at_column() +
                                    " stands outside quotes and comments, where TOML takes only ASCII"));
        // Stands before the test for control characters, which "\r" would pass too, to say what is
        // missing after it.
        if (ch == '\r')
            fail(TomlLexKind::ControlCharacter, line, about(subject, "\"\\r\"" + at_column() + " has no \"\\n\" after it"));
        if (is_control(ch))
            fail(TomlLexKind::ControlCharacter, line,
                 about(subject, "the control character " + char_here() + at_column() +
                                    " is not taken (a tab is the only one a line may hold; a text writes the others "
                                    "as escapes)"));
        fail(kind, line, about(subject, sentence));
    }
    std::string shown_path(const Path* p) const { return shown(path_text(p)); }

    // --- Blanks, line ends, comments ---

    bool skip_blanks() {
        // Whether anything was skipped matters to header(), which tells "[[" from "[ [" by it.
        const size_t from = at;
        while (is_blank(c())) ++at;
        return at != from;
    }
    void line_end() {
        // Must be called at a line end. "\r\n" counts as one, "\n" as one, and "\r" alone is
        // refused.
        if (c() == '\r' && c(1) != '\n') fail_here(TomlLexKind::ControlCharacter, "", "");
        at += c() == '\r' ? 2 : 1;
        ++line;
    }
    void comment() {
        // Stops before the line's end and leaves it to the caller, who counts the line through
        // line_end().
        ++at;
        for (int ch = c(); ch != k_end && ch != '\n'; ch = c()) {
            if (ch == '\r' && c(1) == '\n') return;
            if (is_control(ch)) fail_here(TomlLexKind::ControlCharacter, "", "");
            ++at;
        }
    }
    // Blanks, then a comment, then the line's end: all a line holds after a
    // value or a table's name, which subject() names.
    template <class Subject>
    void rest_of_line(const Subject& subject) {
        // `subject` is a function so that its text is put together only when there is a mistake to
        // report. The end of the file is as good as a line's end.
        skip_blanks();
        if (c() == '#') comment();
        if (c() == k_end) return;
        if (is_line_end(c())) return line_end();
        fail_here(TomlLexKind::TextAfterValue, subject(),
                  char_here() + at_column() + " follows it (only a comment, after #, may stand there)");
    }

    // --- Strings ---

    // An escape after a backslash at `at`; its character into *decoded.
    void escape(std::string* decoded, const Path* where) {
        // `at` is on the backslash and c(1) is the letter that chooses the escape. With `decoded`
        // null the escape is only checked and stepped over.
        const int e = c(1);
        const char* simple = nullptr;
        switch (e) {
        case 'b': simple = "\b"; break;
        case 't': simple = "\t"; break;
        case 'n': simple = "\n"; break;
        case 'f': simple = "\f"; break;
        case 'r': simple = "\r"; break;
        case '"': simple = "\""; break;
        case '\\': simple = "\\"; break;
        default: break;
        }
        if (simple) {
            if (decoded) *decoded += simple;
            at += 2;
            return;
        }
        const std::string subject = shown_path(where);
        if (e == 'u' || e == 'U') {
            const size_t n = e == 'u' ? 4 : 8;
            uint32_t cp = 0;
            for (size_t i = 0; i < n; ++i) {
                const int h = c(2 + i);
                if (!is_hex(h))
                    fail(TomlLexKind::BadEscape, line,
                         about(subject, "the escape \\" + std::string(1, static_cast<char>(e)) + at_column() +
                                            " wants " + std::to_string(n) + " hexadecimal digits after it"));
                cp = cp * 16 + static_cast<uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
                fail(TomlLexKind::BadEscape, line,
                     about(subject, "the escape " + std::string(t.substr(at, 2 + n)) + at_column() +
                                        (cp > 0x10FFFF ? " names no character (the last is U+10FFFF)"
                                                       : " names no character (U+D800 to U+DFFF are surrogates)")));
            if (decoded) utf8_append(*decoded, cp);
            at += 2 + n;
            return;
        }
        // Moves onto the character after the backslash, since char_here() and the columns in the
        // messages below describe what stands at `at`.
        ++at;
        // Comes before the test for control characters, which would catch a line end as well and
        // describe it less plainly.
        if (e == k_end || is_line_end(e))
            fail(TomlLexKind::BadEscape, line, about(subject, "a backslash" + at_column() + " ends the line of a text"));
        if (e >= 0x80 || is_control(e))
            fail(TomlLexKind::BadEscape, line,
                 about(subject, "a backslash before " + char_here() + at_column() + " begins no escape"));
        fail(TomlLexKind::BadEscape, line,
             about(subject, "a backslash before " + char_here() + at_column() +
                                " begins no escape TOML knows (\\b \\t \\n \\f \\r \\\" \\\\ \\uXXXX \\UXXXXXXXX)"));
    }

    // A string from `from` with no closing `quote`, shown by its first line.
    [[noreturn]] void fail_open(size_t from, const Path* where, const char* quote, bool multi) {
        std::string_view written = t.substr(from);
        // With no line end left, find_first_of() gives npos and the whole rest is kept;
        // shown_value() cuts it to length.
        written = written.substr(0, written.find_first_of("\r\n"));
        const std::string key = path_text(where);
        // An open quoted key has no "key = value" to show, so it is written after the path that
        // encloses it. `where` then names only the parts read before it.
        const std::string open = in_key ? about(key, shown_value(written, false))
                                 : key.empty() ? shown_value(written, false)
                                               : said(key, written, false);
        fail(TomlLexKind::UnclosedString, line,
             open + at_column_of(from) +
                 " is a text left open: no " + quote + " closes it " +
                 (multi ? "before the end of the file" : "on its line"));
    }

    // A string on one line from its opening quote at `at`; its text into
    // *decoded when given.
    void line_string(std::string* decoded, const Path* where) {
        const size_t from = at;
        // The loop ends only at the quote that opened the string, so the other kind is plain text
        // inside it.
        const char quote = t[at];
        ++at;
        for (int ch = c();; ch = c()) {
            if (ch == quote) {
                ++at;
                return;
            }
            // A "\r" without "\n" is no line end here; it goes on to the control character check,
            // which names it.
            if (ch == k_end || ch == '\n' || (ch == '\r' && c(1) == '\n'))
                fail_open(from, where, quote == '"' ? "\"" : "'", false);
            // Between single quotes a backslash is an ordinary character, so no escape is looked
            // for.
            if (ch == '\\' && quote == '"') {
                escape(decoded, where);
                continue;
            }
            if (is_control(ch)) fail_here(TomlLexKind::ControlCharacter, shown_path(where), "");
            // Bytes are copied as they come, so a UTF-8 character of several bytes arrives whole.
            if (decoded) *decoded += static_cast<char>(ch);
            ++at;
        }
    }

    // A multi-line string from its opening quotes at `at`.
    void multi_string(const Path* where) {
        // Both are kept for the message about a text left open, as `line` moves on while the text
        // is read.
        const size_t from = at, from_line = line;
        const char quote = t[at];
        at += 3;
        // A line end straight after the opening quotes is no part of the text, but it still has to
        // be counted.
        if (is_line_end(c())) line_end();
        for (int ch = c();; ch = c()) {
            if (ch == k_end) {
                // fail_open() reports `line`, and the reader is to be sent to where the text
                // opened, not to the end of the file.
                line = from_line;
                fail_open(from, where, quote == '"' ? "\"\"\"" : "'''", true);
            }
            if (ch == quote) {
                // Counts all the quotes in a row. One or two are text and are stepped over. Five
                // are two of the text and the closing three. Of seven, five are taken and the
                // other two are left for whoever reads on, who refuses them.
                size_t run = 0;
                while (c(run) == quote) ++run;
                at += std::min<size_t>(run, 5);  // up to two quotes of the text before the closing three
                if (run >= 3) return;
                continue;
            }
            if (is_line_end(ch)) {
                // Counts the line and refuses a "\r" that has no "\n" after it.
                line_end();
                continue;
            }
            if (ch == '\\' && quote == '"') {
                if (is_blank(c(1)) || is_line_end(c(1))) {
                    // A backslash ending a line: the blanks and line ends after it are no text.
                    ++at;
                    skip_blanks();
                    if (!is_line_end(c()))
                        fail_here(TomlLexKind::BadEscape, shown_path(where),
                                  "a backslash that ends a line has only blanks after it, not " + char_here() +
                                      at_column());
                    // Takes in any number of empty lines, so the text goes on at the next
                    // character that is neither blank nor line end.
                    while (is_line_end(c())) {
                        line_end();
                        skip_blanks();
                    }
                    // Notes a character beyond ASCII that comes straight after such a joined line;
                    // toml_lex() writes it as an escape in the library's copy. That works because
                    // this is a double-quoted text, where escapes are read. `at` does not move, so
                    // the loop reads the character next.
                    if (c() >= 0x80) escaped.push_back(at);
                    continue;
                }
                escape(nullptr, where);
                continue;
            }
            if (is_control(ch)) fail_here(TomlLexKind::ControlCharacter, shown_path(where), "");
            ++at;
        }
    }

    // --- Keys ---

    // A key of one part or more into `parts`, dotted, with blanks around the
    // dots; each part is a level. `up` is what the key stands under.
    void key(std::vector<Part>& parts, int& depth, const Path* up) {
        // The vector is used again for each key of its level, so paths and views of the previous
        // key's parts end here.
        parts.clear();
        // The path read up to now, for messages. Part of it may already be the mistaken piece,
        // where that was pushed first.
        const auto so_far = [&] {
            const Path here{up, {}, &parts, parts.size()};
            return shown_path(&here);
        };
        for (;;) {
            const int ch = c();
            const size_t from = at;
            Part part;
            if (is_bare(ch)) {
                while (is_bare(c())) ++at;
                // A key such as größe stops being bare at its third character. The message is to
                // show the whole word, so it is taken to its end and pushed with no name;
                // fail_here() never returns, so that part is never looked up. `at` stays on the
                // character at fault.
                if (c() >= 0x80) {
                    size_t end = at;
                    while (end < t.size() && (is_bare(static_cast<unsigned char>(t[end])) ||
                                              static_cast<unsigned char>(t[end]) >= 0x80))
                        ++end;
                    parts.push_back(Part{{}, t.substr(from, end - from)});
                    fail_here(TomlLexKind::NonAscii, so_far(), "");
                }
                part.name = t.substr(from, at - from);
            } else if (ch == '"' || ch == '\'') {
                // Two quotes alone are an empty key and are taken; the third is what makes it a
                // multi-line text.
                if (c(1) == ch && c(2) == ch)
                    fail(TomlLexKind::BadKey, line,
                         about(so_far(), "the key" + at_column() + " is written as a multi-line text, which a key cannot be"));
                const Path here{up, {}, &parts, parts.size()};
                // A quoted key is named by its text, with its escapes read.
                const size_t close = t.find(static_cast<char>(ch), at + 1);
                in_key = true;
                if (ch == '"' && t.substr(at + 1, close - at - 1).find('\\') != std::string_view::npos) {
                    // The view in part.name is taken only after line_string() has finished, as the
                    // string may move its characters while it grows.
                    std::string& name = decoded_names.emplace_back();
                    line_string(&name, &here);
                    part.name = name;
                } else {
                    line_string(nullptr, &here);
                    // Without the two quotes: for "ab" the string covers 4 characters and the name
                    // is 2 of them.
                    part.name = t.substr(from + 1, at - from - 2);
                }
                in_key = false;
            } else if (ch == k_end || is_line_end(ch)) {
                fail(TomlLexKind::BadKey, line, about(so_far(), "the line ends" + at_column() + " where a key belongs"));
            } else {
                fail_here(TomlLexKind::BadKey, so_far(),
                          char_here() + at_column() +
                              " begins no key (a key is letters, digits, _ and -, or a text in quotes)");
            }
            part.written = t.substr(from, at - from);
            parts.push_back(part);
            // `depth` belongs to the caller, who goes on counting from it: a.b.c under a table of
            // level 1 leaves 4.
            if (++depth > limit) fail_nesting();
            skip_blanks();
            // The blanks after the last part are already skipped, so the caller finds "=", "]" or
            // a mistake right at `at`.
            if (c() != '.') return;
            ++at;
            skip_blanks();
        }
    }

    // --- What keys and table names define ---

    // The member `name` of `parent`, or k_none; add_member() then adds it.
    uint32_t member(uint32_t parent, std::string_view name) {
        return members.find(parent, name, &member_hash);
    }
    uint32_t add(const Node& node) {
        // May move all the nodes, so references taken before this call are no longer good.
        nodes.push_back(node);
        return static_cast<uint32_t>(nodes.size() - 1);
    }
    uint32_t add_member(uint32_t parent, std::string_view name, const Node& node) {
        const uint32_t index = add(node);
        members.add(parent, name, member_hash, index);
        return index;
    }
    static Node make(Node::Kind kind, size_t where) {
        Node n;
        n.kind = kind;
        n.line = where;
        return n;
    }

    // The table a [name] or [[name]] line opens; `written` is the line's name.
    void define_table(const std::vector<Part>& parts, bool array, size_t where, size_t from,
                      const std::string& written) {
        // A table's name is always read from the top table, whatever table was open before.
        uint32_t parent = 0;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const uint32_t found = member(parent, parts[i].name);
            if (found == k_none) {
                Node n = make(Node::Table, where);
                // Only named in passing, so a later [name] line may still open it once.
                n.implicit = true;
                parent = add_member(parent, parts[i].name, n);
                continue;
            }
            const Node& n = nodes[found];
            if (n.kind == Node::Table && !n.inline_table) {
                parent = found;
            } else if (n.kind == Node::TableArray) {
                // A name that runs through an array of tables means its newest table: after two
                // [[a]] lines, [a.b] puts b into the second.
                parent = n.last;
            } else {
                const Path named{nullptr, {}, &parts, i + 1};
                fail(TomlLexKind::NotATable, where,
                     shown(written) + ": " + shown_path(&named) + " at column " + std::to_string(column_of(parts[i])) +
                         " is " + node_kind(n) + " (line " +
                         std::to_string(n.line) + ")" +
                         (n.kind == Node::Table ? ", which takes no keys after its closing \"}\"" : ", not a table"));
            }
        }
        const std::string_view last = parts.back().name;
        const uint32_t found = member(parent, last);
        if (found == k_none) {
            table = add_member(parent, last, make(array ? Node::TableArray : Node::Table, where));
            if (array) {
                // An array of tables takes two nodes: one for the name and one for its first
                // table, which has no name in `members` and is reached through `last`. The lines
                // below this header define keys in that table.
                const uint32_t first = add(make(Node::Table, where));
                nodes[table].last = first;
                table = first;
            }
            return;
        }
        Node& n = nodes[found];
        if (array && n.kind == Node::TableArray) {
            table = add(make(Node::Table, where));
            // Goes through the index again, since add() may have moved what `n` refers to.
            nodes[found].last = table;
            return;
        }
        // After [a.b], a line [a] may follow once, as `a` was only implied. It may not if dotted
        // keys have put values into the table: after [a.b.c] and [a], the key b.x = 1 sets
        // values_line of `b`, and [a.b] is then refused.
        if (!array && n.kind == Node::Table && n.implicit && !n.values_line) {
            n.implicit = false;
            n.line = where;
            table = found;
            return;
        }
        // Still implicit here means that values_line is set, so there is a line to point to.
        if (n.kind == Node::Table && n.implicit)
            fail(TomlLexKind::DefinedTwice, where,
                 shown(written) + at_column_of(from) + " names a table given keys of its own on line " +
                     std::to_string(n.values_line) + " already");
        fail(TomlLexKind::DefinedTwice, where,
             shown(written) + at_column_of(from) + " names " + node_kind(n) + " defined on line " +
                 std::to_string(n.line) + " already");
    }

    // The node that the key/value line of `parts` in `into` defines, of the
    // kind its value begins as; *parent gets the table it goes into.
    uint32_t define_key(uint32_t into, const std::vector<Part>& parts, size_t where, const Path* up,
                        uint32_t* parent) {
        uint32_t p = into;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const uint32_t found = member(p, parts[i].name);
            if (found == k_none) {
                Node n = make(Node::Table, where);
                n.dotted = true;
                p = add_member(p, parts[i].name, n);
                continue;
            }
            const Node& n = nodes[found];
            // A dotted key may pass only through tables made by dotted keys or implied by a name.
            // After [a.b] and [a], the key b.x = 1 is refused because `b` has been opened by its
            // own line, and an inline table is closed as well.
            if (n.kind != Node::Table || !(n.dotted || n.implicit)) {
                const Path named{up, {}, &parts, i + 1};
                fail(TomlLexKind::NotATable, where,
                     shown_path(&named) + " at column " + std::to_string(column_of(parts[i])) + " is " + node_kind(n) +
                         " (line " + std::to_string(n.line) +
                         "), which a dotted key cannot add to");
            }
            p = found;
        }
        const std::string_view last = parts.back().name;
        // Whatever stands under the last name already, even an implied table, makes this a second
        // definition.
        if (const uint32_t found = member(p, last); found != k_none) {
            const Path named{up, {}, &parts, parts.size()};
            fail(TomlLexKind::DefinedTwice, where,
                 shown_path(&named) + " at column " + std::to_string(column_of(parts[0])) +
                     " is given twice (first on line " + std::to_string(nodes[found].line) + ")");
        }
        // Called with `at` on the first character of the value, which settles the kind before the
        // value is read. The node has to exist by then, because the members of an inline table are
        // entered under it.
        Node n = make(c() == '{' ? Node::Table : c() == '[' ? Node::Array : Node::Value, where);
        n.inline_table = c() == '{';
        *parent = p;
        return add_member(p, last, n);
    }

    // --- Values ---

    // key = value into the table `into`, under `up`, at level `depth`, the
    // key's parts into `parts`. Returns where the value begins.
    size_t key_value(uint32_t into, const Path* up, int depth, std::vector<Part>& parts) {
        // An array or a multi-line text may move `line` on, so the key's own line is kept for the
        // messages and for the nodes.
        const size_t where = line;
        // `depth` is this call's own copy. key() adds one for each part, and the value is nested
        // from there.
        key(parts, depth, up);
        const Path named{up, {}, &parts, parts.size()};
        if (c() != '=') {
            if (c() == k_end || is_line_end(c()))
                fail(TomlLexKind::MissingEquals, line,
                     shown_path(&named) + " has no \"=\" and no value after it: the line ends" + at_column());
            fail_here(TomlLexKind::MissingEquals, shown_path(&named), char_here() + at_column() + " stands where \"=\" belongs");
        }
        ++at;
        skip_blanks();
        const int ch = c();
        if (ch == k_end || is_line_end(ch))
            fail(TomlLexKind::MissingValue, line, shown_path(&named) + " = has no value: the line ends" + at_column());
        if (ch == '#')
            fail(TomlLexKind::MissingValue, line, shown_path(&named) + " = has no value: a comment begins" + at_column());
        if (ch == ',' || ch == ']' || ch == '}')
            fail(TomlLexKind::MissingValue, line,
                 shown_path(&named) + " = has no value: " + char_here() + at_column() + " stands where it belongs");
        uint32_t parent = 0;
        // A key given twice is therefore reported before any mistake inside its value.
        const uint32_t slot = define_key(into, parts, where, up, &parent);
        const size_t from = at;
        value(slot, &named, depth);
        // Looked up only now, because reading the value may have added nodes and moved the vector.
        const Node& made = nodes[slot];
        // Only the first such line is kept, on the table the last part went into. Tables and
        // arrays of nothing but tables do not count; an empty array does, as its tables_only stays
        // false.
        if ((made.kind == Node::Value || (made.kind == Node::Array && !made.tables_only)) && !nodes[parent].values_line)
            nodes[parent].values_line = where;
        return from;
    }

    // One value; an inline table's members go under `slot`, and an array's
    // kind is noted there.
    void value(uint32_t slot, const Path* where, int depth) {
        const int ch = c();
        // Three quotes are asked for first, as one quote would match them too. An empty text, with
        // two, falls through to line_string().
        if ((ch == '"' || ch == '\'') && c(1) == ch && c(2) == ch) return multi_string(where);
        if (ch == '"' || ch == '\'') return line_string(nullptr, where);
        if (ch == '[') return array(slot, where, depth);
        if (ch == '{') return inline_table(slot, where, depth);
        word(where);
    }

    void word(const Path* where) {
        const size_t from = at;
        while (!ends_word(c())) ++at;
        // A date and a time with a blank between them are one value.
        if (at - from == 10 && digits_at(t, from, 4) && t[from + 4] == '-' && t[from + 7] == '-' && c() == ' ' &&
            is_digit(c(1)) && !ends_word(c(2))) {
            // Steps over the blank and the first digit of the time. The condition wants a second
            // character there, so in "1979-05-27 7" the 7 is not joined and is reported as text
            // after the value.
            at += 2;
            while (!ends_word(c())) ++at;
        }
        // Either no word was read at all or a character beyond ASCII broke it off. The run of such
        // characters is added to what the message shows, while `at` stays on the first of them.
        if (c() >= 0x80 || at == from) {
            size_t end = at;
            while (end < t.size() && static_cast<unsigned char>(t[end]) >= 0x80) ++end;
            const std::string key = path_text(where);
            fail_here(TomlLexKind::NotAValue, end == from ? shown(key) : said(key, t.substr(from, end - from)),
                      char_here() + at_column() + " begins no value");
        }
        const std::string_view w = t.substr(from, at - from);
        std::string why;
        // The word is not empty here, which the checks behind this call depend on.
        const TomlLexKind kind = word_mistake(w, &why);
        if (kind != TomlLexKind::Taken) fail(kind, line, said(path_text(where), w) + at_column_of(from) + " " + why);
    }

    void skip_array_space() {
        // An array may spread over lines and hold comments. A comment stops before its line end,
        // so the next round takes that one.
        for (;;) {
            skip_blanks();
            if (is_line_end(c())) {
                line_end();
            } else if (c() == '#') {
                comment();
            } else {
                return;
            }
        }
    }

    void array(uint32_t slot, const Path* where, int depth) {
        const size_t from_line = line, from = at;
        if (++depth > limit) fail_nesting();
        ++at;
        bool after_value = false, tables = true;
        // One path serves all the elements; its index goes up after each value, so a mistake in
        // the third is shown as [2].
        Path element{where, {}, nullptr, 0, 0, true};
        for (;;) {
            skip_array_space();
            const int ch = c();
            if (ch == k_end)
                fail(TomlLexKind::UnclosedArray, from_line,
                     shown_path(where) + " = [" + at_column_of(from) + " is an array left open: no closing \"]\"");
            // A comma needs a value before it, which refuses [,1] and [1,,2]. One before the
            // closing bracket is taken: in [1, 2,] it only clears after_value, and "]" does not
            // ask for that.
            if (ch == ',') {
                if (!after_value)
                    fail(TomlLexKind::StrayComma, line,
                         shown_path(where) + ": a comma" + at_column() + " stands where a value or the closing \"]\" belongs");
                after_value = false;
                ++at;
                continue;
            }
            if (ch == ']') {
                ++at;
                break;
            }
            if (after_value)
                fail_here(TomlLexKind::MissingComma, shown_path(where),
                          char_here() + at_column() + " follows a value of the array with no comma between");
            // A table in an array gets a node without a name, so that its own keys can be checked
            // for repeats. Other elements define nothing and go without.
            uint32_t table_slot = k_none;
            if (ch == '{') {
                Node n = make(Node::Table, line);
                n.inline_table = true;
                table_slot = add(n);
            } else {
                tables = false;
            }
            value(table_slot, &element, depth);
            ++element.index;
            after_value = true;
        }
        // An array within an array was given k_none and has nowhere to note this. An empty array
        // is not one of tables, hence the test of the index.
        if (slot != k_none) nodes[slot].tables_only = tables && element.index > 0;
    }

    void inline_table(uint32_t slot, const Path* where, int depth) {
        const size_t from_line = line, from = at;
        if (++depth > limit) fail_nesting();
        ++at;
        // Each level of inline tables has a parts vector of its own, because the paths of the
        // enclosing keys still point to theirs. Tables side by side at one level share it in turn.
        if (key_parts.size() <= key_level) key_parts.emplace_back();
        std::vector<Part>& parts = key_parts[key_level++];
        // What came last inside the braces. It tells a comma in the right place from a leading,
        // doubled or trailing one; unlike in an array, a trailing comma is refused.
        enum { none, comma, member } prev = none;
        for (;;) {
            skip_blanks();
            const int ch = c();
            if (ch == ',') {
                if (prev != member)
                    fail(TomlLexKind::StrayComma, line,
                         shown_path(where) + ": a comma" + at_column() + " stands where a key or the closing \"}\" belongs");
                prev = comma;
                ++at;
                continue;
            }
            if (ch == '}') {
                if (prev == comma)
                    fail(TomlLexKind::StrayComma, line,
                         shown_path(where) + ": a comma stands before the closing \"}\"" + at_column() +
                             " (an inline table ends with its last key)");
                ++at;
                --key_level;
                return;
            }
            // A line end directly between the braces is a mistake, though a value inside may
            // itself run over several lines. The line reported is that of the opening brace.
            if (ch == k_end || ch == '\n' || (ch == '\r' && c(1) == '\n'))
                fail(TomlLexKind::UnclosedInlineTable, from_line,
                     shown_path(where) + " = {" + at_column_of(from) +
                         " is an inline table left open: its closing \"}\" stands on its line");
            if (prev == member)
                fail_here(TomlLexKind::MissingComma, shown_path(where),
                          char_here() + at_column() + " follows a key of the inline table with no comma between");
            key_value(slot, where, depth, parts);
            prev = member;
        }
    }

    // --- Lines ---

    void header() {
        const size_t where = line, from = at;
        ++at;
        // Only "[[" without a blank between makes an array of tables; the branch after this one
        // gives "[ [" its own message.
        const bool array = c() == '[';
        if (array) {
            ++at;
        } else if (skip_blanks() && c() == '[') {
            fail(TomlLexKind::BadKey, line,
                 "the brackets of an array of tables stand together, as in [[name]], not apart as at column " +
                     std::to_string(column()));
        }
        skip_blanks();
        const char* const open = array ? "[[" : "[";
        const char* const close = array ? "]]" : "]";
        if (c() == ']')
            fail(TomlLexKind::BadKey, line,
                 std::string(open) + close + ": a table's name is empty (\"]\"" + at_column() + " follows the \"" + open +
                     "\")");
        if (c() == k_end || is_line_end(c()))
            fail(TomlLexKind::UnclosedTableName, line,
                 std::string(open) + " has no name and no closing \"" + close + "\" on its line: the line ends" +
                     at_column());
        // Free to use, as no key of a line is being read while a header is.
        std::vector<Part>& parts = key_parts[0];
        // An array of tables is a level in itself, so [[a.b]] stands at 3 levels and [a.b] at 2.
        int depth = array ? 1 : 0;
        key(parts, depth, nullptr);
        const Path named{nullptr, {}, &parts, parts.size()};
        // Put together from the parts, so [ a . b ] is named as a.b, without its blanks.
        const std::string name = path_text(&named);
        // No blanks are skipped between the two closing brackets, so "] ]" does not close "[[".
        for (int i = 0; i < (array ? 2 : 1); ++i) {
            if (c() == ']') {
                ++at;
                continue;
            }
            if (c() == k_end || is_line_end(c()))
                fail(TomlLexKind::UnclosedTableName, line,
                     shown(open + name) + " has no closing \"" + close + "\" on its line: the line ends" + at_column());
            fail_here(TomlLexKind::UnclosedTableName, shown(open + name),
                      char_here() + at_column() + " stands where the closing \"" + close + "\" belongs");
        }
        const std::string written = open + name + close;
        // Comes before define_table(), so text after the name is reported ahead of a clash of
        // names. It also moves `line` on, which is why `where` was kept.
        rest_of_line([&] { return shown(written); });
        define_table(parts, array, where, from, written);
        table_name = name;
        // Set after table_name, since it views that string's characters.
        table_path = Path{nullptr, table_name};
        table_depth = depth;
    }

    void document() {
        // Node 0, the top table, which `table` and define_table() take for granted.
        nodes.push_back(Node{});
        key_parts.resize(1);
        // A byte order mark at the start is stepped over and is no part of the first line.
        at = utf8_bom_length(t);
        for (;;) {
            skip_blanks();
            const int ch = c();
            if (ch == k_end) return;
            if (is_line_end(ch)) {
                line_end();
            } else if (ch == '#') {
                comment();
            } else if (ch == '[') {
                header();
            } else if (is_bare(ch) || ch == '"' || ch == '\'') {
                // Entry 0 of key_parts holds this line's key while its value is read, so inline
                // tables in the value start at entry 1.
                key_level = 1;
                std::vector<Part>& parts = key_parts[0];
                // At the top there is no table to name, and mistakes show the key alone. No table
                // line leaves this name empty: even [""] keeps its quotes.
                const Path* up = table_name.empty() ? nullptr : &table_path;
                // `end` is set after key_value() has returned, so `from` to `end` is the value as
                // written, for the message about text after it.
                const size_t from = key_value(table, up, table_depth, parts), end = at;
                rest_of_line([&] {
                    const Path named{up, {}, &parts, parts.size()};
                    return said(path_text(&named), t.substr(from, end - from));
                });
            } else {
                fail_here(TomlLexKind::BadKey, "",
                          char_here() + at_column() +
                              " begins no key (a key is letters, digits, _ and -, or a text in quotes)");
            }
        }
    }
};

}  // namespace

// Runs the pass and returns its result, with the first mistake in it if there was one.
// library_text is filled only when some character has to be given to the library as an escape;
// otherwise it is left as it was.
TomlLexResult toml_lex(std::string_view text, int nesting_limit) {
    Lexer lexer(text, nesting_limit);
    try {
        lexer.document();
    } catch (const Stop&) {
        return std::move(lexer.out);
    }
    if (lexer.escaped.empty()) return std::move(lexer.out);
    std::string& given = lexer.out.library_text;
    // An escape is 10 characters long, a backslash, U and eight digits, so this is enough for the
    // copy to grow without moving.
    given.reserve(text.size() + lexer.escaped.size() * 10);
    size_t from = 0;
    for (const size_t at : lexer.escaped) {
        // Copies the text up to each noted character, puts the escape in its place and goes on
        // behind its bytes. "é" becomes \U000000E9, the same character to a reader of
        // double-quoted text.
        const Utf8Char ch = utf8_decode(text, at);
        char escape[16];
        std::snprintf(escape, sizeof escape, "\\U%08X", static_cast<unsigned>(ch.cp));
        given.append(text.substr(from, at - from)).append(escape);
        from = at + ch.bytes;
    }
    given.append(text.substr(from));
    return std::move(lexer.out);
}

// `max` counts bytes, of the text before value_shown() has written it; the three dots come on top.
std::string toml_shown_cut(std::string_view text, size_t max) {
    if (text.size() <= max) return value_shown(text);
    // Moves back while the first byte to be left out continues a character, so that none is cut in
    // two. With max = 64 and a two-byte character at bytes 63 and 64, the cut goes back to 63 and
    // leaves it out whole.
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return value_shown(text.substr(0, end)) + "...";
}
