// The rules of background compilation and the back-end choice that need no
// child process: result lines, back-off, status escaping, tiers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "overlays/autocompile.h"
#include "overlays/overlay_backend.h"
#include "tests/testkit/scoped_env.h"
#include "tests/testkit/temp_dir.h"

TEST(AutocompileRules, ResultLines) {
    struct Case {
        const char* line;
        int valid;
        AutocompileResult r;
    } cases[] = {
        {"PSX_SHARD_RESULT ok=3 failed=1 skipped=2", 1, {3, 1, 2}},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=0 ms=120", 1, {3, 0, 0}},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=0 \t a_b1=7  ", 1, {3, 0, 0}},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=0 done", 0, {}},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=0 ms=", 0, {}},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=0x", 0, {}},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=0 ms=1x", 0, {}},
        {"PSX_SHARD_RESULT ok=3 failed=0", 0, {}},
        {" PSX_SHARD_RESULT ok=3 failed=0 skipped=0", 0, {}},
    };
    for (const Case& c : cases) {
        AutocompileResult r{99, 99, 99};
        EXPECT_EQ(autocompile_parse_result_line(c.line, &r), c.valid) << c.line;
        if (c.valid) {
            EXPECT_EQ(r.ok, c.r.ok);
            EXPECT_EQ(r.failed, c.r.failed);
            EXPECT_EQ(r.skipped, c.r.skipped);
        }
    }
}

TEST(AutocompileRules, BackOffDoublesFromOneSecondUpToFiveMinutes) {
    const uint64_t expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    for (uint32_t c = 0; c < 11; ++c) EXPECT_EQ(autocompile_backoff_ms(c), expected[c]) << c;
    EXPECT_EQ(autocompile_backoff_ms(31), 300000u);
}

TEST(AutocompileRules, StatusEscapingAndItsLimit) {
    char out[64];
    const std::string text = "a\"b\\c\nd\te\rf\x01\xE3";
    autocompile_json_escape(out, sizeof out, text.data(), text.size(), 60);
    EXPECT_STREQ(out, "a\\\"b\\\\c\\nd\\tef\\u0001\\u00e3");
    // Escaping stops once the limit is reached; the last escape may pass it.
    const std::string many(40, '\x01');
    autocompile_json_escape(out, sizeof out, many.data(), many.size(), 10);
    EXPECT_STREQ(out, "\\u0001\\u0001");
}

TEST(OverlayBackend, WishOverrideAndToolchain) {
    struct Case {
        const char* wish;
        const char* env;  // null: unset
        int toolchain;
        int effective;
    } cases[] = {
        {nullptr, nullptr, 1, 1}, {nullptr, nullptr, 0, 3},     {"auto", nullptr, 1, 1},  {"auto", nullptr, 0, 3},
        {"gcc", nullptr, 0, 1},   {"tcc", nullptr, 1, 3},       {"auto-no-gcc", nullptr, 1, 3},
        {"GCC", nullptr, 0, 3},   {"tcc", "gcc", 0, 1},         {"gcc", "tcc", 1, 3},     {"gcc", "auto-no-gcc", 1, 3},
        {"gcc", "auto", 0, 3},    {"tcc", "auto", 1, 1},        {"tcc", "clang", 1, 3},   {"other", "clang", 1, 1},
        {"other", "clang", 0, 3}, {"tcc", "", 1, 3},
    };
    for (const Case& c : cases) {
        if (c.env) setenv("PSX_OVERLAY_BACKEND", c.env, 1);
        else unsetenv("PSX_OVERLAY_BACKEND");
        EXPECT_EQ(overlay_backend_resolve(c.wish, c.toolchain), c.effective)
            << (c.wish ? c.wish : "(none)") << " / " << (c.env ? c.env : "(unset)") << " / " << c.toolchain;
        EXPECT_EQ(overlay_backend_active(), c.effective);
    }
    unsetenv("PSX_OVERLAY_BACKEND");
    EXPECT_STREQ(overlay_backend_name(0), "auto");
    EXPECT_STREQ(overlay_backend_name(2), "auto");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    EXPECT_STREQ(overlay_backend_name(1), "gcc");
    EXPECT_STREQ(overlay_backend_name(3), "tcc");
}

// The back-end an unset wish takes by the compiler probe, over PATH as the
// program's one look-up reads it: an empty entry is the current folder, an
// unset or empty PATH the system's folders (where this machine's gcc is), and
// a folder or a file that cannot run by a compiler's name is no compiler.
TEST(OverlayBackend, TheCompilerProbeReadsPathAsProgramsAreFound) {
    struct stat st {};
    ASSERT_TRUE(stat("/usr/bin/gcc", &st) == 0 && S_ISREG(st.st_mode)) << "the build machine's gcc";
    TempDir dir;
    for (const char* folder : {"none", "here", "folder/gcc", "plain", "clang"})
        std::filesystem::create_directories(dir.file(folder));
    const auto tool = [&](const std::string& path, mode_t mode) {
        ASSERT_TRUE(write_file(path, "#!/bin/sh\n"));
        chmod(path.c_str(), mode);
    };
    tool(dir.file("here/gcc"), 0755);
    tool(dir.file("plain/cc"), 0644);
    tool(dir.file("clang/clang"), 0755);
    const std::string none = dir.file("none");
    const struct {
        std::string path;  // "-": unset
        const char* tier;
    } cases[] = {
        {none, "tcc"},
        {none + ":", "gcc"},                      // a trailing empty entry: the current folder
        {":" + none, "gcc"},                      // a leading one
        {none + "::" + dir.file("plain"), "gcc"},  // an inner one
        {"-", "gcc"},
        {"", "gcc"},
        {dir.file("folder"), "tcc"},  // a folder named gcc
        {dir.file("plain"), "tcc"},   // a cc that cannot run
        {dir.file("clang"), "gcc"},
    };
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.file("here").c_str()), 0);
    for (const auto& c : cases) {
        ScopedEnv env{{"PATH", c.path == "-" ? nullptr : c.path.c_str()}, {"PSX_OVERLAY_BACKEND", nullptr}};
        EXPECT_STREQ(overlay_backend_name(overlay_backend_resolve(nullptr, autocompile_toolchain_available())), c.tier)
            << c.path;
    }
    ASSERT_EQ(chdir(saved), 0);
}
