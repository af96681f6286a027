// A loopback client of the debug command server for tests: the test thread
// plays the emulation thread and polls while a client thread talks to the server.
#pragma once
#include <atomic>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "diag/debug_server.h"
#include "platform/net_socket.h"

// One connection: sends text as is and returns everything received until the
// server closes the connection.
inline std::string debug_client_exchange(int port, const std::string& text) {
    int fd = net_connect_loopback(port);
    if (fd < 0) return "<connect failed>";
    net_send_all(fd, text.data(), text.size(), 1u << 20, 2000, 5000, nullptr);
    shutdown(fd, SHUT_WR);  // the request is complete
    std::string reply;
    char buf[65536];
    for (;;) {
        long n = net_recv(fd, buf, sizeof buf);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    net_close(fd);
    return reply;
}

// Sends text from a client thread while this thread polls (when poll is set).
inline std::string debug_request_raw(const std::string& text, bool poll = true) {
    std::atomic<bool> done{false};
    std::string reply;
    int port = debug_server_listening_port();
    std::thread client([&] {
        reply = debug_client_exchange(port, text);
        done = true;
    });
    while (!done) {
        if (poll) debug_server_poll();
        std::this_thread::yield();
    }
    client.join();
    return reply;
}

inline std::string debug_request(const std::string& line) { return debug_request_raw(line + "\n"); }

// {"cmd":cmd,<members>} as one request.
inline std::string debug_cmd(const std::string& cmd, const std::string& members = "") {
    return debug_request("{\"cmd\":\"" + cmd + "\"" + (members.empty() ? "" : "," + members) + "}");
}

// Starts the server on a free port of a high range (tests run side by side).
inline bool debug_server_start_for_test() {
    if (debug_server_listening_port()) return true;
    unsigned seed = static_cast<unsigned>(getpid());
    for (int attempt = 0; attempt < 50; ++attempt)
        if (debug_server_init(20000 + static_cast<int>(rand_r(&seed) % 30000))) return true;
    return false;
}
