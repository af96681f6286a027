// Commands over the interpreter's watches: the instruction-log freeze and the
// call/return watch, which the interpreter and the dispatcher act on, and the
// single-event watches (s3 smear, return-address load, freeze on target) and
// the capture-freeze frame, which nothing records yet: the commands keep and
// show their settings.
#include <string>

#include "core/frame_counters.h"
#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_logs.h"
#include "exec/xprobe.h"
#include "platform/diag_text.h"

// The statics below keep what the commands set and show. Each snapshot has a valid flag beside it,
// and a new setting clears just that flag, so the other fields hold their old contents and count
// for something only while the flag is 1.
static uint32_t s_freeze_on_target = 0;
static int s_freeze_snap_valid = 0;
static uint32_t s_freeze_snap_pc = 0, s_freeze_snap_insn = 0, s_freeze_snap_tcb = 0, s_freeze_snap_gpr[32];
static uint32_t s_s3_smear_lo = 0, s_s3_smear_hi = 0, s_s3_smear_excl = 0;
static int s_s3_smear_valid = 0;
static uint32_t s_s3_smear_pc = 0, s_s3_smear_insn = 0, s_s3_smear_old = 0, s_s3_smear_new = 0, s_s3_smear_tgt = 0,
                s_s3_smear_frame = 0;
static uint32_t s_ra_load_watch = 0;
static int s_ra_load_snap_valid = 0;
static uint32_t s_ra_load_snap_pc = 0, s_ra_load_snap_insn = 0, s_ra_load_snap_before_ra = 0,
                s_ra_load_snap_srcaddr = 0, s_ra_load_snap_gpr[32];
static uint32_t s_capture_freeze_frame = 0;

// Appends the member "regs" with no comma on either side, so the text before it has to end in one.
// gpr must hold 32 words in MIPS register order, since the index picks both the name and the
// value: gpr[4] is shown as a0 and gpr[31] as ra.
static void append_regs(std::string* m, const uint32_t* gpr) {
    static const char* const k_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                            "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                            "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    *m += "\"regs\":{";
    for (int i = 0; i < 32; ++i) diag_text_append(m, "%s\"%s\":\"0x%08X\"", i ? "," : "", k_names[i], gpr[i]);
    m->push_back('}');
}

static void cmd_insn_freeze(int id, const char* req) {
    // Starts from the current address, so a request without "addr" keeps it. "nth" is not kept in
    // the same way: left out, it goes back to 1.
    uint32_t addr = g_insn_freeze_addr;
    // Drops the top three bits, which select the MIPS segment: 0x80012340 and 0xA0012340 both
    // become 0x00012340.
    if (debug_arg_hex(req, "addr", &addr)) addr &= 0x1FFFFFFFu;
    const int nth = json_get_int(req, "nth", 1);
    // Both arguments are read before this test and the globals are written after it, so a refused
    // request changes none of them.
    if (debug_args_refused()) return;  // the freeze stays as it was
    g_insn_freeze_addr = addr;
    g_insn_freeze_nth = static_cast<uint32_t>(nth);
    // An accepted request restarts the count and releases the log even if it names no address, so
    // a repeat with the same settings begins afresh.
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}", id, g_insn_freeze_addr,
                          g_insn_freeze_nth);
}

static void cmd_insn_freeze_status(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
                          "\"insn_log_seq\":%llu}",
                          id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen,
                          debug_ull(g_dirty_ram_insn_log_seq));
}

// Unlike "insn_freeze", this stores the target with all its bits. Without "target" the old one
// stays, yet the log is still released and the snapshot still marked invalid.
static void cmd_insn_freeze_target(int id, const char* req) {
    uint32_t target = s_freeze_on_target;
    debug_arg_hex(req, "target", &target);
    if (debug_args_refused()) return;
    s_freeze_on_target = target;
    // This flag is shared with "insn_freeze": either command releases a log that the other one's
    // condition froze.
    g_insn_log_frozen = 0;
    s_freeze_snap_valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}", id, s_freeze_on_target);
}

// Sends the registers whether or not the snapshot is valid, so a reader has to look at "valid"
// first. "target" is the present setting and not part of the snapshot.
static void cmd_insn_freeze_snapshot(int id, const char*) {
    std::string m;
    diag_text_append(&m, "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\",\"target\":\"0x%08X\",",
                     s_freeze_snap_valid, s_freeze_snap_pc, s_freeze_snap_insn, s_freeze_snap_tcb, s_freeze_on_target);
    append_regs(&m, s_freeze_snap_gpr);
    debug_reply_members(id, m);
}

// "lo" decides between setting and asking: without it the window stays and the reply just shows
// it, even when "hi" or "excl" is given.
static void cmd_s3_smear_watch(int id, const char* req) {
    uint32_t lo = 0, hi = 0, excl = 0;
    const int has_lo = debug_arg_hex(req, "lo", &lo);
    debug_arg_hex(req, "hi", &hi);
    debug_arg_hex(req, "excl", &excl);
    if (debug_args_refused()) return;
    if (has_lo) {
        // All three are replaced together, and those left out become 0. So lo=0x1000 alone gives
        // hi 0, an empty window that the reply shows as not armed.
        s_s3_smear_lo = lo, s_s3_smear_hi = hi, s_s3_smear_excl = excl;
        s_s3_smear_valid = 0;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                          "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\","
                          "\"s3_new\":\"0x%08X\",\"call_target\":\"0x%08X\",\"frame\":%u}",
                          id, debug_bool(s_s3_smear_lo < s_s3_smear_hi), s_s3_smear_lo, s_s3_smear_hi,
                          s_s3_smear_excl, s_s3_smear_valid, s_s3_smear_pc, s_s3_smear_insn, s_s3_smear_old,
                          s_s3_smear_new, s_s3_smear_tgt, s_s3_smear_frame);
}

static void cmd_ra_load_watch(int id, const char* req) {
    uint32_t value = 0;
    const int has_value = debug_arg_hex(req, "value", &value);
    if (debug_args_refused()) return;
    // The comma operator puts both assignments under the if. An explicit value of 0 is stored like
    // any other; a request without "value" merely asks.
    if (has_value) s_ra_load_watch = value, s_ra_load_snap_valid = 0;
    std::string m;
    diag_text_append(&m,
                     "\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
                     "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",",
                     s_ra_load_watch, s_ra_load_snap_valid, s_ra_load_snap_pc, s_ra_load_snap_insn,
                     s_ra_load_snap_before_ra, s_ra_load_snap_srcaddr);
    append_regs(&m, s_ra_load_snap_gpr);
    debug_reply_members(id, m);
}

// Sets the empty window, which the lo < hi tests below report as not armed. The ring is cleared
// too, so records that are still wanted have to be fetched before disarming.
static void callret_disarm() {
    g_callret_lo = g_callret_hi = 0;
    trace_ring_clear(g_callret_ring);
}

// The cases are tried in order: disarm, set a window, refuse "lo" alone, and otherwise list the
// ring. "hi" alone matches none of the first three and so gets the listing.
static void cmd_callret_watch(int id, const char* req) {
    int disarm = 0;
    debug_arg_switch(req, "disarm", &disarm);
    uint32_t lo = 0, hi = 0;
    int has_lo = debug_arg_hex(req, "lo", &lo), has_hi = debug_arg_hex(req, "hi", &hi);
    if (debug_args_refused()) return;
    // "disarm" wins over any window in the same request. lo=0 disarms just when "hi" is absent;
    // lo=0 with hi=0x1000 is an ordinary window starting at address 0.
    if (disarm || (has_lo && !has_hi && lo == 0)) {
        callret_disarm();
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"%s}", id,
            disarm ? "" : ",\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"");
    }
    // An empty window is stored as well, and clears the ring like a real one; the reply then says
    // armed false and adds the note.
    if (has_lo && has_hi) {
        g_callret_lo = lo, g_callret_hi = hi;
        trace_ring_clear(g_callret_ring);
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}", id, lo,
                                     hi, debug_bool(lo < hi),
                                     lo < hi ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    }
    if (has_lo)
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
            "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}",
            id, debug_bool(g_callret_lo < g_callret_hi), g_callret_lo, g_callret_hi);
    const uint64_t total = trace_ring_total(g_callret_ring);
    // The listing covers the newest records, oldest of them first. If the ring held 4 and the
    // total were 10, n would be 4 and the loop would ask for records 6 to 9.
    const uint64_t n = total < uint64_t{CALLRET_RING} ? total : uint64_t{CALLRET_RING};
    std::string m;
    diag_text_append(&m, "\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[",
                     debug_bool(g_callret_lo < g_callret_hi), g_callret_lo, g_callret_hi, debug_ull(total));
    for (uint64_t i = 0; i < n; ++i) {
        const CallRetRecord& r = *trace_ring_at(g_callret_ring, total - n + i);
        diag_text_append(&m,
                         "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
                         "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\","
                         "\"ra_a\":\"0x%08X\",\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\","
                         "\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,"
                         "\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
                         i ? "," : "", debug_ull(r.cyc), r.f, r.pc, r.tgt, r.path, r.sp_b, r.ra_b, r.s0_b, r.s3_b,
                         r.pc_a,
                         r.ra_a, r.sp_a, r.s0_a, r.s3_a, r.v0_a, r.bail, r.rfe, r.esc, r.in_exc, r.dstatic, r.dblocks,
                         r.dexc, r.last_func);
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// -1 stands for no "frame" given and leaves the setting alone. Frame 0 is accepted and means no
// freeze, as the test in the reply excludes it.
static void cmd_capture_freeze(int id, const char* req) {
    const int64_t frame = debug_arg_count(req, "frame", -1, 0, INT32_MAX);
    if (frame >= 0) s_capture_freeze_frame = static_cast<uint32_t>(frame);
    const uint32_t cur = static_cast<uint32_t>(s_frame_count);
    // "frozen" is worked out here from the two numbers: with a freeze frame of 100 it is 0 at
    // frame 99 and 1 from frame 100 on.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          s_capture_freeze_frame, cur, s_capture_freeze_frame != 0 && s_capture_freeze_frame <= cur);
}

static const DebugCommand k_interp_watch_commands[] = {
    {"insn_freeze", cmd_insn_freeze},
    {"insn_freeze_status", cmd_insn_freeze_status},
    {"insn_freeze_target", cmd_insn_freeze_target},
    {"insn_freeze_snapshot", cmd_insn_freeze_snapshot},
    {"s3_smear_watch", cmd_s3_smear_watch},
    {"callret_watch", debug_oom_guarded<cmd_callret_watch>},
    {"ra_load_watch", cmd_ra_load_watch},
    {"capture_freeze", cmd_capture_freeze},
};

// The count is in entries, not bytes. The table is static, so the pointer stays good after the
// return.
const DebugCommand* debug_commands_interp_watch(size_t* count) {
    *count = sizeof k_interp_watch_commands / sizeof k_interp_watch_commands[0];
    return k_interp_watch_commands;
}
