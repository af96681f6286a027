// Private to the manifest reader: key access with the manifest's two reading
// modes, and the section readers that run in order over one document.
#pragma once
#include <functional>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mods/mod_records.h"
#include "mods/mod_value_rules.h"
#include "platform/toml_file.h"

namespace VandrelV4::manifest {

// Every rule failure carries only its message; the reader adds the path.
[[noreturn]] inline void fail(const char* message) { throw std::runtime_error(message); }

// A rule the value of `key` in `table` breaks, named with its line, the key
// and the value as written: "line 3: id = \"Pkg\": invalid package id (...)".
// A key not given is named with the table's line: "line 9: offset (not given)".
[[noreturn]] void fail_key(const TomlValue& table, const char* key, const std::string& rule);

// What an id refused by "invalid or duplicate ... id" breaks: the id rule, or
// being given once.
inline std::string id_mistake(const std::string& id) {
    return valid_id(id) ? " (given before: an id names one entry)" : k_id_rule;
}

// A text of the manifest holds no NUL: every use of it would end there.
template <class T>
const T& whole_text(const T& value, const TomlValue& table, const char* key) {
    if constexpr (std::is_same_v<T, std::string>)
        if (value.find('\0') != std::string::npos) fail_key(table, key, "a text here holds no NUL byte");
    return value;
}

// Required: a missing key or another TOML type fails with the library's text.
template <class T>
T required(const TomlValue& table, const char* key) {
    T value = toml_find<T>(table, key);
    whole_text(value, table, key);
    return value;
}

// Strict: absent gives the fallback; present with another type fails.
template <class T>
T strict(const TomlValue& table, const char* key, T fallback) {
    return table.contains(key) ? required<T>(table, key) : fallback;
}

// The lenient keys of another type met while one manifest is read: the
// reader names them once the manifest is accepted.
std::vector<std::string>& lenient_notes();

// "true or false", "a whole number", "a text in quotes": the type a lenient key wants.
template <class T>
constexpr const char* wanted_type() {
    if constexpr (std::is_same_v<T, bool>) return "true or false";
    else if constexpr (std::is_same_v<T, int64_t>) return "a whole number";
    else return "a text in quotes";
}

template <class T>
std::string fallback_text(const T& fallback) {
    if constexpr (std::is_same_v<T, bool>) return fallback ? "true" : "false";
    else if constexpr (std::is_same_v<T, int64_t>) return std::to_string(fallback);
    else return "\"" + std::string(fallback) + "\"";
}

// Lenient: absent or of another type gives the fallback; a value of another
// type is named ("line 12: default_enabled = \"true\" is not true or false, so
// it is taken as false").
template <class T>
T lenient(const TomlValue& table, const char* key, T fallback) {
    if (!table.contains(key)) return fallback;
    const TomlValue& v = table.at(key);
    try {
        T value = toml_get<T>(v);
        whole_text(value, table, key);
        return value;
    } catch (const TomlTypeError&) {
        lenient_notes().push_back("line " + std::to_string(v.line()) + ": " + key + " = " +
                                  toml_value_shown(v) + " is not " + wanted_type<T>() + ", so it is taken as " +
                                  fallback_text(fallback));
        return fallback;
    }
}

// The array under `key`, or null when the key is absent.
inline const TomlArray* array_or_null(const TomlValue& root, const char* key) {
    return root.contains(key) ? &toml_find(root, key).as_array() : nullptr;
}

struct Document {
    const TomlValue& root;
    ModPackage& out;
    // A top-level `feature` key makes the package feature-style; without it
    // every option and resource belongs to the implicit "legacy" feature.
    bool feature_style = false;
    // Keys that no reader knows, as "<table>.<key>"; they do not fail the
    // manifest, and the reader logs them once the manifest is accepted.
    std::vector<std::string> unknown_keys;
    // The features and options read so far, so that each reference is one
    // lookup and a manifest costs what its length does.
    std::unordered_set<std::string> feature_ids;
    std::map<std::pair<std::string, std::string>, size_t> option_at;  // (feature, id) -> index in out.options
};

inline bool has_feature(const Document& doc, const std::string& feature) { return doc.feature_ids.count(feature) != 0; }

// The option `id` of `feature` read so far, or null.
inline const ModOption* option_of(const Document& doc, const std::string& feature, const std::string& id) {
    const auto it = doc.option_at.find({feature, id});
    return it == doc.option_at.end() ? nullptr : &doc.out.options[it->second];
}

using KnownKeys = std::initializer_list<std::string_view>;

// Notes every key of `table` outside `known` as "<where>.<key>".
void note_unknown_keys(Document& doc, const TomlValue& table, std::string_view where, KnownKeys known);
// Tables whose keys are a closed list: the first key outside `known` (in the
// library's order) fails with "<name> has unknown field: <key>".
void check_closed(const TomlValue& table, KnownKeys known, const char* name);
// "<name>[<index>]": one table of an array of tables, for the unknown-key notes.
std::string table_name(std::string_view name, size_t index);

void read_package_keys(Document& doc);
void read_features(Document& doc);
void read_options(Document& doc);
void read_resources(Document& doc);
void read_constraints(Document& doc);
void read_patches(Document& doc);
void read_overlays(Document& doc);
void read_plugins(Document& doc);
void read_derived_discs(Document& doc);

// The conditions of one entry: `when_option`/`when_value` and the `when`
// table merged, each naming an option of `feature` and a value it allows.
// `kind` ("patch", "overlay", ...) begins the messages.
void read_conditions(const Document& doc, const TomlValue& table, const std::string& feature,
                     std::map<std::string, std::string>& conditions, const char* kind);

// Option id -> the default text of that option of one feature, for checks
// that run over the manifest's defaults. Asked only for options that exist.
std::function<std::string(const std::string&)> default_value_view(const Document& doc, std::string feature_id);

}  // namespace VandrelV4::manifest
