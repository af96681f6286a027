// Whole-file reading with a size bound, through the one opener of
// platform/user_file.h, and the UTF-8 check of texts before a parser sees
// them. A file is read whole or not at all: a read error part-way is a
// failure, never a shorter text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf8.h"

enum class PlatformReadResult { Read, Missing, Failed };

// Reads the regular file at `path` into `out`. Missing when nothing is there;
// Failed, with `error` saying why (platform_open_read's reasons, or "read
// error: ..."), when it cannot be opened, is not a regular file, holds more
// than `max_bytes` bytes or a read fails. `error` does not
// name the file: the caller's message does. `out` is empty unless Read.
PlatformReadResult platform_read_file(const char* path, size_t max_bytes, std::string& out, std::string& error);

// Offset of the first byte that does not start a well-formed UTF-8 sequence
// (overlong forms, surrogates and values above U+10FFFF are not well-formed,
// nor is a sequence that the end cuts short); text.size() when all of it is.
// The check of the one UTF-8 reader (utf8.h), by the name its callers know.
inline size_t utf8_valid_prefix(std::string_view text) { return utf8_well_formed_prefix(text); }

// What is at `path` (links followed), for a refusal that says what it met.
// Unknown when it cannot be examined (no permission, a loop of links).
enum class PlatformPathKind { Missing, Regular, Folder, Fifo, CharDevice, BlockDevice, Socket, Unknown };
// The kind, and for a regular file its size in *size when given.
PlatformPathKind platform_path_kind(const char* path, uint64_t* size = nullptr);
// "a regular file", "a folder", "a FIFO (named pipe)", "a character device",
// "a block device", "a socket", "missing", "something that cannot be examined".
const char* platform_path_kind_name(PlatformPathKind kind);
// The same as words for a line, with the reason when the path cannot be
// examined: "a FIFO (named pipe)", "cannot be examined: Too many levels of
// symbolic links".
std::string platform_path_kind_text(const char* path);
