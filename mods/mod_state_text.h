// Private to the state file's reader and writer: keys and texts as
// <root>/state.toml writes them.
#pragma once
#include <fmt/format.h>

#include <string>

namespace VandrelV4 {

inline bool state_is_bare_key(const std::string& key) {
    return !key.empty() && key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
                               std::string::npos;
}

// A TOML basic string on one line. Control characters other than tab are
// escaped as well, so that any text reads back as written.
inline std::string state_quote_toml(const std::string& text) {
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
inline std::string state_toml_key(const std::string& key) {
    return state_is_bare_key(key) ? key : state_quote_toml(key);
}

}  // namespace VandrelV4
