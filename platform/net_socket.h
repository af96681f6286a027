// Loopback TCP for the debug command server: BSD sockets behind a few calls.
// Sockets are plain descriptors; -1 is "no socket".
#pragma once
#include <cstddef>
#include <cstdint>

// A listening socket on 127.0.0.1:port with address reuse on, or -1 with the
// errno in *err and *stage naming the failing step ("socket", "bind", "listen").
int net_listen_loopback(int port, int backlog, int* err, const char** stage);
// The port a socket is bound to (useful after binding port 0), 0 on failure.
int net_local_port(int fd);
// Blocks for the next connection; -1 when accepting fails or the listener was shut.
int net_accept(int listen_fd);
// Makes a blocked accept on the listener return, then closes it.
void net_close_listener(int listen_fd);
// One receive; bytes read, 0 when the peer closed, -1 on error or time-out.
long net_recv(int fd, void* buffer, size_t size);
// Applies a receive time-out to a connection.
void net_set_recv_timeout(int fd, int timeout_ms);
// Sends all of data in blocking pieces of at most piece_size, each send limited
// to send_timeout_ms, the whole to total_timeout_ms; on_piece runs after each
// piece (may be null). Returns 1 when everything went out.
int net_send_all(int fd, const void* data, size_t size, size_t piece_size, int send_timeout_ms, int total_timeout_ms,
                 void (*on_piece)());
void net_close(int fd);

// Non-blocking use, for one thread that serves several connections at once.
// Switches a socket (a listener too: its accept then returns -1 at once when no
// connection waits) to non-blocking mode; 1 on success.
int net_set_nonblocking(int fd);
// One receive that does not wait: bytes read, 0 when the peer closed, -1 on
// error, -2 when nothing has arrived yet.
long net_recv_nowait(int fd, void* buffer, size_t size);
// One send that does not wait: bytes sent (0 when the socket takes nothing
// now), -1 on error.
long net_send_nowait(int fd, const void* data, size_t size);
// Ends the sending direction: the peer reads the end of the stream after what was sent.
void net_shutdown_send(int fd);

enum : int { NET_WANT_READ = 1, NET_WANT_WRITE = 2, NET_FAILED = 4 };
struct NetPollEntry {
    int fd;     // -1: ignored
    int want;   // NET_WANT_READ and/or NET_WANT_WRITE; 0 still reports NET_FAILED
    int ready;  // filled: the wanted events that occurred, NET_FAILED for an error or hang-up
};
// Waits up to timeout_ms (negative: no limit) until an entry is ready. Returns
// the number of ready entries, 0 on time-out or interruption, -1 on error.
int net_poll(NetPollEntry* entries, size_t count, int timeout_ms);

// A wake-up channel for a thread that waits in net_poll: it polls read_fd for
// reading; any thread may signal through write_fd without blocking.
int net_wakeup_open(int* read_fd, int* write_fd);
void net_wakeup_signal(int write_fd);
// Empties the channel after a wake-up.
void net_wakeup_drain(int read_fd);
// A client connection to 127.0.0.1:port, or -1.
int net_connect_loopback(int port);
