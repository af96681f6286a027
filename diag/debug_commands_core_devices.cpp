// DMA, timer and interrupt inspection commands: the DMA registers, channels
// and event trace, the root counters, the interrupt lines and CPU enables,
// the VBlank counters, each device's distance to its next interrupt, and the
// rings of interrupt deliveries and I_MASK writes.
#include "core/dma.h"
#include "core/dma_diag.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/timers.h"
#include "devices/sio.h"
#include "diag/debug_commands_machine.h"
#include "diag/debug_reply.h"
#include "disc/cdrom.h"
#include "core/cpu_state.h"
#include "gpu/gpu_regs.h"
#include "platform/diag_text.h"

// Answers debug requests about DMA, root counters and interrupts by copying emulator state into
// JSON text. A handler is found through the table at the end, reads its optional arguments from
// the request, builds reply members in a string and passes them on with the request id. The state
// handlers print current values, while the ring handlers work out a window of sequence numbers or
// slots and print it oldest first. Apart from the command that clears the DMA trace, the handlers
// contain no writes to device state of their own.
static void cmd_dma_state(int id, const char*) {
    DmaDebugState s;
    dma_debug_get_state(&s);
    std::string m;
    diag_text_append(&m, "\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", s.dpcr, s.dicr);
    for (int ch = 0; ch < 7; ++ch) {
        const DmaDebugChannel& c = s.channels[ch];
        diag_text_append(&m,
                         "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
                         "\"remaining_words\":%u,\"cycles_accum\":%u}",
                         ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.active, c.remaining_words, c.cycles_accum);
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// The kind is a character code held in a 32-bit field, so 87, which is 'W', gives "write". Zero
// and other codes give "unknown". The results are string literals, so callers have nothing to
// free.
static const char* dma_kind_name(uint32_t kind) {
    return kind == 'S' ? "start" : kind == 'W' ? "write" : kind == 'C' ? "complete" : "unknown";
}

static void cmd_dma_trace_dump(int id, const char* req) {
    const uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 256, 1, DMA_TRACE_SIZE));
    const DmaTraceRecord* ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    // Sequence numbers count up from 0 and the ring keeps the last DMA_TRACE_SIZE of them. If the
    // ring had 1024 slots, a total of 5000 and a count of 256 would give oldest 3976 and from
    // 4744; a total of 100 would give 0 for both.
    const uint64_t oldest = total > DMA_TRACE_SIZE ? total - DMA_TRACE_SIZE : 0;
    const uint64_t from = total - oldest > count ? total - count : oldest;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"oldest\":%llu,\"entries\":[", debug_ull(total), debug_ull(oldest));
    uint64_t emitted = 0;
    // The walk goes from old to new, so a reply that runs out of room loses its newest records. A
    // null ring gives an empty list.
    for (uint64_t s = from; s < total && ring && debug_reply_has_room(m); ++s) {
        // The mask picks the right slot only while DMA_TRACE_SIZE is a power of two.
        const DmaTraceRecord& r = ring[s & (DMA_TRACE_SIZE - 1)];
        // A slot whose stored number differs from the one sought holds some other record, so it is
        // left out rather than shown under the wrong number.
        if (r.seq != s) continue;
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%d,\"words\":%u,\"madr\":\"0x%08X\","
                         "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\","
                         "\"dicr_after\":\"0x%08X\",\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\","
                         "\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                         emitted ? "," : "", debug_ull(r.seq), r.frame, dma_kind_name(r.kind), r.ch, r.words, r.madr, r.bcr,
                         r.chcr, r.dpcr, r.dicr_before, r.dicr_after, r.i_stat_before, r.i_stat_after, r.func, r.pc);
        ++emitted;
    }
    // The count of records really appended goes to the helper, and no closing bracket is added
    // here, unlike in the handlers that end with debug_reply_members.
    debug_reply_list_end(id, &m, emitted);
}

static void cmd_dma_trace_clear(int id, const char*) {
    dma_debug_clear_trace();
    debug_server_send_ok(id);
}

static void cmd_timers_state(int id, const char*) {
    uint16_t count[3], target[3];
    uint32_t mode[3], line[3], frac[3];
    // One call fills all five arrays, which are not initialised here, so the three counters are
    // reported from a single snapshot.
    timers_get_snapshot(count, mode, target, line, frac);
    std::string m = "\"timers\":[";
    for (int ch = 0; ch < 3; ++ch)
        diag_text_append(&m, "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%u,\"frac\":%u}",
                         ch ? "," : "", ch, count[ch], mode[ch], target[ch], line[ch], frac[ch]);
    m.push_back(']');
    debug_reply_members(id, m);
}

static void cmd_irq_state(int id, const char*) {
    const CPUState* cpu = debug_server_cpu();
    // Register 12 of coprocessor 0 is the status register. With no CPU attached it is reported as
    // zero, and so are the three bits taken from it.
    const uint32_t sr = cpu ? cpu->cop0[12] : 0;
    std::string m;
    // Pending is the status masked by the enables: i_stat 0x05 with i_mask 0x04 gives 0x04. The
    // bits come from positions 0, 10 and 22 of the status register, so 0x00400401 shows IEc, IM2
    // and BEV all as 1.
    diag_text_append(&m,
                     "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\",\"cop0_sr\":\"0x%08X\","
                     "\"IEc\":%u,\"IM2\":%u,\"BEV\":%u,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"",
                     i_stat, i_mask, i_stat & i_mask, sr, sr & 1u, (sr >> 10) & 1u, (sr >> 22) & 1u, dma_get_dpcr(),
                     dma_get_dicr());
    debug_reply_members(id, m);
}

// No rate is worked out here; the globals are sent as they stand.
static void cmd_vblank_rate(int id, const char*) {
    std::string m;
    diag_text_append(&m,
                     "\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,\"doff_min\":%d,"
                     "\"doff_max\":%d,\"doff_cnt\":%d",
                     debug_ull(g_vblank_raise_count), debug_ull(g_vblank_deliver_count), debug_ull(g_pollhack_vblank_count),
                     g_doff_min_last, g_doff_max_last, g_doff_cnt_last);
    debug_reply_members(id, m);
}

static void cmd_cycles_to_next_event(int id, const char*) {
    // The mask is read once, so the four device queries and the printed i_mask use the same value.
    const uint32_t mask = i_mask;
    std::string m;
    diag_text_append(&m,
                     "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,\"timers\":%u,"
                     "\"cdrom\":%u,\"dma\":%u,\"sio\":%u",
                     i_stat, mask, cycles_to_next_event(), timers_cycles_to_irq(mask), cdrom_cycles_to_irq(mask),
                     dma_cycles_to_irq(mask), sio_cycles_to_irq(mask));
    debug_reply_members(id, m);
}

static void cmd_irqctx_ring(int id, const char* req) {
    // A negative bound means no limit on that side; both bounds are inclusive.
    const int64_t frame_lo = json_get_int(req, "frame_lo", -1), frame_hi = json_get_int(req, "frame_hi", -1);
    const uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 128, 1, PSX_IRQCTX_RING_SIZE));
    const uint64_t total = trace_ring_total(g_irqctx_ring);
    const uint64_t held = trace_ring_held(g_irqctx_ring);
    // The window is the newest n records and is fixed before the frame filter runs, so a filtered
    // reply can hold fewer than n even when older records would match.
    const uint64_t n = count < held ? count : held;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"entries\":[", debug_ull(total));
    uint64_t emitted = 0;
    for (uint64_t s = total - n; s < total && debug_reply_has_room(m); ++s) {
        const IrqCtxRecord* r = trace_ring_at(g_irqctx_ring, s);
        if (!r || (frame_lo >= 0 && r->frame < frame_lo) || (frame_hi >= 0 && r->frame > frame_hi)) continue;
        // This first half ends in a comma and the next append closes the object, so nothing may
        // leave the loop between the two.
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\","
                         "\"cdrom_active\":%u,\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\","
                         "\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\",\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",",
                         emitted ? "," : "", debug_ull(r->seq), debug_ull(r->cycle), r->frame, r->vblank, r->d44, r->cdrom_active,
                         r->dma_depth, r->sr, r->istat, r->imask, r->take_pc, r->real_epc, r->exit_pc);
        diag_text_append(&m,
                         "\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,\"v0_exit\":\"0x%08X\","
                         "\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\",\"ra_exit\":\"0x%08X\","
                         "\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u}",
                         r->exit_reason, r->same_thread, r->restored, r->v0_exit, r->v0_saved, r->v1_exit, r->v1_saved,
                         r->ra_exit, r->ra_saved, r->redirects, r->entry_sp, r->pump_site);
        ++emitted;
    }
    debug_reply_list_end(id, &m, emitted);
}

static void cmd_imask_trace(int id, const char* req) {
    uint32_t head = 0, total = 0;
    const ImaskTraceRecord* ring = memory_get_imask_trace(&head, &total);
    int64_t n = debug_arg_count(req, "count", 64, 1, PSX_IMASK_TRACE_SIZE);
    // Until the ring has filled once, only total slots hold records, and n must not reach past
    // them.
    const int64_t held = total < PSX_IMASK_TRACE_SIZE ? total : PSX_IMASK_TRACE_SIZE;
    if (n > held) n = held;
    const int only_b7c = json_get_int(req, "only_b7c", 0);
    std::string m;
    // The count sent here is the number of records examined. With only_b7c set, fewer may appear
    // in the list.
    diag_text_append(&m, "\"bit7_sets\":%u,\"bit7_clears\":%u,\"total\":%u,\"count\":%lld,\"entries\":[",
                     memory_get_imask_bit7_set_count(), memory_get_imask_bit7_clear_count(), total,
                     static_cast<long long>(n));
    bool first = true;
    for (int64_t i = 0; i < n && ring; ++i) {
        // Head is treated as the slot after the newest record. With head 5 and n 3 the loop reads
        // slots 2, 3 and 4. Adding the ring size before subtracting keeps the sum from going below
        // zero: head 1 and n 3 start two slots before the ring's end and wrap to slot 0.
        const ImaskTraceRecord& r =
            ring[(head + PSX_IMASK_TRACE_SIZE - static_cast<uint32_t>(n) + static_cast<uint32_t>(i)) % PSX_IMASK_TRACE_SIZE];
        // Skipped records are why the comma depends on a flag and not on i.
        if (only_b7c && !r.bit7_cleared) continue;
        diag_text_append(&m,
                         "%s{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%u,"
                         "\"b7s\":%u,\"b7c\":%u,\"exc\":%u}",
                         first ? "" : ",", r.old_mask, r.new_mask, r.func_addr, r.last_store_pc, r.width_bits,
                         r.bit7_set, r.bit7_cleared, r.in_exception);
        first = false;
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

static const DebugCommand k_core_devices_commands[] = {
    {"irq_state", cmd_irq_state},
    {"vblank_rate", cmd_vblank_rate},
    {"cycles_to_next_event", cmd_cycles_to_next_event},
    {"timers_state", cmd_timers_state},
    {"dma_state", cmd_dma_state},
    {"dma_trace_dump", cmd_dma_trace_dump},
    {"dma_trace_clear", cmd_dma_trace_clear},
    {"irqctx_ring", cmd_irqctx_ring},
    {"imask_trace", cmd_imask_trace},
};

// The table has no end marker, so the caller must use the count, and the count pointer must not be
// null. The table is static and stays valid for the whole run.
const DebugCommand* debug_commands_core_devices(size_t* count) {
    *count = sizeof k_core_devices_commands / sizeof k_core_devices_commands[0];
    return k_core_devices_commands;
}
