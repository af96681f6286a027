// Ordering-table hints for one scene of the game: addresses the game's code can
// report so that the scene's batches are recognised. Only addresses of the
// scene's own table area are kept.
#include "gpu/gpu_debug.h"

static uint32_t s_wood_batch_ot = 0;
static uint32_t s_wood_batch_ot_code = 0;
static uint32_t s_wood_batch_ot_glow = 0;
static uint32_t s_wood_batch_ot_box = 0;
static uint32_t s_sibling_ot_hint = 0;

enum : uint32_t {
    OT_AREA_BASE = 0x800F0000u,
    OT_AREA_SPAN = 0x7FFFu,
    TAG_CODE = 0x45444F43u,  // "CODE"
    TAG_GLOW = 0x574F4C47u,  // "GLOW"
    TAG_BOX = 0x5F584F42u,   // "BOX_"
};

static bool accepted(uint32_t addr) { return (addr & 3u) == 0 && addr - OT_AREA_BASE <= OT_AREA_SPAN; }

void psx_qz_note_wood_batch_ot(uint32_t addr) {
    if (accepted(addr)) s_wood_batch_ot = addr;
}

void psx_qz_note_wood_batch_ot_tagged(uint32_t addr, uint32_t tag) {
    if (!accepted(addr)) return;
    s_wood_batch_ot = addr;
    if (tag == TAG_CODE) s_wood_batch_ot_code = addr;
    else if (tag == TAG_GLOW) s_wood_batch_ot_glow = addr;
    else if (tag == TAG_BOX) s_wood_batch_ot_box = addr;
}

uint32_t psx_qz_wood_batch_ot() {
    if (s_wood_batch_ot_code) return s_wood_batch_ot_code;
    if (s_wood_batch_ot_glow) return s_wood_batch_ot_glow;
    if (s_wood_batch_ot_box) return s_wood_batch_ot_box;
    return s_wood_batch_ot;
}

void psx_qz_note_sibling_ot_hint(uint32_t addr) {
    if (accepted(addr)) s_sibling_ot_hint = addr;
}

uint32_t psx_qz_sibling_ot_hint() { return s_sibling_ot_hint; }
