// TOML documents read from files, and the one instantiation of the parser.
#include "platform/toml_file.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/text_file.h"
#include "platform/value_text.h"

template toml::value toml::parse<toml::discard_comments, std::unordered_map, std::vector>(std::istream& is,
                                                                                           const std::string& fname);

namespace {

struct NestingScan {
    std::string_view text;
    size_t at = 0;
    size_t line = 1;
};

// Steps past the string whose opening quote is at `s.at`: a basic or literal
// string ends at its closing quote (one left open, at the end of its line), a
// multi-line one at its closing triple quote, which may follow up to two
// quotes of its own text.
void skip_string(NestingScan& s) {
    const std::string_view text = s.text;
    const char quote = text[s.at];
    const bool basic = quote == '"';
    const std::string_view triple = basic ? "\"\"\"" : "'''";
    if (text.substr(s.at, 3) == triple) {
        s.at += 3;
        while (s.at < text.size()) {
            const char c = text[s.at];
            if (text.substr(s.at, 3) == triple) {
                s.at += 3;
                for (int extra = 0; extra < 2 && s.at < text.size() && text[s.at] == quote; ++extra) ++s.at;
                return;
            }
            if (c == '\n') ++s.line;
            if (basic && c == '\\' && s.at + 1 < text.size()) {
                if (text[s.at + 1] == '\n') ++s.line;
                ++s.at;
            }
            ++s.at;
        }
        return;
    }
    ++s.at;
    while (s.at < text.size()) {
        const char c = text[s.at];
        if (c == '\n') return;
        if (basic && c == '\\' && s.at + 1 < text.size() && text[s.at + 1] != '\n') ++s.at;
        ++s.at;
        if (c == quote) return;
    }
}

}  // namespace

size_t toml_nesting_excess_line(std::string_view text, int limit) {
    enum class Mode { LineStart, Header, Key, Value, Rest };
    // Open arrays and inline tables, each with the parts of the key of the
    // inline-table member being read (0 for arrays).
    std::vector<std::pair<char, int>> open;
    NestingScan s{text};
    Mode mode = Mode::LineStart;
    int header_depth = 0, depth = 0, key_parts = 0;
    while (s.at < text.size()) {
        const char c = text[s.at];
        if (c == '\n') {
            ++s.line;
            ++s.at;
            if (open.empty()) {
                mode = Mode::LineStart;
                depth = header_depth;
            }
            continue;
        }
        if (c == '#') {
            while (s.at < text.size() && text[s.at] != '\n') ++s.at;
            continue;
        }
        // A quoted key is one part of its key, whatever it holds; a string
        // value adds nothing.
        if (c == '"' || c == '\'') {
            skip_string(s);
            continue;
        }
        switch (mode) {
        case Mode::LineStart:
            if (c == ' ' || c == '\t' || c == '\r') break;
            if (c == '[') {
                const bool array_of_tables = s.at + 1 < text.size() && text[s.at + 1] == '[';
                s.at += array_of_tables ? 2 : 1;
                key_parts = array_of_tables ? 2 : 1;
                depth = 0;
                mode = Mode::Header;
                continue;
            }
            mode = Mode::Key;
            key_parts = 1;
            continue;  // the same character, as the key's first
        case Mode::Header:
            if (c == '.') ++key_parts;
            if (c == ']') {
                header_depth = depth = key_parts;
                key_parts = 0;
                mode = Mode::Rest;
            }
            break;
        case Mode::Key:
            if (c == '.') ++key_parts;
            if (c == '=') {
                depth += key_parts;
                if (!open.empty()) open.back().second = key_parts;
                key_parts = 0;
                mode = Mode::Value;
            } else if (c == '}' && !open.empty() && open.back().first == '{') {
                open.pop_back();
                --depth;
                key_parts = 0;
                mode = Mode::Value;
            }
            break;
        case Mode::Value:
            if (c == '[' || c == '{') {
                ++depth;
                open.emplace_back(c, 0);
                if (c == '{') {
                    mode = Mode::Key;
                    key_parts = 1;
                }
            } else if (!open.empty() && ((c == ']' && open.back().first == '[') || (c == '}' && open.back().first == '{'))) {
                depth -= open.back().second + 1;
                open.pop_back();
            } else if (c == ',' && !open.empty() && open.back().first == '{') {
                depth -= open.back().second;
                open.back().second = 0;
                mode = Mode::Key;
                key_parts = 1;
            }
            break;
        case Mode::Rest:
            break;
        }
        if (depth + key_parts > limit) return s.line;
        ++s.at;
    }
    return 0;
}

namespace {

// The file's text, checked as the parser needs it; Parsed stands for read.
TomlFileRead read_checked_text(const std::filesystem::path& path, size_t max_bytes, std::string& text,
                               std::string& why) {
    switch (platform_read_file(path.c_str(), max_bytes, text, why)) {
    case PlatformReadResult::Read: break;
    case PlatformReadResult::Missing: why = "cannot open: No such file or directory"; return TomlFileRead::Missing;
    case PlatformReadResult::Failed: return TomlFileRead::Unread;
    }
    const size_t bad = utf8_valid_prefix(text);
    if (bad != text.size()) {
        why = "not valid UTF-8 at byte " + std::to_string(bad);
        return TomlFileRead::Malformed;
    }
    if (const size_t line = toml_nesting_excess_line(text)) {
        why = "nested deeper than " + std::to_string(k_toml_nesting_max) + " levels at line " + std::to_string(line) +
              " (arrays, inline tables, table names and dotted keys together)";
        return TomlFileRead::Malformed;
    }
    return TomlFileRead::Parsed;
}

toml::value parse_text(std::string text, const std::filesystem::path& path) {
    std::istringstream in(std::move(text));
    // The name goes into every value the parser makes; the callers name the
    // whole path in their own lines, so the file name alone stands in it.
    return toml::parse(in, path.filename().string());
}

}  // namespace

toml::value toml_parse_file(const std::filesystem::path& path, size_t max_bytes) {
    std::string text, why;
    if (read_checked_text(path, max_bytes, text, why) != TomlFileRead::Parsed) throw std::runtime_error(why);
    return parse_text(std::move(text), path);
}

TomlFileRead toml_read_file(const std::filesystem::path& path, size_t max_bytes, toml::value* doc, std::string* why,
                            bool* empty) {
    std::string text, reason;
    const TomlFileRead read = read_checked_text(path, max_bytes, text, reason);
    if (empty) *empty = read == TomlFileRead::Parsed && text.empty();
    if (read == TomlFileRead::Parsed) {
        try {
            *doc = parse_text(std::move(text), path);
            return TomlFileRead::Parsed;
        } catch (const std::exception& e) {
            reason = e.what();
            if (why) *why = std::move(reason);
            return TomlFileRead::Malformed;
        }
    }
    if (why) *why = std::move(reason);
    return read;
}

namespace {

const toml::detail::region* text_region(const toml::value& v) {
    return dynamic_cast<const toml::detail::region*>(toml::detail::get_region(v));
}

}  // namespace

TomlLines toml_lines(const toml::value& document) {
    TomlLines lines;
    const toml::detail::region* r = text_region(document);
    if (!r || !r->source()) return lines;
    lines.source = r->source();
    const std::vector<char>& text = *lines.source;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') lines.breaks.push_back(i);
    return lines;
}

size_t toml_line(const TomlLines& lines, const toml::value& v) {
    const toml::detail::region* r = text_region(v);
    if (!r || !lines.source || r->source() != lines.source) return v.location().line();
    const size_t offset = static_cast<size_t>(r->first() - r->begin());
    return 1 + static_cast<size_t>(std::lower_bound(lines.breaks.begin(), lines.breaks.end(), offset) -
                                   lines.breaks.begin());
}

std::string toml_text_shown(std::string_view text) { return value_shown(text); }

std::string toml_value_shown(const toml::value& value) {
    switch (value.type()) {
    case toml::value_t::string: return value_quote(value.as_string().str);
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
