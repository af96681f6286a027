// MMIO read and write rings, their recorders and their commands.
#include "diag/mmio_trace.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu_flags.h"
#include "core/cpu_state.h"
#include "core/diag_hooks.h"
#include "core/frame_counters.h"
#include "core/memory.h"
#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "diag/trace_ranges.h"
#include "platform/diag_text.h"

namespace {
// One recorded register access together with the CPU and interrupt state at that moment; w is the
// access width in bytes, narrowed to 8 bits.
struct MmioTraceRecord {
    uint64_t seq;
    uint32_t addr, val, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
    uint8_t w;
};
// head is the slot the next record goes to, and seq counts the records put since the last clear,
// so it is also the next record's number. records stays null until mmio_trace_start has allocated
// it, which is how the recorders and dumps tell that the ring is missing.
struct MmioRing {
    MmioTraceRecord* records;
    uint32_t head;
    uint64_t seq;
};
// Must stay a power of two (2^18): slots are wrapped by masking with k_cap - 1 instead of a
// modulo.
constexpr uint32_t k_cap = 262144;
constexpr int k_max_read_ranges = 8;
}  // namespace

static MmioRing s_mmio_rtrace{};
static MmioRing s_mmio_trace{};
// Half-open ranges, lo included and hi excluded. Only the first s_mmio_rtrace_range_count entries
// are valid.
static TraceRange s_mmio_rtrace_ranges[k_max_read_ranges];
static int32_t s_mmio_rtrace_range_count = 0;

// Numbering restarts at 0 here too, so sequence numbers are unique only between two clears.
static void ring_clear(MmioRing* ring) {
    if (ring->records) std::memset(ring->records, 0, sizeof(MmioTraceRecord) * k_cap);
    ring->head = 0, ring->seq = 0;
}

bool mmio_trace_start() {
    // The gate is down while rings and ranges are set up and goes up again only at the end, so a
    // failed allocation leaves tracing off.
    g_psx_trace_mmio = 0;
    for (MmioRing* ring : {&s_mmio_rtrace, &s_mmio_trace}) {
        if (ring->records) {
            ring_clear(ring);
            continue;
        }
        ring->records = static_cast<MmioTraceRecord*>(std::calloc(k_cap, sizeof(MmioTraceRecord)));
        // A ring that was already allocated is kept; the next call clears it and tries only the
        // absent one again.
        if (!ring->records) return false;
        ring->head = 0, ring->seq = 0;
    }
    // Restarting drops the ranges that rtrace_arm added: the count goes back to 2, which leaves
    // six slots. The first range covers the four bytes 0x1F801800 to 0x1F801803.
    s_mmio_rtrace_ranges[0] = TraceRange{0x1F801800u, 0x1F801804u};
    s_mmio_rtrace_ranges[1] = TraceRange{0x1F801070u, 0x1F801078u};
    s_mmio_rtrace_range_count = 2;
    g_psx_trace_mmio = 1;
    return true;
}

// Needs an allocated ring; both recorders check that before they call.
static void ring_put(MmioRing* ring, uint32_t address, uint32_t value, uint32_t width) {
    MmioTraceRecord r{};
    r.seq = ring->seq++;
    r.addr = address, r.val = value, r.w = static_cast<uint8_t>(width);
    r.func = g_psx_last_fn_entry, r.pc = g_debug_last_store_pc;
    r.i_stat = i_stat, r.i_mask = i_mask, r.frame = static_cast<uint32_t>(s_frame_count);
    // Without a CPU these fields keep the zeros of r{}. Registers 31, 29 and 4 to 7 are ra, sp and
    // a0 to a3 of the MIPS convention; cop0 12 and 14 are the status register and EPC.
    if (const CPUState* c = debug_cpu_ptr) {
        r.cpu_pc = c->pc, r.ra = c->gpr[31], r.sp = c->gpr[29];
        r.a0 = c->gpr[4], r.a1 = c->gpr[5], r.a2 = c->gpr[6], r.a3 = c->gpr[7];
        r.sr = c->cop0[12], r.epc = c->cop0[14];
    }
    ring->records[ring->head] = r;
    // After slot 262143 the mask brings head back to 0, and from then on each put overwrites the
    // oldest record.
    ring->head = (ring->head + 1) & (k_cap - 1);
}

void mmio_trace_read(uint32_t address, uint32_t value, uint32_t width) {
    if (!s_mmio_rtrace.records) return;
    // An access counts when any of its bytes lies in a range: a 2-byte read at 0x1F801076 ends at
    // 0x1F801078 and matches the second default range, a read at 0x1F801078 does not. The first
    // match returns, so overlapping ranges still give one record.
    for (int32_t i = 0; i < s_mmio_rtrace_range_count; ++i)
        if (address < s_mmio_rtrace_ranges[i].hi && address + width > s_mmio_rtrace_ranges[i].lo)
            return ring_put(&s_mmio_rtrace, address, value, width);
}

void mmio_trace_write(uint32_t address, uint32_t value, uint32_t width) {
    if (s_mmio_trace.records) ring_put(&s_mmio_trace, address, value, width);
}

// ---- commands ----

static void dump_ring(int id, const char* req, const MmioRing& ring, const char* missing) {
    if (!ring.records) return debug_server_send_error(id, missing);
    uint32_t addr = 0;
    int has_addr = debug_arg_hex(req, "addr", &addr);
    // A negative bound, such as the default -1, means no limit on that side.
    int frame_lo = json_get_int(req, "frame_lo", -1), frame_hi = json_get_int(req, "frame_hi", -1);
    uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 65536, 1, k_cap));
    uint64_t total = ring.seq, available = total < k_cap ? total : k_cap;
    bool newest = json_get_int(req, "newest", 0) != 0;
    // A refused argument is answered before the ring is walked.
    if (debug_args_refused()) return;
    // Allows 512 characters a record, capped at 128 MiB: the default 65536 records give a budget
    // of 33554432. The loop tests it before each record, so the last one may run past it.
    uint64_t size = count * 512 + 256;
    if (size > 134217728u) size = 134217728u;
    const size_t budget = static_cast<size_t>(size - 256);
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"available\":%llu,\"entries\":[", debug_ull(total), debug_ull(available));
    // Until the ring has filled, the oldest record is in slot 0; afterwards it is at head, the
    // slot to be overwritten next.
    uint32_t start = total < k_cap ? 0 : ring.head;
    uint64_t emitted = 0;
    // count limits the records that pass the filters, not the slots visited. Without newest, a
    // short count therefore returns the oldest matches.
    for (uint64_t i = 0; i < available && emitted < count && m.size() < budget; ++i) {
        // Walks back from head - 1; adding k_cap first keeps the sum from going below zero, so
        // head 0 and i 0 give slot 262143.
        uint32_t slot = newest ? static_cast<uint32_t>((ring.head + k_cap - 1 - i) & (k_cap - 1))
                               : static_cast<uint32_t>((start + i) & (k_cap - 1));
        const MmioTraceRecord& r = ring.records[slot];
        if (has_addr && r.addr != addr) continue;
        if (frame_lo >= 0 && static_cast<int64_t>(r.frame) < frame_lo) continue;
        if (frame_hi >= 0 && static_cast<int64_t>(r.frame) > frame_hi) continue;
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                         "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                         "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                         "\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                         emitted++ ? "," : "", debug_ull(r.seq), r.addr, r.val, r.func, r.pc, r.cpu_pc, r.ra, r.sp,
                         r.a0,
                         r.a1, r.a2, r.a3, r.sr, r.epc, r.i_stat, r.i_mask, r.frame, r.w);
    }
    debug_reply_list_end(id, &m, emitted);
}

static void cmd_rtrace_dump(int id, const char* req) { dump_ring(id, req, s_mmio_rtrace, "rtrace not initialized"); }
static void cmd_mmio_dump(int id, const char* req) { dump_ring(id, req, s_mmio_trace, "mmio trace not initialized"); }

static void cmd_rtrace_arm(int id, const char* req) {
    uint32_t lo, hi;
    if (!debug_arg_hex(req, "lo", &lo)) return debug_server_send_error(id, "missing lo");
    if (!debug_arg_hex(req, "hi", &hi)) return debug_server_send_error(id, "missing hi");
    if (s_mmio_rtrace_range_count >= k_max_read_ranges) return debug_server_send_error(id, "max ranges reached");
    // Drops the segment bits so that ranges hold physical addresses like the default ones:
    // 0xBF801070 becomes 0x1F801070.
    lo &= 0x1FFFFFFFu, hi &= 0x1FFFFFFFu;
    int slot = s_mmio_rtrace_range_count++;
    s_mmio_rtrace_ranges[slot] = TraceRange{lo, hi};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

static void cmd_rtrace_ranges(int id, const char*) {
    std::string m;
    diag_text_append(&m, "\"count\":%d,\"ranges\":[", s_mmio_rtrace_range_count);
    for (int32_t i = 0; i < s_mmio_rtrace_range_count; ++i)
        diag_text_append(&m, "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i,
                         s_mmio_rtrace_ranges[i].lo, s_mmio_rtrace_ranges[i].hi);
    m.push_back(']');
    debug_reply_members(id, m);
}

static void cmd_rtrace_stats(int id, const char*) {
    uint64_t total = s_mmio_rtrace.seq;
    std::string m;
    // With 262150 records put, the oldest still held is 6 and the newest 262149. Both are 0 for an
    // empty ring and for a single record; total tells these apart.
    diag_text_append(&m, "\"total\":%llu,\"capacity\":%u,\"oldest_seq\":%llu,\"newest_seq\":%llu,\"ranges\":%d",
                     debug_ull(total), k_cap, debug_ull(total >= k_cap ? total - k_cap : 0),
                     debug_ull(total ? total - 1 : 0),
                     s_mmio_rtrace_range_count);
    debug_reply_members(id, m);
}

// Empties the read ring only; the armed ranges stay in force.
static void cmd_rtrace_clear(int id, const char*) {
    ring_clear(&s_mmio_rtrace);
    debug_server_send_ok(id);
}

static void cmd_mmio_clear(int id, const char*) {
    ring_clear(&s_mmio_trace);
    debug_server_send_ok(id);
}

static const DebugCommand k_mmio_trace_commands[] = {
    {"rtrace_arm", cmd_rtrace_arm},
    {"rtrace_ranges", cmd_rtrace_ranges},
    {"rtrace_stats", cmd_rtrace_stats},
    {"rtrace_clear", cmd_rtrace_clear},
    {"rtrace_dump", debug_oom_guarded<cmd_rtrace_dump>},
    {"mmio_dump", debug_oom_guarded<cmd_mmio_dump>},
    {"mmio_clear", cmd_mmio_clear},
};

const DebugCommand* debug_commands_mmio_trace(size_t* count) {
    *count = sizeof k_mmio_trace_commands / sizeof k_mmio_trace_commands[0];
    return k_mmio_trace_commands;
}
