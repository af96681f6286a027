// The values of mods/state.toml and of each package's manifest.toml.
#include "value_inventory.h"

namespace {

// mods/state.toml: a value of another type makes the file unreadable, and it is kept.
constexpr ValueEntry state(const char* array) {
    return value_rows(VALUE_SRC_MOD_STATE_TOML, array, "ModPackageManager::load_state", true);
}

// A package's manifest.toml: a package with a mistake is skipped with its reason.
constexpr ValueEntry manifest(const char* table) {
    return value_rows(VALUE_SRC_MOD_MANIFEST, table, "read_manifest", true);
}

}  // namespace

const ValueEntry k_value_inventory_mods[] = {
    // mods/state.toml [[package]].
    state("package").text("id").refused("\"no spaces allowed\"", "invalid state package id"),
    state("package").on_off("enabled").refused("1", "state package enabled must be true or false"),
    state("package").text("version").refused("100", "state package version must be a string"),
    state("package").text("values").refused("{ speed = 1.5 }", "state option values must be scalar"),
    // mods/state.toml [[feature]]: the same, each key of its type or the file is refused.
    state("feature").text("package_id").refused("\"Test.Pkg\"", "invalid state feature identity"),
    state("feature").text("id").refused("7", "invalid state feature identity"),
    state("feature").on_off("enabled").refused("\"yes\"", "state feature enabled must be true or false"),
    state("feature").text("values").refused("{ speed = [1] }", "state feature option values must be scalar"),
    state("feature").path("resources").refused("{ Music = \"/m\" }", "invalid state feature resource id"),

    // manifest.toml.
    manifest("")
        .word("resolver", "declarative|builtin:<id>")
        .read_by("read_manifest validate_identity")
        .refused("\"magic\"", "resolver must be declarative or builtin:<id>"),
    manifest("")
        .word("save_compatibility", "shared|isolated")
        .read_by("read_manifest validate_identity")
        .refused("\"both\"", "save_compatibility must be shared or isolated"),
    manifest("target").text("game_id").read_by("read_targets").refused("\"\"", "target game_id is empty"),
    {},
};
