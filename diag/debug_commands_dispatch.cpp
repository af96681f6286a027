// Dispatch and function-trace commands: the dispatcher's counters, the
// addresses nothing could run, the server's function entry and exit trace, and
// the dispatcher's entry trace of armed targets.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/frame_counters.h"
#include "diag/crash_trace.h"
#include "diag/debug_commands_machine.h"
#include "diag/debug_reply.h"
#include "diag/debug_server.h"
#include "exec/fntrace.h"
#include "platform/diag_text.h"
#include "platform/number_text.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"

namespace {

// Answers debug-server commands about dispatching by turning counters and trace records kept
// elsewhere into JSON members. A handler reads its arguments from the request text, appends to a
// string and passes that to a reply helper under the request's id. The fn_ commands work on the
// state in s_fn, while the fntrace_ commands work on a separate ring with its own list of armed
// targets. Long listings stop early once the reply has no more room, so a client may get fewer
// records than it asked for.
constexpr uint64_t k_fn_capacity = 262144;
constexpr uint64_t k_unknown_capacity = 65536;

// The server's function entry and exit trace. Nothing in this program records
// into it; the commands report and reset it as it stands.
struct FnTraceState {
    // Totals ever counted, not positions in a ring; the window code derives the oldest sequence
    // number still held from them.
    uint64_t entry_seq, exit_seq;
    int32_t stack_top;
    uint64_t unmatched_returns, stack_overflows, tail_calls, direct_seen, direct_no_cpu, direct_filtered;
    uint32_t filter_lo, filter_hi;
    int active;
    int filter_read;  // PSX_FN_FILTER was looked at
};
// The initialiser is positional, so adding or reordering fields moves the 0xFFFFFFFF away from
// filter_hi. Together with a filter_lo of zero it makes the widest starting range.
FnTraceState s_fn = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 0, 0};

// PSX_FN_FILTER: "lo,hi" (value_list_range32), the filter's first range.
void read_fn_filter_env() {
    // The variable is looked at once, on the first command that needs the filter. The flag is set
    // before parsing, so a malformed value is reported to stderr once and not on each later
    // command.
    if (s_fn.filter_read) return;
    s_fn.filter_read = 1;
    const char* v = psx_env_nonempty("PSX_FN_FILTER");
    if (!v) return;
    uint32_t lo = 0, hi = 0;
    std::string why;
    // Parsing goes into locals, so a refused value leaves the current bounds untouched. A good
    // value sets the bounds only; active stays as it was.
    if (!value_list_range32(v, PSX_NUMBER_WHOLE, &lo, &hi, &why)) {
        std::fprintf(stderr, "vandrel: PSX_FN_FILTER: %s; no filter is set\n", why.c_str());
        return;
    }
    s_fn.filter_lo = lo;
    s_fn.filter_hi = hi;
}

void cmd_dispatch_stats(int id, const char*) {
    std::string m;
    diag_text_append(&m, "\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%u", debug_ull(g_dispatch_static_hits),
                     debug_ull(crash_trace_unknown_seq_get()), crash_trace_unknown_unique_count());
    debug_reply_members(id, m);
}

// The dispatched-address table is never filled in this program: every look-up misses.
void cmd_dispatch_check(int id, const char* req) {
    uint32_t addr = 0;
    debug_arg_number(req, "addr", PSX_NUMBER_C, &addr);
    std::string m;
    diag_text_append(&m, "\"addr\":\"0x%08X\",\"found\":false,\"total\":0", addr);
    debug_reply_members(id, m);
}

// A constant empty listing, with the list still present so that a client can parse it like a
// filled one.
void cmd_dispatch_tail(int id, const char*) { debug_reply_members(id, "\"total\":0,\"count\":0,\"addrs\":[]"); }

// Has two forms: with a tail of one or more it lists the latest records oldest first, otherwise it
// sums up by physical address, largest count first.
void cmd_unknown_dispatch_log(int id, const char* req) {
    const int64_t tail = debug_arg_count(req, "tail", 0, 0, k_unknown_capacity);
    const uint64_t total = crash_trace_unknown_seq_get();
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"unique\":%u,", debug_ull(total), crash_trace_unknown_unique_count());
    if (tail >= 1) {
        uint64_t n = static_cast<uint64_t>(tail);
        if (n > k_unknown_capacity) n = k_unknown_capacity;
        // Capping at total keeps total - n from wrapping below zero. With 10 records and a tail of
        // 50, n becomes 10 and the loop runs over sequence numbers 0 to 9.
        if (n > total) n = total;
        diag_text_append(&m, "\"tail\":%llu,\"entries\":[", debug_ull(n));
        for (uint64_t s = total - n; s < total && debug_reply_has_room(m); ++s) {
            UnknownDispatchRecord r;
            crash_trace_unknown_get(&r, s);
            diag_text_append(&m,
                             "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\","
                             "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
                             s == total - n ? "" : ",", debug_ull(r.seq), r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
        }
        m.push_back(']');
        return debug_reply_members(id, m);
    }
    m += "\"summary\":[";
    uint32_t phys = 0;
    uint64_t count = 0;
    // The call takes no index, so progress from one address to the next lives in the crash-trace
    // state, which this loop uses up. At most 200 addresses are listed.
    for (int i = 0; i < 200 && debug_reply_has_room(m) && crash_trace_unknown_take_largest(&phys, &count); ++i)
        diag_text_append(&m, "%s{\"phys\":\"0x%08X\",\"count\":%llu}", i ? "," : "", phys, debug_ull(count));
    m.push_back(']');
    // Must follow the loop however it ended, because taking the largest entries disturbs the
    // counts that the next summary and the unique count depend on.
    crash_trace_unknown_rebuild();
    debug_reply_members(id, m);
}

void cmd_fn_filter(int id, const char* req) {
    // The environment has to be read before the new bounds are stored. Otherwise a later fn_stats
    // would do the first read and overwrite what this command set.
    read_fn_filter_env();
    // Starting from the current bounds lets a request change one end and keep the other.
    uint32_t lo = s_fn.filter_lo, hi = s_fn.filter_hi;
    debug_arg_hex(req, "lo", &lo);
    debug_arg_hex(req, "hi", &hi);
    // Leaves before anything is stored, so a refused argument changes neither the bounds nor the
    // active flag.
    if (debug_args_refused()) return;
    s_fn.filter_lo = lo, s_fn.filter_hi = hi;
    s_fn.active = 1;
    std::string m;
    diag_text_append(&m, "\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":1", s_fn.filter_lo, s_fn.filter_hi);
    debug_reply_members(id, m);
}

void cmd_fn_disable(int id, const char*) {
    s_fn.active = 0;
    debug_reply_members(id, "\"active\":0");
}

// Resets the counters only. The filter bounds, the active flag and the note that the environment
// was read all survive.
void cmd_fn_clear(int id, const char*) {
    s_fn.entry_seq = s_fn.exit_seq = 0;
    s_fn.stack_top = 0;
    s_fn.unmatched_returns = s_fn.stack_overflows = s_fn.tail_calls = 0;
    s_fn.direct_seen = s_fn.direct_no_cpu = s_fn.direct_filtered = 0;
    debug_server_send_ok(id);
}

void cmd_fn_stats(int id, const char*) {
    // Makes a filter from the environment show up even when fn_filter was never sent.
    read_fn_filter_env();
    std::string m;
    diag_text_append(&m,
                     "\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,\"unmatched_returns\":%llu,"
                     "\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,\"exit_capacity\":%llu,"
                     "\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":%llu,"
                     "\"direct_no_cpu\":%llu,\"direct_filtered\":%llu",
                     debug_ull(s_fn.entry_seq), debug_ull(s_fn.exit_seq), s_fn.stack_top, debug_ull(s_fn.unmatched_returns),
                     debug_ull(s_fn.stack_overflows), debug_ull(s_fn.tail_calls), debug_ull(k_fn_capacity), debug_ull(k_fn_capacity),
                     s_fn.filter_lo, s_fn.filter_hi, s_fn.active, debug_ull(s_fn.direct_seen), debug_ull(s_fn.direct_no_cpu),
                     debug_ull(s_fn.direct_filtered));
    debug_reply_members(id, m);
}

// The window of an entry or exit listing over a ring that holds no records.
void reply_fn_window(int id, const char* req, uint64_t total) {
    // With a total of 300000 the oldest number is 300000 - 262144 = 37856; up to the capacity it
    // is 0.
    const uint64_t oldest = total > k_fn_capacity ? total - k_fn_capacity : 0;
    uint64_t lo = total > 1048576 ? total - 1048576 : 0, hi = total;
    debug_arg_u64(req, "seq_lo", &lo);
    debug_arg_u64(req, "seq_hi", &hi);
    if (hi > total) hi = total;
    // Also narrows the default start, which reaches back further than the ring. For a total of
    // 2000000 the default is 951424, and this raises it to 1737856.
    if (lo < oldest) lo = oldest;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[],\"emitted\":0",
                     debug_ull(total), debug_ull(oldest), debug_ull(lo), debug_ull(hi));
    debug_reply_members(id, m);
}

void cmd_fn_entry_dump(int id, const char* req) { reply_fn_window(id, req, s_fn.entry_seq); }
void cmd_fn_exit_dump(int id, const char* req) { reply_fn_window(id, req, s_fn.exit_seq); }

void cmd_fn_entry_tail(int id, const char*) {
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"entries\":[],\"emitted\":0", debug_ull(s_fn.entry_seq));
    debug_reply_members(id, m);
}

void cmd_fntrace_arm(int id, const char* req) {
    uint32_t target = 0;
    if (!debug_arg_hex(req, "target", &target)) return debug_server_send_error(id, "missing target");
    fntrace_arm(target);
    // A zero target is still handed to fntrace_arm, but is answered with a plain ok instead of the
    // target and armed count.
    if (!target) return debug_server_send_ok(id);
    std::string m;
    diag_text_append(&m, "\"target\":\"0x%08X\",\"armed\":%u", target, fntrace_arm_count());
    debug_reply_members(id, m);
}

void cmd_fntrace_arm_clear(int id, const char*) {
    fntrace_arm_clear();
    debug_server_send_ok(id);
}

void cmd_fntrace_armed(int id, const char*) {
    const uint32_t n = fntrace_arm_count();
    std::string m;
    diag_text_append(&m, "\"count\":%u,\"targets\":[", n);
    for (uint32_t i = 0; i < n; ++i) diag_text_append(&m, "%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    m.push_back(']');
    debug_reply_members(id, m);
}

void cmd_fntrace_clear(int id, const char*) {
    fntrace_clear();
    debug_server_send_ok(id);
}

void print_fntrace(std::string* m, uint64_t seq, const FntraceEntry& e, bool first) {
    diag_text_append(m,
                     "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                     "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                     first ? "" : ",", debug_ull(seq), e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.s3, e.sp, e.frame);
}

// Lists trace records whose target lies in a half-open range. Giving seq_lo or seq_hi selects a
// window walked oldest first; with neither, the walk starts at the newest record and goes back.
void cmd_fntrace_dump(int id, const char* req) {
    uint32_t target_lo = 0, target_hi = 0xFFFFFFFFu;
    debug_arg_hex(req, "target_lo", &target_lo);
    debug_arg_hex(req, "target_hi", &target_hi);
    // Limits the records printed, not those looked at, so a narrow target range can scan
    // everything held.
    const uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 256, 1, FNTRACE_RING_SIZE));
    const uint64_t total = trace_ring_total(g_fntrace_ring), held = trace_ring_held(g_fntrace_ring);
    uint64_t seq_lo = 0, seq_hi = 0;
    const bool has_lo = debug_arg_u64(req, "seq_lo", &seq_lo), has_hi = debug_arg_u64(req, "seq_hi", &seq_hi);
    const bool window = has_lo || has_hi;
    if (window) {
        // A missing, zero or too large upper end means up to the newest record.
        if (!has_hi || seq_hi < 1 || seq_hi > total) seq_hi = total;
        if (seq_lo < total - held) seq_lo = total - held;
        // Keeps the range from being inverted. With a total of 1000 and 400 held, a window of 100
        // to 500 first has its start raised to 600, then lowered to 500, and so comes out empty.
        if (seq_lo > seq_hi) seq_lo = seq_hi;
    }
    std::string m;
    diag_text_append(&m,
                     "\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"target_lo\":\"0x%08X\","
                     "\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
                     debug_ull(total), debug_ull(held), debug_ull(window ? seq_lo : 0), debug_ull(window ? seq_hi : 0), target_lo, target_hi,
                     fntrace_arm_count());
    uint64_t emitted = 0;
    auto consider = [&](uint64_t s) {
        const FntraceEntry* e = trace_ring_at(g_fntrace_ring, s);
        // The upper bound is exclusive: finding a single target needs target_hi one above it.
        // Sequence numbers for which the ring gives no record are skipped.
        if (!e || e->target < target_lo || e->target >= target_hi) return;
        // The comma depends on what was printed, not on the loop position, so skipped records
        // leave no stray separator.
        print_fntrace(&m, s, *e, emitted == 0);
        ++emitted;
    };
    if (window) {
        for (uint64_t s = seq_lo; s < seq_hi && emitted < count && debug_reply_has_room(m); ++s) consider(s);
    } else {
        // Sequence numbers run up to total - 1, which is why the newest record is at i = 0.
        for (uint64_t i = 0; i < held && emitted < count && debug_reply_has_room(m); ++i) consider(total - 1 - i);
    }
    debug_reply_list_end(id, &m, emitted);
}

// Ties the command names clients send to their handlers; a new handler is unreachable until it has
// a row here.
const DebugCommand k_dispatch_commands[] = {
    {"dispatch_stats", cmd_dispatch_stats},
    {"dispatch_check", cmd_dispatch_check},
    {"dispatch_tail", cmd_dispatch_tail},
    {"unknown_dispatch_log", cmd_unknown_dispatch_log},
    {"fn_filter", cmd_fn_filter},
    {"fn_disable", cmd_fn_disable},
    {"fn_clear", cmd_fn_clear},
    {"fn_stats", cmd_fn_stats},
    {"fn_entry_dump", cmd_fn_entry_dump},
    {"fn_entry_tail", cmd_fn_entry_tail},
    {"fn_exit_dump", cmd_fn_exit_dump},
    {"fntrace_arm", cmd_fntrace_arm},
    {"fntrace_arm_clear", cmd_fntrace_arm_clear},
    {"fntrace_armed", cmd_fntrace_armed},
    {"fntrace_clear", cmd_fntrace_clear},
    {"fntrace_dump", cmd_fntrace_dump},
};

}  // namespace

// The one way out of the unnamed namespace. The count follows the table's size, and the returned
// pointer stays valid for the whole run.
const DebugCommand* debug_commands_dispatch(size_t* count) {
    *count = sizeof k_dispatch_commands / sizeof k_dispatch_commands[0];
    return k_dispatch_commands;
}
