// The values of input.ini, keybinds.ini, config.ini, the translation tables,
// cue sheets, the test script and .vandrel.env.
#include <cstdint>

#include "value_inventory.h"

namespace {

// An element key of a translation table; `says` is the reason its line gives.
// The numbers are TOML integers (0x hexadecimal allowed).
constexpr const char* k_rule_bytes = "hexadecimal bytes, two digits each";
constexpr const char* k_rule_halfwords = "w x h halfwords, four hexadecimal digits each";
constexpr const char* k_rule_rectangle = "the rectangle lies in VRAM and its texts hold w x h halfwords";

constexpr ValueEntry table(const char* array) {
    return value_rows(VALUE_SRC_TRANSLATION_TABLE, array, "load_tables_locked read_number", true);
}

// One input of a pad in input.ini: a list of controller names.
constexpr ValueEntry k_input_ini = value_rows(VALUE_SRC_INPUT_INI, "controller", "read_input_ini");
constexpr ValueEntry mapping(const char* name, const char* says) {
    return k_input_ini.button(name).in("mapping").read_by("apply_sources_to_map").refused("nosuchbutton", says);
}
// One input of player 1 in keybinds.ini (the other players' sections are read alike).
constexpr ValueEntry keybind(const char* name, const char* says) {
    return value_rows(VALUE_SRC_KEYBINDS_INI, "player1", "psx_keybinds_code_from_name")
        .key_name(name)
        .refused("Xylophone", says);
}
// One hotkey action of config.ini [keymap].
constexpr ValueEntry hotkey(const char* name, const char* says) {
    return value_rows(VALUE_SRC_CONFIG_INI, "keymap", "add_binding_text")
        .key_name(name)
        .with_rule("SDL key names: a single character names the key that types it")
        .refused("Xylophone", says);
}
// A command of a cue sheet: `bad` is the rest of its line.
constexpr ValueEntry k_cue = value_rows(VALUE_SRC_CUE_SHEET, "", "parse_cue_sheet");
// A field of a test script's line "FRAME[+MS] VERB ARGUMENTS": the section is
// the verb ("" for the frame before it).
constexpr ValueEntry script(const char* verb) { return value_rows(VALUE_SRC_TEST_SCRIPT, verb, "script_line_read"); }

}  // namespace

// Each row with the piece of the line that refuses its bad value.
#define IN_MAPPING(name) mapping(name, "[mapping] " name " = \"nosuchbutton\" names no control")
#define IN_KEYBIND(name) keybind(name, "[player1] " name " = \"Xylophone\" names no key")
#define IN_HOTKEY(name) hotkey(name, "[keymap] " name " = \"Xylophone\" names no key")

// The inputs of a pad, as each file names them.
#define IN_PAD_INPUTS(M)                                                                                              \
    M("up"), M("down"), M("left"), M("right"), M("cross"), M("circle"), M("square"), M("triangle"), M("l1"), M("r1"), \
        M("l2"), M("r2"), M("l3"), M("r3"), M("start"), M("select"), M("ls_up"), M("ls_down"), M("ls_left"),          \
        M("ls_right"), M("rs_up"), M("rs_down"), M("rs_left"), M("rs_right")

const ValueEntry k_value_inventory_inputs[] = {
    // Translation tables: each number read whole, the element left out with its line.
    table("entry")
        .text("src_hex")
        .with_rule(k_rule_bytes)
        .refused("\"81 41\"", "its src_hex \"81 41\" is not hexadecimal (two digits a byte, nothing between)"),
    table("entry")
        .hex("ram_addr", 0, k_value_u32_max)
        .written_as(VALUE_TOML_INTEGER)
        .refused("0x180012346", "its ram_addr: \"0x180012346\" is not a whole number from 0 to 4294967295"),
    table("entry")
        .word("term", "nul|ffff|FFFF|none")
        .refused("\"zero\"", "its term: \"zero\" is not nul, ffff, FFFF or none"),
    table("entry").text("en").with_rule("its bytes are the text written, a NUL among them"),
    table("glyph_label")
        .hex("addr", 1, k_value_u32_max)
        .written_as(VALUE_TOML_INTEGER)
        .refused("0x180010000", "its addr: \"0x180010000\" is not a whole number from 0 to 4294967295"),
    table("glyph_label")
        .text("src_hex")
        .with_rule(k_rule_bytes)
        .refused("\"82-a0\"", "its src_hex \"82-a0\" is not hexadecimal (two digits a byte, nothing between)"),
    table("glyph_label")
        .count("width", 1, k_value_u32_max)
        .refused("-1", "its width: \"-1\" is not a whole number from 1 to 4294967295"),
    table("msg_sep")
        .hex("addr", 1, k_value_u32_max)
        .written_as(VALUE_TOML_INTEGER)
        .refused("-4294967296", "its addr: \"-4294967296\" is not a whole number from 0 to 4294967295"),
    table("vram_patch")
        .count("x", 0, 1023)
        .with_rule(k_rule_rectangle)
        .refused("\"ten\"", "its x: \"ten\" is not a whole number from 0 to 4294967295"),
    table("vram_patch")
        .count("y", 0, 511)
        .with_rule(k_rule_rectangle)
        .refused("-1", "its y: \"-1\" is not a whole number from 0 to 4294967295"),
    table("vram_patch")
        .count("w", 1, 1024)
        .with_rule(k_rule_rectangle)
        .refused("0x100000001", "its w: \"0x100000001\" is not a whole number from 0 to 4294967295"),
    table("vram_patch")
        .count("h", 1, 512)
        .with_rule(k_rule_rectangle)
        .refused("1.5", "its h: a floating-point number is not a whole number from 0 to 4294967295"),
    table("vram_patch")
        .text("src_hex")
        .with_rule(k_rule_halfwords)
        .refused("\"00-00\"", "its src_hex \"00-00\" gives no halfwords"),
    table("vram_patch")
        .text("en_hex")
        .with_rule(k_rule_halfwords)
        .refused("\"00\"",
                 "its en_hex \"00\" gives no halfwords (two hex digits a byte, two bytes a halfword, nothing between)"),

    // input.ini: the controller switch and the source list of each pad input.
    k_input_ini.word("enabled", "1|true|yes|on|0|false|no|off")
        .refused("maybe", "[controller] enabled = \"maybe\" is no switch"),
    k_input_ini.text("device").read_by("read_input_ini (no effect)").with_rule("taken, and changes nothing"),
    k_input_ini.text("deadzone").read_by("read_input_ini (no effect)").with_rule("taken, and changes nothing"),
    IN_PAD_INPUTS(IN_MAPPING),

    // keybinds.ini: a key name (and a second one after a comma) for each pad input.
    IN_PAD_INPUTS(IN_KEYBIND),

    // config.ini [keymap]: up to four keys for each hotkey action.
    IN_HOTKEY("Fullscreen"),
    IN_HOTKEY("Turbo"),
    IN_HOTKEY("VolumeUp"),
    IN_HOTKEY("VolumeDown"),
    IN_HOTKEY("DisplayPerf"),
    IN_HOTKEY("Rewind"),
    IN_HOTKEY("SaveStateMenu"),
    IN_HOTKEY("Scanlines"),

    // Cue sheets: the FILE, TRACK and INDEX lines; a malformed one is named with its line.
    k_cue.path("FILE", VALUE_PATH_FILE)
        .refused("\"track.bin\" WAVE", "references a non-BINARY track payload (WAVE/MP3)"),
    k_cue.word("TRACK", "AUDIO|CDG|MODE1/2048|MODE1/2352|MODE2/2336|MODE2/2352|CDI/2336|CDI/2352")
        .refused("01 MODE9/2352", "line 2: TRACK type: \"MODE9/2352\" is not AUDIO, CDG"),
    k_cue.text("INDEX").refused("01 00:02", "line 3: INDEX \"01 00:02\" is not a number and a position MM:SS:FF"),
    // The other commands are known and taken; their values change nothing.
    k_cue.text("CATALOG").read_by("known_command"),
    k_cue.text("CDTEXTFILE").read_by("known_command"),
    k_cue.text("FLAGS").read_by("known_command"),
    k_cue.text("ISRC").read_by("known_command"),
    k_cue.text("PERFORMER").read_by("known_command"),
    k_cue.text("POSTGAP").read_by("known_command"),
    k_cue.text("PREGAP").read_by("known_command"),
    k_cue.text("REM").read_by("known_command"),
    k_cue.text("SONGWRITER").read_by("known_command"),
    k_cue.text("TITLE").read_by("known_command"),

    // The test script's lines: each number whole and within its range, a line
    // with a mistake named with its line number and left out.
    script("").count("frame", 0, INT64_MAX).read_by("script_line_read"),
    script("").count("modal_ms", 0, k_value_u32_max).read_by("script_line_read"),
    script("").word("verb", "quit|focus|shot|window|vram|wide|save|load|stall|slow-present|log|key|joy"),
    script("key").word("action", "down|up").read_by("script_arguments"),
    script("key").key_name("name").read_by("key"),
    script("joy").word("action", "attach|attach-plain|detach|button|axis").read_by("script_arguments"),
    script("joy button").button("button").read_by("joy"),
    script("joy button").count("state", 0, 1).read_by("script_arguments"),
    script("joy axis").button("axis").read_by("joy"),
    script("joy axis").count("value", -32768, 32767).read_by("script_arguments"),
    script("save").count("slot", 0, 11).read_by("script_arguments"),
    script("load").count("slot", 0, 11).read_by("script_arguments"),
    script("stall").count("ms", 0, k_value_u32_max).read_by("script_arguments"),
    script("slow-present").count("ms", 0, k_value_u32_max).read_by("script_arguments"),
    script("log").path("path", VALUE_PATH_OUTPUT).read_by("script_arguments"),
    script("log").hex("addr").read_by("script_arguments"),
    script("log").count("words", 0, 4096).read_by("script_arguments"),
    script("shot").path("path", VALUE_PATH_OUTPUT).read_by("present_shot_request"),
    script("window").path("path", VALUE_PATH_OUTPUT).read_by("write_window"),
    script("vram").path("path", VALUE_PATH_OUTPUT).read_by("write_vram"),
    script("wide").path("path", VALUE_PATH_OUTPUT).read_by("write_wide"),

    // .vandrel.env (and .env): where the overlay capture store is, as the
    // variables of the same names say it.
    value_rows(VALUE_SRC_ENV_FILE, "", "read_env_file").path("PSX_OVERLAY_CAPTURES"),
    value_rows(VALUE_SRC_ENV_FILE, "", "read_env_file").path("PSX_OVERLAY_CAPTURE_ROOT"),
    {},
};

#undef IN_MAPPING
#undef IN_KEYBIND
#undef IN_HOTKEY
#undef IN_PAD_INPUTS
