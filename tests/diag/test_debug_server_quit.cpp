#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "tests/diag/debug_client.h"
#include "tests/testkit/temp_dir.h"

namespace {

// The server runs in a child process (quit ends it); this process is the client.
TEST(DebugServerQuit, RepliesThenExitsWithStatusZeroAndOrigin) {
    TempDir tmp(true);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A server that an earlier test started here would be inherited without its
    // I/O thread: the child starts one of its own.
    debug_server_shutdown();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        psx_crash_trace_install_handlers();
        int port = debug_server_start_for_test() ? debug_server_listening_port() : 0;
        if (write(fds[1], &port, sizeof port) != sizeof port || port == 0) _exit(3);
        for (;;) debug_server_poll();
    }
    close(fds[1]);
    int port = 0;
    ASSERT_EQ(read(fds[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(fds[0]);
    ASSERT_NE(port, 0);
    EXPECT_EQ(debug_client_exchange(port, "{\"cmd\":\"quit\",\"id\":4}\n"), "{\"id\":4,\"ok\":true}\n");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string report = read_file("psx_last_run_report.json");
    EXPECT_NE(report.find("tcp_quit"), std::string::npos) << report.substr(0, 400);
}

}  // namespace
