// Which drawn primitive is backdrop: the renderers stretch backdrop into the
// native-wide margins and leave the HUD and sprites alone. The normal answer
// comes from the frame's phase (the backdrop is drawn before the first shaded
// polygon) or from sprite tags; a debug selector can replace it to study
// which packets belong to the backdrop.
#include <cstdint>

#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_backdrop.h"

int32_t g_dbg_mode = 0, g_dbg_lo = 0, g_dbg_hi = 0, g_dbg_clut = 0;
int32_t s_dbg_match_n = 0, s_dbg_match_tagged = 0, g_dbg_match_n = 0, g_dbg_match_tagged = 0;
uint32_t g_bdg_src_lo = 0xFFFFFFFFu, g_bdg_src_hi = 0;
int32_t bdg_src_frame = -1;

namespace {

constexpr uint32_t k_no_source = 0xFFFFFFFFu;

bool is_polygon(uint32_t cmd) { return cmd >= 0x20 && cmd <= 0x3F; }
bool is_shaded_polygon(uint32_t cmd) { return cmd >= 0x30 && cmd <= 0x3F; }

void restart_phase_if_new(int32_t f) {
    if (s_bg_phase_frame != f) {
        s_bg_phase_frame = f;
        s_bg_phase_over = 0;
    }
}

void note_source(uint32_t src, int32_t f) {
    if (src == k_no_source) return;
    if (bdg_src_frame != f) {
        bdg_src_frame = f;
        // The first known source of a frame sets both ends, which drops the previous frame's
        // range.
        g_bdg_src_lo = g_bdg_src_hi = src;
        return;
    }
    if (src < g_bdg_src_lo) g_bdg_src_lo = src;
    if (src > g_bdg_src_hi) g_bdg_src_hi = src;
}

bool selector_matches(uint32_t src, bool textured, bool tagged) {
    const uint32_t clut = static_cast<uint32_t>(g_dbg_clut) & 0xFFFFu;
    switch (g_dbg_mode) {
        case 1: {
            // Drops the top three address bits, so 0x80012345 is compared as 0x00012345. The
            // bounds are not masked and must already be in that form; equal bounds, as at
            // start-up, match nothing.
            const uint32_t a = src & 0x1FFFFFFFu;
            const uint32_t lo = static_cast<uint32_t>(g_dbg_lo), hi = static_cast<uint32_t>(g_dbg_hi);
            return lo < hi && a >= lo && a <= hi;
        }
        case 2: return textured && (gp0_cmd_buf[2] >> 16) == clut;
        // Reuses the clut selector as a page value and compares only its low nine bits: 0x1234 is
        // tested as 0x034.
        case 3: return textured && ((gp0_cmd_buf[4] >> 16) & 0x1FFu) == (clut & 0x1FFu);
        case 4: return tagged;
        case 5: return textured && !tagged;
        case 6: return textured;
        case 7: return true;
        case 8: return !textured;
        default: return false;
    }
}

int debug_selector(uint32_t src, uint32_t cmd, int32_t f) {
    // Bit 26 of the first word is bit 2 of the command byte, the texture bit of a polygon command.
    const bool textured = (is_polygon(cmd) && (gp0_cmd_buf[0] & (1u << 26))) || (cmd >= 0x64 && cmd <= 0x67);
    const bool tagged = ws_tag_lookup(src, f) != 0;
    if (!selector_matches(src, textured, tagged)) return 0;
    s_dbg_match_n++;
    if (tagged) s_dbg_match_tagged++;
    return 1;
}

}  // namespace

// The debug selector overrides every other rule, then come textured polygons, then the phase or
// tag rule. The source range is noted first, so it covers primitives whichever rule answers.
int psx_ws_prim_in_backdrop() {
    const uint32_t src = gp0_cmd_source_addr;
    const int32_t f = ws_frame_now();
    const uint32_t cmd = gp0_cmd_buf[0] >> 24;
    note_source(src, f);
    if (g_dbg_mode != 0) return debug_selector(src, cmd, f);
    if (ws_nw_textured_edges && is_polygon(cmd) && (cmd & 4u)) return 2;
    if (ws_nw_phase_backdrop) {
        // A phase state left from another frame says nothing about this one, so the first
        // primitive to get here restarts it and counts as backdrop.
        if (s_bg_phase_frame != f) {
            restart_phase_if_new(f);
            return 1;
        }
        return s_bg_phase_over ? 0 : 1;
    }
    // Without the phase rule a live tag decides, but once a shaded polygon has been noted in this
    // frame even tagged packets are refused.
    if (s_bg_phase_frame == f && s_bg_phase_over) return 0;
    restart_phase_if_new(f);
    return ws_tag_lookup(src, f);
}

void psx_ws_dbg_gate_frame_snapshot() {
    g_dbg_match_n = s_dbg_match_n;
    g_dbg_match_tagged = s_dbg_match_tagged;
    s_dbg_match_n = 0;
    s_dbg_match_tagged = 0;
}

void ws_bg_phase_note(unsigned cmd) {
    const int32_t f = ws_frame_now();
    // Must come before the flag is set: otherwise the flag would belong to the old frame and the
    // next query would reset it. Command 0x34 ends the phase, while 0x2C leaves it open.
    restart_phase_if_new(f);
    if (is_shaded_polygon(cmd)) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = f;
    }
}
