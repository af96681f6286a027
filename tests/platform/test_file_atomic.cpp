#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

struct stat status_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// A link is followed and the file it leads to is replaced; the link stays.
// Hops are relative to the folder of the link that holds them.
TEST(FileAtomic, LinksAreFollowedToTheFileTheyName) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("real"));
    const std::string card = dir.file("real/card1.mcd");
    ASSERT_TRUE(write_file(card, "old card"));
    ASSERT_EQ(chmod(card.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/card1.mcd", dir.file("hop2").c_str()), 0);
    ASSERT_EQ(symlink("hop2", dir.file("card.lnk").c_str()), 0);
    ASSERT_EQ(symlink("real/new.txt", dir.file("dangling").c_str()), 0);

    ASSERT_EQ(platform_write_file_atomic(dir.file("card.lnk").c_str(), "new card", 8), 1);
    EXPECT_TRUE(S_ISLNK(status_of(dir.file("card.lnk")).st_mode));
    EXPECT_TRUE(S_ISLNK(status_of(dir.file("hop2")).st_mode));
    EXPECT_EQ(read_file(card), "new card");
    EXPECT_EQ(status_of(card).st_mode & 07777, 0640u);
    EXPECT_EQ(entries_in(dir.file("real")), 1u);  // no temporary left beside the target

    // A link to nothing yet creates the file it names.
    ASSERT_EQ(platform_write_file_atomic(dir.file("dangling").c_str(), "made", 4), 1);
    EXPECT_TRUE(S_ISLNK(status_of(dir.file("dangling")).st_mode));
    EXPECT_EQ(read_file(dir.file("real/new.txt")), "made");

    // A loop of links and a folder are refused and stay as they were.
    ASSERT_EQ(symlink("loop-b", dir.file("loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", dir.file("loop-b").c_str()), 0);
    errno = 0;
    EXPECT_EQ(platform_write_file_atomic(dir.file("loop-a").c_str(), "x", 1), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(platform_write_file_atomic(dir.file("real").c_str(), "x", 1), 0);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("real")));
}

// Devices, FIFOs and the open files that /proc names are written in place.
TEST(FileAtomic, NonRegularTargetsAreWrittenInPlace) {
    TempDir dir;
    // /dev/null through a link of ours: were the link replaced or /dev/null
    // itself, either would show.
    const std::string null_link = dir.file("null.lnk");
    ASSERT_EQ(symlink("/dev/null", null_link.c_str()), 0);
    const struct stat null_before = status_of("/dev/null");
    ASSERT_EQ(platform_write_file_atomic(null_link.c_str(), "report", 6), 1);
    const struct stat null_after = status_of("/dev/null");
    EXPECT_TRUE(S_ISCHR(null_after.st_mode));
    EXPECT_EQ(null_after.st_ino, null_before.st_ino);
    EXPECT_TRUE(S_ISLNK(status_of(null_link).st_mode));
    EXPECT_EQ(entries_in(dir.path()), 1u);

    // A FIFO with a reader gets the data; one without fails at once.
    const std::string fifo = dir.file("summary.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    errno = 0;
    EXPECT_EQ(platform_write_file_replace(fifo.c_str(), "x", 1, PLATFORM_FLUSH_NONE), 0);
    EXPECT_EQ(errno, ENXIO);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(platform_write_file_atomic(fifo.c_str(), "through the fifo", 16), 1);
    char got[32] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 16);
    EXPECT_STREQ(got, "through the fifo");
    close(reader);
    EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));

    // /proc/self/fd/N (what /dev/stdout leads to): a pipe, and a regular file
    // that keeps its inode, as the one holding it open expects.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const std::string pipe_name = "/proc/self/fd/" + std::to_string(pipe_fds[1]);
    ASSERT_EQ(platform_write_file_atomic(pipe_name.c_str(), "piped", 5), 1);
    char piped[8] = {};
    EXPECT_EQ(read(pipe_fds[0], piped, sizeof piped), 5);
    EXPECT_STREQ(piped, "piped");
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    const std::string log = dir.file("stdout.log");
    ASSERT_TRUE(write_file(log, "earlier text"));
    const int held = open(log.c_str(), O_WRONLY);
    ASSERT_GE(held, 0);
    const ino_t inode = status_of(log).st_ino;
    const std::string held_name = "/proc/self/fd/" + std::to_string(held);
    ASSERT_EQ(platform_write_file_atomic(held_name.c_str(), "summary", 7), 1);
    EXPECT_EQ(status_of(log).st_ino, inode);
    EXPECT_EQ(read_file(log), "summary");
    close(held);
}

// Pieces and formatted text land as one file at the commit; an abort or a
// failed write leaves the old file as it was.
TEST(FileAtomic, StreamedOutputIsPublishedAtTheCommit) {
    TempDir dir;
    const std::string path = dir.file("census.csv");
    ASSERT_TRUE(write_file(path, "old"));

    PlatformFileOut out;
    ASSERT_EQ(platform_file_out_open(&out, path.c_str()), 1);
    EXPECT_EQ(platform_file_out_write(&out, "head\n", 5), 1);
    std::FILE* f = platform_file_out_stream(&out);
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%d,%d\n", 1, 2);
    EXPECT_EQ(read_file(path), "old");
    ASSERT_EQ(platform_file_out_commit(&out, PLATFORM_FLUSH_NAME), 1);
    EXPECT_EQ(read_file(path), "head\n1,2\n");
    EXPECT_EQ(entries_in(dir.path()), 1u);

    ASSERT_EQ(platform_file_out_open(&out, path.c_str()), 1);
    EXPECT_EQ(platform_file_out_write(&out, "dropped", 7), 1);
    platform_file_out_abort(&out);
    EXPECT_EQ(read_file(path), "head\n1,2\n");
    EXPECT_EQ(entries_in(dir.path()), 1u);

    // A stream whose buffered data cannot be written fails the commit.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 16;
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(platform_file_out_open(&out, path.c_str()), 1);
    f = platform_file_out_stream(&out);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 100; ++i) std::fprintf(f, "row %d\n", i);
    const int committed = platform_file_out_commit(&out, PLATFORM_FLUSH_NONE);
    const int error = errno;
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(committed, 0);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(read_file(path), "head\n1,2\n");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

// A process ending before its writers are done takes their temporaries away:
// each target keeps its old content (or stays absent), and a writer whose
// temporary went fails its commit. Finished writes are no longer tracked.
TEST(FileAtomic, OpenTemporariesAreRemovedForAnEndingProcess) {
    TempDir dir;
    const std::string old_file = dir.file("report.json"), new_file = dir.file("dump.json");
    ASSERT_TRUE(write_file(old_file, "old"));
    ASSERT_TRUE(platform_write_file_atomic(dir.file("done.json").c_str(), "done", 4));
    PlatformFileOut a, b;
    ASSERT_EQ(platform_file_out_open(&a, old_file.c_str()), 1);
    ASSERT_EQ(platform_file_out_open(&b, new_file.c_str()), 1);
    EXPECT_EQ(platform_file_out_write(&a, "half", 4), 1);
    EXPECT_EQ(platform_file_out_write(&b, "half", 4), 1);
    EXPECT_EQ(entries_in(dir.path()), 4u);
    platform_remove_open_temporaries();
    EXPECT_EQ(entries_in(dir.path()), 2u);
    EXPECT_EQ(read_file(old_file), "old");
    EXPECT_FALSE(file_exists(new_file));
    EXPECT_EQ(read_file(dir.file("done.json")), "done");
    EXPECT_EQ(platform_file_out_commit(&a, PLATFORM_FLUSH_NONE), 0);
    platform_file_out_abort(&b);
    EXPECT_EQ(read_file(old_file), "old");
}

// Temporaries a killed writer left are removed at the next write of their
// target: only names of the writer's own pattern beside that target, only
// when no writer holds them and they are not brand new.
TEST(FileAtomic, StaleTemporariesOfTheTargetAreRemoved) {
    TempDir dir;
    const std::string slot = dir.file("state_80010000_slot00.pst");
    ASSERT_TRUE(write_file(slot, "old state"));
    struct Entry {
        const char* name;
        bool old;
        bool removed;
    } entries[] = {
        {"state_80010000_slot00.pst.tmp0123abcd", true, true},
        {"state_80010000_slot00.pst.tmp89abcdef", false, false},   // a writer may have just made it
        {"state_80010000_slot00.pst.tmp0123ABCD", true, false},    // not the writer's digits
        {"state_80010000_slot00.pst.tmp0123abcde", true, false},   // nine digits
        {"state_80010000_slot00.pst.tmp", true, false},
        {"state_80010000_slot01.pst.tmp0123abcd", true, false},    // another file's
        {"state_80010000_slot00.pst.tmpfeedbeef", true, false},    // locked: a writer at work
    };
    const time_t hour_ago = time(nullptr) - 3600;
    for (const Entry& e : entries) {
        ASSERT_TRUE(write_file(dir.file(e.name), "partial"));
        if (!e.old) continue;
        const timespec times[2] = {{hour_ago, 0}, {hour_ago, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.file(e.name).c_str(), times, 0), 0);
    }
    const int busy = open(dir.file("state_80010000_slot00.pst.tmpfeedbeef").c_str(), O_RDONLY);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(flock(busy, LOCK_EX), 0);

    ASSERT_EQ(platform_write_file_atomic(slot.c_str(), "new state", 9), 1);
    close(busy);
    EXPECT_EQ(read_file(slot), "new state");
    for (const Entry& e : entries) EXPECT_EQ(file_exists(dir.file(e.name)), !e.removed) << e.name;

    // A temporary reached through a link is the target's, in the target's folder.
    TempDir other;
    const std::string card = other.file("card1.mcd");
    ASSERT_TRUE(write_file(card, "card"));
    ASSERT_TRUE(write_file(other.file("card1.mcd.tmp00000000"), "partial"));
    const timespec times[2] = {{hour_ago, 0}, {hour_ago, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, other.file("card1.mcd.tmp00000000").c_str(), times, 0), 0);
    ASSERT_EQ(symlink(card.c_str(), dir.file("card1.mcd").c_str()), 0);
    ASSERT_EQ(platform_write_file_atomic(dir.file("card1.mcd").c_str(), "new card", 8), 1);
    EXPECT_EQ(entries_in(other.path()), 1u);
}

// Whether a later write could be made, asked at start-up: it leaves nothing
// behind. A file the process may not write is refused by both (root may
// write any file, so that part needs another user).
TEST(FileAtomic, WritabilityIsToldAndReadOnlyFilesAreNotReplaced) {
    TempDir dir;
    const std::string card = dir.file("card1.mcd");
    EXPECT_EQ(platform_output_writable(card.c_str()), 1);
    ASSERT_TRUE(write_file(card, "card"));
    EXPECT_EQ(platform_output_writable(card.c_str()), 1);
    EXPECT_EQ(entries_in(dir.path()), 1u);
    errno = 0;
    EXPECT_EQ(platform_output_writable(dir.file("card1.mcd/inside").c_str()), 0);
    EXPECT_EQ(errno, ENOTDIR);
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(card.c_str(), 0444), 0);
        errno = 0;
        EXPECT_EQ(platform_output_writable(card.c_str()), 0);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(platform_write_file_atomic(card.c_str(), "new", 3), 0);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(read_file(card), "card");
    }
}

}  // namespace
