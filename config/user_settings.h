// settings.toml: the user's own choices, read leniently into one plain record.
// Every setting carries a presence flag; the start-up applies only the members
// whose flag is set, over the values from game.toml.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VandrelV4 {

inline constexpr int k_settings_players = 5;

// Per-player key names of [controller], shared by the reader and the writer.
inline constexpr std::array<const char*, k_settings_players> kDevKeys = {
    "p1_device", "p2_device", "p3_device", "p4_device", "p5_device"};
inline constexpr std::array<const char*, k_settings_players> kAnalogKeys = {
    "p1_analog", "p2_analog", "p3_analog", "p4_analog", "p5_analog"};
inline constexpr std::array<const char*, k_settings_players> kModeKeys = {
    "p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
inline constexpr std::array<const char*, k_settings_players> kDzKeys = {
    "p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone", "p5_deadzone"};

// A value the reader did not take: its table and key (the table's name in
// `key`, and `table` empty, for a table name bound to something else), its
// line and the value as written, as a line shows it ("7", "\"OpenGL\"").
struct UserSettingsRefusal {
    std::string table;
    std::string key;
    size_t line = 0;
    std::string value;
    bool operator==(const UserSettingsRefusal&) const = default;
};

struct UserSettings {
    bool parse_failed = false;  // the file exists but could not be read or parsed
    std::string parse_error;    // why, when parse_failed (one line: the reader's, or the syntax error with its line)
    // What the reader does not know in a file it read, in file order:
    // "[videoo]" (a table), "[video] rendrer" (a key).
    std::vector<std::string> ignored;
    // The values it does not accept, in file order.
    std::vector<UserSettingsRefusal> refused;
    // Values taken as the nearest the program has, in file order:
    // "line 2: [video] fullscreen = 3 taken as 0 (windowed)".
    std::vector<std::string> adjusted;
    // What stands at the settings' path when it is not a regular file ("a FIFO
    // (named pipe)", "a folder"): nothing is read from it, and it is left alone.
    std::string not_regular;
    // Why the file at the settings' path could not be read ("cannot open:
    // Permission denied", a loop of links, a size over the bound): nothing is
    // read from it, and it is left alone, since the fault is in the way to the
    // file or its size, not in what it says.
    std::string not_opened;
    // The file holds no byte: the defaults apply.
    bool empty = false;

    bool has_renderer = false;
    int32_t renderer = 1;  // 0 software, 1 opengl, 2 vulkan
    bool has_supersampling = false;
    int32_t supersampling = 1;
    bool has_window_width = false;
    int32_t window_width = 1280;
    bool has_antialiasing = false;
    bool antialiasing = true;
    bool has_texture_filtering = false;
    int32_t texture_filtering = 0;
    bool has_fmv_filter = false;
    int32_t fmv_filter = 0;
    bool has_geometry_correction = false;
    bool geometry_correction = false;
    bool has_perspective_texturing = false;
    bool perspective_texturing = false;
    bool has_crt_filter = false;
    int32_t crt_filter = 0;
    bool has_scanlines = false;
    bool scanlines = false;
    bool has_scanline_strength = false;
    double scanline_strength = 0.5;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;
    bool turbo_loads = false;
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    int32_t fullscreen = 0;
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_vsync = false;
    int32_t vsync = 1;  // 1 on, 0 immediate, -1 adaptive
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    int32_t frame_interpolation_fps = 0;
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    bool has_aspect_ratio = false;
    int32_t aspect_num = 4;
    int32_t aspect_den = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    bool has_rewind = false;
    bool rewind = false;
    bool has_rewind_depth = false;
    int32_t rewind_depth = 50;
    bool has_rewind_interval = false;
    int32_t rewind_interval = 15;
    bool has_rewind_pad = false;
    int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    int32_t save_state_menu_pad = 2040;
    bool has_spu_hq = false;
    bool spu_hq = false;
    bool has_frequency = false;
    int32_t frequency = 44100;
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    int32_t disc_selected = 1;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_card1 = false;
    std::filesystem::path card1;
    bool has_card2 = false;
    std::filesystem::path card2;
    bool has_enable1 = false;
    bool enable1 = true;
    bool has_enable2 = false;
    bool enable2 = true;
    // Indexed by player number minus one.
    std::array<bool, k_settings_players> has_pad_device{};
    std::array<std::string, k_settings_players> pad_device{"keyboard", "none", "none", "none", "none"};
    std::array<bool, k_settings_players> has_pad_mode{};
    std::array<int32_t, k_settings_players> pad_mode{1, 1, 1, 1, 1};  // 1 analog, 2 digital
    std::array<bool, k_settings_players> has_pad_deadzone{};
    std::array<int32_t, k_settings_players> pad_deadzone{3277, 3277, 3277, 3277, 3277};
    bool has_deadzone = false;
    int32_t deadzone = 3277;
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_language = false;
    std::string language = "en";
    bool has_tindle_mode = false;
    std::string tindle_mode = "stock";
    bool has_extra_early = false;
    int32_t extra_early = 0;
    bool has_extra_late = false;
    int32_t extra_late = 0;

    bool operator==(const UserSettings&) const = default;
};

// Never fails on the file's contents: a missing file gives the defaults, one
// that is not a regular file the defaults with `not_regular`, one that cannot
// be opened or read the defaults with `not_opened`, an unparsable one the
// defaults with `parse_failed` and `parse_error`, and a key
// of the wrong type or out of range is dropped on its own. A section name bound
// to something other than a table is ignored like a bad key. Every key and
// table left out is named in `ignored`.
UserSettings load_user_settings(const std::filesystem::path& path);

// Every key the reader takes, as "table.key" ("video.renderer"), in the order
// it reads them.
std::vector<std::string> user_settings_key_names();

// Writes the whole record as settings.toml (only members whose flag is set),
// creating missing parent directories. The file is replaced atomically: on
// false the old file is unchanged.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);

// Sets `key = true|false` inside [controller] of a game.toml, keeping every
// other line. Returns false without touching anything when `key` is null,
// empty or not a bare TOML key, when the file exists but cannot be read whole,
// or when it holds [controller] in a form that a line edit cannot keep valid
// (inline table or dotted keys); otherwise whether the rewritten file could be
// written (atomically). A missing file is created.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value);

}  // namespace VandrelV4
