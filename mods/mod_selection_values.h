// Effective state of a package's features and options under a selection:
// the explicit choice when there is one, else the manifest's default.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "mods/mod_records.h"

namespace VandrelV4 {

const ModFeature* find_feature(const ModPackage& package, std::string_view feature_id);
const ModOption* find_option(const ModPackage& package, std::string_view feature_id, std::string_view option_id);
bool is_feature_enabled(const ModPackage& package, const ModSelection& selection, const ModFeature& feature);
// Some feature of the package is enabled: the package is active.
bool has_enabled_feature(const ModPackage& package, const ModSelection& selection);
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   std::string_view feature_id, std::string_view option_id);
// The saved path of a resource of an explicit feature; empty when none.
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              std::string_view feature_id, std::string_view resource_id);

// An option value as a line quotes it: a number or boolean as state.toml
// wrote it (`written`, from value_as_written), any other value as a text in
// quotes.
std::string state_value_shown(const std::string& value, const ModValueWritten* written);
// The form state.toml gave option `id` in, when `values` still holds the value
// it was read as; null otherwise.
const ModValueWritten* value_as_written(const std::map<std::string, std::string>& values,
                                        const ModValuesWritten& written, const std::string& id);

// The installed version the selection picks: the pinned one exactly, or the
// newest by semantic order (the first in key order among equals). Null when
// the id is not installed or the pinned version is missing.
const ModPackage* find_selected(const ModPackageMap& packages, const std::string& id, const ModSelection& selection);

// Legacy packages have only the implicit feature; their state is the
// selection's own `enabled`.
bool is_legacy_package(const ModPackage& package);

}  // namespace VandrelV4
