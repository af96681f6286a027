// "freeze_check": in one reply, where the guest is and whether interrupts, the
// serial port, the interpreter and the precise slices still make progress,
// with the functions entered most often lately (from the dispatcher's entry
// trace, which holds entries of the targets "fntrace_arm" armed).
#include <string>
#include <vector>

#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/run_state.h"
#include "devices/sio.h"
#include "devices/sio_diag.h"
#include "diag/debug_commands_machine.h"
#include "diag/debug_reply.h"
#include "diag/debug_server.h"
#include "diag/recent_funcs.h"
#include "exec/dirty_ram_interp.h"
#include "exec/fntrace.h"
#include "exec/precise_slice.h"
#include "exec/traps.h"
#include "platform/diag_text.h"

namespace {

// Builds one JSON reply that puts counters of the interrupt core, the serial port, the dirty RAM
// interpreter, the precise slices and the dispatcher side by side, so that two calls some time
// apart show which of them still move. The handler copies values out through diagnostic getters,
// has the newest entry-trace records folded into a histogram, and then appends the members in a
// fixed order. The histogram comes last, as the one part whose length varies, and this limit ends
// its listing. The table at the end ties the command name to the handler.
constexpr size_t k_reply_limit = 8128;

// The functions of the newest window entries of the entry trace, oldest first.
void recent_funcs(uint64_t window, RecentFuncHistogram* h) {
    const uint64_t total = trace_ring_total(g_fntrace_ring);
    // The targets are gathered in one contiguous array because recent_func_histogram takes a
    // pointer and a length.
    std::vector<uint32_t> funcs;
    funcs.reserve(window < total ? window : total);
    // The newest entries start at total - window: with a total of 1000 and a window of 256 the
    // walk starts at 744. When the window exceeds the total it must start at 0, since the unsigned
    // subtraction would wrap.
    trace_ring_each(g_fntrace_ring, total > window ? total - window : 0, total, [&](uint64_t, const FntraceEntry& e) {
        funcs.push_back(e.target);
        return true;
    });
    // With an empty trace the length is 0 and the pointer may be null, so the result must then be
    // set up without reading a target.
    recent_func_histogram(h, funcs.data(), funcs.size());
}

// Values behind getters are copied to locals first, while the globals are read during formatting.
// The histogram h has no initial value and relies on recent_func_histogram to set every field
// printed below.
void cmd_freeze_check(int id, const char* req) {
    // The upper bound also limits the temporary array of targets: 65536 entries of 4 bytes are 256
    // KiB.
    const uint64_t window = static_cast<uint64_t>(debug_arg_count(req, "window", 256, 1, 65536));
    uint64_t total_checks = 0, cooldown = 0, entries = 0, reentry = 0;
    int32_t dispatch_count = 0, in_exception = 0;
    psx_get_freeze_diag(&total_checks, &dispatch_count, &in_exception, &cooldown, &entries, &reentry);
    uint32_t sio_pending = 0, sio_countdown = 0, sio_card = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &sio_card);
    // The ring pointer and slot only satisfy the getter's signature; the reply uses just the
    // returned total.
    const SioIrqEntry* irq_ring = nullptr;
    uint32_t irq_slot = 0;
    const uint32_t sio_irq_total = sio_get_irq_ring(&irq_ring, &irq_slot);
    RecentFuncHistogram h;
    recent_funcs(window, &h);

    std::string m;
    // Each block of members ends with a comma so that the next can follow directly. A block added
    // or moved must keep that, or the JSON breaks.
    diag_text_append(&m,
                     "\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
                     "\"dispatch_count\":%d,\"in_exception\":%d,\"post_exception_cooldown\":%llu,"
                     "\"exception_entries\":%llu,\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%u,"
                     "\"sio_irq_countdown\":%u,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%u,"
                     "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",",
                     g_debug_current_func_addr, g_debug_last_store_pc, debug_ull(total_checks), dispatch_count, in_exception,
                     debug_ull(cooldown), debug_ull(entries), debug_ull(reentry), sio_pending, sio_countdown, sio_stat, sio_ctrl,
                     sio_card, i_stat, i_mask);
    // This runtime keeps no asynchronous-RFE resume point: those read 0.
    diag_text_append(&m,
                     "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":0,"
                     "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
                     "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,"
                     "\"dirty_ram_guard_yields\":%llu,\"slice_fired\":%llu,\"slice_irq_taken\":%llu,"
                     "\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\",\"slice_first_insn\":\"0x%08X\","
                     "\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\",\"slice_imask\":\"0x%08X\","
                     "\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%d,",
                     0u, g_dirty_safe_resume_pc, debug_ull(g_async_rfe_fire_count), debug_ull(g_sentinel_reach_dirty),
                     debug_ull(g_sentinel_reach_traps), 0u, debug_ull(g_dirty_ram_blocks_run), debug_ull(g_dirty_ram_insns_run),
                     debug_ull(g_dirty_ram_aborts), debug_ull(g_dirty_ram_guard_yields), debug_ull(g_slice_fired),
                     debug_ull(g_slice_irq_taken), g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn,
                     g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr,
                     g_slice_entry_deliverable);
    // Here paused, step_count and run_to are fixed zeros in the format text, not state that is
    // read. The window member echoes the accepted argument, even if the trace holds fewer entries.
    diag_text_append(&m,
                     "\"fn_entry_total\":%llu,\"sio_irq_total\":%u,\"sio_byte_seq\":%d,\"mc_max_state\":%u,"
                     "\"mc_aborts\":%u,\"mc_read_done\":%u,\"tx_writes\":%u,\"psx_cycle_count\":%llu,"
                     "\"frame_count\":%llu,\"paused\":0,\"step_count\":0,\"run_to\":0,\"client_connected\":%d,"
                     "\"window\":%llu,\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\","
                     "\"recent_total\":%llu,",
                     debug_ull(trace_ring_total(g_fntrace_ring)), sio_irq_total, sio_get_seq(), sio_get_mc_max_state(),
                     sio_get_mc_abort_count(), sio_get_mc_read_done(), sio_get_tx_writes(),
                     debug_ull(psx_get_cycle_count()), debug_ull(s_frame_count), debug_server_is_connected() ? 1 : 0,
                     debug_ull(window), h.min, h.max, debug_ull(h.total));
    // The dispatcher keeps no asynchronous-RFE flag for a zero pc: it reads 0.
    diag_text_append(&m,
                     "\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%d,"
                     "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
                     "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
                     debug_ull(g_pczero_count), g_pczero_addr, g_pczero_ra, g_pczero_in_exc, 0u, g_pczero_dirty_safe,
                     debug_ull(g_nestgate_depth), debug_ull(g_nestgate_rfepend), debug_ull(g_nestgate_escreason), debug_ull(g_nestgate_iec));
    // An entry takes at most 41 characters: 30 of fixed text and address with its comma, and up to
    // 11 for a ten-digit count and the brace. The margin of 64 therefore leaves room for it and
    // the closing bracket.
    for (uint32_t i = 0; i < h.used && m.size() + 64 < k_reply_limit; ++i)
        diag_text_append(&m, "%s{\"func\":\"0x%08X\",\"count\":%u}", i ? "," : "", h.buckets[i].func,
                         h.buckets[i].count);
    m.push_back(']');
    debug_reply_members(id, m);
}

const DebugCommand k_freeze_check_commands[] = {
    {"freeze_check", cmd_freeze_check},
};

}  // namespace

// Hands out the table and its length; the length is computed from the array, so a new row needs no
// other change.
const DebugCommand* debug_commands_freeze_check(size_t* count) {
    *count = sizeof k_freeze_check_commands / sizeof k_freeze_check_commands[0];
    // The table has static storage, so the pointer stays valid for the whole run and the caller
    // must not free it.
    return k_freeze_check_commands;
}
