// Small text helpers shared by the input file readers.
#pragma once
#include <string>

namespace input_text {

// Ignores the locale and takes negative char values, such as UTF-8 bytes, which isspace() does not
// accept.
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    // For an all-blank string b has reached e, so this gives an empty string.
    return s.substr(b, e - b);
}

inline std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

inline bool iequals(const std::string& a, const char* b) { return lower(a) == lower(b); }

}  // namespace input_text
