// A small client of the debug server's line protocol for tests of the real
// program: one request per connection, everything the server sends back
// until it closes; and a reader of a reply's top-level member names.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// A connected socket to 127.0.0.1:port, or -1.
inline int debug_line_connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything received on fd until the peer closes or timeout_ms passes.
inline std::string debug_line_read_all(int fd, int timeout_ms) {
    std::string reply;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buf[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    return reply;
}

// Sends bytes as they are (the caller adds the line feed) and returns the reply.
inline std::string debug_line_exchange(int port, const std::string& bytes, int timeout_ms = 40000) {
    const int fd = debug_line_connect(port);
    if (fd < 0) return "<connect failed>";
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    std::string reply = debug_line_read_all(fd, timeout_ms);
    close(fd);
    return reply;
}

inline std::string debug_line_request(int port, const std::string& line) { return debug_line_exchange(port, line + "\n"); }

// The member names of the outermost object of a JSON text, in order (empty
// when the text does not start with an object).
inline std::vector<std::string> json_top_level_keys(const std::string& s) {
    std::vector<std::string> keys;
    size_t i = s.find_first_not_of(" \t\r\n");
    if (i == std::string::npos || s[i] != '{') return keys;
    int depth = 0;
    bool expect_key = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            size_t j = i + 1;
            while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
            if (depth == 1 && expect_key) keys.push_back(s.substr(i + 1, j - i - 1));
            expect_key = false;
            i = j;
        } else if (c == '{' || c == '[') {
            ++depth;
            expect_key = depth == 1;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) break;
        } else if (c == ',' && depth == 1) {
            expect_key = true;
        }
    }
    return keys;
}
