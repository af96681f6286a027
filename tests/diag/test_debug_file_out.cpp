// Names a debug client may have the program write: plain names in the working
// directory only, never through a symbolic link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "diag/debug_file_out.h"
#include "tests/diag/running_request.h"
#include "tests/testkit/temp_dir.h"

TEST(DebugFileOut, OnlyPlainNamesThatAreNoLinks) {
    TempDir dir(true);
    ASSERT_TRUE(write_file(dir.file("old.png"), "x"));
    ASSERT_EQ(symlink("/tmp/vandrel-nowhere", "dangling.png"), 0);
    ASSERT_EQ(symlink("old.png", "alias.png"), 0);
    ASSERT_EQ(mkdir("folder", 0777), 0);
    ASSERT_EQ(symlink("/tmp", "linkdir"), 0);
    struct Case {
        std::string name;
        int ok;
    } cases[] = {
        {"shot.png", 1},
        {"old.png", 1},  // replaced whole, as every capture is
        {std::string(debug_out_name_max(), 'a'), 1},
        {std::string(debug_out_name_max() + 1, 'a'), 0},
        {"", 0},
        {".", 0},
        {"..", 0},
        {"/tmp/shot.png", 0},
        {"../shot.png", 0},
        {"folder/shot.png", 0},
        {"a\\b.png", 0},
        {"line\n.png", 0},
        {"dangling.png", 0},
        {"alias.png", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(debug_out_name_ok(c.name.c_str()), c.ok) << c.name;

    EXPECT_EQ(debug_out_name_in_ok("folder", "00000000.bin"), 1);
    EXPECT_EQ(debug_out_name_in_ok("linkdir", "00000000.bin"), 0);
    EXPECT_EQ(debug_out_name_in_ok("folder", "../x.bin"), 0);
    ASSERT_EQ(symlink("/tmp/vandrel-nowhere", "folder/link.bin"), 0);
    EXPECT_EQ(debug_out_name_in_ok("folder", "link.bin"), 0);
}

// One limit: a name passes the check exactly when the writer can write it,
// temporary name and all.
TEST(DebugFileOut, EveryNameThatPassesCanBeWritten) {
    TempDir dir(true);
    for (size_t length = debug_out_name_max() - 1; length <= 256; ++length) {
        const std::string name(length, 'n');
        EXPECT_EQ(debug_out_name_ok(name.c_str()), debug_out_write(name.c_str(), "x", 1)) << length;
    }
    EXPECT_EQ(debug_out_name_ok(std::string(debug_out_name_max(), 'n').c_str()), 1);
}

TEST(DebugFileOut, RequestNamesFallBackToTheDefaultAndRefuseOverlongText) {
    TempDir dir(true);
    char name[512];
    {
        const RunningRequest r("{\"cmd\":\"dump_buffer\"}");
        EXPECT_EQ(debug_arg_out_name(r.text(), "path", "psx_buffer.png", name), 1);
        EXPECT_STREQ(name, "psx_buffer.png");
    }
    {
        // The name with its escapes read.
        const RunningRequest r("{\"cmd\":\"dump_buffer\",\"path\":\"\\u006Dine.png\"}");
        EXPECT_EQ(debug_arg_out_name(r.text(), "path", "psx_buffer.png", name), 1);
        EXPECT_STREQ(name, "mine.png");
    }
    {
        // A name too long to keep is refused, not cut to a different name.
        const RunningRequest r("{\"cmd\":\"dump_buffer\",\"path\":\"" + std::string(600, 'b') + "\"}");
        EXPECT_EQ(debug_arg_out_name(r.text(), "path", "psx_buffer.png", name), 0);
    }
    EXPECT_EQ(debug_out_write("mine.png", "abc", 3), 1);
    EXPECT_EQ(read_file(dir.file("mine.png")), "abc");
}
