// Bounded text building into a caller's fixed buffer: no allocation and, for
// diag_text_printf, no C library formatting (its stdio and locale code is not
// safe to enter from a signal handler), so it also serves reports written from
// failing threads and signal handlers. The text always stays terminated.
//
// A piece that does not fit is dropped whole (the position stays, so the text
// is well formed up to the last piece that fitted), or, for a cutting text,
// kept as far as it fits. `total` counts every character formatted, held or
// not: what a large enough buffer would have needed.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum DiagTextOverflow { DIAG_TEXT_DROP = 0, DIAG_TEXT_CUT = 1 };

struct DiagText {
    char* buf;
    size_t cap;
    size_t pos;  // characters held; buf[pos] is the terminator
    int cut = DIAG_TEXT_DROP;
    size_t total = 0;
    int full = 0;  // some piece did not fit whole
};

// Starts an empty text on buf (a null buffer or capacity 0 only counts).
DiagText diag_text_start(char* buf, size_t cap, DiagTextOverflow overflow);
void diag_text_put(DiagText* t, const char* text);
// A name or value as every line shows it (value_shown: escaped, cut at its
// bound); safe in a signal handler.
void diag_text_put_shown(DiagText* t, const char* text);
// printf-style pieces with the conversions d, i, u, x, X, s, c and %, the flags
// '-' and '0', a decimal width and the length modifiers l, ll and z. A format
// outside that set drops the piece. Safe in a signal handler.
void diag_text_printf(DiagText* t, const char* format, ...) __attribute__((format(printf, 2, 3)));
void diag_text_vprintf(DiagText* t, const char* format, va_list args);
// Every conversion of the C library (floating point included) under the same
// overflow rules; not for signal handlers.
void diag_text_cprintf(DiagText* t, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The UTC time of `seconds` since the epoch as "YYYY-MM-DDTHH:MM:SSZ".
void diag_text_utc_stamp(DiagText* t, long long seconds);
// Bytes as lowercase hex, two digits each; stops early when the buffer is full.
void diag_text_hex(DiagText* t, const uint8_t* bytes, size_t n);
// Characters that still fit before the terminator.
size_t diag_text_room(const DiagText* t);
// Writes the text held to standard error, past stdio: system calls only, so
// that lines of the fatal and stop paths get out from a signal handler.
void diag_text_to_stderr(const DiagText* t);

// Appends one formatted piece (at most 1,023 characters, as diag_text_printf
// formats) to a growing string.
void diag_text_append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same with every conversion of the C library (floating point included)
// and no length limit; not for signal handlers.
void diag_text_append_c(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The pieces one after another with `separator` between them.
std::string diag_text_join(const std::vector<std::string>& pieces, const char* separator);

// The mistakes of a file as the one line that names them holds them: the first
// k_diag_list_shown as they came, then only how many more there were, so that
// a file of a million bad lines gives a line of a few hundred characters.
inline constexpr size_t k_diag_list_shown = 10;
// A piece longer than this ends in "..." (it names a key or value that long).
inline constexpr size_t k_diag_list_piece_max = 512;
struct DiagList {
    std::vector<std::string> shown;
    size_t more = 0;
};
void diag_list_add(DiagList* list, std::string piece);
inline bool diag_list_empty(const DiagList& list) { return list.shown.empty(); }
// "a; b; c", or "a; ...; j; and 5 more" past k_diag_list_shown pieces.
std::string diag_list_text(const DiagList& list, const char* separator);
// The same over pieces gathered whole.
std::string diag_list_join(const std::vector<std::string>& pieces, const char* separator);

// JSON-safe copies of outside text into dst (capacity size): '"' and '\' get a
// backslash, control characters are dropped (or become a space when
// control_to_space), and copying stops once the written length + 2 would
// exceed size - 1. Returns the length written.
size_t diag_escape(char* dst, size_t size, const char* src, int control_to_space);
