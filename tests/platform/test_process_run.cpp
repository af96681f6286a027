// Outside programs run with a bound on the files they write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/process_run.h"
#include "tests/testkit/temp_dir.h"

namespace {

// A child that writes past the bound is stopped there; one that only talks on
// an inherited standard error already longer than the bound is not, and what
// it says still arrives.
TEST(ProcessRun, AFileLimitStopsTheChildAtTheBoundOnly) {
    TempDir dir;
    const std::string out = dir.file("out.bin");
    PlatformProcessResult r =
        platform_run_process({"/bin/sh", "-c", "exec head -c 5000 /dev/zero > " + out}, 1000);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.file_limit_hit);
    EXPECT_EQ(r.term_signal, SIGXFSZ);
    EXPECT_EQ(read_file(out).size(), 1000u);

    r = platform_run_process({"/bin/sh", "-c", "exec head -c 1000 /dev/zero > " + out}, 1000);
    EXPECT_FALSE(r.file_limit_hit);
    EXPECT_EQ(r.exit_code, 0);

    const std::string log = dir.file("log.txt");
    ASSERT_TRUE(write_file(log, std::string(5000, '.')));
    const int log_fd = open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(log_fd, 0);
    const int saved = dup(2);
    ASSERT_EQ(dup2(log_fd, 2), 2);
    r = platform_run_process({"/bin/sh", "-c", "echo the decoder speaks >&2"}, 1000);
    dup2(saved, 2);
    close(saved);
    close(log_fd);
    EXPECT_FALSE(r.file_limit_hit);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(log), std::string(5000, '.') + "the decoder speaks\n");

    r = platform_run_process({dir.file("no-such-program")}, 1000);
    EXPECT_FALSE(r.started);
}

}  // namespace
