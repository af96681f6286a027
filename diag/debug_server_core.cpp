// The debug command server: a loopback listener, the I/O thread (in
// debug_server_io.cpp) that reads one request line per connection, and the
// hand-over that runs the request on the emulation thread at its next
// debug_server_poll, so every command sees a consistent machine without locks.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "core/diag_hooks.h"
#include "diag/debug_server_internal.h"
#include "diag/debug_args.h"
#include "diag/mmio_trace.h"
#include "diag/pc_watch.h"
#include "diag/reg_snapshot_trace.h"
#include "diag/write_trace.h"
#include "diag/debug_thread_trace.h"
#include "diag/frame_history.h"
#include "platform/host_attention.h"
#include "platform/host_clock.h"
#include "platform/net_socket.h"
#include "platform/thread_bounded.h"
#include "platform/thread_setup.h"
#include "platform/value_text.h"

static constexpr size_t k_req_size = DEBUG_REQUEST_BYTES;
static constexpr size_t k_resp_initial = 65536;
static constexpr size_t k_resp_limit = 67108864;

static int s_port = 4370;
static int s_listen = -1;
static int s_listen_err = 0;
static int s_client = -1;  // a persistent client is never kept: one request per connection
static std::atomic<int> s_io_running{0};
// Joined within a deadline; one left keeps its sockets, which are then never closed.
static PlatformThread* s_io_thread = nullptr;
// Its poll wakes on the stop's signal; a reply in hand gets its send time-out.
static constexpr uint32_t k_io_stop_ms = 2000;
static bool s_io_left = false;
// Never destroyed: the I/O thread runs until the process ends unless the
// server is shut down, and may still use them while the exit handlers run.
static std::mutex& s_io_mutex = *new std::mutex;
static std::condition_variable& s_io_req_cv = *new std::condition_variable;
static std::condition_variable& s_io_resp_cv = *new std::condition_variable;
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
// The reply's byte block, spelled out as hexadecimal digits at s_resp_hex_at
// of the text by the I/O thread rather than here (debug_server_send_hex_line).
static uint8_t* s_resp_hex = nullptr;
static size_t s_resp_hex_count = 0;
static size_t s_resp_hex_at = 0;
static std::atomic<uint64_t> s_tcp_send_stall_ms{0};
static int s_busy_timeout_ms = 30000;

// Makes room for need bytes of reply text; 0 when the reply would pass its
// ceiling (64 MiB, the byte block's digits counted) or memory ran out.
static int resp_reserve(size_t need) {
    if (need + 2 * s_resp_hex_count > k_resp_limit) return 0;
    if (need <= s_resp_cap) return 1;
    size_t cap = s_resp_cap ? s_resp_cap : k_resp_initial;
    while (cap < need) cap *= 2;
    char* grown = static_cast<char*>(std::realloc(s_resp_buf, cap));
    if (!grown) return 0;
    s_resp_buf = grown;
    s_resp_cap = cap;
    return 1;
}

static void resp_append(const char* text, size_t len, bool line_feed) {
    std::memcpy(s_resp_buf + s_resp_len, text, len);
    s_resp_len += len;
    if (line_feed) s_resp_buf[s_resp_len++] = '\n';
    s_resp_buf[s_resp_len] = '\0';
}

// Empties the reply: its text and its byte block.
static void resp_clear() {
    s_resp_len = 0;
    if (s_resp_buf) s_resp_buf[0] = '\0';
    std::free(s_resp_hex);
    s_resp_hex = nullptr;
    s_resp_hex_count = s_resp_hex_at = 0;
}

void debug_server_send_line(const char* text) {
    if (!s_in_command || !text) return;
    size_t len = std::strlen(text);
    if (!resp_reserve(s_resp_len + len + 2)) return;
    resp_append(text, len, true);
}

void debug_server_send_hex_line(const char* head, uint8_t* bytes, size_t count, const char* tail) {
    const size_t head_len = std::strlen(head), tail_len = std::strlen(tail);
    const size_t need = s_resp_len + head_len + tail_len + 2;
    if (!s_in_command || s_resp_hex || count > k_resp_limit / 2 || need + 2 * count > k_resp_limit ||
        !resp_reserve(need)) {
        // Outside a command, or a second block: the line is dropped as a line past the ceiling is.
        std::free(bytes);
        return;
    }
    resp_append(head, head_len, false);
    s_resp_hex = bytes;
    s_resp_hex_count = count;
    s_resp_hex_at = s_resp_len;
    resp_append(tail, tail_len, true);
}

void debug_hex_encode(char* out, const uint8_t* bytes, size_t count, bool upper) {
    const char* k_digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = k_digits[bytes[i] >> 4];
        out[2 * i + 1] = k_digits[bytes[i] & 15];
    }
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
    std::string escaped;
    json_escape_append(&escaped, text ? text : "");
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, escaped.c_str());
}

void debug_server_send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// ---- The hand-over, as the I/O thread sees it ----

int debug_handover_take_reply(uint64_t* seq, char** text, size_t* size) {
    uint8_t* bytes = nullptr;
    size_t count = 0, at = 0;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        if (s_io_state.load() != 2) return 0;
        *seq = s_io_seq;
        count = s_resp_hex ? s_resp_hex_count : 0;
        at = s_resp_hex_at;
        *size = s_resp_len + 2 * count;
        *text = *size ? static_cast<char*>(std::malloc(*size)) : nullptr;
        if (*text) {
            std::memcpy(*text, s_resp_buf, at);
            std::memcpy(*text + at + 2 * count, s_resp_buf + at, s_resp_len - at);
        }
        // The block is this thread's now: the emulation thread goes on at once.
        bytes = s_resp_hex;
        s_resp_hex = nullptr;
        s_resp_hex_count = s_resp_hex_at = 0;
        s_io_state.store(0);
        s_io_resp_cv.notify_all();
    }
    if (*text && count) debug_hex_encode(*text + at, bytes, count, false);
    std::free(bytes);
    return 1;
}

uint64_t debug_handover_post(const char* request, size_t size) {
    std::lock_guard<std::mutex> lock(s_io_mutex);
    std::memcpy(s_io_req, request, size < k_req_size ? size : k_req_size - 1);
    s_io_req[size < k_req_size ? size : k_req_size - 1] = '\0';
    const uint64_t seq = ++s_io_seq;
    s_io_state.store(1, std::memory_order_release);
    s_io_req_cv.notify_all();
    // Taken at the guest's next slice too: a guest stuck where no host poll comes still answers ("quit" among all).
    platform_attention_raise();
    return seq;
}

void debug_server_note_send_ms(uint64_t ms) { s_tcp_send_stall_ms.fetch_add(ms, std::memory_order_relaxed); }

void debug_handover_sent(uint64_t seq) {
    std::lock_guard<std::mutex> lock(s_io_mutex);
    if (seq > s_io_sent_seq) s_io_sent_seq = seq;
    s_io_resp_cv.notify_all();
}

int debug_handover_busy_timeout_ms() { return s_busy_timeout_ms; }

static void io_thread_main() {
    platform_thread_name_self("psx-dbg-io");
    debug_io_serve(s_listen, s_wake_read, &s_io_running);
}

static constexpr size_t k_max_added_families = 16;
static DebugCommandFamily s_added_families[k_max_added_families];
static size_t s_added_count = 0;

int debug_server_add_commands(DebugCommandFamily family) {
    for (size_t i = 0; i < s_added_count; ++i)
        if (s_added_families[i] == family) return 1;
    if (!family || s_added_count == k_max_added_families) return 0;
    s_added_families[s_added_count++] = family;
    return 1;
}

static const DebugCommand* find_in(DebugCommandFamily family, const char* name) {
    size_t count = 0;
    const DebugCommand* rows = family(&count);
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(rows[i].name, name) == 0) return &rows[i];
    return nullptr;
}

static const DebugCommand* find_command(const char* name) {
    static const DebugCommandFamily k_families[] = {debug_commands_profiling, debug_commands_rings,
                                                    debug_commands_run_control, debug_commands_input,
                                                    debug_commands_frames, debug_commands_server_traces,
                                                    debug_commands_write_trace, debug_commands_mmio_trace,
                                                    debug_commands_pc_watch, debug_commands_interp_watch,
                                                    debug_commands_guest_rings, debug_commands_reg_snapshot,
                                                    debug_commands_probe};
    for (DebugCommandFamily family : k_families)
        if (const DebugCommand* c = find_in(family, name)) return c;
    for (size_t i = 0; i < s_added_count; ++i)
        if (const DebugCommand* c = find_in(s_added_families[i], name)) return c;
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
    resp_clear();
    s_in_command = 1;
    debug_args_begin();
    // The request is read whole and checked against its command's arguments
    // before the command runs; a refused one runs nothing.
    static DebugRequest& s_request = *new DebugRequest;  // never destroyed: "quit" exits inside a command
    std::string why;
    const bool read = debug_request_read(req, &s_request, &why);
    const int id = s_request.id;  // kept where the request has one, also when it is refused
    if (!read) {
        debug_server_send_error(id, why.c_str());
    } else {
        debug_request_set_current(req, &s_request);
        const DebugCommand* command = find_command(s_request.command.c_str());
        if (!command)
            debug_server_send_error(id, ("unknown command: " + value_quote(s_request.command)).c_str());
        else if (!debug_request_check_args(s_request, &why))
            debug_server_send_error(id, why.c_str());
        else
            command->handler(id, req);
        debug_request_set_current(nullptr, nullptr);
    }
    if (const char* refusal = debug_args_refusal()) {
        // Whatever the command answered, a bad argument makes the reply its failure.
        resp_clear();
        debug_server_send_error(id, refusal);
    }
    s_in_command = 0;
    std::lock_guard<std::mutex> lock(s_io_mutex);
    // A request posted while this one ran (after a busy time-out) stays pending.
    if (s_io_state.load() == 1 && seq == s_io_seq) {
        s_io_state.store(2, std::memory_order_release);
        s_io_resp_cv.notify_all();
        net_wakeup_signal(s_wake_write);
    }
}

void debug_server_wait_request(uint32_t ms) {
    if (!s_started.load(std::memory_order_relaxed)) return platform_sleep_ms(ms);
    std::unique_lock<std::mutex> lock(s_io_mutex);
    s_io_req_cv.wait_for(lock, std::chrono::milliseconds(ms), [] { return s_io_state.load() == 1; });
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
    if (s_listen >= 0) return !s_io_left;
    const char* stage = "socket";
    s_listen = net_listen_loopback(s_port, DEBUG_MAX_CONNECTIONS, &s_listen_err, &stage);
    if (s_listen < 0) {
        if (std::strcmp(stage, "socket") == 0)
            std::printf("vandrel: debug server socket() FAILED\n");
        else
            std::printf("vandrel: debug server bind(%d) FAILED\n", s_port);
        // The cause on a line of its own: a port another program holds reads
        // differently from one the system refuses.
        std::printf("vandrel: debug server: %s() on 127.0.0.1:%d: %s\n", stage, s_port, std::strerror(s_listen_err));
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
        s_io_thread = platform_thread_start("the debug server's I/O thread", io_thread_main);
        if (!s_io_thread) s_io_running.store(0);
    }
    debug_run_control_on_start();
    // The trace stores: allocated on the first start, emptied on every start.
    if (!frame_history_start()) std::fprintf(stderr, "vandrel: debug server: no memory for the frame history\n");
    debug_server_evcb_ring_start();
    if (!write_trace_start()) std::fprintf(stderr, "vandrel: debug server: no memory for the write trace\n");
    pc_watch_start();
    reg_snapshot_traces_start();
    if (!mmio_trace_start()) std::fprintf(stderr, "vandrel: debug server: no memory for the MMIO trace\n");
    debug_server_install_freeze_sections();
    s_started.store(1, std::memory_order_release);
    return 1;
}

void debug_server_shutdown() {
    // The stores stay readable (freeze dumps); they stop taking records.
    psx_trace_writes_set(0);
    g_psx_trace_mmio = 0;
    g_psx_trace_pcs = 0;
    s_io_running.store(0);
    if (s_io_left) return;
    if (s_io_thread) {
        {
            std::lock_guard<std::mutex> lock(s_io_mutex);
            s_io_resp_cv.notify_all();
        }
        net_wakeup_signal(s_wake_write);
        // A thread left may still use its sockets: they stay open, and no
        // server starts again on them.
        if (!platform_thread_join_within(&s_io_thread, k_io_stop_ms)) {
            s_io_left = true;
            return;
        }
    }
    net_close_listener(s_listen);
    s_listen = -1;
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
