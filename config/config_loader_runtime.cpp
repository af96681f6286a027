// game.toml's run-time block: [localization], [runtime], [tindle_timing],
// [video], [audio] and [controller], in that order.
#include <cstdio>

#include "config/config_toml.h"
#include "config/runtime_block.h"

namespace VandrelV4 {

namespace fs = std::filesystem;
using namespace config_toml;

namespace {

constexpr int64_t k_max_lba = 2147483647;
constexpr int32_t k_default_route_instant_max = 32;
constexpr size_t k_max_routes = 16;
constexpr size_t k_max_route_lbas = 64;
constexpr const char* k_persist_dir_key = "runtime.overlay_capture_persist_dir";

bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Reads an integer key that must lie in [lo, hi]; `message` gets the value.
template <typename Member>
bool read_ranged(const toml::value& t, const char* key, int64_t lo, int64_t hi, Member& out,
                 fmt::format_string<int64_t> message) {
    int64_t v = 0;
    if (!read(t, key, v)) return false;
    if (!in_range(v, lo, hi)) throw std::runtime_error(fmt::format(message, int64_t{v}));
    out = static_cast<Member>(v);
    return true;
}

// One accepted word of a string key and the number it stands for.
struct Word {
    const char* text;
    int32_t value;
};

// A string key that must be one of `words` (compared exactly).
template <size_t N>
void read_word(const toml::value& t, const char* key, const Word (&words)[N], int32_t& out,
               fmt::format_string<std::string&> message) {
    std::string text;
    if (!read(t, key, text)) return;
    for (const Word& w : words)
        if (text == w.text) {
            out = w.value;
            return;
        }
    throw std::runtime_error(fmt::format(message, text));
}

void read_localization(const toml::value& loc, RuntimeConfig& rc) {
    read(loc, "language", rc.language);
    read(loc, "default", rc.language);
    const toml::value* langs = find(loc, "languages");
    if (!langs || !langs->is_array()) return;
    for (const toml::value& e : langs->as_array()) {
        RuntimeConfig::LanguageOption opt;
        if (!read(e, "code", opt.code) || opt.code.empty()) continue;
        if (!read(e, "label", opt.label)) opt.label = opt.code;
        rc.languages.push_back(std::move(opt));
    }
}

void read_route(const toml::value& t, const std::string& name, RuntimeConfig& rc) {
    if (!find(t, "arm_lba") || !find(t, "lbas")) fail("{} arm_lba and lbas are required", name);
    RuntimeConfig::WarmCdRoute route;
    int64_t arm = toml::get<int64_t>(required(t, "arm_lba"));
    if (!in_range(arm, 0, k_max_lba)) fail("{} arm_lba out of range: {}", name, arm);
    route.arm_lba = static_cast<int32_t>(arm);
    const toml::array& lbas = required(t, "lbas").as_array();
    if (lbas.empty() || lbas.size() > k_max_route_lbas) fail("{} lbas must contain 1..64 entries", name);
    for (const toml::value& e : lbas) {
        int64_t lba = toml::get<int64_t>(e);
        if (!in_range(lba, 0, k_max_lba)) fail("{} LBA out of range: {}", name, lba);
        route.lbas.push_back(static_cast<int32_t>(lba));
    }
    route.instant_max_per_frame = k_default_route_instant_max;
    int64_t instant = 0;
    if (read(t, "instant_max_per_frame", instant)) {
        if (!in_range(instant, 1, 4096)) fail("{} instant_max_per_frame out of range (1..4096): {}", name, instant);
        route.instant_max_per_frame = static_cast<int32_t>(instant);
    }
    for (const RuntimeConfig::WarmCdRoute& r : rc.warm_cd_routes)
        if (r.arm_lba == route.arm_lba && r.lbas.front() == route.lbas.front())
            fail("{} duplicates route arm {} / first LBA {}", name, route.arm_lba, route.lbas.front());
    rc.warm_cd_routes.push_back(std::move(route));
}

// The capture directory is taken relative to the project by the overlay side;
// it must not be able to name anything outside it.
void check_persist_dir(const std::string& dir) {
    if (dir.find('\0') != std::string::npos) fail("{} must not contain a NUL byte", k_persist_dir_key);
    bool drive = dir.size() >= 2 && ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z')) &&
                 dir[1] == ':';
    if (!dir.empty() && (dir[0] == '/' || dir[0] == '\\' || drive)) fail("{} must be project-relative", k_persist_dir_key);
    size_t start = 0;
    while (start <= dir.size()) {
        size_t end = dir.find_first_of("/\\", start);
        if (end == std::string::npos) end = dir.size();
        if (dir.compare(start, end - start, "..") == 0) fail("{} must stay inside the project", k_persist_dir_key);
        start = end + 1;
    }
}

void read_region_floor(const toml::value& v, RuntimeConfig& rc) {
    uint32_t floor = 0;
    if (v.is_string()) {
        floor = hex(v, "runtime.overlay_region_floor");
    } else {
        int64_t n = toml::get<int64_t>(v);
        if (!in_range(n, 0, 0xFFFFFFFFll))
            fail("[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix "
                 "allowed): {}",
                 n);
        floor = static_cast<uint32_t>(n);
    }
    uint32_t phys = floor & 0x1FFFFFFFu;
    if (phys < 0x10000u || phys > 0x1FFFFFu)
        fail("[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): "
             "0x{:08X}",
             floor);
    rc.overlay_region_floor = floor;
    rc.has_overlay_region_floor = true;
}

void read_runtime(const toml::value& rt, const fs::path& project_root, RuntimeConfig& rc) {
    read(rt, "language", rc.language);
    rc.has_debug_port =
        read_ranged(rt, "debug_port", 0, 65535, rc.debug_port, "[runtime] debug_port out of range (0..65535): {}");
    rc.has_window_title = read(rt, "window_title", rc.window_title);
    if (read(rt, "controller", rc.controller)) {
        rc.controller = ascii_lower(rc.controller);
        if (rc.controller != "digital" && rc.controller != "dualshock")
            fail("[runtime] controller must be 'digital' or 'dualshock', got '{}'", rc.controller);
        rc.has_controller = true;
    }
    std::string text;
    if (read(rt, "memcard_dir", text)) {
        rc.memcard_dir = fs::absolute(project_root / fs::path(text));
        rc.has_memcard_dir = true;
    }
    rc.has_disc_speed = read(rt, "disc_speed", rc.disc_speed);
    rc.has_instant_max_per_frame = read_ranged(rt, "instant_max_per_frame", 1, 4096, rc.instant_max_per_frame,
                                               "[runtime] instant_max_per_frame out of range (1..4096): {}");
    if (const toml::value* single = find(rt, "warm_cd_route")) {
        std::fputs("vandrel: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n", stderr);
        read_route(*single, "[runtime.warm_cd_route]", rc);
    }
    if (const toml::value* routes = find(rt, "warm_cd_routes")) {
        if (!routes->is_array() || routes->as_array().empty() || routes->as_array().size() > k_max_routes)
            fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
        size_t index = 0;
        for (const toml::value& e : routes->as_array()) {
            if (!e.is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
            read_route(e, fmt::format("[[runtime.warm_cd_routes]] entry {}", index++), rc);
        }
    }
    read(rt, "fast_boot", rc.fast_boot);
    read(rt, "openbios", rc.openbios);
    read(rt, "bios_hle", rc.bios_hle);
    read(rt, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
    read(rt, "hle_scheduler", rc.hle_scheduler);
    read(rt, "overlay_cache", rc.overlay_cache);
    read(rt, "overlay_capture_history", rc.overlay_capture_history);
    if (read(rt, "overlay_capture_persist_dir", rc.overlay_capture_persist_dir))
        check_persist_dir(rc.overlay_capture_persist_dir);
    rc.has_turbo_loads = read(rt, "turbo_loads", rc.turbo_loads);
    rc.has_offer_turbo_loads = read(rt, "offer_turbo_loads", rc.offer_turbo_loads);
    read(rt, "turbo_audio_sink", rc.turbo_audio_sink);
    read(rt, "idle_skip", rc.idle_skip);
    rc.has_overlay_autocompile_cmd =
        read(rt, "overlay_autocompile_cmd", rc.overlay_autocompile_cmd) && !rc.overlay_autocompile_cmd.empty();
    rc.has_overlay_autocompile_cmd_tcc = read(rt, "overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc) &&
                                         !rc.overlay_autocompile_cmd_tcc.empty();
    read(rt, "overlay_backend", rc.overlay_backend);
    if (const toml::value* floor = find(rt, "overlay_region_floor")) read_region_floor(*floor, rc);
    if (const toml::value* block = find(rt, "overlay_native_block"))
        for (const toml::value& e : block->as_array())
            rc.overlay_native_block.push_back(hex(e, "runtime.overlay_native_block"));
}

void read_tindle_timing(const toml::value& tt, RuntimeConfig& rc) {
    rc.has_tindle_timing = true;
    if (read(tt, "mode", rc.tindle_mode)) rc.tindle_mode = ascii_lower(rc.tindle_mode);
    read_ranged(tt, "extra_early", 0, 60, rc.extra_early, "[tindle_timing] extra_early out of range (0..60): {}");
    read_ranged(tt, "extra_late", 0, 60, rc.extra_late, "[tindle_timing] extra_late out of range (0..60): {}");
}

void read_video(const toml::value& v, RuntimeConfig& rc) {
    static const Word k_filters[] = {{"nearest", 0}, {"bilinear", 1}};
    static const Word k_fmv_filters[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
    static const Word k_renderers[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
    static const Word k_crt_filters[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
    static const Word k_vsync[] = {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}};

    read_ranged(v, "supersampling", 1, 4, rc.supersampling, "[video] supersampling out of range (1..4): {}");
    read_ranged(v, "window_width", 640, 7680, rc.window_width, "[video] window_width out of range (640..7680): {}");
    read(v, "antialiasing", rc.antialiasing);
    read_word(v, "texture_filtering", k_filters, rc.texture_filtering,
              "[video] texture_filtering must be \"nearest\" or \"bilinear\": {}");
    read_word(v, "fmv_filter", k_fmv_filters, rc.fmv_filter,
              "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}");
    read_word(v, "renderer", k_renderers, rc.renderer,
              "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
    read(v, "offer_vulkan", rc.offer_vulkan);
    read(v, "geometry_correction", rc.geometry_correction);
    read(v, "perspective_texturing", rc.perspective_texturing);
    read(v, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
    read(v, "pgxp_tolerance", rc.pgxp_tolerance);
    read_word(v, "crt_filter", k_crt_filters, rc.crt_filter,
              "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
    read(v, "scanlines", rc.scanlines);
    double strength = 0;
    if (read(v, "scanline_strength", strength)) rc.scanline_strength = strength < 0 ? 0 : strength > 1 ? 1 : strength;
    read(v, "auto_skip_fmv", rc.auto_skip_fmv);
    read(v, "offer_skip_fmv", rc.offer_skip_fmv);
    read_low32(v, "fmv_skip_total_table", rc.fmv_skip_total_table);
    read_low32(v, "fmv_skip_movie_id", rc.fmv_skip_movie_id);
    read_low32(v, "fmv_skip_end_total", rc.fmv_skip_end_total);
    read(v, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
    // Both checks see the whole value: cut to 32 bits first, 2^32 + 4 would pass as 4.
    int64_t n = 0;
    if (read(v, "fmv_skip_no_xa_hold", n)) {
        if (!in_range(n, 4, 3600)) fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        rc.fmv_skip_no_xa_hold = static_cast<int32_t>(n);
    }
    read(v, "low_latency_input", rc.low_latency_input);
    read_word(v, "vsync", k_vsync, rc.vsync, "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": {}");
    read(v, "frame_interpolation", rc.frame_interpolation);
    if (read(v, "frame_interpolation_fps", n)) {
        if (n != 0 && !in_range(n, 90, INT32_MAX)) fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = static_cast<int32_t>(n);
    }
    read(v, "offer_frame_interpolation", rc.offer_frame_interpolation);
    std::string aspect;
    if (read(v, "aspect_ratio", aspect) && !parse_aspect_ratio(aspect, rc.aspect_num, rc.aspect_den))
        fail("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
             "\"16:9\"): {}",
             aspect);
}

void read_audio(const toml::value& a, RuntimeConfig& rc) {
    read_ranged(a, "buffer_ms", 30, 500, rc.buffer_ms, "[audio] buffer_ms out of range (30..500): {}");
    read(a, "spu_hq", rc.spu_hq);
}

void read_controller(const toml::value& c, RuntimeConfig& rc) {
    // Later keys win: p1_mode over default_mode over p1_analog over default_analog.
    auto set_modes = [&rc](int32_t* p1, int32_t* p2, int32_t mode) {
        if (p1) *p1 = mode;
        if (p2) *p2 = mode;
        rc.pad_modes_set = true;
    };
    auto analog_mode = [](bool analog) { return analog ? k_pad_mode_analog : k_pad_mode_digital; };
    bool flag = false;
    std::string word;
    if (read(c, "default_analog", flag)) set_modes(&rc.p1_pad_mode, &rc.p2_pad_mode, analog_mode(flag));
    if (read(c, "p1_analog", flag)) set_modes(&rc.p1_pad_mode, nullptr, analog_mode(flag));
    if (read(c, "p2_analog", flag)) set_modes(nullptr, &rc.p2_pad_mode, analog_mode(flag));
    if (read(c, "default_mode", word))
        set_modes(&rc.p1_pad_mode, &rc.p2_pad_mode, pad_mode_from_string(word, k_pad_mode_analog));
    if (read(c, "p1_mode", word)) set_modes(&rc.p1_pad_mode, nullptr, pad_mode_from_string(word, k_pad_mode_analog));
    if (read(c, "p2_mode", word)) set_modes(nullptr, &rc.p2_pad_mode, pad_mode_from_string(word, k_pad_mode_analog));
    rc.has_p1_device = read(c, "p1_device", rc.p1_device) && !rc.p1_device.empty();
    rc.has_p2_device = read(c, "p2_device", rc.p2_device) && !rc.p2_device.empty();
    read(c, "lock_mode", rc.lock_mode);
    read(c, "lock_device", rc.lock_device);
    rc.has_deadzone =
        read_ranged(c, "deadzone", 0, 32767, rc.deadzone, "[controller] deadzone out of range (0..32767): {}");
    rc.has_multitap_port =
        read_ranged(c, "multitap_port", 1, 2, rc.multitap_port, "[controller] multitap_port must be 1 or 2, got {}");
    rc.has_multitap_analog = read(c, "multitap_analog", rc.multitap_analog);
    read(c, "legacy_pad_config", rc.legacy_pad_config);
    rc.has_anti_deadzone = read_ranged(c, "anti_deadzone", 0, 32767, rc.anti_deadzone,
                                       "[controller] anti_deadzone out of range (0..32767): {}");
}

}  // namespace

RuntimeConfig parse_runtime_block(const toml::value& document, const fs::path& project_root) {
    RuntimeConfig rc;
    if (const toml::value* t = find(document, "localization")) read_localization(*t, rc);
    if (const toml::value* t = find(document, "runtime")) read_runtime(*t, project_root, rc);
    if (const toml::value* t = find(document, "tindle_timing")) read_tindle_timing(*t, rc);
    if (const toml::value* t = find(document, "video")) read_video(*t, rc);
    if (const toml::value* t = find(document, "audio")) read_audio(*t, rc);
    if (const toml::value* t = find(document, "controller")) read_controller(*t, rc);
    return rc;
}

}  // namespace VandrelV4
