// The run-time options a game ships with in its game.toml: BIOS and scheduler
// choices, CD routes, native-overlay options and the default video, audio and
// controller settings. A member named has_<key> says whether the file gave
// that key, so the user's settings and the environment can be laid over it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VandrelV4 {

// The words [runtime] disc_speed takes, in the order of their divisors (0 instant, 4, 2, 1).
inline constexpr const char* k_disc_speed_words = "instant|4x|2x|1x";
// Room left in a path for the name of a card file inside memcard_dir.
inline constexpr size_t k_memcard_name_room = 64;

struct RuntimeConfig {
    struct LanguageOption {
        std::string code;
        std::string label;
    };

    // When the drive reads arm_lba, the sectors of lbas are served warm, at
    // most instant_max_per_frame of them per frame.
    struct WarmCdRoute {
        int32_t arm_lba = 0;
        std::vector<int32_t> lbas;
        int32_t instant_max_per_frame = 32;
    };

    bool has_debug_port = false;
    uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    std::string controller;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_disc_speed = false;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    int32_t instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    std::string overlay_capture_persist_dir;
    bool turbo_loads = false;
    bool has_turbo_loads = false;
    bool offer_turbo_loads = false;
    bool has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool has_overlay_autocompile_cmd = false;
    std::string overlay_autocompile_cmd;
    bool has_overlay_autocompile_cmd_tcc = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool has_overlay_region_floor = false;
    uint32_t overlay_region_floor = 0;
    std::vector<uint32_t> overlay_native_block;
    bool has_tindle_timing = false;
    std::string tindle_mode = "stock";
    int32_t extra_early = 0;
    int32_t extra_late = 0;
    int32_t supersampling = 1;
    int32_t window_width = 0;  // 0: not given
    bool antialiasing = true;
    int32_t texture_filtering = 0;  // 0 nearest, 1 bilinear
    int32_t fmv_filter = 0;         // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    int32_t renderer = 1;           // 0 software, 1 opengl, 2 vulkan
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool offer_vulkan = false;
    bool low_latency_input = true;
    int32_t vsync = 1;  // 1 on, 0 off, -1 adaptive
    bool frame_interpolation = false;
    int32_t frame_interpolation_fps = 0;  // 0: the display's rate
    bool offer_frame_interpolation = true;
    int32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool scanlines = false;
    double scanline_strength = 0.5;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    int32_t fmv_skip_total_table = 0;
    int32_t fmv_skip_movie_id = 0;
    int32_t fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    int32_t fmv_skip_no_xa_hold = 4;
    int32_t aspect_num = 4;
    int32_t aspect_den = 3;
    int32_t buffer_ms = 180;
    bool spu_hq = false;
    bool pad_modes_set = false;
    int32_t p1_pad_mode = 1;  // 1 analog, 2 digital
    int32_t p2_pad_mode = 1;
    bool has_p1_device = false;
    bool has_p2_device = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool has_deadzone = false;
    int32_t deadzone = 0;
    bool has_multitap_port = false;
    int32_t multitap_port = 1;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    int32_t anti_deadzone = 0;
};

}  // namespace VandrelV4
