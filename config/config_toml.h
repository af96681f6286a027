// Private to the configuration readers: typed access to TOML tables. A key is
// read only when its table holds it; a value of the wrong TOML type, and a
// table that holds something else, raise TomlTypeError naming line and key.
#pragma once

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
#include "config/config_mistakes.h"
#include "platform/text_file.h"
#include "platform/toml_file.h"
#include "platform/value_text.h"

namespace VandrelV4::config_toml {

// The key's value, or null when the table lacks it. Throws the library's type
// error when `table` is not a table. Every lookup is noted in an open key log.
inline const TomlValue* find(const TomlValue& table, const char* key) {
    const auto& t = table.as_table();
    config_key_log::note(table, key);
    auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

// The key's value; the library's key-not-found error when it is missing.
inline const TomlValue& required(const TomlValue& table, const char* key) {
    config_key_log::note(table, key);
    return toml_find(table, key);
}

template <typename... Args>
[[noreturn]] void fail(fmt::format_string<Args...> format, Args&&... args) {
    throw std::runtime_error(fmt::format(format, std::forward<Args>(args)...));
}

// The whole file through the TOML parser. A file refused before parsing
// (unreadable, too large, not UTF-8) gives "<where>: <reason>"; the library's
// syntax errors pass unchanged. `where` is the file's path as messages show it.
inline TomlValue read_document(const std::filesystem::path& path, const std::string& where) {
    try {
        return toml_parse_file(path);
    } catch (const std::runtime_error& e) {
        fail("{}: {}", where, e.what());
    }
}

// read_document for the strict readers, with the syntax errors reworded.
inline TomlValue parse_document(const std::filesystem::path& path, const std::string& where) {
    if (std::filesystem::is_directory(path)) fail("{}: is a folder, not a configuration file", where);
    uint64_t size = 0;
    if (platform_path_kind(path.c_str(), &size) == PlatformPathKind::Regular && size == 0)
        fail("{}: the file is empty", where);
    try {
        return read_document(path, where);
    } catch (const TomlSyntaxError& e) {
        fail("TOML syntax error in {}: {}", where, e.what());
    }
}

inline std::string utf8(const std::filesystem::path& path) {
    std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// "[video] antialiasing", or "antialiasing" at the top level: a key as the
// mistakes name it.
inline std::string key_name(const TomlValue& table, std::string_view key) {
    return value_key_name(config_mistakes::table_name(table), key);
}

// A mistake in a value: while a load collects its mistakes it is noted and the
// reader goes on as if the key were not given; else it is thrown.
template <typename... Args>
void mistake(fmt::format_string<Args...> format, Args&&... args) {
    std::string text = fmt::format(format, std::forward<Args>(args)...);
    if (!config_mistakes::is_open()) throw std::runtime_error(text);
    config_mistakes::note(std::move(text));
}

// A value taken as another one than written, as its rule says (a clamp, a
// fallback): named by the start-up, no mistake.
template <typename... Args>
void taken_as(fmt::format_string<Args...> format, Args&&... args) {
    if (config_mistakes::is_open()) config_mistakes::note_adjusted(fmt::format(format, std::forward<Args>(args)...));
}

// One step of a reader: what it throws is noted while a load collects its
// mistakes (its first line), and
// the load goes on with the next step.
template <typename Step>
void step(Step&& run) {
    try {
        run();
    } catch (const std::exception& e) {
        if (!config_mistakes::is_open()) throw;
        std::string text = e.what();
        text = text.substr(0, text.find('\n'));
        config_mistakes::note(std::move(text));
        config_mistakes::note_step_stopped();
    }
}

// "line 12: [video] window_width = 7681 (a whole number from 640 to 7680)": a
// value of the key's type that its rule does not take, as written, in the form
// every configuration file's line gives it.
inline void out_of_rule(const TomlValue& table, std::string_view key, const TomlValue& value, std::string_view rule) {
    mistake("{}", value_rule_line(value.line(), key_name(table, key), toml_value_shown(value), rule));
}

// "line 4: [video] antialiasing = 1 (true or false)": a value of another TOML
// type, in the same form, with what the key takes.
inline void wrong_type(const TomlValue& table, std::string_view key, const TomlValue& value, std::string_view wanted) {
    out_of_rule(table, key, value, wanted);
}

// The typed readers: true with *out when the table holds the key with a value
// of the type; a value of another type is a mistake, and false.
inline bool read(const TomlValue& table, const char* key, bool& out) {
    const TomlValue* v = find(table, key);
    if (!v) return false;
    if (!v->is_boolean()) return wrong_type(table, key, *v, k_wanted_bool), false;
    out = v->as_boolean();
    return true;
}

// A text holds no NUL: every use of it (a name, a path, a title) would end
// there.
inline bool read(const TomlValue& table, const char* key, std::string& out) {
    const TomlValue* v = find(table, key);
    if (!v) return false;
    if (!v->is_string()) return wrong_type(table, key, *v, k_wanted_text), false;
    if (v->as_string().find('\0') != std::string::npos) {
        mistake("{} = {} holds a NUL byte", key_name(table, key), toml_value_shown(*v));
        return false;
    }
    out = v->as_string();
    return true;
}

inline bool read(const TomlValue& table, const char* key, int64_t& out) {
    const TomlValue* v = find(table, key);
    if (!v) return false;
    if (!v->is_integer()) return wrong_type(table, key, *v, k_wanted_integer), false;
    out = v->as_integer();
    return true;
}

inline bool read(const TomlValue& table, const char* key, double& out) {
    const TomlValue* v = find(table, key);
    if (!v) return false;
    // A whole number is a number too: "1" where the rule says 0 to 1.
    if (v->is_integer()) return out = static_cast<double>(v->as_integer()), true;
    if (!v->is_floating()) return wrong_type(table, key, *v, k_wanted_float), false;
    out = v->as_floating();
    return true;
}

// The array under the key, or null: absent, or of another type (a mistake).
inline const TomlArray* read_array(const TomlValue& table, const char* key) {
    const TomlValue* v = find(table, key);
    if (!v) return nullptr;
    if (!v->is_array()) return wrong_type(table, key, *v, k_wanted_array), nullptr;
    return &v->as_array();
}

// A table under the key, or null: absent, or of another type (a mistake).
inline const TomlValue* read_table(const TomlValue& table, const char* key) {
    const TomlValue* v = find(table, key);
    if (!v) return nullptr;
    if (!v->is_table()) return wrong_type(table, key, *v, k_wanted_table), nullptr;
    return v;
}

// The key must be given: its absence is a mistake.
inline bool given(const TomlValue& table, const char* key) {
    if (find(table, key)) return true;
    mistake("{} is missing", key_name(table, key));
    return false;
}

// The low 32 bits of a TOML integer, as a signed number.
inline int32_t low32(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// A 32-bit field written signed or unsigned (-1 and 4294967295 are one
// value); a value that needs more bits is refused, never cut.
inline bool read_low32(const TomlValue& table, const char* key, int32_t& out) {
    int64_t v = 0;
    if (!read(table, key, v)) return false;
    if (v < INT32_MIN || v > int64_t{UINT32_MAX}) {
        out_of_rule(table, key, *find(table, key), "a whole number of 32 bits, from -2147483648 to 4294967295");
        return false;
    }
    out = low32(v);
    return true;
}

// A hexadecimal text through parse_hex; `field` names it in the message. The
// value of another type, and a text parse_hex refuses, are mistakes.
inline bool hex_value(const TomlValue& v, std::string_view field, uint32_t& out) {
    if (!v.is_string()) {
        mistake("config field '{}': expected hex string, got {}", field, toml_value_shown(v));
        return false;
    }
    try {
        out = parse_hex(v.as_string(), field);
    } catch (const std::runtime_error& e) {
        mistake("{}", e.what());
        return false;
    }
    return true;
}

// parse_hex of a value that must convert: a mistake throws (the BIOS profile's reader).
inline uint32_t hex(const TomlValue& v, std::string_view field) {
    if (!v.is_string()) fail("config field '{}': expected hex string, got {}", field, toml_value_shown(v));
    return parse_hex(v.as_string(), field);
}

inline bool read_hex(const TomlValue& table, const char* key, std::string_view field, uint32_t& out) {
    const TomlValue* v = find(table, key);
    return v && hex_value(*v, field, out);
}

// An array of hex strings, in file order; it replaces `out` when present and
// every element converts (each one that does not is a mistake).
inline bool read_hex_list(const TomlValue& table, const char* key, std::string_view field,
                          std::vector<uint32_t>& out) {
    const TomlArray* a = read_array(table, key);
    if (!a) return false;
    std::vector<uint32_t> list;
    bool whole = true;
    for (const TomlValue& e : *a) {
        uint32_t value = 0;
        if (hex_value(e, field, value)) list.push_back(value);
        else whole = false;
    }
    if (!whole) return false;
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
