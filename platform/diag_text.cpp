/*
 * Builds diagnostic text in fixed buffers, and formats stamps, hex, strings and shortened lists on
 * top of that. The formatter writes through a Piece beyond the committed position of the DiagText,
 * and piece_commit then either moves that position or puts the terminator back, so a dropped piece
 * leaves the earlier text intact. A DiagText has to come from diag_text_start, since the other
 * functions rely on its position and capacity agreeing. The std::string helpers either borrow this
 * formatter through a stack buffer or measure with vsnprintf and then grow the string.
 */
#include "platform/diag_text.h"
#include "platform/value_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <sys/types.h>
#include <unistd.h>

DiagText diag_text_start(char* buf, size_t cap, DiagTextOverflow overflow) {
    // A null buffer gets capacity 0, so later code can test cap alone before touching buf.
    DiagText t{buf, buf ? cap : 0, 0};
    t.cut = overflow;
    if (t.cap) t.buf[0] = 0;
    return t;
}

// Compared before subtracting, because size_t would wrap below zero. Capacity 8 with 3 characters
// held leaves room for 4.
size_t diag_text_room(const DiagText* t) { return t->cap > t->pos + 1 ? t->cap - t->pos - 1 : 0; }

void diag_text_to_stderr(const DiagText* t) {
    // A signal handler may have interrupted code that is about to read errno, so the value is put
    // back at the end.
    const int saved_errno = errno;
    // write may take only part of the text, so the loop resumes after the bytes already written.
    for (size_t done = 0; t->buf && done < t->pos;) {
        const ssize_t n = write(STDERR_FILENO, t->buf + done, t->pos - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    errno = saved_errno;
}

namespace {

void put_bytes(DiagText* t, const char* text, size_t n) {
    size_t room = diag_text_room(t);
    // Counted before the fit is checked, so total includes text that is dropped or cut.
    t->total += n;
    if (n > room) {
        t->full = 1;
        if (!t->cut) return;
        n = room;
    }
    if (!t->cap) return;
    std::memcpy(t->buf + t->pos, text, n);
    t->pos += n;
    t->buf[t->pos] = 0;
}

void put_piece(void* sink, const char* piece, size_t n) { put_bytes(static_cast<DiagText*>(sink), piece, n); }

}  // namespace

void diag_text_put(DiagText* t, const char* text) { put_bytes(t, text, std::strlen(text)); }

void diag_text_put_shown(DiagText* t, const char* text) {
    value_shown_pieces(text ? text : "(none)", false, put_piece, t);
}

namespace {

// One piece written after the committed position: `count` counts each of its
// characters, `full` records that one did not fit.
struct Piece {
    DiagText* t;
    size_t pos;
    size_t count;
    bool full;
};

void piece_char(Piece& p, char c) {
    // Counting goes on after the piece is full, which gives total the length of the whole piece.
    // Once one character fails to fit, pos stands still and the later ones fail too.
    ++p.count;
    if (p.pos + 1 >= p.t->cap) {
        p.full = true;
        return;
    }
    p.t->buf[p.pos++] = c;
}

void piece_repeat(Piece& p, char c, int n) {
    for (int i = 0; i < n; ++i) piece_char(p, c);
}

// A field of `sign` (may be empty), zero padding and `body`, padded to width.
void piece_field(Piece& p, const char* sign, const char* body, size_t body_len, int width, bool left, bool zero) {
    const int used = static_cast<int>(std::strlen(sign) + body_len);
    const int pad = width > used ? width - used : 0;
    // Spaces go before the sign but zeros after it: -42 in width 5 becomes "  -42" or "-0042".
    // Left alignment overrides zero padding.
    if (!left && !zero) piece_repeat(p, ' ', pad);
    for (const char* s = sign; *s; ++s) piece_char(p, *s);
    if (!left && zero) piece_repeat(p, '0', pad);
    for (size_t i = 0; i < body_len; ++i) piece_char(p, body[i]);
    if (left) piece_repeat(p, ' ', pad);
}

// Digits of v, ending at `end`; returns where they begin.
char* number_digits(char* end, unsigned long long v, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char* p = end;
    // The body runs once before the test, so the value 0 still yields the digit "0".
    do {
        *--p = digits[v % base];
        v /= base;
    } while (v);
    return p;
}

// Takes a finished piece into the text by the text's overflow rule.
void piece_commit(Piece& p) {
    DiagText* t = p.t;
    t->total += p.count;
    if (p.full) t->full = 1;
    if (!t->cap) return;  // only counting: there is no buffer, even for an empty piece
    if (!p.full || t->cut) t->pos = p.pos;  // a piece cut short keeps what fitted
    // This also restores the terminator after a dropped piece, whose first character may have
    // overwritten it.
    t->buf[t->pos] = 0;
}

}  // namespace

void diag_text_vprintf(DiagText* t, const char* format, va_list ap) {
    // The whole format is one piece, so under the drop rule a single conversion that does not fit
    // discards the output of the entire call.
    Piece p{t, t->pos, 0, false};
    bool bad = false;
    for (const char* f = format; *f && !bad; ++f) {
        if (*f != '%') {
            piece_char(p, *f);
            continue;
        }
        ++f;
        bool left = false, zero = false;
        for (;; ++f) {
            if (*f == '-') {
                left = true;
            } else if (*f == '0') {
                zero = true;
            } else {
                break;
            }
        }
        int width = 0;
        // Digits stop counting once width reaches 100000, which keeps it at 999999 or less and the
        // int from overflowing.
        for (; *f >= '0' && *f <= '9'; ++f) width = width < 100000 ? width * 10 + (*f - '0') : width;
        int longs = 0;
        bool size = false;
        for (; *f == 'l'; ++f) ++longs;
        if (*f == 'z') {
            size = true;
            ++f;
        }
        // The largest 64-bit value has 20 decimal digits, and the sign is written separately, so
        // 24 bytes are enough.
        char digits[24];
        char* end = digits + sizeof digits;
        switch (*f) {
        case '%':
            piece_char(p, '%');
            break;
        case 'c': {
            const char c = static_cast<char>(va_arg(ap, int));
            piece_field(p, "", &c, 1, width, left, false);
            break;
        }
        case 's': {
            const char* s = va_arg(ap, const char*);
            if (!s) s = "(null)";
            piece_field(p, "", s, std::strlen(s), width, left, false);
            break;
        }
        case 'd':
        case 'i': {
            // The argument must be read with exactly the type the length modifier names, or the
            // following arguments would be misread.
            long long v = longs >= 2 ? va_arg(ap, long long)
                          : longs ? va_arg(ap, long)
                          : size  ? static_cast<long long>(va_arg(ap, ssize_t))
                                  : va_arg(ap, int);
            // Negating as unsigned also works for the lowest long long, whose magnitude does not
            // fit the signed type.
            const unsigned long long mag =
                v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
            const char* start = number_digits(end, mag, 10, false);
            piece_field(p, v < 0 ? "-" : "", start, size_t(end - start), width, left, zero);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long v = longs >= 2 ? va_arg(ap, unsigned long long)
                                   : longs ? va_arg(ap, unsigned long)
                                   : size  ? va_arg(ap, size_t)
                                           : va_arg(ap, unsigned);
            const char* start = number_digits(end, v, *f == 'u' ? 10 : 16, *f == 'X');
            piece_field(p, "", start, size_t(end - start), width, left, zero);
            break;
        }
        default:
            // The type of the unknown argument cannot be told, so it cannot be skipped and parsing
            // has to end.
            bad = true;  // also a format that ends in '%'
            break;
        }
        // f already stands on the terminator here; the loop's increment would step past the end of
        // the format.
        if (!*f) break;
    }
    if (bad) {
        if (t->pos < t->cap) t->buf[t->pos] = 0;  // the piece is dropped
        return;
    }
    piece_commit(p);
}

void diag_text_printf(DiagText* t, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    diag_text_vprintf(t, format, ap);
    va_end(ap);
}

void diag_text_cprintf(DiagText* t, const char* format, ...) {
    const size_t room = t->cap > t->pos ? t->cap - t->pos : 0;  // terminator included
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(room ? t->buf + t->pos : nullptr, room, format, ap);
    va_end(ap);
    if (n < 0) {
        if (room) t->buf[t->pos] = 0;
        return;
    }
    // A length equal to room already fails, as the terminator needs a place. With capacity 10 and
    // 4 held, room is 6: 5 characters fit, while 7 mark the piece full and a cutting text keeps 5.
    // The n > 0 test stops empty output from counting as full when there is no room.
    Piece p{t, t->pos + static_cast<size_t>(n), static_cast<size_t>(n), n > 0 && static_cast<size_t>(n) >= room};
    if (p.full) p.pos = room ? t->cap - 1 : t->pos;  // vsnprintf kept what fits
    piece_commit(p);
}

static int is_leap_year(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days since 1970-01-01 to the Gregorian date: whole 400-year cycles first
// (each 146,097 days long, whatever year it starts in), then year by year and
// month by month.
static void civil_from_days(long long days, long long* year, unsigned* month, unsigned* day) {
    static const unsigned k_month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long long cycles = days / 146097;
    days %= 146097;
    // Division truncates toward zero, so earlier dates leave a negative remainder. Day -1 becomes
    // day 146096 of the cycle starting in 1570, which is 1969-12-31.
    if (days < 0) {
        days += 146097;
        --cycles;
    }
    long long y = 1970 + 400 * cycles;
    while (days >= 365 + is_leap_year(y)) days -= 365 + is_leap_year(y++);
    unsigned m = 0;
    for (;; ++m) {
        // Months count from 0 here, so 1 is February.
        const unsigned len = k_month_days[m] + (m == 1 ? unsigned(is_leap_year(y)) : 0u);
        if (days < len) break;
        days -= len;
    }
    *year = y;
    *month = m + 1;
    *day = static_cast<unsigned>(days) + 1;
}

void diag_text_utc_stamp(DiagText* t, long long seconds) {
    long long days = seconds / 86400, rest = seconds % 86400;
    // Times before the epoch borrow a day: -1 second becomes day -1 with 86399 seconds, or
    // 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    long long year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(days, &year, &month, &day);
    diag_text_printf(t, "%04lld-%02u-%02uT%02u:%02u:%02uZ", year, month, day, static_cast<unsigned>(rest / 3600),
                     static_cast<unsigned>(rest / 60 % 60), static_cast<unsigned>(rest % 60));
}

void diag_text_hex(DiagText* t, const uint8_t* bytes, size_t n) {
    static const char k_digits[] = "0123456789abcdef";
    t->total += 2 * n;
    size_t i = 0;
    // A byte goes in only if both digits and the terminator fit, whatever the overflow rule.
    // Capacity 6 holds two bytes as four digits.
    for (; i < n && t->pos + 2 < t->cap; ++i) {
        t->buf[t->pos++] = k_digits[bytes[i] >> 4];
        t->buf[t->pos++] = k_digits[bytes[i] & 15];
    }
    if (i < n) t->full = 1;
    if (t->pos < t->cap) t->buf[t->pos] = 0;
}

void diag_text_append(std::string* out, const char* format, ...) {
    char piece[1024];
    // A cutting text, so an overlong piece still adds its first 1,023 characters; a bad format
    // adds nothing.
    DiagText t = diag_text_start(piece, sizeof piece, DIAG_TEXT_CUT);
    va_list ap;
    va_start(ap, format);
    diag_text_vprintf(&t, format, ap);
    va_end(ap);
    out->append(piece, t.pos);
}

std::string diag_text_join(const std::vector<std::string>& pieces, const char* separator) {
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) text += separator;
        text += pieces[i];
    }
    return text;
}

namespace {

// A piece as the line shows it: a long one (a key of a megabyte) ends in
// "..." after k_diag_list_piece_max bytes, at the start of a character.
std::string list_piece(const std::string& piece) {
    if (piece.size() <= k_diag_list_piece_max) return piece;
    // piece[n] is the first byte left out. While it is a UTF-8 continuation byte the cut would
    // split a character, so n moves back to that character's start.
    size_t n = k_diag_list_piece_max;
    while (n > 0 && (static_cast<unsigned char>(piece[n]) & 0xC0) == 0x80) --n;
    return piece.substr(0, n) + "...";
}

}  // namespace

void diag_list_add(DiagList* list, std::string piece) {
    if (list->shown.size() >= k_diag_list_shown) {
        ++list->more;
    } else if (piece.size() > k_diag_list_piece_max) {
        list->shown.push_back(list_piece(piece));
    } else {
        list->shown.push_back(std::move(piece));
    }
}

std::string diag_list_text(const DiagList& list, const char* separator) {
    std::string text = diag_text_join(list.shown, separator);
    // Adding and joining both fill shown before they raise more, so a piece always precedes this
    // separator.
    if (list.more) text += separator + std::string("and ") + std::to_string(list.more) + " more";
    return text;
}

std::string diag_list_join(const std::vector<std::string>& pieces, const char* separator) {
    DiagList list;
    // Only the pieces to be shown are copied; the rest are just counted.
    const size_t n = pieces.size() < k_diag_list_shown ? pieces.size() : k_diag_list_shown;
    for (size_t i = 0; i < n; ++i) list.shown.push_back(list_piece(pieces[i]));
    list.more = pieces.size() - n;
    return diag_list_text(list, separator);
}

void diag_text_append_c(std::string* out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    // The measuring call uses up ap, so the second pass needs its own copy.
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n > 0) {
        const size_t at = out->size();
        // The extra byte takes the terminator vsnprintf writes, and the second resize removes it.
        out->resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(&(*out)[at], static_cast<size_t>(n) + 1, format, again);
        out->resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

size_t diag_escape(char* dst, size_t size, const char* src, int control_to_space) {
    size_t w = 0;
    // Each step may write two characters. With size 8 the last one starts at w = 5 at the latest,
    // so an escaped pair ends before index 7, where the terminator goes.
    for (const char* p = src; p && *p && w + 2 <= size - 1; ++p) {
        // Unsigned, so that bytes from 0x80 up are not negative and taken for control characters.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            dst[w++] = '\\';
            dst[w++] = static_cast<char>(c);
        } else if (c < 0x20) {
            if (control_to_space) dst[w++] = ' ';
        } else {
            dst[w++] = static_cast<char>(c);
        }
    }
    dst[w] = 0;
    return w;
}
