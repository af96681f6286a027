// Private to the manifest reader: key access with the manifest's two reading
// modes, and the section readers that run in order over one document.
#pragma once
#include <functional>
#include <stdexcept>
#include <string>

#include <toml.hpp>

#include "mods/mod_records.h"

namespace VandrelV4::manifest {

// Every rule failure carries only its message; the reader adds the path.
[[noreturn]] inline void fail(const char* message) { throw std::runtime_error(message); }

// Required: a missing key or another TOML type fails with the library's text.
template <class T>
T required(const toml::value& table, const char* key) {
    return toml::find<T>(table, key);
}

// Strict: absent gives the fallback; present with another type fails.
template <class T>
T strict(const toml::value& table, const char* key, T fallback) {
    return table.contains(key) ? toml::find<T>(table, key) : fallback;
}

// Lenient: absent or of another type gives the fallback.
template <class T>
T lenient(const toml::value& table, const char* key, T fallback) {
    if (!table.contains(key)) return fallback;
    const toml::value& v = table.at(key);
    try {
        return toml::get<T>(v);
    } catch (const toml::type_error&) {
        return fallback;
    }
}

// The array under `key`, or null when the key is absent.
inline const toml::array* array_or_null(const toml::value& root, const char* key) {
    return root.contains(key) ? &toml::find(root, key).as_array() : nullptr;
}

struct Document {
    const toml::value& root;
    ModPackage& out;
    // A top-level `feature` key makes the package feature-style; without it
    // every option and resource belongs to the implicit "legacy" feature.
    bool feature_style = false;
};

void read_package_keys(Document& doc);
void read_features(Document& doc);
void read_options(Document& doc);
void read_resources(Document& doc);

// Option id -> the default text of that option of one feature, for checks
// that run over the manifest's defaults. Asked only for options that exist.
std::function<std::string(const std::string&)> default_value_view(const ModPackage& package,
                                                                  std::string feature_id);

}  // namespace VandrelV4::manifest
