/*
 * Checks which entry names safe_archive_name accepts and how read_file reports results and limits.
 * The name rule runs through a table of names with the expected verdict. The read tests make real
 * files in a temporary folder and compare both the bytes and the exact error text, so rewording a
 * message breaks them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <string>

#include "mods/mod_archive.h"
#include "tests/testkit/temp_dir.h"

namespace archive_tests {

using namespace VandrelV4;

TEST(ArchiveNames, SafetyRule) {
    struct Case {
        std::string name;
        bool safe;
    };
    // A backslash separates like a slash, and ".." is accepted while the path stays inside and
    // ends on a name: a/../b does, while x/..\..\y climbs one level too far.
    const Case cases[] = {
        {"a/b.bin", true},
        {"./a", true},
        {"a/../b", true},
        {"a//b", true},
        {"a\\b.bin", true},
        {"1:x", true},  // only a letter makes a drive prefix
        {std::string(512, 'n'), true},
        {"", false},
        {std::string(513, 'n'), false},
        {"/x", false},
        {"\\x", false},
        {"C:x", false},
        {"z:", false},
        {"../x", false},
        {"..\\x", false},
        {"a/..", false},
        {"a/../..", false},
        {".", false},
        {"a/", false},
        {"a\\", false},
        {"a/./../../b", false},
        {"a/b/../../../c", false},
        {"x/..\\..\\y", false},
    };
    for (const Case& c : cases) EXPECT_EQ(safe_archive_name(c.name), c.safe) << '"' << c.name << '"';
}

TEST(ArchiveReadFile, Messages) {
    TempDir dir;
    std::vector<uint8_t> bytes{1, 2, 3};
    std::string error;
    EXPECT_FALSE(read_file(dir.file("missing.zip"), bytes, &error));
    EXPECT_EQ(error, "cannot open " + dir.file("missing.zip") + " (missing)");
    EXPECT_FALSE(read_file(dir.file("missing.zip"), bytes, nullptr));

    ASSERT_TRUE(write_file(dir.file("empty"), ""));
    // The vector still holds 1, 2, 3 here, so an empty result shows that old content is dropped.
    ASSERT_TRUE(read_file(dir.file("empty"), bytes, &error));
    EXPECT_TRUE(bytes.empty());

    ASSERT_TRUE(write_file(dir.file("abc"), "abc"));
    ASSERT_TRUE(read_file(dir.file("abc"), bytes, &error));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));

}

TEST(ArchiveReadFile, SizeLimitIsInclusive) {
    TempDir dir;
    const std::string path = dir.file("big");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // One byte over the limit, without writing any data.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(k_mod_file_size_limit) + 1), 0);  // sparse
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(read_file(path, bytes, &error));
    EXPECT_EQ(error, "archive is too large");

    // The same file shrinks to exactly the limit, which must still be read.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(k_mod_file_size_limit)), 0);
    ::close(fd);
    ASSERT_TRUE(read_file(path, bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), k_mod_file_size_limit);
}

}  // namespace archive_tests
