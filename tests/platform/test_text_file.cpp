#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/text_file.h"
#include "tests/testkit/temp_dir.h"

namespace {

TEST(Utf8ValidPrefix, StopsAtTheFirstMalformedSequence) {
    struct Case {
        const char* name;
        std::string text;
        size_t valid;
    } cases[] = {
        {"empty", "", 0},
        {"ASCII with NUL", std::string("a\0b", 3), 3},
        {"two, three and four bytes", "\xC3\xA9\xE3\x83\xAA\xF0\x9F\x8E\xAE", 9},
        {"highest code point", "\xF4\x8F\xBF\xBF", 4},
        {"two-byte lead before a quote", "'\xDF'", 1},
        {"cut by the end", "ab\xE3\x83", 2},
        {"stray continuation byte", "a\x80", 1},
        {"overlong two bytes", "\xC0\x80", 0},
        {"overlong three bytes", "\xE0\x9F\xBF", 0},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0},
        {"surrogate", "x\xED\xA0\x80", 1},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"lead byte F5", "\xF5\x80\x80\x80", 0},
        {"third byte not a continuation", "\xE3\x83\x41", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_valid_prefix(c.text), c.valid) << c.name;
}

TEST(PlatformReadFile, ReadsWholeFilesWithinTheBound) {
    TempDir dir;
    std::string out, error;
    ASSERT_TRUE(write_file(dir.file("ten"), "0123456789"));
    EXPECT_EQ(platform_read_file(dir.file("ten").c_str(), 10, out, error), PlatformReadResult::Read);
    EXPECT_EQ(out, "0123456789");

    EXPECT_EQ(platform_read_file(dir.file("ten").c_str(), 9, out, error), PlatformReadResult::Failed);
    EXPECT_EQ(error, "larger than the 9-byte limit");
    EXPECT_EQ(out, "");

    EXPECT_EQ(platform_read_file(dir.file("absent").c_str(), 10, out, error), PlatformReadResult::Missing);
    EXPECT_EQ(platform_read_file("", 10, out, error), PlatformReadResult::Failed);

    // A system file that states no size is read to its end.
    EXPECT_EQ(platform_read_file("/proc/self/status", 1 << 20, out, error), PlatformReadResult::Read);
    EXPECT_NE(out.find("Pid:"), std::string::npos);
}

TEST(PlatformReadFile, WhatCannotBeReadWholeIsAFailure) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    std::filesystem::create_symlink("loop", dir.file("loop"));
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {dir.file("folder"), "not a regular file"},
        {dir.file("loop"), "cannot open: Too many levels of symbolic links"},
        {"/dev/null", "not a regular file"},
        // Opens, then every read fails.
        {"/proc/self/mem", "read error: Input/output error"},
    };
    for (const Case& c : cases) {
        std::string out = "stale", error;
        EXPECT_EQ(platform_read_file(c.path.c_str(), 1 << 20, out, error), PlatformReadResult::Failed) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_EQ(out, "") << c.path;
    }
}

TEST(PlatformReadTextFile, RefusesWhatIsNotUtf8AndNamesTheOffset) {
    TempDir dir;
    std::string text, error;
    ASSERT_TRUE(write_file(dir.file("cut.toml"), "'\xDF'"));
    EXPECT_FALSE(platform_read_text_file(dir.file("cut.toml").c_str(), 100, text, error));
    EXPECT_EQ(error, "not valid UTF-8 at byte 1");
    EXPECT_EQ(text, "");

    EXPECT_FALSE(platform_read_text_file(dir.file("absent").c_str(), 100, text, error));
    EXPECT_EQ(error, "cannot open: No such file or directory");

    ASSERT_TRUE(write_file(dir.file("ok.toml"), "name = \"\xC3\xA9\"\n"));
    EXPECT_TRUE(platform_read_text_file(dir.file("ok.toml").c_str(), 100, text, error));
    EXPECT_EQ(text, "name = \"\xC3\xA9\"\n");
}

}  // namespace
