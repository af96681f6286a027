/*
 * Builds the JSON text of debug replies in a caller's string and hands it to the server's send
 * calls. Commands append members piece by piece, escape text on the way in, and finish with one
 * call that adds the id and the ok frame. The same code reads window arguments, vets file names
 * and turns a failed allocation into an error reply. No state is kept between calls.
 */
#include "diag/debug_reply.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "diag/debug_server_internal.h"
#include "platform/diag_text.h"
#include "platform/utf8.h"
#include "platform/value_text.h"

// Half of the reply buffer's 64 MiB ceiling: room for the line's frame.
static constexpr size_t k_reply_budget = 32u << 20;

// The members go in as they are, so the caller must have escaped their strings and left off any
// leading comma.
void debug_reply_members(int id, const std::string& members) {
    if (members.empty()) return debug_server_send_ok(id);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members.c_str());
}

void debug_reply_err(int id, const char* text) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, debug_escaped(text).c_str());
}

// The caller's array must still be open here; debug_list_ring_tail closes its own.
void debug_reply_list_end(int id, std::string* members, uint64_t emitted) {
    diag_text_append(members, "],\"emitted\":%llu", static_cast<unsigned long long>(emitted));
    debug_reply_members(id, *members);
}

// With the defaults, at 100 gives 92 to 116, and at 5 gives 0 to 21 because the low end stops at
// zero.
void debug_arg_window(const char* request, int64_t at, uint64_t* lo, uint64_t* hi) {
    int64_t before = json_get_int(request, "before", 8), after = json_get_int(request, "after", 16);
    if (before < 0) before = 0;
    *lo = at > before ? static_cast<uint64_t>(at - before) : 0;
    *hi = after < 0 ? static_cast<uint64_t>(at) : static_cast<uint64_t>(at) + static_cast<uint64_t>(after);
}

// Tested before an entry is added, so the last one may run past the budget; the other half of the
// ceiling absorbs it.
bool debug_reply_has_room(const std::string& members) { return members.size() < k_reply_budget; }

void debug_append_words(std::string* out, const uint32_t* words, uint32_t count) {
    out->push_back('[');
    for (uint32_t i = 0; i < count; ++i) diag_text_append(out, "%s\"0x%08X\"", i ? "," : "", words[i]);
    out->push_back(']');
}

void debug_append_bytes(std::string* out, const uint8_t* bytes, uint32_t count) {
    out->push_back('[');
    for (uint32_t i = 0; i < count; ++i) diag_text_append(out, "%s\"0x%02X\"", i ? "," : "", bytes[i]);
    out->push_back(']');
}

void debug_append_hex(std::string* out, const uint8_t* bytes, size_t count, bool upper) {
    const size_t at = out->size();
    out->resize(at + count * 2);
    debug_hex_encode(out->data() + at, bytes, count, upper);
}

std::string debug_escaped(const char* text) {
    std::string escaped;
    json_escape_append(&escaped, text ? text : "");
    return escaped;
}

std::string debug_name_shown(const char* name) { return debug_escaped(value_shown(name ? name : "").c_str()); }

bool debug_name_escaped_char(std::string_view name, std::string* which) {
    for (size_t at = 0; at < name.size();) {
        const Utf8Char ch = utf8_decode(name, at);
        const std::string_view piece = name.substr(at, ch.bytes);
        // A whole character is tested at a time, since value_shown on a lone byte of a longer one
        // would see broken UTF-8.
        if (ch.fault != Utf8Fault::none || value_shown(piece) != piece) {
            char text[32];
            if (ch.fault != Utf8Fault::none)
                std::snprintf(text, sizeof text, "the byte 0x%02X", static_cast<unsigned char>(name[at]));
            else
                std::snprintf(text, sizeof text, "U+%04X", ch.cp);
            if (which) *which = text;
            return true;
        }
        at += ch.bytes;
    }
    return false;
}

int debug_plain_file_name(const char* name) {
    if (!name || !name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
    // Only exact "." and ".." were refused above; refusing the slash keeps them from serving as
    // parts of a path.
    if (std::strchr(name, '/') || debug_name_escaped_char(name, nullptr)) return 0;
    return 1;
}

// Catches only std::bad_alloc; any other exception passes on to the caller.
void debug_run_or_fail(int id, const char* request, void (*command)(int, const char*), const char* text) {
    try {
        command(id, request);
    } catch (const std::bad_alloc&) {
        debug_server_send_error(id, text);
    }
}
