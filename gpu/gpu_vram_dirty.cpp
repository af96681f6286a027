/*
 * Keeps one bit per VRAM row in eight 64-bit words, plus a flag that stands for all 512 rows.
 * Turning tracking on marks everything, since earlier writes went unrecorded; the mark calls then
 * add rows until a clear starts the next round.
 */
#include "gpu/gpu_vram_dirty.h"

#include <bit>
#include <cstring>

#include "platform/psx_env.h"

int32_t g_psx_vram_dirty_tracking = 0;
static uint64_t s_mask[8];
static int32_t s_all = 1;
static int s_verify = -1;

// Sets both the flag and the words: the any and count queries test the flag first, while
// gpu_vram_dirty_mask hands out the bare words.
static void set_all_marks() {
    s_all = 1;
    std::memset(s_mask, 0xFF, sizeof s_mask);
}

void gpu_vram_dirty_set_tracking(int on) {
    if (on) {
        g_psx_vram_dirty_tracking = 1;
        set_all_marks();
    } else {
        s_all = 0;
        g_psx_vram_dirty_tracking = 0;
        std::memset(s_mask, 0, sizeof s_mask);
    }
}

int gpu_vram_dirty_tracking() { return g_psx_vram_dirty_tracking ? 1 : 0; }

void gpu_vram_dirty_mark_row_impl(int row) {
    // Rows wrap at 512, so row 513 marks row 1. Row 70 lands in word 1, bit 6.
    const uint32_t r = static_cast<uint32_t>(row) & 511u;
    s_mask[r >> 6] |= 1ull << (r & 63u);
}

void gpu_vram_dirty_mark_rows(int first, uint32_t count) {
    if (!g_psx_vram_dirty_tracking || count == 0) return;
    if (count >= 512) {
        set_all_marks();
        return;
    }
    for (uint32_t i = 0; i < count; i++)
        gpu_vram_dirty_mark_row_impl(static_cast<int>(static_cast<uint32_t>(first) + i));
}

// Only whole rows are tracked, so the horizontal position is ignored and the width matters only
// for rejecting empty rectangles.
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h) {
    (void)x;
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    if (h >= 512) {
        set_all_marks();
        return;
    }
    for (int i = 0; i < h; i++) gpu_vram_dirty_mark_row_impl(y + i);
}

void gpu_vram_dirty_mark_all() {
    if (g_psx_vram_dirty_tracking) set_all_marks();
}

void gpu_vram_dirty_clear() {
    if (!g_psx_vram_dirty_tracking) return;
    s_all = 0;
    std::memset(s_mask, 0, sizeof s_mask);
}

int gpu_vram_dirty_any() {
    if (!g_psx_vram_dirty_tracking || s_all) return 1;
    for (uint64_t w : s_mask)
        if (w) return 1;
    return 0;
}

int gpu_vram_dirty_row_count() {
    if (!g_psx_vram_dirty_tracking || s_all) return 512;
    int n = 0;
    for (uint64_t w : s_mask) n += std::popcount(w);
    return n;
}

const uint64_t* gpu_vram_dirty_mask() { return s_mask; }

int gpu_vram_dirty_verify_enabled() {
    return psx_env_flag(&s_verify, "PSX_NET_VRAM_DIRTY_VERIFY", PSX_ENV_ON_WHEN_SET);
}
