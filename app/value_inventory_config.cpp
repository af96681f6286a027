// The values of game.toml, settings.toml, game_options.toml, mods/state.toml, the manifests and config.ini.
#include <cstdint>

#include "config/config_helpers.h"
#include "value_inventory.h"

namespace {

constexpr int64_t k_config_i32_max = INT32_MAX;
constexpr int64_t k_config_u32_max = UINT32_MAX;

}  // namespace

// A key of a TOML file: `bad` is the value as it stands after "key = ".
#define CFG_TOML(source, section, name, kind, lo, hi, words, reader, bad, says) \
    {source, section, name, kind, lo, hi, words, reader, bad, says, VALUE_KIND_NUMBER32, VALUE_PATH_ANY}
#define CFG_GAME(name, kind, lo, hi, reader, bad, says) \
    CFG_TOML(VALUE_SRC_GAME_TOML, "game", name, kind, lo, hi, nullptr, reader, bad, says)
// settings.toml refuses a key on its own: the line names it as it stands.
#define CFG_SETTING(section, name, kind, lo, hi, words, bad) \
    CFG_TOML(VALUE_SRC_SETTINGS_TOML, section, name, kind, lo, hi, words, "load_user_settings key()", bad, \
         "[" section "] " name " = " bad)
#define CFG_SETTING_PATH(section, name) \
    {VALUE_SRC_SETTINGS_TOML, section, name, VALUE_KIND_PATH, 0, 0, nullptr, "load_user_settings non_empty_path", \
     "\"\"", "[" section "] " name " = \"\"", VALUE_KIND_NUMBER32, VALUE_PATH_ANY}
#define CFG_OPTION(name, kind, lo, hi, bad, says) \
    CFG_TOML(VALUE_SRC_GAME_OPTIONS_TOML, "option", name, kind, lo, hi, nullptr, "load_game_options read_option", bad, says)
#define CFG_STATE(section, name, kind, bad, says) \
    CFG_TOML(VALUE_SRC_MOD_STATE_TOML, section, name, kind, 0, 0, nullptr, "ModPackageManager::load_state", bad, says)

const ValueEntry k_value_inventory_config[] = {
    // game.toml [game]: the hexadecimal fields through parse_hex, the whole text.
    CFG_GAME("name", VALUE_KIND_TEXT, 0, 0, "read_program", nullptr, nullptr),
    CFG_GAME("id", VALUE_KIND_TEXT, 0, 0, "read_program", nullptr, nullptr),
    CFG_GAME("region", VALUE_KIND_TEXT, 0, 0, "read_program", nullptr, nullptr),
    {VALUE_SRC_GAME_TOML, "game", "exe", VALUE_KIND_PATH, 0, 0, nullptr, "layout_from_exe, load_game", "\".\"",
     "is a folder, not an executable file", VALUE_KIND_NUMBER32, VALUE_PATH_FILE},
    CFG_GAME("load_address", VALUE_KIND_HEX_ADDRESS, 0, k_config_u32_max, "parse_hex", "\"180010000\"",
         "config field 'game.load_address': expected hex string, got '180010000' (stoul)"),
    CFG_GAME("entry_pc", VALUE_KIND_HEX_ADDRESS, 0, k_config_u32_max, "parse_hex", "\"80010000 \"",
         "config field 'game.entry_pc': expected hex string, got '80010000 ' (stoul)"),
    CFG_GAME("text_size", VALUE_KIND_HEX_ADDRESS, 0, k_config_u32_max, "parse_hex", "\"-1\"",
         "config field 'game.text_size': expected hex string, got '-1' (stoul)"),
    CFG_GAME("stack_base", VALUE_KIND_HEX_ADDRESS, 0, k_config_u32_max, "parse_hex", "\"0x\"",
         "config field 'game.stack_base': expected hex string, got '0x' (stoul)"),
    CFG_GAME("players", VALUE_KIND_NUMBER32, INT32_MIN, k_config_u32_max, "read_low32", "4294967297",
         "config field 'players': 4294967297 does not fit in 32 bits"),

    // settings.toml: each key taken or left out on its own.
    CFG_SETTING("video", "renderer", VALUE_KIND_WORD, 0, 0, "software|opengl|vulkan", "\"OpenGL\""),
    CFG_SETTING("video", "supersampling", VALUE_KIND_COUNT, 1, 4, nullptr, "5"),
    CFG_SETTING("video", "window_width", VALUE_KIND_COUNT, 640, 3840, nullptr, "639"),
    CFG_SETTING("video", "antialiasing", VALUE_KIND_SWITCH, 0, 0, nullptr, "1"),
    CFG_SETTING("video", "texture_filtering", VALUE_KIND_WORD, 0, 0, "nearest|bilinear", "\"Nearest\""),
    CFG_SETTING("video", "fmv_filter", VALUE_KIND_WORD, 0, 0, "nearest|bilinear|sharp|bicubic", "\"smooth\""),
    CFG_SETTING("video", "geometry_correction", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"on\""),
    CFG_SETTING("video", "perspective_texturing", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"on\""),
    CFG_SETTING("video", "crt_filter", VALUE_KIND_WORD, 0, 0, "raw|crt|composite|trinitron", "\"tv\""),
    CFG_SETTING("video", "scanlines", VALUE_KIND_SWITCH, 0, 0, nullptr, "2"),
    CFG_SETTING("video", "scanline_strength", VALUE_KIND_DECIMAL, 0, 1, nullptr, "\"half\""),
    CFG_SETTING("video", "auto_skip_fmv", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"yes\""),
    CFG_SETTING("video", "turbo_loads", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"yes\""),
    CFG_SETTING("video", "fast_boot", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"yes\""),
    CFG_SETTING("video", "bios_hle", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"yes\""),
    CFG_SETTING("video", "fullscreen", VALUE_KIND_COUNT, 0, 2, nullptr, "\"yes\""),
    CFG_SETTING("video", "low_latency_input", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"yes\""),
    CFG_SETTING("video", "vsync", VALUE_KIND_WORD, 0, 0, "on|vsync|off|immediate|adaptive", "\"sometimes\""),
    CFG_SETTING("video", "frame_interpolation", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"yes\""),
    CFG_SETTING("video", "frame_interpolation_fps", VALUE_KIND_COUNT, 90, k_config_i32_max, nullptr, "60"),
    CFG_SETTING("video", "aspect_ratio", VALUE_KIND_TEXT, 0, 0, nullptr, "\"5:1\""),
    CFG_SETTING("video", "adaptive_view", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"yes\""),
    CFG_SETTING("video", "rewind", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"yes\""),
    CFG_SETTING("video", "rewind_depth", VALUE_KIND_COUNT, 50, 200, nullptr, "\"deep\""),
    CFG_SETTING("video", "rewind_interval", VALUE_KIND_COUNT, 1, 15, nullptr, "\"often\""),
    CFG_SETTING("audio", "frequency", VALUE_KIND_COUNT, 32000, 48000, "32000|32040|44100|48000", "22050"),
    CFG_SETTING("audio", "spu_hq", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"yes\""),
    CFG_SETTING("hotkeys", "rewind_pad", VALUE_KIND_COUNT, 0, 2098151, nullptr, "-1"),
    CFG_SETTING("hotkeys", "save_state_menu_pad", VALUE_KIND_COUNT, 0, 2098151, nullptr, "2098152"),
    CFG_SETTING("launcher", "skip_launcher", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"yes\""),
    CFG_SETTING("netplay", "player_name", VALUE_KIND_TEXT, 0, 0, nullptr, "\"\""),
    CFG_SETTING("netplay", "lobby_url", VALUE_KIND_TEXT, 0, 0, nullptr, "\"\""),
    CFG_SETTING_PATH("bios", "path"),
    CFG_SETTING_PATH("disc", "path"),
    CFG_SETTING("disc", "selected", VALUE_KIND_COUNT, 1, k_config_i32_max, nullptr, "4294967296"),
    CFG_SETTING_PATH("memcard", "dir"),
    CFG_SETTING_PATH("memcard", "card1"),
    CFG_SETTING_PATH("memcard", "card2"),
    CFG_SETTING("memcard", "enable1", VALUE_KIND_SWITCH, 0, 0, nullptr, "0"),
    CFG_SETTING("memcard", "enable2", VALUE_KIND_SWITCH, 0, 0, nullptr, "0"),
    CFG_SETTING("localization", "language", VALUE_KIND_WORD, 0, 0, VandrelV4::k_language_words, "\"en \""),
    CFG_SETTING("tindle_timing", "mode", VALUE_KIND_WORD, 0, 0, "stock|off|medium|permissive|easy|custom", "\"hard\""),
    CFG_SETTING("tindle_timing", "extra_early", VALUE_KIND_COUNT, 0, 60, nullptr, "61"),
    CFG_SETTING("tindle_timing", "extra_late", VALUE_KIND_COUNT, 0, 60, nullptr, "-1"),
    CFG_SETTING("controller", "p1_device", VALUE_KIND_TEXT, 0, 0, nullptr, "\"\""),
    CFG_SETTING("controller", "p2_device", VALUE_KIND_TEXT, 0, 0, nullptr, "\"\""),
    CFG_SETTING("controller", "p3_device", VALUE_KIND_TEXT, 0, 0, nullptr, "\"\""),
    CFG_SETTING("controller", "p4_device", VALUE_KIND_TEXT, 0, 0, nullptr, "\"\""),
    CFG_SETTING("controller", "p5_device", VALUE_KIND_TEXT, 0, 0, nullptr, "\"\""),
    CFG_SETTING("controller", "p1_analog", VALUE_KIND_SWITCH, 0, 0, nullptr, "1"),
    CFG_SETTING("controller", "p2_analog", VALUE_KIND_SWITCH, 0, 0, nullptr, "1"),
    CFG_SETTING("controller", "p3_analog", VALUE_KIND_SWITCH, 0, 0, nullptr, "1"),
    CFG_SETTING("controller", "p4_analog", VALUE_KIND_SWITCH, 0, 0, nullptr, "1"),
    CFG_SETTING("controller", "p5_analog", VALUE_KIND_SWITCH, 0, 0, nullptr, "1"),
    CFG_SETTING("controller", "p1_mode", VALUE_KIND_WORD, 0, 0, "analog|digital|hybrid", "1"),
    CFG_SETTING("controller", "p2_mode", VALUE_KIND_WORD, 0, 0, "analog|digital|hybrid", "1"),
    CFG_SETTING("controller", "p3_mode", VALUE_KIND_WORD, 0, 0, "analog|digital|hybrid", "1"),
    CFG_SETTING("controller", "p4_mode", VALUE_KIND_WORD, 0, 0, "analog|digital|hybrid", "1"),
    CFG_SETTING("controller", "p5_mode", VALUE_KIND_WORD, 0, 0, "analog|digital|hybrid", "1"),
    CFG_SETTING("controller", "p1_deadzone", VALUE_KIND_COUNT, 0, 32767, nullptr, "32768"),
    CFG_SETTING("controller", "p2_deadzone", VALUE_KIND_COUNT, 0, 32767, nullptr, "32768"),
    CFG_SETTING("controller", "p3_deadzone", VALUE_KIND_COUNT, 0, 32767, nullptr, "32768"),
    CFG_SETTING("controller", "p4_deadzone", VALUE_KIND_COUNT, 0, 32767, nullptr, "32768"),
    CFG_SETTING("controller", "p5_deadzone", VALUE_KIND_COUNT, 0, 32767, nullptr, "32768"),
    CFG_SETTING("controller", "multitap", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"yes\""),
    CFG_SETTING("controller", "multitap_analog", VALUE_KIND_SWITCH, 0, 0, nullptr, "\"yes\""),
    CFG_SETTING("controller", "deadzone", VALUE_KIND_COUNT, 0, 32767, nullptr, "40000"),

    // game_options.toml [[option]]: an option with a mistake is left out with its line.
    CFG_OPTION("name", VALUE_KIND_TEXT, 0, 0, "5", "[[option]] name must be a text"),
    CFG_OPTION("addr", VALUE_KIND_HEX_ADDRESS, 0, k_config_u32_max, "\"180010000\"",
           "[[option]] 'lives' addr: \"180010000\" is not a hexadecimal number of at most 32 bits"),
    CFG_OPTION("size", VALUE_KIND_COUNT, 1, 2, "3", "[[option]] 'lives' size must be 1 or 2: 3"),
    CFG_OPTION("init_store_pc", VALUE_KIND_HEX_ADDRESS, 0, k_config_u32_max, "\"8001 0000\"",
           "config field 'game_options 'lives' init_store_pc': expected hex string, got '8001 0000' (stoul)"),
    CFG_OPTION("min", VALUE_KIND_NUMBER32, INT32_MIN, k_config_i32_max, "\"low\"", "[[option]] 'lives' min must be a whole number"),
    CFG_OPTION("max", VALUE_KIND_NUMBER32, INT32_MIN, k_config_i32_max, "1.5", "[[option]] 'lives' max must be a whole number"),

    // mods/state.toml [[package]]: a value of another type makes the file unreadable, and it is kept.
    CFG_STATE("package", "id", VALUE_KIND_TEXT, "\"no spaces allowed\"", "invalid state package id"),
    CFG_STATE("package", "enabled", VALUE_KIND_SWITCH, "1", "state package enabled must be true or false"),
    CFG_STATE("package", "version", VALUE_KIND_TEXT, "100", "state package version must be a string"),
    CFG_STATE("package", "values", VALUE_KIND_TEXT, "{ speed = 1.5 }", "state option values must be scalar"),
    // mods/state.toml [[feature]]: the same, each key of its type or the file is refused.
    CFG_STATE("feature", "package_id", VALUE_KIND_TEXT, "\"Test.Pkg\"", "invalid state feature identity"),
    CFG_STATE("feature", "id", VALUE_KIND_TEXT, "7", "invalid state feature identity"),
    CFG_STATE("feature", "enabled", VALUE_KIND_SWITCH, "\"yes\"", "state feature enabled must be true or false"),
    CFG_STATE("feature", "values", VALUE_KIND_TEXT, "{ speed = [1] }", "state feature option values must be scalar"),
    CFG_STATE("feature", "resources", VALUE_KIND_PATH, "{ Music = \"/m\" }", "invalid state feature resource id"),

    // A package's manifest.toml: a package with a mistake is skipped with its reason.
    CFG_TOML(VALUE_SRC_MOD_MANIFEST, "", "resolver", VALUE_KIND_TEXT, 0, 0, "declarative|builtin:<id>",
             "read_manifest validate_identity", "\"magic\"", "resolver must be declarative or builtin:<id>"),
    CFG_TOML(VALUE_SRC_MOD_MANIFEST, "", "save_compatibility", VALUE_KIND_WORD, 0, 0, "shared|isolated",
             "read_manifest validate_identity", "\"both\"", "save_compatibility must be shared or isolated"),
    CFG_TOML(VALUE_SRC_MOD_MANIFEST, "target", "game_id", VALUE_KIND_TEXT, 0, 0, nullptr, "read_targets", "\"\"",
             "target game_id is empty"),
    {},
};

#undef CFG_TOML
#undef CFG_GAME
#undef CFG_SETTING
#undef CFG_SETTING_PATH
#undef CFG_OPTION
#undef CFG_STATE
