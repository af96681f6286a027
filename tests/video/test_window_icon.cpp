// Where the window icon is looked for, and a window that is not there.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/testkit/temp_dir.h"
#include "video/window_icon.h"

namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    write_file(p.string(), "png");
}

TEST(WindowIcon, CandidatesBesideTheExecutableInOrder) {
    TempDir dir;
    const fs::path base = fs::path(dir.path()) / "bin";
    fs::create_directories(base);
    EXPECT_EQ(window_icon_find(base.string()), "");
    touch(fs::path(dir.path()) / "assets" / "vandrel.png");
    EXPECT_EQ(window_icon_find(base.string()), (base / ".." / "assets" / "vandrel.png").string())
        << "an executable in a build folder finds the icon one level up";
    touch(base / "vandrel.png");
    EXPECT_EQ(window_icon_find(base.string()), (base / "vandrel.png").string());
    touch(base / "assets" / "vandrel.png");
    EXPECT_EQ(window_icon_find(base.string()), (base / "assets" / "vandrel.png").string());
}

// Only a missing icon sends the search on: a folder in its place is taken, so
// that the reader names it rather than a picture further on being shown.
TEST(WindowIcon, AFolderNamedLikeTheIconIsTakenForItsReaderToName) {
    TempDir dir;
    fs::create_directories(fs::path(dir.path()) / "assets" / "vandrel.png");
    touch(fs::path(dir.path()) / "vandrel.png");
    EXPECT_EQ(window_icon_find(dir.path()), (fs::path(dir.path()) / "assets" / "vandrel.png").string());
}

TEST(WindowIcon, NoWindowDoesNothing) {
    psx_apply_window_icon(nullptr, "/nonexistent/vandrel");
    SUCCEED();
}

}  // namespace
