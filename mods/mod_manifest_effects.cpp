// manifest.toml: [[overlay]], [[plugin]] and [[derived_disc]], the effects
// besides byte patches, with the checks of their payload and delta files.
#include <system_error>

#include "mods/mod_archive.h"
#include "mods/mod_manifest_read.h"
#include "mods/mod_plan_id.h"
#include "mods/mod_selection_values.h"
#include "mods/mod_value_rules.h"

namespace VandrelV4::manifest {
namespace {

namespace fs = std::filesystem;

// Reads the effects that act on the disc or start a plug-in, and ties each one to a feature and
// its conditions. Overlays and plug-ins demand a package with explicit features, while derived
// discs are accepted only from one without. Each reader checks a table's fields first, touches
// files only after their paths have passed, and stores the entry last. They depend on package
// keys, features and options having been read, since versions, targets, ids and conditions are
// checked against those.
std::string owned_feature(const Document& doc, const TomlValue& t, const char* unknown_message) {
    std::string feature = required<std::string>(t, "feature");
    if (!has_feature(doc, feature))
        fail_key(t, "feature", std::string(unknown_message) + " (no [[feature]] has that id)");
    return feature;
}

// The payload is read whole, checked and dropped; only its length stays.
void check_payload(const TomlValue& t, ModOverlay& overlay) {
    std::vector<uint8_t> payload;
    std::string error;
    if (!read_file(overlay.file, payload, &error)) fail_key(t, "file", error);
    if (payload.empty()) fail_key(t, "file", "overlay payload is empty");
    const std::string_view bytes(reinterpret_cast<const char*>(payload.data()), payload.size());
    // The hashes are compared as text, which is why the caller first insists on lowercase hex: a
    // correct hash in capitals would not match.
    if (fingerprint_text(bytes) != overlay.sha256)
        fail_key(t, "sha256", "overlay payload checksum failed");
    overlay.payload_size = payload.size();
}

// The named feature may belong to another package, so only the form of the two ids is checked
// here, not whether they exist.
void read_when_feature(const Document& doc, const TomlValue& t, ModOverlay& overlay) {
    if (doc.out.format_version < 4)
        fail_key(doc.root, "format_version", "overlay when_feature requires format_version 4");
    const TomlValue& when = toml_find(t, "when_feature");
    // A misspelled key in this small table ends the read, unlike in the overlay table around it,
    // where it is merely noted.
    check_closed(when, {"package", "feature", "enabled"}, "overlay when_feature");
    overlay.has_when_feature = true;
    overlay.when_feature_package = required<std::string>(when, "package");
    overlay.when_feature_feature = required<std::string>(when, "feature");
    overlay.when_feature_enabled = required<bool>(when, "enabled");
    if (!valid_id(overlay.when_feature_package))
        fail_key(when, "package", std::string("overlay when_feature references an invalid id") + k_id_rule);
    if (!valid_id(overlay.when_feature_feature))
        fail_key(when, "feature", std::string("overlay when_feature references an invalid id") + k_id_rule);
}

}  // namespace

void read_overlays(Document& doc) {
    const TomlArray* overlays = array_or_null(doc.root, "overlay");
    if (!overlays) return;
    ModPackage& out = doc.out;
    // The implicit feature of an older-style package cannot own an overlay.
    if (!doc.feature_style) fail_key(doc.root, "overlay", "disc overlays require explicit [[feature]] ownership");
    for (const TomlValue& t : *overlays) {
        note_unknown_keys(doc, t, table_name("overlay", out.overlays.size()),
                          {"feature", "target", "offset", "file", "sha256", "expected_sha256", "order",
                           "when_option", "when_value", "when", "when_feature"});
        ModOverlay overlay;
        overlay.feature = owned_feature(doc, t, "overlay references unknown feature");
        const std::string target = required<std::string>(t, "target");
        if (target == "disc_raw") {
            overlay.target = ModPatchTarget::disc_raw;
        } else if (target == "disc_user") {
            overlay.target = ModPatchTarget::disc_user;
        } else {
            fail_key(t, "target", "overlay target must be disc_raw or disc_user");
        }
        const int64_t offset = required<int64_t>(t, "offset");
        // Must precede the cast to unsigned, where -1 would turn into 18446744073709551615.
        if (offset < 0) fail_key(t, "offset", "overlay offset is negative");
        overlay.offset = static_cast<uint64_t>(offset);
        const std::string file = required<std::string>(t, "file");
        // Checked before the name is joined to the package directory, because joining an absolute
        // path would replace the directory and .. would climb out of it.
        if (!safe_archive_name(file))
            fail_key(t, "file", "overlay file path is unsafe (a relative path inside the package, without '..')");
        overlay.file = out.directory / file;
        overlay.sha256 = required<std::string>(t, "sha256");
        overlay.expected_sha256 = strict<std::string>(t, "expected_sha256", "");
        if (!is_exact_sha256(overlay.sha256))
            fail_key(t, "sha256", "overlay hashes must be lowercase SHA-256 (64 of 0-9 and a-f)");
        // Optional, unlike sha256, but when given it must have the same exact form.
        if (!(overlay.expected_sha256.empty() || is_exact_sha256(overlay.expected_sha256)))
            fail_key(t, "expected_sha256", "overlay hashes must be lowercase SHA-256 (64 of 0-9 and a-f)");
        // Comes after the path and hash checks, so no file is opened for a table that already
        // breaks those rules.
        check_payload(t, overlay);
        // Without an order, the position in the array is used: the third overlay gets 2. An
        // explicit order can therefore tie with a default one.
        overlay.order = lenient<int64_t>(t, "order", int64_t(out.overlays.size()));
        read_conditions(doc, t, overlay.feature, overlay.conditions, "overlay");
        if (t.contains("when_feature")) read_when_feature(doc, t, overlay);
        out.overlays.push_back(std::move(overlay));
    }
    // An empty overlay array puts no demand on the targets.
    if (out.overlays.empty()) return;
    for (const ModTarget& target : out.targets) {
        // One target without an exact disc hash is enough to refuse the package. An empty hash,
        // which read_targets lets through, fails here.
        if (!is_exact_sha256(target.disc_sha256)) {
            fail_key(doc.root, "target", "feature disc overlays require an exact disc_sha256 on every [[target]]");
        }
    }
}

void read_plugins(Document& doc) {
    const TomlArray* plugins = array_or_null(doc.root, "plugin");
    if (!plugins) return;
    ModPackage& out = doc.out;
    if (!doc.feature_style) fail_key(doc.root, "plugin", "plugins require explicit [[feature]] ownership");
    // The gate applies as soon as the plugin key is there, even before any entry is looked at.
    if (out.format_version < 5) fail_key(doc.root, "format_version", "plugins require format_version 5");
    for (const TomlValue& t : *plugins) {
        note_unknown_keys(doc, t, table_name("plugin", out.plugins.size()),
                          {"feature", "id", "order", "when_option", "when_value", "when"});
        ModPlugin plugin;
        plugin.feature = owned_feature(doc, t, "plugin references unknown feature");
        plugin.id = required<std::string>(t, "id");
        if (!valid_id(plugin.id)) fail_key(t, "id", std::string("invalid plugin id") + k_id_rule);
        // Same default as for overlays: the zero-based position among the plug-ins.
        plugin.order = lenient<int64_t>(t, "order", int64_t(out.plugins.size()));
        // The conditions may name only options of the plug-in's own feature.
        read_conditions(doc, t, plugin.feature, plugin.conditions, "plugin");
        out.plugins.push_back(std::move(plugin));
    }
}

// The reverse of the overlay rule: a package with a feature key is refused as soon as it has this
// one.
void read_derived_discs(Document& doc) {
    const TomlArray* discs = array_or_null(doc.root, "derived_disc");
    if (!discs) return;
    ModPackage& out = doc.out;
    if (doc.feature_style) {
        fail_key(doc.root, "derived_disc",
                 "derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    }
    for (const TomlValue& t : *discs) {
        note_unknown_keys(doc, t, table_name("derived_disc", out.derived_discs.size()),
                          {"kind", "patch", "patch_sha256", "output_size", "output_sha256", "when_option",
                           "when_value", "when"});
        ModDerivedDisc disc;
        disc.kind = lenient<std::string>(t, "kind", "vcdiff");
        const std::string patch = required<std::string>(t, "patch");
        disc.patch_sha256 = required<std::string>(t, "patch_sha256");
        disc.output_size = required<int64_t>(t, "output_size");
        disc.output_sha256 = required<std::string>(t, "output_sha256");
        if (disc.kind != "vcdiff") fail_key(t, "kind", "derived_disc kind must be vcdiff");
        if (!safe_archive_name(patch))
            fail_key(t, "patch",
                     "derived_disc patch path is unsafe (a relative path inside the package, without '..')");
        // The first letter of the key picks the matching field: p for patch_sha256, otherwise
        // output_sha256. Another key in this list would need a change to that choice as well.
        for (const char* key : {"patch_sha256", "output_sha256"})
            if (!is_exact_sha256(key[0] == 'p' ? disc.patch_sha256 : disc.output_sha256))
                fail_key(t, key, "derived_disc hashes must be lowercase SHA-256 (64 of 0-9 and a-f)");
        // An output of zero bytes is refused along with negative sizes.
        if (disc.output_size < 1) fail_key(t, "output_size", "derived_disc output_size must be positive");
        // The feature name must equal the id that read_features gives the implicit feature, or no
        // condition would find its option.
        read_conditions(doc, t, "legacy", disc.conditions, "derived_disc");
        if (!disc.conditions.empty()) {
            // The map is sorted by option id, so with several conditions these two fields carry
            // the alphabetically first one; conditions holds them all.
            disc.when_option = disc.conditions.begin()->first;
            disc.when_value = disc.conditions.begin()->second;
        }
        disc.patch = out.directory / patch;
        std::error_code ec;
        // The error_code form does not throw, so a path that cannot be examined counts as missing.
        // The contents are not read here.
        if (!fs::is_regular_file(disc.patch, ec)) {
            fail_key(t, "patch", "derived_disc patch asset is missing: " + patch);
        }
        out.derived_discs.push_back(std::move(disc));
    }
}

}  // namespace VandrelV4::manifest
