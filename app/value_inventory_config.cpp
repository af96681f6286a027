// The values of settings.toml, game_options.toml, the game's options file
// (GAMEID.options) and the first-run choices bios.cfg and disc.cfg.
#include <cstdint>

#include "config/config_helpers.h"
#include "value_inventory.h"

namespace {

// settings.toml refuses a key on its own: the line names it as it stands.
constexpr ValueEntry setting(const char* section) {
    // The final `true` marks the rows as typed. value_rows() then puts in VALUE_TOML_STRING, which
    // only has to differ from VALUE_TOML_NONE: the row maker called next replaces it with the type
    // of its own kind, such as boolean for on_off() and integer for count(). Without it the type
    // would stay VALUE_TOML_NONE and the rows would describe plain text. The type matters for the
    // bad values: `antialiasing = 1` is refused because 1 is an integer and not a boolean. Strings
    // carry their own quotes in `bad`, because it is written as it stands in the file.
    return value_rows(VALUE_SRC_SETTINGS_TOML, section, "load_user_settings key", true);
}
// Makes a row for a path of settings.toml. It keeps the default VALUE_PATH_ANY, so the row does
// not ask that the path exists; what is refused is the empty text, which is the bad value of all
// its callers. The rows for bios.cfg and disc.cfg differ here, as they ask for VALUE_PATH_FILE.
// Both parameters are plain text, so exchanging section and name would compile and describe a key
// that is not meant: for `[memcard] dir` the section is "memcard" and the name "dir".
constexpr ValueEntry setting_path(const char* section, const char* name) {
    // setting() has to come first, since it brings the source, the section and the typed start
    // that path() turns into a TOML string. path() leaves the reader alone, so read_by() then
    // replaces the general "load_user_settings key" with the reader that also turns down empty
    // text. The refusal is left to the caller, because its line names the section and the key:
    // `[bios] path = ""` for one row and `[disc] path = ""` for another.
    return setting(section).path(name).read_by("load_user_settings non_empty_path");
}

// game_options.toml [[option]]: an option with a mistake is left out with its line.
constexpr ValueEntry k_option =
    value_rows(VALUE_SRC_GAME_OPTIONS_TOML, "option", "load_game_options read_option", true);

// GAMEID.options: "name=value" lines, one for each option of game_options.toml.
constexpr ValueEntry k_options_file = value_rows(VALUE_SRC_GAME_OPTIONS_FILE, "", "read_options_file");

// bios.cfg and disc.cfg: the path on the first line.
constexpr ValueEntry k_choice = value_rows(VALUE_SRC_CACHED_CHOICE, "", "read_cached_path");

}  // namespace

// The empty row must stay last, as its null name ends the table. within() has to follow the row
// maker, which sets the range itself. For `[disc] selected`, count() gives 1 to INT32_MAX and
// within() then lowers the bottom to INT64_MIN: -3 lies in the range and is taken as 1 by the
// rule, while 4294967296 is too large and is refused. For `min` and `max` of an option, within()
// cuts number()'s upper end from UINT32_MAX to INT32_MAX. `frequency` is a word row whose words
// are integers in the file, so written_as() changes its type and 44100 stands without quotes.
const ValueEntry k_value_inventory_config[] = {
    // settings.toml: each key taken or left out on its own.
    setting("video").word("renderer", "software|opengl|vulkan").refused("\"OpenGL\"", "[video] renderer = \"OpenGL\""),
    setting("video").count("supersampling", 1, 4).refused("5", "[video] supersampling = 5"),
    setting("video")
        .count("window_width", VandrelV4::k_window_width_min, VandrelV4::k_window_width_max)
        .refused("639", "[video] window_width = 639"),
    setting("video").on_off("antialiasing").refused("1", "[video] antialiasing = 1"),
    setting("video")
        .word("texture_filtering", "nearest|bilinear")
        .refused("\"Nearest\"", "[video] texture_filtering = \"Nearest\""),
    setting("video")
        .word("fmv_filter", "nearest|bilinear|sharp|bicubic")
        .refused("\"smooth\"", "[video] fmv_filter = \"smooth\""),
    setting("video").on_off("geometry_correction").refused("\"on\"", "[video] geometry_correction = \"on\""),
    setting("video").on_off("perspective_texturing").refused("\"on\"", "[video] perspective_texturing = \"on\""),
    setting("video").word("crt_filter", "raw|crt|composite|trinitron").refused("\"tv\"", "[video] crt_filter = \"tv\""),
    setting("video").on_off("scanlines").refused("2", "[video] scanlines = 2"),
    setting("video")
        .decimal("scanline_strength", 0, 1)
        .clamps()
        .refused("\"half\"", "[video] scanline_strength = \"half\""),
    setting("video").on_off("auto_skip_fmv").refused("\"yes\"", "[video] auto_skip_fmv = \"yes\""),
    setting("video").on_off("turbo_loads").refused("\"yes\"", "[video] turbo_loads = \"yes\""),
    setting("video").on_off("fast_boot").refused("\"yes\"", "[video] fast_boot = \"yes\""),
    setting("video").on_off("bios_hle").refused("\"yes\"", "[video] bios_hle = \"yes\""),
    setting("video")
        .count("fullscreen", 0, 2)
        .clamps()
        .with_rule("another whole number is taken as 0 (windowed)")
        .refused("\"yes\"", "[video] fullscreen = \"yes\""),
    setting("video").on_off("low_latency_input").refused("\"yes\"", "[video] low_latency_input = \"yes\""),
    setting("video")
        .word("vsync", "on|vsync|off|immediate|adaptive")
        .refused("\"sometimes\"", "[video] vsync = \"sometimes\""),
    setting("video").on_off("frame_interpolation").refused("\"yes\"", "[video] frame_interpolation = \"yes\""),
    setting("video")
        .count("frame_interpolation_fps", VandrelV4::k_interpolation_fps_min, VandrelV4::k_interpolation_fps_max)
        .or_words("0")
        .refused("60", "[video] frame_interpolation_fps = 60"),
    setting("video")
        .text("aspect_ratio")
        .with_rule("W:H, each 1 to 99, from 4:3 to 32:9")
        .refused("\"5:1\"", "[video] aspect_ratio = \"5:1\""),
    setting("video").on_off("adaptive_view").refused("\"yes\"", "[video] adaptive_view = \"yes\""),
    setting("video").on_off("rewind").refused("\"yes\"", "[video] rewind = \"yes\""),
    setting("video")
        .count("rewind_depth", 50, 200)
        .clamps()
        .with_rule("taken as the nearest of 50, 100, 150, 200")
        .refused("\"deep\"", "[video] rewind_depth = \"deep\""),
    setting("video")
        .count("rewind_interval", 1, 15)
        .clamps()
        .with_rule("taken as the nearest of 1, 4, 8, 12, 15")
        .refused("\"often\"", "[video] rewind_interval = \"often\""),
    setting("audio")
        .word("frequency", "32000|32040|44100|48000")
        .written_as(VALUE_TOML_INTEGER)
        .refused("22050", "[audio] frequency = 22050"),
    setting("audio").on_off("spu_hq").refused("\"yes\"", "[audio] spu_hq = \"yes\""),
    setting("hotkeys").count("rewind_pad", 0, 2098151).refused("-1", "[hotkeys] rewind_pad = -1"),
    setting("hotkeys")
        .count("save_state_menu_pad", 0, 2098151)
        .refused("2098152", "[hotkeys] save_state_menu_pad = 2098152"),
    setting("launcher").on_off("skip_launcher").refused("\"yes\"", "[launcher] skip_launcher = \"yes\""),
    setting("netplay").text("player_name").refused("\"\"", "[netplay] player_name = \"\""),
    setting("netplay").text("lobby_url").refused("\"\"", "[netplay] lobby_url = \"\""),
    setting_path("bios", "path").refused("\"\"", "[bios] path = \"\""),
    setting_path("disc", "path").refused("\"\"", "[disc] path = \"\""),
    setting("disc")
        .count("selected", 1, k_value_i32_max)
        .within(INT64_MIN, k_value_i32_max)
        .with_rule("below 1 is taken as 1")
        .refused("4294967296", "[disc] selected = 4294967296"),
    setting_path("memcard", "dir").refused("\"\"", "[memcard] dir = \"\""),
    setting_path("memcard", "card1").refused("\"\"", "[memcard] card1 = \"\""),
    setting_path("memcard", "card2").refused("\"\"", "[memcard] card2 = \"\""),
    setting("memcard").on_off("enable1").refused("0", "[memcard] enable1 = 0"),
    setting("memcard").on_off("enable2").refused("0", "[memcard] enable2 = 0"),
    setting("localization")
        .word("language", VandrelV4::k_language_words)
        .refused("\"en \"", "[localization] language = \"en \""),
    setting("tindle_timing")
        .word("mode", "stock|off|medium|permissive|easy|custom")
        .refused("\"hard\"", "[tindle_timing] mode = \"hard\""),
    setting("tindle_timing").count("extra_early", 0, 60).refused("61", "[tindle_timing] extra_early = 61"),
    setting("tindle_timing").count("extra_late", 0, 60).refused("-1", "[tindle_timing] extra_late = -1"),
    setting("controller").text("p1_device").refused("\"\"", "[controller] p1_device = \"\""),
    setting("controller").text("p2_device").refused("\"\"", "[controller] p2_device = \"\""),
    setting("controller").text("p3_device").refused("\"\"", "[controller] p3_device = \"\""),
    setting("controller").text("p4_device").refused("\"\"", "[controller] p4_device = \"\""),
    setting("controller").text("p5_device").refused("\"\"", "[controller] p5_device = \"\""),
    setting("controller").on_off("p1_analog").refused("1", "[controller] p1_analog = 1"),
    setting("controller").on_off("p2_analog").refused("1", "[controller] p2_analog = 1"),
    setting("controller").on_off("p3_analog").refused("1", "[controller] p3_analog = 1"),
    setting("controller").on_off("p4_analog").refused("1", "[controller] p4_analog = 1"),
    setting("controller").on_off("p5_analog").refused("1", "[controller] p5_analog = 1"),
    setting("controller").word("p1_mode", "analog|digital|hybrid").clamps().refused("1", "[controller] p1_mode = 1"),
    setting("controller").word("p2_mode", "analog|digital|hybrid").clamps().refused("1", "[controller] p2_mode = 1"),
    setting("controller").word("p3_mode", "analog|digital|hybrid").clamps().refused("1", "[controller] p3_mode = 1"),
    setting("controller").word("p4_mode", "analog|digital|hybrid").clamps().refused("1", "[controller] p4_mode = 1"),
    setting("controller").word("p5_mode", "analog|digital|hybrid").clamps().refused("1", "[controller] p5_mode = 1"),
    setting("controller").count("p1_deadzone", 0, 32767).refused("32768", "[controller] p1_deadzone = 32768"),
    setting("controller").count("p2_deadzone", 0, 32767).refused("32768", "[controller] p2_deadzone = 32768"),
    setting("controller").count("p3_deadzone", 0, 32767).refused("32768", "[controller] p3_deadzone = 32768"),
    setting("controller").count("p4_deadzone", 0, 32767).refused("32768", "[controller] p4_deadzone = 32768"),
    setting("controller").count("p5_deadzone", 0, 32767).refused("32768", "[controller] p5_deadzone = 32768"),
    setting("controller").on_off("multitap").refused("\"yes\"", "[controller] multitap = \"yes\""),
    setting("controller").on_off("multitap_analog").refused("\"yes\"", "[controller] multitap_analog = \"yes\""),
    setting("controller").count("deadzone", 0, 32767).refused("40000", "[controller] deadzone = 40000"),

    // game_options.toml [[option]]: an option with a mistake is left out with its line.
    k_option.text("name")
        .with_rule("no NUL, line break or '=', no leading '#': the options file keeps it")
        .refused("5", "[[option]] name must be a text"),
    k_option.hex("addr", 0, k_value_u32_max)
        .refused("\"180010000\"",
                 "[[option]] 'lives' addr: \"180010000\" is not a hexadecimal number of at most 32 bits"),
    k_option.count("size", 1, 2).refused("3", "[[option]] 'lives' size = 3 (1 or 2 bytes)"),
    k_option.hex("init_store_pc", 0, k_value_u32_max)
        .refused("\"8001 0000\"",
                 "config field 'game_options 'lives' init_store_pc': expected hex string, got '8001 0000' (stoul)"),
    k_option.number("min")
        .within(INT32_MIN, k_value_i32_max)
        .refused("\"low\"", "[[option]] 'lives' min must be a whole number"),
    k_option.number("max")
        .within(INT32_MIN, k_value_i32_max)
        .refused("1.5", "[[option]] 'lives' max must be a whole number"),

    // GAMEID.options: the file's format and each option's saved value, which
    // must lie within the option's min and max.
    k_options_file.count("format_version", INT32_MIN, 1).read_by("saved_value"),
    k_options_file.number("<option>")
        .within(INT32_MIN, k_value_i32_max)
        .read_by("saved_value")
        .with_rule("within the option's min and max"),

    // bios.cfg and disc.cfg beside the program: a path that names a file.
    k_choice.path("bios.cfg", VALUE_PATH_FILE),
    k_choice.path("disc.cfg", VALUE_PATH_FILE),
    {},
};
