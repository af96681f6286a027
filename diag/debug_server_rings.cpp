// Debug commands over the event ring and the device trace.
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag/debug_file_out.h"
#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "diag/device_trace.h"
#include "diag/event_ring.h"

static void cmd_event_ring_dump(int id, const char* req) {
    char path[512];
    // The name is settled before the ring is touched, so a refused path writes no file.
    if (!debug_arg_out_name(req, "path", "event_ring.json", path)) return debug_server_send_error(id, k_debug_out_refused);
    int entries = event_ring_dump_file(path);
    // A negative result stands for the failed open; an empty ring is still a success and is
    // reported with zero entries.
    if (entries < 0) return debug_server_send_error(id, "event_ring file open failed");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, debug_name_shown(path).c_str(),
                          entries);
}

static void cmd_event_ring_tail(int id, const char* req) {
    const int n = static_cast<int>(debug_arg_count(req, "n", 64, 1, 4000));
    // The argument helpers answer a refused request themselves, so a second reply must not be sent
    // here.
    if (debug_args_refused()) return;
    // Allows 256 bytes an entry plus two entries' worth for the text around them: n = 64 gives 66
    // * 256 = 16896 bytes.
    size_t size = (static_cast<size_t>(n) + 2) * 256;
    char* text = static_cast<char*>(std::malloc(size));
    if (!text) return debug_server_send_error(id, "alloc failed");
    // Without a usable dump the reply still needs a JSON value after "ring", so an empty object
    // takes its place.
    if (event_ring_dump_json(text, size, n) <= 0) std::strcpy(text, "{}");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, text);
    std::free(text);
}

static void cmd_event_ring_clear(int id, const char*) {
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}", id);
}

static void cmd_devtrace_ctl(int id, const char* req) {
    // The default arm of -1 matches neither 0 nor 1, so a request without "arm" leaves the trace
    // armed or disarmed as it was.
    std::string members = device_trace_ctl_reply(json_get_int(req, "reset", 0), json_get_int(req, "arm", -1));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members.c_str());
}

static void cmd_devtrace_dump(int id, const char* req) {
    // The upper bound is exclusive, and the defaults leave the window as wide as it can be.
    uint64_t cyc_lo = 0, cyc_hi = UINT64_MAX;
    debug_arg_u64(req, "cyc_lo", &cyc_lo);
    debug_arg_u64(req, "cyc_hi", &cyc_hi);
    const int64_t count = debug_arg_count(req, "count", 65536, 1, k_device_trace_size);
    if (debug_args_refused()) return;
    std::string members;
    // A src of -1 turns the source filter off; failure here means only that the record buffer
    // could not be allocated.
    if (!device_trace_dump_reply(&members, count, cyc_lo, cyc_hi,
                                 json_get_int(req, "src", -1)))
        return debug_server_send_error(id, "oom");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members.c_str());
}

static const DebugCommand k_rings_commands[] = {
    {"devtrace_dump", cmd_devtrace_dump},
    {"devtrace_ctl", cmd_devtrace_ctl},
    {"event_ring_dump", cmd_event_ring_dump},
    {"event_ring_tail", cmd_event_ring_tail},
    {"event_ring_clear", cmd_event_ring_clear},
};

const DebugCommand* debug_commands_rings(size_t* count) {
    *count = sizeof k_rings_commands / sizeof k_rings_commands[0];
    return k_rings_commands;
}
