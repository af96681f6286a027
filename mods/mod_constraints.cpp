/*
 * Judges a package's constraints and option conditions against the values in effect under a
 * selection. The package-wide check walks the constraints and hands each to the runtime check,
 * which skips features that are off and then branches by kind: ordered integers go through a
 * lookup bound to the selection, requirements to a private helper. The reason for a failure
 * travels back through the optional error string. Option conditions are a separate check on the
 * same effective values.
 */
#include "mods/mod_constraints.h"

#include "mods/mod_selection_values.h"
#include "mods/mod_value_rules.h"

namespace VandrelV4 {
namespace {

void set_constraint_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// An option's label for a message; the id when the option does not exist.
std::string option_label(const ModPackage& package, const std::string& feature, const std::string& id) {
    const ModOption* option = find_option(package, feature, id);
    return option ? option->label : id;
}

// Checks in two steps: the required feature must exist and be enabled, then its option, if one is
// named, must hold exactly the required text. Messages use display names and fall back to ids when
// a name is empty or the record does not exist.
bool requirement_satisfied(const ModPackage& package, const ModSelection& selection, const ModConstraint& c,
                           std::string* error) {
    const ModFeature* required = find_feature(package, c.requires_feature);
    const std::string name = required && !required->name.empty() ? required->name : c.requires_feature;
    if (!required || !is_feature_enabled(package, selection, *required)) {
        set_constraint_error(error, "requires " + name + " to be enabled");
        return false;
    }
    if (c.requires_option.empty()) return true;
    if (effective_option_value(package, selection, c.requires_feature, c.requires_option) == c.requires_value) {
        return true;
    }
    const ModOption* option = find_option(package, c.requires_feature, c.requires_option);
    const std::string label = option && !option->label.empty() ? option->label : c.requires_option;
    set_constraint_error(error, "requires " + name + " " + label + " = " + c.requires_value);
    return false;
}

}  // namespace

// Comparing neighbours is enough to order the whole list. For nondecreasing values 2, 5, 3 the
// pair 2, 5 passes and 5, 3 fails, so the message names the last two options. Equal neighbours
// pass in either direction, and a list of fewer than two options holds without any lookup.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint, const ModValueLookup& lookup,
                          std::string* error) {
    const bool ascending = constraint.direction == ModConstraintDirection::nondecreasing;
    for (size_t i = 1; i < constraint.options.size(); ++i) {
        const std::string& first = constraint.options[i - 1];
        const std::string& second = constraint.options[i];
        int64_t a = 0;
        int64_t b = 0;
        // A value that does not parse fails the constraint; it is not skipped.
        if (!parse_canonical_int64(lookup(first), a) || !parse_canonical_int64(lookup(second), b)) {
            set_constraint_error(error, "constraint references a non-integer value");
            return false;
        }
        if (ascending ? a <= b : a >= b) continue;
        set_constraint_error(error, option_label(package, constraint.feature, first) +
                             (ascending ? " must be less than or equal to " : " must be greater than or equal to ") +
                             option_label(package, constraint.feature, second));
        return false;
    }
    return true;
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error) {
    const ModFeature* feature = find_feature(package, constraint.feature);
    if (!feature || !is_feature_enabled(package, selection, *feature)) return true;
    switch (constraint.kind) {
    case ModConstraintKind::ordered_integer: {
        // The lambda refers to this call's arguments, so it must not outlive the call.
        const ModValueLookup lookup = [&](const std::string& id) {
            return effective_option_value(package, selection, constraint.feature, id);
        };
        return constraint_satisfied(package, constraint, lookup, error);
    }
    case ModConstraintKind::requires_feature:
        return requirement_satisfied(package, selection, constraint, error);
    }
    // Reached only by a kind outside the two cases above, which counts as a failure and not as
    // satisfied.
    set_constraint_error(error, "unsupported constraint kind");
    return false;
}

bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& failing_feature, std::string& message) {
    for (const ModConstraint& constraint : package.constraints) {
        std::string reason;
        if (runtime_constraint_satisfied(package, selection, constraint, &reason)) continue;
        failing_feature = constraint.feature;
        message = std::move(reason);
        return false;
    }
    return true;
}

// Values are compared as text, so "1" and "01" differ. An empty set of conditions matches.
bool conditions_match(const ModPackage& package, const ModSelection& selection, std::string_view feature_id,
                      const std::map<std::string, std::string>& conditions) {
    for (const auto& [option_id, value] : conditions) {
        if (effective_option_value(package, selection, feature_id, option_id) != value) return false;
    }
    return true;
}

}  // namespace VandrelV4
