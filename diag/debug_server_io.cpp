// The debug server's I/O thread: every connection in one poll loop.
//
// A connection reads its request lines, waits in turn for the hand-over to the
// emulation thread (one request there at a time, in arrival order), and writes
// each reply, in the order of the lines. Every line that has come in by the
// time a reply went out is answered the same way, and so are the bytes after
// the last line feed once the client ends its stream (its last request needs
// no line feed). With no more lines in hand the connection lets the client see
// the end, and then reads and drops whatever else it sends until it closes
// (closing with unread input would reset the connection and could lose the
// reply). No client can hold up another: each one only ever waits on its own
// socket, and the listener is always served.
//
// A connection still sending its line is closed when it has sent nothing for
// 2 s, or has not sent it whole 30 s after it began; one with a part of its
// line in is told that its line did not end first.
//
// A connection whose request line arrived keeps its slot until it has its
// reply, or the one-line busy reply when the emulation thread has not taken
// its request in time. A new connection waits (in the listen queue) while
// every slot is taken by such connections or by clients still sending their
// line. Room is made only from connections that give nothing back: one that
// has sent nothing for a while (a part of a line sent before is answered with
// the line that says it did not end), one whose reply went out, or else the
// writer that has waited longest for its client to take the reply: a client
// that does not read holds its slot only while nobody else needs it. The
// replies in flight are held to a total; past it the next request waits for
// one to go out, or takes the place of a stalled writer.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag/debug_server.h"
#include "diag/debug_args.h"
#include "diag/debug_server_internal.h"
#include "platform/host_clock.h"
#include "platform/net_socket.h"
#include "platform/page_map.h"

static constexpr size_t k_req_size = DEBUG_REQUEST_BYTES;
// A client sends its line as soon as it connects: a connection that sends
// nothing for this long is closed, one with a part of its line in hearing why.
static constexpr uint64_t k_idle_ms = 2000;
// However its bytes trickle in, the whole line arrives within this time.
static constexpr uint64_t k_line_ms = 30000;
static constexpr size_t k_max_connections = DEBUG_MAX_CONNECTIONS;
static constexpr uint64_t k_send_timeout_ms = 15000;
static constexpr uint64_t k_drain_ms = 2000;
// A reply whose client has taken nothing for this long may give its slot up,
// and so may a connection that has sent nothing for as long.
static constexpr uint64_t k_writer_stall_ms = 250;
static_assert(k_idle_ms == 2000 && k_line_ms == 30000 && k_writer_stall_ms == 250, "the replies name the limits");
// Reply text held for clients at once; a reply is at most 64 MiB on its own.
static constexpr size_t k_replies_held_max = 64u << 20;

enum class ConnPhase { closed, reading, queued, posted, writing, draining };

struct Connection {
    int fd;
    ConnPhase phase;
    char req[k_req_size];  // the lines in hand: a request line and its line feed must fit
    size_t len;            // bytes in req
    size_t used;           // bytes of req the request being answered stands for (its line feed too)
    bool ended;            // the client ended its stream: what follows its last line feed is a request too
    bool last;             // the reply going out is the connection's last (its line was refused whole)
    size_t line_len;       // the request's text while it waits for the emulation thread: req's first bytes
    uint64_t deadline_ms;  // of the phase; 0 for none
    uint64_t in_ms;        // when the client last sent bytes (or connected)
    uint64_t start_ms;     // when it connected
    uint64_t order;        // arrival, for the queue
    uint64_t seq;          // hand-over sequence while posted
    bool handed_over;      // the reply came from the emulation thread
    char* out;             // reply text (owned)
    size_t out_len, out_pos;
    uint64_t out_start_ms;
    uint64_t out_moved_ms;  // when the client last took bytes of the reply
};

PLATFORM_LARGE_STATIC static Connection s_conns[k_max_connections];  // I/O thread only

static const char k_pong[] = "{\"id\":%d,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
static const char k_busy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
static const char k_too_long[] =
    "{\"id\":0,\"ok\":false,\"error\":\"request too long: a request line is at most 8191 bytes before its line "
    "feed\"}\n";
static_assert(k_req_size == 8192, "the refusal names the limit");
// A line that did not end, by the limit it passed.
static const char k_unfinished_idle[] =
    "{\"id\":0,\"ok\":false,\"error\":\"request: the line did not end: no line feed within 2 s of its last byte\"}\n";
static const char k_unfinished_whole[] =
    "{\"id\":0,\"ok\":false,\"error\":\"request: the line did not end: no line feed within 30 s of its first "
    "byte\"}\n";
static const char k_unfinished_room[] =
    "{\"id\":0,\"ok\":false,\"error\":\"request: the line did not end: no byte for 250 ms while every connection "
    "was taken\"}\n";

static void conn_close(Connection& c) {
    // A reply that will never arrive has nobody left to wait for it.
    if (c.phase == ConnPhase::writing && c.handed_over) debug_handover_sent(c.seq);
    net_close(c.fd);
    std::free(c.out);
    c.fd = -1;
    c.phase = ConnPhase::closed;
    c.deadline_ms = 0;  // a closed slot has no time-out: a stale one would end every poll at once
    c.out = nullptr;
    c.out_len = c.out_pos = 0;
}

static uint64_t now_ms() { return platform_monotonic_ns() / 1000000u; }

// Starts sending text (malloc'ed, now the connection's); no text (a command
// that sends nothing, or no memory) closes at once.
static void conn_reply(Connection& c, char* text, size_t size, bool handed_over, uint64_t now) {
    std::free(c.out);
    c.out = text;
    if (!text || size == 0) {
        conn_close(c);
        return;
    }
    c.out_len = size;
    c.out_pos = 0;
    c.handed_over = handed_over;
    c.out_start_ms = c.out_moved_ms = now;
    c.phase = ConnPhase::writing;
    c.deadline_ms = now + k_send_timeout_ms;
}

static void conn_reply_fixed(Connection& c, const char* text, size_t size, uint64_t now) {
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy) std::memcpy(copy, text, size);
    conn_reply(c, copy, size, false, now);
}

// A JSON request of the command "ping" that the request reader takes, with
// *id its number: this thread answers it. Any other request, a bare "ping"
// line too, goes to the emulation thread, which names what it refuses.
static bool io_ping(const char* request, int* id) {
    DebugRequest read;
    std::string why;
    if (!debug_request_read(request, &read, &why) || !read.object || read.command != "ping" ||
        !debug_request_check_args(read, &why))
        return false;
    *id = read.id;
    return true;
}

static void conn_next_line(Connection& c, uint64_t now);
static void conn_take_more(Connection& c, uint64_t now);

// No more requests: lets the peer see the end, then drops its further input.
static void conn_end(Connection& c, uint64_t now) {
    net_shutdown_send(c.fd);
    c.phase = ConnPhase::draining;
    c.deadline_ms = now + k_drain_ms;
}

// The reply went out: the next line in hand is answered, or the client given
// the time to finish a line it has begun; with none, the connection ends.
static void conn_replied(Connection& c, uint64_t now) {
    debug_server_note_send_ms(now - c.out_start_ms);
    if (c.handed_over) debug_handover_sent(c.seq);
    std::free(c.out);
    c.out = nullptr;
    c.out_len = c.out_pos = 0;
    if (c.last) return conn_end(c, now);
    std::memmove(c.req, c.req + c.used, c.len - c.used);
    c.len -= c.used;
    c.used = 0;
    c.phase = ConnPhase::reading;
    c.start_ms = c.in_ms = now;
    c.deadline_ms = now + k_idle_ms;
    // Bytes that came while the request was answered are in hand too.
    if (!c.ended) conn_take_more(c, now);
    if (c.phase != ConnPhase::reading) return;
    if (c.len == 0) return conn_end(c, now);
    conn_next_line(c, now);
}

// Answers the request of the first used bytes of req, whose text is its first
// line_len bytes: refused whole, a ping answered here, or queued for the
// emulation thread.
static void conn_take_line(Connection& c, size_t line_len, size_t used, uint64_t now) {
    if (line_len > 0 && c.req[line_len - 1] == '\r') --line_len;
    c.used = used;
    // Past this thread the request is a C string: bytes a NUL would hide are
    // refused here, whole.
    std::string why;
    if (!debug_request_bytes_ok(std::string_view(c.req, line_len), &why)) {
        std::string refused = "{\"id\":0,\"ok\":false,\"error\":\"";
        json_escape_append(&refused, why);
        refused += "\"}\n";
        conn_reply_fixed(c, refused.data(), refused.size(), now);
        return;
    }
    c.req[line_len] = '\0';
    // A ping is answered here, with its own id.
    int ping_id = 0;
    if (io_ping(c.req, &ping_id)) {
        char pong[96];
        const int n = std::snprintf(pong, sizeof pong, k_pong, ping_id);
        conn_reply_fixed(c, pong, static_cast<size_t>(n), now);
        return;
    }
    c.phase = ConnPhase::queued;
    c.deadline_ms = now + static_cast<uint64_t>(debug_handover_busy_timeout_ms());
    c.line_len = line_len;
}

// The first line in hand, when it is whole: a line feed ends it, and so does
// the end of the stream. A line that cannot end within the size limit is
// refused, and the connection with it (where the next line starts is not known).
static void conn_next_line(Connection& c, uint64_t now) {
    const char* lf = static_cast<const char*>(std::memchr(c.req, '\n', c.len));
    if (lf) return conn_take_line(c, static_cast<size_t>(lf - c.req), static_cast<size_t>(lf - c.req) + 1, now);
    if (c.len >= k_req_size) {
        c.last = true;
        return conn_reply_fixed(c, k_too_long, sizeof k_too_long - 1, now);
    }
    if (c.ended && c.len > 0) return conn_take_line(c, c.len, c.len, now);
    if (c.ended) conn_end(c, now);
}

// Reads what has arrived, as far as there is room: false when nothing had.
static bool conn_recv(Connection& c, uint64_t now) {
    if (c.ended || c.len >= k_req_size) return false;
    const long n = net_recv_nowait(c.fd, c.req + c.len, k_req_size - c.len);
    if (n == -2) return false;
    if (n < 0) {
        conn_close(c);
        return false;
    }
    if (n == 0) {
        c.ended = true;
        return true;
    }
    c.len += static_cast<size_t>(n);
    c.deadline_ms = std::min(now + k_idle_ms, c.start_ms + k_line_ms);
    c.in_ms = now;
    return true;
}

// What has arrived, with no line in hand yet.
static void conn_take_more(Connection& c, uint64_t now) {
    if (!conn_recv(c, now) || c.phase != ConnPhase::reading) return;
    // A client that ends its stream with nothing more to say has had every reply.
    if (c.ended && c.len == 0) return conn_close(c);
}

// Reads what has arrived; a whole line (8,191 bytes at most before its line
// feed, one carriage return before it dropped) is a request, and so are the
// bytes the end of the stream ends; a longer one is refused without being run.
static void conn_read(Connection& c, uint64_t now) {
    conn_take_more(c, now);
    if (c.phase == ConnPhase::reading) conn_next_line(c, now);
}

// The reply for a line that did not end, by the limit it passed.
static void conn_unfinished(Connection& c, const char* text, size_t size, uint64_t now) {
    c.last = true;
    conn_reply_fixed(c, text, size, now);
}

static void conn_write(Connection& c, uint64_t now) {
    long n = net_send_nowait(c.fd, c.out + c.out_pos, c.out_len - c.out_pos);
    if (n < 0) {
        conn_close(c);
        return;
    }
    c.out_pos += static_cast<size_t>(n);
    if (n > 0) c.out_moved_ms = now;
    starvation_watchdog_check();
    if (c.out_pos == c.out_len) conn_replied(c, now);
}

static void conn_drain(Connection& c) {
    char scratch[4096];
    long n = net_recv_nowait(c.fd, scratch, sizeof scratch);
    if (n == 0 || n == -1) conn_close(c);
}

static uint64_t stall_at(const Connection& c);
static Connection* stalled_writer(uint64_t now);

// Bytes of reply text the connections hold.
static size_t replies_held() {
    size_t held = 0;
    for (const Connection& c : s_conns)
        if (c.phase == ConnPhase::writing) held += c.out_len;
    return held;
}

// Room for one more reply: under the total, or else by cutting off the
// stalled writer (false when there is none yet).
static bool reply_room(uint64_t now) {
    while (replies_held() >= k_replies_held_max) {
        Connection* stalled = stalled_writer(now);
        if (!stalled) return false;
        conn_close(*stalled);
    }
    return true;
}

// The emulation thread has not taken the request in time: the lines after it
// would wait as long.
static void conn_busy(Connection& c, uint64_t now) {
    c.last = true;
    conn_reply_fixed(c, k_busy, sizeof k_busy - 1, now);
}

// The hand-over: a finished reply goes to its connection; a request the
// emulation thread has not taken in time gets the busy reply (it stays pending
// and runs later, its reply going nowhere, until a next request replaces it),
// as does one that waited as long in the queue; when no request is out and a
// reply has room, the oldest queued one is posted.
static void handover_step(uint64_t now) {
    Connection* posted = nullptr;
    Connection* next = nullptr;
    for (Connection& c : s_conns) {
        if (c.phase == ConnPhase::queued && now >= c.deadline_ms) conn_busy(c, now);
        if (c.phase == ConnPhase::posted) posted = &c;
        if (c.phase == ConnPhase::queued && (!next || c.order < next->order)) next = &c;
    }
    uint64_t seq = 0;
    char* text = nullptr;
    size_t size = 0;
    if (debug_handover_take_reply(&seq, &text, &size)) {
        bool in_flight = false;
        if (posted && posted->seq == seq) {
            conn_reply(*posted, text, size, true, now);
            in_flight = posted->phase == ConnPhase::writing;
            posted = nullptr;
        } else {
            std::free(text);
        }
        // A reply with no text, or whose client is gone, has nothing left to wait for.
        if (!in_flight) debug_handover_sent(seq);
    }
    if (posted && now >= posted->deadline_ms) {
        conn_busy(*posted, now);
        posted = nullptr;
    }
    if (posted || !next || !reply_room(now)) return;
    next->seq = debug_handover_post(next->req, next->line_len);
    next->phase = ConnPhase::posted;
    next->deadline_ms = now + static_cast<uint64_t>(debug_handover_busy_timeout_ms());
}

// When a writer whose client takes nothing, or a connection that sends
// nothing, may give its slot up.
static uint64_t stall_at(const Connection& c) {
    return (c.phase == ConnPhase::writing ? c.out_moved_ms : c.in_ms) + k_writer_stall_ms;
}

// The writer whose client has taken nothing for longest, once that is long
// enough; null when there is none.
static Connection* stalled_writer(uint64_t now) {
    Connection* oldest = nullptr;
    for (Connection& c : s_conns)
        if (c.phase == ConnPhase::writing && now >= stall_at(c) && (!oldest || c.out_moved_ms < oldest->out_moved_ms))
            oldest = &c;
    return oldest;
}

// The connection still to send its line that has sent nothing for longest,
// once that is long enough; null when there is none.
static Connection* silent_reader(uint64_t now) {
    Connection* oldest = nullptr;
    for (Connection& c : s_conns)
        if (c.phase == ConnPhase::reading && now >= stall_at(c) && (!oldest || c.in_ms < oldest->in_ms)) oldest = &c;
    return oldest;
}

// The oldest connection of a phase, or null.
static Connection* oldest_in(ConnPhase phase) {
    Connection* oldest = nullptr;
    for (Connection& c : s_conns)
        if (c.phase == phase && (!oldest || c.order < oldest->order)) oldest = &c;
    return oldest;
}

// Whether a slot is free or may be made free.
static bool slot_room(uint64_t now) {
    for (const Connection& c : s_conns)
        if (c.phase == ConnPhase::closed || c.phase == ConnPhase::draining ||
            ((c.phase == ConnPhase::reading || c.phase == ConnPhase::writing) && now >= stall_at(c)))
            return true;
    return false;
}

// A free slot, or else the slot of a connection that gives nothing back: the
// one still to send its line that has sent nothing for longest (what it sent
// meanwhile is read before: bytes that arrived keep it, and so does a line
// that is now whole); then the oldest whose reply went out; then the stalled
// writer (its reply is cut off). Null when every connection is sending its
// line, waits for the emulation thread or has a client taking its reply.
// Only chooses: the slot is taken once a connection is there to take it.
static Connection* slot_for_new(uint64_t now) {
    if (Connection* free = oldest_in(ConnPhase::closed)) return free;
    while (Connection* idle = silent_reader(now)) {
        conn_read(*idle, now);
        if (idle->phase == ConnPhase::closed) return idle;
        if (idle->phase != ConnPhase::reading || now < stall_at(*idle)) continue;
        return idle;
    }
    if (Connection* drained = oldest_in(ConnPhase::draining)) return drained;
    return stalled_writer(now);
}

static void accept_connections(int listen_fd, uint64_t now, uint64_t* arrivals) {
    for (;;) {
        Connection* slot = slot_for_new(now);
        if (!slot) return;
        int fd = net_accept(listen_fd);
        if (fd < 0) return;
        // A client cut off in the middle of its line hears why.
        if (slot->phase == ConnPhase::reading && slot->len > 0)
            net_send_nowait(slot->fd, k_unfinished_room, sizeof k_unfinished_room - 1);
        if (slot->phase != ConnPhase::closed) conn_close(*slot);
        Connection& c = *slot;
        net_set_nonblocking(fd);
        c.fd = fd;
        c.phase = ConnPhase::reading;
        c.len = c.used = c.line_len = 0;
        c.ended = c.last = false;
        c.deadline_ms = now + k_idle_ms;
        c.in_ms = c.start_ms = now;
        c.order = ++*arrivals;
        c.out = nullptr;
    }
}

void debug_io_serve(int listen_fd, int wake_fd, const std::atomic<int>* running) {
    for (Connection& c : s_conns) {
        c.fd = -1;
        c.phase = ConnPhase::closed;
        c.out = nullptr;
    }
    uint64_t arrivals = 0;
    NetPollEntry entries[k_max_connections + 2];
    while (running->load()) {
        uint64_t now = now_ms();
        handover_step(now);
        size_t count = 0;
        uint64_t wait = 1000;
        entries[count++] = {wake_fd, NET_WANT_READ, 0};
        // When the next writer or silent connection may give its slot (or its reply's room) up.
        uint64_t next_stall = UINT64_MAX;
        bool queued = false, posted = false;
        for (Connection& c : s_conns) {
            int want = 0;
            if (c.phase == ConnPhase::reading || c.phase == ConnPhase::draining) want = NET_WANT_READ;
            if (c.phase == ConnPhase::writing) want = NET_WANT_WRITE;
            if ((c.phase == ConnPhase::reading || c.phase == ConnPhase::writing) && stall_at(c) > now)
                next_stall = std::min(next_stall, stall_at(c));
            queued |= c.phase == ConnPhase::queued;
            posted |= c.phase == ConnPhase::posted;
            // Waiting connections are not polled: a client gone meanwhile shows when its reply is written.
            entries[count++] = {want ? c.fd : -1, want, 0};
            if (c.phase != ConnPhase::closed && c.deadline_ms)
                wait = std::min(wait, c.deadline_ms > now ? c.deadline_ms - now : 0);
        }
        const bool room = slot_room(now);
        // Until a slot, or the room for the next reply, is there, both are rechecked when a connection may give one up.
        const bool needs_room = !room || (queued && !posted && replies_held() >= k_replies_held_max);
        if (needs_room && next_stall != UINT64_MAX) wait = std::min(wait, next_stall - now);
        const size_t listen_at = count;
        // New connections wait in the backlog only while no slot is free or may be made free.
        entries[count++] = {room ? listen_fd : -1, NET_WANT_READ, 0};
        if (net_poll(entries, count, static_cast<int>(wait)) < 0) platform_sleep_ms(5);
        if (!running->load()) break;
        now = now_ms();
        if (entries[0].ready) net_wakeup_drain(wake_fd);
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
            // A client that stops sending its line, stops taking its reply or keeps sending after it ends
            // here; one that sent a part of its line hears why.
            if ((c.phase == ConnPhase::reading || c.phase == ConnPhase::writing || c.phase == ConnPhase::draining) &&
                c.deadline_ms && now >= c.deadline_ms) {
                if (c.phase == ConnPhase::reading && c.len > 0 && now >= c.start_ms + k_line_ms)
                    conn_unfinished(c, k_unfinished_whole, sizeof k_unfinished_whole - 1, now);
                else if (c.phase == ConnPhase::reading && c.len > 0)
                    conn_unfinished(c, k_unfinished_idle, sizeof k_unfinished_idle - 1, now);
                else
                    conn_close(c);
            }
        }
        if (entries[listen_at].ready & NET_WANT_READ) accept_connections(listen_fd, now, &arrivals);
    }
    for (Connection& c : s_conns)
        if (c.phase != ConnPhase::closed) conn_close(c);
}

