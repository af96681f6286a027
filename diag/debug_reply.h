// Helpers the command families share for building a reply's members into a
// string: the success line around them, clamping, the reply budget and the
// numeric-text arguments.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/trace_ring.h"
#include "platform/diag_text.h"

// {"id":id,"ok":true,<members>} (just {"id":id,"ok":true} when members is empty).
void debug_reply_members(int id, const std::string& members);
// Closes a listing's array with "],\"emitted\":N" and sends the members.
void debug_reply_list_end(int id, std::string* members, uint64_t emitted);
// A byte-sequence window around at: [max(0, at - "before"), at + "after"]
// ("before" 8 and below 0 taken as 0, "after" 16; just at when "after" is negative).
void debug_arg_window(const char* request, int64_t at, uint64_t* lo, uint64_t* hi);
// {"id":id,"ok":false,"err":"<text>"}: the sound commands' failure form.
void debug_reply_err(int id, const char* text);

// A listing keeps adding entries while this holds, so that no reply outgrows
// what the reply buffer takes whatever count a client asks for.
bool debug_reply_has_room(const std::string& members);
inline const char* debug_bool(int v) { return v ? "true" : "false"; }
// A counter as printf's %llu takes it.
inline unsigned long long debug_ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// A whole number as the request's reader reads it: a JSON number or a string
// in C notation (0x hexadecimal, leading 0 octal, else decimal), from 0 to
// 2^63 - 1 (u64) or signed of 64 bits (i64). 1 and *out when present and such
// a number; else 0, and a value given that is not one is refused.
int debug_arg_u64(const char* request, const char* key, uint64_t* out);
int debug_arg_i64(const char* request, const char* key, int64_t* out);
// "0x%02X..." array of count words ("[...]") appended to out.
void debug_append_words(std::string* out, const uint32_t* words, uint32_t count);
void debug_append_bytes(std::string* out, const uint8_t* bytes, uint32_t count);
// Bytes as hexadecimal digits (lower or upper case), two per byte.
void debug_append_hex(std::string* out, const uint8_t* bytes, size_t count, bool upper);
// A JSON string member value (escaped, without the quotes).
std::string debug_escaped(const char* text);
// A name as the lines show it (value_shown), as the inside of a JSON string:
// how a reply gives a file name.
std::string debug_name_shown(const char* name);
// The first character of name that the lines show escaped (the escaping
// helper decides), as "U+202E" (or "the byte 0xE9" for one that is no UTF-8)
// into *which; false when there is none.
bool debug_name_escaped_char(std::string_view name, std::string* which);
// A plain file name in the working directory: a request from the socket must
// not pick an arbitrary path to overwrite, nor one that a line cannot show as
// it is (no character the lines escape).
int debug_plain_file_name(const char* name);

// Runs a command whose buffers may not be had: running out of memory answers
// the failure text instead of ending the program.
void debug_run_or_fail(int id, const char* request, void (*command)(int, const char*), const char* text);
template <void (*F)(int, const char*)>
void debug_alloc_guarded(int id, const char* request) {
    debug_run_or_fail(id, request, F, "alloc failed");
}
template <void (*F)(int, const char*)>
void debug_oom_guarded(int id, const char* request) {
    debug_run_or_fail(id, request, F, "oom");
}

// "total", "available" and "entries" of a trace ring: its newest
// min(count, held) entries, oldest first, each written by print(members,
// entry, first); stops early when the reply has no room left.
template <typename T, uint32_t N, typename F>
void debug_list_ring_tail(std::string* m, const TraceRing<T, N>& ring, uint64_t count, F&& print) {
    const uint64_t total = trace_ring_total(ring), held = trace_ring_held(ring);
    const uint64_t n = count < held ? count : held;
    diag_text_append(m, "\"total\":%llu,\"available\":%llu,\"entries\":[", static_cast<unsigned long long>(total),
                     static_cast<unsigned long long>(held));
    for (uint64_t i = 0; i < n && debug_reply_has_room(*m); ++i) print(m, *trace_ring_at(ring, total - n + i), i == 0);
    m->push_back(']');
}
