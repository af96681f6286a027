/*
 * Turns text into checked values, or into a sentence that says why it was refused, and escapes the
 * names and values such sentences show. Counts and decimals are read in two steps: the text is
 * parsed at any length, then placed against the bounds before its integer or double is used, so a
 * huge number is out of range rather than wrapped. value_list_read holds the list grammar, and the
 * readers of 32-bit lists and ranges pass it a rule. Refusals quote the text through
 * value_shown_pieces.
 */
#include "platform/value_text.h"

#include "platform/utf8.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// Builds the one sentence of a scalar refusal, such as: width: "7681" is not a whole number from
// 640 to 7680. It returns false so that a reader can refuse and return in one statement; `rule`
// has to read on after "is not".
bool refuse(std::string* why, const char* where, const char* text, const std::string& rule) {
    if (why) *why = std::string(where ? where : "") + ": " + value_quote(text) + " is not " + rule;
    return false;
}

// "a, b or c" from "a|b|c".
std::string word_list(const char* words) {
    std::string list;
    const char* p = words;
    while (*p) {
        const char* bar = std::strchr(p, '|');
        const size_t n = bar ? static_cast<size_t>(bar - p) : std::strlen(p);
        if (!list.empty()) list += bar ? ", " : " or ";
        list.append(p, n);
        p += n + (bar ? 1 : 0);
    }
    return list;
}

// ---- whole numbers ----

// A whole number of the count notation: its sign and its magnitude, or that
// the magnitude is past 64 bits.
struct Whole {
    bool negative = false;
    bool past = false;
    // When past is set the magnitude does not count, and only the sign says on which side of the
    // bounds the number lies.
    uint64_t magnitude = 0;
};

bool read_whole(const char* text, bool sign_allowed, Whole* w) {
    if (!text) return false;
    const char* p = text;
    w->negative = *p == '-';
    if (w->negative) {
        if (!sign_allowed) return false;
        ++p;
    }
    const PsxNumberRead r = psx_number_read(p, std::strlen(p), PSX_NUMBER_WHOLE, &w->magnitude);
    if (r == PSX_NUMBER_NONE) return false;
    w->past = r == PSX_NUMBER_PAST_64_BITS;
    return !(w->negative && !w->past && w->magnitude == 0);  // "-0" names no negative number
}

// Where the number lies against [lo, hi]: -1 below, 1 above, 0 within, with *value.
int place_of(const Whole& w, int64_t lo, int64_t hi, int64_t* value) {
    constexpr uint64_t k_int64_max = static_cast<uint64_t>(INT64_MAX);
    // A negative number may have a magnitude one larger than a positive one: 9223372036854775808
    // fits int64_t only after a '-'. That one becomes INT64_MIN by name below, since its magnitude
    // cannot be cast and then negated.
    if (w.past || w.magnitude > k_int64_max + (w.negative ? 1u : 0u)) return w.negative ? -1 : 1;
    const int64_t v = !w.negative ? static_cast<int64_t>(w.magnitude)
                      : w.magnitude > k_int64_max ? INT64_MIN
                                                  : -static_cast<int64_t>(w.magnitude);
    if (v < lo) return -1;
    if (v > hi) return 1;
    *value = v;
    return 0;
}

std::string range_rule(int64_t lo, int64_t hi) {
    char rule[96];
    std::snprintf(rule, sizeof rule, "%lld to %lld", static_cast<long long>(lo), static_cast<long long>(hi));
    return rule;
}

// ---- decimal fractions ----

// A decimal as 0.digits x 10^exponent: digits without leading or trailing
// zeros (none for zero).
struct Decimal {
    bool negative = false;
    // "12.50" is held as digits 125 and exponent 2, ".05" as 5 and -1. With the outer zeros
    // stripped each value has one form, which decimal_compare depends on.
    std::string digits;
    long long exponent = 0;
};

// Digits with an optional point; an exponent ("e-05") only when allowed (the
// bounds as the shortest text of a double give one).
bool read_decimal(const char* text, bool exponent_allowed, Decimal* d) {
    const char* p = text;
    d->negative = *p == '-';
    if (d->negative) ++p;
    std::string all;
    long long before_point = 0;
    bool point = false;
    for (; (*p >= '0' && *p <= '9') || (*p == '.' && !point); ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        all += *p;
        if (!point) ++before_point;
    }
    if (all.empty()) return false;
    long long shift = 0;
    if (exponent_allowed && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool down = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        if (*p < '0' || *p > '9') return false;
        // Only decimal_of_bound allows an exponent, and to_chars gives a double at most three
        // exponent digits, so this sum stays small.
        for (; *p >= '0' && *p <= '9'; ++p) shift = shift * 10 + (*p - '0');
        if (down) shift = -shift;
    }
    if (*p) return false;
    const size_t first = all.find_first_not_of('0');
    if (first == std::string::npos) {
        d->digits.clear();
        d->exponent = 0;
        return true;
    }
    const size_t last = all.find_last_not_of('0');
    d->digits = all.substr(first, last - first + 1);
    // Each stripped leading zero moves the value down a place. "0.07" has one digit before the
    // point and two leading zeros, so the exponent is 1 - 2 = -1, and 0.7 x 10^-1 is 0.07.
    d->exponent = before_point - static_cast<long long>(first) + shift;
    return true;
}

// -1, 0 or 1 as a is below, equal to or above b.
int decimal_compare(const Decimal& a, const Decimal& b) {
    const bool a_neg = a.negative && !a.digits.empty(), b_neg = b.negative && !b.digits.empty();
    if (a_neg != b_neg) return a_neg ? -1 : 1;
    int magnitude = 0;
    // Zero is settled first because its exponent of 0 says nothing of its size: 0.05 has exponent
    // -1 yet is the larger. With equal exponents the digits compare as text, where "7" comes
    // before "75" as 0.7 lies below 0.75.
    if (a.digits.empty() || b.digits.empty()) magnitude = a.digits.empty() ? (b.digits.empty() ? 0 : -1) : 1;
    else if (a.exponent != b.exponent) magnitude = a.exponent < b.exponent ? -1 : 1;
    else magnitude = a.digits.compare(b.digits) < 0 ? -1 : a.digits == b.digits ? 0 : 1;
    return a_neg ? -magnitude : magnitude;
}

// Turns a bound into the shortest decimal that gives the same double back, so 0.7 is compared as 7
// at exponent 0 and not as its longer binary value.
Decimal decimal_of_bound(double bound) {
    char text[64];
    // The last byte is held back for the terminator, which to_chars does not write and
    // read_decimal needs.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, bound);
    *r.ptr = 0;
    Decimal d;
    read_decimal(text, true, &d);
    return d;
}

// ---- lists ----

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_mark(char c) { return c == ',' || c == ';' || c == ':'; }
bool ends_item(char c) { return !c || is_blank(c) || is_mark(c) || c == '-'; }

// The place of the len characters at p among `words`, or -1.
int word_index(const char* words, bool any_case, const char* p, size_t len) {
    int i = 0;
    for (const char* w = words; w && *w; ++i) {
        const char* bar = std::strchr(w, '|');
        const size_t n = bar ? static_cast<size_t>(bar - w) : std::strlen(w);
        bool same = n == len;
        for (size_t k = 0; same && k < n; ++k) {
            const char a = w[k], b = p[k];
            // Setting bit 0x20 folds letter case, but it also maps '@' onto '`'; the test for a to
            // z keeps such pairs apart.
            same = a == b || (any_case && (a | 0x20) == (b | 0x20) && (a | 0x20) >= 'a' && (a | 0x20) <= 'z');
        }
        if (same) return i;
        w += n + (bar ? 1 : 0);
    }
    return -1;
}

std::string item_kind(const ValueListRule& rule) {
    std::string kind = rule.kind ? rule.kind : "a number";
    if (rule.words && *rule.words) {
        kind += " or ";
        for (const char* p = rule.words; *p; ++p) kind += *p == '|' ? std::string(", ") : std::string(1, *p);
    }
    return kind;
}

const char* number_kind(PsxNumberForm form) {
    return form == PSX_NUMBER_HEX ? "a hexadecimal number of at most 32 bits" : "a number of at most 32 bits";
}

}  // namespace

std::string value_where(const char* file, int line, const char* name) {
    std::string w;
    if (file && *file) {
        w = value_shown(file);
        if (line > 0) {
            w += ':';
            w += std::to_string(line);
        }
        if (name && *name) w += ": ";
    }
    if (name) w += name;
    return w;
}

namespace {

// A std::string as the sink of the pieces.
void append_piece(void* sink, const char* piece, size_t n) { static_cast<std::string*>(sink)->append(piece, n); }

}  // namespace

// Plain bytes are not handed over one by one: `plain` marks where the current unescaped run began,
// and flush passes the run on in one piece when an escape, the cut or the end comes.
void value_shown_pieces(std::string_view text, bool quoted, ValueShownSink put, void* sink) {
    static const char k_hex[] = "0123456789ABCDEF";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    if (quoted) put(sink, "\"", 1);
    size_t i = 0, plain = 0;  // [plain, i) is kept as written
    const auto flush = [&] {
        if (i > plain) put(sink, text.data() + plain, i - plain);
    };
    // The limit is tested only where a character starts, so one that starts at byte 159 is
    // finished and the kept part can reach 163 bytes. A text of exactly 160 bytes is shown whole.
    while (i < text.size() && i < k_value_shown_max) {
        const unsigned char c = p[i];
        char escape[16];
        size_t escape_len = 0, taken = 1;
        if (c >= 0x20 && c < 0x7F) {
            if (c == '"' || c == '\\') escape[0] = '\\', escape[1] = static_cast<char>(c), escape_len = 2;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            escape[0] = '\\', escape[1] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't', escape_len = 2;
        } else {
            // A byte that is no UTF-8, and the C1 controls (U+0080 to U+009F),
            // which end or steer a line on some terminals, are shown byte by byte.
            const Utf8Char u = c >= 0x80 ? utf8_decode(text, i) : Utf8Char{c, 1, Utf8Fault::none};
            // A fault has a length of 1, so a broken sequence is escaped by its first byte and
            // decoding starts again at the next. U+0085 is well formed and takes both its bytes,
            // as \xC2\x85.
            taken = u.bytes;
            if (u.fault != Utf8Fault::none || u.cp < 0xA0) {
                for (size_t k = 0; k < taken; ++k) {
                    escape[escape_len++] = '\\', escape[escape_len++] = 'x';
                    escape[escape_len++] = k_hex[p[i + k] >> 4], escape[escape_len++] = k_hex[p[i + k] & 15];
                }
            } else if (value_shown_by_number(u.cp)) {
                // "\u202E", or "\U000E0041" past U+FFFF: the character by its number.
                const uint32_t cp = u.cp;
                const int digits = cp > 0xFFFF ? 8 : 4;
                escape[escape_len++] = '\\', escape[escape_len++] = digits == 8 ? 'U' : 'u';
                for (int d = digits - 1; d >= 0; --d) escape[escape_len++] = k_hex[(cp >> (4 * d)) & 15];
            }
        }
        if (escape_len) {
            // The run before the escape has to go out first, or the pieces would change order;
            // `plain` then restarts after the escaped character.
            flush();
            put(sink, escape, escape_len);
            i += taken;
            plain = i;
        } else {
            i += taken;
        }
    }
    flush();
    if (quoted) put(sink, "\"", 1);
    if (i < text.size()) {
        // "... (999,840 more bytes)", the count grouped by thousands.
        const size_t left = text.size() - i;
        // Fixed buffers, since std::to_string could allocate. The digits are gathered last first
        // and written back from the end: for 999840 three remain after "999", which puts the comma
        // there. Even a 20-digit count needs only 43 bytes of the note.
        char digits[32], note[64];
        size_t d = 0, n = 0;
        for (size_t v = left; d == 0 || v; v /= 10) digits[d++] = static_cast<char>('0' + v % 10);
        for (const char* h = "... ("; *h; ++h) note[n++] = *h;
        while (d) {
            note[n++] = digits[--d];
            if (d && d % 3 == 0) note[n++] = ',';
        }
        for (const char* t = left == 1 ? " more byte)" : " more bytes)"; *t; ++t) note[n++] = *t;
        put(sink, note, n);
    }
}

std::string value_shown(std::string_view text) {
    std::string shown;
    value_shown_pieces(text, false, append_piece, &shown);
    return shown;
}

std::string value_quote(std::string_view text) {
    std::string shown;
    value_shown_pieces(text, true, append_piece, &shown);
    return shown;
}

// A C string ends at its first null byte; the string_view form goes on and shows such a byte as
// \x00.
std::string value_quote(const char* text) { return value_quote(std::string_view(text ? text : "")); }

std::string value_list_bad_item(const char* text, const char* item, size_t len, const char* kind) {
    const std::string one(item, len);
    return "item " + value_quote(one.c_str()) + " of " + value_quote(text) + " is not " + kind;
}

std::string value_list_bad_count(const char* text, int64_t lo, int64_t hi, int64_t items) {
    char rule[96];
    if (lo == hi) std::snprintf(rule, sizeof rule, "%lld item%s", static_cast<long long>(lo), lo == 1 ? "" : "s");
    else std::snprintf(rule, sizeof rule, "%lld to %lld items", static_cast<long long>(lo), static_cast<long long>(hi));
    return value_quote(text) + " is not " + rule + " (it has " + std::to_string(items) + ")";
}

std::string value_list_over_cap(const char* text, int64_t cap, int64_t items, const char* what) {
    return value_quote(text) + " holds " + std::to_string(items) + " " + what + ", more than the " +
           std::to_string(cap) + " allowed";
}

// Alternates between two steps until the text ends: skip the separators, then read one item. Items
// gather in `read` and are moved to *items after the last check, which leaves the caller's list
// alone on a refusal. The result does not record whether a comma or a '-' stood between two items,
// so a caller with a range rule pairs them by position.
bool value_list_read(const char* text, const ValueListRule& rule, std::vector<ValueListItem>* items, std::string* why) {
    const char* t = text ? text : "";
    std::vector<ValueListItem> read;
    bool after_item = false;  // only blanks since the last item
    for (const char* p = t;;) {
        bool dash = false;
        for (;; ++p) {
            if (is_blank(*p)) continue;
            // A mark ends the reach of the last item, so in "1,-2" the '-' opens a new item and
            // "-2" is refused as one. After a '-' a mark is not skipped, so "1-,2" falls out to
            // the check below the loop.
            if (is_mark(*p) && !dash) {
                after_item = false;
                continue;
            }
            // A second '-' no longer matches once dash is set, so in "1--2" it begins the item
            // "-2".
            if (*p == '-' && after_item && !dash) {
                if (!rule.ranges) {
                    if (why)
                        *why = value_quote(t) + " has a \"-\", but its items are single values, not ranges "
                               "(commas or blanks separate them)";
                    return false;
                }
                dash = true;
                continue;
            }
            break;
        }
        if (dash && (!*p || is_mark(*p))) {
            if (why) *why = value_quote(t) + " has a \"-\" that does not stand between two items";
            return false;
        }
        if (!*p) break;
        // An item runs to the next separator; a '-' that begins one is its own
        // (no number has a sign), so that "-5" is named as it stands.
        const char* end = p + 1;
        while (!ends_item(*end)) ++end;
        const size_t len = static_cast<size_t>(end - p);
        // A word is tried before a number, so a text that could be either is the word; its number
        // stays 0.
        ValueListItem item{0, word_index(rule.words, rule.words_any_case, p, len)};
        if (item.word < 0 && (psx_number_read(p, static_cast<unsigned long>(len), rule.form, &item.number) !=
                                  PSX_NUMBER_FITS ||
                              item.number > rule.item_max)) {
            if (why) *why = value_list_bad_item(t, p, len, item_kind(rule).c_str());
            return false;
        }
        read.push_back(item);
        after_item = true;
        p = end;
    }
    const int64_t n = static_cast<int64_t>(read.size());
    // The count is judged only when the whole text is read, so the reason can give the true number
    // of items, and a bad item is named before a bad count.
    if (n < rule.lo || n > rule.hi) {
        if (why) *why = value_list_bad_count(t, rule.lo, rule.hi, n);
        return false;
    }
    *items = std::move(read);
    return true;
}

bool value_list_u32(const char* text, PsxNumberForm form, int64_t lo, int64_t hi, std::vector<uint32_t>* out,
                    std::string* why) {
    // item_max keeps each number within 32 bits, so the cast below loses nothing. lo and hi bound
    // the count of items, not their values; a null or empty text passes when lo is 0.
    const ValueListRule rule{form, 0xFFFFFFFFu, number_kind(form), nullptr, false, lo, hi, false};
    std::vector<ValueListItem> items;
    if (!value_list_read(text, rule, &items, why)) return false;
    out->clear();
    for (const ValueListItem& item : items) out->push_back(static_cast<uint32_t>(item.number));
    return true;
}

bool value_list_range32(const char* text, PsxNumberForm form, uint32_t* lo, uint32_t* hi, std::string* why) {
    const ValueListRule rule{form, 0xFFFFFFFFu, number_kind(form), nullptr, false, 2, 2, true};
    std::vector<ValueListItem> pair;
    if (!value_list_read(text, rule, &pair, why)) return false;
    // The rule asks for exactly two items, so both indexes exist. Equal ends are refused as well,
    // since hi lies outside the range: "16,16" would hold nothing.
    if (pair[0].number >= pair[1].number) {
        if (why) *why = value_quote(text) + " is not lo,hi with lo below hi (the range would hold no byte)";
        return false;
    }
    *lo = static_cast<uint32_t>(pair[0].number);
    *hi = static_cast<uint32_t>(pair[1].number);
    return true;
}

std::string value_whole_rule(int64_t lo, int64_t hi) {
    if (lo == INT64_MIN) return "a whole number up to " + std::to_string(hi);
    return "a whole number from " + range_rule(lo, hi);
}

// "0 to 1": the bounds of a decimal rule, the one text of them.
static std::string decimal_bounds(double lo, double hi) {
    char bounds[64];
    std::snprintf(bounds, sizeof bounds, "%g to %g", lo, hi);
    return bounds;
}

std::string value_decimal_rule(double lo, double hi) { return "a decimal number from " + decimal_bounds(lo, hi); }

std::string value_rule_line(size_t line, std::string_view key, std::string_view shown, std::string_view rule) {
    std::string text = line ? "line " + std::to_string(line) + ": " : std::string();
    return text.append(key).append(" = ").append(shown).append(" (").append(rule).append(")");
}

std::string value_key_name(std::string_view table, std::string_view key) {
    if (table.empty()) return std::string(key);
    std::string name = std::string("[").append(table).append("]");
    return key.empty() ? name : name.append(" ").append(key);
}

bool value_count(const char* text, const char* where, int64_t lo, int64_t hi, int64_t* out, std::string* why) {
    const std::string rule = value_whole_rule(lo, hi);
    Whole w;
    int64_t v = 0;
    // A text that is no whole number and one out of range are refused with the same rule. With lo
    // 640 and hi 7680, "7681" is read well but placed above, while "-5" already fails in
    // read_whole because lo is not below zero.
    if (!read_whole(text, lo < 0, &w) || place_of(w, lo, hi, &v) != 0) return refuse(why, where, text ? text : "", rule);
    *out = v;
    return true;
}

bool value_count_clamped(const char* text, const char* where, int64_t lo, int64_t hi, int64_t* out, bool* clamped,
                         std::string* why) {
    Whole w;
    // Only a text that cannot be read is refused. With 120 to 1000000, "30" becomes 120 and a
    // number past 64 bits becomes 1000000, but "-5" is refused since lo is not below zero.
    if (!read_whole(text, lo < 0, &w))
        return refuse(why, where, text ? text : "",
                      std::string(lo < 0 ? "a whole number" : "a whole number of no sign") + " (clamped to " +
                          range_rule(lo, hi) + ")");
    int64_t v = 0;
    const int place = place_of(w, lo, hi, &v);
    *out = place < 0 ? lo : place > 0 ? hi : v;
    *clamped = place != 0;
    return true;
}

std::string value_clamp_note(const char* where, const char* text, int64_t lo, int64_t hi, int64_t taken) {
    return std::string(where ? where : "") + ": " + value_quote(text) + " is clamped to " + std::to_string(taken) +
           " (the range is " + range_rule(lo, hi) + ")";
}

bool value_word(const char* text, const char* where, const char* words, int* index, std::string* why) {
    const size_t len = text ? std::strlen(text) : 0;
    const char* p = words;
    for (int i = 0; *p; ++i) {
        const char* bar = std::strchr(p, '|');
        const size_t n = bar ? static_cast<size_t>(bar - p) : std::strlen(p);
        // Lengths are compared first, so "e" does not pass for "en"; unlike in word_index, letter
        // case always counts here.
        if (text && n == len && std::strncmp(p, text, n) == 0) {
            *index = i;
            return true;
        }
        p += n + (bar ? 1 : 0);
    }
    return refuse(why, where, text ? text : "", word_list(words));
}

bool value_switch(const char* text, const char* where, bool* on, bool* given, std::string* why) {
    // A null text is refused, while the empty one is accepted as not given. "01" fails for its
    // second character.
    if (text && (!*text || ((text[0] == '0' || text[0] == '1') && !text[1]))) {
        *given = *text != '\0';
        if (*given) *on = text[0] == '1';
        return true;
    }
    return refuse(why, where, text ? text : "", "a switch (1 for on, 0 for off)");
}

namespace {

// A decimal of the fraction notation (no exponent, no blanks, a '-' when
// `sign_allowed`), with where it lies against [lo, hi] (-1, 0, 1) and the
// double nearest to it; false when the text is none.
bool read_fraction(const char* t, bool sign_allowed, double lo, double hi, int* place, double* value) {
    // The range is judged on decimals, not on doubles: 0.70000000000000000001 rounds to the double
    // 0.7, but its longer digits place it above a bound of 0.7. "-0" is refused, as read_whole
    // refuses it.
    Decimal d;
    if ((*t == '-' && !sign_allowed) || !read_decimal(t, false, &d) || (d.negative && d.digits.empty()))
        return false;
    *place = decimal_compare(d, decimal_of_bound(lo)) < 0 ? -1 : decimal_compare(d, decimal_of_bound(hi)) > 0 ? 1 : 0;
    *value = 0;
    const std::from_chars_result r = std::from_chars(t, t + std::strlen(t), *value, std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range) *value = 0;  // nearer to zero than any double: the bounds held it
    return true;
}

}  // namespace

bool value_decimal(const char* text, const char* where, double lo, double hi, double* out, std::string* why) {
    const char* t = text ? text : "";
    int place = 0;
    double value = 0;
    if (!read_fraction(t, lo < 0, lo, hi, &place, &value) || place != 0)
        return refuse(why, where, t, value_decimal_rule(lo, hi));
    *out = value;
    return true;
}

bool value_decimal_clamped(const char* text, const char* where, double lo, double hi, double* out, bool* clamped,
                           std::string* why) {
    const char* t = text ? text : "";
    int place = 0;
    double value = 0;
    // A '-' is accepted whatever lo is, unlike in value_count_clamped, so "-0.5" in a range of 0
    // to 1 becomes 0.
    if (!read_fraction(t, true, lo, hi, &place, &value))
        return refuse(why, where, t, "a decimal number (clamped to " + decimal_bounds(lo, hi) + ")");
    *out = place < 0 ? lo : place > 0 ? hi : value;
    *clamped = place != 0;
    return true;
}

bool value_number32(const char* text, const char* where, PsxNumberForm form, uint32_t* out, std::string* why) {
    if (psx_number_u32(text, form, out)) return true;
    return refuse(why, where, text ? text : "", number_kind(form));
}
