// The one way every file the program reads is opened. A FIFO in a file's
// place would hold the open until someone wrote to it, and a device or a
// folder would read for ever or not at all; a file far larger than its kind
// can be would take minutes and gigabytes to read. So a file is opened only
// when it is a regular file within the size its reader allows, and what is
// checked is the file that was opened, not only its name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum class PlatformOpenResult { Opened, Missing, Refused };

// Opens the file at `path` (links followed) for reading. The name is asked
// first, so that no device is opened at all; then it is opened without
// blocking and the open file is asked again (a FIFO swapped in meanwhile is
// refused, not waited for). Opened: *fd reads blocking, *size is its size,
// at most `max_bytes`. Missing: nothing is there. Refused: what is there
// cannot be read. `why`, when given, says why without naming the file, for
// the caller's line: "missing", "a FIFO (named pipe), not a regular file",
// "cannot open: Permission denied", "cannot open: Too many levels of symbolic
// links", "2147483648 bytes, larger than the 4194304-byte limit".
PlatformOpenResult platform_open_read(const char* path, uint64_t max_bytes, int* fd, uint64_t* size,
                                      std::string* why = nullptr);

// The same open as a stream in binary mode; nullptr when it is not Opened.
std::FILE* platform_open_user_file(const char* path, uint64_t max_bytes, std::string* why = nullptr,
                                   uint64_t* size = nullptr);

// A file held open for reads at offsets, as disc images are: opened as above,
// closed with its holder. Movable, not copyable.
struct PlatformFile {
    int fd = -1;
    uint64_t size = 0;  // when it was opened

    PlatformFile() = default;
    PlatformFile(const PlatformFile&) = delete;
    PlatformFile& operator=(const PlatformFile&) = delete;
    PlatformFile(PlatformFile&& other) noexcept;
    PlatformFile& operator=(PlatformFile&& other) noexcept;
    ~PlatformFile();
    bool is_open() const { return fd >= 0; }
};

// Closes what `file` held, then opens `path` into it.
PlatformOpenResult platform_file_open(PlatformFile& file, const char* path, uint64_t max_bytes,
                                      std::string* why = nullptr);
void platform_file_close(PlatformFile& file);
// Reads `count` bytes at `offset`: all of them (true) or a failure.
bool platform_file_read_at(const PlatformFile& file, uint64_t offset, void* out, size_t count);

// A refusal as a sentence that names the file, without a full stop:
// "PATH is a folder, not a regular file", "PATH is missing", "PATH is
// 2147483648 bytes, larger than the 4194304-byte limit", "PATH: cannot open:
// Permission denied".
std::string platform_refusal_text(const std::string& path, const std::string& why);
