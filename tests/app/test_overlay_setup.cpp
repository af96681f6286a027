// Where the overlay capture store lives (environment, environment files, the
// executable's folder), and the shell words of the bundled toolchain command.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/overlay_setup.h"
#include "tests/testkit/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class CapturePath : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_OVERLAY_CAPTURES");
        unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
        fs::create_directories(root());
        fs::create_directories(exe());
    }
    fs::path root() const { return fs::path(m_dir.path()) / "project"; }
    fs::path exe() const { return fs::path(m_dir.path()) / "inst" / "bin"; }
    fs::path resolve() const { return resolve_overlay_capture_path(root(), exe(), "GAME-1"); }
    TempDir m_dir;
};

TEST_F(CapturePath, EnvironmentThenFilesThenTheExecutablesFolder) {
    EXPECT_EQ(resolve(), exe() / "overlay_captures.json");
    // The line in a file beside the executable resolves under that folder.
    ASSERT_TRUE(write_file((exe() / ".vandrel.env").string(), "# captures\nPSX_OVERLAY_CAPTURES = caps/a.json\n"));
    EXPECT_EQ(resolve(), exe() / "caps" / "a.json");
    EXPECT_TRUE(fs::is_directory(exe() / "caps"));
    // An empty variable counts as unset; a set one resolves under the project root.
    setenv("PSX_OVERLAY_CAPTURES", "", 1);
    EXPECT_EQ(resolve(), exe() / "caps" / "a.json");
    setenv("PSX_OVERLAY_CAPTURES", "env/./b.json", 1);
    EXPECT_EQ(resolve(), root() / "env" / "b.json");
    unsetenv("PSX_OVERLAY_CAPTURES");
    const fs::path caps = fs::path(m_dir.path()) / "abs caps";
    setenv("PSX_OVERLAY_CAPTURE_ROOT", caps.c_str(), 1);
    EXPECT_EQ(resolve(), caps / "GAME-1" / "overlay_captures.json");
    EXPECT_TRUE(fs::is_directory(caps / "GAME-1"));
}

TEST_F(CapturePath, WhichFilesAreReadAndInWhatOrder) {
    // ".env" counts in the project root only; a parent of the executable's folder is searched.
    ASSERT_TRUE(write_file((exe() / ".env").string(), "PSX_OVERLAY_CAPTURES=no.json\n"));
    ASSERT_TRUE(write_file((exe().parent_path() / ".vandrel.env").string(), "PSX_OVERLAY_CAPTURES=up.json\n"));
    EXPECT_EQ(resolve(), exe().parent_path() / "up.json");
    // A file naming only the root stops the search; the later file is not read.
    ASSERT_TRUE(write_file((root() / ".vandrel.env").string(), "PSX_OVERLAY_CAPTURE_ROOT=r\n"));
    ASSERT_TRUE(write_file((root() / ".env").string(), "PSX_OVERLAY_CAPTURES=later.json\n"));
    EXPECT_EQ(resolve(), root() / "r" / "GAME-1" / "overlay_captures.json");
    // Within a file the later line wins; lines without "=" and comments are skipped.
    ASSERT_TRUE(write_file((root() / ".vandrel.env").string(),
                           "junk\nPSX_OVERLAY_CAPTURES=first.json\n  # PSX_OVERLAY_CAPTURES=c.json\n"
                           "PSX_OVERLAY_CAPTURES = second.json \n"));
    EXPECT_EQ(resolve(), root() / "second.json");
}

TEST_F(CapturePath, QuotesAroundAValue) {
    struct Case {
        const char* value;
        const char* file;
    } cases[] = {{"'single.json'", "single.json"}, {"\"double.json\"", "double.json"},
                 {"\"open.json", "\"open.json"},   {"\"mixed.json'", "\"mixed.json'"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(write_file((root() / ".vandrel.env").string(), std::string("PSX_OVERLAY_CAPTURES=") + c.value));
        EXPECT_EQ(resolve(), root() / c.file) << c.value;
    }
}

TEST_F(CapturePath, AFolderThatCannotBeMadeFallsBackBesideTheExecutable) {
    ASSERT_TRUE(write_file((root() / "blocker").string(), "a file"));
    setenv("PSX_OVERLAY_CAPTURES", "blocker/sub/c.json", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolve(), exe() / "overlay_captures.json");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("vandrel: cannot create overlay capture store " + (root() / "blocker" / "sub").string() + ": ",
                        0),
              0u)
        << err;
}

// Every word of the bundled command reaches the program exactly, whatever
// characters the paths hold.
TEST(ToolchainCommand, TheShellReadsBackEveryWord) {
    TempDir dir;
    const fs::path exe = fs::path(dir.path()) / "it's \"here\" $HOME";
    const std::vector<std::string> argv = toolchain_compile_argv(exe, exe / "caps.json", "/g/game.toml", "tcc");
    const std::string out = dir.file("words");
    const std::string line =
        "printf '%s\\n' " + toolchain_compile_command(exe, exe / "caps.json", "/g/game.toml", "tcc") + " > " +
        quote_argument(out);
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    std::string expected;
    for (const std::string& a : argv) expected += a + "\n";
    EXPECT_EQ(read_file(out), expected);
    EXPECT_EQ(argv.back(), (exe / "overlay_toolchain" / "tcc" / "tcc").string());
    EXPECT_EQ(argv[argv.size() - 3], "tcc");
}

}  // namespace
