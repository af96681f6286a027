// Backdrop handling of native-wide mode: the configured backdrop store sites,
// the sprite tags of the game's sprite routines, the per-primitive backdrop
// classification with its debug selector, and the trace ring of backdrop
// remaps that the debug server reports.
#pragma once
#include <cstdint>

#include "core/trace_ring.h"

struct CPUState;

enum : int32_t {
    WS_BACKDROP_SITES_MAX = 16,
    WS_TAG_SLOTS = 4096,
    WS_TAG_PROBES = 8,
    WS_BD_RING_SIZE = 512,
};

struct WsTagSlot {
    uint32_t key;  // guest RAM offset of the packet, 0 = empty
    uint32_t frame;
    int32_t anchor;  // HUD anchor value when the tag was made
};

struct WsBackdropRecord {
    uint32_t frame, pc;
    int32_t before, after;
    uint32_t base, dl;
    int32_t kind, word_count, ext, cam, cnt;
};

extern uint32_t ws_backdrop_sites[WS_BACKDROP_SITES_MAX];
extern int32_t ws_backdrop_site_n;
extern WsTagSlot ws_tags[WS_TAG_SLOTS];
extern TraceRing<WsBackdropRecord, WS_BD_RING_SIZE> s_bd_ring;

// Debug backdrop margin (0 leaves backdrop values alone).
extern int32_t g_ws_bd_margin;
// Debug selector: mode 0 classifies normally, 1-8 match by the rule of the
// mode.
extern int32_t g_dbg_mode, g_dbg_lo, g_dbg_hi, g_dbg_clut;
extern int32_t s_dbg_match_n, s_dbg_match_tagged, g_dbg_match_n, g_dbg_match_tagged;
// Range of packet source addresses classified in frame bdg_src_frame.
extern uint32_t g_bdg_src_lo, g_bdg_src_hi;
extern int32_t bdg_src_frame;

// Stores up to 16 backdrop store sites (the rest are dropped).
void psx_ws_set_backdrop_sites(const uint32_t* sites, int count);
// Called by the game's sprite routines while a0 holds a packet address.
void psx_ws_sprite_tag(CPUState* ctx);
// 1 when a live tag (at most 2 frames old) names the packet at src (keys src -
// 4, then src).
int ws_tag_lookup(uint32_t src, int32_t frame);
// Once per presented frame: publish and restart the selector's match counts.
void psx_ws_dbg_gate_frame_snapshot();
// The backdrop phase rule for one command byte.
void ws_bg_phase_note(unsigned cmd);
// Appends one record to the trace ring.
void ws_bd_ring_append(uint32_t pc, int32_t kind, int32_t word_count, int32_t before, int32_t after, int32_t ext,
                       int32_t cam, int32_t cnt, uint32_t base, uint32_t dl);
// The ring as JSON members into buf of the given size; returns the length
// printed.
int psx_ws_backdrop_ring_json(char* buf, int size);
