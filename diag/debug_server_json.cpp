// Argument getters of the debug server. A request is never parsed as a whole:
// each getter looks for its quoted key anywhere in the text.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server_internal.h"
#include "platform/number_text.h"

// The text just after the first "key", blanks and colons skipped; null when absent.
static const char* find_value(const char* text, const char* key) {
    if (!text || !key) return nullptr;
    size_t key_len = std::strlen(key);
    for (const char* p = std::strchr(text, '"'); p; p = std::strchr(p + 1, '"')) {
        if (std::strncmp(p + 1, key, key_len) == 0 && p[1 + key_len] == '"') {
            const char* v = p + 2 + key_len;
            while (*v == ' ' || *v == ':') ++v;
            return v;
        }
    }
    return nullptr;
}

int json_has_int(const char* text, const char* key, int* out) {
    const char* v = find_value(text, key);
    if (!v) return 0;
    if (*v == '"') ++v;
    if (!((*v >= '0' && *v <= '9') || *v == '-')) return 0;
    errno = 0;
    long long value = std::strtoll(v, nullptr, 0);
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    *out = static_cast<int>(value);
    return 1;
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
    if (n > 0 && all_digits) std::snprintf(out, capacity, "0x%llX", std::strtoull(out, nullptr, 10));
    return out;
}

void json_escape_string(char* out, const char* text) {
    static constexpr size_t k_cap = 1024;
    size_t n = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        char piece[8];
        size_t len = 0;
        if (c == '"' || c == '\\') {
            piece[0] = '\\';
            piece[1] = static_cast<char>(c);
            len = 2;
        } else if (c < 0x20) {
            std::snprintf(piece, sizeof piece, "\\u00%02X", c);
            len = 6;
        } else {
            piece[0] = static_cast<char>(c);
            len = 1;
        }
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

// The first number argument of the running command that was given but is
// not a number of at most 32 bits: its key ("" when none) and the failure
// reply that names it.
static char s_arg_refused[64];
static char s_arg_refusal[128];

void debug_args_begin() { s_arg_refused[0] = '\0'; }

const char* debug_args_refused() { return s_arg_refused[0] ? s_arg_refused : nullptr; }

const char* debug_args_refusal() { return s_arg_refused[0] ? s_arg_refusal : nullptr; }

static int refuse_arg(const char* key, PsxNumberForm form) {
    if (s_arg_refused[0]) return 0;
    std::snprintf(s_arg_refused, sizeof s_arg_refused, "%s", key);
    std::snprintf(s_arg_refusal, sizeof s_arg_refusal, "%s: not a %snumber of at most 32 bits", s_arg_refused,
                  form == PSX_NUMBER_HEX ? "hexadecimal " : "");
    return 0;
}

int debug_arg_number(const char* request, const char* key, size_t max_chars, PsxNumberForm form, uint32_t* out) {
    char text[128];
    if (max_chars >= sizeof text - 1) max_chars = sizeof text - 2;
    // One character more than allowed is read, so a longer value is refused rather than cut.
    if (!json_get_str(request, key, text, max_chars + 2)) return 0;
    if (!text[0]) return 0;  // an empty value stands for none
    if (std::strlen(text) > max_chars || !psx_number_u32(text, form, out)) return refuse_arg(key, form);
    return 1;
}

int debug_arg_hex_max(const char* request, const char* key, size_t max_chars, uint32_t* out) {
    return debug_arg_number(request, key, max_chars, PSX_NUMBER_HEX, out);
}

int debug_arg_hex(const char* request, const char* key, uint32_t* out) { return debug_arg_hex_max(request, key, 31, out); }

