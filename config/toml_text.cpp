#include "config/toml_text.h"

#include <cstdio>

#include "platform/value_text.h"

namespace VandrelV4 {

std::string toml_basic_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04X", u);
                out += esc;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

bool toml_is_bare_key(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace VandrelV4

namespace VandrelV4 {

std::string toml_text_shown(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

std::string toml_value_shown(const toml::value& value) {
    switch (value.type()) {
    case toml::value_t::string: {
        // value_quote ends at a NUL: one inside is shown as the other
        // control characters are.
        std::string text = value.as_string().str;
        for (char& c : text)
            if (c == '\0') c = '?';
        return value_quote(text.c_str());
    }
    case toml::value_t::integer: return std::to_string(value.as_integer());
    case toml::value_t::boolean: return value.as_boolean() ? "true" : "false";
    case toml::value_t::floating: {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value.as_floating());
        return text;
    }
    case toml::value_t::array: return "an array";
    case toml::value_t::table: return "a table";
    default: return "a date or time";
    }
}

}  // namespace VandrelV4
