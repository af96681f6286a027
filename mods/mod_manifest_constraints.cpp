// manifest.toml: [[constraint]] and the conditions of patches, overlays,
// plug-ins and derived discs.
#include <set>

#include "mods/mod_constraints.h"
#include "mods/mod_manifest_read.h"
#include "mods/mod_selection_values.h"
#include "mods/mod_value_rules.h"
#include "platform/value_text.h"

namespace VandrelV4::manifest {

// Reads the rules that tie options and features together, and the conditions under which an effect
// applies, checking each reference against the features and options already read. A constraint is
// one of two kinds, each with its own reader, and is stored only after it has passed. Conditions
// are shared work: the readers of overlays, plug-ins and derived discs call in with their own
// feature and map. All of it must run after read_features and read_options, because lookups go
// through what those stored in the Document.
static bool is_integer_option(const ModOption* option) {
    return option && option->type == ModOptionType::integer;
}

// Leaves c.kind untouched, so this kind relies on the value a new ModConstraint starts with;
// c.feature must already be set.
static void read_ordered_integer(const Document& doc, const TomlValue& t, ModConstraint& c) {
    const std::string direction = required<std::string>(t, "direction");
    c.options = required<std::vector<std::string>>(t, "options");
    if (direction == "nondecreasing") {
        c.direction = ModConstraintDirection::nondecreasing;
    } else if (direction == "nonincreasing") {
        c.direction = ModConstraintDirection::nonincreasing;
    } else {
        fail_key(t, "direction", "ordered_integer direction must be nondecreasing or nonincreasing");
    }
    // With fewer than two options there is no order to keep.
    if (c.options.size() < 2) fail_key(t, "options", "ordered_integer requires at least two options");
    std::set<std::string> seen;
    for (const std::string& option : c.options) {
        // The lookup gives null for an unknown option, and is_integer_option treats that like a
        // wrong type, so one message covers both.
        if (!is_integer_option(option_of(doc, c.feature, option))) {
            fail_key(t, "options", "ordered_integer must reference same-feature integer options (" +
                                       value_quote(option.c_str()) + " is none)");
        }
        if (!seen.insert(option).second)
            fail_key(t, "options", "ordered_integer contains a duplicate option " + value_quote(option.c_str()));
    }
    std::string reason;
    // The package's own defaults must obey the rule, so defaults of 5 then 2 under nondecreasing
    // are refused. This has to follow the loop above: default_value_view dereferences each
    // looked-up option without a null test.
    if (!constraint_satisfied(doc.out, c, default_value_view(doc, c.feature), &reason)) {
        throw std::runtime_error("constraint defaults are invalid: " + reason);
    }
}

static void read_requirement(const Document& doc, const TomlValue& t, ModConstraint& c) {
    // A stricter gate than the one in read_constraints: version 3 permits ordered_integer but not
    // this kind.
    if (doc.out.format_version < 4)
        fail_key(doc.root, "format_version", "requires_feature constraints require format_version 4");
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = required<std::string>(t, "requires_feature");
    if (!has_feature(doc, c.requires_feature))
        fail_key(t, "requires_feature", "requires_feature references unknown feature (no [[feature]] has that id)");
    c.requires_option = lenient<std::string>(t, "requires_option", "");
    c.requires_value = lenient<std::string>(t, "requires_value", "");
    // Exactly one of the two being empty is the error; an empty string counts as not given. The
    // key reported is the one that was filled in, so the message can point at its line.
    if (c.requires_option.empty() != c.requires_value.empty()) {
        fail_key(t, c.requires_option.empty() ? "requires_value" : "requires_option",
                 "requires_feature option constraint requires both requires_option and requires_value");
    }
    // Without an option, the constraint asks only for the feature itself.
    if (c.requires_option.empty()) return;
    // Looked up in the required feature, not in c.feature, which is the one carrying the
    // constraint.
    const ModOption* option = option_of(doc, c.requires_feature, c.requires_option);
    if (!option) fail_key(t, "requires_option", "requires_feature references unknown option");
    if (!valid_option_value(*option, c.requires_value))
        fail_key(t, "requires_value", "requires_feature references invalid option value");
}

void read_constraints(Document& doc) {
    const TomlArray* constraints = array_or_null(doc.root, "constraint");
    if (!constraints) return;
    ModPackage& out = doc.out;
    if (out.format_version < 3) fail_key(doc.root, "format_version", "constraints require format_version 3");
    for (const TomlValue& t : *constraints) {
        note_unknown_keys(doc, t, table_name("constraint", out.constraints.size()),
                          {"feature", "kind", "direction", "options", "requires_feature", "requires_option",
                           "requires_value"});
        ModConstraint c;
        c.feature = required<std::string>(t, "feature");
        const std::string kind = required<std::string>(t, "kind");
        if (!has_feature(doc, c.feature))
            fail_key(t, "feature", "constraint references unknown feature (no [[feature]] has that id)");
        if (kind == "ordered_integer") {
            read_ordered_integer(doc, t, c);
        } else if (kind == "requires_feature") {
            read_requirement(doc, t, c);
        } else {
            fail_key(t, "kind", "unknown constraint kind (ordered_integer or requires_feature)");
        }
        // Reached only if the reader for the kind did not throw, so stored constraints have valid
        // references.
        out.constraints.push_back(std::move(c));
    }
}

// Merges the two spellings, the when_option and when_value pair and the when table, into one map,
// then checks every entry against the options of feature. The kind text only serves the messages.
void read_conditions(const Document& doc, const TomlValue& table, const std::string& feature,
                     std::map<std::string, std::string>& conditions, const char* kind) {
    const std::string name(kind);
    const std::string when_option = strict<std::string>(table, "when_option", "");
    const std::string when_value = strict<std::string>(table, "when_value", "");
    // As with requires_option, a half-filled pair is reported at the half that is present.
    if (when_option.empty() != when_value.empty()) {
        fail_key(table, when_option.empty() ? "when_value" : "when_option",
                 name + " condition requires both when_option and when_value");
    }
    // Stored before the when table so that the emplace below meets it and can compare.
    if (!when_option.empty()) conditions[when_option] = when_value;
    if (table.contains("when")) {
        for (const auto& [option_id, value] : toml_find<std::map<std::string, std::string>>(table, "when")) {
            // emplace keeps an existing entry. A pair of quality and high next to a when table
            // with quality = high is accepted as a repeat; quality = low there is a conflict.
            const auto [it, inserted] = conditions.emplace(option_id, value);
            if (!inserted && it->second != value) {
                fail_key(table, "when", name + " has conflicting conditions for " + option_id);
            }
        }
    }
    // The checks run on the merged map in key order, so with several bad entries the
    // alphabetically first option is reported.
    for (const auto& [option_id, value] : conditions) {
        // Named where it is given: when_option and when_value, or the when table.
        const bool pair = !when_option.empty() && option_id == when_option;
        const ModOption* option = option_of(doc, feature, option_id);
        if (!option)
            fail_key(table, pair ? "when_option" : "when",
                     name + " references unknown option " + value_quote(option_id.c_str()));
        if (!valid_option_value(*option, value))
            fail_key(table, pair ? "when_value" : "when",
                     name + " condition has invalid option value " + value_quote(value.c_str()) + " for " +
                         option_id);
    }
}

}  // namespace VandrelV4::manifest
