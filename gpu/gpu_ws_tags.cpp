// Sprite tags: the game's sprite routines name the packets they build, so the
// renderers can keep those packets out of the backdrop stretch and the HUD
// transforms can tell sprites from scenery. Open addressing over a fixed
// eight-slot window; tags age out by frame and the table is never cleared.
#include <cstdint>

#include "core/cpu_state.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_backdrop.h"

WsTagSlot ws_tags[WS_TAG_SLOTS];

namespace {

constexpr uint32_t k_key_mask = 0x1FFFFCu;  // word-aligned offset in the 2 MiB RAM
constexpr uint32_t k_live_frames = 2;       // a tag answers lookups this many frames after it was made
constexpr uint32_t k_stale_frames = 3;      // a live slot may be taken over once this old
constexpr uint32_t k_no_source = 0xFFFFFFFFu;

uint32_t home_slot(uint32_t key) { return (key >> 2) & (WS_TAG_SLOTS - 1); }
uint32_t probe_slot(uint32_t key, int k) { return (home_slot(key) + static_cast<uint32_t>(k)) & (WS_TAG_SLOTS - 1); }
uint32_t age(uint32_t stamp, int32_t f) { return static_cast<uint32_t>(f) - stamp; }

// The live slot holding key, or null.
const WsTagSlot* live_slot(uint32_t key, int32_t f) {
    if (key == 0) return nullptr;  // never tagged; empty slots hold 0
    for (int k = 0; k < WS_TAG_PROBES; k++) {
        const WsTagSlot& s = ws_tags[probe_slot(key, k)];
        if (s.key == key && age(s.frame, f) <= k_live_frames) return &s;
    }
    return nullptr;
}

// A packet is tagged under the word before it (its header) or its first word.
const WsTagSlot* tag_of(uint32_t src, int32_t frame) {
    if (ws_mode == 0 || src == k_no_source) return nullptr;
    const WsTagSlot* s = live_slot((src - 4u) & k_key_mask, frame);
    return s ? s : live_slot(src & k_key_mask, frame);
}

}  // namespace

void psx_ws_sprite_tag(CPUState* ctx) {
    if (ws_mode == 0 || ws_anchor_addr == 0) return;
    const uint32_t key = ctx->gpr[4] & k_key_mask;
    if (key == 0) return;
    const int32_t anchor = static_cast<int16_t>(ctx->mem_read_word(ws_anchor_addr));
    const int32_t f = ws_frame_now();

    uint32_t slot = home_slot(key);
    bool found = false;
    for (int k = 0; k < WS_TAG_PROBES && !found; k++) {
        const uint32_t i = probe_slot(key, k);
        if (ws_tags[i].key == key || ws_tags[i].key == 0) {
            slot = i;
            found = true;
        }
    }
    if (!found) {
        // The window is full: reuse the last stale probe after the home slot.
        for (int k = 1; k < WS_TAG_PROBES; k++) {
            const uint32_t i = probe_slot(key, k);
            if (age(ws_tags[i].frame, f) >= k_stale_frames) slot = i;
        }
    }
    ws_last_tag_stamp = f;
    ws_tags[slot] = {key, static_cast<uint32_t>(f), anchor};
}

int ws_tag_lookup(uint32_t src, int32_t frame) { return tag_of(src, frame) ? 1 : 0; }

int ws_sprite_tag_find(uint32_t source, int32_t* anchor) {
    const WsTagSlot* s = tag_of(source, ws_frame_now());
    if (!s) return 0;
    if (anchor) *anchor = s->anchor;
    return 1;
}

int psx_ws_prim_is_tagged() { return ws_tag_lookup(gp0_cmd_source_addr, ws_frame_now()); }
