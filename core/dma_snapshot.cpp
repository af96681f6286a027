// The DMA section of the machine snapshot: registers and progress, 249 bytes,
// little-endian, no header. A section is checked whole before any of it is used.
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "core/device_ports.h"
#include "core/dma_internal.h"
#include "core/le_bytes.h"

namespace {

// Serialisation cursor: with no buffer it only counts.
struct DmaCursor {
    uint8_t* pos;
    const uint8_t* end;
    uint32_t bytes;
};

struct DmaReadCursor {
    const uint8_t* pos;
    const uint8_t* end;
};

enum : uint32_t {
    MAX_LL_CYCLES = 255 + 8,           // a full node's payload plus the next header
    MAX_DELAYED_CYCLES = 48 * 0x80000, // the slowest channel (SPU) at its longest
};

}  // namespace

static void put(DmaCursor& c, const void* src, uint32_t n) {
    if (c.pos && c.end - c.pos >= static_cast<std::ptrdiff_t>(n)) {
        std::memcpy(c.pos, src, n);
        c.pos += n;
    }
    c.bytes += n;
}
static void put_u8(DmaCursor& c, uint8_t v) { put(c, &v, 1); }
static void put_u32(DmaCursor& c, uint32_t v) {
    uint8_t b[4];
    le_put_u32(b, v);
    put(c, b, 4);
}

static uint8_t get_u8(DmaReadCursor& c) { return c.pos < c.end ? *c.pos++ : 0; }
static uint32_t get_u32(DmaReadCursor& c) {
    if (c.end - c.pos < 4) return 0;
    uint32_t v = le_get_u32(c.pos);
    c.pos += 4;
    return v;
}

static void dma_w_async(DmaCursor& c, const DmaAsyncTransfer& t) {
    put_u8(c, t.active);
    put_u8(c, t.started);
    put_u32(c, t.total_words);
    put_u32(c, t.remaining_words);
    put_u32(c, t.cycles_accum);
    put_u32(c, t.start_addr);
}

static void dma_r_async(DmaReadCursor& c, DmaAsyncTransfer& t) {
    t.active = get_u8(c);
    t.started = get_u8(c);
    t.total_words = get_u32(c);
    t.remaining_words = get_u32(c);
    t.cycles_accum = get_u32(c);
    t.start_addr = get_u32(c);
}

static void write_state(DmaCursor& c, const DmaControllerState& s) {
    for (const DmaChannelRegs& r : s.channels) {
        put_u32(c, r.madr);
        put_u32(c, r.bcr);
        put_u32(c, r.chcr);
    }
    put_u32(c, s.dpcr);
    put_u32(c, s.dicr);
    dma_w_async(c, s.mdec_async[0]);
    dma_w_async(c, s.mdec_async[1]);
    dma_w_async(c, s.cdrom_async);
    const DmaGpuLinkedList& ll = s.gpu_linked_list;
    put_u8(c, ll.active);
    put_u8(c, ll.phase);
    put_u8(c, ll.delivered);
    put_u8(c, ll.aborted);
    for (uint32_t v : {ll.head, ll.cur, ll.next, ll.count, ll.cycles, ll.nodes, ll.limit, ll.words})
        put_u32(c, v);
    put_u32(c, static_cast<uint32_t>(ll.empty_nodes));
    for (const DmaDelayedCompletion& d : s.delayed_complete) {
        put_u8(c, d.pending);
        put_u32(c, d.words);
        put_u32(c, d.cycles_left);
    }
}

static void read_state(DmaReadCursor& c, DmaControllerState& s) {
    for (DmaChannelRegs& r : s.channels) {
        r.madr = get_u32(c);
        r.bcr = get_u32(c);
        r.chcr = get_u32(c);
    }
    s.dpcr = get_u32(c);
    s.dicr = get_u32(c);
    dma_r_async(c, s.mdec_async[0]);
    dma_r_async(c, s.mdec_async[1]);
    dma_r_async(c, s.cdrom_async);
    DmaGpuLinkedList& ll = s.gpu_linked_list;
    ll.active = get_u8(c);
    ll.phase = get_u8(c);
    ll.delivered = get_u8(c);
    ll.aborted = get_u8(c);
    for (uint32_t* v : {&ll.head, &ll.cur, &ll.next, &ll.count, &ll.cycles, &ll.nodes, &ll.limit, &ll.words})
        *v = get_u32(c);
    ll.empty_nodes = static_cast<int32_t>(get_u32(c));
    for (DmaDelayedCompletion& d : s.delayed_complete) {
        d.pending = get_u8(c);
        d.words = get_u32(c);
        d.cycles_left = get_u32(c);
    }
}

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
    for (const DmaAsyncTransfer& t : {s.mdec_async[0], s.mdec_async[1], s.cdrom_async})
        if (!async_valid(t)) return false;
    if (!walk_valid(s.gpu_linked_list)) return false;
    for (const DmaDelayedCompletion& d : s.delayed_complete)
        if (d.pending > 1 || d.words > DMA_MAX_BLOCK_WORDS || d.cycles_left > MAX_DELAYED_CYCLES) return false;
    return true;
}

uint32_t dma_snapshot_bytes() {
    DmaCursor c{nullptr, nullptr, 0};
    write_state(c, g_dma);
    return c.bytes;
}

void dma_snapshot_write(uint8_t* buffer) {
    if (!buffer) return;
    DmaCursor c{buffer, buffer + DMA_SNAPSHOT_BYTES, 0};
    write_state(c, g_dma);
}

int dma_snapshot_read(const uint8_t* buffer, uint32_t size) {
    if (!buffer || size != DMA_SNAPSHOT_BYTES) return 0;
    DmaControllerState incoming;
    std::memset(&incoming, 0, sizeof incoming);
    DmaReadCursor c{buffer, buffer + size};
    read_state(c, incoming);
    if (!state_valid(incoming)) return 0;

    bool was_walking = g_dma.gpu_linked_list.active;
    g_dma = incoming;
    if (was_walking) g_psx_gpu_ops.ws_end_linked_list();
    const DmaGpuLinkedList& ll = g_dma.gpu_linked_list;
    if (ll.active) {
        g_psx_gpu_ops.ws_begin_linked_list();
        g_psx_gpu_ops.ws_prepass_linked_list(ll.head);
        g_psx_gpu_ops.ws_restore_linked_list_rank(static_cast<uint32_t>(ll.empty_nodes));
    }
    return 1;
}
