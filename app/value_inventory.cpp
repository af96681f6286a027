/*
 * Joins the separate tables of inventory rows into one array and gives each source and kind its
 * readable name. Each table ends at a row whose name is null, and that row is not copied.
 */
#include "value_inventory.h"

#include <vector>

namespace {
const ValueEntry* const k_groups[] = {
    k_value_inventory_cli_env,
    k_value_inventory_game_toml,
    k_value_inventory_config,
    k_value_inventory_mods,
    k_value_inventory_inputs,
    k_value_inventory_guestrun,
};
}

const ValueEntry* value_inventory(size_t* count) {
    // Filled once, on the first call, and not changed afterwards, so the returned pointer stays
    // good for later callers.
    static std::vector<ValueEntry> s_all = [] {
        std::vector<ValueEntry> all;
        for (const ValueEntry* group : k_groups)
            for (const ValueEntry* e = group; e->name; ++e) all.push_back(*e);
        for (const ValueEntry* e = value_inventory_debug(); e->name; ++e) all.push_back(*e);
        return all;
    }();
    *count = s_all.size();
    return s_all.data();
}

const char* value_source_name(ValueSource source) {
    // The words stand in the order of ValueSource: one out of place would misname sources without
    // a compile error.
    static const char* const k_names[VALUE_SRC_COUNT] = {
        "command line", "environment", "game.toml", "settings.toml", "game_options.toml", "mods/state.toml",
        "manifest.toml", "translation table", "input.ini", "keybinds.ini", "config.ini", "cue sheet",
        "debug server argument", "game options file", "cached choice", "test script", ".vandrel.env",
        "guestrun command line",
    };
    return source < VALUE_SRC_COUNT ? k_names[source] : "?";
}

const char* value_kind_name(ValueKind kind) {
    static const char* const k_names[VALUE_KIND_COUNT_OF_KINDS] = {
        "32-bit number", "hex address", "count", "word", "switch", "path", "key name", "button name", "text", "list",
        "decimal",
    };
    return kind < VALUE_KIND_COUNT_OF_KINDS ? k_names[kind] : "?";
}
