#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/user_file.h"
#include "tests/testkit/temp_dir.h"

// A file swapped between the look at its name and its open: the open of the
// armed name first puts the FIFO in its place. Every other open of this test
// program goes straight to the system call.
static std::string s_swap_name, s_swap_fifo;

static int open_after_swap(const char* path, int flags, va_list args) {
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    if (!s_swap_name.empty() && path && s_swap_name == path) {
        s_swap_name.clear();
        std::rename(s_swap_fifo.c_str(), path);
    }
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = open_after_swap(path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = open_after_swap(path, flags, args);
    va_end(args);
    return fd;
}

namespace {

// A FIFO put in a regular file's place after its name was looked at is
// refused at once, by what the open file is, and not read as the file.
TEST(PlatformOpenUserFile, AFifoSwappedInAfterTheLookIsRefused) {
    TempDir dir;
    const std::string name = dir.file("config.ini");
    ASSERT_TRUE(write_file(name, "text"));
    s_swap_fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(s_swap_fifo.c_str(), 0600), 0);
    s_swap_name = name;
    std::string why;
    int fd = -1;
    EXPECT_EQ(platform_open_read(name.c_str(), 100, &fd, nullptr, &why), PlatformOpenResult::Refused);
    EXPECT_TRUE(s_swap_name.empty()) << "the file was not opened by its name";
    EXPECT_EQ(fd, -1);
    if (fd >= 0) close(fd);
    EXPECT_EQ(why, "a FIFO (named pipe), not a regular file");
    s_swap_name.clear();
}

// Only a regular file within the bound is opened; a FIFO (which would wait
// for a writer), a folder, a device, a loop of links and a file over the
// bound are refused at once with what they are, and a missing name is Missing.
TEST(PlatformOpenUserFile, OpensOnlyRegularFilesWithinTheBound) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("plain"), "text"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    std::filesystem::create_symlink("loop", dir.file("loop"));
    std::filesystem::create_symlink("/dev/zero", dir.file("zero"));
    const struct {
        std::string path;
        uint64_t max;
        PlatformOpenResult result;
        const char* why;  // null: opened
    } cases[] = {
        {dir.file("plain"), 4, PlatformOpenResult::Opened, nullptr},
        {dir.file("plain"), 3, PlatformOpenResult::Refused, "4 bytes, larger than the 3-byte limit"},
        {dir.file("fifo"), 100, PlatformOpenResult::Refused, "a FIFO (named pipe), not a regular file"},
        {dir.file("folder"), 100, PlatformOpenResult::Refused, "a folder, not a regular file"},
        {dir.file("zero"), 100, PlatformOpenResult::Refused, "a character device, not a regular file"},
        {dir.file("loop"), 100, PlatformOpenResult::Refused, "cannot open: Too many levels of symbolic links"},
        {dir.file("gone"), 100, PlatformOpenResult::Missing, "missing"},
        {dir.file("plain/under"), 100, PlatformOpenResult::Missing, "missing"},
        {"", 100, PlatformOpenResult::Refused, "cannot open: Invalid argument"},
    };
    for (const auto& c : cases) {
        std::string why;
        int fd = -1;
        uint64_t size = 99;
        EXPECT_EQ(platform_open_read(c.path.c_str(), c.max, &fd, &size, &why), c.result) << c.path;
        EXPECT_EQ(fd >= 0, c.why == nullptr) << c.path;
        if (fd >= 0) close(fd);
        EXPECT_EQ(why, c.why ? c.why : "") << c.path;
        EXPECT_EQ(size, c.why ? 0u : 4u) << c.path;

        why.clear();
        std::FILE* f = platform_open_user_file(c.path.c_str(), c.max, &why);
        EXPECT_EQ(f != nullptr, c.why == nullptr) << c.path;
        if (f) {
            char text[8] = {};
            EXPECT_EQ(std::fread(text, 1, sizeof text, f), 4u);  // blocking reads once open
            EXPECT_STREQ(text, "text");
            std::fclose(f);
        } else {
            EXPECT_EQ(why, c.why) << c.path;
        }
    }
}

// A held file reads at offsets, whole or not at all, and closes with its holder.
TEST(PlatformOpenUserFile, HeldFilesReadWholePiecesAtOffsets) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("ten"), "0123456789"));
    PlatformFile f;
    ASSERT_EQ(platform_file_open(f, dir.file("ten").c_str(), 10), PlatformOpenResult::Opened);
    EXPECT_EQ(f.size, 10u);
    char piece[4] = {};
    EXPECT_TRUE(platform_file_read_at(f, 6, piece, 4));
    EXPECT_EQ(std::string(piece, 4), "6789");
    EXPECT_FALSE(platform_file_read_at(f, 7, piece, 4));  // the end comes first
    PlatformFile moved = std::move(f);
    EXPECT_FALSE(f.is_open());
    EXPECT_TRUE(platform_file_read_at(moved, 0, piece, 1));
    EXPECT_EQ(platform_file_open(moved, dir.file("gone").c_str(), 10), PlatformOpenResult::Missing);
    EXPECT_FALSE(moved.is_open());
}

TEST(PlatformOpenUserFile, RefusalsReadAsSentences) {
    EXPECT_EQ(platform_refusal_text("a.cue", "a folder, not a regular file"), "a.cue is a folder, not a regular file");
    EXPECT_EQ(platform_refusal_text("a.cue", "missing"), "a.cue is missing");
    EXPECT_EQ(platform_refusal_text("a.cue", "empty"), "a.cue is empty");
    EXPECT_EQ(platform_refusal_text("a.cue", "9 bytes, larger than the 8-byte limit"),
              "a.cue is 9 bytes, larger than the 8-byte limit");
    EXPECT_EQ(platform_refusal_text("a.cue", "cannot open: Permission denied"),
              "a.cue: cannot open: Permission denied");
    // A name that would break the line is shown escaped.
    EXPECT_EQ(platform_refusal_text("a\nvandrel: b\xFF.cue", "missing"), "a\\nvandrel: b\\xFF.cue is missing");
}

// A stream reads no byte past its bound, whatever the file holds by the time
// it is read: one that grew past it after the open fails, it does not end as
// if whole; one read to the bound and no further ends as usual.
TEST(PlatformOpenUserFile, StreamsReadNoBytePastTheirBound) {
    TempDir dir;
    const std::string path = dir.file("grows");
    ASSERT_TRUE(write_file(path, "0123456789"));
    for (const bool grows : {true, false}) {
        uint64_t size = 0;
        std::FILE* f = platform_open_user_file(path.c_str(), 16, nullptr, &size);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(size, grows ? 10u : 16u);
        std::FILE* w = std::fopen(path.c_str(), "ab");
        ASSERT_NE(w, nullptr);
        if (grows) std::fputs("abcdefghijklmnopqrstuvwxyz", w);
        std::fclose(w);
        char buf[64];
        const size_t got = std::fread(buf, 1, sizeof buf, f);
        EXPECT_EQ(got, 16u);
        EXPECT_EQ(std::ferror(f) != 0, grows);
        std::fclose(f);
        if (grows) {
            ASSERT_TRUE(write_file(path, "0123456789abcdef"));  // at the bound for the second round
        }
    }
}

}  // namespace
