// Argument getters of the debug server. The running command's request was
// read whole and checked against its argument table first (debug_request.cpp):
// a getter takes its member's value from there. Any other text (a request the
// I/O thread looks at) is searched for the quoted key.
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "diag/debug_args.h"
#include "diag/debug_server_internal.h"
#include "platform/number_text.h"
#include "platform/text_file.h"
#include "platform/value_text.h"

// The text just after the first "key" that a colon follows (a text value
// that reads like the key is not it), blanks and colons skipped; null when absent.
static const char* find_value(const char* text, const char* key) {
    if (!text || !key) return nullptr;
    // The running command's request was read whole: its members are known.
    const char* member = nullptr;
    if (debug_request_value(text, key, &member)) return member;
    size_t key_len = std::strlen(key);
    for (const char* p = std::strchr(text, '"'); p; p = std::strchr(p + 1, '"')) {
        if (std::strncmp(p + 1, key, key_len) == 0 && p[1 + key_len] == '"') {
            const char* v = p + 2 + key_len;
            while (*v == ' ' || *v == '\t') ++v;
            if (*v != ':') continue;
            while (*v == ' ' || *v == ':') ++v;
            return v;
        }
    }
    return nullptr;
}

// The whole value of a key as it stands: a quoted value without its quotes,
// else the text up to the next separator.
struct ArgText {
    const char* text;
    size_t len;
    bool quoted;
};

static int arg_text(const char* request, const char* key, ArgText* out) {
    const char* v = find_value(request, key);
    if (!v) return 0;
    if (*v == '"') {
        const char* end = std::strchr(v + 1, '"');
        *out = {v + 1, end ? static_cast<size_t>(end - v - 1) : std::strlen(v + 1), true};
    } else {
        *out = {v, std::strcspn(v, ",}] \t\r\n"), false};
    }
    return 1;
}

static bool arg_is(const ArgText& a, const char* word) {
    return a.len == std::strlen(word) && std::strncmp(a.text, word, a.len) == 0;
}

int json_int_value(const char* text, const char* key, int* out) {
    ArgText a;
    if (!arg_text(text, key, &a)) return 0;
    if (a.len == 0 || (!a.quoted && arg_is(a, "null"))) return 0;  // stands for none
    if (!a.quoted && (arg_is(a, "true") || arg_is(a, "false"))) {
        *out = a.text[0] == 't' ? 1 : 0;
        return 1;
    }
    const bool negative = a.text[0] == '-';
    uint32_t magnitude = 0;
    if (a.len == (negative ? 1u : 0u) ||
        !psx_number_u32_n(a.text + (negative ? 1 : 0), a.len - (negative ? 1 : 0), PSX_NUMBER_C, &magnitude))
        return -1;
    // A 32-bit value beyond the range of an int saturates at its limit
    // (0xFFFFFFFF gives 2147483647); a wider one is refused above.
    if (!negative) *out = magnitude > 0x7FFFFFFFu ? INT_MAX : static_cast<int>(magnitude);
    else *out = magnitude >= 0x80000000u ? INT_MIN : -static_cast<int>(magnitude);
    return 1;
}

static int refuse_text(const char* key, const char* format, ...) __attribute__((format(printf, 2, 3)));

int json_has_int(const char* text, const char* key, int* out) {
    const int got = json_int_value(text, key, out);
    if (got < 0) return refuse_text(key, "%s: not a whole number of 32 bits", key);
    return got;
}

int64_t debug_arg_count(const char* request, const char* key, int64_t fallback, int64_t lo, int64_t hi) {
    int value = 0;
    if (!json_has_int(request, key, &value)) return fallback;
    return value < lo ? lo : (value > hi ? hi : value);
}

int json_get_int(const char* text, const char* key, int default_value) {
    int value = 0;
    return json_has_int(text, key, &value) ? value : default_value;
}

char* json_get_str(const char* text, const char* key, char* out, size_t capacity) {
    const char* v = find_value(text, key);
    if (!v || !out || capacity == 0) return nullptr;
    size_t n = 0;
    if (*v == '"') {
        for (++v; v[n] && v[n] != '"' && n < capacity - 1; ++n) out[n] = v[n];
        out[n] = '\0';
        return out;
    }
    int all_digits = 1;
    for (; v[n] && v[n] != '}' && v[n] != ' ' && v[n] != ',' && n < capacity - 1; ++n) {
        out[n] = v[n];
        if (v[n] < '0' || v[n] > '9') all_digits = 0;
    }
    out[n] = '\0';
    // Bare numbers come back as hexadecimal text, so every numeric argument reads as hex.
    // One that no 64 bits hold stays as written, for the reader to refuse.
    if (n > 0 && all_digits) {
        errno = 0;
        const unsigned long long value = std::strtoull(out, nullptr, 10);
        if (errno != ERANGE) std::snprintf(out, capacity, "0x%llX", value);
    }
    return out;
}

// The JSON form of the character at p (left bytes from there on) into piece;
// its length, with *used the bytes it stands for. A reply is one line of
// UTF-8 that shows every character: control characters, DEL, C1 controls and
// the line and paragraph separators are Unicode escapes, and a byte that is no
// UTF-8 stands as U+FFFD.
static size_t json_escape_piece(const char* p, size_t left, char piece[8], size_t* used) {
    const unsigned char c = static_cast<unsigned char>(*p);
    *used = 1;
    if (c == '"' || c == '\\') {
        piece[0] = '\\';
        piece[1] = static_cast<char>(c);
        return 2;
    }
    if (c < 0x20 || c == 0x7F) return static_cast<size_t>(std::snprintf(piece, 8, "\\u%04X", c));
    if (c < 0x80) {
        piece[0] = static_cast<char>(c);
        return 1;
    }
    const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (len > left || utf8_valid_prefix(std::string_view(p, len)) != len) return std::strlen(std::strcpy(piece, "\\uFFFD"));
    uint32_t cp = c & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) cp = cp << 6 | (static_cast<unsigned char>(p[i]) & 0x3F);
    *used = len;
    if (cp <= 0x9F || cp == 0x2028 || cp == 0x2029) return static_cast<size_t>(std::snprintf(piece, 8, "\\u%04X", cp));
    std::memcpy(piece, p, len);
    return len;
}

void json_escape_append(std::string* out, std::string_view text) {
    char piece[8];
    for (size_t at = 0, used = 0; at < text.size(); at += used)
        out->append(piece, json_escape_piece(text.data() + at, text.size() - at, piece, &used));
}

void json_escape_string(char* out, const char* text) {
    static constexpr size_t k_cap = 1024;
    size_t n = 0, used = 0;
    const size_t size = text ? std::strlen(text) : 0;
    char piece[8];
    for (size_t at = 0; at < size; at += used) {
        const size_t len = json_escape_piece(text + at, size - at, piece, &used);
        if (n + len > k_cap - 1) break;
        std::memcpy(out + n, piece, len);
        n += len;
    }
    out[n] = '\0';
}

void append_word_array(char* buffer, size_t size, size_t* position, const uint32_t* words, uint32_t count) {
    size_t pos = *position;
    if (pos + 2 >= size) return;
    buffer[pos++] = '[';
    for (uint32_t i = 0; i < count && pos + 16 < size; ++i)
        pos += static_cast<size_t>(std::snprintf(buffer + pos, size - pos, "%s\"0x%08X\"", i ? "," : "", words[i]));
    buffer[pos++] = ']';
    buffer[pos] = '\0';
    *position = pos;
}

char* json_blank_escapes(char* text) {
    for (char* p = text; p && p[0] && p[1]; ++p)
        if (p[0] == '\\' && (p[1] == 't' || p[1] == 'n' || p[1] == 'r')) p[0] = p[1] = ' ';
    return text;
}

// The first argument of the running command that was given but is not of its
// kind: its key ("" when none) and the failure reply that names it.
static char s_arg_refused[64];
static char s_arg_refusal[256];
// A bare number given for a hexadecimal key was named on standard error
// during this request: one such line a request, however many keys it has.
static bool s_bare_hex_said = false;

void debug_args_begin() {
    s_arg_refused[0] = '\0';
    s_bare_hex_said = false;
}

const char* debug_args_refused() { return s_arg_refused[0] ? s_arg_refused : nullptr; }

const char* debug_args_refusal() { return s_arg_refused[0] ? s_arg_refusal : nullptr; }

static int refuse_text(const char* key, const char* format, ...) {
    if (s_arg_refused[0]) return 0;
    std::snprintf(s_arg_refused, sizeof s_arg_refused, "%s", key);
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_arg_refusal, sizeof s_arg_refusal, format, args);
    va_end(args);
    return 0;
}

int debug_arg_refuse(const char* key, const char* why) { return refuse_text(key, "%s: %s", key, why); }

int debug_arg_number(const char* request, const char* key, PsxNumberForm form, uint32_t* out) {
    ArgText a;
    if (!arg_text(request, key, &a)) return 0;
    if (a.len == 0 || (!a.quoted && arg_is(a, "null"))) return 0;  // an empty value or null stands for none
    const bool hex = form == PSX_NUMBER_HEX;
    const int shown = static_cast<int>(a.len > 40 ? 40 : a.len);
    if (!a.quoted && (a.text[0] == '-' || (a.text[0] >= '0' && a.text[0] <= '9'))) {
        // A JSON number is taken as the decimal number it is (the string getter
        // hands it on as its hexadecimal text); one that is negative, has a
        // fraction or needs more than 32 bits is no such value.
        size_t digits = 0;
        while (digits < a.len && a.text[digits] >= '0' && a.text[digits] <= '9') ++digits;
        uint64_t value = 0;
        bool fits = digits == a.len;
        for (size_t i = 0; fits && i < digits; ++i) {
            value = value * 10 + static_cast<uint64_t>(a.text[i] - '0');
            fits = value <= 0xFFFFFFFFull;
        }
        if (!fits)
            return refuse_text(key, "%s: %.*s is not a 32-bit value (a bare number is read as decimal from 0 to 4294967295)",
                               key, shown, a.text);
        *out = static_cast<uint32_t>(value);
        // The value is kept, but a caller who meant hexadecimal digits would
        // not notice that they were read as decimal: say it once (digits
        // below 10 read the same either way).
        if (hex && value >= 10 && !s_bare_hex_said) {
            s_bare_hex_said = true;
            char command[64];
            if (!json_get_str(request, "cmd", command, sizeof command)) std::snprintf(command, sizeof command, "?");
            std::fprintf(stderr,
                         "vandrel: debug server: %s \"%.40s\" %.*s is a bare JSON number, read as decimal 0x%08X "
                         "(give hexadecimal as a string)\n",
                         command, key, shown, a.text, *out);
        }
        return 1;
    }
    if (!psx_number_u32_n(a.text, a.len, form, out))
        return refuse_text(key, "%s: not a %snumber of at most 32 bits", key, hex ? "hexadecimal " : "");
    return 1;
}

int debug_arg_hex(const char* request, const char* key, uint32_t* out) {
    return debug_arg_number(request, key, PSX_NUMBER_HEX, out);
}

int debug_arg_decimal(const char* request, const char* key, double lo, double hi, double* out) {
    ArgText a;
    if (!arg_text(request, key, &a)) return 0;
    if (a.len == 0 || (!a.quoted && arg_is(a, "null"))) return 0;  // an empty value or null stands for none
    const std::string text(a.text, a.len);
    if (text.find('\0') == std::string::npos && value_decimal(text.c_str(), key, lo, hi, out, nullptr)) return 1;
    return refuse_text(key, "%s: not a decimal number from %g to %g (digits and a point, no exponent)", key, lo, hi);
}
