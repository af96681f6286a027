// The catalogue's selection: queries through the effective-value rules, and
// mutators that keep feature requirements and constraints.
#include <set>
#include <system_error>

#include "mods/mod_constraints.h"
#include "mods/mod_packages.h"
#include "mods/mod_selection_values.h"
#include "mods/mod_semver.h"
#include "mods/mod_value_rules.h"

namespace VandrelV4 {
namespace {

namespace fs = std::filesystem;

// Stands for any id without a saved selection, so that queries can return a reference without
// adding an entry to the map.
const ModSelection k_no_selection{};

// Returns false so that a caller can report and leave in one statement; a null `error` just drops
// the message.
bool refuse(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Uses find rather than operator[], which would insert an entry for each id asked about. The
// result refers into the map, so it must not be used after that entry is erased.
const ModSelection& selection_of(const std::map<std::string, ModSelection>& selections, const std::string& id) {
    const auto it = selections.find(id);
    return it == selections.end() ? k_no_selection : it->second;
}

// A feature id of the package that is not the implicit one.
bool explicit_feature(const ModPackage& package, const std::string& feature_id) {
    const ModFeature* f = find_feature(package, feature_id);
    // Legacy features take their state from the selection's own `enabled`, so the per-feature
    // mutators turn them away through this test.
    return f && !f->legacy;
}

// Both fields matter: is_feature_enabled ignores `enabled` while enabled_explicit is false and
// uses the manifest default, so a default-on feature could not be switched off without the second.
void set_explicit(ModSelection& selection, const std::string& feature_id, bool enabled) {
    ModFeatureSelection& entry = selection.features[feature_id];
    entry.enabled = enabled;
    entry.enabled_explicit = true;
}

// Switching a feature on switches on what it requires, with the required
// option values; a requirement cycle ends at a feature already in progress.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& in_progress, std::string* error) {
    // The set holds the features on the current recursion path. If A requires B and B requires A,
    // the walk goes A, B, then finds A present and returns true instead of recursing without end.
    if (!in_progress.insert(feature_id).second) return true;
    bool ok = true;
    for (const ModConstraint& c : package.constraints) {
        if (c.kind != ModConstraintKind::requires_feature || c.feature != feature_id) continue;
        if (!explicit_feature(package, c.requires_feature)) {
            ok = refuse(error, feature_id + ": has an invalid feature requirement");
            break;
        }
        // Overrides an earlier explicit "off" for the required feature.
        set_explicit(selection, c.requires_feature, true);
        if (!c.requires_option.empty()) {
            // Replaces a value already saved for that option, because the requirement names the
            // exact one it needs.
            selection.features[c.requires_feature].values[c.requires_option] = c.requires_value;
        }
        if (!apply_feature_requirements(package, selection, c.requires_feature, in_progress, error)) {
            ok = false;
            break;
        }
    }
    // Only the path is remembered, not everything visited: a feature required by two others is
    // walked once for each, which just repeats the same writes.
    in_progress.erase(feature_id);
    return ok;
}

// Features whose requirement no longer holds are switched off, pass after
// pass, until nothing changes.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
    // One switch-off can break a requirement that was already passed in the list. With "A requires
    // B" before "B requires C" and C just switched off, the first pass accepts A and switches B
    // off, the second switches A off, and the third changes nothing and ends the loop.
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint& c : package.constraints) {
            if (c.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* f = find_feature(package, c.feature);
            // Skipping features that are already off also bounds the loop: each change turns one
            // enabled feature off and no step turns one on.
            if (!f || f->legacy || !is_feature_enabled(package, selection, *f)) continue;
            if (runtime_constraint_satisfied(package, selection, c, nullptr)) continue;
            set_explicit(selection, c.feature, false);
            changed = true;
        }
    }
}

}  // namespace

// Null both for an id that is not installed and for a pinned version that is missing. The pointer
// refers into `packages`, so removing that version leaves it dangling.
const ModPackage* ModPackageManager::selected_package(const std::string& id) const {
    return find_selected(packages, id, selection_of(selections, id));
}

const ModFeature* ModPackageManager::selected_feature(const std::string& id, const std::string& feature_id) const {
    const ModPackage* package = selected_package(id);
    return package ? find_feature(*package, feature_id) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& id, const std::string& feature_id) const {
    const ModPackage* package = selected_package(id);
    const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
    return feature && is_feature_enabled(*package, selection_of(selections, id), *feature);
}

fs::path ModPackageManager::feature_resource_path(const std::string& id, const std::string& feature_id,
                                                  const std::string& resource_id) const {
    const ModPackage* package = selected_package(id);
    return package ? effective_resource_path(*package, selection_of(selections, id), feature_id, resource_id)
                   : fs::path();
}

// An empty result does not tell its cause: no usable package, an unknown option and a value that
// is itself empty look alike.
std::string ModPackageManager::feature_option_value(const std::string& id, const std::string& feature_id,
                                                    const std::string& option_id) const {
    const ModPackage* package = selected_package(id);
    return package ? effective_option_value(*package, selection_of(selections, id), feature_id, option_id)
                   : std::string();
}

bool ModPackageManager::set_enabled(const std::string& id, bool enabled, std::string* error) {
    // Checked apart from the lookup below, so that an unknown id and a known one whose pinned
    // version is missing get different messages.
    if (!packages.count(id)) return refuse(error, "package is not installed");
    const ModPackage* package = selected_package(id);
    if (!package) return refuse(error, "package/version is not installed");
    // The package-wide flag is read for legacy features only, so setting it on a feature-style
    // package would change nothing.
    if (!is_legacy_package(*package)) return refuse(error, "feature-style packages must be enabled per feature");
    selections[id].enabled = enabled;
    return true;
}

bool ModPackageManager::select_version(const std::string& id, const std::string& version, std::string* error) {
    const auto versions = packages.find(id);
    if (versions == packages.end() || !versions->second.count(version)) {
        return refuse(error, "package version is not installed");
    }
    // Just the version changes; feature states, options and resource paths are kept per id and are
    // from now on read against the newly picked version.
    selections[id].version = version;
    return true;
}

bool ModPackageManager::remove_version(const std::string& id, const std::string& version, std::string* error) {
    const ModSelection& own = selection_of(selections, id);
    const ModPackage* picked = find_selected(packages, id, own);
    // Blocks only the version in use: another installed version of the same id can go while this
    // one is active.
    if (picked && picked->version == version && has_enabled_feature(*picked, own)) {
        return refuse(error, "cannot remove an active package version");
    }
    for (const auto& [other_id, versions] : packages) {
        if (other_id == id) continue;
        const ModSelection& other_selection = selection_of(selections, other_id);
        const ModPackage* other = find_selected(packages, other_id, other_selection);
        // Inactive packages, and versions of a package other than the picked one, do not hold
        // their dependencies in place.
        if (!other || !has_enabled_feature(*other, other_selection)) continue;
        for (const ModRequirement& dep : other->dependencies) {
            // Asks whether this version fits the dependency, not whether another installed one
            // would do. If 1.0.0 and 1.1.0 both fit, neither can be removed while the dependent
            // package is active.
            if (dep.id == id && version_satisfies(version, dep.version)) {
                return refuse(error, "cannot remove a version required by " + other_id);
            }
        }
    }
    const auto versions = packages.find(id);
    if (versions == packages.end() || !versions->second.count(version)) {
        return refuse(error, "package version is not installed");
    }
    std::error_code ec;
    fs::remove_all(versions->second.at(version).directory, ec);
    // On failure the catalogue keeps the version, although some of its files may already be gone.
    // A directory that no longer exists is not an error for remove_all, so its entry can still be
    // cleared.
    if (ec) return refuse(error, "cannot remove package version: " + ec.message());
    versions->second.erase(version);
    // An id left without versions is dropped, because set_enabled takes its presence in `packages`
    // to mean installed. `versions` is invalid after this.
    if (versions->second.empty()) packages.erase(versions);
    return true;
}

bool ModPackageManager::set_option(const std::string& id, const std::string& option_id, const std::string& value,
                                   std::string* error) {
    const ModPackage* package = selected_package(id);
    if (!package) return refuse(error, "package/version is not installed");
    if (!is_legacy_package(*package)) return refuse(error, "feature-style package options must name a feature");
    // Options of the implicit feature are filed under the feature id "legacy", while their saved
    // values go in the selection's own `values`, where effective_option_value looks for them.
    const ModOption* option = find_option(*package, "legacy", option_id);
    if (!option) return refuse(error, "unknown package option");
    if (!valid_option_value(*option, value)) return refuse(error, "invalid option value");
    selections[id].values[option_id] = value;
    return true;
}

bool ModPackageManager::set_feature_resource_path(const std::string& id, const std::string& feature_id,
                                                  const std::string& resource_id, const fs::path& path,
                                                  std::string* error) {
    const ModPackage* package = selected_package(id);
    const ModResource* resource = nullptr;
    if (package) {
        for (const ModResource& r : package->resources) {
            if (r.feature == feature_id && r.id == resource_id) {
                resource = &r;
                break;
            }
        }
    }
    // `resource` stays null when there is no package, so this test must come first: it guards the
    // dereference of `package`.
    if (!resource || !explicit_feature(*package, feature_id)) return refuse(error, "unknown feature resource");
    if (path.empty()) return refuse(error, "resource path is empty");
    // With an error code the file tests return false for a missing or unreadable path instead of
    // throwing, so it ends in a refusal.
    std::error_code ec;
    if (resource->format == "directory" || resource->format == "folder") {
        if (!fs::is_directory(path, ec)) return refuse(error, "selected resource path is not a directory");
    } else if (!fs::is_regular_file(path, ec)) {
        return refuse(error, "selected resource path is not a file");
    }
    // Stored as UTF-8 bytes whatever the platform's native path encoding; effective_resource_path
    // turns them back the same way, so both ends must change together.
    const std::u8string text = path.u8string();
    selections[id].features[feature_id].resources[resource_id] = std::string(text.begin(), text.end());
    return true;
}

// Both feature mutators end alike: the candidate replaces the selection only
// when every constraint of the package holds under it.
static bool commit_candidate(const ModPackage& package, const std::string& id, const std::string& feature_id,
                             ModSelection& candidate, ModSelection& selection, std::string* error) {
    std::string failing;
    std::string reason;
    if (!package_constraints_satisfied(package, candidate, failing, reason)) {
        // Blames the feature the constraint check named, or the one being changed when it named
        // none.
        return refuse(error, id + "/" + (failing.empty() ? feature_id : failing) + ": " + reason);
    }
    selection = std::move(candidate);
    return true;
}

bool ModPackageManager::set_feature_option(const std::string& id, const std::string& feature_id,
                                           const std::string& option_id, const std::string& value,
                                           std::string* error) {
    const ModPackage* package = selected_package(id);
    const ModOption* option = package ? find_option(*package, feature_id, option_id) : nullptr;
    if (!option || !explicit_feature(*package, feature_id)) return refuse(error, "unknown feature option");
    if (!valid_option_value(*option, value)) return refuse(error, "invalid feature option value");
    // This creates the entry even if the change is refused later; an empty entry reads the same as
    // k_no_selection.
    ModSelection& selection = selections[id];
    ModSelection candidate = selection;
    candidate.features[feature_id].values[option_id] = value;
    // A requirement can demand a particular option value, so the new value may break features that
    // relied on the old one. They are switched off before the check, which would otherwise refuse
    // the change.
    cascade_unsatisfied_feature_requirements(*package, candidate);
    return commit_candidate(*package, id, feature_id, candidate, selection, error);
}

bool ModPackageManager::set_feature_enabled(const std::string& id, const std::string& feature_id, bool enabled,
                                            std::string* error) {
    const ModPackage* package = selected_package(id);
    if (!package || !explicit_feature(*package, feature_id)) return refuse(error, "unknown package feature");
    ModSelection& selection = selections[id];
    ModSelection candidate = selection;
    if (enabled) {
        std::set<std::string> in_progress;
        // Works on the copy, so a failure half way through the requirements leaves the saved
        // selection as it was.
        if (!apply_feature_requirements(*package, candidate, feature_id, in_progress, error)) return false;
        set_explicit(candidate, feature_id, true);
    } else {
        set_explicit(candidate, feature_id, false);
        cascade_unsatisfied_feature_requirements(*package, candidate);
    }
    // Switching on runs no cascade: if it breaks another feature's constraint, the change is
    // refused here rather than that feature being switched off.
    return commit_candidate(*package, id, feature_id, candidate, selection, error);
}

}  // namespace VandrelV4
