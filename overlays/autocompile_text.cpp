// The rules of background compilation that need no state: the result line,
// the back-off, the status text's escaping and the compiler probe on PATH.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "overlays/autocompile.h"
#include "platform/process_run.h"

int autocompile_parse_result_line(const char* line, AutocompileResult* out) {
    unsigned ok = 0, failed = 0, skipped = 0;
    int used = 0;
    if (!line) return 0;
    if (std::sscanf(line, "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u%n", &ok, &failed, &skipped, &used) != 3 || !used)
        return 0;
    // Only further key=value tokens may follow, separated by blanks.
    const char* p = line + used;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    for (;;) {
        while (blank(*p)) ++p;
        if (!*p) break;
        if (p == line + used) return 0;  // a token glued to the last count
        const char* key = p;
        while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') ++p;
        if (p == key || *p != '=') return 0;
        const char* value = ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (p == value || (*p && !blank(*p))) return 0;
    }
    if (out) *out = {ok, failed, skipped};
    return 1;
}

uint64_t autocompile_backoff_ms(uint32_t consecutive) {
    if (consecutive == 0) return 1000;
    if (consecutive >= 9) return 300000;
    const uint64_t d = 1000ull << consecutive;
    return d < 300000 ? d : 300000;
}

void autocompile_json_escape(char* out, size_t out_size, const char* text, size_t length, size_t limit) {
    if (!out || out_size == 0) return;
    size_t n = 0;
    auto put = [&](const char* s) {
        const size_t k = std::strlen(s);
        if (n + k < out_size) {
            std::memcpy(out + n, s, k);
            n += k;
        }
    };
    for (size_t i = 0; i < length && n < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char esc[8];
        if (c == '"') put("\\\"");
        else if (c == '\\') put("\\\\");
        else if (c == '\n') put("\\n");
        else if (c == '\t') put("\\t");
        else if (c == '\r') continue;
        else if (c < 0x20 || c >= 0x80) {
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            put(esc);
        } else {
            esc[0] = static_cast<char>(c);
            esc[1] = 0;
            put(esc);
        }
    }
    out[n] = 0;
}

int autocompile_toolchain_available() {
    // The one PATH look-up of the program: an empty entry is the current
    // folder, an unset or empty PATH the system's default folders, and only a
    // regular executable file counts.
    for (const char* name : {"gcc", "cc", "clang"})
        if (!platform_find_program(name).empty()) return 1;
    return 0;
}
