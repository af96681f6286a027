// Save-state notifications: on-screen messages, the input guard, and resetting
// presentation state after a load.
#include "video/frontend_notify.h"

#include <cstdio>

#include "gpu/gpu_display.h"
#include "host/audio/sdl_audio.h"
#include "host/input/player_input.h"
#include "video/frame_pacer.h"
#include "video/post_load_probe.h"
#include "video/host_osd.h"
#include "video/smooth_60.h"
#include "video/sw_present.h"
#include "video/video_state.h"

namespace {
constexpr uint32_t k_notify_ms = 2000;
// Every hook starts null, so each caller tests its pointer first.
FrontendStateHooks s_hooks{};
}  // namespace

// The table is copied, so the caller's need not live on; null removes all hooks.
void frontend_set_state_hooks(const FrontendStateHooks* hooks) { s_hooks = hooks ? *hooks : FrontendStateHooks{}; }

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    char msg[64];
    if (!is_load) {
        // A failed save leaves the menu's slot list alone.
        if (ok && s_hooks.savestate_menu_slots_changed) s_hooks.savestate_menu_slots_changed();
        // Slots count from 0 inside and from 1 on screen: slot 0 reads "slot 1".
        std::snprintf(msg, sizeof msg, ok ? "Saved slot %d" : "Save failed slot %d", slot + 1);
    } else {
        if (ok) savestate_input_guard_arm();  // keys of the menu still held must not reach the game
        std::snprintf(msg, sizeof msg, ok ? "Loaded slot %d" : "Load failed slot %d", slot + 1);
    }
    host_osd_push(msg, k_notify_ms);
}

void psx_frontend_on_savestate_loaded() {
    if (s_hooks.mod_runtime_state_loaded) s_hooks.mod_runtime_state_loaded();
    if (s_hooks.xlate_state_loaded) s_hooks.xlate_state_loaded();
    smooth_60_present(nullptr, 0, 0, false);
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 1;
    // Zero means not anchored: the next wait sets its deadline from the current time instead of
    // catching up on one from before the load.
    s_frame_pacer = 0;
    s_fps_last_time = 0;
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = 0;
    // Taken from the loaded display rather than zeroed; only the answer 1 counts as 24-bit.
    s_d24_prev_mdec = gpu_display_is_depth24() == 1 ? 1 : 0;
    frontend_restage_presenter();
    post_load_probe_arm();
}

// Does nothing when no presenter has registered its hook.
void frontend_restage_presenter() {
    if (s_hooks.presenter_restage_vram) s_hooks.presenter_restage_vram();
}
