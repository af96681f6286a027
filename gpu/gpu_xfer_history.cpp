// Histories of CPU -> VRAM uploads (GP0 A0) and VRAM -> CPU reads (GP0 C0):
// where each came from in the guest and its first data words. The first 128
// uploads and 32 reads are kept; later ones are counted in no entry.
#include <cstring>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "core/memory.h"
#include "gpu/gpu_debug.h"

namespace {
// One upload: its rectangle, the guest registers and stack when it began, and its data. fw holds
// the first four words, while words counts every word noted.
struct A0Entry {
    uint16_t x, y, w, h;
    uint32_t fw[4];
    int32_t words;
    uint32_t func;
    uint32_t sp, ra, s1, s2;
    uint32_t a0, a1;
    uint32_t frame;
    uint32_t stk[GPU_A0_STACK_WORDS];
};
struct C0Entry {
    uint16_t x, y, w, h;
    uint32_t func;
    uint32_t sp, s1;
    uint32_t fw[4];
    int32_t reads;
};
// MIPS register numbers, used as indices into gpr.
enum : uint32_t { REG_A0 = 4, REG_A1 = 5, REG_S1 = 17, REG_S2 = 18, REG_SP = 29, REG_RA = 31 };
}  // namespace

static A0Entry a0_history[GPU_A0_HISTORY_MAX];
static int a0_history_count = 0;
// Index of the entry now receiving data words, or -1 when none is open.
static int a0_capture_slot = -1;
static C0Entry c0_history_fwd[GPU_C0_HISTORY_MAX];
static int c0_history_count_fwd = 0;
static int c0_capture_slot_fwd = -1;

// Only the entries in use were written: the others are still empty.
void gpu_xfer_history_reset() {
    for (int i = 0; i < a0_history_count; ++i) a0_history[i] = A0Entry{};
    for (int i = 0; i < c0_history_count_fwd; ++i) c0_history_fwd[i] = C0Entry{};
    a0_history_count = c0_history_count_fwd = 0;
    // Closing both slots keeps words of a transfer still in progress out of entries that were just
    // cleared and are no longer counted.
    a0_capture_slot = c0_capture_slot_fwd = -1;
}

// Without a CPU state registers read as 0, which looks the same as a real zero in the history.
static uint32_t reg(uint32_t r) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[r] : 0; }

// Ten guest words from sp upward; 0 for words past the end of RAM.
static void read_stack(uint32_t sp, uint32_t out[GPU_A0_STACK_WORDS]) {
    // Drops the segment bits and aligns to a word: 0x801FFFF1 becomes 0x1FFFF0. With 2 MB of RAM,
    // four words are then read and the other six stay 0.
    const uint32_t base = sp & 0x1FFFFFFCu;
    const uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < GPU_A0_STACK_WORDS; i++) {
        const uint32_t at = base + 4u * i;
        out[i] = 0;
        if (at <= PSX_RAM_SIZE - 4) std::memcpy(&out[i], ram + at, 4);
    }
}

// The fields both histories record when a transfer starts.
template <typename Entry>
static void open_common(Entry* e, int x, int y, int w, int h) {
    // Only the low 16 bits are kept, so -1 is recorded as 65535.
    e->x = static_cast<uint16_t>(x);
    e->y = static_cast<uint16_t>(y);
    e->w = static_cast<uint16_t>(w);
    e->h = static_cast<uint16_t>(h);
    e->func = g_debug_current_func_addr;
    e->sp = reg(REG_SP);
}

void gpu_hist_a0_open(int x, int y, int w, int h) {
    // Closed before the limit is checked; otherwise the words of an upload that gets no entry
    // would be added to the last one kept.
    a0_capture_slot = -1;
    if (a0_history_count >= GPU_A0_HISTORY_MAX) return;
    A0Entry& e = a0_history[a0_history_count];
    e = A0Entry{};
    open_common(&e, x, y, w, h);
    e.ra = reg(REG_RA);
    e.s1 = reg(REG_S1);
    e.s2 = reg(REG_S2);
    e.a0 = reg(REG_A0);
    e.a1 = reg(REG_A1);
    e.frame = static_cast<uint32_t>(s_frame_count);
    // Uses the sp that open_common has just stored, so it has to come after that call.
    if (debug_cpu_ptr) read_stack(e.sp, e.stk);
    a0_capture_slot = a0_history_count++;
}

void gpu_hist_c0_open(int x, int y, int w, int h) {
    // As for uploads, the old slot is closed first so that reads past the limit are not added to
    // the last entry.
    c0_capture_slot_fwd = -1;
    if (c0_history_count_fwd >= GPU_C0_HISTORY_MAX) return;
    C0Entry& e = c0_history_fwd[c0_history_count_fwd];
    e = C0Entry{};
    open_common(&e, x, y, w, h);
    e.s1 = reg(REG_S1);
    c0_capture_slot_fwd = c0_history_count_fwd++;
}

void gpu_hist_a0_note_word(uint32_t word) {
    if (a0_capture_slot < 0) return;
    A0Entry& e = a0_history[a0_capture_slot];
    // Words past the fourth are counted but not stored: after six words fw holds the first four
    // and words is 6.
    if (e.words < 4) e.fw[e.words] = word;
    e.words++;
}

// Uploads need this call to end their entry, as gpu_hist_a0_note_word has no end flag. Later words
// are ignored until the next open.
void gpu_hist_a0_close() { a0_capture_slot = -1; }

void gpu_hist_c0_note_word(uint32_t word, int ended) {
    if (c0_capture_slot_fwd < 0) return;
    C0Entry& e = c0_history_fwd[c0_capture_slot_fwd];
    if (e.reads < 4) e.fw[e.reads] = word;
    e.reads++;
    // The final word is stored and counted before the slot closes, so reads includes it.
    if (ended) c0_capture_slot_fwd = -1;
}

int gpu_get_a0_count() { return a0_history_count; }
int gpu_get_c0_count() { return c0_history_count_fwd; }

// Returns 0 and leaves the outputs untouched when i is outside the entries in use. Only the first
// two of the four stored words are handed out, and an upload still open reports its count so far.
int gpu_get_a0_history(int i, int* x, int* y, int* w, int* h, int* fw0, int* fw1, int* words) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Entry& e = a0_history[i];
    *x = e.x, *y = e.y, *w = e.w, *h = e.h;
    *fw0 = static_cast<int>(e.fw[0]), *fw1 = static_cast<int>(e.fw[1]);
    *words = e.words;
    return 1;
}

int gpu_get_a0_extra(int i, int* func, int* sp, int* ra, int* s1, uint32_t stk[GPU_A0_STACK_WORDS]) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Entry& e = a0_history[i];
    *func = static_cast<int>(e.func), *sp = static_cast<int>(e.sp), *ra = static_cast<int>(e.ra);
    *s1 = static_cast<int>(e.s1);
    // Copies the whole array whatever the caller needs, so stk must have room for
    // GPU_A0_STACK_WORDS words.
    std::memcpy(stk, e.stk, sizeof e.stk);
    return 1;
}

int gpu_get_a0_src(int i, int* s2, int* a0, int* a1, int* frame) {
    if (i < 0 || i >= a0_history_count) return 0;
    const A0Entry& e = a0_history[i];
    *s2 = static_cast<int>(e.s2), *a0 = static_cast<int>(e.a0), *a1 = static_cast<int>(e.a1);
    *frame = static_cast<int>(e.frame);
    return 1;
}

int gpu_get_c0_history(int i, int* x, int* y, int* w, int* h, int* func, int* sp, int* s1, int* fw0, int* fw1,
                       int* reads) {
    if (i < 0 || i >= c0_history_count_fwd) return 0;
    const C0Entry& e = c0_history_fwd[i];
    *x = e.x, *y = e.y, *w = e.w, *h = e.h;
    *func = static_cast<int>(e.func), *sp = static_cast<int>(e.sp), *s1 = static_cast<int>(e.s1);
    *fw0 = static_cast<int>(e.fw[0]), *fw1 = static_cast<int>(e.fw[1]);
    *reads = e.reads;
    return 1;
}
