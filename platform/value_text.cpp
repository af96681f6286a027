#include "platform/value_text.h"

#include <cstdio>
#include <cstring>

namespace {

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

}  // namespace

std::string value_where(const char* file, int line, const char* name) {
    std::string w;
    if (file && *file) {
        w = file;
        if (line > 0) w += ":" + std::to_string(line);
        if (name && *name) w += ": ";
    }
    if (name) w += name;
    return w;
}

std::string value_quote(const char* text) {
    std::string q = "\"";
    size_t i = 0;
    for (; text && text[i] && i < 64; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        q += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    if (text && text[i]) q += "...";
    return q + "\"";
}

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

bool value_number_pair(const char* text, PsxNumberForm form, uint32_t* a, uint32_t* b, std::string* why) {
    const char* t = text ? text : "";
    uint32_t v[2] = {0, 0};
    int64_t items = 0;
    for (const char* p = t;; ++items) {
        const char* comma = std::strchr(p, ',');
        const size_t len = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
        uint32_t n = 0;
        if (!psx_number_u32_n(p, static_cast<unsigned long>(len), form, &n)) {
            if (why)
                *why = value_list_bad_item(t, p, len, form == PSX_NUMBER_HEX ? "a hexadecimal number of at most 32 bits"
                                                                             : "a number of at most 32 bits");
            return false;
        }
        if (items < 2) v[items] = n;
        if (!comma) break;
        p = comma + 1;
    }
    if (++items != 2) {
        if (why) *why = value_list_bad_count(t, 2, 2, items);
        return false;
    }
    *a = v[0];
    *b = v[1];
    return true;
}

bool value_count(const char* text, const char* where, int64_t lo, int64_t hi, int64_t* out, std::string* why) {
    char rule[96];
    std::snprintf(rule, sizeof rule, "a whole number from %lld to %lld", static_cast<long long>(lo),
                  static_cast<long long>(hi));
    if (!text) return refuse(why, where, "", rule);
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (!*p) return refuse(why, where, text, rule);
    uint64_t magnitude = 0;
    for (; *p; ++p) {
        const char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : -1;
        if (base == 16 && d < 0) d = c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return refuse(why, where, text, rule);
        magnitude = magnitude * base + static_cast<uint64_t>(d);
        if (magnitude > (1ull << 62)) return refuse(why, where, text, rule);  // far beyond any range
    }
    const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value < lo || value > hi) return refuse(why, where, text, rule);
    *out = value;
    return true;
}

bool value_word(const char* text, const char* where, const char* words, int* index, std::string* why) {
    const size_t len = text ? std::strlen(text) : 0;
    const char* p = words;
    for (int i = 0; *p; ++i) {
        const char* bar = std::strchr(p, '|');
        const size_t n = bar ? static_cast<size_t>(bar - p) : std::strlen(p);
        if (text && n == len && std::strncmp(p, text, n) == 0) {
            *index = i;
            return true;
        }
        p += n + (bar ? 1 : 0);
    }
    return refuse(why, where, text ? text : "", word_list(words));
}

bool value_switch(const char* text, const char* where, bool* on, bool* given, std::string* why) {
    if (text && (!*text || ((text[0] == '0' || text[0] == '1') && !text[1]))) {
        *given = *text != '\0';
        if (*given) *on = text[0] == '1';
        return true;
    }
    return refuse(why, where, text ? text : "", "a switch (1 for on, 0 for off)");
}

bool value_decimal(const char* text, const char* where, double lo, double hi, double* out, std::string* why) {
    char rule[96];
    std::snprintf(rule, sizeof rule, "a decimal number from %g to %g", lo, hi);
    if (!text) return refuse(why, where, "", rule);
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    double value = 0, scale = 1;
    bool digits = false, point = false;
    for (; *p; ++p) {
        if (*p == '.' && !point) {
            point = true;
        } else if (*p >= '0' && *p <= '9') {
            digits = true;
            if (point) value += (scale /= 10) * (*p - '0');
            else value = value * 10 + (*p - '0');
            if (value > 1e15) return refuse(why, where, text, rule);
        } else {
            return refuse(why, where, text, rule);
        }
    }
    if (!digits) return refuse(why, where, text, rule);
    if (negative) value = -value;
    if (value < lo || value > hi) return refuse(why, where, text, rule);
    *out = value;
    return true;
}

bool value_number32(const char* text, const char* where, PsxNumberForm form, uint32_t* out, std::string* why) {
    if (psx_number_u32(text, form, out)) return true;
    return refuse(why, where, text ? text : "",
                  form == PSX_NUMBER_HEX ? "a hexadecimal number of at most 32 bits" : "a number of at most 32 bits");
}
