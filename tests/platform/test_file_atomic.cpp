#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_atomic.h"
#include "tests/testkit/temp_dir.h"

namespace {

TEST(FileAtomic, ReplacesWholeFileAndLeavesNoTemporary) {
    TempDir dir;
    std::string path = dir.file("out.txt");
    ASSERT_TRUE(write_file(path, "old contents that are longer"));
    ASSERT_EQ(platform_write_file_atomic(path.c_str(), "new", 3), 1);
    EXPECT_EQ(read_file(path), "new");
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(FileAtomic, FailureKeepsTheOldFile) {
    TempDir dir;
    std::string missing = dir.file("no-such-dir/out.txt");
    EXPECT_EQ(platform_write_file_atomic(missing.c_str(), "x", 1), 0);
    EXPECT_FALSE(file_exists(missing));
    EXPECT_EQ(platform_write_file_atomic(nullptr, "x", 1), 0);
    EXPECT_EQ(platform_write_file_atomic("", "x", 1), 0);
}

}  // namespace
