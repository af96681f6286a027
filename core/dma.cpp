// DMA registers, channel start, completion and cancel.
#include "core/dma.h"

#include <cstdio>
#include <cstring>

#include "core/device_ports.h"
#include "core/diag_hooks.h"
#include "core/dma_diag.h"
#include "core/dma_internal.h"
#include "core/fatal_halt.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/memory.h"

// try_execute raises this around a channel's start routine, so it covers the words moved inside
// that call but not MDEC, CD-ROM or linked-list work that runs on later cycles.
int32_t g_dma_exec_depth = 0;
// -1 outside a start. The address and BCR below are not reset with it and keep the values of the
// last start.
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
uint32_t g_dma_initiator_pc = 0;

DmaControllerState g_dma;
// One copy per channel, so a start on another channel does not overwrite it as it does
// g_dma_initiator_pc.
uint32_t g_dma_ch_initiator_pc[DMA_CHANNELS];

static char s_reason[160];

enum : uint32_t {
    DMA_REG_BASE = 0x1F801080u,
    DMA_REG_DPCR = 0x1F8010F0u,
    DMA_REG_DICR = 0x1F8010F4u,
    DMA_DPCR_RESET = 0x07654321u,
    // Bits 0-6 and 15-23. The flags in bits 24-30 are left out because a write can only clear
    // them, and bit 31 because it is worked out on each read.
    DMA_DICR_WRITABLE = 0x00FF807Fu,
    SPU_CYCLES_PER_WORD = 48,
};

// The master flag is derived from the other bits instead of being taken from storage. Force sets
// it alone; otherwise it needs the master enable and at least one channel flag. Anything that
// shows DICR or looks for a change of the master flag has to go through here.
uint32_t dma_dicr_read_form(uint32_t stored) {
    bool master = (stored & DMA_DICR_FORCE) || ((stored & DMA_DICR_MASTER_ENABLE) && (stored & DMA_DICR_FLAGS));
    return (stored & ~DMA_DICR_MASTER_FLAG) | (master ? DMA_DICR_MASTER_FLAG : 0u);
}

void dma_init() {
    // Zeroing the whole state also drops running transfers and delayed completions, without a flag
    // or an interrupt.
    std::memset(&g_dma, 0, sizeof g_dma);
    g_dma.dpcr = DMA_DPCR_RESET;
    dma_debug_clear_trace();
    dma_debug_clear_cdrom_history();
}

uint32_t dma_get_dicr() { return dma_dicr_read_form(g_dma.dicr); }
uint32_t dma_get_dpcr() { return g_dma.dpcr; }

uint32_t dma_read(uint32_t address) {
    if (address == DMA_REG_DPCR) return g_dma.dpcr;
    if (address == DMA_REG_DICR) return dma_dicr_read_form(g_dma.dicr);
    if (address >= DMA_REG_BASE && address < DMA_REG_DPCR) {
        // Each channel has 16 bytes of registers: 0x1F8010A8 is 0x28 past the base, so channel 2,
        // offset 8, CHCR. Staying below DPCR keeps the index at 6 or less.
        const DmaChannelRegs& r = g_dma.channels[(address - DMA_REG_BASE) >> 4];
        switch (address & 0xFu) {
        case 0x0: return r.madr;
        case 0x4: return r.bcr;
        case 0x8: return r.chcr;
        case 0xC: return 0;
        default: break;
        }
    }
    ++g_io_openbus_reads;
    return 0;
}

// Bits under the mask come from value, the rest stay: old 0x11223344 with value 0x0000AA00 and
// mask 0x0000FF00 gives 0x1122AA44.
static uint32_t merge(uint32_t old, uint32_t value, uint32_t mask) { return (old & ~mask) | (value & mask); }

static uint32_t bcr_block_size(uint32_t bcr) {
    uint32_t bc = bcr & 0xFFFFu;
    return bc ? bc : 0x10000u;
}
static uint32_t bcr_block_count(uint32_t bcr) {
    uint32_t ba = bcr >> 16;
    return ba ? ba : 1u;
}
// Words of a manual or block transfer with the zero substitutions.
static uint32_t transfer_words(const DmaChannelRegs& r) {
    uint32_t n = bcr_block_size(r.bcr);
    // BCR 0x00020010 gives 0x10 * 2 = 32 words in block mode and 16 in the other modes. The
    // largest product, 0x10000 * 0xFFFF, still fits in 32 bits, and the result is at least 1.
    if (dma_sync_mode(r.chcr) == DMA_SYNC_BLOCK) n *= bcr_block_count(r.bcr);
    return n;
}

// 0xFFFFFFFC is -4 in 32-bit arithmetic, so callers can add the step either way and then mask the
// address.
static uint32_t step_of(uint32_t chcr) { return (chcr & DMA_CHCR_STEP_BACK) ? 0xFFFFFFFCu : 4u; }

// Ends a transfer: the channel stops reading as busy, and its flag is set only if both its own
// enable bit and the master enable are on. For channel 4 those are enable bit 20 and flag bit 28.
// Callers set the final MADR first, because the trace record copies the registers here.
void dma_complete_transfer(int ch) {
    DmaChannelRegs& r = g_dma.channels[ch];
    uint32_t old = g_dma.dicr;
    uint32_t dicr_before = dma_dicr_read_form(old);
    uint32_t i_stat_before = i_stat;
    r.chcr &= ~(DMA_CHCR_START | DMA_CHCR_TRIGGER);
    if (((old >> (16 + ch)) & 1u) && (old & DMA_DICR_MASTER_ENABLE)) {
        uint32_t now = old | (1u << (24 + ch));
        g_dma.dicr = now;
        // Raises only when the master flag goes from 0 to 1. If another channel's flag is still
        // set, or force is on, this channel's flag is added without a second interrupt.
        if (!(old & (DMA_DICR_FORCE | DMA_DICR_FLAGS))) psx_irq_raise(PSX_IRQ_DMA, (now >> 24) & 0x7Fu);
    }
    trace_dma(DMA_TRACE_COMPLETE, ch, 0, dicr_before, i_stat_before);
    g_psx_diag.event_ring_record_aux(EVENT_RING_DMA_DONE, static_cast<uint32_t>(ch), r.chcr);
    g_psx_diag.event_ring_record_aux(EVENT_RING_DEQ, static_cast<uint32_t>(ch) + 1, r.chcr);
}

// The start address outlives the transfer; all other progress is dropped.
static void clear_cdrom_async() {
    uint32_t start_addr = g_dma.cdrom_async.start_addr;
    std::memset(&g_dma.cdrom_async, 0, sizeof g_dma.cdrom_async);
    g_dma.cdrom_async.start_addr = start_addr;
}

// Runs when a CHCR write leaves the start bit clear. No DICR flag is set and no interrupt is
// raised. Block data on channels 2 and 4 has already moved by then, so for them only the pending
// completion is lost.
static void cancel_async_transfer(int ch) {
    switch (ch) {
    case DMA_CH_MDEC_IN:
    case DMA_CH_MDEC_OUT: std::memset(&g_dma.mdec_async[ch], 0, sizeof g_dma.mdec_async[ch]); break;
    case DMA_CH_CDROM:
        // Closes the history record as not completed. With no capture open it does nothing, so
        // cancelling an idle channel is harmless to the history.
        finish_cdrom_dma_capture(g_dma.channels[ch].madr & DMA_ADDR_MASK, 0);
        clear_cdrom_async();
        break;
    case DMA_CH_GPU:
        // The end call must match the begin call in dma_gpu_ll_begin, so it is made only while a
        // walk is running.
        if (g_dma.gpu_linked_list.active) {
            g_psx_gpu_ops.ws_end_linked_list();
            dma_gpu_ll_cancel(&g_dma.gpu_linked_list);
        }
        break;
    default: break;
    }
    g_dma.delayed_complete[ch] = DmaDelayedCompletion{};
}

// Channels 2 and 4 complete a modelled time after their words moved.
static void finish_moved(int ch, uint32_t words, uint32_t end_addr, uint32_t cycles) {
    DmaChannelRegs& r = g_dma.channels[ch];
    // With no words there is no time to model, so the channel completes inside the CHCR write.
    if (words == 0) {
        r.madr &= DMA_ADDR_MASK;
        dma_complete_transfer(ch);
        return;
    }
    r.madr = end_addr;
    // The start bit stays set until the delay runs out. 64 words wait 64 cycles on the GPU channel
    // and 64 * 48 = 3072 on the SPU channel.
    g_dma.delayed_complete[ch] = DmaDelayedCompletion{1, words, cycles};
    g_dma_other_timed_maybe = 1;
    g_psx_diag.event_ring_record_aux(EVENT_RING_DMA_SCHED, static_cast<uint32_t>(ch), r.chcr);
}

// Moves no words itself: it records the length and gives the decoder the RAM address. The record
// is active before the device is called, and started is set only once that call has returned.
static void start_mdec(int ch, uint32_t words) {
    DmaAsyncTransfer& t = g_dma.mdec_async[ch];
    if (t.active) return;  // the running transfer continues
    t = DmaAsyncTransfer{1, 0, words, words, 0, 0};
    g_dma_other_timed_maybe = 1;
    uint32_t addr = g_dma.channels[ch].madr & DMA_ADDR_MASK;
    if (ch == DMA_CH_MDEC_IN)
        g_psx_mdec_ops.dma_in_start(addr);
    else
        g_psx_mdec_ops.dma_out_start(addr);
    t.started = 1;
}

// A linked list goes to the timed walker and completes from there. Other transfers move all their
// words here and only their completion is delayed. Reads from the GPU move data in block mode
// only; in other modes n stays 0 and the channel completes at once.
static void start_gpu() {
    DmaChannelRegs& r = g_dma.channels[DMA_CH_GPU];
    uint32_t sync = dma_sync_mode(r.chcr);
    uint32_t step = step_of(r.chcr);
    uint32_t addr = r.madr & DMA_ADDR_MASK;
    uint32_t n = 0;
    if (r.chcr & DMA_CHCR_FROM_RAM) {
        if (sync == DMA_SYNC_LINKED_LIST) {
            // Writing CHCR again with the start bit set must not send a running walk back to its
            // head.
            if (g_dma.gpu_linked_list.active) return;
            dma_gpu_ll_begin(r.madr);
            g_psx_diag.event_ring_record_aux(EVENT_RING_DMA_SCHED, DMA_CH_GPU, r.chcr);
            return;
        }
        // Block mode uses both halves of BCR as they stand, so a zero in either means no words.
        // Only the other mode turns a zero size into 0x10000.
        n = sync == DMA_SYNC_BLOCK ? (r.bcr & 0xFFFFu) * (r.bcr >> 16) : bcr_block_size(r.bcr);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t word = psx_read_word(addr);
            // The source address goes first, so that it is already in place when the GPU takes the
            // word.
            g_psx_gpu_ops.set_gp0_source(addr);
            psx_device(PSX_DEV_GPU).dma_in(word);
            addr = (addr + step) & DMA_ADDR_MASK;
        }
    } else if (sync == DMA_SYNC_BLOCK) {
        n = (r.bcr & 0xFFFFu) * (r.bcr >> 16);
        for (uint32_t i = 0; i < n; ++i) {
            psx_write_word(addr, psx_device(PSX_DEV_GPU).dma_out());
            addr = (addr + step) & DMA_ADDR_MASK;
        }
    }
    finish_moved(DMA_CH_GPU, n, addr, n);
}

// Opens the transfer and its history capture; the words themselves move later. A second start
// during a running transfer changes nothing.
static void start_cdrom(uint32_t words) {
    DmaChannelRegs& r = g_dma.channels[DMA_CH_CDROM];
    if (r.chcr & DMA_CHCR_FROM_RAM) {
        // The drive only reads: nothing moves and nothing completes.
        r.chcr &= ~(DMA_CHCR_START | DMA_CHCR_TRIGGER);
        return;
    }
    DmaAsyncTransfer& t = g_dma.cdrom_async;
    if (t.active) return;
    uint32_t start = r.madr & DMA_ADDR_MASK;
    t = DmaAsyncTransfer{1, 0, words, words, 0, start};
    g_dma_other_timed_maybe = 1;
    open_cdrom_dma_capture(start, words);
    // Only a sector length from the drive can be 0, since transfer_words never returns it. The
    // capture is still opened and closed, so an empty transfer leaves a history record too.
    if (words == 0) {
        finish_cdrom_dma_capture(start, 1);
        clear_cdrom_async();
        dma_complete_transfer(DMA_CH_CDROM);
    }
}

static void start_spu() {
    DmaChannelRegs& r = g_dma.channels[DMA_CH_SPU];
    uint32_t n = transfer_words(r);
    // At 48 cycles a word, 32 bits overflow above 89478485 words, so the product is formed in 64
    // bits and capped.
    uint64_t cycles = static_cast<uint64_t>(n) * SPU_CYCLES_PER_WORD;
    if (cycles > 0xFFFFFFFFu) cycles = 0xFFFFFFFFu;
    uint32_t start = r.madr & DMA_ADDR_MASK;
    uint32_t addr = start;
    uint32_t step = step_of(r.chcr);
    bool from_ram = r.chcr & DMA_CHCR_FROM_RAM;
    for (uint32_t i = 0; i < n; ++i) {
        if (from_ram)
            psx_device(PSX_DEV_SPU).dma_in(psx_read_word(addr));
        else
            psx_write_word(addr, psx_device(PSX_DEV_SPU).dma_out());
        addr = (addr + step) & DMA_ADDR_MASK;
    }
    g_psx_audio_trace.event(from_ram ? 8u : 11u, n, start);
    finish_moved(DMA_CH_SPU, n, addr, static_cast<uint32_t>(cycles));
}

// No device is attached: reads from RAM are thrown away and writes fill RAM with zeros. It
// completes at once, with MADR left at the end address.
static void start_pio() {
    DmaChannelRegs& r = g_dma.channels[DMA_CH_PIO];
    uint32_t n = transfer_words(r);
    uint32_t addr = r.madr & DMA_ADDR_MASK;
    uint32_t step = step_of(r.chcr);
    for (uint32_t i = 0; i < n; ++i) {
        if (r.chcr & DMA_CHCR_FROM_RAM)
            (void)psx_read_word(addr);
        else
            psx_write_word(addr, 0);
        addr = (addr + step) & DMA_ADDR_MASK;
    }
    r.madr = addr;
    dma_complete_transfer(DMA_CH_PIO);
}

// Ordering-table clear: each entry links to the one below it, the last ends the list.
static void start_otc() {
    DmaChannelRegs& r = g_dma.channels[DMA_CH_OTC];
    uint32_t n = bcr_block_size(r.bcr);
    uint32_t addr = r.madr & DMA_ADDR_MASK;
    for (uint32_t i = 0; i < n; ++i) {
        // With MADR 0x1000 and a size of 3, 0x1000 gets 0xFFC, 0xFFC gets 0xFF8 and 0xFF8 gets
        // 0xFFFFFF. The step bit is not consulted, and MADR itself keeps its start value.
        psx_write_word(addr, i == n - 1 ? 0x00FFFFFFu : (addr - 4) & 0xFFFFFFu);
        addr = (addr - 4) & DMA_ADDR_MASK;
    }
    dma_complete_transfer(DMA_CH_OTC);
}

// Called after a CHCR write that leaves the start bit set. If DPCR has the channel disabled, it
// returns with that bit still set and nothing moved.
static void try_execute(int ch) {
    DmaChannelRegs& r = g_dma.channels[ch];
    if (!(r.chcr & DMA_CHCR_START) || !dma_channel_enabled(ch)) return;
    r.chcr &= ~DMA_CHCR_TRIGGER;

    uint32_t sync = dma_sync_mode(r.chcr);
    // A zero block size on the CD-ROM channel means one sector, with its length asked from the
    // drive, and not 0x10000 words.
    bool sector = ch == DMA_CH_CDROM && (r.bcr & 0xFFFFu) == 0;
    bool block = sync == DMA_SYNC_BLOCK;
    uint32_t words = sector ? g_psx_cdrom_ops.dma_sector_word_count() : transfer_words(r);
    trace_dma(DMA_TRACE_START, ch, words, dma_dicr_read_form(g_dma.dicr), i_stat);
    g_psx_diag.event_ring_record_aux(EVENT_RING_DMA_KICK, static_cast<uint32_t>(ch), r.chcr);
    g_psx_diag.event_ring_record_aux(EVENT_RING_ENQ, static_cast<uint32_t>(ch) + 1, words);

    bool linked_list = ch == DMA_CH_GPU && sync == DMA_SYNC_LINKED_LIST;
    // Manual transfers need no check, as their size cannot exceed 0x10000 words; a block product
    // or a drive's answer can be far larger.
    if (!linked_list && (block || sector) && words > DMA_MAX_BLOCK_WORDS) {
        std::snprintf(s_reason, sizeof s_reason,
                      "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", ch,
                      words, r.madr, r.bcr, r.chcr);
        psx_fatal_halt(s_reason);
    }

    // Set before the start routine runs, because the bus reads these values while words move. The
    // address is the one at the start and does not follow the transfer.
    g_dma_cur_ch = ch;
    g_dma_cur_bcr = r.bcr;
    g_dma_ch_initiator_pc[ch] = g_debug_last_store_pc;
    g_dma_initiator_pc = g_debug_last_store_pc;
    ++g_dma_exec_depth;
    g_dma_cur_madr = r.madr;

    switch (ch) {
    case DMA_CH_MDEC_IN:
    case DMA_CH_MDEC_OUT: start_mdec(ch, words); break;
    case DMA_CH_GPU: start_gpu(); break;
    case DMA_CH_CDROM: start_cdrom(words); break;
    case DMA_CH_SPU: start_spu(); break;
    case DMA_CH_PIO: start_pio(); break;
    default: start_otc(); break;
    }

    --g_dma_exec_depth;
    g_dma_cur_ch = -1;
}

static void write_dicr(uint32_t value, uint32_t mask) {
    uint32_t old = g_dma.dicr;
    uint32_t old_read = dma_dicr_read_form(old);
    uint32_t i_stat_before = i_stat;
    // The double XOR takes value's bits where the combined mask is 1 and old's bits elsewhere.
    uint32_t now = ((value ^ old) & mask & DMA_DICR_WRITABLE) ^ old;
    // With flags 0x05000000, writing 0x04000000 leaves 0x01000000. The lane mask counts here too,
    // so a store to the low byte clears no flag.
    now &= ~(value & mask & DMA_DICR_FLAGS);  // a 1 written to a flag clears it
    g_dma.dicr = now;
    uint32_t now_read = dma_dicr_read_form(now);
    // Compares the read forms, so turning on force, or the master enable while flags are pending,
    // raises the interrupt. A write that leaves the master flag set does not raise it again.
    if (!(old_read & DMA_DICR_MASTER_FLAG) && (now_read & DMA_DICR_MASTER_FLAG))
        psx_irq_raise(PSX_IRQ_DMA, (now >> 24) & 0x7Fu);
    trace_dma_dicr_write(value, mask, old_read, i_stat_before);
}

void dma_write(uint32_t address, uint32_t value) { dma_write_masked(address, value, 0xFFFFFFFFu); }

void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) {
    if (address == DMA_REG_DPCR) {
        g_dma.dpcr = merge(g_dma.dpcr, value, mask);
        return;
    }
    if (address == DMA_REG_DICR) {
        write_dicr(value, mask);
        return;
    }
    if (address >= DMA_REG_BASE && address < DMA_REG_DPCR) {
        int ch = static_cast<int>((address - DMA_REG_BASE) >> 4);
        DmaChannelRegs& r = g_dma.channels[ch];
        switch (address & 0xFu) {
        case 0x0: r.madr = merge(r.madr, value, mask); return;
        case 0x4: r.bcr = merge(r.bcr, value, mask); return;
        case 0x8:
            r.chcr = merge(r.chcr, value, mask);
            // A narrow store that misses the start bit's lane changes CHCR but neither starts nor
            // cancels anything.
            if (mask & DMA_CHCR_START) {
                if (r.chcr & DMA_CHCR_START)
                    try_execute(ch);
                else
                    cancel_async_transfer(ch);
            }
            return;
        case 0xC: return;
        default: break;
        }
    }
    ++g_io_openbus_writes;
}
