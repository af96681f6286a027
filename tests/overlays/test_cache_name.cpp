/*
 * Checks that cache file names are parsed strictly into base and checksum, and that paths and open
 * descriptors resolve to one canonical path or fail without overrunning the buffer.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "overlays/overlay_cache_name.h"
#include "tests/testkit/temp_dir.h"

TEST(OverlayCacheName, ParsesBothFormsAndRejectsMalformedNames) {
    struct Case {
        const char* name;
        int ok;
    } cases[] = {
        {"0001a000_00002f00.so", 1},
        {"0001A000_00002F00.so", 1},
        {"0001a000_00002f00_DEADbeef.so", 1},
        {"0001a000_00002f00.SO", 0},
        {"0001a000-00002f00.so", 0},
        {"0001a00g_00002f00.so", 0},
        {"001a000_00002f00.so", 0},
        {"0001a000_00002f00_DEADbeeg.so", 0},
        {"0001a000_00002f00-DEADbeef.so", 0},
        {"dir/0001a000_00002f00.so", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        // The value 7 shows that a rejected name leaves both outputs untouched, even when its
        // first field was well formed.
        uint32_t base = 7, crc = 7;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &base, &crc), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(base, 0x0001A000u) << c.name;
            EXPECT_EQ(crc, 0x00002F00u) << c.name;
        } else {
            EXPECT_EQ(base, 7u) << c.name;
            EXPECT_EQ(crc, 7u) << c.name;
        }
    }
    // Either output may be null, which turns the call into a mere check of the name; a null name
    // is rejected.
    EXPECT_EQ(psx_overlay_cache_name_parse(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(psx_overlay_cache_name_parse("0001a000_00002f00.so", nullptr, nullptr), 1);
}

TEST(OverlayPathCanonical, ResolvesFoldersLinksAndDescriptorsWithinTheBuffer) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("a.so"), "x"));
    ASSERT_EQ(symlink(dir.file("a.so").c_str(), dir.file("link.so").c_str()), 0);
    char root[1024];
    // The temporary folder may itself be reached through a link, so the expected path is built on
    // its resolved form.
    ASSERT_EQ(overlay_path_canonicalize(dir.path().c_str(), root, sizeof root), 1);
    const std::string expected = std::string(root) + "/a.so";

    char out[1024];
    // Both the "." step and the link must vanish, which leaves the path of a.so.
    ASSERT_EQ(overlay_path_canonicalize((dir.path() + "/./link.so").c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), expected);

    int fd = open(dir.file("a.so").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(overlay_path_canonicalize_handle(fd, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), expected);
    close(fd);

    // The size counts the terminating null: a path of n characters fits in n + 1 bytes and is
    // refused, not cut, at n.
    EXPECT_EQ(overlay_path_canonicalize(dir.file("a.so").c_str(), out, expected.size() + 1), 1);
    EXPECT_EQ(overlay_path_canonicalize(dir.file("a.so").c_str(), out, expected.size()), 0);
    EXPECT_EQ(overlay_path_canonicalize(dir.file("missing").c_str(), out, sizeof out), 0);
    EXPECT_EQ(overlay_path_canonicalize("", out, sizeof out), 0);
    EXPECT_EQ(overlay_path_canonicalize(dir.path().c_str(), out, 1), 0);
    EXPECT_EQ(overlay_path_canonicalize_handle(-1, out, sizeof out), 0);
}
