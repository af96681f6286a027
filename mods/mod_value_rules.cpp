#include "mods/mod_value_rules.h"

#include <cerrno>
#include <cstdlib>

namespace VandrelV4 {

bool valid_id(const std::string& id) {
    if (id.empty() || id.size() > 96) return false;
    if (id.front() == '.' || id.back() == '.') return false;
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool parse_canonical_int64(const std::string& text, int64_t& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) return false;
    out = static_cast<int64_t>(v);
    if (static_cast<size_t>(end - begin) != text.size()) return false;
    return std::to_string(v) == text;
}

bool valid_option_value(const ModOption& option, const std::string& value) {
    switch (option.type) {
    case ModOptionType::boolean:
        return value == "true" || value == "false";
    case ModOptionType::choice:
        for (const ModChoice& c : option.choices) {
            if (c.value == value) return true;
        }
        return false;
    case ModOptionType::integer:
        break;
    }
    int64_t v = 0;
    if (!parse_canonical_int64(value, v)) return false;
    if (v < option.min || v > option.max || option.step <= 0) return false;
    // Unsigned difference: the full signed range is a valid span.
    const uint64_t offset = static_cast<uint64_t>(v) - static_cast<uint64_t>(option.min);
    return offset % static_cast<uint64_t>(option.step) == 0;
}

}  // namespace VandrelV4
