// TOML documents read from files: the one file that includes the TOML
// library, which fills the program's own document in one pass.
#include "platform/toml_file.h"

#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/text_file.h"
#include "platform/value_text.h"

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

const std::string k_no_key;

// Text as a line shows it: control characters as '?', at most `max` bytes
// (cut before a character, not inside one) then "...".
std::string cut_shown(std::string_view text, size_t max) {
    if (text.size() <= max) return toml_text_shown(text);
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return toml_text_shown(text.substr(0, end)) + "...";
}

std::string key_shown(std::string_view key) { return cut_shown(key, 64); }

std::string line_place(size_t line) { return line ? "line " + std::to_string(line) + ": " : std::string(); }

// "line 4: package.id = 7": a value as the errors about it begin.
std::string value_place(const TomlValue& v) {
    if (v.key().empty()) return line_place(v.line()) + "the document";
    return line_place(v.line()) + key_shown(v.key()) + " = " + toml_value_shown(v);
}

// "line 4: package.id = 7 is not a text in quotes"; a table or an array is
// named by its kind ("line 5: target is a table, not an array [ ... ]").
[[noreturn]] void wrong_type(const TomlValue& v, const char* wanted) {
    if ((v.is_table() || v.is_array()) && !v.key().empty())
        throw TomlTypeError(line_place(v.line()) + key_shown(v.key()) + " is " + toml_value_shown(v) + ", not " + wanted);
    throw TomlTypeError(value_place(v) + " is not " + wanted);
}

}  // namespace

TomlValue::TomlValue() = default;

TomlValue::TomlValue(const TomlValue& other)
    : m_type(other.m_type), m_boolean(other.m_boolean), m_line(other.m_line), m_integer(other.m_integer),
      m_floating(other.m_floating), m_text(other.m_text), m_key(other.m_key),
      m_array(other.m_array),
      m_table(other.m_table ? std::make_unique<TomlTable>(*other.m_table) : nullptr) {}

TomlValue::TomlValue(TomlValue&& other) noexcept = default;
TomlValue& TomlValue::operator=(TomlValue&& other) noexcept = default;
TomlValue::~TomlValue() = default;

TomlValue& TomlValue::operator=(const TomlValue& other) {
    if (this != &other) *this = TomlValue(other);
    return *this;
}

const TomlTable& TomlValue::as_table() const {
    static const TomlTable k_empty;
    if (!is_table()) wrong_type(*this, k_wanted_table);
    return m_table ? *m_table : k_empty;
}

const TomlArray& TomlValue::as_array() const {
    if (!is_array()) wrong_type(*this, k_wanted_array);
    return m_array;
}

const std::string& TomlValue::as_string() const {
    if (!is_string()) wrong_type(*this, k_wanted_text);
    return m_text;
}

int64_t TomlValue::as_integer() const {
    if (!is_integer()) wrong_type(*this, k_wanted_integer);
    return m_integer;
}

double TomlValue::as_floating() const {
    if (!is_floating()) wrong_type(*this, k_wanted_float);
    return m_floating;
}

bool TomlValue::as_boolean() const {
    if (!is_boolean()) wrong_type(*this, k_wanted_bool);
    return m_boolean;
}

const std::string& TomlValue::key() const { return m_key ? *m_key : k_no_key; }

bool TomlValue::contains(std::string_view key) const { return is_table() && m_table && m_table->contains(key); }

const TomlValue& TomlValue::at(std::string_view key) const {
    const TomlTable& t = as_table();
    const auto it = t.find(key);
    if (it != t.end()) return it->second;
    // A table's line is that of its name, or of its first key.
    const std::string name = this->key().empty() ? std::string(key) : this->key() + "." + std::string(key);
    throw TomlTypeError(line_place(m_line) + key_shown(name) + " is missing");
}

TomlTable::const_iterator TomlTable::find(std::string_view key) const {
    if (m_index.empty()) {
        for (auto it = begin(); it != end(); ++it)
            if (it->first == key) return it;
        return end();
    }
    const auto it = m_index.find(key);
    return it == m_index.end() ? end() : m_members.begin() + static_cast<std::ptrdiff_t>(it->second);
}

template <>
bool toml_get<bool>(const TomlValue& v) {
    return v.as_boolean();
}
template <>
std::string toml_get<std::string>(const TomlValue& v) {
    return v.as_string();
}
template <>
int64_t toml_get<int64_t>(const TomlValue& v) {
    return v.as_integer();
}
template <>
double toml_get<double>(const TomlValue& v) {
    return v.as_floating();
}
template <>
std::vector<std::string> toml_get<std::vector<std::string>>(const TomlValue& v) {
    std::vector<std::string> out;
    for (const TomlValue& e : v.as_array()) out.push_back(e.as_string());
    return out;
}
template <>
std::map<std::string, std::string> toml_get<std::map<std::string, std::string>>(const TomlValue& v) {
    std::map<std::string, std::string> out;
    for (const auto& [key, e] : v.as_table()) out[key] = e.as_string();
    return out;
}
template <>
int toml_get<int>(const TomlValue& v) {
    const int64_t value = v.as_integer();
    if (value < INT32_MIN || value > INT32_MAX)
        throw TomlTypeError(value_place(v) + " does not fit in 32 bits (-2147483648 to 2147483647)");
    return static_cast<int>(value);
}

// The library's document into the program's: every value with its line and,
// for a number or date, its text as written. The library gives a place as
// line and column in characters; a line of ASCII is its bytes, any other is
// indexed once, so the whole costs what the file's length does.
struct TomlFill {
    static constexpr size_t k_table_scanned_max = 8;
    std::string_view text;
    std::vector<size_t> line_start;
    std::vector<uint8_t> line_kind;                                 // per line: 0 not looked at, 1 ASCII, 2 other
    std::unordered_map<size_t, std::vector<size_t>> char_offsets;  // lines not all ASCII: each character's byte

    explicit TomlFill(std::string_view source) : text(source) {
        line_start.push_back(0);
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') line_start.push_back(i + 1);
        line_kind.assign(line_start.size(), 0);
    }

    size_t line_end(size_t line) const {
        return line < line_start.size() ? line_start[line] - 1 : text.size();
    }

    // The byte offset of a library position (line and column from 1).
    size_t offset(const toml::source_position& p) {
        if (p.line == 0 || p.line > line_start.size()) return text.size();
        const size_t start = line_start[p.line - 1], end = line_end(p.line);
        uint8_t& kind = line_kind[p.line - 1];
        if (kind == 0) {
            kind = 1;
            for (size_t i = start; i < end && kind == 1; ++i)
                if (static_cast<unsigned char>(text[i]) >= 0x80) kind = 2;
            if (kind == 2) {
                std::vector<size_t>& chars = char_offsets[p.line];
                for (size_t i = start; i < end; ++i)
                    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) chars.push_back(i);
            }
        }
        const size_t column = p.column ? p.column - 1 : 0;
        if (kind == 1) return std::min(start + column, end);
        const std::vector<size_t>& chars = char_offsets[p.line];
        return column < chars.size() ? chars[column] : end;
    }

    // The text of a value's region, on its first line.
    std::string written(const toml::source_region& r) {
        const size_t from = offset(r.begin);
        size_t to = r.end.line == r.begin.line ? offset(r.end) : line_end(r.begin.line);
        if (to < from) to = from;
        return std::string(text.substr(from, to - from));
    }

    // The library's tree is emptied as the program's grows, so that its memory
    // serves the new one.
    TomlValue document(toml::table& doc) {
        TomlValue out;
        fill(out, doc, nullptr);
        out.m_line = 0;
        return out;
    }

    void fill(TomlValue& out, toml::node& node, const std::shared_ptr<const std::string>& key) {
        out.m_line = node.source().begin.line;
        out.m_key = key;
        if (toml::table* t = node.as_table()) {
            out.m_type = TomlType::Table;
            out.m_table = std::make_unique<TomlTable>();
            out.m_table->m_members.reserve(t->size());
            const bool indexed = t->size() > k_table_scanned_max;
            for (auto& [k, v] : *t) {
                std::string name(k.str());
                auto member_key = std::make_shared<const std::string>(key ? *key + "." + name : name);
                if (indexed) out.m_table->m_index.emplace(name, out.m_table->m_members.size());
                out.m_table->m_members.emplace_back(std::move(name), TomlValue());
                fill(out.m_table->m_members.back().second, v, member_key);
            }
            t->clear();
        } else if (toml::array* a = node.as_array()) {
            out.m_type = TomlType::Array;
            out.m_array.resize(a->size());
            for (size_t i = 0; i < a->size(); ++i) fill(out.m_array[i], *a->get(i), key);
            a->clear();
        } else if (const auto* s = node.as_string()) {
            out.m_type = TomlType::String;
            out.m_text = s->get();
        } else if (const auto* n = node.as_integer()) {
            out.m_type = TomlType::Integer;
            out.m_integer = n->get();
            out.m_text = written(node.source());
        } else if (const auto* f = node.as_floating_point()) {
            out.m_type = TomlType::Float;
            out.m_floating = f->get();
            out.m_text = written(node.source());
        } else if (const auto* b = node.as_boolean()) {
            out.m_type = TomlType::Boolean;
            out.m_boolean = b->get();
            out.m_text = b->get() ? "true" : "false";
        } else {
            out.m_type = TomlType::Date;
            out.m_text = written(node.source());
        }
    }
};

namespace {

// The library's syntax error in this program's words, on one line: a number
// that does not fit quotes the number as written, and its key when it has one.
TomlSyntaxError syntax_error(TomlFill& fill, const toml::parse_error& e) {
    const size_t line = e.source().begin.line;
    std::string what(e.description());
    if (what.rfind("Error while parsing ", 0) == 0) {
        const size_t colon = what.find(": ");
        if (colon != std::string::npos)
            what = what.substr(colon + 2) + " (in " + what.substr(20, colon - 20) + ")";
    }
    // A number too long for the library to look at (over 126 characters) is
    // one too large as well.
    const bool too_long = what.find("numeric value too long") != std::string::npos;
    const bool too_large = too_long || what.find("is not representable in") != std::string::npos ||
                           what.find("could not be interpreted as a value") != std::string::npos;
    const bool quoted = too_large && line >= 1 && line <= fill.line_start.size();
    if (quoted) {
        const std::string_view text = fill.text;
        const size_t start = fill.line_start[line - 1];
        const auto separator = [](char c) { return c == ' ' || c == '\t' || c == '=' || c == ',' || c == '[' || c == '{'; };
        const size_t line_end = fill.line_end(line);
        // The library names the place after the number, or one inside it.
        const auto ends = [&](char c) { return separator(c) || c == ']' || c == '}' || c == '#' || c == '\r'; };
        size_t end = fill.offset(e.source().begin);
        if (end < line_end && !ends(text[end]))
            while (end < line_end && !ends(text[end])) ++end;
        else
            while (end > start && separator(text[end - 1])) --end;
        size_t from = end;
        while (from > start && !separator(text[from - 1])) --from;
        const std::string number(text.substr(from, end - from));
        size_t k = from;
        while (k > start && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
        std::string key;
        if (k > start && text[k - 1] == '=') {
            size_t key_end = k - 1;
            while (key_end > start && (text[key_end - 1] == ' ' || text[key_end - 1] == '\t')) --key_end;
            size_t key_from = key_end;
            while (key_from > start && text[key_from - 1] != '{' && text[key_from - 1] != ',') --key_from;
            while (key_from < key_end && (text[key_from] == ' ' || text[key_from] == '\t')) ++key_from;
            key = std::string(text.substr(key_from, key_end - key_from));
        }
        const bool hex = number.find("0x") != std::string::npos || number.find("0o") != std::string::npos ||
                         number.find("0b") != std::string::npos;
        const bool integer = too_long ? hex || number.find_first_of(".eEinf") == std::string::npos
                                      : what.find("is not representable in") != std::string::npos;
        what = (key.empty() ? std::string() : key_shown(key) + " = ") + cut_shown(number, 64) +
               (integer ? " does not fit in 64 bits (-9223372036854775808 to 9223372036854775807)"
                        : " is not a decimal number a 64-bit float holds");
    }
    return TomlSyntaxError(line, quoted ? what : cut_shown(what, 200));
}

TomlValue parse_text(std::string_view text) {
    TomlFill fill(text);
    try {
        toml::table doc = toml::parse(text);
        return fill.document(doc);
    } catch (const toml::parse_error& e) {
        throw syntax_error(fill, e);
    }
}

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

}  // namespace

TomlValue toml_parse_text(std::string_view text) { return parse_text(text); }

TomlValue toml_parse_file(const std::filesystem::path& path, size_t max_bytes) {
    std::string text, why;
    if (read_checked_text(path, max_bytes, text, why) != TomlFileRead::Parsed) throw std::runtime_error(why);
    return parse_text(text);
}

TomlFileRead toml_read_file(const std::filesystem::path& path, size_t max_bytes, TomlValue* doc, std::string* why,
                            bool* empty) {
    std::string text, reason;
    const TomlFileRead read = read_checked_text(path, max_bytes, text, reason);
    if (empty) *empty = read == TomlFileRead::Parsed && text.empty();
    if (read == TomlFileRead::Parsed) {
        try {
            TomlValue parsed = parse_text(text);
            if (doc) *doc = std::move(parsed);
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

std::string toml_text_shown(std::string_view text) { return value_shown(text); }

std::string toml_value_shown(const TomlValue& value) {
    switch (value.type()) {
    case TomlType::String: return value_quote(value.text());
    case TomlType::Integer:
    case TomlType::Float:
    case TomlType::Boolean: return toml_text_shown(value.text());
    case TomlType::Array: return "an array";
    case TomlType::Table: return "a table";
    case TomlType::Date: break;
    }
    return "a date or time";
}
