/*
 * Checks how command-line words become a path and where a relative name is looked for, using real
 * files in scratch folders. The argument tests build an argv and follow both the returned text and
 * the index, which the call moves to the last word it used. The lookup tests place files at
 * several levels and expect the nearest match in search order, or an empty path when there is
 * none.
 */
#include "app/runtime_paths.h"

#include "tests/testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct JoinCase {
    std::vector<std::string> files; // created in the working directory
    std::vector<std::string> args;  // after the program name; args[0] is the option
    std::string value;
    int next_index; // in args: the last word taken
};

TEST(JoinPathArgument, LongestExistingRunWinsAndStopsAtOptions) {
    // Words are joined with single spaces while the result is checked against the disk. When
    // nothing exists, just the first word is taken. A later word starting with dashes ends the run
    // even if the longer name exists, yet one directly after the option is still its value.
    const JoinCase cases[] = {
        {{"My Games"}, {"--bios", "My", "Games"}, "My Games", 2},
        {{}, {"--bios", "My", "Games"}, "My", 1},
        {{"a", "a b"}, {"--disc", "a", "b"}, "a b", 2},
        {{"a b", "a b --disc x"}, {"--bios", "a", "b", "--disc", "x"}, "a b", 2},
        {{}, {"--bios", "--disc", "x.cue"}, "--disc", 1},
        {{"a"}, {"--bios", "a", "b", "c"}, "a", 1},
    };
    for (const JoinCase& c : cases) {
        // A fresh working directory for each case keeps one case's files from satisfying the next.
        TempDir dir(true);
        for (const std::string& f : c.files) ASSERT_TRUE(write_file(dir.file(f), "x"));
        std::vector<std::string> words = {"vandrel"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers refer into words, so they are taken only once that vector has its final
        // size.
        for (std::string& w : words) argv.push_back(w.data());
        std::deque<std::string> values;
        int i = 1;
        const char* v = join_path_argument(static_cast<int>(argv.size()), argv.data(), i, values);
        EXPECT_EQ(v, c.value) << c.args[1];
        // next_index leaves out the program name: in the first case 2 becomes 3 in argv.
        EXPECT_EQ(i, c.next_index + 1) << c.args[1];
    }
}

TEST(JoinPathArgument, EarlierValuesStayValid) {
    std::string prog = "vandrel", opt = "--bios", val = "short";
    char* argv[] = {prog.data(), opt.data(), val.data()};
    // A deque keeps its elements in place as it grows at the end, so returned pointers survive; a
    // vector could move them.
    std::deque<std::string> values;
    int i = 1;
    const char* first = join_path_argument(3, argv, i, values);
    for (int n = 0; n < 100; ++n) {
        // The call advances i, so it must point at the option again.
        i = 1;
        join_path_argument(3, argv, i, values);
    }
    EXPECT_STREQ(first, "short");
}

TEST(FindUpward, StartsAtAFilesDirectoryAndWalksToTheTop) {
    TempDir dir;
    fs::create_directories(dir.file("a/b/c"));
    ASSERT_TRUE(write_file(dir.file("a/b/c/start.txt"), "x"));
    ASSERT_TRUE(write_file(dir.file("a/b/c/near.txt"), "x"));
    ASSERT_TRUE(write_file(dir.file("a/far.txt"), "x"));
    // The result is the directory holding the name, not the path of the file found.
    EXPECT_EQ(find_upward(dir.file("a/b/c/start.txt"), "near.txt"), fs::path(dir.file("a/b/c")));
    EXPECT_EQ(find_upward(dir.file("a/b/c"), "far.txt"), fs::path(dir.file("a")));
    EXPECT_TRUE(find_upward(dir.file("a/b/c"), "nowhere-to-be-found.txt").empty());
    // A name at the root of the file system is found from any depth.
    EXPECT_EQ(find_upward(dir.file("a/b/c"), "tmp"), fs::path("/"));
}

TEST(ResolveExistingRuntimePath, WorkingDirectoryThenExecutableThenParents) {
    TempDir cwd(true);
    TempDir exe;
    fs::create_directories(exe.file("bin/sub"));
    app_set_exe_dir_override(exe.file("bin/sub"));
    // game.toml exists in both places, so the contents of the search order decide: the working
    // directory wins.
    ASSERT_TRUE(write_file(cwd.file("game.toml"), "cwd"));
    ASSERT_TRUE(write_file(exe.file("bin/sub/game.toml"), "exe"));
    ASSERT_TRUE(write_file(exe.file("bin/sub/beside.txt"), "exe"));
    ASSERT_TRUE(write_file(exe.file("bin/above.txt"), "parent"));

    EXPECT_EQ(resolve_existing_runtime_path("game.toml", nullptr), fs::path(cwd.file("game.toml")));
    EXPECT_EQ(resolve_existing_runtime_path("beside.txt", nullptr), fs::path(exe.file("bin/sub/beside.txt")));
    EXPECT_EQ(resolve_existing_runtime_path("above.txt", nullptr), fs::path(exe.file("bin/above.txt")));
    EXPECT_TRUE(resolve_existing_runtime_path("missing.txt", nullptr).empty());
    EXPECT_TRUE(resolve_existing_runtime_path("", nullptr).empty());
    EXPECT_TRUE(resolve_existing_runtime_path(nullptr, nullptr).empty());
    // A missing absolute name is not looked for beside the executable.
    EXPECT_TRUE(resolve_existing_runtime_path("/nonexistent-dir/beside.txt", nullptr).empty());
    // The override outlives this test's folders unless cleared, and would affect later lookups in
    // the process.
    app_set_exe_dir_override("");
}

} // namespace
