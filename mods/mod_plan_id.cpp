/*
 * Writes a plan as text, one entry to a line, and hashes text to hexadecimal, so that equal plans
 * get equal ids. canonical_resolution starts with the source disc, then goes through packages,
 * writes, overlays, derived discs, plug-ins and resources in the order of the lists it is given.
 * Nothing is sorted here, so the caller must pass lists whose order is already settled. The line
 * formats are part of the id: changing a prefix, a separator or a number base changes the id of an
 * otherwise equal plan.
 */
#include "mods/mod_plan_id.h"

#include <fmt/format.h>

#include "disc/psx_sha256.h"
#include "mods/mod_selection_values.h"
#include "mods/mod_write_overlap.h"

namespace VandrelV4 {
namespace {

// u8string yields UTF-8 on every platform, whereas string() follows the platform's narrow
// encoding; the copy just turns char8_t into char.
std::string path_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// High nibble first and leading zeros kept, so {0x0a, 0xf3} appends "0af3".
void append_hex(std::string& out, const uint8_t* bytes, size_t count) {
    static constexpr char k_digits[] = "0123456789abcdef";
    out.reserve(out.size() + count * 2);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(k_digits[bytes[i] >> 4]);
        out.push_back(k_digits[bytes[i] & 15]);
    }
}

// A null selection means that none was saved for the package; the manifest's defaults are written
// in its place.
void append_package(std::string& out, const ModPackage& package, const ModSelection* selection) {
    out += fmt::format("{}@{}\n", package.id, package.version);
    for (const ModFeature& feature : package.features) {
        const bool enabled = selection ? is_feature_enabled(package, *selection, feature) : feature.default_enabled;
        out += fmt::format("feature:{}={}\n", feature.id, enabled ? "enabled" : "disabled");
        for (const ModOption& option : package.options) {
            // Options go under their own feature, disabled features included; an option that names
            // a feature the package lacks gets no line.
            if (option.feature != feature.id) continue;
            const std::string value = selection ? effective_option_value(package, *selection, feature.id, option.id)
                                                : option.default_value;
            out += fmt::format("feature:{}:{}={}\n", feature.id, option.id, value);
        }
    }
}

void append_write(std::string& out, const ModResolution::Write& w) {
    if (w.fields.empty()) {
        out += fmt::format("{}@{:x}:{}>{}:{}:{}\n", patch_target_name(w.target), w.address, hex_bytes(w.expected),
                           hex_bytes(w.replace), w.package_id, w.feature_id);
        return;
    }
    // Each field ends in a comma, the last one too: offset 16 with bytes {0xff, 0x01} gives
    // "10=ff01,". w.replace is not written, because valid_write refuses a write that has both
    // fields and replace.
    out += fmt::format("sparse_{}@{:x}:guard={}:owned=", patch_target_name(w.target), w.address, hex_bytes(w.expected));
    for (const ModResolution::Write::Field& f : w.fields) out += fmt::format("{:x}={},", f.offset, hex_bytes(f.bytes));
    out += fmt::format(":{}:{}\n", w.package_id, w.feature_id);
}

}  // namespace

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    append_hex(out, bytes.data(), bytes.size());
    return out;
}

std::string fingerprint_text(std::string_view text) {
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    std::string out;
    append_hex(out, digest, sizeof digest);
    return out;
}

std::string canonical_resolution(const std::vector<const ModPackage*>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 std::string_view source_disc) {
    std::string out = fmt::format("source_disc={}\n", source_disc);
    for (const ModPackage* package : packages) {
        const auto it = selections.find(package->id);
        append_package(out, *package, it == selections.end() ? nullptr : &it->second);
    }
    for (const ModResolution::Write& w : writes) append_write(out, w);
    // The digest stands for the payload, which keeps the text short however large the overlay is.
    for (const ModResolution::Overlay& o : overlays) {
        out += fmt::format("{}@{:x}:{}:{}:{}:{}\n",
                           o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay", o.offset,
                           o.sha256, o.expected_sha256, o.package_id, o.feature_id);
    }
    for (const ModResolution::DerivedDisc& d : derived_discs) {
        out += fmt::format("derived_disc:{}:{}:{}:{}:{}\n", d.kind, d.patch_sha256, d.output_size, d.output_sha256,
                           d.package_id);
    }
    for (const ModResolution::Plugin& p : plugins) {
        out += fmt::format("plugin:{}:{}:{}\n", p.plugin_id, p.package_id, p.feature_id);
    }
    // A resource enters by its path, so choosing a file at another path gives another id.
    for (const ModResolution::Resource& r : resources) {
        out += fmt::format("resource:{}:{}:{}={}\n", r.package_id, r.feature_id, r.resource_id, path_utf8(r.path));
    }
    return out;
}

}  // namespace VandrelV4
