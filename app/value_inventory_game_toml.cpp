// The values of game.toml: every key of every table its loader reads. The
// file is strict: each mistake is named, and the start-up then ends.
#include <cstdint>

#include "value_inventory.h"

namespace {

constexpr ValueEntry game(const char* table) { return value_rows(VALUE_SRC_GAME_TOML, table, "load_game_config", true); }

}  // namespace

const ValueEntry k_value_inventory_game_toml[] = {
    // [game]: the hexadecimal fields through parse_hex, the whole text.
    game("game").text("name").read_by("read_program"),
    game("game").text("id").read_by("read_program"),
    game("game").text("region").read_by("read_program"),
    game("game")
        .path("exe", VALUE_PATH_FILE)
        .read_by("layout_from_exe")
        .refused("\".\"", "is a folder, not an executable file"),
    game("game")
        .hex("load_address")
        .read_by("parse_hex")
        .refused("\"180010000\"", "config field 'game.load_address': expected hex string, got '180010000' (stoul)"),
    game("game")
        .hex("entry_pc")
        .read_by("parse_hex")
        .refused("\"80010000 \"", "config field 'game.entry_pc': expected hex string, got '80010000 ' (stoul)"),
    game("game")
        .hex("text_size")
        .read_by("parse_hex")
        .refused("\"-1\"", "config field 'game.text_size': expected hex string, got '-1' (stoul)"),
    game("game")
        .hex("stack_base")
        .read_by("parse_hex")
        .refused("\"0x\"", "config field 'game.stack_base': expected hex string, got '0x' (stoul)"),
    game("game")
        .number("players")
        .within(INT32_MIN, k_value_u32_max)
        .read_by("read_low32")
        .refused("4294967297", "config field 'players': 4294967297 does not fit in 32 bits"),
    {},
};
