// The native-4:3 gate: widescreen applies only to 3D gameplay. Menus, 2D
// screens and video frames are presented as the console drew them. The
// evidence is the gameplay-state word, recent GTE projections, sprite tags and
// polygons overhanging the 4:3 screen; video is a 24-bit display or a recent
// colour MDEC decode.
#include <cstdint>
#include <cstdlib>

#include "core/memory.h"
#include "devices/mdec.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws.h"
#include "platform/psx_env.h"

// The stamps start at -1000 so that at frame 0 they are already older than the windows they are
// tested against.
int32_t ws_ovh_frame = -1, ws_ovh_count = 0, ws_ovh_prev = 0;
int32_t ws_last_ovh_stamp = -1000, ws_sust_ovh_stamp = -1000;
int32_t s_ws_fmv_frame_cache = -1, s_ws_fmv_cached = 0;
int32_t ws_force_2d_env = -1;

namespace {

// Unsigned subtraction makes a stamp that lies ahead of f look extremely old, so it counts as
// stale rather than recent.
uint32_t frames_since(int32_t stamp, int32_t f) { return static_cast<uint32_t>(f) - static_cast<uint32_t>(stamp); }

// Judged once per frame; a GPU reset forgets the judgement.
int video_frame(int32_t f) {
    if (s_ws_fmv_frame_cache == f) return s_ws_fmv_cached;
    s_ws_fmv_frame_cache = f;
    s_ws_fmv_cached = (gpu_display_is_depth24() || mdec_recently_active(30)) ? 1 : 0;
    return s_ws_fmv_cached;
}

// Sign-extends the low 11 bits: 0x3FF gives 1023, 0x400 gives -1024 and 0x7FF gives -1.
int32_t sext11(uint32_t v) { return static_cast<int32_t>((v & 0x7FFu) ^ 0x400u) - 0x400; }

}  // namespace

// The environment is read on the first call only and the answer kept; -1 marks it as not read yet.
int ws_force_2d() {
    if (ws_force_2d_env < 0) {
        const char* v = psx_env_get("PSX_WS_FORCE_2D");
        ws_force_2d_env = (v != nullptr && v[0] == '1') ? 1 : 0;
    }
    return ws_force_2d_env;
}

int ws_gameplay_gate_configured() { return ws_gameplay_state_addr != 0 && ws_gameplay_state_value_count != 0; }

// Meant to be asked only when the gate is configured, since it reads guest memory at the
// configured address. Values compare as 32-bit patterns, so a configured -1 matches 0xFFFFFFFF.
int ws_gameplay_state_allowed() {
    const uint32_t word = psx_read_word(ws_gameplay_state_addr);
    int32_t n = ws_gameplay_state_value_count;
    if (n > WS_GAMEPLAY_VALUES_MAX) n = WS_GAMEPLAY_VALUES_MAX;
    for (int32_t i = 0; i < n; i++)
        if (word == static_cast<uint32_t>(ws_gameplay_state_values[i])) return 1;
    return 0;
}

// Returns 1 to show the plain 4:3 picture and 0 to allow widescreen. Evidence is tried in order,
// and even where it speaks for gameplay, video_frame can still force 4:3.
int gpu_ws_present_native_43() {
    if (ws_mode == 0) return 0;
    const int32_t f = ws_frame_now();
    if (ws_gameplay_gate_configured()) {
        if (!ws_gameplay_state_allowed()) return 1;
        // An allowed state is not enough by itself: unless one of the three switches is on,
        // sustained overhang must have been seen within the last 6 frames.
        if (!(ws_full_2d || ws_force_2d() || ws_gte_game_mode_cfg) && frames_since(ws_sust_ovh_stamp, f) > 6)
            return 1;
        return video_frame(f);
    }
    if (ws_full_2d || ws_force_2d()) return video_frame(f);
    if (ws_gte_game_mode_cfg && frames_since(ws_last_gte_stamp, f) <= 45) return video_frame(f);
    if (frames_since(ws_last_tag_stamp, f) <= 2) {
        // A recent sprite tag also needs overhang evidence, except in GTE game mode, where the tag
        // suffices even though the projections have gone stale.
        if (!ws_gte_game_mode_cfg && frames_since(ws_sust_ovh_stamp, f) > 6) return 1;
        return video_frame(f);
    }
    return 1;
}

int ws_native_wide_active() { return ws_mode == 2 && gpu_ws_present_native_43() == 0; }

int gpu_ws_precise_nclip_enabled() {
    if (!ws_precise_nclip_cfg || ws_xnum == ws_xden) return 0;
    if (ws_mode == 0) return 1;
    return 1 - gpu_ws_present_native_43();
}

// Feeds the sustained-overhang stamp, which moves only when two consecutive frames each have at
// least 4 overhanging polygons.
void ws_note_overhang(const uint32_t* packet) {
    const uint32_t cmd = packet[0] >> 24;
    const uint32_t verts = (cmd & 8u) ? 4u : 3u;
    // Words per vertex: position, plus one if textured, plus one if shaded. Command 0x3C is a
    // textured, shaded quad, so its positions are words 1, 4, 7 and 10.
    const uint32_t stride = 1u + ((cmd >> 2) & 1u) + ((cmd >> 4) & 1u);
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (uint32_t i = 0, w = 1; i < verts; i++, w += stride) {
        const int32_t x = sext11(packet[w]);
        if (x < lo) lo = x;
        if (x > hi) hi = x;
    }
    if (lo >= -24 && hi <= ws_disp_w() + 24) return;

    const int32_t f = ws_frame_now();
    if (ws_ovh_frame == f) {
        ws_ovh_count++;
        // The stamp is taken once per frame, at the fourth polygon. Testing the old stamp before
        // overwriting it is what detects the consecutive frame.
        if (ws_ovh_count >= 4 && ws_last_ovh_stamp != f) {
            if (frames_since(ws_last_ovh_stamp, f) == 1) ws_sust_ovh_stamp = f;
            ws_last_ovh_stamp = f;
        }
        return;
    }
    // First overhang of a new frame. The previous count is kept only if it belongs to the frame
    // just before; after a gap it is 0.
    ws_ovh_prev = frames_since(ws_ovh_frame, f) == 1 ? ws_ovh_count : 0;
    ws_ovh_frame = f;
    ws_ovh_count = 1;
}
