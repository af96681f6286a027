// The VRAM side of snapshots: a full read through the renderer, or a mirror
// kept across uncompressed saves and refreshed row by row from the dirty tracker.
#include <cstdio>
#include <cstring>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "state/boot_state.h"
#include "state/boot_state_internal.h"

// Supplies VRAM bytes for a save, copying as little as it can. Compressed saves, and saves without
// dirty tracking, read everything through the renderer. Other saves bring the mirror up to date
// from the marked rows, clear the marks and hand out the mirror. A load refills the mirror or
// declares it stale.
static std::vector<uint8_t> s_vram_mirror;
// When set, the mirror differs from VRAM only in rows the tracker has marked since the marks were
// last cleared.
static int s_vram_mirror_valid = 0;
static uint32_t s_last_vram_dirty_rows = 512;
static int s_last_vram_incremental = 0;

static void read_vram_full(uint8_t* out) {
    gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(out));
}

static void mirror_update() {
    const uint16_t* vram = gpu_get_vram();
    uint32_t rows = static_cast<uint32_t>(gpu_vram_dirty_row_count());
    s_last_vram_dirty_rows = rows;
    // With no CPU copy to take rows from, the whole image comes from the renderer.
    if (!vram) {
        read_vram_full(s_vram_mirror.data());
        s_vram_mirror_valid = 1;
        s_last_vram_incremental = 0;
    } else if (!s_vram_mirror_valid || rows >= 512) {
        std::memcpy(s_vram_mirror.data(), vram, BOOT_STATE_VRAM_BYTES);
        s_vram_mirror_valid = 1;
        s_last_vram_incremental = 0;
    } else {
        const uint64_t* mask = gpu_vram_dirty_mask();
        for (uint32_t r = 0; rows && r < 512; ++r) {
            // One bit per row, 64 to a word: row 130 is bit 2 of word 2.
            if (!((mask[r >> 6] >> (r & 63)) & 1)) continue;
            std::memcpy(s_vram_mirror.data() + r * BOOT_STATE_VRAM_ROW_BYTES,
                        reinterpret_cast<const uint8_t*>(vram) + r * BOOT_STATE_VRAM_ROW_BYTES,
                        BOOT_STATE_VRAM_ROW_BYTES);
        }
        s_last_vram_incremental = 1;
    }
}

const uint8_t* boot_state_vram_for_save(int raw, uint8_t* scratch) {
    // This path leaves the mirror and the marks alone, so a later raw save still finds the rows it
    // has to catch up on.
    if (!raw || !gpu_vram_dirty_tracking()) {
        read_vram_full(scratch);
        s_last_vram_dirty_rows = 512;
        s_last_vram_incremental = 0;
        return scratch;
    }
    if (s_vram_mirror.size() != BOOT_STATE_VRAM_BYTES) {
        s_vram_mirror.assign(BOOT_STATE_VRAM_BYTES, 0);
        // A fresh mirror holds zeros, so the next update has to copy every row.
        s_vram_mirror_valid = 0;
    }
    mirror_update();
    if (gpu_vram_dirty_verify_enabled()) {
        read_vram_full(scratch);
        if (std::memcmp(scratch, s_vram_mirror.data(), BOOT_STATE_VRAM_BYTES) != 0) {
            std::fprintf(stderr, "vandrel: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d \xE2\x80\x94 forcing full mirror\n",
                         s_last_vram_dirty_rows, s_last_vram_incremental);
            std::memcpy(s_vram_mirror.data(), scratch, BOOT_STATE_VRAM_BYTES);
            s_last_vram_dirty_rows = 512;
            s_last_vram_incremental = 0;
        }
    }
    // Cleared only once the mirror holds those rows; clearing earlier would lose them for good.
    gpu_vram_dirty_clear();
    return s_vram_mirror.data();
}

void boot_state_vram_after_load(const uint8_t* payload) {
    if (!gpu_vram_dirty_tracking()) {
        // Untracked changes would go unnoticed, so the mirror cannot be relied on.
        s_vram_mirror_valid = 0;
        return;
    }
    if (s_vram_mirror.size() != BOOT_STATE_VRAM_BYTES) s_vram_mirror.assign(BOOT_STATE_VRAM_BYTES, 0);
    std::memcpy(s_vram_mirror.data(), payload, BOOT_STATE_VRAM_BYTES);
    s_vram_mirror_valid = 1;
    gpu_vram_dirty_clear();
}

uint32_t boot_state_last_vram_dirty_rows() { return s_last_vram_dirty_rows; }
int boot_state_last_vram_incremental() { return s_last_vram_incremental; }
void boot_state_vram_mirror_reset() {
    // The marks stay, but an invalid mirror forces a full copy anyway.
    s_vram_mirror_valid = 0;
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = 0;
}
