// game.toml into the runtime, in the order the modules expect it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/config_merge.h"
#include "app/disc_resolve.h"
#include "app/launcher_report.h"
#include "app/startup_state.h"
#include "app/bios_resolve.h"
#include "config/overlay_codegen_hash.h"
#include "core/dirty_ram.h"
#include "core/idle_skip.h"
#include "devices/sio.h"
#include "disc/vsync_query_hle.h"
#include "exec/precise_slice.h"
#include "exec/psx_scheduler.h"
#include "host/input/player_input.h"
#include "platform/number_text.h"
#include "platform/psx_env.h"
#include "video/mod_display_settings.h"
#include "video/presenter_settings.h"
#include "video/video_state.h"
#include "xlate/text_xlate.h"

using VandrelV4::GameConfig;
using VandrelV4::RuntimeConfig;

namespace {

void merge_identity(const GameConfig& g, LaunchValues* v) {
    v->game_name = g.name;
    v->game_id = g.id;
    v->region = g.region;
    // Kept to one or two pads: a count of 4 becomes 2, and 0 becomes 1.
    g_offline_pad_count = std::clamp(g.players, 1, 2);  // the loader named another count
    v->has_disc_crc = g.has_disc_crc;
    v->disc_crc = g.disc_crc;
    g_netplay_disc_expect = {g.netplay_require_cue, g.netplay_required_tracks, g.netplay_has_required_leadout_lba,
                             static_cast<uint32_t>(g.netplay_required_leadout_lba), g.netplay_required_disc_fp};
    // Text that is not recognised falls back to 0, here and for the aspect below.
    g_netplay_local_viewport = g.netplay_local_viewport == "vertical_split" ? 1 : 0;
    const std::string& a = g.netplay_local_viewport_aspect;
    g_netplay_local_viewport_aspect = a == "16:9" ? 1 : a == "21:9" ? 2 : a == "adaptive" ? 3 : 0;
}

// Values by upper-cased disc file stem, from a list parallel to the discs.
void fill_by_stem(std::map<std::string, std::string>* map, const GameConfig& g, const std::vector<std::string>& list) {
    // Emptied first, so that a repeated merge keeps no entries from the previous configuration.
    map->clear();
    // Stops at the end of the shorter list, so missing trailing values are harmless. A blank value
    // makes no entry, and of two discs with the same stem the later one wins.
    for (size_t i = 0; i < g.disc_paths.size() && i < list.size(); ++i)
        if (!list[i].empty()) (*map)[uppercase_ascii(g.disc_paths[i].stem().string())] = list[i];
}

void merge_discs(const GameConfig& g, LaunchValues* v) {
    v->discs = g.disc_paths;
    fill_by_stem(&g_disc_serials, g, g.disc_serials);
    fill_by_stem(&g_disc_netplay_fps, g, g.netplay_required_disc_fps);
    // The first disc is the starting choice; with no discs listed, the path already set stays.
    if (!v->discs.empty()) v->disc_path = v->discs.front();
}

void report_deprecated_turbo_keys(const RuntimeConfig& r) {
    // Only the has_ flags are tested; the values of the two keys are not looked at and change
    // nothing.
    if (!r.has_turbo_loads && !r.has_offer_turbo_loads) return;
    const bool both = r.has_turbo_loads && r.has_offer_turbo_loads;
    std::printf("vandrel: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the "
                "player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                r.has_turbo_loads ? "turbo_loads" : "", both ? " / " : "",
                r.has_offer_turbo_loads ? "offer_turbo_loads" : "");
}

void merge_idle_skip(const RuntimeConfig& r) {
    const char* env = psx_env_get("PSX_IDLE_SKIP");
    // When the variable is set it decides alone: a value the rule does not accept turns idle
    // skipping off even if game.toml turns it on.
    g_idle_skip_enabled = env ? psx_env_rule_eval(env, PSX_ENV_ON_WHEN_1) : (r.idle_skip ? 1 : 0);
    std::printf("vandrel: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled",
                env ? " (environment override)" : "");
}

void merge_event_horizon_sites(const GameConfig& g) {
    psx_precise_slice_init_from_env();
    for (uint32_t a : g.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(a);
    for (uint32_t a : g.event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(a);
    // The game's vertical-blank query, when game.toml names it, runs natively.
    if (g.vsync_query_func) {
        psx_vsync_query_hle_configure(g.vsync_query_func, g.vsync_query_counter_addr, g.vsync_query_gpustat_ptr_addr,
                                      g.vsync_query_timer1_ptr_addr, g.vsync_query_timer1_cache_addr);
        std::printf("vandrel: vsync query at 0x%08X runs natively (count at 0x%08X)\n", g.vsync_query_func,
                    g.vsync_query_counter_addr);
    }
}

// Nearly all of these are copied without asking whether game.toml named them, so the loaded
// configuration must already hold usable defaults. Settings merged later overwrite them.
void merge_video(const RuntimeConfig& r) {
    g_video_scale = r.supersampling;
    // A width of 0 keeps the current window size and leaves it unmarked as an explicit choice.
    if (r.window_width > 0) {
        g_video_win_w = r.window_width;
        g_video_win_w_explicit = 1;
    }
    g_video_aa = r.antialiasing;
    g_video_pgxp_tolerance = static_cast<float>(r.pgxp_tolerance);
    g_video_scanline_strength = static_cast<float>(r.scanline_strength);
    g_video_texfilter = r.texture_filtering;
    g_video_fmv_filter = r.fmv_filter;
    g_video_geometry_correction = r.geometry_correction;
    g_video_perspective_texturing = r.perspective_texturing;
    g_video_pgxp_cpu_mode = r.pgxp_cpu_mode;
    g_video_renderer = r.renderer;
    g_video_screen = r.crt_filter;
    g_video_scanlines = r.scanlines;
    g_video_aspect_num = r.aspect_num;
    g_video_aspect_den = r.aspect_den;
    g_low_latency_input = r.low_latency_input;
    g_video_vsync = r.vsync;
    g_frame_interpolation = r.frame_interpolation;
    g_frame_interpolation_fps = r.frame_interpolation_fps;
    g_fmv_skip_total_table = r.fmv_skip_total_table;
    g_fmv_skip_movie_id = r.fmv_skip_movie_id;
    // Zero means no value here, so the total already in place survives.
    if (r.fmv_skip_end_total != 0) g_fmv_skip_end_total = r.fmv_skip_end_total;
    g_fmv_skip_no_xa = r.fmv_skip_no_xa;
    g_fmv_skip_no_xa_hold = r.fmv_skip_no_xa_hold;
}

void merge_controller(const RuntimeConfig& r, LaunchValues* v) {
    if (r.pad_modes_set) {
        v->pad_mode = {r.p1_pad_mode, r.p2_pad_mode};
        // A second copy is kept because later sources may change pad_mode;
        // merge_locks_and_environment restores from this one when the controller is locked.
        v->config_pad_mode = v->pad_mode;
    }
    if (r.has_p1_device) v->device[0] = r.p1_device;
    if (r.has_p2_device) v->device[1] = r.p2_device;
    if (r.has_deadzone) {
        v->deadzone = r.deadzone;
        // The one configured dead zone starts off both slots.
        v->slot_deadzone = {r.deadzone, r.deadzone};
    }
    if (r.has_anti_deadzone) controller_anti_deadzone = r.anti_deadzone;
    // The second argument is true only for port 2; any other configured port selects the first.
    if (r.has_multitap_port) sio_set_multitap_port(1, r.multitap_port == 2);
    if (r.has_multitap_analog) sio_set_multitap_analog(r.multitap_analog);
    sio_set_legacy_cfg(r.legacy_pad_config);
    v->controller_lock = r.lock_mode;
}

void gather_overlay_setup(const GameConfig& g, LaunchValues* v) {
    const RuntimeConfig& r = g.runtime;
    v->overlay_cache = r.overlay_cache;
    // With the cache off, the overlay values stay as they were, so readers must look at
    // overlay_cache first.
    if (!r.overlay_cache) return;
    OverlaySetupValues& o = v->overlay;
    o.project_root = g.project_root;
    o.game_id = g.id;
    o.config_path = g.config_path;
    o.native_block = r.overlay_native_block;
    o.config_hash = VandrelV4::overlay_codegen_config_hash(g);
    o.backend = r.overlay_backend;
    o.has_gcc_cmd = r.has_overlay_autocompile_cmd;
    o.gcc_cmd = r.overlay_autocompile_cmd;
    o.has_tcc_cmd = r.has_overlay_autocompile_cmd_tcc;
    o.tcc_cmd = r.overlay_autocompile_cmd_tcc;
    o.capture_history = r.overlay_capture_history;
    o.persist_dir = r.overlay_capture_persist_dir;
}

}  // namespace

// The compiled text ends where the run-time overlay region begins.
void set_overlay_region(uint32_t load_address, uint32_t text_size, bool has_floor, uint32_t floor) {
    // The mask drops the segment bits of a MIPS address, leaving the physical one: 0x80010000 plus
    // 0x50000 bytes ends at 0x80060000, which becomes 0x00060000.
    const uint32_t end = (load_address + text_size) & 0x1FFFFFFFu;
    // An end at or below 0x10000 is not taken: a load address of 0x80010000 with no text leaves
    // the floor unchanged.
    if (end > 0x10000u) g_overlay_region_floor = end;
    const uint32_t low = load_address & 0x1FFFFFFFu;
    // Tested against the floor just derived from the text, before an override can move it. A
    // program loaded at exactly 0x80010000 leaves g_text_image_lo as it was.
    if (low > 0x10000u && low < g_overlay_region_floor) g_text_image_lo = low;
    // The mask demands a physical address of at least 0x10000, so 0x8000F000 is ignored. An
    // accepted floor replaces the derived one, whether higher or lower.
    if (has_floor && (floor & 0x1FFF0000u)) g_overlay_region_floor = floor & 0x1FFFFFFFu;
    // Read last so that it wins over the configured floor; a value that fails to parse or is too
    // low changes nothing.
    if (const char* env = psx_env_get("PSX_OVERLAY_REGION_FLOOR")) {
        uint32_t value = 0;
        if (psx_env_u32("PSX_OVERLAY_REGION_FLOOR", env, &value) && (value & 0x1FFF0000u))
            g_overlay_region_floor = value & 0x1FFFFFFFu;
    }
    std::printf("vandrel: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_overlay_region_floor, g_text_image_lo);
}

// Copies game.toml into the globals and *v. It has to run before the user settings and
// merge_locks_and_environment, since it overwrites many values without looking at what they held.
void merge_game_config(const GameConfig& g, LaunchValues* v) {
    const RuntimeConfig& r = g.runtime;
    v->has_game_config = true;
    merge_identity(g, v);
    merge_discs(g, v);
    if (r.has_memcard_dir) v->state_dir = r.memcard_dir;
    if (r.has_window_title) v->window_title = r.window_title;
    text_xlate_init(g.project_root.string().c_str(), r.language.c_str());
    v->language = r.language;
    if (r.has_disc_speed) {
        v->has_disc_speed = true;
        v->disc_speed = r.disc_speed;
    }
    // Zero stands for a limit that game.toml did not give.
    v->instant_budget = r.has_instant_max_per_frame ? r.instant_max_per_frame : 0;
    v->warm_routes = r.warm_cd_routes;
    report_deprecated_turbo_keys(r);
    if (r.turbo_audio_sink) {
        // Only ever switched on here; without the key both flags keep their values.
        g_turbo_audio_sink_config_enabled = g_turbo_audio_sink_enabled = 1;
        std::printf("vandrel: turbo_audio_sink enabled (opt-in)\n");
    }
    merge_idle_skip(r);
    merge_event_horizon_sites(g);
    merge_video(r);
    merge_widescreen(g);
    g_audio_spu_hq = r.spu_hq;
    // Does not last by itself: clamp_mod_owned later clears this and the interpolation values that
    // merge_video copied.
    g_auto_skip_fmv = r.auto_skip_fmv;
    merge_controller(r, v);
    // The variable can only turn this path off; when it is unset the flag is left alone.
    if (psx_env_rule_eval(psx_env_get("PSX_GL_FORCE_CPU_PRESENT"), PSX_ENV_ON_WHEN_SET)) g_gl_fbo_present = 0;
    // resolve_bios_for_runtime reads this to decide whether the shipped image may be used, so the
    // merge must come before the BIOS is resolved.
    s_openbios_allowed = r.openbios;
    v->bios_hle = r.bios_hle;
    v->keep_intro = r.bios_hle_keep_intro;
    v->fast_boot = r.fast_boot;
    v->load_address = g.load_address;
    v->entry_address = g.entry_pc;
    v->exe_path = g.exe_path.string();
    psx_hle_scheduler_set_default(r.hle_scheduler);
    // Applies the text end first, then the configured floor, then the environment's.
    set_overlay_region(g.load_address, g.text_size, r.has_overlay_region_floor, r.overlay_region_floor);
    gather_overlay_setup(g, v);
    v->offer_vulkan = r.offer_vulkan;
    v->players = g.players;
}
