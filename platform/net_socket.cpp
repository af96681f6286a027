#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <vector>

#include "platform/host_clock.h"

static sockaddr_in loopback_address(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. A value of 0
// means no time-out to the socket.
static void set_timeout(int fd, int option, int timeout_ms) {
    timeval tv{};
    tv.tv_sec = timeout_ms / 1000;
    tv.tv_usec = (timeout_ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

int net_listen_loopback(int port, int backlog, int* err, const char** stage) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = errno;
        *stage = "socket";
        return -1;
    }
    int on = 1;
    // Without address reuse, a restart could fail to bind while connections of the last run linger
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = loopback_address(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        *err = errno;
        *stage = "bind";
        // errno is saved before this close, which may overwrite it.
        close(fd);
        return -1;
    }
    if (listen(fd, backlog) != 0) {
        *err = errno;
        *stage = "listen";
        close(fd);
        return -1;
    }
    return fd;
}

int net_local_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

int net_accept(int listen_fd) { return accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC); }

void net_close_listener(int listen_fd) {
    if (listen_fd < 0) return;
    // Closing alone does not wake a thread blocked in accept on Linux; the shutdown does.
    shutdown(listen_fd, SHUT_RDWR);
    close(listen_fd);
}

long net_recv(int fd, void* buffer, size_t size) {
    for (;;) {
        ssize_t n = recv(fd, buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

void net_set_recv_timeout(int fd, int timeout_ms) { set_timeout(fd, SO_RCVTIMEO, timeout_ms); }

int net_send_all(int fd, const void* data, size_t size, size_t piece_size, int send_timeout_ms, int total_timeout_ms,
                 void (*on_piece)()) {
    set_timeout(fd, SO_SNDTIMEO, send_timeout_ms);
    const char* p = static_cast<const char*>(data);
    uint64_t start = (platform_monotonic_ns() / 1000000u);
    size_t sent = 0;
    while (sent < size) {
        size_t piece = size - sent < piece_size ? size - sent : piece_size;
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that would
        // end the process.
        ssize_t n = send(fd, p + sent, piece, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A send that reaches its time-out returns -1 and ends up here too.
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
        if (on_piece) on_piece();
        // The total is checked only after a piece went out, so the call can overrun it by a send's
        // own wait. Running out on the last piece still counts as success, since only sent
        // decides.
        if ((platform_monotonic_ns() / 1000000u) - start >= static_cast<uint64_t>(total_timeout_ms)) break;
    }
    return sent == size;
}

void net_close(int fd) {
    if (fd >= 0) close(fd);
}

int net_connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a = loopback_address(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int net_set_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 1 : 0;
}

long net_recv_nowait(int fd, void* buffer, size_t size) {
    for (;;) {
        const ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        // 0 already means that the peer closed, so "nothing yet" needs a value of its own.
        return errno == EAGAIN || errno == EWOULDBLOCK ? -2 : -1;
    }
}

long net_send_nowait(int fd, const void* data, size_t size) {
    for (;;) {
        const ssize_t n = send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

void net_shutdown_send(int fd) {
    if (fd >= 0) shutdown(fd, SHUT_WR);
}

int net_poll(NetPollEntry* entries, size_t count, int timeout_ms) {
    std::vector<pollfd> fds(count);
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = entries[i].fd;
        // With nothing wanted the entry is still polled, because poll reports errors and hang-ups
        // unasked.
        fds[i].events = static_cast<short>(((entries[i].want & NET_WANT_READ) ? POLLIN : 0) |
                                           ((entries[i].want & NET_WANT_WRITE) ? POLLOUT : 0));
        fds[i].revents = 0;
        entries[i].ready = 0;
    }
    const int n = poll(fds.data(), static_cast<nfds_t>(count), timeout_ms);
    if (n < 0) return errno == EINTR ? 0 : -1;
    for (size_t i = 0; i < count; ++i) {
        const short r = fds[i].revents;
        // A hang-up still lets the rest of the data be read.
        if (r & (POLLIN | POLLHUP)) entries[i].ready |= entries[i].want & NET_WANT_READ;
        if (r & POLLOUT) entries[i].ready |= entries[i].want & NET_WANT_WRITE;
        if (r & (POLLERR | POLLNVAL)) entries[i].ready |= NET_FAILED;
        // An entry that does not want to read would otherwise show nothing ready, and poll would
        // return at once again and again.
        if ((r & POLLHUP) && !(entries[i].want & NET_WANT_READ)) entries[i].ready |= NET_FAILED;
    }
    return n;
}

int net_wakeup_open(int* read_fd, int* write_fd) {
    int fds[2];
    // Both ends are non-blocking: a signal never waits on a full pipe, and a drain stops at an
    // empty one.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
    *read_fd = fds[0];
    *write_fd = fds[1];
    return 1;
}

void net_wakeup_signal(int write_fd) {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    while (write(write_fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void net_wakeup_drain(int read_fd) {
    char bytes[64];
    // Reads until the pipe is empty, so several signals since the last drain make one wake-up.
    while (read(read_fd, bytes, sizeof bytes) > 0) {
    }
}
