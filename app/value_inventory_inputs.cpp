// The values of input.ini, keybinds.ini, the translation tables and cue sheets.
#include <cstdint>

#include "value_inventory.h"

namespace {

constexpr int64_t k_inputs_u32_max = UINT32_MAX;

}  // namespace

// An element key of a translation table; `says` is the reason its line gives.
#define IN_TABLE(array, name, kind, lo, hi, words, bad, says) \
    {VALUE_SRC_TRANSLATION_TABLE, array, name, kind, lo, hi, words, "load_tables_locked read_number", bad, says, \
     VALUE_KIND_NUMBER32, VALUE_PATH_ANY}
// One input of a pad in input.ini: a list of controller names.
#define IN_MAPPING(name) \
    {VALUE_SRC_INPUT_INI, "mapping", name, VALUE_KIND_BUTTON_NAME, 0, 0, nullptr, "apply_sources_to_map", \
     "nosuchbutton", "[mapping] " name " = \"nosuchbutton\" names no control", VALUE_KIND_NUMBER32, VALUE_PATH_ANY}
// One input of player 1 in keybinds.ini (the other players' sections are read alike).
#define IN_KEYBIND(name) \
    {VALUE_SRC_KEYBINDS_INI, "player1", name, VALUE_KIND_KEY_NAME, 0, 0, nullptr, "psx_keybinds_code_from_name", \
     "Xylophone", "[player1] " name " = \"Xylophone\" names no key", VALUE_KIND_NUMBER32, VALUE_PATH_ANY}
// One hotkey action of config.ini [keymap].
#define IN_HOTKEY(name) \
    {VALUE_SRC_CONFIG_INI, "keymap", name, VALUE_KIND_KEY_NAME, 0, 0, nullptr, "add_binding_text", "Xylophone", \
     "[keymap] " name " = \"Xylophone\" names no key", VALUE_KIND_NUMBER32, VALUE_PATH_ANY}
// A command of a cue sheet: `bad` is the rest of its line.
#define IN_CUE(name, kind, words, bad, says) \
    {VALUE_SRC_CUE_SHEET, "", name, kind, 0, 0, words, "parse_cue_sheet", bad, says, VALUE_KIND_NUMBER32, \
     VALUE_PATH_ANY}

#define IN_PAD_INPUTS(M)                                                                                          \
    M("up"), M("down"), M("left"), M("right"), M("cross"), M("circle"), M("square"), M("triangle"), M("l1"),   \
        M("r1"), M("l2"), M("r2"), M("l3"), M("r3"), M("start"), M("select"), M("ls_up"), M("ls_down"),        \
        M("ls_left"), M("ls_right"), M("rs_up"), M("rs_down"), M("rs_left"), M("rs_right")

const ValueEntry k_value_inventory_inputs[] = {
    // Translation tables: each number read whole, the element left out with its line.
    IN_TABLE("entry", "src_hex", VALUE_KIND_TEXT, 0, 0, nullptr, "\"81 41\"",
          "its src_hex \"81 41\" is not hexadecimal (two digits a byte, nothing between)"),
    IN_TABLE("entry", "ram_addr", VALUE_KIND_HEX_ADDRESS, 0, k_inputs_u32_max, nullptr, "0x180012346",
          "its ram_addr: \"0x180012346\" is not a whole number from 0 to 4294967295"),
    IN_TABLE("entry", "term", VALUE_KIND_WORD, 0, 0, "nul|ffff|FFFF|none", "\"zero\"",
          "its term: \"zero\" is not nul, ffff, FFFF or none"),
    IN_TABLE("entry", "en", VALUE_KIND_TEXT, 0, 0, nullptr, nullptr, nullptr),
    IN_TABLE("glyph_label", "addr", VALUE_KIND_HEX_ADDRESS, 1, k_inputs_u32_max, nullptr, "0x180010000",
          "its addr: \"0x180010000\" is not a whole number from 0 to 4294967295"),
    IN_TABLE("glyph_label", "src_hex", VALUE_KIND_TEXT, 0, 0, nullptr, "\"82-a0\"",
          "its src_hex \"82-a0\" is not hexadecimal (two digits a byte, nothing between)"),
    IN_TABLE("glyph_label", "width", VALUE_KIND_COUNT, 1, k_inputs_u32_max, nullptr, "-1",
          "its width: \"-1\" is not a whole number from 1 to 4294967295"),
    IN_TABLE("msg_sep", "addr", VALUE_KIND_HEX_ADDRESS, 1, k_inputs_u32_max, nullptr, "-4294967296",
          "its addr: \"-4294967296\" is not a whole number from 0 to 4294967295"),
    IN_TABLE("vram_patch", "x", VALUE_KIND_COUNT, 0, 1023, nullptr, "\"ten\"",
          "its x: \"ten\" is not a whole number from 0 to 4294967295"),
    IN_TABLE("vram_patch", "y", VALUE_KIND_COUNT, 0, 511, nullptr, "-1",
          "its y: \"-1\" is not a whole number from 0 to 4294967295"),
    IN_TABLE("vram_patch", "w", VALUE_KIND_COUNT, 1, 1024, nullptr, "0x100000001",
          "its w: \"0x100000001\" is not a whole number from 0 to 4294967295"),
    IN_TABLE("vram_patch", "h", VALUE_KIND_COUNT, 1, 512, nullptr, "1.5",
          "its h: a floating-point number is not a whole number from 0 to 4294967295"),
    IN_TABLE("vram_patch", "src_hex", VALUE_KIND_TEXT, 0, 0, nullptr, "\"00-00\"",
          "its src_hex \"00-00\" gives no halfwords"),
    IN_TABLE("vram_patch", "en_hex", VALUE_KIND_TEXT, 0, 0, nullptr, "\"00\"",
          "its en_hex \"00\" gives no halfwords (two hex digits a byte, two bytes a halfword, nothing between)"),

    // input.ini: the controller switch and the source list of each pad input.
    {VALUE_SRC_INPUT_INI, "controller", "enabled", VALUE_KIND_SWITCH, 0, 0, "1|true|yes|on|0|false|no|off",
     "read_input_ini", "maybe", "[controller] enabled = \"maybe\" is no switch", VALUE_KIND_NUMBER32, VALUE_PATH_ANY},
    {VALUE_SRC_INPUT_INI, "controller", "device", VALUE_KIND_TEXT, 0, 0, nullptr, "read_input_ini (no effect)",
     nullptr, nullptr, VALUE_KIND_NUMBER32, VALUE_PATH_ANY},
    {VALUE_SRC_INPUT_INI, "controller", "deadzone", VALUE_KIND_TEXT, 0, 0, nullptr, "read_input_ini (no effect)",
     nullptr, nullptr, VALUE_KIND_NUMBER32, VALUE_PATH_ANY},
    IN_PAD_INPUTS(IN_MAPPING),

    // keybinds.ini: a key name (and a second one after a comma) for each pad input.
    IN_PAD_INPUTS(IN_KEYBIND),

    // config.ini [keymap]: up to four keys for each hotkey action.
    IN_HOTKEY("Fullscreen"), IN_HOTKEY("Turbo"), IN_HOTKEY("VolumeUp"), IN_HOTKEY("VolumeDown"), IN_HOTKEY("DisplayPerf"),
    IN_HOTKEY("Rewind"), IN_HOTKEY("SaveStateMenu"), IN_HOTKEY("Scanlines"),

    // Cue sheets: the FILE, TRACK and INDEX lines; a malformed one is named with its line.
    IN_CUE("FILE", VALUE_KIND_PATH, nullptr, "\"track.bin\" WAVE",
           "references a non-BINARY track payload (WAVE/MP3)"),
    IN_CUE("TRACK", VALUE_KIND_WORD, "AUDIO|CDG|MODE1/2048|MODE1/2352|MODE2/2336|MODE2/2352|CDI/2336|CDI/2352",
        "01 MODE9/2352", "line 2: TRACK type: \"MODE9/2352\" is not AUDIO, CDG"),
    IN_CUE("INDEX", VALUE_KIND_TEXT, nullptr, "01 00:02",
        "line 3: INDEX \"01 00:02\" is not a number and a position MM:SS:FF"),
    {},
};

#undef IN_TABLE
#undef IN_MAPPING
#undef IN_KEYBIND
#undef IN_HOTKEY
#undef IN_CUE
#undef IN_PAD_INPUTS
