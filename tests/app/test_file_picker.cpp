/*
 * Runs the file picker against a shell script posing as zenity, so the tests choose its replies
 * and see the arguments it received. The script keeps its state as files in a temporary folder and
 * gives one reply per run. The search path and the display variables decide whether the picker
 * finds a tool and a desktop at all, and the fixture puts them back afterwards.
 */
#include "platform/file_picker.h"

#include "tests/testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

// The tests change the search path and the display: later tests of the same
// process find their tools and display as before.
class FilePicker : public ::testing::Test {
protected:
    void SetUp() override {
        // A variable that was not set stays an empty optional, so TearDown removes it rather than
        // leaving it as an empty string.
        for (int i = 0; i < 3; ++i)
            if (const char* v = std::getenv(k_names[i])) saved[i] = v;
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i)
            if (saved[i]) setenv(k_names[i], saved[i]->c_str(), 1);
            else unsetenv(k_names[i]);
    }
    static constexpr const char* k_names[3] = {"PATH", "DISPLAY", "WAYLAND_DISPLAY"};
    std::optional<std::string> saved[3];
};

// A stand-in zenity that logs its arguments one per line and prints the
// lines of picks.txt in turn, exiting 1 when they run out.
void install_fake_zenity(const TempDir& dir) {
    // Run n prints line n of picks.txt; an empty or absent line makes it exit with 1, which the
    // picker takes as a cancel.
    std::string script = "#!/bin/sh\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + dir.file("args.txt") + "'; done\n"
                         "n=$(cat '" + dir.file("count") + "' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" +
                         dir.file("count") + "'\n"
                         "line=$(sed -n \"${n}p\" '" + dir.file("picks.txt") + "')\n"
                         "[ -n \"$line\" ] || exit 1\n"
                         "printf '%s\\n' \"$line\"\n";
    ASSERT_TRUE(write_file(dir.file("zenity"), script));
    chmod(dir.file("zenity").c_str(), 0755);
    // The folder comes first so that the fake is found before an installed zenity; the rest
    // supplies cat and sed to the script.
    setenv("PATH", (dir.path() + ":/usr/bin:/bin").c_str(), 1);
    setenv("DISPLAY", ":99", 1);
}

TEST_F(FilePicker, PassesTitleAsOneArgumentAndOnlyAcceptsExistingFiles) {
    TempDir dir;
    install_fake_zenity(dir);
    ASSERT_TRUE(write_file(dir.file("real; rm -rf x.bin"), "x"));
    ASSERT_TRUE(write_file(dir.file("picks.txt"), dir.file("missing.bin") + "\n" + dir.path() + "\n" +
                                                      dir.file("real; rm -rf x.bin") + "\n"));
    std::string out;
    // The $(id) has to arrive unexpanded in the title, and the semicolon between the filter's
    // patterns becomes a space.
    EXPECT_EQ(platform_pick_file("Game — Step 1 $(id)", {{"BIOS (*.bin)", "*.bin;*.rom"}, {"All", "*.*"}}, out),
              PlatformPickResult::Picked);
    EXPECT_EQ(out, dir.file("real; rm -rf x.bin"));
    std::string args = read_file(dir.file("args.txt"));
    EXPECT_NE(args.find("--title=Game — Step 1 $(id)\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--file-filter=BIOS (*.bin) | *.bin *.rom\n"), std::string::npos) << args;
    EXPECT_EQ(read_file(dir.file("count")), "3\n"); // a missing file and a folder reopen the dialog
}

TEST_F(FilePicker, CancelAndNoDesktop) {
    TempDir dir;
    install_fake_zenity(dir);
    ASSERT_TRUE(write_file(dir.file("picks.txt"), ""));
    std::string out = "unchanged";
    EXPECT_EQ(platform_pick_file("t", {{"All", "*.*"}}, out), PlatformPickResult::Cancelled);
    EXPECT_EQ(out, "unchanged");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(platform_pick_file("t", {{"All", "*.*"}}, out), PlatformPickResult::Unavailable);
    setenv("DISPLAY", ":99", 1);
    // Here a display is set but no tool is on the search path; before, it was the other way round.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(platform_pick_file("t", {{"All", "*.*"}}, out), PlatformPickResult::Unavailable);
}

} // namespace
