/*
 * Collects text in the caller's buffer and passes it to the file writer when the buffer fills or
 * the output closes. The first failure sticks in the failed flag, and closing then aborts the file
 * instead of committing it.
 */
#include "diag/dump_out.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/diag_text.h"

int dump_out_open(DumpOut* o, PlatformFileOut* file, const char* path, char* buf, size_t cap) {
    *o = DumpOut{nullptr, buf, cap, 0, 0, 0};
    if (!file || !path || !buf || cap < 2) {
        errno = EINVAL;
        return 0;
    }
    if (!platform_file_out_open(file, path)) return 0;
    o->file = file;
    return 1;
}

// The length is reset even after a failure, so later text still finds room and callers need not
// check each piece.
static void flush(DumpOut* o) {
    if (o->len && !o->failed && !platform_file_out_write(o->file, o->buf, o->len)) o->failed = 1;
    if (!o->failed) o->written += o->len;
    o->len = 0;
}

void dump_out_put(DumpOut* o, const char* text) {
    if (!o->file) return;
    for (size_t n = std::strlen(text); n > 0;) {
        // Text may straddle a flush: with cap 4, "abcdef" sends "abcd" and holds "ef".
        if (o->len == o->cap) flush(o);
        const size_t room = o->cap - o->len, take = n < room ? n : room;
        std::memcpy(o->buf + o->len, text, take);
        o->len += take;
        text += take;
        n -= take;
    }
}

void dump_out_char(DumpOut* o, char c) {
    const char text[2] = {c, 0};
    dump_out_put(o, text);
}

void dump_out_printf(DumpOut* o, const char* format, ...) {
    if (!o->file) return;
    // Formatted in place after the text held; when it does not fit, once more
    // into the emptied buffer.
    for (int attempt = 0; attempt < 2; ++attempt) {
        DiagText t = diag_text_start(o->buf + o->len, o->cap - o->len, DIAG_TEXT_DROP);
        va_list args;
        va_start(args, format);
        diag_text_vprintf(&t, format, args);
        va_end(args);
        if (!t.full) {
            o->len += t.pos;
            return;
        }
        // The buffer was already empty, so a second try would have no more room.
        if (o->len == 0) break;
        flush(o);
    }
    o->failed = 1;
}

int dump_out_close(DumpOut* o, PlatformFileFlush flush_mode) {
    if (!o->file) return 0;
    // The last write can fail too, so it must precede the check of failed.
    flush(o);
    PlatformFileOut* file = o->file;
    // Clearing the pointer turns later puts and a second close into no-ops.
    o->file = nullptr;
    if (o->failed) {
        // A piece that did not fit the buffer is no error of the file's.
        const int error = file->failed ? file->error : ENOBUFS;
        platform_file_out_abort(file);
        // Set after the abort, which might change errno itself.
        errno = error;
        return 0;
    }
    return platform_file_out_commit(file, flush_mode);
}
