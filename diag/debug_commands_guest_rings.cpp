// Commands over rings the bus and the dispatcher keep for hang hunting: the
// stores to the watched game RAM word, the changes of stack region and the
// latest dispatches.
#include <string>

#include "core/memory.h"
#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "exec/fntrace.h"
#include "platform/diag_text.h"

// Prints the newest records of three trace rings as JSON, oldest first. Each handler reads the
// ring's total, takes the smaller of that and the number of entries wanted, and walks up to the
// newest record by sequence number. That clamp has to precede the lookups, since trace_ring_at is
// called with numbers the ring must still hold. The d44_ring command covers the whole ring, while
// sp_ring and disp_ring take a count.
static void cmd_d44_ring(int id, const char*) {
    const uint64_t total = trace_ring_total(g_d44_ring);
    const uint64_t n = total < uint64_t{PSX_D44_RING_SIZE} ? total : uint64_t{PSX_D44_RING_SIZE};
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"entries\":[", debug_ull(total));
    for (uint64_t i = 0; i < n && m.size() < 7936; ++i) {
        const D44Record& r = *trace_ring_at(g_d44_ring, total - n + i);
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                         "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
                         i ? "," : "", debug_ull(r.seq), r.frame, r.prev, r.value, r.last_store_pc, r.dma_exec_depth,
                         r.dma_cur_ch, r.dma_cur_madr, r.dma_cur_bcr);
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// Takes the latest dispatches, 64 unless a count is given, with the ring's size as the upper
// bound.
static void cmd_disp_ring(int id, const char* req) {
    const uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 64, 1, FNTRACE_TAIL_SIZE));
    const uint64_t total = trace_ring_total(g_disp_tail);
    const uint64_t n = count < total ? count : total;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"entries\":[", debug_ull(total));
    // An entry needs at most 116 characters and the opening text 40, so this limit does not cut
    // the list short. Lengthening the format means raising the 130.
    for (uint64_t i = 0; i < n && m.size() < n * 130 + 56; ++i) {
        // The sequence number comes from the position: with a total of 1000 and n of 64, the
        // entries run from 936 to 999.
        const uint64_t seq = total - n + i;
        const DispTailEntry& e = *trace_ring_at(g_disp_tail, seq);
        diag_text_append(&m, "%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
                         i ? "," : "", debug_ull(seq), debug_ull(e.cycle), e.target, e.ra, e.sp);
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// Lists the recorded changes of stack region, each with the stack pointer before and after it.
static void cmd_sp_ring(int id, const char* req) {
    const uint64_t count =
        static_cast<uint64_t>(debug_arg_count(req, "count", 64, 1, FNTRACE_SPDOM_SIZE));
    const uint64_t total = trace_ring_total(g_spdom_ring);
    const uint64_t n = count < total ? count : total;
    std::string m;
    // Reserving up front avoids regrowth while appending. The loop stops at 200 characters per
    // entry, and the extra 256 cover a last entry, at most 181 long, and the closing bracket.
    m.reserve(n * 200 + 256);
    diag_text_append(&m, "\"total\":%llu,\"entries\":[", debug_ull(total));
    for (uint64_t i = 0; i < n && m.size() < n * 200; ++i) {
        const SpDomainRecord& r = *trace_ring_at(g_spdom_ring, total - n + i);
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
                         "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                         i ? "," : "", debug_ull(r.seq), debug_ull(r.cycle), r.frame, r.prev_sp, r.new_sp, r.target,
                         r.ra, r.tcb);
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// The two commands whose reply length depends on the request are wrapped in debug_oom_guarded;
// d44_ring has a fixed bound and is registered directly.
static const DebugCommand k_guest_rings_commands[] = {
    {"d44_ring", cmd_d44_ring},
    {"sp_ring", debug_oom_guarded<cmd_sp_ring>},
    {"disp_ring", debug_oom_guarded<cmd_disp_ring>},
};

// Returns the static table and stores its row count, so the caller owns nothing.
const DebugCommand* debug_commands_guest_rings(size_t* count) {
    *count = sizeof k_guest_rings_commands / sizeof k_guest_rings_commands[0];
    return k_guest_rings_commands;
}
