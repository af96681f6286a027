// Argument getters of the debug server. The running command's request was
// read whole and checked against its argument table first (debug_request.cpp):
// a getter takes its member as that reader read it, a string's escapes read.
// Any other text holds no argument.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "diag/debug_args.h"
#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "platform/number_text.h"
#include "platform/utf8.h"
#include "platform/value_text.h"

// The member key of the running command's request; absent or null stands for none.
static const DebugMember* member_given(const char* request, const char* key) {
    const DebugMember* m = debug_request_member(request, key);
    return m && m->type != 'z' ? m : nullptr;
}

static int refuse_text(const char* key, const std::string& text);

// Refuses the member as the reader refuses a value of the type, in its words.
static int refuse_member(const char* key, DebugArgType type, const DebugMember& m) {
    const DebugArg row{nullptr, key, type};
    return refuse_text(key, debug_member_refusal(row, m));
}

// A whole number of the type's range, read as the request's reader reads it.
static int arg_whole(const char* request, const char* key, DebugArgType type, int64_t* out) {
    const DebugMember* m = member_given(request, key);
    if (!m) return 0;
    const DebugArgRange range = debug_arg_type_range(type);
    if (!debug_member_whole(*m, PSX_NUMBER_C, range.lo, range.hi, out)) return refuse_member(key, type, *m);
    return 1;
}

int json_has_int(const char* text, const char* key, int* out) {
    int64_t value = 0;
    if (!arg_whole(text, key, DEBUG_ARG_INT, &value)) return 0;
    *out = static_cast<int>(value);
    return 1;
}

int debug_arg_switch(const char* request, const char* key, int* out) {
    const DebugMember* m = member_given(request, key);
    if (m && m->type == 'b') {
        *out = m->text == "true" ? 1 : 0;
        return 1;
    }
    int64_t value = 0;
    if (!arg_whole(request, key, DEBUG_ARG_SWITCH, &value)) return 0;
    *out = static_cast<int>(value);
    return 1;
}

int debug_arg_u64(const char* request, const char* key, uint64_t* out) {
    int64_t value = 0;
    if (!arg_whole(request, key, DEBUG_ARG_U64, &value)) return 0;
    *out = static_cast<uint64_t>(value);
    return 1;
}

int debug_arg_i64(const char* request, const char* key, int64_t* out) {
    return arg_whole(request, key, DEBUG_ARG_I64, out);
}

int64_t debug_arg_count(const char* request, const char* key, int64_t fallback, int64_t lo, int64_t hi) {
    const DebugMember* m = member_given(request, key);
    if (!m) return fallback;
    const DebugArg row{nullptr, key, DEBUG_ARG_COUNT, lo, hi};
    const std::string refusal = debug_member_refusal(row, *m);
    if (!refusal.empty()) return refuse_text(key, refusal), fallback;
    int64_t value = 0;
    debug_member_whole(*m, PSX_NUMBER_C, lo, hi, &value);
    return value;
}

int json_get_int(const char* text, const char* key, int default_value) {
    int value = 0;
    return json_has_int(text, key, &value) ? value : default_value;
}

char* json_get_str(const char* text, const char* key, char* out, size_t capacity) {
    const DebugMember* m = debug_request_member(text, key);
    if (!m || !out || capacity == 0) return nullptr;
    const size_t n = m->text.size() < capacity - 1 ? m->text.size() : capacity - 1;
    std::memcpy(out, m->text.data(), n);
    out[n] = '\0';
    // Bare numbers come back as hexadecimal text, so every numeric argument reads as hex.
    // One that no 64 bits hold stays as written, for the reader to refuse.
    if (m->type == 'n' && n > 0 && std::strspn(out, "0123456789") == n) {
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
    // The one UTF-8 reader decides what a character is.
    const Utf8Char ch = utf8_decode(std::string_view(p, left), 0);
    if (ch.fault != Utf8Fault::none) return std::strlen(std::strcpy(piece, "\\uFFFD"));
    const uint32_t cp = ch.cp;
    const size_t len = ch.bytes;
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

// The first argument of the running command that was given but is not of its
// kind: its key ("" when none) and the failure reply that names it.
static char s_arg_refused[64];
static std::string& s_arg_refusal = *new std::string;  // never destroyed: "quit" exits inside a command
// A bare number given for a hexadecimal key was named on standard error
// during this request: one such line a request, however many keys it has.
static bool s_bare_hex_said = false;

void debug_args_begin() {
    s_arg_refused[0] = '\0';
    s_bare_hex_said = false;
}

const char* debug_args_refused() { return s_arg_refused[0] ? s_arg_refused : nullptr; }

const char* debug_args_refusal() { return s_arg_refused[0] ? s_arg_refusal.c_str() : nullptr; }

static int refuse_text(const char* key, const std::string& text) {
    if (s_arg_refused[0]) return 0;
    std::snprintf(s_arg_refused, sizeof s_arg_refused, "%s", key);
    s_arg_refusal = text;
    return 0;
}

int debug_arg_refuse(const char* key, const char* why) { return refuse_text(key, std::string(key) + ": " + why); }

int debug_arg_number(const char* request, const char* key, PsxNumberForm form, uint32_t* out) {
    const DebugMember* m = member_given(request, key);
    if (!m) return 0;
    const bool hex = form == PSX_NUMBER_HEX;
    const DebugArgType type = hex ? DEBUG_ARG_HEX : DEBUG_ARG_U32;
    const DebugArgRange range = debug_arg_type_range(type);
    int64_t value = 0;
    // A JSON number is taken as the decimal number it is.
    if (!debug_member_whole(*m, form, range.lo, range.hi, &value)) return refuse_member(key, type, *m);
    *out = static_cast<uint32_t>(value);
    // The value is kept, but a caller who meant hexadecimal digits would not
    // notice that they were read as decimal: say it once (digits below 10
    // read the same either way).
    if (hex && m->type == 'n' && value >= 10 && !s_bare_hex_said) {
        s_bare_hex_said = true;
        char command[64];
        if (!json_get_str(request, "cmd", command, sizeof command)) std::snprintf(command, sizeof command, "?");
        std::fprintf(stderr,
                     "vandrel: debug server: %s \"%.40s\" %s is a bare JSON number, read as decimal 0x%08X "
                     "(give hexadecimal as a string)\n",
                     command, key, m->text.c_str(), *out);
    }
    return 1;
}

int debug_arg_hex(const char* request, const char* key, uint32_t* out) {
    return debug_arg_number(request, key, PSX_NUMBER_HEX, out);
}

int debug_arg_decimal(const char* request, const char* key, double lo, double hi, double* out) {
    const DebugMember* m = member_given(request, key);
    if (!m) return 0;
    if (debug_member_decimal(*m, lo, hi, out)) return 1;
    char text[160];
    std::snprintf(text, sizeof text, "%s: not a decimal number from %g to %g (digits and a point, no exponent)", key,
                  lo, hi);
    return refuse_text(key, text);
}
