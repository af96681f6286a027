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
// A client connection to 127.0.0.1:port, or -1.
int net_connect_loopback(int port);
