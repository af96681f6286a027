// A user's file opened for reading only when it is a regular file: a FIFO in
// its place would hold the open until someone wrote to it, and a device or a
// folder would read for ever or not at all.
#pragma once
#include <cstdio>
#include <string>

// The regular file at `path` (links followed), open for reading in binary.
// nullptr when it is anything else or cannot be opened: `error`, when given,
// then says why without naming the file ("missing", "a FIFO (named pipe), not
// a regular file", "cannot open: Permission denied"), for the caller's line.
std::FILE* platform_open_user_file(const char* path, std::string* error = nullptr);

// For a reader that opens the file itself (a stream): true when `path` names
// a regular file, links followed; false with `error` as above otherwise.
// Asked right before the open.
bool platform_user_file_regular(const char* path, std::string* error = nullptr);
