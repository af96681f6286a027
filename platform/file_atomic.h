// How the program writes an output file. Every writer goes through here, so
// that one place decides what a path may be:
// - a regular file (or a name that does not exist yet) is replaced whole: the
//   data goes to a temporary file in the same folder, is flushed and renamed
//   over the target, so a failed write leaves the old file intact; the folder
//   is flushed after the rename so that the new name survives a power cut too;
// - a symbolic link is followed and the file it leads to is replaced; the link
//   itself stays as it is;
// - an existing file that is not a regular file (a device such as /dev/null,
//   a FIFO, a terminal, /dev/stdout) is opened and written in place, never
//   replaced. A FIFO that nobody reads fails at once instead of waiting;
// - a folder is refused.
//
// Temporaries are named <target>.tmp and 8 hex digits. One that a killed writer
// left behind is removed when the program next writes that target (once per
// target and process; see platform_remove_stale_temporaries).
//
// A replaced file keeps its permission bits; a new file gets the ones the
// process's umask leaves of 0666. An existing file the process may not write
// (a read-only card, say) is refused (EACCES), as writing it in place would be.
//
// Safe in a signal handler (except platform_file_out_stream): no allocation,
// no stdio, only system calls.
#pragma once
#include <cstddef>
#include <cstdio>

// What of a replacement waits for the disk. Every reader sees the old file or
// the whole new one either way; only a power cut tells them apart.
enum PlatformFileFlush : int {
    PLATFORM_FLUSH_FILE_AND_NAME,  // as platform_write_file_atomic: survives a power cut
    PLATFORM_FLUSH_NAME,           // the rename reaches the disk, the data in its own time
    PLATFORM_FLUSH_NONE,           // for files read while the process runs, or by the one that started it
};

// Returns 1 on success; on failure returns 0 with errno set, leaves `path` as
// it was and removes the temporary file.
int platform_write_file_atomic(const char* path, const void* data, size_t size);
int platform_write_file_replace(const char* path, const void* data, size_t size, PlatformFileFlush flush);

// The same, for writers that produce their output piece by piece: open, write
// (or format through the stream), then commit, or abort to leave the target
// untouched. A failed write is remembered and makes the commit fail.
constexpr size_t PLATFORM_OUT_PATH_MAX = 4096;
struct PlatformFileOut {
    int fd;
    int in_place;        // writing the existing non-regular file itself
    int failed;          // a write failed; errno of the first failure in `error`
    int error;
    std::FILE* stream;   // from platform_file_out_stream, closed by commit/abort
    int open_slot;       // its entry in the table of temporaries being written, -1 when none
    char target[PLATFORM_OUT_PATH_MAX];      // the file written (links resolved)
    char tmp[PLATFORM_OUT_PATH_MAX + 16];    // its temporary name; empty in place
};
// 1 when `out` is open for writing; 0 with errno set (nothing to abort then).
int platform_file_out_open(PlatformFileOut* out, const char* path);
// 1 when all bytes were written; 0 marks the output failed.
int platform_file_out_write(PlatformFileOut* out, const void* data, size_t size);
// Standard I/O over the output, for writers that format as they go (not in a
// signal handler). Null (and the output failed) when it cannot be had.
std::FILE* platform_file_out_stream(PlatformFileOut* out);
// Closes the output and publishes it: 1 when the target holds everything
// written; 0 with errno set, and a replaced target left as it was.
int platform_file_out_commit(PlatformFileOut* out, PlatformFileFlush flush);
// Closes the output and drops what was written to a temporary.
void platform_file_out_abort(PlatformFileOut* out);

// Removes the temporaries that writers have open right now, for a process
// that ends before they are done (a stop the start-up did not come round to,
// a second stop signal): their targets stay as they were and nothing of the
// new data is left beside them. Safe in a signal handler.
void platform_remove_open_temporaries();

// Where a write to `path` lands: 1 and in `target` the name of the file to
// replace (links followed; *in_place = 0), or the name to open and write in
// place (*in_place = 1); 0 with errno set for a folder (EISDIR), a loop of
// links (ELOOP), a name too long (ENAMETOOLONG) or a path that cannot be
// examined.
int platform_output_target(const char* path, char* target, size_t target_size, int* in_place);

// 1 when a write to `path` could be made now: the target may be written and,
// for a replacement, a temporary can be created beside it (a trial one, removed
// at once); 0 with errno set otherwise. For checks at start-up, so that a file
// the program will want to write later is reported before anything is lost.
int platform_output_writable(const char* path);

// Removes this program's temporaries of `target` that a killed writer left in
// its folder: names <file name>.tmp followed by exactly 8 hex digits, that are
// regular files, older than two seconds and not locked by a writer at work
// (every writer holds a lock on its temporary). Runs once per target and
// process; returns the number removed.
int platform_remove_stale_temporaries(const char* target);

// The same for every target of a folder at once, for folders of files that
// are written now and then (save-state slots): the stale temporaries of
// `folder` whose target name (the first `len` bytes of `name`) `is_target`
// accepts. Not limited to once per process; returns the number removed.
int platform_remove_stale_temporaries_in(const char* folder, int (*is_target)(const char* name, size_t len));

// Why a write to `path` failed with `err`, for a message: "a FIFO that nobody
// reads" when the output is a FIFO without a reader, else the system's text
// (untranslated, so that it is safe in a signal handler too).
const char* platform_output_error_text(const char* path, int err);

// The one line that names an output that was not written, on standard error:
// "vandrel: <what> not written to <path>: <why>\n". Every writer whose output
// is lost says so through here. System calls only: safe in a signal handler.
void platform_say_not_written(const char* what, const char* path, int err);

// The longest file name (the last part of a path) these writers can replace:
// the temporary name beside it is longer, and must still be a valid name.
size_t platform_replace_name_max();

// Renames `from` to `to` only when nothing stands at `to`: 1 on success; 0
// with errno set (EEXIST when the name is taken), `from` left as it was. On a
// file system without an atomic no-replace rename the check and the rename are
// two steps.
int platform_rename_no_replace(const char* from, const char* to);
