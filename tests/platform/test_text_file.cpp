/*
 * Checks the reading of files from raw bytes up to parsed TOML. The first test finds where valid
 * UTF-8 ends in a string; the next two read files under a byte bound and tell a missing file from
 * one that cannot be read whole. The last reads TOML files, where an unreadable file, bad bytes
 * and bad syntax give different results. Files are made in a temporary folder, beside a few system
 * paths under /proc and /dev.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/text_file.h"
#include "platform/toml_file.h"
#include "tests/testkit/temp_dir.h"

namespace {

TEST(Utf8ValidPrefix, StopsAtTheFirstMalformedSequence) {
    struct Case {
        const char* name;
        // A std::string with its length given keeps the NUL in "a\0b"; built from a plain literal
        // it would end after "a".
        std::string text;
        // Bytes before the first bad sequence, which is also that sequence's zero-based offset: in
        // "'\xDF'" the quote is byte 0 and the lead byte at 1 lacks its continuation, so 1.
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

    // The bound is inclusive: ten bytes pass a limit of 10 and fail one of 9. The text left in out
    // by the read above must be gone after the failure.
    EXPECT_EQ(platform_read_file(dir.file("ten").c_str(), 9, out, error), PlatformReadResult::Failed);
    EXPECT_EQ(error, "10 bytes, larger than the 9-byte limit");
    EXPECT_EQ(out, "");

    EXPECT_EQ(platform_read_file(dir.file("absent").c_str(), 10, out, error), PlatformReadResult::Missing);
    // An empty path counts as Failed, not as Missing like an absent file.
    EXPECT_EQ(platform_read_file("", 10, out, error), PlatformReadResult::Failed);

    // A system file that states no size is read to its end.
    EXPECT_EQ(platform_read_file("/proc/self/status", 1 << 20, out, error), PlatformReadResult::Read);
    EXPECT_NE(out.find("Pid:"), std::string::npos);
}

TEST(PlatformReadFile, WhatCannotBeReadWholeIsAFailure) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    // The link's target is relative to its own folder, so it points at itself and opening it never
    // resolves.
    std::filesystem::create_symlink("loop", dir.file("loop"));
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {dir.file("folder"), "a folder, not a regular file"},
        {dir.file("loop"), "cannot open: Too many levels of symbolic links"},
        {"/dev/null", "a character device, not a regular file"},
        // Opens, then every read fails.
        {"/proc/self/mem", "read error: Input/output error"},
    };
    for (const Case& c : cases) {
        // Starts out non-empty so that the check below proves a failed read clears it.
        std::string out = "stale", error;
        EXPECT_EQ(platform_read_file(c.path.c_str(), 1 << 20, out, error), PlatformReadResult::Failed) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_EQ(out, "") << c.path;
    }
}

// The TOML reader tells a file it cannot read (left as it is by its caller)
// from one whose text is wrong, and says where the text goes wrong.
TEST(TomlReadFile, TellsUnreadFilesFromMalformedText) {
    TempDir dir;
    // The same bytes as in the UTF-8 test, so the reason names byte 1.
    ASSERT_TRUE(write_file(dir.file("cut.toml"), "'\xDF'"));
    ASSERT_TRUE(write_file(dir.file("ok.toml"), "name = \"\xC3\xA9\"\n"));
    ASSERT_TRUE(write_file(dir.file("bad.toml"), "name = \n"));
    ASSERT_TRUE(write_file(dir.file("empty.toml"), ""));
    std::filesystem::create_directory(dir.file("folder.toml"));
    const struct {
        std::string path;
        TomlFileRead result;
        std::string why;  // a prefix of the reason
        bool empty;
    } cases[] = {
        {dir.file("cut.toml"), TomlFileRead::Malformed, "not valid UTF-8 at byte 1", false},
        {dir.file("bad.toml"), TomlFileRead::Malformed, "line 1: ", false},
        {dir.file("absent.toml"), TomlFileRead::Missing, "cannot open: No such file or directory", false},
        {dir.file("folder.toml"), TomlFileRead::Unread, "a folder, not a regular file", false},
        {dir.file("ok.toml"), TomlFileRead::Parsed, "", false},
        {dir.file("empty.toml"), TomlFileRead::Parsed, "", true},
    };
    for (const auto& c : cases) {
        TomlValue doc;
        std::string why;
        // Starts as the opposite of what is expected, so a reader that left the flag unset would
        // fail the case, also where the file is missing or malformed.
        bool empty = !c.empty;
        EXPECT_EQ(toml_read_file(c.path, 100, &doc, &why, &empty), c.result) << c.path;
        // Only the prefix is compared, so an empty one accepts any reason.
        EXPECT_EQ(why.substr(0, c.why.size()), c.why) << c.path << ": " << why;
        EXPECT_EQ(empty, c.empty) << c.path;
    }
    TomlValue doc;
    std::string why;
    // The flag for an empty file may be left out of the call.
    ASSERT_EQ(toml_read_file(dir.file("ok.toml"), 100, &doc, &why), TomlFileRead::Parsed);
    EXPECT_EQ(toml_find<std::string>(doc, "name"), "\xC3\xA9");
}

}  // namespace
