/*
 * Decides whether ids, option values, hex strings and digests are written in an accepted form.
 * valid_option_value picks its test by option type and, for integers, chains the canonical parse,
 * the range and the step grid. option_value_rule words the same three cases for messages, so a
 * change to one needs a matching change in the other.
 */
#include "mods/mod_value_rules.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/diag_text.h"
#include "platform/value_text.h"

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
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // refuse a good number.
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE) return false;
    out = static_cast<int64_t>(v);
    if (static_cast<size_t>(end - begin) != text.size()) return false;
    // Printing the number back catches what strtoll tolerates: "+5", " 5", "007" and "-0" all
    // convert, but print as "5", "5", "7" and "0".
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
    // The range tests run first, so on_step_grid sees a value no lower than min and its unsigned
    // difference is the true distance.
    return v >= option.min && v <= option.max && on_step_grid(v, option.min, option.step);
}

std::string option_value_rule(const ModOption& option) {
    switch (option.type) {
    case ModOptionType::boolean:
        return "true or false";
    case ModOptionType::choice: {
        std::vector<std::string> choices;
        for (const ModChoice& c : option.choices) choices.push_back(value_quote(c.value));
        return "one of " + diag_list_join(choices, ", ");
    }
    case ModOptionType::integer:
        break;
    }
    std::string rule = "a whole number from " + std::to_string(option.min) + " to " + std::to_string(option.max);
    if (option.step != 1) rule += " in steps of " + std::to_string(option.step) + " from " + std::to_string(option.min);
    return rule;
}

bool on_step_grid(int64_t value, int64_t min, int64_t step) {
    if (step < 1) return false;
    // Unsigned difference: the full signed range is a valid span.
    const uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(min);
    return offset % static_cast<uint64_t>(step) == 0;
}

// Separators are dropped before pairing, so they may even split a byte: "0A_f f" gives 0A FF. An
// odd count leaves `out` untouched, but a bad digit leaves the bytes decoded before it.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out) {
    std::string digits;
    for (const char c : text) {
        if (c != '_' && !std::isspace(static_cast<unsigned char>(c))) digits.push_back(c);
    }
    if (digits.size() % 2 != 0) return false;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int high = nibble(digits[i]);
        const int low = nibble(digits[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

bool is_exact_sha256(const std::string& text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace VandrelV4
