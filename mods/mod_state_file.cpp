// <root>/state.toml: the saved selection, read once at start-up and written
// whole at every commit.
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>
#include <system_error>

#include "mods/mod_packages.h"
#include "mods/mod_selection_values.h"
#include "mods/mod_value_rules.h"
#include "platform/file_atomic.h"
#include "platform/toml_file.h"
#include "platform/value_text.h"

namespace VandrelV4 {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& reason) { throw std::runtime_error(reason); }

// A key that, when given, must be a table (a key of another type is refused,
// not read as absent).
const TomlTable* table_of(const TomlValue& entry, const char* key, const std::string& message) {
    if (!entry.contains(key)) return nullptr;
    const TomlValue& v = toml_find(entry, key);
    if (!v.is_table()) fail(message);
    return &v.as_table();
}

// Option values saved as TOML scalars become their text form; each keeps its
// line and, for a number or boolean, its text as written. `what` names them in
// the lines ("state option values").
std::map<std::string, std::string> read_values(const TomlValue& entry, const std::string& what,
                                               ModValuesWritten& written) {
    std::map<std::string, std::string> values;
    const TomlTable* table = table_of(entry, "values", what + " must be a table");
    if (!table) return values;
    for (const auto& [key, v] : *table) {
        std::string value;
        if (v.is_string()) {
            value = v.as_string();
        } else if (v.is_boolean()) {
            value = v.as_boolean() ? "true" : "false";
        } else if (v.is_integer()) {
            value = std::to_string(v.as_integer());
        } else {
            fail(what + " must be scalar");
        }
        written[key] = ModValueWritten{value, v.is_string() ? std::string() : v.text(), v.line()};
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

void read_package_entry(const TomlValue& entry, std::map<std::string, ModSelection>& selections, EntryLines& at) {
    if (!entry.contains("id") || !toml_find(entry, "id").is_string()) fail("invalid state package id");
    const std::string id = toml_find<std::string>(entry, "id");
    if (!valid_id(id)) fail("invalid state package id");
    ModSelection selection;
    // A key of another type is refused, not read as absent.
    if (entry.contains("enabled") && !toml_find(entry, "enabled").is_boolean())
        fail("state package enabled must be true or false");
    if (entry.contains("version") && !toml_find(entry, "version").is_string())
        fail("state package version must be a string");
    if (entry.contains("version") && toml_find(entry, "version").as_string().find('\0') != std::string::npos)
        fail("state package version holds a NUL byte");
    selection.enabled = toml_find_or<bool>(entry, "enabled", false);
    selection.enabled_given = entry.contains("enabled");
    selection.version = toml_find_or<std::string>(entry, "version", "");
    if (entry.contains("version")) selection.version_line = toml_find(entry, "version").line();
    selection.values = read_values(entry, "state option values", selection.values_written);
    const auto before = selections.find(id);
    const bool same = before != selections.end() && before->second.enabled == selection.enabled &&
                      before->second.version == selection.version && before->second.values == selection.values;
    note_again(at, "package", "package:" + id, "\"" + id + "\"", entry, same);
    selections[id] = std::move(selection);
}

void read_feature_entry(const TomlValue& entry, std::map<std::string, ModSelection>& selections, EntryLines& at) {
    // Each key of its type, or the entry is refused with the key's line.
    for (const char* key : {"package_id", "id"})
        if (!entry.contains(key) || !toml_find(entry, key).is_string()) fail("invalid state feature identity");
    const std::string package_id = toml_find<std::string>(entry, "package_id");
    const std::string id = toml_find<std::string>(entry, "id");
    if (!valid_id(package_id) || !valid_id(id)) fail("invalid state feature identity");
    ModFeatureSelection feature;
    if (!entry.contains("enabled") || !toml_find(entry, "enabled").is_boolean())
        fail("state feature enabled must be true or false");
    feature.enabled = toml_find<bool>(entry, "enabled");
    feature.enabled_explicit = true;
    feature.values = read_values(entry, "state feature option values", feature.values_written);
    if (const TomlTable* resources = table_of(entry, "resources", "state feature resources must be a table")) {
        for (const auto& [key, v] : *resources) {
            if (!valid_id(key)) fail("invalid state feature resource id");
            if (!v.is_string()) fail("state feature resource paths must be strings");
            feature.resources[key] = v.as_string();
        }
    }
    const auto& features = selections[package_id].features;
    const auto before = features.find(id);
    const bool same = before != features.end() && before->second.enabled == feature.enabled &&
                      before->second.values == feature.values && before->second.resources == feature.resources;
    note_again(at, "feature", "feature:" + package_id + "\n" + id, "\"" + package_id + "\" \"" + id + "\"", entry, same);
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

bool is_bare_key(const std::string& key) {
    return !key.empty() && key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
                               std::string::npos;
}

// A key of the file as a line names it: quoted where TOML needs the quotes.
std::string key_shown(const std::string& key) { return is_bare_key(key) ? value_shown(key) : value_quote(key); }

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

// A TOML basic string on one line. Control characters other than tab are
// escaped as well, so that any text reads back as written.
std::string quote_toml(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if ((u < 0x20 && c != '\t') || u == 0x7F) {
            out += fmt::format("\\u{:04X}", u);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Option and resource ids may hold '.', which a bare key would read as a
// nested table: such keys are quoted.
std::string toml_key(const std::string& key) { return is_bare_key(key) ? key : quote_toml(key); }

void append_table(std::string& out, const char* header, const std::map<std::string, std::string>& values) {
    if (values.empty()) return;
    out += fmt::format("[{}]\n", header);
    for (const auto& [key, value] : values) out += toml_key(key) + " = " + quote_toml(value) + "\n";
}

// An option value as the file gave it while it is still the choice: a number
// keeps its form ("0x10") and a boolean its type. A value changed since is
// written in the type it was given in where it has that type's form, else as
// a text.
std::string value_toml(const std::string& value, const ModValueWritten* written) {
    if (!written || written->toml.empty()) return quote_toml(value);
    if (written->value == value) return written->toml;
    const bool was_boolean = written->toml == "true" || written->toml == "false";
    int64_t unused = 0;
    if (was_boolean ? value == "true" || value == "false" : parse_canonical_int64(value, unused)) return value;
    return quote_toml(value);
}

void append_values(std::string& out, const char* header, const std::map<std::string, std::string>& values,
                   const ModValuesWritten& written) {
    if (values.empty()) return;
    out += fmt::format("[{}]\n", header);
    for (const auto& [key, value] : values) {
        const auto w = written.find(key);
        out += toml_key(key) + " = " + value_toml(value, w == written.end() ? nullptr : &w->second) + "\n";
    }
}

}  // namespace

bool ModPackageManager::load_state(std::string* error) {
    selections.clear();
    state_notes.clear();
    state_unused.clear();
    state_unknown = DiagList{};
    state_unreadable = false;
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
        if (!doc.contains("format_version") || !toml_find(doc, "format_version").is_integer())
            fail("unsupported state format_version");
        const int64_t format_version = toml_find<int64_t>(doc, "format_version");
        if (format_version != 1 && format_version != 2) fail("unsupported state format_version");
        EntryLines at{toml_lines(doc), {}, &state_notes};
        // Every entry is read, so that the line names each mistake of the
        // file; one mistake refuses the file all the same.
        std::string mistakes;
        const auto each = [&](const TomlValue& entry, auto read) {
            try {
                read(entry, selections, at);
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
            return failed(mistakes);
        }
        note_unused(packages, selections, at, state_unused);
        note_unknown_names(packages, selections, at, state_unknown);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    return true;
}

bool ModPackageManager::save_state(std::string* error, bool* too_large) const {
    const fs::path path = root / "state.toml";
    if (too_large) *too_large = false;
    const auto failed = [&](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    if (state_unreadable) return failed("state file could not be read; not replacing " + value_shown(path));
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return failed("cannot create mods directory: " + ec.message());

    std::string out = "format_version = 2\n";
    for (const auto& [id, selection] : selections) {
        out += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        if (!selection.version.empty()) out += "version = " + quote_toml(selection.version) + "\n";
        // What the file gave is kept where it decides nothing (a package with
        // features, one not installed), so that a rewrite loses no choice.
        const ModPackage* package = find_selected(packages, id, selection);
        const bool legacy = package && is_legacy_package(*package);
        if (legacy || selection.enabled_given) out += fmt::format("enabled = {}\n", selection.enabled);
        append_values(out, "package.values", selection.values, selection.values_written);
    }
    for (const auto& [id, selection] : selections) {
        const ModPackage* package = find_selected(packages, id, selection);
        for (const auto& [feature_id, feature] : selection.features) {
            bool enabled = feature.enabled;
            if (!feature.enabled_explicit && package) {
                if (const ModFeature* f = find_feature(*package, feature_id)) enabled = f->default_enabled;
            }
            out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(feature_id) + "\n";
            out += fmt::format("enabled = {}\n", enabled);
            append_values(out, "feature.values", feature.values, feature.values_written);
            append_table(out, "feature.resources", feature.resources);
        }
    }
    // The file must read back: a selection its reader would refuse is not
    // written, and the file keeps what it held.
    if (out.size() > k_toml_config_max_bytes) {
        if (too_large) *too_large = true;
        return failed(fmt::format("{}: not replaced: the selection takes {} bytes as written, larger than the "
                                  "{}-byte limit it is read with",
                                  value_shown(path), out.size(), k_toml_config_max_bytes));
    }
    errno = 0;
    if (!platform_write_file_atomic(path.c_str(), out.data(), out.size())) {
        return failed("cannot publish state: " + std::string(errno ? std::strerror(errno) : "write failed"));
    }
    return true;
}

}  // namespace VandrelV4
