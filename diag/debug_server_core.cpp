// The debug command server: a loopback listener, the I/O thread that reads one
// request line per connection, and the hand-over that runs the request on the
// emulation thread at its next debug_server_poll, so every command sees a
// consistent machine without locks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "diag/debug_server_internal.h"
#include "platform/host_clock.h"
#include "platform/net_socket.h"

static constexpr size_t k_req_size = 8192;
static constexpr size_t k_resp_initial = 65536;
static constexpr size_t k_resp_limit = 67108864;
static constexpr int k_recv_timeout_ms = 30000;

static int s_port = 4370;
static int s_listen = -1;
static int s_listen_err = 0;
static int s_client = -1;  // a persistent client is never kept: one request per connection
static std::atomic<int> s_io_running{0};
static std::thread* s_io_thread = nullptr;  // never destroyed while running at exit
static std::mutex s_io_mutex;
static std::condition_variable s_io_req_cv, s_io_resp_cv;
static char s_io_req[k_req_size];
static std::atomic<int> s_io_state{0};  // 0 idle, 1 request pending, 2 response ready
static uint64_t s_io_seq = 0;           // requests posted, to tell a late reply from the current one
static uint64_t s_io_sent_seq = 0;      // the last posted request whose reply went out (or had nowhere to go)
static int s_wake_read = -1, s_wake_write = -1;  // wakes the I/O thread's poll
static std::atomic<int> s_started{0};   // the hand-over exists: poll has work to look for
static char* s_resp_buf = nullptr;
static size_t s_resp_cap = 0;
static size_t s_resp_len = 0;
static int s_in_command = 0;
static std::atomic<uint64_t> s_tcp_send_stall_ms{0};
static int s_busy_timeout_ms = 30000;

static uint64_t now_ms() { return platform_monotonic_ns() / 1000000u; }

void debug_server_send_line(const char* text) {
    if (!s_in_command || !text) return;
    size_t len = std::strlen(text);
    size_t need = s_resp_len + len + 2;
    if (need > s_resp_cap) {
        size_t cap = s_resp_cap ? s_resp_cap : k_resp_initial;
        while (cap < need && cap <= k_resp_limit) cap *= 2;
        if (cap > k_resp_limit) return;
        char* grown = static_cast<char*>(std::realloc(s_resp_buf, cap));
        if (!grown) return;
        s_resp_buf = grown;
        s_resp_cap = cap;
    }
    std::memcpy(s_resp_buf + s_resp_len, text, len);
    s_resp_buf[s_resp_len + len] = '\n';
    s_resp_buf[s_resp_len + len + 1] = '\0';
    s_resp_len += len + 1;
}

void debug_server_send_fmt(const char* format, ...) {
    static char s_fmt_buf[65536];  // emulation thread only; fibers have small stacks
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(s_fmt_buf, sizeof s_fmt_buf, format, args);
    va_end(args);
    if (n >= 0 && static_cast<size_t>(n) < sizeof s_fmt_buf) {
        debug_server_send_line(s_fmt_buf);
    } else if (n >= 0) {
        char* big = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        if (big && std::vsnprintf(big, static_cast<size_t>(n) + 1, format, again) == n) debug_server_send_line(big);
        std::free(big);
    }
    va_end(again);
}

void debug_server_send_error(int id, const char* text) {
    char escaped[1024];
    json_escape_string(escaped, text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, escaped);
}

void debug_server_send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// ---- The I/O thread: every connection in one poll loop ----
//
// A connection reads its request line, waits in turn for the hand-over to the
// emulation thread (one request there at a time, in arrival order), writes its
// reply, and then reads and drops whatever else its client sent until the
// client closes (closing with unread input would reset the connection and
// could lose the reply). No client can hold up another: each one only ever
// waits on its own socket.

static constexpr size_t k_max_connections = 32;
static constexpr uint64_t k_send_timeout_ms = 15000;
static constexpr uint64_t k_drain_ms = 2000;

enum class ConnPhase { closed, reading, queued, posted, writing, draining };

struct Connection {
    int fd;
    ConnPhase phase;
    char req[k_req_size];  // the request line and its line feed must fit
    size_t len;
    uint64_t deadline_ms;  // of the phase; 0 for none
    uint64_t order;        // arrival, for the queue
    uint64_t seq;          // hand-over sequence while posted
    bool handed_over;      // the reply came from the emulation thread
    char* out;             // reply text (owned)
    size_t out_len, out_pos;
    uint64_t out_start_ms;
};

static Connection s_conns[k_max_connections];  // I/O thread only

static const char k_pong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
static const char k_busy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
static const char k_too_long[] = "{\"id\":0,\"ok\":false,\"error\":\"request too long\"}\n";

static void conn_close(Connection& c) {
    net_close(c.fd);
    std::free(c.out);
    c.fd = -1;
    c.phase = ConnPhase::closed;
    c.out = nullptr;
    c.out_len = c.out_pos = 0;
}

// Starts the reply; an empty one (a command that sends nothing) closes at once.
static void conn_reply(Connection& c, const char* text, size_t size, bool handed_over, uint64_t now) {
    std::free(c.out);
    c.out = size ? static_cast<char*>(std::malloc(size)) : nullptr;
    if (!c.out) {
        conn_close(c);
        return;
    }
    std::memcpy(c.out, text, size);
    c.out_len = size;
    c.out_pos = 0;
    c.handed_over = handed_over;
    c.out_start_ms = now;
    c.phase = ConnPhase::writing;
    c.deadline_ms = now + k_send_timeout_ms;
}

// The reply went out: lets the peer see the end, then drops its further input.
static void conn_replied(Connection& c, uint64_t now) {
    s_tcp_send_stall_ms.fetch_add(now - c.out_start_ms, std::memory_order_relaxed);
    if (c.handed_over) {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        if (c.seq > s_io_sent_seq) s_io_sent_seq = c.seq;
        s_io_resp_cv.notify_all();
    }
    std::free(c.out);
    c.out = nullptr;
    net_shutdown_send(c.fd);
    c.phase = ConnPhase::draining;
    c.deadline_ms = now + k_drain_ms;
}

// Reads what has arrived. A whole line (8,191 characters at most before its
// line feed, one carriage return before it dropped) is a request; a longer one
// is refused without being run; a peer that closes before its line feed gets
// no reply.
static void conn_read(Connection& c, uint64_t now) {
    long n = net_recv_nowait(c.fd, c.req + c.len, k_req_size - c.len);
    if (n == -2) return;
    if (n <= 0) {
        conn_close(c);
        return;
    }
    char* lf = static_cast<char*>(std::memchr(c.req + c.len, '\n', static_cast<size_t>(n)));
    c.len += static_cast<size_t>(n);
    c.deadline_ms = now + static_cast<uint64_t>(k_recv_timeout_ms);
    if (!lf) {
        if (c.len >= k_req_size) conn_reply(c, k_too_long, sizeof k_too_long - 1, false, now);
        return;
    }
    size_t len = static_cast<size_t>(lf - c.req);
    if (len > 0 && c.req[len - 1] == '\r') --len;
    c.req[len] = '\0';
    c.len = len;
    if (std::strstr(c.req, "\"ping\"")) {
        conn_reply(c, k_pong, sizeof k_pong - 1, false, now);
        return;
    }
    c.phase = ConnPhase::queued;
    c.deadline_ms = 0;
}

static void conn_write(Connection& c, uint64_t now) {
    long n = net_send_nowait(c.fd, c.out + c.out_pos, c.out_len - c.out_pos);
    if (n < 0) {
        conn_close(c);
        return;
    }
    c.out_pos += static_cast<size_t>(n);
    starvation_watchdog_check();
    if (c.out_pos == c.out_len) conn_replied(c, now);
}

static void conn_drain(Connection& c) {
    char scratch[4096];
    long n = net_recv_nowait(c.fd, scratch, sizeof scratch);
    if (n == 0 || n == -1) conn_close(c);
}

// The hand-over: a finished reply goes to its connection; a request the
// emulation thread has not taken in time gets the busy reply (it stays pending
// and runs later, its reply going nowhere, until a next request replaces it);
// when no request is out, the oldest queued one is posted.
static void handover_step(uint64_t now) {
    Connection* posted = nullptr;
    Connection* next = nullptr;
    for (Connection& c : s_conns) {
        if (c.phase == ConnPhase::posted) posted = &c;
        if (c.phase == ConnPhase::queued && (!next || c.order < next->order)) next = &c;
    }
    std::lock_guard<std::mutex> lock(s_io_mutex);
    if (s_io_state.load() == 2) {
        bool in_flight = false;
        if (posted && posted->seq == s_io_seq) {
            conn_reply(*posted, s_resp_buf, s_resp_len, true, now);
            in_flight = posted->phase == ConnPhase::writing;
            posted = nullptr;
        }
        // A reply with no text, or whose client is gone, has nothing left to wait for.
        if (!in_flight && s_io_seq > s_io_sent_seq) s_io_sent_seq = s_io_seq;
        s_io_state.store(0);
        s_io_resp_cv.notify_all();
    }
    if (posted && now >= posted->deadline_ms) {
        conn_reply(*posted, k_busy, sizeof k_busy - 1, false, now);
        posted = nullptr;
    }
    if (posted || !next) return;
    std::memcpy(s_io_req, next->req, next->len + 1);
    next->seq = ++s_io_seq;
    next->phase = ConnPhase::posted;
    next->deadline_ms = now + static_cast<uint64_t>(s_busy_timeout_ms);
    s_io_state.store(1, std::memory_order_release);
    s_io_req_cv.notify_all();
}

static void accept_connections(uint64_t now, uint64_t* arrivals) {
    for (Connection& c : s_conns) {
        if (c.phase != ConnPhase::closed) continue;
        int fd = net_accept(s_listen);
        if (fd < 0) return;
        net_set_nonblocking(fd);
        c.fd = fd;
        c.phase = ConnPhase::reading;
        c.len = 0;
        c.deadline_ms = now + static_cast<uint64_t>(k_recv_timeout_ms);
        c.order = ++*arrivals;
        c.out = nullptr;
    }
}

static void io_thread_main() {
    for (Connection& c : s_conns) {
        c.fd = -1;
        c.phase = ConnPhase::closed;
        c.out = nullptr;
    }
    uint64_t arrivals = 0;
    NetPollEntry entries[k_max_connections + 2];
    while (s_io_running.load()) {
        uint64_t now = now_ms();
        handover_step(now);
        size_t count = 0, open = 0;
        uint64_t wait = 1000;
        entries[count++] = {s_wake_read, NET_WANT_READ, 0};
        for (Connection& c : s_conns) {
            int want = 0;
            if (c.phase == ConnPhase::reading || c.phase == ConnPhase::draining) want = NET_WANT_READ;
            if (c.phase == ConnPhase::writing) want = NET_WANT_WRITE;
            if (c.phase != ConnPhase::closed) ++open;
            // Waiting connections are not polled: a client gone meanwhile shows when its reply is written.
            entries[count++] = {want ? c.fd : -1, want, 0};
            if (c.deadline_ms) wait = std::min(wait, c.deadline_ms > now ? c.deadline_ms - now : 0);
        }
        const size_t listen_at = count;
        entries[count++] = {open < k_max_connections ? s_listen : -1, NET_WANT_READ, 0};
        if (net_poll(entries, count, static_cast<int>(wait)) < 0) platform_sleep_ms(5);
        if (!s_io_running.load()) break;
        now = now_ms();
        if (entries[0].ready) net_wakeup_drain(s_wake_read);
        for (size_t i = 0; i < k_max_connections; ++i) {
            Connection& c = s_conns[i];
            const int ready = entries[1 + i].ready;
            if (c.phase == ConnPhase::closed || entries[1 + i].fd < 0) continue;
            if (ready & NET_FAILED) {
                conn_close(c);
                continue;
            }
            if ((ready & NET_WANT_READ) && c.phase == ConnPhase::reading) conn_read(c, now);
            else if ((ready & NET_WANT_READ) && c.phase == ConnPhase::draining) conn_drain(c);
            else if ((ready & NET_WANT_WRITE) && c.phase == ConnPhase::writing) conn_write(c, now);
            // A client that stops sending its line, stops taking its reply or keeps sending after it ends here.
            if (c.phase != ConnPhase::closed && c.phase != ConnPhase::posted && c.deadline_ms && now >= c.deadline_ms)
                conn_close(c);
        }
        if (entries[listen_at].ready & NET_WANT_READ) accept_connections(now, &arrivals);
    }
    for (Connection& c : s_conns)
        if (c.phase != ConnPhase::closed) conn_close(c);
}

static const DebugCommand* find_command(const char* name) {
    typedef const DebugCommand* (*Family)(size_t*);
    static const Family k_families[] = {debug_commands_profiling, debug_commands_rings,
                                       debug_commands_run_control, debug_commands_input};
    for (Family family : k_families) {
        size_t count = 0;
        const DebugCommand* rows = family(&count);
        for (size_t i = 0; i < count; ++i)
            if (std::strcmp(rows[i].name, name) == 0) return &rows[i];
    }
    return nullptr;
}

void debug_server_poll() {
    // The interrupt check calls this poll whenever the guest runs: a soft-exit
    // signal is carried out here, on the main thread.
    psx_soft_exit_poll();
    starvation_watchdog_check();
    if (!s_started.load(std::memory_order_relaxed) || s_in_command) return;
    if (s_io_state.load(std::memory_order_acquire) != 1) return;
    static char req[k_req_size];
    uint64_t seq = 0;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        if (s_io_state.load() != 1) return;
        std::memcpy(req, s_io_req, k_req_size);
        seq = s_io_seq;
    }
    s_resp_len = 0;
    if (s_resp_buf) s_resp_buf[0] = '\0';
    s_in_command = 1;
    int id = json_get_int(req, "id", 0);
    char name[64];
    if (!json_get_str(req, "cmd", name, sizeof name)) {
        std::snprintf(name, sizeof name, "%s", req);
        size_t n = std::strlen(name);
        while (n > 0 && (name[n - 1] == '\r' || name[n - 1] == ' ')) name[--n] = '\0';
    }
    const DebugCommand* command = name[0] ? find_command(name) : nullptr;
    if (command)
        command->handler(id, req);
    else
        debug_server_send_error(id, "unknown command");
    s_in_command = 0;
    std::lock_guard<std::mutex> lock(s_io_mutex);
    // A request posted while this one ran (after a busy time-out) stays pending.
    if (s_io_state.load() == 1 && seq == s_io_seq) {
        s_io_state.store(2, std::memory_order_release);
        s_io_resp_cv.notify_all();
        net_wakeup_signal(s_wake_write);
    }
}

void debug_server_flush_reply() {
    std::unique_lock<std::mutex> lock(s_io_mutex);
    if (s_io_state.load() != 1) return;
    const uint64_t seq = s_io_seq;
    s_io_state.store(2, std::memory_order_release);
    net_wakeup_signal(s_wake_write);
    s_io_resp_cv.wait_for(lock, std::chrono::milliseconds(2000), [seq] { return s_io_sent_seq >= seq; });
}

int debug_server_init(int port) {
    if (port > 0) s_port = port;
    if (s_listen >= 0) return 1;
    const char* stage = "socket";
    s_listen = net_listen_loopback(s_port, 16, &s_listen_err, &stage);
    if (s_listen < 0) {
        if (std::strcmp(stage, "socket") == 0)
            std::printf("vandrel: debug server socket() FAILED\n");
        else
            std::printf("vandrel: debug server bind(%d) FAILED\n", s_port);
        std::fflush(stdout);
        return 0;
    }
    s_listen_err = 0;
    if (s_port == 0) s_port = net_local_port(s_listen);
    std::printf("vandrel: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    std::fflush(stdout);
    debug_phase_sampler_start();
    if (!s_resp_buf) {
        s_resp_buf = static_cast<char*>(std::malloc(k_resp_initial));
        if (s_resp_buf) s_resp_cap = k_resp_initial;
    }
    if (s_wake_read < 0 && !net_wakeup_open(&s_wake_read, &s_wake_write)) s_wake_read = s_wake_write = -1;
    net_set_nonblocking(s_listen);
    if (s_resp_buf && s_wake_read >= 0) {
        s_io_state.store(0);
        s_io_running.store(1);
        try {
            s_io_thread = new std::thread(io_thread_main);
            pthread_setname_np(s_io_thread->native_handle(), "psx-dbg-io");
        } catch (...) {
            s_io_running.store(0);
        }
    }
    debug_run_control_on_start();
    s_started.store(1, std::memory_order_release);
    return 1;
}

void debug_server_shutdown() {
    s_io_running.store(0);
    net_close_listener(s_listen);
    s_listen = -1;
    if (s_io_thread) {
        {
            std::lock_guard<std::mutex> lock(s_io_mutex);
            s_io_resp_cv.notify_all();
        }
        net_wakeup_signal(s_wake_write);
        s_io_thread->join();
        delete s_io_thread;
        s_io_thread = nullptr;
    }
    if (s_client >= 0) {
        net_close(s_client);
        s_client = -1;
    }
}

void debug_server_get_status(int* listening, int* port, int* error) {
    if (listening) *listening = s_listen >= 0;
    if (port) *port = s_port;
    if (error) *error = s_listen_err;
}

int debug_server_listening_port() { return s_listen >= 0 ? s_port : 0; }
int debug_server_is_connected() { return s_client >= 0; }
uint64_t debug_server_get_tcp_stall_ms() { return s_tcp_send_stall_ms.load(std::memory_order_relaxed); }
uint64_t debug_server_get_tcp_drops() { return 0; }
void debug_server_set_busy_timeout_ms(int ms) { s_busy_timeout_ms = ms > 0 ? ms : 1; }
