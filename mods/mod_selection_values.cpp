/*
 * Works out the state of a package under a saved selection without changing either. find_selected
 * first picks the version from the catalogue; the other queries then take that package and let a
 * saved choice override the manifest's default. Legacy features keep their state on the selection
 * itself and explicit ones in its per-feature entries, which is why the lookups branch on
 * `legacy`. Returned pointers refer into the caller's containers and last only as long as the
 * entries there.
 */
#include "mods/mod_selection_values.h"

#include "mods/mod_semver.h"
#include "platform/value_text.h"

namespace VandrelV4 {

const ModFeature* find_feature(const ModPackage& package, std::string_view feature_id) {
    for (const ModFeature& f : package.features) {
        if (f.id == feature_id) return &f;
    }
    return nullptr;
}

const ModOption* find_option(const ModPackage& package, std::string_view feature_id, std::string_view option_id) {
    for (const ModOption& o : package.options) {
        // Both ids must match, since two features may each have an option of the same name.
        if (o.feature == feature_id && o.id == option_id) return &o;
    }
    return nullptr;
}

bool is_feature_enabled(const ModPackage&, const ModSelection& selection, const ModFeature& feature) {
    if (feature.legacy) return selection.enabled;
    const auto it = selection.features.find(feature.id);
    // An entry may exist only because an option or a resource path was saved for the feature;
    // without enabled_explicit it says nothing about on or off.
    if (it != selection.features.end() && it->second.enabled_explicit) return it->second.enabled;
    return feature.default_enabled;
}

bool has_enabled_feature(const ModPackage& package, const ModSelection& selection) {
    for (const ModFeature& f : package.features) {
        if (is_feature_enabled(package, selection, f)) return true;
    }
    return false;
}

std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   std::string_view feature_id, std::string_view option_id) {
    if (const ModFeature* feature = find_feature(package, feature_id)) {
        const std::map<std::string, std::string>* saved = nullptr;
        if (feature->legacy) {
            saved = &selection.values;
        } else if (const auto it = selection.features.find(feature->id); it != selection.features.end()) {
            saved = &it->second.values;
        }
        if (saved) {
            // Presence decides, not content: a saved empty string still wins over the default.
            if (const auto v = saved->find(std::string(option_id)); v != saved->end()) return v->second;
        }
    }
    const ModOption* option = find_option(package, feature_id, option_id);
    return option ? option->default_value : std::string();
}

std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              std::string_view feature_id, std::string_view resource_id) {
    const ModFeature* feature = find_feature(package, feature_id);
    if (!feature || feature->legacy) return {};
    const auto entry = selection.features.find(feature->id);
    if (entry == selection.features.end()) return {};
    const auto saved = entry->second.resources.find(std::string(resource_id));
    if (saved == entry->second.resources.end()) return {};
    // Reverses the UTF-8 storage done by set_feature_resource_path. Whether the path still exists
    // is not looked at.
    return std::filesystem::path(std::u8string(saved->second.begin(), saved->second.end()));
}

std::string state_value_shown(const std::string& value, const ModValueWritten* written) {
    if (written && !written->toml.empty()) return value_shown(written->toml);
    return value_quote(value);
}

const ModValueWritten* value_as_written(const std::map<std::string, std::string>& values,
                                        const ModValuesWritten& written, const std::string& id) {
    const auto w = written.find(id);
    const auto v = values.find(id);
    // The written form counts only while the value is unchanged: if the file gave 5 and the option
    // is now 6, showing the old text would be wrong.
    if (w == written.end() || v == values.end() || v->second != w->second.value) return nullptr;
    return &w->second;
}

const ModPackage* find_selected(const ModPackageMap& packages, const std::string& id, const ModSelection& selection) {
    const auto versions = packages.find(id);
    if (versions == packages.end() || versions->second.empty()) return nullptr;
    if (!selection.version.empty()) {
        const auto pinned = versions->second.find(selection.version);
        return pinned == versions->second.end() ? nullptr : &pinned->second;
    }
    const std::string* newest_version = nullptr;
    const ModPackage* newest = nullptr;
    for (const auto& [version, package] : versions->second) {
        // Semantic order ranks 1.10.0 above 1.9.0, where plain text order would not. Skipping on
        // equality keeps the version met first.
        if (newest && compare_semver(version, *newest_version) <= 0) continue;
        newest_version = &version;
        newest = &package;
    }
    return newest;
}

bool is_legacy_package(const ModPackage& package) {
    // A legacy feature listed beside others does not make the package legacy.
    return package.features.size() == 1 && package.features.front().legacy;
}

}  // namespace VandrelV4
