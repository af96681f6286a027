// The frame-history commands: the per-frame machine records, the snapshot
// regions, the armed-frame read recording and the frame fingerprints.
#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "diag/frame_history.h"

// Connects the frame-history commands to the functions that build their replies. Each handler
// parses its arguments, lets a reply function fill a string, and ends here, where a non-null error
// text is sent instead of the members. No state is kept in between; the handlers are reached
// through the table at the end.
static void answer(int id, const char* error, const std::string& members) {
    if (error) return debug_server_send_error(id, error);
    debug_reply_members(id, members);
}

// Sets no bounds, unlike debug_arg_count. The value passes through int, so a fallback has to fit
// in one.
static int64_t arg(const char* req, const char* key, int64_t fallback) { return json_get_int(req, key, static_cast<int>(fallback)); }

static int addr_arg(const char* req, uint32_t* out) { return debug_arg_hex(req, "addr", out); }

static void cmd_frame(int id, const char*) {
    std::string m;
    // The string is taken by reference, so it is read only after frame_reply has filled it.
    // Passing it by value could copy it while still empty, as argument order is not fixed.
    answer(id, frame_reply(&m), m);
}

static void cmd_history(int id, const char*) {
    std::string m;
    answer(id, history_reply(&m), m);
}

static void cmd_get_frame(int id, const char* req) {
    std::string m;
    // The fallback of -1 lies outside the accepted range of 0 upwards, so an omitted frame stays
    // distinct from frame 0.
    answer(id, get_frame_reply(&m, debug_arg_count(req, "frame", -1, 0, INT32_MAX)), m);
}

static void cmd_frame_range(int id, const char* req) {
    std::string m;
    answer(id, frame_range_reply(&m, arg(req, "start", -1), arg(req, "end", -1)), m);
}

static void cmd_frame_timeseries(int id, const char* req) {
    std::string m;
    answer(id, frame_timeseries_reply(&m, arg(req, "start", -1), arg(req, "end", -1)), m);
}

static void cmd_first_failure(int id, const char*) {
    std::string m;
    answer(id, first_failure_reply(&m), m);
}

static void cmd_set_snapshot(int id, const char* req) {
    std::string m;
    uint32_t addr = 0;
    // Passed on beside the address, so that a missing addr can be told from address 0.
    int has_addr = addr_arg(req, &addr);
    answer(id, set_snapshot_reply(&m, arg(req, "slot", -1), has_addr, addr), m);
}

static void cmd_get_snapshots(int id, const char*) {
    std::string m;
    answer(id, get_snapshots_reply(&m), m);
}

static void cmd_read_frame_ram(int id, const char* req) {
    std::string m;
    uint32_t addr = 0;
    int has_addr = addr_arg(req, &addr);
    answer(id, read_frame_ram_reply(&m, debug_arg_count(req, "frame", -1, 0, INT32_MAX), has_addr, addr, debug_arg_count(req, "len", 1, 1, k_snapshot_bytes)),
           m);
}

static void cmd_record_frame(int id, const char* req) {
    std::string m;
    // Here -1 is inside the accepted range, so a client may send it outright as well as leave the
    // frame out.
    answer(id, record_frame_reply(&m, debug_arg_count(req, "frame", -1, -1, INT32_MAX)), m);
}

static void cmd_record_frame_dump(int id, const char* req) {
    std::string m;
    // Offset and count let a client ask for a long recording in pieces of up to 4000, while kind
    // goes through without bounds.
    answer(id,
           record_frame_dump_reply(&m, debug_arg_count(req, "offset", 0, 0, INT32_MAX),
                                   debug_arg_count(req, "count", 1500, 1, 4000), arg(req, "kind", -1)),
           m);
}

static void cmd_record_reads_dump(int id, const char* req) {
    std::string m;
    answer(id,
           record_reads_dump_reply(&m, debug_arg_count(req, "offset", 0, 0, INT32_MAX),
                                   debug_arg_count(req, "count", 1500, 1, 4000)),
           m);
}

static void cmd_frame_fingerprint(int id, const char* req) {
    std::string m;
    // The count is bounded by the ring's size, whereas the two frame limits default to -1 when
    // omitted.
    answer(id,
           frame_fingerprint_reply(&m, debug_arg_count(req, "count", 1024, 1, k_fp_ring_size), arg(req, "frame_lo", -1),
                                   arg(req, "frame_hi", -1)),
           m);
}

// Row order is independent of the order of the handlers above; the name is what ties a request to
// its function.
static const DebugCommand k_frames_commands[] = {
    {"frame", cmd_frame},
    {"frame_fingerprint", cmd_frame_fingerprint},
    {"record_frame", cmd_record_frame},
    {"record_frame_dump", cmd_record_frame_dump},
    {"record_reads_dump", cmd_record_reads_dump},
    {"history", cmd_history},
    {"get_frame", cmd_get_frame},
    {"frame_range", cmd_frame_range},
    {"frame_timeseries", cmd_frame_timeseries},
    {"first_failure", cmd_first_failure},
    {"read_frame_ram", cmd_read_frame_ram},
    {"set_snapshot", cmd_set_snapshot},
    {"get_snapshots", cmd_get_snapshots},
};

// The only function here visible to other sources. It hands out the static table itself, so the
// caller has nothing to free.
const DebugCommand* debug_commands_frames(size_t* count) {
    *count = sizeof k_frames_commands / sizeof k_frames_commands[0];
    return k_frames_commands;
}
