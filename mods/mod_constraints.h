// Evaluation of a package's constraints and of an entry's option conditions
// under a selection. Nothing here raises: a failed check returns false with
// its reason text.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "mods/mod_records.h"

namespace VandrelV4 {

using ModValueLookup = std::function<std::string(const std::string& option_id)>;

// An ordered_integer constraint over the values `lookup` gives. `error` may be null.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint, const ModValueLookup& lookup,
                          std::string* error);

// Either kind under a selection; a constraint whose feature is missing or
// off holds. `error` may be null.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error);

// The first failing constraint in manifest order names its feature and
// reason; both outputs are written only on failure.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& failing_feature, std::string& message);

// Every listed option of `feature_id` has exactly the listed value text.
bool conditions_match(const ModPackage& package, const ModSelection& selection, std::string_view feature_id,
                      const std::map<std::string, std::string>& conditions);

}  // namespace VandrelV4
