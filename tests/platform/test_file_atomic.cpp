#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/file_atomic.h"
#include "tests/testkit/temp_dir.h"

namespace {

size_t entries_in(const std::string& folder) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) (void)e, ++n;
    return n;
}

TEST(FileAtomic, ReplacesWholeFileAndLeavesNoTemporary) {
    TempDir dir;
    std::string path = dir.file("out.txt");
    ASSERT_TRUE(write_file(path, "old contents that are longer"));
    ASSERT_EQ(platform_write_file_atomic(path.c_str(), "new", 3), 1);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(entries_in(dir.path()), 1u);
    // However much of it waits for the disk.
    for (PlatformFileFlush flush : {PLATFORM_FLUSH_FILE_AND_NAME, PLATFORM_FLUSH_NAME, PLATFORM_FLUSH_NONE}) {
        const std::string text = "flush " + std::to_string(int(flush));
        ASSERT_EQ(platform_write_file_replace(path.c_str(), text.data(), text.size(), flush), 1);
        EXPECT_EQ(read_file(path), text);
        EXPECT_EQ(entries_in(dir.path()), 1u);
    }
}

TEST(FileAtomic, FailureKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    ASSERT_TRUE(write_file(path, "old contents"));

    // Writes past 16 bytes fail (EFBIG), so the new data cannot be written whole.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string data(4096, 'n');
    const int result = platform_write_file_atomic(path.c_str(), data.data(), data.size());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(path), "old contents");
    EXPECT_EQ(entries_in(dir.path()), 1u);  // the temporary file is gone

    const std::string missing = dir.file("no-such-dir/out.txt");
    EXPECT_EQ(platform_write_file_atomic(missing.c_str(), "x", 1), 0);
    EXPECT_FALSE(file_exists(missing));
    EXPECT_EQ(platform_write_file_atomic(nullptr, "x", 1), 0);
    EXPECT_EQ(platform_write_file_atomic("", "x", 1), 0);
}

// A new file gets what the umask leaves of 0666; a replaced one keeps its mode.
TEST(FileAtomic, ModeFollowsTheUmaskOrTheReplacedFile) {
    struct Case {
        const char* name;
        mode_t umask_bits;
        int existing_mode;  // -1: no file yet
        mode_t expected;
    } cases[] = {
        {"new, umask 022", 022, -1, 0644},
        {"new, umask 077", 077, -1, 0600},
        {"new, umask 002", 002, -1, 0664},
        {"replaced 0640, umask 022", 022, 0640, 0640},
        {"replaced 0604, umask 077", 077, 0604, 0604},
    };
    const mode_t saved = umask(022);
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("out.txt");
        if (c.existing_mode >= 0) {
            ASSERT_TRUE(write_file(path, "old"));
            ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.existing_mode)), 0);
        }
        umask(c.umask_bits);
        const int result = platform_write_file_atomic(path.c_str(), "new", 3);
        umask(022);
        EXPECT_EQ(result, 1) << c.name;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.expected) << c.name;
        EXPECT_EQ(read_file(path), "new") << c.name;
    }
    umask(saved);
}

}  // namespace
