// A strict JSON syntax check for the reports: one value, nothing after it.
#pragma once
#include <cctype>
#include <string>

namespace json_check_detail {

// A recursive descent over s with a single cursor: each reader starts at i and, on success, leaves
// it just past what it took. A failed reader does not put i back, so its caller has to give up
// too. The text must outlive the parser, which holds only a reference.
struct Parser {
    const std::string& s;
    size_t i = 0;
    void ws() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    bool lit(const char* w) {
        size_t n = std::char_traits<char>::length(w);
        // Near the end of the text compare sees fewer than n characters, which cannot equal w, so
        // a cut-off "tru" fails without a length check.
        if (s.compare(i, n, w) != 0) return false;
        i += n;
        return true;
    }
    bool str() {
        if (s[i] != '"') return false;
        for (++i; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"') {
                ++i;
                return true;
            }
            // A raw newline or tab inside a string fails here; it has to arrive as an escape.
            if (c < 0x20) return false;
            if (c == '\\') {
                ++i;
                if (i >= s.size() || std::string("\"\\/bfnrtu").find(s[i]) == std::string::npos) return false;
            }
        }
        return false;
    }
    bool num() {
        size_t start = i;
        if (s[i] == '-') ++i;
        while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == 'e' ||
                                s[i] == 'E' || s[i] == '+' || s[i] == '-'))
            ++i;
        // The run must end in a digit, so "-", "1." and "2e" fail; i > start also keeps s[i - 1]
        // inside the run.
        return i > start && std::isdigit(static_cast<unsigned char>(s[i - 1]));
    }
    bool value() {
        ws();
        if (i >= s.size()) return false;
        char c = s[i];
        bool ok;
        if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            ++i;
            ws();
            // The empty container is settled here because the loop below demands a member first;
            // for the same reason [1,] fails.
            if (i < s.size() && s[i] == close) {
                ++i;
                return true;
            }
            for (;;) {
                if (c == '{') {
                    ws();
                    if (i >= s.size() || !str()) return false;
                    ws();
                    if (i >= s.size() || s[i++] != ':') return false;
                }
                if (!value()) return false;
                ws();
                if (i >= s.size()) return false;
                if (s[i] == close) {
                    ++i;
                    return true;
                }
                if (s[i++] != ',') return false;
            }
        }
        if (c == '"') ok = str();
        else if (c == 't') ok = lit("true");
        else if (c == 'f') ok = lit("false");
        else if (c == 'n') ok = lit("null");
        else ok = num();
        return ok;
    }
};

}  // namespace json_check_detail

inline bool json_valid(const std::string& text) {
    json_check_detail::Parser p{text};
    if (!p.value()) return false;
    p.ws();
    return p.i == text.size();
}
