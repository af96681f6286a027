// The DMA section of the machine snapshot: registers and progress, 249 bytes,
// little-endian, no header. A section is checked whole before any of it is used.
#include <cstring>
#include <initializer_list>

#include "core/device_ports.h"
#include "core/dma_internal.h"
#include "core/le_bytes.h"
#include "core/pst_cursor.h"

namespace {

// These limits come to 263 and 25,165,824 cycles; state_valid refuses a section with larger
// counts.
enum : uint32_t {
    MAX_LL_CYCLES = 255 + 8,           // a full node's payload plus the next header
    MAX_DELAYED_CYCLES = 48 * 0x80000, // the slowest channel (SPU) at its longest
};

}  // namespace

// Fields are stored one by one, so struct padding never reaches the section: two single bytes and
// four words make 18 bytes.
static void dma_io_async(PstIo* io, DmaAsyncTransfer& t) {
    pst_io_int(io, t.active);
    pst_io_int(io, t.started);
    pst_io_int(io, t.total_words);
    pst_io_int(io, t.remaining_words);
    pst_io_int(io, t.cycles_accum);
    pst_io_int(io, t.start_addr);
}

// The section's fields in their stored order, for writing and reading alike.
static void dma_io_state(PstIo* io, DmaControllerState& s) {
    // The order here is the format, and moving a line breaks existing snapshots. The sizes add up
    // as 84 for the channels, 8 for DPCR and DICR, 54 for three async transfers, 40 for the walk
    // and 63 for the delayed completions: 249.
    for (DmaChannelRegs& r : s.channels) {
        pst_io_int(io, r.madr);
        pst_io_int(io, r.bcr);
        pst_io_int(io, r.chcr);
    }
    pst_io_int(io, s.dpcr);
    pst_io_int(io, s.dicr);
    dma_io_async(io, s.mdec_async[0]);
    dma_io_async(io, s.mdec_async[1]);
    dma_io_async(io, s.cdrom_async);
    DmaGpuLinkedList& ll = s.gpu_linked_list;
    pst_io_int(io, ll.active);
    pst_io_int(io, ll.phase);
    pst_io_int(io, ll.delivered);
    pst_io_int(io, ll.aborted);
    for (uint32_t* v : {&ll.head, &ll.cur, &ll.next, &ll.count, &ll.cycles, &ll.nodes, &ll.limit, &ll.words})
        pst_io_int(io, *v);
    pst_io_int(io, ll.empty_nodes);
    for (DmaDelayedCompletion& d : s.delayed_complete) {
        pst_io_int(io, d.pending);
        pst_io_int(io, d.words);
        pst_io_int(io, d.cycles_left);
    }
}

// finish_cdrom subtracts start_addr from the end of RAM and uses it as an offset into the array,
// so it must be word-aligned and inside RAM. cycles_accum may hold any value, because it is added
// to with saturation.
static bool async_valid(const DmaAsyncTransfer& t) {
    return t.active <= 1 && t.started <= 1 && t.total_words <= DMA_MAX_BLOCK_WORDS &&
           t.remaining_words <= t.total_words && (t.start_addr & ~DMA_ADDR_MASK) == 0;
}

static bool walk_valid(const DmaGpuLinkedList& ll) {
    return ll.active <= 1 && ll.phase <= 3 && ll.delivered <= 1 && ll.aborted <= 1 && ll.count <= 0xFF &&
           ll.next <= 0xFFFFFFu && ll.cycles <= MAX_LL_CYCLES && ll.limit <= DMA_LL_NODE_LIMIT &&
           ll.nodes <= ll.limit && ll.empty_nodes >= -1;
}

// Only what the controller itself could have produced is taken.
static bool state_valid(const DmaControllerState& s) {
    // The channel registers, DPCR and DICR are taken as they come; the transfer code masks MADR
    // before using it as an address.
    for (const DmaAsyncTransfer& t : {s.mdec_async[0], s.mdec_async[1], s.cdrom_async})
        if (!async_valid(t)) return false;
    if (!walk_valid(s.gpu_linked_list)) return false;
    for (const DmaDelayedCompletion& d : s.delayed_complete)
        if (d.pending > 1 || d.words > DMA_MAX_BLOCK_WORDS || d.cycles_left > MAX_DELAYED_CYCLES) return false;
    return true;
}

// Runs the writer without a buffer and returns the total it counted, so the size follows the field
// list.
uint32_t dma_snapshot_bytes() {
    PstIo io = pst_io_writer(nullptr, 0);
    dma_io_state(&io, g_dma);
    return static_cast<uint32_t>(io.c.total);
}

// The buffer must have room for DMA_SNAPSHOT_BYTES; null is ignored.
void dma_snapshot_write(uint8_t* buffer) {
    if (!buffer) return;
    PstIo io = pst_io_writer(buffer, DMA_SNAPSHOT_BYTES);
    dma_io_state(&io, g_dma);
}

// On failure incoming may be partly filled, so callers must drop it.
static bool dma_snapshot_decode(const uint8_t* buffer, uint32_t size, DmaControllerState& incoming) {
    if (!buffer || size != DMA_SNAPSHOT_BYTES) return false;
    std::memset(&incoming, 0, sizeof incoming);
    PstIo io = pst_io_reader(buffer, size);
    dma_io_state(&io, incoming);
    return pst_io_done(&io, size) && state_valid(incoming);
}

int dma_snapshot_check(const uint8_t* buffer, uint32_t size) {
    DmaControllerState incoming;
    return dma_snapshot_decode(buffer, size, incoming);
}

// Decodes into a local copy, so a refused section returns 0 and leaves the running controller
// untouched.
int dma_snapshot_read(const uint8_t* buffer, uint32_t size) {
    DmaControllerState incoming;
    if (!dma_snapshot_decode(buffer, size, incoming)) return 0;

    // Sampled before the state is replaced, because the GPU side may still have the old walk's
    // bracket open and it must be closed before a new one begins.
    bool was_walking = g_dma.gpu_linked_list.active;
    g_dma = incoming;
    // The loaded state may hold timed transfers; with the flag left at 0 they would never advance.
    g_dma_other_timed_maybe = 1;
    if (was_walking) g_psx_gpu_ops.ws_end_linked_list();
    const DmaGpuLinkedList& ll = g_dma.gpu_linked_list;
    if (ll.active) {
        g_psx_gpu_ops.ws_begin_linked_list();
        g_psx_gpu_ops.ws_prepass_linked_list(ll.head);
        // Comes after the prepass from the list's head, to put back the rank the walk had reached.
        // An empty_nodes of -1 is passed as 0xFFFFFFFF.
        g_psx_gpu_ops.ws_restore_linked_list_rank(static_cast<uint32_t>(ll.empty_nodes));
    }
    return 1;
}
