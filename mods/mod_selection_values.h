// Effective state of a package's features and options under a selection:
// the explicit choice when there is one, else the manifest's default.
#pragma once
#include <string>
#include <string_view>

#include "mods/mod_records.h"

namespace VandrelV4 {

const ModFeature* find_feature(const ModPackage& package, std::string_view feature_id);
const ModOption* find_option(const ModPackage& package, std::string_view feature_id, std::string_view option_id);
bool is_feature_enabled(const ModPackage& package, const ModSelection& selection, const ModFeature& feature);
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   std::string_view feature_id, std::string_view option_id);

}  // namespace VandrelV4
