#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/user_file.h"
#include "tests/testkit/temp_dir.h"

namespace {

// Only a regular file is opened; a FIFO (which would wait for a writer), a
// folder, a device and a missing name are refused at once with what they are.
TEST(PlatformOpenUserFile, OpensOnlyRegularFiles) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("plain"), "text"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    const struct {
        std::string path;
        const char* error;  // null: opened
    } cases[] = {
        {dir.file("plain"), nullptr},
        {dir.file("fifo"), "a FIFO (named pipe), not a regular file"},
        {dir.file("folder"), "a folder, not a regular file"},
        {"/dev/null", "a character device, not a regular file"},
        {dir.file("gone"), "missing"},
        {"", "cannot open: Invalid argument"},
    };
    for (const auto& c : cases) {
        std::string error;
        std::FILE* f = platform_open_user_file(c.path.c_str(), &error);
        EXPECT_EQ(f != nullptr, c.error == nullptr) << c.path;
        if (f) {
            char text[8] = {};
            EXPECT_EQ(std::fread(text, 1, sizeof text, f), 4u);  // blocking reads once open
            EXPECT_STREQ(text, "text");
            std::fclose(f);
        } else {
            EXPECT_EQ(error, c.error) << c.path;
        }
        error.clear();
        EXPECT_EQ(platform_user_file_regular(c.path.c_str(), &error), c.error == nullptr) << c.path;
        EXPECT_EQ(error, c.error ? c.error : "") << c.path;
    }
}

}  // namespace
