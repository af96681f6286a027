/*
 * Records what the controller does into three fixed-size rings that overwrite their oldest
 * entries. Trace records are written in one go, while a CD-ROM transfer is collected in a separate
 * working record from open through each noted word to finish, and is then copied to the slot
 * reserved when it opened. One flag says whether a capture is open, and word notes and finishes
 * are ignored without it. The state query copies live controller state and stores nothing here.
 */
#include "core/dma_diag.h"

#include <cstring>

#include "core/device_ports.h"
#include "core/dma_internal.h"
#include "core/frame_counters.h"
#include "core/memory.h"
#include "core/trace_ring.h"

static TraceRing<DmaTraceRecord, DMA_TRACE_SIZE> s_dma_trace;

// A transfer takes its slot when it opens; its record is copied there when it closes.
static TraceRing<CdromDmaHistoryRecord, CDROM_DMA_HISTORY_SIZE> s_cdrom_dma_history;
static CdromDmaHistoryRecord s_cdrom_dma_active_entry;
static uint8_t s_cdrom_dma_history_active = 0;

struct CdDmaLogEntry {
    int32_t lba;
    uint32_t dest;
    uint32_t size;
};
static TraceRing<CdDmaLogEntry, CD_DMA_LOG_SIZE> s_cd_dma_log;

static uint32_t host_frame() { return static_cast<uint32_t>(s_frame_count); }

// Fills the fields shared by all trace kinds. DICR and I_STAT are read here as the "after" values,
// so callers must apply their change first and pass in the values they saved before it.
static DmaTraceRecord* next_trace_slot() {
    // Read before the push, so it is this record's own number, counting from 0.
    const uint64_t seq = trace_ring_total(s_dma_trace);
    DmaTraceRecord* r = &trace_ring_push(s_dma_trace);
    // Slots are reused and each kind fills only some fields; without this, a DICR write would show
    // the registers of an older record.
    std::memset(r, 0, sizeof *r);
    r->seq = seq;
    r->frame = host_frame();
    r->dpcr = g_dma.dpcr;
    r->dicr_after = dma_dicr_read_form(g_dma.dicr);
    r->i_stat_after = i_stat;
    r->func = g_debug_current_func_addr;
    r->pc = g_debug_last_store_pc;
    return r;
}

void trace_dma(uint32_t kind, int ch, uint32_t words, uint32_t dicr_before, uint32_t i_stat_before) {
    DmaTraceRecord* r = next_trace_slot();
    r->kind = kind;
    r->ch = ch;
    r->words = words;
    // Any other channel number leaves the three register fields at zero.
    if (ch >= 0 && ch < static_cast<int>(DMA_CHANNELS)) {
        r->madr = g_dma.channels[ch].madr;
        r->bcr = g_dma.channels[ch].bcr;
        r->chcr = g_dma.channels[ch].chcr;
    }
    r->dicr_before = dicr_before;
    r->i_stat_before = i_stat_before;
}

void trace_dma_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t i_stat_before) {
    DmaTraceRecord* r = next_trace_slot();
    r->kind = DMA_TRACE_DICR_WRITE;
    r->ch = -1;
    r->reg_addr = 0x1F8010F4u;
    r->value = value;
    r->mask = mask;
    r->dicr_before = dicr_before;
    r->i_stat_before = i_stat_before;
}

uint64_t dma_debug_get_trace(const DmaTraceRecord** out) {
    if (out) *out = trace_ring_slots(s_dma_trace);
    return trace_ring_total(s_dma_trace);
}

void dma_debug_clear_trace() { trace_ring_wipe(s_dma_trace); }

void open_cdrom_dma_capture(uint32_t start_addr, uint32_t requested_words) {
    CdromDmaHistoryRecord& e = s_cdrom_dma_active_entry;
    std::memset(&e, 0, sizeof e);
    // The number is kept because finish uses it to find the reserved slot again.
    e.seq = trace_ring_total(s_cdrom_dma_history);
    trace_ring_push(s_cdrom_dma_history);
    e.frame_start = host_frame();
    e.start_addr = start_addr;
    e.final_addr = start_addr;
    e.requested_words = requested_words;
    const DmaChannelRegs& regs = g_dma.channels[DMA_CH_CDROM];
    e.bcr = regs.bcr;
    e.chcr = regs.chcr;
    e.dpcr = g_dma.dpcr;
    e.dicr_start = dma_dicr_read_form(g_dma.dicr);
    e.i_stat_start = i_stat;
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
    CdromDebugSnapshot drive;
    std::memset(&drive, 0, sizeof drive);
    // If the drive gives no snapshot, its fields stay zero from the memset above.
    if (g_psx_cdrom_ops.debug_snapshot(&drive)) {
        e.lba = drive.last_lba;
        int32_t size = static_cast<int32_t>(drive.sector_size);
        // Falls back to the size of the last sector when the current one is zero or negative; the
        // mode below is chosen in a similar way.
        e.sector_size = size > 0 ? size : static_cast<int32_t>(drive.last_size);
        e.sector_read_pos_start = static_cast<int32_t>(drive.sector_read_pos);
        uint8_t last_mode = static_cast<uint8_t>(drive.last_mode);
        e.mode = last_mode ? last_mode : drive.mode;
        e.sector_available_start = drive.sector_available ? 1 : 0;
    }
    s_cdrom_dma_history_active = 1;
}

// Keeps the first 16 and the last 16 words. After 20 words, first_words holds words 0-15 and
// last_words holds 4-19; in shorter transfers the two overlap further. moved_words counts them
// all.
void note_cdrom_dma_word(uint32_t word) {
    if (!s_cdrom_dma_history_active) return;
    CdromDmaHistoryRecord& e = s_cdrom_dma_active_entry;
    if (e.first_count < 16) e.first_words[e.first_count++] = word;
    if (e.last_count < 16) {
        e.last_words[e.last_count++] = word;
    } else {
        // Drops the oldest word by shifting the other 15 down, which keeps the array in order of
        // arrival.
        std::memmove(e.last_words, e.last_words + 1, 15 * sizeof(uint32_t));
        e.last_words[15] = word;
    }
    ++e.moved_words;
}

void finish_cdrom_dma_capture(uint32_t final_addr, int completed) {
    if (!s_cdrom_dma_history_active) return;
    CdromDmaHistoryRecord& e = s_cdrom_dma_active_entry;
    CdromDebugSnapshot drive;
    std::memset(&drive, 0, sizeof drive);
    if (g_psx_cdrom_ops.debug_snapshot(&drive)) {
        e.sector_read_pos_end = static_cast<int32_t>(drive.sector_read_pos);
        e.sector_available_end = drive.sector_available ? 1 : 0;
    }
    e.final_addr = final_addr;
    e.frame_end = host_frame();
    e.dicr_end = dma_dicr_read_form(g_dma.dicr);
    e.i_stat_end = i_stat;
    e.completed = completed ? 1 : 0;
    // The lookup can fail if the slot no longer holds this number, and the record is then dropped
    // rather than written over another.
    if (CdromDmaHistoryRecord* slot = trace_ring_at(s_cdrom_dma_history, e.seq)) *slot = e;
    s_cdrom_dma_history_active = 0;
}

uint64_t dma_debug_get_cdrom_history(const CdromDmaHistoryRecord** out) {
    if (out) *out = trace_ring_slots(s_cdrom_dma_history);
    return trace_ring_total(s_cdrom_dma_history);
}

void dma_debug_clear_cdrom_history() {
    trace_ring_wipe(s_cdrom_dma_history);
    std::memset(&s_cdrom_dma_active_entry, 0, sizeof s_cdrom_dma_active_entry);
    // Also abandons an open capture, whose reserved slot has just been wiped; its remaining words
    // go unrecorded.
    s_cdrom_dma_history_active = 0;
}

void cd_dma_log_append(int32_t lba, uint32_t dest, uint32_t size) {
    trace_ring_put(s_cd_dma_log, CdDmaLogEntry{lba, dest, size});
}

// Cut to 32 bits, the same width as the index that cd_dma_log_get_entry takes.
uint32_t cd_dma_log_get_total() { return static_cast<uint32_t>(trace_ring_total(s_cd_dma_log)); }

void cd_dma_log_get_entry(uint32_t i, int32_t* lba_out, uint32_t* dest_out, uint32_t* size_out) {
    const CdDmaLogEntry* e = trace_ring_at(s_cd_dma_log, i);
    // Only the LBA reports a miss: dest and size keep whatever the caller had in them. Each output
    // pointer may be null.
    if (!e) {
        if (lba_out) *lba_out = -1;
        return;
    }
    if (lba_out) *lba_out = e->lba;
    if (dest_out) *dest_out = e->dest;
    if (size_out) *size_out = e->size;
}

static void debug_from_async(DmaDebugChannel& c, const DmaAsyncTransfer& t) {
    c.active = 1;
    c.remaining_words = t.remaining_words;
    c.cycles_accum = t.cycles_accum;
}

// Each channel reports its running transfer if it has one, otherwise its delayed completion. The
// last two fields depend on that source: for a GPU list they are the current node's payload count
// and the cycles to the next step, and for a delayed completion the words already moved and the
// cycles left.
DmaDebugState* dma_debug_get_state(DmaDebugState* state) {
    if (!state) return nullptr;
    state->dpcr = g_dma.dpcr;
    state->dicr = dma_dicr_read_form(g_dma.dicr);
    for (int ch = 0; ch < static_cast<int>(DMA_CHANNELS); ++ch) {
        DmaDebugChannel& c = state->channels[ch];
        c.madr = g_dma.channels[ch].madr;
        c.bcr = g_dma.channels[ch].bcr;
        c.chcr = g_dma.channels[ch].chcr;
        const DmaGpuLinkedList& ll = g_dma.gpu_linked_list;
        if (ch <= DMA_CH_MDEC_OUT && g_dma.mdec_async[ch].active) {
            debug_from_async(c, g_dma.mdec_async[ch]);
        } else if (ch == DMA_CH_CDROM && g_dma.cdrom_async.active) {
            debug_from_async(c, g_dma.cdrom_async);
        } else if (ch == DMA_CH_GPU && ll.active) {
            c.active = 1;
            c.remaining_words = ll.count;
            c.cycles_accum = ll.cycles;
        } else {
            const DmaDelayedCompletion& d = g_dma.delayed_complete[ch];
            c.active = d.pending;
            c.remaining_words = d.words;
            c.cycles_accum = d.cycles_left;
        }
    }
    return state;
}
