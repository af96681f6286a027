// The per-game configuration, game.toml, as one plain value: the game's
// identity, executable and discs, how its code was generated, the guest code
// sites other subsystems hook, the widescreen adaptation, netplay disc
// requirements and the embedded run-time options.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"

namespace VandrelV4 {

// Sites keep their address as written; two addresses that differ only in the
// segment bits (address & 0x1FFFFFFF equal) are one site.
struct RecompilerPatch {
    std::string id;
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
    std::string note;
};

struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;  // LUI
};

struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;  // SLT, SLTU, SLTI or SLTIU
    int32_t result = 0;     // 0 or 1
};

struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;  // ADDI or ADDIU rt, zero, imm
};

struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;  // signed SLTI or SLT
    int32_t cosine_threshold = 0;
    int32_t object_reg = 0;
    int32_t x_reg = 0;
    int32_t z_reg = 0;
    int32_t y_reg = 0;
    bool queue_guard = true;
};

struct GameConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0;
    std::vector<std::filesystem::path> disc_paths;
    std::vector<std::string> disc_serials;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;
    bool netplay_require_cue = false;
    int32_t netplay_required_tracks = 0;
    bool netplay_has_required_leadout_lba = false;
    int32_t netplay_required_leadout_lba = 0;
    std::string netplay_required_disc_fp;
    std::vector<std::string> netplay_required_disc_fps;
    std::string netplay_local_viewport;
    std::string netplay_local_viewport_aspect;
    std::filesystem::path seeds_path;
    std::filesystem::path bios_thunks_path;
    std::filesystem::path bios_config_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<RecompilerPatch> patches;
    RuntimeConfig runtime;
    std::vector<uint32_t> sprite_tag_funcs;
    uint32_t sprite_anchor_addr = 0;
    bool hud_sprt_squash = false;
    bool auto_ui_squash = false;
    std::vector<uint32_t> data_shard_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> event_horizon_sites;
    std::vector<uint32_t> event_horizon_extra_sites;
    bool event_horizon_any = false;
    std::vector<uint32_t> cull_bias_sites;
    std::vector<uint32_t> cull_range_sites;
    std::vector<uint32_t> cull_a1_sites;
    std::vector<uint32_t> cull_screen_x_sites;
    std::vector<uint32_t> cull_slti_sites;
    std::vector<uint32_t> cull_slti_lower_sites;
    std::vector<uint32_t> cull_bltz_sites;
    std::vector<uint32_t> cull_negsub_sites;
    std::vector<uint32_t> cull_vxrange_sites;
    std::vector<uint32_t> cull_depth_sites;
    std::vector<uint32_t> cull_plane_nx_sites;
    std::vector<uint32_t> cull_xclip_load_sites;
    std::vector<uint32_t> cull_nclip_keep_sites;
    std::vector<uint32_t> cull_nclip_exact_sites;
    std::vector<uint32_t> cull_branch_keep_sites;
    std::vector<WidescreenCullKeepSite> cull_keep_sites;
    std::vector<WidescreenAngleSite> cull_angle_sites;
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    uint32_t aspect_cone_forward_addr = 0;
    int32_t aspect_cone_object_type_offset = 0;
    int32_t aspect_cone_object_reg = 0;
    int32_t aspect_cone_x_reg = 0;
    int32_t aspect_cone_z_reg = 0;
    int32_t aspect_cone_y_reg = 0;
    int32_t aspect_cone_hysteresis_pixels = 0;
    int32_t aspect_cone_queue_reserve = 0;
    std::array<uint32_t, 3> aspect_cone_queue_count_addrs{};
    std::array<int32_t, 3> aspect_cone_queue_capacities{};
    std::array<uint32_t, 3> aspect_cone_queue_type_masks{};
    int32_t cull_guard_pixels = 0;
    int32_t cull_activation_guard_pixels = 0;
    std::vector<uint32_t> cull_screen_w_imms{0x140, 0x141};
    std::vector<uint32_t> cull_screen_h_imms{0xE0, 0xF1};
    std::vector<uint32_t> backdrop_x_sites;
    std::vector<uint32_t> backdrop_unsquash_funcs;
    std::vector<uint32_t> dome_call_sites;
    bool auto_screen_x = false;
    bool auto_backdrop = false;
    bool full_2d = false;
    bool gte_game_mode = false;
    bool precise_nclip = false;
    uint32_t gameplay_state_addr = 0;
    std::vector<uint32_t> gameplay_state_values;
    bool native_wide = true;
    bool nw_hud_corners = false;
    uint32_t nw_left_hud_packet_lo = 0;
    uint32_t nw_left_hud_packet_hi = 0;
    bool nw_backdrop = false;
    bool clear_reveal = false;
    bool nw_flat_backdrop = false;
    bool nw_phase_backdrop = false;
    bool nw_textured_edges = false;
    int32_t nw_textured_edge_scale = 0;
    bool nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> signed_x_bound_sites;
    bool offer = true;
    bool offer_vulkan = false;
    bool adaptive_view = false;
    bool offer_ultrawide = false;
    uint32_t bg2d_count_site = 0;
    uint32_t bg2d_startcol_site = 0;
    uint32_t bg2d_startx_site = 0;
    uint32_t bg2d_stream_left_site = 0;
    uint32_t bg2d_stream_right_site = 0;
    uint32_t bg2d_bufbase_site = 0;
    uint32_t bg2d_cap_site = 0;
    uint32_t bg2d_layer_base = 0x800971F8;
    uint32_t bg2d_ring_base = 0x800A21B8;
    uint32_t bg2d_map_size_addr = 0x800CD338;
    uint32_t bg2d_layer_stride_addr = 0x8008EC10;
    uint32_t bg2d_ring_cols = 64;
    uint32_t bg2d_layer_count = 3;
    uint32_t bg2d_layer_struct_stride = 84;
    uint32_t bg2d_init_func = 0;
    uint32_t bg2d_packet_cap = 1000;
    // Keys and tables of the file that no reader asked for ("[runtme]",
    // "[game] nmae"), in file order: they have no effect, and the start-up
    // names them.
    std::vector<std::string> unknown_keys;
    // Values taken as others than written, as their keys' rules say (a clamp,
    // a fallback): the start-up names them.
    std::vector<std::string> adjusted;
    // Values not taken (a bad value of a key settings.toml takes too, and of
    // [game] players): each key keeps its default, the load goes on, and the
    // start-up names them.
    std::vector<std::string> refused;
};

// Reads and validates the whole file. Every problem throws (std::runtime_error
// with the file's path for the loader's own rules, TomlTypeError naming line
// and key for missing keys and wrong types); nothing partial is returned. When it
// throws after the parse, `unknown_on_failure` (when given) receives what the
// file holds that the reader never asked for, as unknown_keys names it: all of
// it when the file's mistakes failed the load (the reader read every section
// to its end), else only the keys that read as a slip for one the reader asked
// for and did not find ("[game] nmae"), so that the start-up can name them
// before the error.
GameConfig load_game_config(const std::filesystem::path& path,
                            std::vector<std::string>* unknown_on_failure = nullptr);

}  // namespace VandrelV4
