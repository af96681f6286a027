// Private to the configuration readers: typed access to TOML tables. A key is
// read only when its table holds it; a value of the wrong TOML type, and a
// table that holds something else, raise the TOML library's own errors.
#pragma once
#include <toml.hpp>

#include <fmt/format.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/config_helpers.h"
#include "config/config_key_log.h"
#include "platform/text_file.h"
#include "platform/toml_file.h"

namespace VandrelV4::config_toml {

// The key's value, or null when the table lacks it. Throws the library's type
// error when `table` is not a table. Every lookup is noted in an open key log.
inline const toml::value* find(const toml::value& table, const char* key) {
    const auto& t = table.as_table();
    config_key_log::note(table, key);
    auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

// The key's value; the library's key-not-found error when it is missing.
inline const toml::value& required(const toml::value& table, const char* key) {
    config_key_log::note(table, key);
    return toml::find(table, key);
}

template <typename... Args>
[[noreturn]] void fail(fmt::format_string<Args...> format, Args&&... args) {
    throw std::runtime_error(fmt::format(format, std::forward<Args>(args)...));
}

// The whole file through the TOML parser. A file refused before parsing
// (unreadable, too large, not UTF-8) gives "<where>: <reason>"; the library's
// syntax errors pass unchanged. `where` is the file's path as messages show it.
inline toml::value read_document(const std::filesystem::path& path, const std::string& where) {
    try {
        return toml_parse_file(path);
    } catch (const std::runtime_error& e) {
        fail("{}: {}", where, e.what());
    }
}

// read_document for the strict readers, with the syntax errors reworded.
inline toml::value parse_document(const std::filesystem::path& path, const std::string& where) {
    if (std::filesystem::is_directory(path)) fail("{}: is a folder, not a configuration file", where);
    uint64_t size = 0;
    if (platform_path_kind(path.c_str(), &size) == PlatformPathKind::Regular && size == 0)
        fail("{}: the file is empty", where);
    try {
        return read_document(path, where);
    } catch (const toml::syntax_error& e) {
        fail("TOML syntax error in {}: {}", where, e.what());
    }
}

inline std::string utf8(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

inline bool read(const toml::value& table, const char* key, bool& out) {
    const toml::value* v = find(table, key);
    if (v) out = toml::get<bool>(*v);
    return v != nullptr;
}

inline bool read(const toml::value& table, const char* key, std::string& out) {
    const toml::value* v = find(table, key);
    if (v) out = toml::get<std::string>(*v);
    return v != nullptr;
}

inline bool read(const toml::value& table, const char* key, int64_t& out) {
    const toml::value* v = find(table, key);
    if (v) out = toml::get<int64_t>(*v);
    return v != nullptr;
}

inline bool read(const toml::value& table, const char* key, double& out) {
    const toml::value* v = find(table, key);
    if (v) out = toml::get<double>(*v);
    return v != nullptr;
}

// The low 32 bits of a TOML integer, as a signed number.
inline int32_t low32(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// A 32-bit field written signed or unsigned (-1 and 4294967295 are one
// value); a value that needs more bits is refused, never cut.
inline bool read_low32(const toml::value& table, const char* key, int32_t& out) {
    int64_t v = 0;
    if (!read(table, key, v)) return false;
    if (v < INT32_MIN || v > int64_t{UINT32_MAX})
        fail("config field '{}': {} does not fit in 32 bits (-2147483648 to 4294967295)", key, v);
    out = low32(v);
    return true;
}

inline uint32_t hex(const toml::value& v, std::string_view field) {
    return parse_hex(toml::get<std::string>(v), field);
}

inline bool read_hex(const toml::value& table, const char* key, std::string_view field, uint32_t& out) {
    const toml::value* v = find(table, key);
    if (v) out = hex(*v, field);
    return v != nullptr;
}

// An array of hex strings, in file order; it replaces `out` when present.
inline bool read_hex_list(const toml::value& table, const char* key, std::string_view field,
                          std::vector<uint32_t>& out) {
    const toml::value* v = find(table, key);
    if (!v) return false;
    std::vector<uint32_t> list;
    for (const toml::value& e : v->as_array()) list.push_back(hex(e, field));
    out = std::move(list);
    return true;
}

// Guest addresses that differ only in the segment bits name one site.
inline uint32_t physical(uint32_t address) {
    return address & 0x1FFFFFFFu;
}

// Tracks the physical sites of one list while it is read.
class SiteSet {
public:
    bool insert(uint32_t address) { return m_sites.insert(physical(address)).second; }

private:
    std::unordered_set<uint32_t> m_sites;
};

}  // namespace VandrelV4::config_toml
