// manifest.toml: [[feature]], [[option]] and [[resource]].
#include <set>
#include <utility>

#include "mods/mod_manifest_read.h"
#include "mods/mod_selection_values.h"
#include "mods/mod_value_rules.h"

namespace VandrelV4::manifest {

// Builds the feature, option and resource lists that the rest of the manifest refers to. A package
// without a feature key gets one implicit feature under this fixed id, and its options and
// resources are assigned to it, so later lookups work the same for both styles. Ids are recorded
// in the Document as they are read, which serves both to refuse duplicates and to let later
// readers resolve references. Features must be read before options, and links between options are
// checked only once all options are stored. Option defaults are kept as text whatever the type.
static constexpr const char* k_legacy_feature = "legacy";

void read_features(Document& doc) {
    ModPackage& out = doc.out;
    // The implicit feature takes its texts from the package keys, so read_package_keys must have
    // run. Its id goes into feature_ids as well, or has_feature would refuse the package's own
    // options.
    if (!doc.feature_style) {
        ModFeature f;
        f.id = k_legacy_feature;
        f.name = out.name;
        f.author = out.author;
        f.description = out.description;
        f.legacy = true;
        doc.feature_ids.insert(f.id);
        out.features.push_back(std::move(f));
        return;
    }
    for (const TomlValue& t : toml_find(doc.root, "feature").as_array()) {
        note_unknown_keys(doc, t, table_name("feature", out.features.size()),
                          {"id", "name", "author", "description", "group", "default_enabled", "hidden"});
        ModFeature f;
        f.id = required<std::string>(t, "id");
        f.name = required<std::string>(t, "name");
        f.author = strict<std::string>(t, "author", "");
        f.description = strict<std::string>(t, "description", "");
        f.group = strict<std::string>(t, "group", "General");
        f.default_enabled = lenient<bool>(t, "default_enabled", false);
        f.hidden = lenient<bool>(t, "hidden", false);
        // An invalid id is never inserted, because the first test short-circuits; for a valid one,
        // second is false if it was already there.
        if (!valid_id(f.id) || !doc.feature_ids.insert(f.id).second)
            fail_key(t, "id", "invalid or duplicate feature id" + id_mistake(f.id));
        if (f.name.empty()) fail_key(t, "name", "feature name is empty");
        out.features.push_back(std::move(f));
    }
    // A feature key with an empty array selects the explicit style yet yields no feature, which is
    // refused here.
    if (out.features.empty()) fail_key(doc.root, "feature", "package has no [[feature]] entries");
}

// The owning feature of an option or resource: named in a feature-style
// package, always the implicit one otherwise.
static std::string owning_feature(const Document& doc, const TomlValue& t) {
    // In a package without features, a feature key in the table is not read; the implicit id is
    // used regardless.
    return doc.feature_style ? required<std::string>(t, "feature") : std::string(k_legacy_feature);
}

static void read_choice_type(Document& doc, const TomlValue& t, ModOption& o) {
    o.type = ModOptionType::choice;
    o.default_value = required<std::string>(t, "default");
    for (const TomlValue& c : toml_find(t, "choice").as_array()) {
        // The option is not stored yet, so options.size() is its own index. All its choices share
        // one name, such as option[2].choice.
        note_unknown_keys(doc, c, table_name("option", doc.out.options.size()) + ".choice", {"value", "label"});
        ModChoice choice;
        choice.value = required<std::string>(c, "value");
        choice.label = required<std::string>(c, "label");
        o.choices.push_back(std::move(choice));
    }
    // Returns on the first match, so reaching the end means the default is not among the choices;
    // an empty choice list ends there too.
    for (const ModChoice& c : o.choices) {
        if (c.value == o.default_value) return;
    }
    fail_key(t, "default", "choice default is not declared (no [[option.choice]] has it as its value)");
}

// Bounds and step are checked before the default, since the range and grid tests make sense only
// with min not above max and a step of at least 1.
static void read_integer_type(const TomlValue& t, ModOption& o) {
    o.type = ModOptionType::integer;
    o.min = required<int64_t>(t, "min");
    o.max = required<int64_t>(t, "max");
    o.step = lenient<int64_t>(t, "step", 1);
    // Gives a present default of the wrong type, such as a quoted number, a clearer message; a
    // missing one goes on to required below.
    if (t.contains("default") && !t.at("default").is_integer())
        fail_key(t, "default", "an integer option's default is a whole number");
    const int64_t def = required<int64_t>(t, "default");
    const std::string bounds = "invalid integer bounds/default (";
    if (o.min > o.max) fail_key(t, "min", bounds + "min is above max = " + std::to_string(o.max) + ")");
    if (o.step < 1) fail_key(t, "step", bounds + "step is below 1)");
    if (def < o.min || def > o.max)
        fail_key(t, "default", bounds + "default is outside min to max, " + std::to_string(o.min) + " to " +
                                   std::to_string(o.max) + ")");
    // With min 0, max 10 and step 5, a default of 5 passes while 7 lies in range but off the grid.
    // max itself is not tested against the grid.
    if (!on_step_grid(def, o.min, o.step))
        fail_key(t, "default", bounds + "default is not min " + std::to_string(o.min) + " plus a multiple of step " +
                                   std::to_string(o.step) + ")");
    // Stored as decimal text, so 5 becomes the string 5, the same form in which other option types
    // keep their default.
    o.default_value = std::to_string(def);
}

// `tables` holds the [[option]] table of each option, for the lines.
static void check_disabled_by(const Document& doc, const std::vector<const TomlValue*>& tables) {
    for (size_t i = 0; i < doc.out.options.size(); ++i) {
        const ModOption& o = doc.out.options[i];
        if (o.disabled_by.empty()) continue;
        // Needs its own test, because a boolean option naming itself would pass the type check
        // below.
        if (o.disabled_by == o.id) fail_key(*tables[i], "disabled_by", "option disabled_by references itself");
        // The lookup uses the option's own feature, so a switch in another feature is not found
        // and is refused.
        const ModOption* switch_option = option_of(doc, o.feature, o.disabled_by);
        if (!switch_option || switch_option->type != ModOptionType::boolean) {
            fail_key(*tables[i], "disabled_by", "option disabled_by must name a boolean option in the same feature");
        }
    }
}

void read_options(Document& doc) {
    const TomlArray* options = array_or_null(doc.root, "option");
    if (!options) return;
    ModPackage& out = doc.out;
    std::vector<const TomlValue*> tables;
    for (const TomlValue& t : *options) {
        // Points into the parsed tree, which stays unchanged during the read, so the pointers
        // remain valid for check_disabled_by.
        tables.push_back(&t);
        note_unknown_keys(doc, t, table_name("option", out.options.size()),
                          {"feature", "id", "label", "description", "group", "type", "default", "min", "max", "step",
                           "choice", "disabled_by"});
        ModOption o;
        o.feature = owning_feature(doc, t);
        o.id = required<std::string>(t, "id");
        o.label = required<std::string>(t, "label");
        o.description = strict<std::string>(t, "description", "");
        o.group = strict<std::string>(t, "group", "General");
        o.disabled_by = strict<std::string>(t, "disabled_by", "");
        const std::string type = required<std::string>(t, "type");
        if (!has_feature(doc, o.feature))
            fail_key(t, "feature", "option references unknown feature (no [[feature]] has that id)");
        // Ids need to be unique within a feature only; two features may each have an option called
        // speed. The index recorded is the slot that push_back fills at the end of this pass, so
        // nothing else may be added to options in between.
        if (!valid_id(o.id) || !doc.option_at.emplace(std::make_pair(o.feature, o.id), out.options.size()).second)
            fail_key(t, "id", "invalid or duplicate option id" + id_mistake(o.id));
        if (type == "boolean") {
            o.type = ModOptionType::boolean;
            o.default_value = lenient<std::string>(t, "default", "false");
            // An exact text comparison; True with a capital is refused.
            if (o.default_value != "true" && o.default_value != "false") {
                fail_key(t, "default", "boolean default must be true or false");
            }
        } else if (type == "choice") {
            read_choice_type(doc, t, o);
        } else if (type == "integer") {
            read_integer_type(t, o);
        } else {
            fail_key(t, "type", "unknown option type (boolean, choice or integer)");
        }
        out.options.push_back(std::move(o));
    }
    check_disabled_by(doc, tables);
}

void read_resources(Document& doc) {
    const TomlArray* resources = array_or_null(doc.root, "resource");
    if (!resources) return;
    ModPackage& out = doc.out;
    if (out.format_version < 5) fail_key(doc.root, "format_version", "resources require format_version 5");
    // Kept locally, apart from the option ids, so a resource may share its id with an option of
    // the same feature.
    std::set<std::pair<std::string, std::string>> seen;
    for (const TomlValue& t : *resources) {
        note_unknown_keys(doc, t, table_name("resource", out.resources.size()),
                          {"feature", "id", "label", "description", "file_patterns", "file_description", "format",
                           "required"});
        ModResource r;
        r.feature = owning_feature(doc, t);
        r.id = required<std::string>(t, "id");
        r.label = required<std::string>(t, "label");
        r.description = lenient<std::string>(t, "description", "");
        r.file_patterns = lenient<std::string>(t, "file_patterns", "");
        r.file_description = lenient<std::string>(t, "file_description", "");
        r.format = lenient<std::string>(t, "format", "file");
        r.required = lenient<bool>(t, "required", false);
        if (!has_feature(doc, r.feature))
            fail_key(t, "feature", "resource references unknown feature (no [[feature]] has that id)");
        if (!valid_id(r.id) || !seen.emplace(r.feature, r.id).second)
            fail_key(t, "id", "invalid or duplicate resource id" + id_mistake(r.id));
        if (r.label.empty()) fail_key(t, "label", "resource label is empty");
        // folder is accepted as a third spelling and stored as written, so code that uses format
        // has to expect both words.
        if (r.format != "file" && r.format != "directory" && r.format != "folder") {
            fail_key(t, "format", "resource format must be file or directory");
        }
        out.resources.push_back(std::move(r));
    }
}

// Gives constraint_satisfied a way to look up values that answers with the declared defaults. It
// keeps a reference to doc, so it must not outlive it, while the feature id is moved in and owned.
std::function<std::string(const std::string&)> default_value_view(const Document& doc, std::string feature_id) {
    return [&doc, feature = std::move(feature_id)](const std::string& option_id) {
        // The option must exist, since the result is dereferenced untested. read_ordered_integer
        // ensures this by checking every option beforehand.
        return option_of(doc, feature, option_id)->default_value;
    };
}

}  // namespace VandrelV4::manifest
