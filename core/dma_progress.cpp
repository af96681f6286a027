// DMA work that moves with guest time: the MDEC and CD-ROM channels, the GPU
// linked-list walk and the delayed completions, and the clock's queries.
#include <cstring>

#include "core/device_ports.h"
#include "core/dirty_ram.h"
#include "core/dma_diag.h"
#include "core/dma_internal.h"
#include "core/memory.h"
#include "core/overlay_hooks.h"

// The two rates decide how many words a grant of cycles buys: 28 cycles move up to 28 words into
// the MDEC but only 2 out of it.
enum : uint32_t {
    MDEC_IN_CYCLES_PER_WORD = 1,
    MDEC_OUT_CYCLES_PER_WORD = 14,
    RAM_END = 0x200000u,
    CAPTURE_FLOOR = 0x1C0000u,  // CD-ROM reads above this are not code
    // A channel's DPCR enable is bit 4 * ch + 3, the bit dma_channel_enabled tests: channel 2
    // gives bit 11 and channel 3 gives bit 15.
    DPCR_GPU_ENABLE = 1u << 11,
    DPCR_CDROM_ENABLE = 1u << 15,
};

// A 32-bit sum that wraps comes out smaller than its operands, so s < a detects the overflow.
// Without the clamp a huge balance of cycles would collapse to a small one.
static uint32_t add_saturating(uint32_t a, uint32_t b) {
    uint32_t s = a + b;
    return s < a ? 0xFFFFFFFFu : s;
}

// Stepping back adds 0xFFFFFFFC, which is -4 in 32-bit arithmetic. Callers mask the result with
// DMA_ADDR_MASK, so going down from 0 lands on 0x1FFFFC and going up from 0x1FFFFC lands on 0.
static uint32_t step_of(uint32_t chcr) { return (chcr & DMA_CHCR_STEP_BACK) ? 0xFFFFFFFCu : 4u; }

static bool channel_running(int ch) {
    return (g_dma.channels[ch].chcr & DMA_CHCR_START) && dma_channel_enabled(ch);
}

// Channel 0 can only read RAM and channel 1 can only write it, so the CHCR direction bit has one
// valid value for each.
static bool mdec_wrong_direction(int ch) {
    bool from_ram = g_dma.channels[ch].chcr & DMA_CHCR_FROM_RAM;
    return ch == DMA_CH_MDEC_IN ? !from_ram : from_ram;
}

// Ends a transfer on channel 0 or 1. The MDEC is told the final address and word count first,
// because the clear below wipes total_words; the guest-visible completion comes last.
static void finish_mdec(int ch, uint32_t final_addr) {
    DmaAsyncTransfer& t = g_dma.mdec_async[ch];
    if (ch == DMA_CH_MDEC_IN)
        g_psx_mdec_ops.dma_in_end(final_addr, t.total_words);
    else
        g_psx_mdec_ops.dma_out_end(final_addr, t.total_words);
    std::memset(&t, 0, sizeof t);
    // Dropping a pending delayed completion keeps the loop at the end of dma_advance from
    // completing this channel a second time.
    g_dma.delayed_complete[ch] = DmaDelayedCompletion{};
    dma_complete_transfer(ch);
}

// Channel 0 going up hands the MDEC whole runs straight from the RAM array.
static uint32_t feed_mdec_blocks(uint32_t* addr, uint32_t allowed) {
    DmaAsyncTransfer& t = g_dma.mdec_async[0];
    const uint8_t* ram = memory_get_ram_ptr();
    uint32_t moved = 0;
    while (allowed > 0 && psx_device(PSX_DEV_MDEC).dma_in_ready()) {
        uint32_t n = allowed;
        if (t.remaining_words < n) n = t.remaining_words;
        // A run must not read past the RAM array, so it is cut at the end and the next pass
        // continues from address 0. At 0x1FFFF8 with 10 words allowed, the first run is 2 words
        // and the following ones supply the other 8. The masked address is at most 0x1FFFFC, so at
        // least one word fits.
        uint32_t to_end = (RAM_END - *addr) / 4;
        if (to_end < n) n = to_end;
        const uint32_t* words = reinterpret_cast<const uint32_t*>(ram + *addr);
        uint32_t taken = psx_device(PSX_DEV_MDEC).dma_in_block(words, n);
        // The MDEC may refuse a run although it reported ready; leaving here prevents an endless
        // loop.
        if (taken == 0) break;
        // The counters below are unsigned, so a count above n would wrap them.
        if (taken > n) taken = n;
        *addr = (*addr + 4 * taken) & DMA_ADDR_MASK;
        allowed -= taken;
        moved += taken;
        t.remaining_words -= taken;
        if (t.remaining_words == 0) break;
    }
    return moved;
}

// Used when channel 0 steps down through RAM: the block path needs ascending words, so here each
// one is read through the bus. It stops at the cycle allowance, the end of the transfer or a full
// MDEC, whichever comes first, and returns the words moved.
static uint32_t feed_mdec_words(uint32_t* addr, uint32_t allowed, uint32_t step) {
    DmaAsyncTransfer& t = g_dma.mdec_async[0];
    uint32_t moved = 0;
    while (moved < allowed && t.remaining_words > 0 && psx_device(PSX_DEV_MDEC).dma_in_ready()) {
        psx_device(PSX_DEV_MDEC).dma_in(psx_read_word(*addr));
        *addr = (*addr + step) & DMA_ADDR_MASK;
        ++moved;
        --t.remaining_words;
    }
    return moved;
}

static uint32_t drain_mdec(uint32_t* addr, uint32_t allowed, uint32_t step) {
    DmaAsyncTransfer& t = g_dma.mdec_async[1];
    const DmaChannelRegs& r = g_dma.channels[DMA_CH_MDEC_OUT];
    // The g_dma_cur_* values describe the transfer behind a RAM write, so they are set before the
    // loop and the address is updated before each write. The previous channel and the depth are
    // put back on the way out.
    int32_t saved_ch = g_dma_cur_ch;
    g_dma_cur_ch = DMA_CH_MDEC_OUT;
    ++g_dma_exec_depth;
    g_dma_cur_bcr = r.bcr;
    g_dma_initiator_pc = g_dma_ch_initiator_pc[DMA_CH_MDEC_OUT];
    uint32_t moved = 0;
    while (moved < allowed && t.remaining_words > 0 && psx_device(PSX_DEV_MDEC).dma_out_ready()) {
        g_dma_cur_madr = *addr;
        psx_write_word(*addr, psx_device(PSX_DEV_MDEC).dma_out());
        *addr = (*addr + step) & DMA_ADDR_MASK;
        ++moved;
        --t.remaining_words;
    }
    --g_dma_exec_depth;
    g_dma_cur_ch = saved_ch;
    return moved;
}

// Turns granted cycles into words for one MDEC channel. Time passing while the channel is stopped,
// disabled or not ready is not banked, so a stalled MDEC cannot save up a burst for later.
static void advance_mdec_channel(int ch, uint32_t cycles) {
    DmaAsyncTransfer& t = g_dma.mdec_async[ch];
    DmaChannelRegs& r = g_dma.channels[ch];
    if (!channel_running(ch)) return;
    // A transfer set up the wrong way round moves nothing; it completes at once with MADR
    // unchanged, so the guest does not wait forever.
    if (mdec_wrong_direction(ch)) {
        finish_mdec(ch, r.madr & DMA_ADDR_MASK);
        return;
    }
    bool ready = ch == DMA_CH_MDEC_IN ? psx_device(PSX_DEV_MDEC).dma_in_ready() : psx_device(PSX_DEV_MDEC).dma_out_ready();
    if (!ready) return;  // cycles are granted only while the MDEC can move a word
    uint32_t cost = ch == DMA_CH_MDEC_IN ? MDEC_IN_CYCLES_PER_WORD : MDEC_OUT_CYCLES_PER_WORD;
    t.cycles_accum = add_saturating(t.cycles_accum, cycles);
    if (t.cycles_accum < cost) return;
    // Only whole words are bought and the rest stays banked. On channel 1, a balance of 10 plus 20
    // new cycles makes 30, which allows 2 words, costs 28 and leaves 2.
    uint32_t allowed = t.cycles_accum / cost;
    uint32_t addr = r.madr & DMA_ADDR_MASK;
    uint32_t step = step_of(r.chcr);
    uint32_t moved;
    if (ch == DMA_CH_MDEC_OUT)
        moved = drain_mdec(&addr, allowed, step);
    else if (step == 4)
        moved = feed_mdec_blocks(&addr, allowed);
    else
        moved = feed_mdec_words(&addr, allowed, step);
    if (moved == 0) return;
    // Charged by words actually moved, not by words allowed. If the MDEC ran dry after 1 of those
    // 2 words, 16 cycles stay for the next step. As moved never exceeds allowed, this cannot go
    // below zero.
    t.cycles_accum -= cost * moved;
    r.madr = addr;
    if (t.remaining_words == 0) finish_mdec(ch, addr);
}

// Reports the finished read to the capture and log hooks, then clears the progress and completes
// the channel. The hooks need total_words and start_addr, so they must run before the clear.
static void finish_cdrom(uint32_t final_addr) {
    DmaAsyncTransfer& t = g_dma.cdrom_async;
    DmaChannelRegs& r = g_dma.channels[DMA_CH_CDROM];
    finish_cdrom_dma_capture(final_addr, 1);
    uint32_t bytes = 4 * t.total_words;
    // Only an ascending read starts at start_addr and runs upward from it, which is the range the
    // hooks are given.
    if (step_of(r.chcr) == 4 && bytes != 0 && t.start_addr < CAPTURE_FLOOR) {
        // The length is cut at the end of RAM, because the hook gets a plain pointer into the
        // array. A read of 0x1000 bytes starting at 0x1BF800 stays whole, while one of 0x80000
        // bytes there is cut to 0x40800.
        uint32_t len = bytes < RAM_END - t.start_addr ? bytes : RAM_END - t.start_addr;
        int32_t lba = g_psx_cdrom_ops.setloc_lba();
        // A negative position only skips the log entry; the overlay capture is still told about
        // the data.
        if (lba >= 0) cd_dma_log_append(lba, t.start_addr, len);
        g_psx_overlay_capture.on_dma(t.start_addr, len, memory_get_ram_ptr() + t.start_addr);
    }
    r.madr = final_addr;
    // start_addr survives the clear; every other progress field returns to zero.
    uint32_t start_addr = t.start_addr;
    std::memset(&t, 0, sizeof t);
    t.start_addr = start_addr;
    g_dma.delayed_complete[DMA_CH_CDROM] = DmaDelayedCompletion{};
    dma_complete_transfer(DMA_CH_CDROM);
}

static bool cdrom_channel_running() {
    uint32_t chcr = g_dma.channels[DMA_CH_CDROM].chcr;
    return (chcr & DMA_CHCR_START) && (g_dma.dpcr & DPCR_CDROM_ENABLE);
}

// One cycle per word while the drive has data; a dry drive keeps what was granted.
static void advance_cdrom(uint32_t cycles) {
    DmaAsyncTransfer& t = g_dma.cdrom_async;
    DmaChannelRegs& r = g_dma.channels[DMA_CH_CDROM];
    if (!t.active || !cdrom_channel_running() || (r.chcr & DMA_CHCR_FROM_RAM)) return;
    if (!psx_device(PSX_DEV_CDROM).dma_out_ready()) return;
    t.cycles_accum = add_saturating(t.cycles_accum, cycles);
    // These are not restored here: dma_advance sets the channel back to -1 once all the work of
    // the step is done.
    g_dma_cur_ch = DMA_CH_CDROM;
    g_dma_cur_bcr = r.bcr;
    g_dma_initiator_pc = g_dma_ch_initiator_pc[DMA_CH_CDROM];
    uint32_t addr = r.madr & DMA_ADDR_MASK;
    uint32_t step = step_of(r.chcr);
    // The two counts are equal only until the first word has moved, so the hook runs while RAM
    // still holds what this transfer is about to overwrite.
    if (t.remaining_words == t.total_words && t.cycles_accum > 0 && addr < CAPTURE_FLOOR) {
        uint32_t bytes = 4 * t.total_words;
        g_psx_overlay_capture.before_dma(addr, bytes < RAM_END - addr ? bytes : RAM_END - addr);
    }
    uint32_t moved = 0;
    while (moved < t.cycles_accum && t.remaining_words > 0 && psx_device(PSX_DEV_CDROM).dma_out_ready()) {
        uint32_t word = psx_device(PSX_DEV_CDROM).dma_out();
        g_dma_cur_madr = addr;
        psx_write_word(addr, word);
        note_cdrom_dma_word(word);
        // Each word is marked as it lands, so a transfer spread over many steps has its written
        // part marked even before it completes.
        dirty_ram_mark_executable_range(addr, 4);
        addr = (addr + step) & DMA_ADDR_MASK;
        ++moved;
        --t.remaining_words;
    }
    if (moved == 0) return;
    t.cycles_accum -= moved;
    r.madr = addr;
    if (t.remaining_words == 0) finish_cdrom(addr);
}

static void advance_gpu_walk(uint32_t cycles) {
    DmaGpuLinkedList& ll = g_dma.gpu_linked_list;
    if (!ll.active || !(g_dma.channels[DMA_CH_GPU].chcr & DMA_CHCR_START) || !(g_dma.dpcr & DPCR_GPU_ENABLE))
        return;  // paused with its cycles unchanged
    g_dma_cur_ch = DMA_CH_GPU;
    g_dma_cur_madr = ll.cur;
    g_dma_cur_bcr = g_dma.channels[DMA_CH_GPU].bcr;
    g_dma_initiator_pc = g_dma_ch_initiator_pc[DMA_CH_GPU];
    // Most steps only count down to the walk's next step (the scheduler steps
    // exactly to it): no call for those.
    if (cycles < ll.cycles) {
        ll.cycles -= cycles;
        return;
    }
    dma_gpu_ll_advance(&ll, cycles, &g_dma_gpu_ll_ops, nullptr);
}

// Which kinds of transfer move with guest time: the scheduler steps and asks
// the controller on every event of every device, and mostly nothing is under
// way, or only a GPU linked-list walk.
enum : uint32_t { TIMED_WALK = 1, TIMED_OTHER = 2 };
// Starts at 1 so that the first query really looks at the transfers.
uint8_t g_dma_other_timed_maybe = 1;

// Returns which kinds of work are under way. The flag does not cover the GPU walk, which is
// therefore read every time. A nonzero flag is only a hint: the scan checks it and clears it when
// nothing is found, and whoever starts such a transfer must set it again or the clock will never
// see it.
static inline uint32_t timed_work() {
    const uint32_t walk = g_dma.gpu_linked_list.active ? uint32_t{TIMED_WALK} : 0u;
    if (!g_dma_other_timed_maybe) return walk;
    uint32_t other = g_dma.mdec_async[0].active | g_dma.mdec_async[1].active | g_dma.cdrom_async.active;
    for (const DmaDelayedCompletion& d : g_dma.delayed_complete) other |= d.pending;
    if (!other) g_dma_other_timed_maybe = 0;
    return walk | (other ? uint32_t{TIMED_OTHER} : 0u);
}

// Moves every transfer on by the given guest cycles. The channels do not share the grant: each one
// gets the full amount, as if they ran side by side.
void dma_advance(uint32_t cycles) {
    if (cycles == 0) return;
    const uint32_t work = timed_work();
    if (!(work & TIMED_OTHER)) {
        if (work) {
            ++g_dma_exec_depth;
            advance_gpu_walk(cycles);
            --g_dma_exec_depth;
        }
        g_dma_cur_ch = -1;
        return;
    }
    // The depth is raised around all the work, completions included, and every path that raises it
    // lowers it again.
    ++g_dma_exec_depth;
    for (int ch = DMA_CH_MDEC_IN; ch <= DMA_CH_MDEC_OUT; ++ch)
        if (g_dma.mdec_async[ch].active) advance_mdec_channel(ch, cycles);
    advance_gpu_walk(cycles);
    advance_cdrom(cycles);
    // Delayed completions ignore CHCR and DPCR.
    for (int ch = 0; ch < static_cast<int>(DMA_CHANNELS); ++ch) {
        DmaDelayedCompletion& d = g_dma.delayed_complete[ch];
        if (!d.pending) continue;
        if (d.cycles_left <= cycles) {
            // The entry is emptied before completing, so a new delayed completion recorded during
            // the call is not wiped afterwards.
            d = DmaDelayedCompletion{};
            dma_complete_transfer(ch);
        } else {
            d.cycles_left -= cycles;
        }
    }
    --g_dma_exec_depth;
    g_dma_cur_ch = -1;
}

static void take_min(uint32_t* best, uint32_t v) {
    if (v < *best) *best = v;
}

static uint32_t walk_cycles_to_event() {
    const DmaGpuLinkedList& ll = g_dma.gpu_linked_list;
    if (ll.active && (g_dma.channels[DMA_CH_GPU].chcr & DMA_CHCR_START) && (g_dma.dpcr & DPCR_GPU_ENABLE))
        return dma_gpu_ll_cycles_to_event(&ll);
    return 0xFFFFFFFFu;
}

// Tells the scheduler how far it may step before something here needs attention; 0xFFFFFFFF means
// nothing does. A channel whose device is not ready adds no time, since waiting alone moves no
// word.
uint32_t dma_cycles_to_internal_event() {
    const uint32_t work = timed_work();
    if (!(work & TIMED_OTHER)) return work ? walk_cycles_to_event() : 0xFFFFFFFFu;
    uint32_t best = 0xFFFFFFFFu;
    for (int ch = DMA_CH_MDEC_IN; ch <= DMA_CH_MDEC_OUT; ++ch) {
        const DmaAsyncTransfer& t = g_dma.mdec_async[ch];
        if (!t.active || t.remaining_words == 0 || !channel_running(ch)) continue;
        // dma_advance finishes such a transfer on its next step, whatever the step's length, so
        // one cycle is enough.
        if (mdec_wrong_direction(ch)) return 1;
        if (ch == DMA_CH_MDEC_IN) {
            if (psx_device(PSX_DEV_MDEC).dma_in_ready()) take_min(&best, 1);
        } else if (psx_device(PSX_DEV_MDEC).dma_out_ready()) {
            uint32_t c = MDEC_OUT_CYCLES_PER_WORD;
            // The time until one more word is paid for: with 10 cycles banked the answer is 4. A
            // full balance still answers 1, so that the clock moves on.
            take_min(&best, t.cycles_accum >= c ? 1 : c - t.cycles_accum);
        }
    }
    const DmaAsyncTransfer& cd = g_dma.cdrom_async;
    if (cd.active && cd.remaining_words > 0 && cdrom_channel_running()) {
        if (g_dma.channels[DMA_CH_CDROM].chcr & DMA_CHCR_FROM_RAM) return 1;
        if (psx_device(PSX_DEV_CDROM).dma_out_ready()) take_min(&best, 1);
    }
    take_min(&best, walk_cycles_to_event());
    for (const DmaDelayedCompletion& d : g_dma.delayed_complete)
        if (d.pending) take_min(&best, d.cycles_left);
    return best;
}

// Completion estimates; MDEC out is counted at one cycle per word, so early.
static uint32_t cycles_to_completion(bool deliverable_only) {
    // With deliverable_only set, a channel counts only if DICR has the master enable and the
    // channel's own enable, bit 16 + ch; channel 3 needs bits 23 and 19.
    auto counted = [deliverable_only](int ch) {
        if (!deliverable_only) return true;
        return (g_dma.dicr & DMA_DICR_MASTER_ENABLE) && ((g_dma.dicr >> (16 + ch)) & 1u);
    };
    // Words left minus cycles banked, stopped at 0: 100 words with 30 banked cycles give 70.
    // Device readiness and the channel's CHCR and DPCR bits are not considered.
    auto async_estimate = [](const DmaAsyncTransfer& t) {
        return t.cycles_accum >= t.remaining_words ? 0u : t.remaining_words - t.cycles_accum;
    };
    uint32_t best = 0xFFFFFFFFu;
    for (int ch = DMA_CH_MDEC_IN; ch <= DMA_CH_MDEC_OUT; ++ch) {
        const DmaAsyncTransfer& t = g_dma.mdec_async[ch];
        if (t.active && t.remaining_words > 0 && counted(ch)) take_min(&best, async_estimate(t));
    }
    const DmaAsyncTransfer& cd = g_dma.cdrom_async;
    if (cd.active && cd.remaining_words > 0 && counted(DMA_CH_CDROM)) take_min(&best, async_estimate(cd));
    if (g_dma.gpu_linked_list.active && counted(DMA_CH_GPU))
        take_min(&best, dma_gpu_ll_cycles_to_event(&g_dma.gpu_linked_list));
    for (int ch = 0; ch < static_cast<int>(DMA_CHANNELS); ++ch) {
        const DmaDelayedCompletion& d = g_dma.delayed_complete[ch];
        if (d.pending && counted(ch)) take_min(&best, d.cycles_left);
    }
    return best;
}

uint32_t dma_cycles_to_irq(uint32_t mask) {
    if (!(mask & (1u << 3))) return 0xFFFFFFFFu;
    return cycles_to_completion(false);
}

// Stricter than dma_cycles_to_irq: completions that DICR would not turn into an interrupt are left
// out.
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask) {
    if (!(mask & (1u << 3))) return 0xFFFFFFFFu;
    return cycles_to_completion(true);
}

// Drive readiness is not part of the test, so a transfer waiting on a dry drive still reports 1.
int dma_cdrom_transfer_active() {
    uint32_t chcr = g_dma.channels[DMA_CH_CDROM].chcr;
    return g_dma.cdrom_async.active && (chcr & DMA_CHCR_START) && !(chcr & DMA_CHCR_FROM_RAM) &&
                   (g_dma.dpcr & DPCR_CDROM_ENABLE)
               ? 1
               : 0;
}
