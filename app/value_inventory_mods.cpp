// The values of mods/state.toml and of each package's manifest.toml.
#include "value_inventory.h"

namespace {

// mods/state.toml: a value of another type makes the file unreadable, and it is kept.
constexpr ValueEntry state(const char* array) {
    // Each state row starts here with the same reader, since the one load function reads the whole
    // file; the array name picks the [[package]] or [[feature]] table, and "" stands for a key at
    // the top level, as format_version is. Bad values given to refused() are spelled as TOML
    // source, so their quotes count: "yes" in quotes is a string where a boolean belongs, and a
    // bare 100 is an integer where version needs a string.
    return value_rows(VALUE_SRC_MOD_STATE_TOML, array, "ModPackageManager::load_state", true);
}

// A package's manifest.toml: a package with a mistake is skipped with its reason.
constexpr ValueEntry manifest(const char* table) {
    // read_manifest is only the starting reader: a row whose key is handled by a narrower function
    // replaces it with read_by(), while plain keys such as author, license and source_url keep it.
    // A dotted table name is a table nested in its parent, so "option.choice" holds the choices of
    // one [[option]] and "patch.fields" the fields of one [[patch]]; "" is the top level of the
    // manifest.
    return value_rows(VALUE_SRC_MOD_MANIFEST, table, "read_manifest", true);
}

// Upper bound for the length of a list where only the lower bound means something. conflicts may
// be empty, so it runs from 0, while the options of an ordered_integer constraint run from 2,
// because an order needs at least two values to compare.
constexpr int64_t k_mods_many = INT64_MAX;
// Shared by the ids a package defines and by those that point at another package, such as
// conflicts and dependency. "Test.Pkg" breaks it through its capitals, not its dot, and "no spaces
// allowed" through its spaces. The keys of a state feature's resources table are ids as well,
// which is why { Music = "/m" } is refused for its id and not for its path. The limits are prose
// here, so a change to the accepted length or characters must be made in this text too.
constexpr const char* k_rule_id = "an id of 1 to 96 lower-case letters, digits, '.', '-' or '_'";
// Only the scheme is covered, for source_url and for the url of an author_link; the rule says
// nothing about the rest of the address.
constexpr const char* k_rule_url = "beginning with http:// or https://";
// For keys that refer to a feature in the same manifest: the owner of an option, resource,
// constraint, patch, overlay or plugin, and the target of requires_feature. The feature key of
// overlay.when_feature carries the id rule instead, because it stands beside a package key that
// says whose feature is meant.
constexpr const char* k_rule_feature = "a feature of the package";
// Two digits make one byte, so "8141" is the two bytes 81 and 41, and an odd number of digits
// cannot be complete. It applies to expected and replace of a patch and to replace in its fields.
// The inputs table has a constant of the same name; both sit in unnamed namespaces, so they do not
// clash.
constexpr const char* k_rule_bytes = "hexadecimal bytes, two digits each";
// A SHA-256 is 32 bytes, hence 64 digits, and capitals A to F break the rule. The overlay and
// derived_disc digests carry it; exe_sha256 and disc_sha256 of a target are listed without a rule.
constexpr const char* k_rule_sha = "a SHA-256 in lower-case hexadecimal";
// For keys that name one option by its id: the when_option conditions, requires_option, and the
// option whose value a patch writes or compares. disabled_by has a narrower text of its own, since
// there the option must also be a boolean.
constexpr const char* k_rule_option = "an option of the feature";
// Goes with the key that names the option: when_value with when_option, requires_value with
// requires_option. What is allowed follows from that option's own declaration in the package, so
// these rows are free text and not a fixed word list.
constexpr const char* k_rule_option_value = "a value that option allows";
// The path is relative to the package folder, not to the working directory. Both rows that use it,
// the overlay's file and the derived disc's patch, go through safe_archive_name and have a digest
// key beside them.
constexpr const char* k_rule_asset = "a file of the package, named from its folder";
// The rows give 0 to INT64_MAX as the range because the real upper limit depends on the target's
// size and the number of bytes written: 4 bytes in a target of 100 fit at offset 96 but not at 97.
constexpr const char* k_rule_target = "the bytes lie within the patch's target";
// The table form of a condition, which can name several options at once, where when_option and
// when_value name a single one. The same function, read_conditions, reads both forms for patches,
// overlays, plugins and derived discs.
constexpr const char* k_rule_when = "a table of the feature's options and values they allow";

}  // namespace

// The empty entry at the end closes the table, so new rows go before it. A count() range bounds
// one key alone; with_rule() states what ties it to others. With min 0 and step 5, a default of 5
// lies on the steps and 7 does not; an option reaching 250 with addend 10 gives 260, too large for
// u8, which ends at 255. Rows read by "lenient" also carry lenient_type(), and the two belong
// together. A const array is local to its file unless an extern declaration comes before it.
const ValueEntry k_value_inventory_mods[] = {
    // mods/state.toml [[package]].
    state("package").text("id").with_rule(k_rule_id).refused("\"no spaces allowed\"", "invalid state package id"),
    state("package").on_off("enabled").refused("1", "state package enabled must be true or false"),
    state("package").text("version").refused("100", "state package version must be a string"),
    state("package")
        .text("values")
        .written_as(VALUE_TOML_TABLE)
        .refused("1", "state option values must be a table"),
    // mods/state.toml [[feature]]: the same, each key of its type or the file is refused.
    state("feature").text("package_id").with_rule(k_rule_id).refused("\"Test.Pkg\"", "invalid state feature package_id"),
    state("feature").text("id").with_rule(k_rule_id).refused("7", "invalid state feature id"),
    state("feature").on_off("enabled").refused("\"yes\"", "state feature enabled must be true or false"),
    state("feature")
        .text("values")
        .written_as(VALUE_TOML_TABLE)
        .refused("1", "state feature option values must be a table"),
    state("feature")
        .path("resources")
        .written_as(VALUE_TOML_TABLE)
        .refused("{ Music = \"/m\" }", "invalid state feature resource id"),

    state("").count("format_version", 1, 2).read_by("ModPackageManager::load_state"),

    // manifest.toml: the package's own keys.
    manifest("").count("format_version", 1, 5).read_by("validate_identity"),
    manifest("").text("id").read_by("validate_identity").with_rule(k_rule_id),
    manifest("").text("version").read_by("validate_identity").with_rule("a semantic version (1.2.3)"),
    manifest("").text("name").read_by("validate_identity").with_rule("not empty"),
    manifest("").text("author"),
    manifest("").text("description"),
    manifest("").text("license"),
    manifest("").text("source_name"),
    manifest("").text("source_url").with_rule(k_rule_url),
    manifest("")
        .word("resolver", "declarative|builtin:<id>")
        .read_by("validate_identity")
        .refused("\"magic\"", "resolver must be declarative or builtin:<id>"),
    manifest("")
        .word("save_compatibility", "shared|isolated")
        .read_by("validate_identity")
        .refused("\"both\"", "save_compatibility must be shared or isolated"),
    manifest("").list("conflicts", VALUE_KIND_TEXT, 0, k_mods_many).read_by("read_conflicts").with_rule(k_rule_id),
    manifest("author_link").text("name").read_by("read_author_links").with_rule("not empty, once"),
    manifest("author_link").text("url").read_by("read_author_links").with_rule(k_rule_url),
    manifest("target")
        .text("game_id")
        .read_by("read_targets")
        .with_rule("not empty")
        .refused("\"\"", "target game_id is empty"),
    manifest("target").text("exe_sha256").read_by("read_targets"),
    manifest("target").text("disc_sha256").read_by("read_targets"),
    manifest("dependency").text("id").read_by("read_dependencies").with_rule(k_rule_id),
    manifest("dependency").text("version").read_by("read_dependencies"),

    // [[feature]], [[option]] and [[resource]]. A lenient key of another type
    // is taken as its default, and named.
    manifest("feature").text("id").read_by("read_features").with_rule(k_rule_id),
    manifest("feature").text("name").read_by("read_features").with_rule("not empty"),
    manifest("feature").text("author").read_by("read_features"),
    manifest("feature").text("description").read_by("read_features"),
    manifest("feature").text("group").read_by("read_features"),
    manifest("feature").on_off("default_enabled").read_by("lenient").lenient_type(),
    manifest("feature").on_off("hidden").read_by("lenient").lenient_type(),
    manifest("option").text("feature").read_by("owning_feature").with_rule(k_rule_feature),
    manifest("option").text("id").read_by("read_options").with_rule(k_rule_id),
    manifest("option").text("label").read_by("read_options"),
    manifest("option").text("description").read_by("read_options"),
    manifest("option").text("group").read_by("read_options"),
    manifest("option").text("disabled_by").read_by("check_disabled_by").with_rule("a boolean option of the feature"),
    manifest("option").word("type", "boolean|choice|integer").read_by("read_options"),
    manifest("option").text("default").read_by("read_options").with_rule("a value of the option's type"),
    manifest("option")
        .count("min", INT64_MIN, INT64_MAX)
        .read_by("read_integer_type")
        .with_rule("no greater than the default"),
    manifest("option")
        .count("max", INT64_MIN, INT64_MAX)
        .read_by("read_integer_type")
        .with_rule("no less than the default"),
    manifest("option")
        .count("step", 1, INT64_MAX)
        .read_by("lenient")
        .lenient_type()
        .with_rule("the default lies on its steps from min"),
    manifest("option.choice")
        .text("value")
        .read_by("read_choice_type")
        .with_rule("the option's default is one of its choices"),
    manifest("option.choice").text("label").read_by("read_choice_type"),
    manifest("resource").text("feature").read_by("owning_feature").with_rule(k_rule_feature),
    manifest("resource").text("id").read_by("read_resources").with_rule(k_rule_id),
    manifest("resource").text("label").read_by("read_resources").with_rule("not empty"),
    manifest("resource").text("description").read_by("lenient").lenient_type(),
    manifest("resource").text("file_patterns").read_by("lenient").lenient_type(),
    manifest("resource").text("file_description").read_by("lenient").lenient_type(),
    manifest("resource").word("format", "file|directory|folder").read_by("lenient").lenient_type(),
    manifest("resource").on_off("required").read_by("lenient").lenient_type(),

    // [[constraint]].
    manifest("constraint").text("feature").read_by("read_constraints").with_rule(k_rule_feature),
    manifest("constraint").word("kind", "ordered_integer|requires_feature").read_by("read_constraints"),
    manifest("constraint").word("direction", "nondecreasing|nonincreasing").read_by("read_ordered_integer"),
    manifest("constraint").list("options", VALUE_KIND_TEXT, 2, k_mods_many).read_by("read_ordered_integer"),
    manifest("constraint").text("requires_feature").read_by("read_requirement").with_rule(k_rule_feature),
    manifest("constraint").text("requires_option").read_by("lenient").lenient_type().with_rule(k_rule_option),
    manifest("constraint").text("requires_value").read_by("lenient").lenient_type().with_rule(k_rule_option_value),

    // [[patch]]: bytes of the executable or the disc replaced.
    manifest("patch").text("feature").read_by("read_patches").with_rule(k_rule_feature),
    manifest("patch").word("target", "main_exe|disc_raw|disc|disc_user").read_by("read_target"),
    manifest("patch").count("address", 0, INT64_MAX).read_by("read_target").with_rule(k_rule_target),
    manifest("patch").count("offset", 0, INT64_MAX).read_by("read_target").with_rule(k_rule_target),
    manifest("patch").text("expected").read_by("parse_hex_bytes").with_rule(k_rule_bytes),
    manifest("patch").text("replace").read_by("parse_hex_bytes").with_rule(k_rule_bytes),
    manifest("patch").count("order", INT64_MIN, INT64_MAX).read_by("lenient").lenient_type(),
    manifest("patch").text("when_option").read_by("read_conditions").with_rule(k_rule_option),
    manifest("patch").text("when_value").read_by("read_conditions").with_rule(k_rule_option_value),
    manifest("patch").text("when").written_as(VALUE_TOML_TABLE).read_by("read_conditions").with_rule(k_rule_when),
    manifest("patch.replace_from").text("option").read_by("read_replace_from").with_rule(k_rule_option),
    manifest("patch.replace_from").word("encoding", "u8|u16le|u32le|mips_lui_ori_u32").read_by("parse_value_encoding"),
    manifest("patch.replace_from")
        .count("offset", 0, INT64_MAX)
        .read_by("lenient")
        .lenient_type()
        .with_rule(k_rule_target),
    manifest("patch.replace_from")
        .count("addend", INT64_MIN, INT64_MAX)
        .read_by("lenient")
        .lenient_type()
        .with_rule("the option's values plus it fit the encoding"),
    manifest("patch.replace_from").on_off("omit_when_default").read_by("lenient").lenient_type(),
    manifest("patch.fields").count("offset", 0, INT64_MAX).read_by("lenient").lenient_type().with_rule(k_rule_target),
    manifest("patch.fields").text("option").read_by("read_fields").with_rule(k_rule_option),
    manifest("patch.fields").text("replace").read_by("read_fields").with_rule(k_rule_bytes),
    manifest("patch.fields").word("encoding", "u8|u16le|u32le|mips_lui_ori_u32").read_by("read_fields"),
    manifest("patch.fields")
        .count("addend", INT64_MIN, INT64_MAX)
        .read_by("lenient")
        .lenient_type()
        .with_rule("the option's values plus it fit the encoding"),
    manifest("patch.when_integer").text("option").read_by("read_when_integer").with_rule(k_rule_option),
    manifest("patch.when_integer").word("op", "eq|ne|lt|le|gt|ge").read_by("parse_integer_predicate_op"),
    manifest("patch.when_integer")
        .count("value", INT64_MIN, INT64_MAX)
        .read_by("read_when_integer")
        .with_rule("within the option's bounds"),

    // [[overlay]], [[plugin]] and [[derived_disc]].
    manifest("overlay").text("feature").read_by("owned_feature").with_rule(k_rule_feature),
    manifest("overlay").word("target", "disc_raw|disc_user").read_by("read_overlays"),
    manifest("overlay").count("offset", 0, INT64_MAX).read_by("read_overlays"),
    manifest("overlay").path("file", VALUE_PATH_FILE).read_by("safe_archive_name").with_rule(k_rule_asset),
    manifest("overlay").text("sha256").read_by("read_overlays").with_rule(k_rule_sha),
    manifest("overlay").text("expected_sha256").read_by("read_overlays").with_rule(k_rule_sha),
    manifest("overlay").count("order", INT64_MIN, INT64_MAX).read_by("lenient").lenient_type(),
    manifest("overlay").text("when_option").read_by("read_conditions").with_rule(k_rule_option),
    manifest("overlay").text("when_value").read_by("read_conditions").with_rule(k_rule_option_value),
    manifest("overlay").text("when").written_as(VALUE_TOML_TABLE).read_by("read_conditions").with_rule(k_rule_when),
    manifest("overlay.when_feature").text("package").read_by("read_when_feature").with_rule(k_rule_id),
    manifest("overlay.when_feature").text("feature").read_by("read_when_feature").with_rule(k_rule_id),
    manifest("overlay.when_feature").on_off("enabled").read_by("read_when_feature"),
    manifest("plugin").text("feature").read_by("owned_feature").with_rule(k_rule_feature),
    manifest("plugin").text("id").read_by("read_plugins").with_rule(k_rule_id),
    manifest("plugin").count("order", INT64_MIN, INT64_MAX).read_by("lenient").lenient_type(),
    manifest("plugin").text("when_option").read_by("read_conditions").with_rule(k_rule_option),
    manifest("plugin").text("when_value").read_by("read_conditions").with_rule(k_rule_option_value),
    manifest("plugin").text("when").written_as(VALUE_TOML_TABLE).read_by("read_conditions").with_rule(k_rule_when),
    manifest("derived_disc").word("kind", "vcdiff").read_by("lenient").lenient_type(),
    manifest("derived_disc").path("patch", VALUE_PATH_FILE).read_by("safe_archive_name").with_rule(k_rule_asset),
    manifest("derived_disc").text("patch_sha256").read_by("read_derived_discs").with_rule(k_rule_sha),
    manifest("derived_disc").count("output_size", 1, INT64_MAX).read_by("read_derived_discs"),
    manifest("derived_disc").text("output_sha256").read_by("read_derived_discs").with_rule(k_rule_sha),
    manifest("derived_disc").text("when_option").read_by("read_conditions").with_rule(k_rule_option),
    manifest("derived_disc").text("when_value").read_by("read_conditions").with_rule(k_rule_option_value),
    manifest("derived_disc")
        .text("when")
        .written_as(VALUE_TOML_TABLE)
        .read_by("read_conditions")
        .with_rule(k_rule_when),
    {},
};
