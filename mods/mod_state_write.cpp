// <root>/state.toml as save_state writes it: the text the file held, with
// only what the selection changed written anew and the entries it adds
// appended, so that every key, its order, its text and the comments stand as
// the user wrote them.
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <system_error>

#include "mods/mod_packages.h"
#include "mods/mod_selection_values.h"
#include "mods/mod_state_text.h"
#include "mods/mod_value_rules.h"
#include "platform/file_atomic.h"
#include "platform/toml_file.h"
#include "platform/value_text.h"

namespace VandrelV4 {
namespace {

namespace fs = std::filesystem;

// The text read with its changes: bytes [begin, end) become `text`; changes
// at one place stand in the order they were made.
struct StateRewrite {
    struct Edit {
        size_t begin, end;
        std::string text;
    };
    const std::string& read;
    std::vector<Edit> edits;

    void replace(const ModStateKeyPlace& at, std::string text) { edits.push_back({at.begin, at.end, std::move(text)}); }
    void insert(size_t at, std::string text) { edits.push_back({at, at, std::move(text)}); }

    std::string apply() const {
        std::vector<size_t> order(edits.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return edits[a].begin < edits[b].begin; });
        // Lines added end as the file's own lines do. Texts the program writes
        // escape their line ends, so every "\n" of an edit ends a line.
        const bool crlf = read.find("\r\n") != std::string::npos;
        const auto line_ends = [&](const std::string& text) {
            if (!crlf) return text;
            std::string out;
            for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
            return out;
        };
        std::string out;
        out.reserve(read.size() + 256);
        size_t from = 0;
        for (const size_t i : order) {
            const Edit& e = edits[i];
            if (e.begin < from) continue;  // places never overlap; a stale one is left out
            out.append(read, from, e.begin - from);
            // A file that ends without a line end gets one before a line added at its end.
            if (e.begin == e.end && e.begin == read.size() && !out.empty() && out.back() != '\n')
                out += crlf ? "\r\n" : "\n";
            out += line_ends(e.text);
            from = e.end;
        }
        out.append(read, from, std::string::npos);
        return out;
    }
};

// An option value as the file gave it while it is still the choice: a number
// keeps its form ("0x10") and a boolean its type. A value changed since is
// written in the type it was given in where it has that type's form, else as
// a text.
std::string value_toml(const std::string& value, const ModValueWritten* written) {
    if (!written || written->toml.empty()) return state_quote_toml(value);
    if (written->value == value) return written->toml;
    const bool was_boolean = written->toml == "true" || written->toml == "false";
    int64_t unused = 0;
    if (was_boolean ? value == "true" || value == "false" : parse_canonical_int64(value, unused)) return value;
    return state_quote_toml(value);
}

std::string option_toml(const ModValuesWritten& written, const std::string& key, const std::string& value) {
    const auto w = written.find(key);
    return value_toml(value, w == written.end() ? nullptr : &w->second);
}

// The keys of one table of an entry that was read: a value changed since is
// written anew in its place, a key the table lacked is added to it in the
// table's own form, and a table the entry lacked is added after the entry.
template <class Text>
void rewrite_table(StateRewrite& w, const ModStateEntryPlace& entry, const ModStateTablePlace& table,
                   const char* header, const char* dotted, const std::map<std::string, std::string>& now, Text text) {
    using Form = ModStateTablePlace::Form;
    std::string added;
    bool first_in_braces = !table.has_members;
    for (const auto& [key, value] : now) {
        const auto at = table.keys.find(key);
        if (at != table.keys.end()) {
            // A value given as a table of its own ([...values.x]) has no text to replace.
            if (at->second.read != value && at->second.end > at->second.begin) w.replace(at->second, text(key, value));
            continue;
        }
        const std::string line = state_toml_key(key) + " = " + text(key, value);
        switch (table.form) {
        case Form::absent: added += (entry.in_braces ? (added.empty() ? "" : ", ") + line : line + "\n"); break;
        case Form::header: w.insert(table.after_members, line + "\n"); break;
        case Form::dotted:
            w.insert(table.after_members, table.in_braces ? ", " + std::string(dotted) + "." + line
                                                          : std::string(dotted) + "." + line + "\n");
            break;
        case Form::inline_table:
            w.insert(table.after_members, (first_in_braces ? "" : ", ") + line);
            first_in_braces = false;
            break;
        }
    }
    if (added.empty()) return;
    w.insert(entry.after_entry, entry.in_braces ? fmt::format(", {} = {{ {} }}", dotted, added)
                                                : fmt::format("[{}]\n{}", header, added));
}

// A key of an entry that was read: written anew where it changed, added
// after the entry's header where the entry lacked it and the choice is not
// what its absence means.
void rewrite_key(StateRewrite& w, const ModStateEntryPlace& entry, const char* key, const std::string& now,
                 bool wanted, const std::string& toml) {
    const auto at = entry.keys.find(key);
    if (at != entry.keys.end()) {
        if (at->second.read != now) w.replace(at->second, toml);
    } else if (wanted) {
        w.insert(entry.after_header, entry.in_braces ? ", " + std::string(key) + " = " + toml
                                                     : std::string(key) + " = " + toml + "\n");
    }
}

// An entry the file lacked, as its keys and tables, written as a [[name]]
// table or, in an array in brackets, as an inline table.
struct FreshEntry {
    using Keys = std::vector<std::pair<std::string, std::string>>;  // key, TOML text
    Keys keys;
    std::vector<std::pair<const char*, Keys>> tables;

    void table(const char* name, const std::map<std::string, std::string>& values, const ModValuesWritten* written) {
        if (values.empty()) return;
        Keys& t = tables.emplace_back(name, Keys{}).second;
        for (const auto& [key, value] : values)
            t.emplace_back(state_toml_key(key), written ? option_toml(*written, key, value) : state_quote_toml(value));
    }

    std::string as_lines(const char* array) const {
        std::string out = fmt::format("\n[[{}]]\n", array);
        for (const auto& [key, toml] : keys) out += key + " = " + toml + "\n";
        for (const auto& [name, t] : tables) {
            out += fmt::format("[{}.{}]\n", array, name);
            for (const auto& [key, toml] : t) out += key + " = " + toml + "\n";
        }
        return out;
    }

    static std::string in_braces(const Keys& keys) {
        std::string out;
        for (const auto& [key, toml] : keys) out += (out.empty() ? "" : ", ") + key + " = " + toml;
        return "{ " + out + " }";
    }

    std::string as_inline() const {
        Keys all = keys;
        for (const auto& [name, t] : tables) all.emplace_back(name, in_braces(t));
        return in_braces(all);
    }
};

// The entries of one array the file lacked: after its last element when it
// stands in brackets, else at the end of the file.
void add_entries(StateRewrite& w, const char* array, const std::vector<FreshEntry>& fresh,
                 const ModStateFilePlace::Entries& place) {
    std::string text;
    for (const FreshEntry& e : fresh) {
        if (!place.in_brackets) {
            text += e.as_lines(array);
        } else {
            text += (text.empty() && place.empty ? "" : ", ") + e.as_inline();
        }
    }
    if (!text.empty()) w.insert(place.in_brackets ? place.after_last : w.read.size(), text);
}

bool feature_enabled_now(const ModPackage* package, const std::string& feature_id, const ModFeatureSelection& f) {
    if (!f.enabled_explicit && package)
        if (const ModFeature* feature = find_feature(*package, feature_id)) return feature->default_enabled;
    return f.enabled;
}

// A selection none of whose entries the file gave is written whole.
bool read_from_file(const ModSelection& selection) {
    if (selection.place.given) return true;
    for (const auto& [feature_id, feature] : selection.features)
        if (feature.place.given) return true;
    return false;
}

std::string state_text_now(const ModPackageManager& m) {
    StateRewrite w{m.state_file.text, {}};
    std::vector<FreshEntry> packages_added, features_added;
    for (const auto& [id, selection] : m.selections) {
        // What the file gave is kept where it decides nothing (a package with
        // features, one not installed), so that a rewrite loses no choice.
        const ModPackage* package = find_selected(m.packages, id, selection);
        const bool legacy = package && is_legacy_package(*package);
        const std::string enabled = selection.enabled ? "true" : "false";
        if (selection.place.given) {
            rewrite_key(w, selection.place, "version", selection.version, !selection.version.empty(),
                        state_quote_toml(selection.version));
            rewrite_key(w, selection.place, "enabled", enabled, selection.enabled, enabled);
            rewrite_table(w, selection.place, selection.place.values, "package.values", "values", selection.values,
                          [&](const std::string& key, const std::string& value) {
                              return option_toml(selection.values_written, key, value);
                          });
        } else if (!read_from_file(selection) || !selection.version.empty() || selection.enabled ||
                   !selection.values.empty()) {
            FreshEntry& e = packages_added.emplace_back();
            e.keys.emplace_back("id", state_quote_toml(id));
            if (!selection.version.empty()) e.keys.emplace_back("version", state_quote_toml(selection.version));
            if (legacy || selection.enabled_given) e.keys.emplace_back("enabled", enabled);
            e.table("values", selection.values, &selection.values_written);
        }
        for (const auto& [feature_id, feature] : selection.features) {
            const std::string on = feature_enabled_now(package, feature_id, feature) ? "true" : "false";
            if (feature.place.given) {
                rewrite_key(w, feature.place, "enabled", on, true, on);
                rewrite_table(w, feature.place, feature.place.values, "feature.values", "values", feature.values,
                              [&](const std::string& key, const std::string& value) {
                                  return option_toml(feature.values_written, key, value);
                              });
                rewrite_table(w, feature.place, feature.place.resources, "feature.resources", "resources",
                              feature.resources,
                              [](const std::string&, const std::string& path) { return state_quote_toml(path); });
                continue;
            }
            FreshEntry& e = features_added.emplace_back();
            e.keys = {{"package_id", state_quote_toml(id)}, {"id", state_quote_toml(feature_id)}, {"enabled", on}};
            e.table("values", feature.values, &feature.values_written);
            e.table("resources", feature.resources, nullptr);
        }
    }
    if (m.state_file.text.empty()) {
        std::string out = "format_version = 2\n";
        for (const FreshEntry& e : packages_added) out += e.as_lines("package");
        for (const FreshEntry& e : features_added) out += e.as_lines("feature");
        return out;
    }
    // Features are entries of the second format: a file of the first that
    // gains one says so.
    if (!features_added.empty() && m.state_file.format.read == "1") w.replace(m.state_file.format, "2");
    add_entries(w, "package", packages_added, m.state_file.packages);
    add_entries(w, "feature", features_added, m.state_file.features);
    return w.apply();
}

}  // namespace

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

    const std::string out = state_text_now(*this);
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
