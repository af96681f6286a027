// TOML documents read from files: the one file of the program that calls the
// TOML library, which fills the program's own document in one pass over text
// the program's own pass (toml_lex.h) has read first.
#include "platform/toml_file.h"

#include "platform/toml_library.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/text_file.h"
#include "platform/toml_lex.h"
#include "platform/utf8.h"
#include "platform/value_text.h"

namespace {

const std::string k_no_key;

std::string key_shown(std::string_view key) { return toml_shown_cut(key, 64); }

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
    : m_type(other.m_type), m_boolean(other.m_boolean), m_line(other.m_line), m_begin(other.m_begin),
      m_end(other.m_end), m_integer(other.m_integer), m_floating(other.m_floating), m_text(other.m_text),
      m_key(other.m_key), m_source(other.m_source), m_array(other.m_array),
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

std::string_view TomlValue::written() const {
    if (!m_source || m_end > m_source->size() || m_begin > m_end) return {};
    return std::string_view(*m_source).substr(m_begin, m_end - m_begin);
}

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
    // The text as read, which every value's written() shows. The library may
    // have been handed it with characters as \U escapes: each such escape's
    // place there and that of its character in the text read, in order.
    std::shared_ptr<const std::string> source;
    struct Escape {
        size_t given, read, read_bytes;
    };
    std::vector<Escape> escapes;

    TomlFill(std::string_view given, std::string_view read)
        : TomlFill(given) {
        source = std::make_shared<const std::string>(read);
        // The two texts differ only where a character became an escape: a
        // backslash in the one where the other has a byte of 0x80 or more.
        for (size_t i = 0, j = 0; i < given.size() && j < read.size();) {
            if (given[i] == read[j]) {
                ++i, ++j;
                continue;
            }
            const unsigned char lead = static_cast<unsigned char>(read[j]);
            const size_t bytes = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            escapes.push_back({i, j, bytes});
            i += 10, j += bytes;  // "\UXXXXXXXX"
        }
    }

    explicit TomlFill(std::string_view source) : text(source) {
        // The library counts the first line's columns from after a byte order mark.
        line_start.push_back(utf8_bom_length(source));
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

    // A byte offset of the text handed to the library as one of the text read.
    size_t read_offset(size_t given) const {
        auto after = std::upper_bound(escapes.begin(), escapes.end(), given,
                                      [](size_t at, const Escape& e) { return at < e.given; });
        if (after == escapes.begin()) return given;
        const Escape& e = *(after - 1);
        if (given < e.given + 10) return e.read;
        return e.read + e.read_bytes + (given - e.given - 10);
    }

    // The value's region as bytes of the text read.
    void place(TomlValue& out, const toml::source_region& r) {
        out.m_source = source;
        out.m_begin = read_offset(offset(r.begin));
        out.m_end = std::max(out.m_begin, read_offset(offset(r.end)));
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
        out.m_begin = 0;
        out.m_end = source ? source->size() : 0;
        return out;
    }

    void fill(TomlValue& out, toml::node& node, const std::shared_ptr<const std::string>& key) {
        out.m_line = node.source().begin.line;
        out.m_key = key;
        place(out, node.source());
        if (toml::table* t = node.as_table()) {
            out.m_type = TomlType::Table;
            out.m_table = std::make_unique<TomlTable>();
            out.m_table->m_members.reserve(t->size());
            const bool indexed = t->size() > k_table_scanned_max;
            // The library keeps a table's keys sorted: they are taken in the
            // order the file first names them.
            std::vector<std::pair<const toml::key*, toml::node*>> members;
            members.reserve(t->size());
            for (auto& [k, v] : *t) members.emplace_back(&k, &v);
            std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
                const toml::source_position &x = a.first->source().begin, &y = b.first->source().begin;
                return x.line != y.line ? x.line < y.line : x.column < y.column;
            });
            for (const auto& [k, v] : members) {
                std::string name(k->str());
                auto member_key = std::make_shared<const std::string>(key ? *key + "." + name : name);
                if (indexed) out.m_table->m_index.emplace(name, out.m_table->m_members.size());
                out.m_table->m_members.emplace_back(std::move(name), TomlValue());
                fill(out.m_table->m_members.back().second, *v, member_key);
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

// The library refusing text the program's own pass took: a fault of this
// program's, named by the line as written, never in the library's words.
TomlSyntaxError unforeseen_refusal(const TomlFill& fill, const toml::parse_error& e) {
    const size_t line = e.source().begin.line;
    std::string_view written;
    if (line >= 1 && line <= fill.line_start.size()) {
        const size_t start = fill.line_start[line - 1];
        written = fill.text.substr(start, fill.line_end(line) - start);
    }
    return TomlSyntaxError(line, toml_shown_cut(written, 64) +
                                     ": the TOML parser refused this line, which this program reads as TOML");
}

// The document of `text`. The program's own pass reads it first; the library
// is handed only text that pass takes.
TomlValue parse_text(std::string_view text) {
    const size_t bad = utf8_valid_prefix(text);
    if (bad != text.size()) throw std::runtime_error("not valid UTF-8 at byte " + std::to_string(bad));
    const TomlLexResult lexed = toml_lex(text, k_toml_nesting_max);
    if (lexed.kind == TomlLexKind::NestedTooDeep) throw std::runtime_error(lexed.description);
    if (lexed.kind != TomlLexKind::Taken) throw TomlSyntaxError(lexed.line, lexed.description);
    const std::string_view given = lexed.library_text.empty() ? text : std::string_view(lexed.library_text);
    TomlFill fill(given, text);
    try {
        toml::table doc = toml::parse(given);
        return fill.document(doc);
    } catch (const toml::parse_error& e) {
        throw unforeseen_refusal(fill, e);
    }
}

// The file's text; Parsed stands for read.
TomlFileRead read_text(const std::filesystem::path& path, size_t max_bytes, std::string& text, std::string& why) {
    switch (platform_read_file(path.c_str(), max_bytes, text, why)) {
    case PlatformReadResult::Read: break;
    case PlatformReadResult::Missing: why = "cannot open: No such file or directory"; return TomlFileRead::Missing;
    case PlatformReadResult::Failed: return TomlFileRead::Unread;
    }
    return TomlFileRead::Parsed;
}

}  // namespace

TomlValue toml_parse_text(std::string_view text) { return parse_text(text); }

TomlValue toml_parse_file(const std::filesystem::path& path, size_t max_bytes) {
    std::string text, why;
    if (read_text(path, max_bytes, text, why) != TomlFileRead::Parsed) throw std::runtime_error(why);
    return parse_text(text);
}

TomlFileRead toml_read_file(const std::filesystem::path& path, size_t max_bytes, TomlValue* doc, std::string* why,
                            bool* empty) {
    std::string text, reason;
    const TomlFileRead read = read_text(path, max_bytes, text, reason);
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
