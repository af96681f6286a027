// The GP0 packet ring: every executed packet with where it came from in the
// guest, for post-mortem and live diagnosis. Its pages cost nothing until the
// first packet is recorded; they are kept for the life of the process.
#include <cstdio>
#include <cstring>

#include "core/frame_counters.h"
#include "core/memory.h"
#include "core/trace_ring.h"
#include "gpu/gpu_debug.h"
#include "gpu/gpu_regs.h"

static TraceRing<GpuGp0RingRecord, GPU_GP0_RING_RECORDS> gp0_ring;
static bool s_gp0_ring_refusal_told = false;  // the system refused the ring's memory, and a line said so

void gpu_gp0_ring_reset() { trace_ring_wipe(gp0_ring); }

static uint32_t ram_word(uint32_t offset) {
    uint32_t w;
    std::memcpy(&w, memory_get_ram_ptr() + (offset & (PSX_RAM_SIZE - 4)), 4);
    return w;
}

// A word that may be a return address into the game's code.
static bool in_code_range(uint32_t w) { return (w & 3u) == 0 && w - 0x80010000u <= 0x10FFFFu; }

// The instruction 8 bytes before w is a JAL or a JALR.
static bool follows_call(uint32_t w) {
    const uint32_t insn = ram_word((w - 8u) & 0x1FFFFFFFu);
    const uint32_t major = insn >> 26;
    return major == 3 || (major == 0 && (insn & 0x3Fu) == 9);
}

// Return addresses on the guest stack of a VRAM copy's caller chain: words that
// follow a call first; failing any, words that merely look like code addresses.
static void scan_stack(GpuGp0RingRecord* r) {
    const uint32_t sp = debug_guest_sp();
    r->csp = sp;
    if ((sp & 0x1FFFFFFFu) >= 0x800000u) return;
    const uint32_t base = sp & 0x1FFFFCu;
    int found = 0;
    for (int pass = 0; pass < 2 && found == 0; pass++) {
        for (uint32_t i = 0; i < 256 && found < GPU_GP0_RING_BACKTRACE; i++) {
            const uint32_t w = ram_word(base + 4u * i);
            if (in_code_range(w) && (pass == 1 || follows_call(w))) r->bld[found++] = w;
        }
    }
}

uint32_t gp0_ring_record(const uint32_t* words, int n) {
    if (!trace_ring_writable(gp0_ring)) {
        if (!s_gp0_ring_refusal_told)
            std::fprintf(stderr, "vandrel: GP0 packet ring: no memory for its records; packets go unrecorded\n");
        s_gp0_ring_refusal_told = true;
        return 0;
    }
    const uint64_t seq = trace_ring_total(gp0_ring);
    GpuGp0RingRecord* r = &trace_ring_push(gp0_ring);
    std::memset(r, 0, sizeof *r);
    r->frame = static_cast<uint32_t>(s_frame_count);
    r->seq = static_cast<uint32_t>(seq);
    r->src = gp0_cmd_source_addr;
    r->pc = g_debug_last_store_pc;
    r->func = g_debug_current_func_addr;
    r->ra = debug_guest_ra();
    r->op = static_cast<uint8_t>(words[0] >> 24);
    int stored;
    if (n < 0) {
        r->n = 1;
        stored = 1;
    } else {
        r->n = static_cast<uint8_t>(n > 255 ? 255 : n);
        stored = n < GPU_GP0_RING_MAX_WORDS ? n : GPU_GP0_RING_MAX_WORDS;
    }
    std::memcpy(r->w, words, static_cast<size_t>(stored) * sizeof(uint32_t));
    r->ot = gp0_ot_rank;
    if (r->op == 0x80) scan_stack(r);
    return static_cast<uint32_t>(trace_ring_total(gp0_ring) & (GPU_GP0_RING_RECORDS - 1));
}

uint64_t gpu_gp0_ring_total() { return trace_ring_total(gp0_ring); }
int gpu_gp0_ring_capacity() { return GPU_GP0_RING_RECORDS; }
int gpu_gp0_ring_max_words() { return GPU_GP0_RING_MAX_WORDS; }

void gpu_gp0_ring_frame_span(uint32_t* oldest, uint32_t* newest) {
    uint32_t o = 0, nw = 0;
    if (const GpuGp0RingRecord* last = trace_ring_newest(gp0_ring)) {
        o = trace_ring_at(gp0_ring, trace_ring_oldest(gp0_ring))->frame;
        nw = last->frame;
    }
    if (oldest) *oldest = o;
    if (newest) *newest = nw;
}

int gpu_gp0_ring_dump_frame(uint32_t frame, GpuGp0RingRecord* out, int max) {
    if (max <= 0 || !out) return 0;
    int copied = 0;
    trace_ring_each(gp0_ring, trace_ring_oldest(gp0_ring), trace_ring_total(gp0_ring),
                    [&](uint64_t, const GpuGp0RingRecord& r) {
                        if (copied >= max) return false;
                        if (r.frame == frame) out[copied++] = r;
                        return true;
                    });
    return copied;
}
