// settings.toml into the runtime: every key the file gave, over game.toml.
#include <algorithm>
#include <cstdio>

#include "app/config_merge.h"
#include "app/disc_resolve.h"
#include "app/launcher_report.h"
#include "devices/sio.h"
#include "host/input/host_keymap.h"
#include "host/input/player_input.h"
#include "video/mod_display_settings.h"
#include "video/presenter_settings.h"
#include "video/video_state.h"

using VandrelV4::UserSettings;
namespace fs = std::filesystem;

namespace {

// These two codes replace an invalid hotkey from the file; an absent key leaves the current
// binding alone.
constexpr int32_t k_default_rewind_hotkey = 1272;
constexpr int32_t k_default_menu_hotkey = 2040;

// Needs has_game_config and offer_vulkan to be filled in already. Renderer 2 is kept only if a
// game config is present and offers Vulkan; otherwise it is stored first and then lowered to 1,
// with a message so the user knows why.
void merge_renderer(const UserSettings& s, const LaunchValues& v) {
    if (!s.has_renderer) return;
    g_video_renderer = s.renderer;
    if (s.renderer == 2 && !(v.has_game_config && v.offer_vulkan)) {
        g_video_renderer = 1;
        std::printf("vandrel: settings requested Vulkan, but this game does not offer Vulkan ([video] offer_vulkan "
                    "in game.toml); using OpenGL.\n");
    }
}

// Each value is copied only when its has_ flag is set, so a key absent from the file leaves
// whatever an earlier source stored.
void merge_picture(const UserSettings& s) {
    if (s.has_supersampling) g_video_scale = s.supersampling;
    if (s.has_window_width) {
        g_video_win_w = s.window_width;
        // Only a positive width counts as the user's explicit choice. A width of 0 is stored, but
        // it neither raises the flag nor clears one raised earlier.
        if (s.window_width > 0) g_video_win_w_explicit = 1;
    }
    if (s.has_antialiasing) g_video_aa = s.antialiasing;
    if (s.has_texture_filtering) g_video_texfilter = s.texture_filtering;
    if (s.has_fmv_filter) g_video_fmv_filter = s.fmv_filter;
    if (s.has_geometry_correction) g_video_geometry_correction = s.geometry_correction;
    if (s.has_perspective_texturing) g_video_perspective_texturing = s.perspective_texturing;
    if (s.has_crt_filter) g_video_screen = s.crt_filter;
    if (s.has_scanlines) g_video_scanlines = s.scanlines;
    if (s.has_scanline_strength) g_video_scanline_strength = static_cast<float>(s.scanline_strength);
    if (s.has_auto_skip_fmv) g_auto_skip_fmv = s.auto_skip_fmv;
    // The old key has no effect beyond this message, and it is printed only for true.
    if (s.has_turbo_loads && s.turbo_loads)
        std::printf("vandrel: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast "
                    "Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
}

// An invalid code yields the built-in default, not the binding that was in force before the merge.
int32_t valid_hotkey(int32_t code, int32_t fallback) { return hotkey_pad_code_valid(code) ? code : fallback; }

void merge_host(const UserSettings& s, LaunchValues* v) {
    if (s.has_fast_boot) v->fast_boot = s.fast_boot;
    if (s.has_bios_hle) v->bios_hle = s.bios_hle;
    if (s.has_fullscreen) g_fullscreen = s.fullscreen;
    // One flag covers both halves, so a numerator from the file is never paired with a denominator
    // from another source.
    if (s.has_aspect_ratio) {
        g_video_aspect_num = s.aspect_num;
        g_video_aspect_den = s.aspect_den;
    }
    if (s.has_frequency) g_audio_freq = s.frequency;
    if (s.has_spu_hq) g_audio_spu_hq = s.spu_hq;
    if (s.has_rewind) g_rewind_enabled = s.rewind;
    if (s.has_rewind_depth) g_rewind_depth = s.rewind_depth;
    if (s.has_rewind_interval) g_rewind_interval = s.rewind_interval;
    if (s.has_rewind_pad) g_hotkey_pad_rewind = valid_hotkey(s.rewind_pad, k_default_rewind_hotkey);
    if (s.has_save_state_menu_pad)
        g_hotkey_pad_save_state_menu = valid_hotkey(s.save_state_menu_pad, k_default_menu_hotkey);
}

// [disc] path and selected against the game's candidate list, before --disc.
void merge_disc_choice(const UserSettings& s, const LaunchOptions& o, LaunchValues* v) {
    const int n = static_cast<int>(v->discs.size());
    // A --disc argument keeps its path, yet the index below is still worked out from the settings.
    if (s.has_disc_path && !o.disc) v->disc_path = normalize_disc_path_for_launch(s.disc_path);
    // The index is 1-based: with three discs, a selection of 5 becomes 3 and 0 becomes 1. The n >
    // 0 test comes first because std::clamp must not be given an upper bound below its lower one.
    v->disc_index = s.has_disc_selected && n > 0 ? std::clamp(s.disc_selected, 1, n) : 1;
    if (o.disc || n <= 1) return;
    // Comparing upper-cased stems lets game.cue match GAME.BIN, which matters because normalizing
    // may have swapped the extension.
    auto stem = [](const fs::path& p) { return uppercase_ascii(p.stem().string()); };
    if (s.has_disc_selected) {
        fs::path pick = v->discs[static_cast<size_t>(v->disc_index - 1)];
        // When the path already names the selected disc, its own location is kept, so a copy in
        // another folder is not replaced by the candidate list's entry.
        if (!v->disc_path.empty() && stem(pick) == stem(v->disc_path)) pick = v->disc_path;
        if (!pick.empty()) v->disc_path = normalize_disc_path_for_launch(pick);
        return;
    }
    if (v->disc_path.empty()) return;
    // With no selection in the file, the index follows the path instead. The first matching stem
    // wins, and without a match the index stays 1.
    for (int i = 0; i < n; ++i) {
        if (stem(v->discs[static_cast<size_t>(i)]) == stem(v->disc_path)) {
            v->disc_index = i + 1;
            break;
        }
    }
}

void merge_cards(const UserSettings& s, LaunchValues* v) {
    if (s.has_memcard_dir) v->state_dir = s.memcard_dir;
    if (s.has_card1) v->card_path[0] = s.card1.string();
    if (s.has_card2) v->card_path[1] = s.card2.string();
    if (s.has_enable1) v->card_enabled[0] = s.enable1;
    if (s.has_enable2) v->card_enabled[1] = s.enable2;
}

void merge_players(const UserSettings& s, LaunchValues* v) {
    if (s.has_multitap_analog) sio_set_multitap_analog(s.multitap_analog);
    if (s.has_language) v->language = s.language;
    for (size_t p = 0; p < 2; ++p) {
        if (s.has_pad_device[p]) v->device[p] = s.pad_device[p];
        if (s.has_pad_mode[p]) v->pad_mode[p] = s.pad_mode[p];
        // Deadzones per slot are kept apart from the shared one set after the loop, so neither
        // overwrites the other here.
        if (s.has_pad_deadzone[p]) v->slot_deadzone[p] = s.pad_deadzone[p];
    }
    if (s.has_deadzone) v->deadzone = s.deadzone;
}

void merge_pacing(const UserSettings& s) {
    if (s.has_low_latency_input) g_low_latency_input = s.low_latency_input;
    if (s.has_vsync) g_video_vsync = s.vsync;
    if (s.has_frame_interpolation) g_frame_interpolation = s.frame_interpolation;
    if (s.has_frame_interpolation_fps) g_frame_interpolation_fps = s.frame_interpolation_fps;
}

}  // namespace

void merge_user_settings(const UserSettings& s, LaunchOptions* o, LaunchValues* v) {
    // A file that failed to parse contributes nothing at all, not even the keys read before the
    // error, and the pad count below is left alone too.
    if (s.parse_failed) return;
    merge_renderer(s, *v);
    merge_picture(s);
    merge_host(s, v);
    // A BIOS chosen earlier wins over the file. Setting the flag along with the path marks the
    // file's choice as made for whatever checks it afterwards.
    if (s.has_bios_path && !s.bios_path.empty() && !o->bios_chosen) {
        o->bios_path = s.bios_path.string();
        o->bios_chosen = true;
    }
    merge_disc_choice(s, *o, v);
    merge_cards(s, v);
    merge_players(s, v);
    merge_pacing(s);
    // Limits the count to the two pads handled here: 4 players give 2, and 0 gives 1. Without a
    // game config the previous count stands.
    if (v->has_game_config) g_offline_pad_count = std::clamp(v->players, 1, 2);
}
