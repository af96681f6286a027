// <root>/state.toml: the saved selection, read once at start-up, with the
// place of each of its values in the text, which save_state rewrites.
#include <algorithm>
#include <set>
#include <stdexcept>
#include <system_error>

#include "mods/mod_packages.h"
#include "mods/mod_selection_values.h"
#include "mods/mod_state_text.h"
#include "mods/mod_value_rules.h"
#include "platform/toml_file.h"
#include "platform/value_text.h"

namespace VandrelV4 {
namespace {

namespace fs = std::filesystem;

// A mistake named at the line of its own key, which the entry's line does not
// precede.
struct StateKeyMistake : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A key of the file as a line names it: quoted where TOML needs the quotes.
std::string key_shown(const std::string& key) { return state_is_bare_key(key) ? value_shown(key) : value_quote(key); }

// "line 3: id = \"A\u0001\": invalid state package id (...)"; a key not given
// is named at its entry's line.
[[noreturn]] void fail_key(const TomlValue& entry, const std::string& key, const std::string& rule) {
    // The document stands at no line of its own: a key it lacks is named at the first.
    if (!entry.contains(key))
        throw StateKeyMistake("line " + std::to_string(std::max<size_t>(1, entry.line())) + ": " + key_shown(key) +
                              " (not given): " + rule);
    const TomlValue& v = toml_find(entry, key);
    throw StateKeyMistake("line " + std::to_string(v.line()) + ": " + key_shown(key) + " = " + toml_value_shown(v) +
                          ": " + rule);
}

// A key that, when given, must be a table (a key of another type is refused,
// not read as absent).
const TomlTable* table_of(const TomlValue& entry, const char* key, const std::string& message) {
    if (!entry.contains(key)) return nullptr;
    const TomlValue& v = toml_find(entry, key);
    if (!v.is_table()) fail_key(entry, key, message);
    return &v.as_table();
}

// The byte after the line that holds byte `at`.
size_t after_line(const std::string& text, size_t at) {
    const size_t end = text.find('\n', std::min(at, text.size()));
    return end == std::string::npos ? text.size() : end + 1;
}

// The last byte a value and every value under it take, plus one.
size_t written_end(const TomlValue& v) {
    size_t end = v.written_end();
    if (v.is_table())
        for (const auto& [key, member] : v.as_table()) end = std::max(end, written_end(member));
    if (v.is_array())
        for (const TomlValue& member : v.as_array()) end = std::max(end, written_end(member));
    return end;
}

ModStateKeyPlace key_place(const TomlValue& v, std::string read) {
    return ModStateKeyPlace{v.written_begin(), v.written_end(), std::move(read)};
}

bool in_braces(const TomlValue& table) { return !table.written().empty() && table.written().front() == '{'; }

// Where keys added to an inline table go: ahead of the blanks before its "}".
size_t before_brace(const TomlValue& table, const std::string& text) {
    size_t at = table.written_end() - 1;
    while (at > table.written_begin() + 1 && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
    return at;
}

// How the entry gives its table `key`, and where keys it lacks go. A table
// named only by the header of a table under it ([feature.values.x]) counts
// as absent: a key added after that header would land in the table under it.
ModStateTablePlace table_place(const TomlValue& entry, const char* key, const std::string& text) {
    using Form = ModStateTablePlace::Form;
    ModStateTablePlace place;
    if (!entry.contains(key)) return place;
    const TomlValue& table = toml_find(entry, key);
    const std::string_view written = table.written();
    size_t members_end = table.written_end();
    bool under_own_header = true;
    for (const auto& [name, member] : table.as_table()) {
        // A table under a header of its own ([...values.x], [[...values.x]])
        // follows the table's own keys: keys added go before it.
        const TomlValue& first = member.is_array() && !member.as_array().empty() ? member.as_array().front() : member;
        if (!first.is_table() || first.written().empty() || first.written().front() != '[')
            members_end = std::max(members_end, written_end(member));
        if (member.is_table() && member.written_begin() == table.written_begin()) under_own_header = false;
    }
    place.has_members = !table.as_table().empty();
    if (!written.empty() && written.front() == '{') {
        place.form = Form::inline_table;
        place.after_members = before_brace(table, text);
    } else if (!written.empty() && written.front() == '[') {
        if (!under_own_header) return place;
        place.form = Form::header;
        place.after_members = after_line(text, members_end);
    } else {
        place.form = Form::dotted;
        place.in_braces = in_braces(entry);
        place.after_members = place.in_braces ? before_brace(entry, text) : after_line(text, members_end);
    }
    return place;
}

ModStateEntryPlace entry_place(const TomlValue& entry, const std::string& text) {
    ModStateEntryPlace place;
    place.given = true;
    place.in_braces = in_braces(entry);
    place.after_header = place.in_braces ? before_brace(entry, text) : after_line(text, entry.written_end());
    place.after_entry = place.in_braces ? place.after_header : after_line(text, written_end(entry));
    return place;
}

// Option values as the selection holds them: a text as itself, a boolean as
// true or false, a whole number in decimal, any other value (a float, a date,
// an array) as written, which the option's own rule then judges. Each keeps
// its line, its text as written and its place. `what` names them in the
// lines ("state option values").
std::map<std::string, std::string> read_values(const TomlValue& entry, const std::string& what,
                                               ModValuesWritten& written, ModStateTablePlace& place,
                                               const std::string& text) {
    std::map<std::string, std::string> values;
    const TomlTable* table = table_of(entry, "values", what + " must be a table");
    if (!table) return values;
    place = table_place(entry, "values", text);
    for (const auto& [key, v] : *table) {
        std::string value;
        if (v.is_string()) {
            value = v.as_string();
        } else if (v.is_boolean()) {
            value = v.as_boolean() ? "true" : "false";
        } else if (v.is_integer()) {
            value = std::to_string(v.as_integer());
        } else {
            value = std::string(v.written());
        }
        written[key] = ModValueWritten{value, v.is_string() ? std::string() : std::string(v.written()), v.line()};
        ModStateKeyPlace& at = place.keys[key] = key_place(v, value);
        if (v.is_table() && !v.written().empty() && v.written().front() == '[') at.begin = at.end = 0;
        values[key] = std::move(value);
    }
    return values;
}

// The lines of the entries read so far, so that an entry given again is named
// with both places; the later one applies.
struct EntryLines {
    TomlLines lines;
    std::map<std::string, size_t> seen;
    std::vector<std::string>* notes;
    const std::string& text;
    DiagList* unread;
};

void note_again(EntryLines& at, const char* array, const std::string& key, const std::string& shown,
                const TomlValue& entry, bool same) {
    const size_t line = toml_line(at.lines, entry);
    auto [it, first] = at.seen.try_emplace(key, line);
    if (first) return;
    at.notes->push_back("[[" + std::string(array) + "]] " + shown + " at line " + std::to_string(it->second) +
                        " given again at line " + std::to_string(line) +
                        (same ? " with the same values" : " with other values"));
    it->second = line;
}

// The keys of `table` this program does not read: each is named, and kept.
void note_unread_keys(const TomlValue& table, std::initializer_list<const char*> known, const std::string& where,
                      DiagList& unread) {
    for (const auto& [key, v] : table.as_table()) {
        if (std::find_if(known.begin(), known.end(), [&](const char* k) { return key == k; }) != known.end()) continue;
        diag_list_add(&unread, where + key_shown(key) + " at line " + std::to_string(v.line()));
    }
}

// The id of an entry: a text in quotes that keeps the id rule.
std::string entry_id(const TomlValue& entry, const char* key, const char* what) {
    if (!entry.contains(key) || !toml_find(entry, key).is_string() ||
        !valid_id(toml_find(entry, key).as_string()))
        fail_key(entry, key, std::string("invalid state ") + what + k_id_rule);
    return toml_find(entry, key).as_string();
}

void read_package_entry(const TomlValue& entry, std::map<std::string, ModSelection>& selections, EntryLines& at) {
    const std::string id = entry_id(entry, "id", "package id");
    ModSelection selection;
    selection.place = entry_place(entry, at.text);
    // A key of another type is refused, not read as absent.
    if (entry.contains("enabled") && !toml_find(entry, "enabled").is_boolean())
        fail_key(entry, "enabled", "state package enabled must be true or false");
    if (entry.contains("version") && !toml_find(entry, "version").is_string())
        fail_key(entry, "version", "state package version must be a string");
    if (entry.contains("version") && toml_find(entry, "version").as_string().find('\0') != std::string::npos)
        fail_key(entry, "version", "state package version holds a NUL byte");
    selection.enabled = toml_find_or<bool>(entry, "enabled", false);
    selection.enabled_given = entry.contains("enabled");
    selection.version = toml_find_or<std::string>(entry, "version", "");
    if (entry.contains("version")) {
        selection.version_line = toml_find(entry, "version").line();
        selection.place.keys["version"] = key_place(toml_find(entry, "version"), selection.version);
    }
    if (selection.enabled_given)
        selection.place.keys["enabled"] = key_place(toml_find(entry, "enabled"), selection.enabled ? "true" : "false");
    selection.values =
        read_values(entry, "state option values", selection.values_written, selection.place.values, at.text);
    const auto before = selections.find(id);
    const bool same = before != selections.end() && before->second.enabled == selection.enabled &&
                      before->second.version == selection.version && before->second.values == selection.values;
    note_again(at, "package", "package:" + id, "\"" + id + "\"", entry, same);
    note_unread_keys(entry, {"id", "version", "enabled", "values"},
                     "[[package]] " + value_quote(id) + " at line " + std::to_string(entry.line()) + ": ", *at.unread);
    selections[id] = std::move(selection);
}

void read_feature_entry(const TomlValue& entry, std::map<std::string, ModSelection>& selections, EntryLines& at) {
    // Each key of its type, or the entry is refused with the key's line.
    const std::string package_id = entry_id(entry, "package_id", "feature package_id");
    const std::string id = entry_id(entry, "id", "feature id");
    ModFeatureSelection feature;
    feature.place = entry_place(entry, at.text);
    if (!entry.contains("enabled") || !toml_find(entry, "enabled").is_boolean())
        fail_key(entry, "enabled", "state feature enabled must be true or false");
    feature.enabled = toml_find<bool>(entry, "enabled");
    feature.enabled_explicit = true;
    feature.place.keys["enabled"] = key_place(toml_find(entry, "enabled"), feature.enabled ? "true" : "false");
    feature.values =
        read_values(entry, "state feature option values", feature.values_written, feature.place.values, at.text);
    if (const TomlTable* resources = table_of(entry, "resources", "state feature resources must be a table")) {
        feature.place.resources = table_place(entry, "resources", at.text);
        for (const auto& [key, v] : *resources) {
            const TomlValue& table = toml_find(entry, "resources");
            if (!valid_id(key)) fail_key(table, key, std::string("invalid state feature resource id") + k_id_rule);
            if (!v.is_string()) fail_key(table, key, "state feature resource paths must be strings");
            feature.resources[key] = v.as_string();
            feature.place.resources.keys[key] = key_place(v, v.as_string());
        }
    }
    const auto& features = selections[package_id].features;
    const auto before = features.find(id);
    const bool same = before != features.end() && before->second.enabled == feature.enabled &&
                      before->second.values == feature.values && before->second.resources == feature.resources;
    note_again(at, "feature", "feature:" + package_id + "\n" + id, "\"" + package_id + "\" \"" + id + "\"", entry, same);
    note_unread_keys(entry, {"package_id", "id", "enabled", "values", "resources"},
                     "[[feature]] " + value_quote(package_id) + " " + value_quote(id) + " at line " +
                         std::to_string(entry.line()) + ": ",
                     *at.unread);
    selections[package_id].features[id] = std::move(feature);
}

// The choices of the file that decide nothing, against the packages scanned:
// they are named and kept, so that the file's next rewrite still holds them.
void note_unused(const ModPackageMap& packages, const std::map<std::string, ModSelection>& selections,
                 const EntryLines& at, std::vector<std::string>& unused) {
    const auto line_of = [&](const std::string& key) {
        const auto it = at.seen.find(key);
        return it == at.seen.end() ? std::string() : " at line " + std::to_string(it->second);
    };
    for (const auto& [id, selection] : selections) {
        const std::string entry = "[[package]] \"" + id + "\"" + line_of("package:" + id);
        const ModPackage* package = find_selected(packages, id, selection);
        if (package && !is_legacy_package(*package)) {
            if (selection.enabled_given)
                unused.push_back(entry + ": enabled = " + (selection.enabled ? "true" : "false") +
                                 " decides nothing for a package with features: each feature is on or off by the "
                                 "enabled of its own [[feature]] entry (or by its default); kept as written");
            if (!selection.values.empty())
                unused.push_back(entry + ": [package.values] decide nothing for a package with features: its "
                                 "options are set in the values of its [[feature]] entries; kept as written");
        }
        if (packages.count(id)) continue;
        // Chosen: switched on by the package entry or by one of its features.
        std::string chosen = selection.enabled ? entry : "";
        for (const auto& [feature_id, feature] : selection.features)
            if (chosen.empty() && feature.enabled)
                chosen = "[[feature]] \"" + id + "\" \"" + feature_id + "\"" +
                         line_of("feature:" + id + "\n" + feature_id);
        if (!chosen.empty())
            unused.push_back(chosen + " chooses a package of which no version is installed (a version whose "
                                      "manifest is refused is left out): it takes no part, and the game starts "
                                      "without it");
    }
}

// The names a package version has, each looked up once: its features, and
// the options and resources of each feature, in manifest order for the lines.
struct PackageNames {
    std::vector<std::string> features;
    std::set<std::string> feature_set;
    std::map<std::string, std::vector<std::string>> options, resources;
    std::set<std::pair<std::string, std::string>> option_set, resource_set;

    explicit PackageNames(const ModPackage& package) {
        for (const ModFeature& f : package.features)
            if (!f.legacy && feature_set.insert(f.id).second) features.push_back(f.id);
        for (const ModOption& o : package.options)
            if (option_set.emplace(o.feature, o.id).second) options[o.feature].push_back(o.id);
        for (const ModResource& r : package.resources)
            if (resource_set.emplace(r.feature, r.id).second) resources[r.feature].push_back(r.id);
    }
};

std::string names_list(const char* what, const std::vector<std::string>* names) {
    if (!names || names->empty()) return " (it has none)";
    return std::string(" (its ") + what + ": " + diag_list_join(*names, ", ") + ")";
}

// Option values of one entry that name no option of `feature_id`.
void note_unknown_options(const std::string& entry, const std::string& owner, const std::string& feature_id,
                          const std::map<std::string, std::string>& values, const ModValuesWritten& written,
                          const PackageNames& names, DiagList& unknown) {
    for (const auto& [key, value] : values) {
        if (names.option_set.count({feature_id, key})) continue;
        const auto options = names.options.find(feature_id);
        const ModValueWritten* given = value_as_written(values, written, key);
        diag_list_add(&unknown, entry + ": " + key_shown(key) + " = " + state_value_shown(value, given) +
                                    (given ? " at line " + std::to_string(given->line) : std::string()) + ": " +
                                    owner + " has no option " + value_quote(key) +
                                    names_list("options", options == names.options.end() ? nullptr : &options->second));
    }
}

// The names of the file that the selected version of their package does not
// have: a feature id, an option of a feature, a resource of one. Each decides
// nothing, and is kept so that the file's next rewrite still holds it.
void note_unknown_names(const ModPackageMap& packages, const std::map<std::string, ModSelection>& selections,
                        const EntryLines& at, DiagList& unknown) {
    const auto line_of = [&](const std::string& key) {
        const auto it = at.seen.find(key);
        return it == at.seen.end() ? std::string() : " at line " + std::to_string(it->second);
    };
    for (const auto& [id, selection] : selections) {
        const ModPackage* package = find_selected(packages, id, selection);
        if (!package) continue;  // named where a choice of it is named
        const PackageNames names(*package);
        const std::string of = value_quote(id) + " " + value_shown(package->version);
        const bool legacy = is_legacy_package(*package);
        if (legacy)
            note_unknown_options("[[package]] " + value_quote(id) + line_of("package:" + id), of, "legacy",
                                 selection.values, selection.values_written, names, unknown);
        for (const auto& [feature_id, feature] : selection.features) {
            const std::string entry =
                "[[feature]] " + value_quote(id) + " " + value_quote(feature_id) + line_of("feature:" + id + "\n" + feature_id);
            if (legacy) {
                diag_list_add(&unknown, entry + ": " + of + " has no features of its own: it is on or off by the "
                                                           "enabled of its [[package]] entry, its options set in "
                                                           "[package.values]");
                continue;
            }
            if (!names.feature_set.count(feature_id)) {
                diag_list_add(&unknown, entry + ": " + of + " has no feature " + value_quote(feature_id) +
                                            names_list("features", &names.features));
                continue;
            }
            const std::string owner = "feature " + value_quote(feature_id);
            note_unknown_options(entry, owner, feature_id, feature.values, feature.values_written, names, unknown);
            for (const auto& [key, path] : feature.resources) {
                if (names.resource_set.count({feature_id, key})) continue;
                const auto resources = names.resources.find(feature_id);
                diag_list_add(&unknown, entry + ": resource " + key_shown(key) + ": " + owner +
                                            " has no resource " + value_quote(key) +
                                            names_list("resources", resources == names.resources.end()
                                                                        ? nullptr
                                                                        : &resources->second));
            }
        }
    }
}

const TomlArray* entries(const TomlValue& root, const char* key) {
    return root.contains(key) ? &toml_find(root, key).as_array() : nullptr;
}

// An array of tables always has an element under a [[name]] header; any
// other array of entries stands in brackets.
ModStateFilePlace::Entries entries_place(const TomlValue& root, const char* key) {
    ModStateFilePlace::Entries place;
    if (!root.contains(key)) return place;
    const TomlValue& array = toml_find(root, key);
    const TomlArray& elements = array.as_array();
    if (!elements.empty() && !in_braces(elements.front())) return place;
    place.in_brackets = true;
    place.empty = elements.empty();
    place.after_last = elements.empty() ? array.written_begin() + 1 : elements.back().written_end();
    return place;
}

}  // namespace

bool ModPackageManager::load_state(std::string* error) {
    selections.clear();
    state_notes.clear();
    state_unused.clear();
    state_unknown = DiagList{};
    state_unread_keys = DiagList{};
    state_unreadable = false;
    state_file = {};
    const fs::path path = root / "state.toml";
    const auto failed = [&](const std::string& reason) {
        state_unreadable = true;
        if (error) *error = value_shown(path) + ": " + reason;
        return false;
    };
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return true;
    // Any other failure to look counts as unreadable, so that the file is
    // never replaced by a selection that did not come from it.
    if (ec) return failed("cannot check file: " + ec.message());
    TomlValue doc;
    std::string why;
    bool empty = false;
    if (toml_read_file(path, k_toml_config_max_bytes, &doc, &why, &empty) != TomlFileRead::Parsed) return failed(why);
    if (empty) return failed("it is empty (a state file begins with its format_version)");
    try {
        const char* k_format_rule = "unsupported state format_version (1 or 2)";
        if (!doc.contains("format_version") || !toml_find(doc, "format_version").is_integer())
            fail_key(doc, "format_version", k_format_rule);
        const int64_t format_version = toml_find<int64_t>(doc, "format_version");
        if (format_version != 1 && format_version != 2) fail_key(doc, "format_version", k_format_rule);
        const std::string text(doc.written());
        EntryLines at{toml_lines(doc), {}, &state_notes, text, &state_unread_keys};
        // The first format has no [[feature]] entries: they are named, and kept.
        if (format_version == 1)
            note_unread_keys(doc, {"format_version", "package"}, "", state_unread_keys);
        else
            note_unread_keys(doc, {"format_version", "package", "feature"}, "", state_unread_keys);
        // Every entry is read, so that the line names each mistake of the
        // file; one mistake refuses the file all the same.
        std::string mistakes;
        const auto each = [&](const TomlValue& entry, auto read) {
            try {
                read(entry, selections, at);
            } catch (const StateKeyMistake& e) {
                mistakes += (mistakes.empty() ? "" : "; ") + std::string(e.what());
            } catch (const std::exception& e) {
                std::string why = e.what();
                why = why.substr(0, why.find('\n'));
                mistakes += (mistakes.empty() ? "" : "; ") + std::string("line ") +
                            std::to_string(toml_line(at.lines, entry)) + ": " + why;
            }
        };
        if (const TomlArray* packages_in = entries(doc, "package")) {
            for (const TomlValue& entry : *packages_in) each(entry, read_package_entry);
        }
        if (format_version == 2) {
            if (const TomlArray* features_in = entries(doc, "feature")) {
                for (const TomlValue& entry : *features_in) each(entry, read_feature_entry);
            }
        }
        if (!mistakes.empty()) {
            selections.clear();
            state_unread_keys = DiagList{};
            return failed(mistakes);
        }
        state_file.format = key_place(toml_find(doc, "format_version"), std::to_string(format_version));
        state_file.packages = entries_place(doc, "package");
        state_file.features = entries_place(doc, "feature");
        state_file.text = text;
        note_unused(packages, selections, at, state_unused);
        note_unknown_names(packages, selections, at, state_unknown);
    } catch (const std::exception& e) {
        state_file = {};
        state_unread_keys = DiagList{};
        return failed(e.what());
    }
    return true;
}

}  // namespace VandrelV4
