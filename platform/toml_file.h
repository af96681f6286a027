// TOML documents read from files: the one way every reader parses a file.
// The document is this program's own tree of values, each knowing its line;
// the TOML library fills it in toml_file.cpp, the one file that calls it,
// in one pass over the file. Only bounded, well-formed UTF-8 that the
// program's own pass (toml_lex.h) has read as TOML reaches the library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

enum class TomlType { Table, Array, String, Integer, Float, Boolean, Date };

class TomlValue;
class TomlTable;
using TomlArray = std::vector<TomlValue>;

// What a TOML document can be faulted for. Neither kind is a
// std::runtime_error, which the readers keep for files refused before parsing.
class TomlError : public std::exception {
public:
    explicit TomlError(std::string what) : m_what(std::move(what)) {}
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    std::string m_what;
};

// A value of another type than asked for, or a key a table lacks: the line
// and key in this program's words ("line 4: package.id = 7 is not a text in
// quotes"), without the file's name, which the caller's message gives.
struct TomlTypeError : TomlError {
    using TomlError::TomlError;
};

// Text that is not TOML, in this program's words: "line 3: players = 01 has a
// leading zero ..." (no file name); description() is what follows the line.
class TomlSyntaxError : public TomlError {
public:
    TomlSyntaxError(size_t line, const std::string& description)
        : TomlError("line " + std::to_string(line) + ": " + description), m_line(line),
          m_description(description) {}
    size_t line() const { return m_line; }
    const std::string& description() const { return m_description; }

private:
    size_t m_line;
    std::string m_description;
};

// One value of a document. A table or array holds its members; a string its
// text; an integer, float or date also the text as written ("0x8001_0000").
class TomlValue {
public:
    TomlValue();  // an empty table, as an empty file reads
    TomlValue(const TomlValue& other);
    TomlValue(TomlValue&& other) noexcept;
    TomlValue& operator=(const TomlValue& other);
    TomlValue& operator=(TomlValue&& other) noexcept;
    ~TomlValue();

    TomlType type() const { return m_type; }
    bool is_table() const { return m_type == TomlType::Table; }
    bool is_array() const { return m_type == TomlType::Array; }
    bool is_string() const { return m_type == TomlType::String; }
    bool is_integer() const { return m_type == TomlType::Integer; }
    bool is_floating() const { return m_type == TomlType::Float; }
    bool is_boolean() const { return m_type == TomlType::Boolean; }
    bool is_date() const { return m_type == TomlType::Date; }

    // The value as its type; another type throws TomlTypeError.
    const TomlTable& as_table() const;
    const TomlArray& as_array() const;
    const std::string& as_string() const;
    int64_t as_integer() const;
    double as_floating() const;
    bool as_boolean() const;

    // A string's text; a number's, boolean's or date's text as written.
    const std::string& text() const { return m_text; }
    // The value as the file writes it, every type: a string with its quotes
    // and escapes ("'a\\b'", a """ string over its lines), an array or inline
    // table whole; a table under a [name] header is its header, one made by
    // dotted keys its first key, the document the whole text. Empty for a
    // value not read from a file.
    std::string_view written() const;
    // Where written() stands in the text read: its first byte and the byte
    // after its last.
    size_t written_begin() const { return m_begin; }
    size_t written_end() const { return m_end; }
    // The line (from 1) on which the value begins; 0 for a value not read from a file.
    size_t line() const { return m_line; }
    // The dotted key the value stands under ("runtime.overlay_native_block";
    // an array's elements share their array's), empty for the document.
    const std::string& key() const;

    // Table lookups: false / 0 on a value that is not a table.
    bool contains(std::string_view key) const;
    size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }
    // The member `key`; TomlTypeError when this is no table or lacks it.
    const TomlValue& at(std::string_view key) const;

private:
    friend struct TomlFill;
    TomlType m_type = TomlType::Table;
    bool m_boolean = false;
    size_t m_line = 0;
    size_t m_begin = 0, m_end = 0;
    int64_t m_integer = 0;
    double m_floating = 0;
    std::string m_text;
    std::shared_ptr<const std::string> m_key;
    std::shared_ptr<const std::string> m_source;  // the text read, shared by the document's values
    TomlArray m_array;
    std::unique_ptr<TomlTable> m_table;  // null for a table with no member
};

// A table's members in the order the file gives them.
class TomlTable {
public:
    using value_type = std::pair<std::string, TomlValue>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    const_iterator begin() const { return m_members.begin(); }
    const_iterator end() const { return m_members.end(); }
    size_t size() const { return m_members.size(); }
    bool empty() const { return m_members.empty(); }
    const_iterator find(std::string_view key) const;
    size_t count(std::string_view key) const { return find(key) == end() ? 0 : 1; }
    bool contains(std::string_view key) const { return count(key) != 0; }

private:
    friend struct TomlFill;
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    std::vector<value_type> m_members;
    // Member index by key, for tables of more than a few members (the others
    // are searched in order).
    std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> m_index;
};

// `v` as a C++ type: bool, std::string, int64_t, int (a value outside its
// range is refused, quoting the text as written), double, an array of texts
// (std::vector<std::string>) or a table of texts (std::map<std::string,
// std::string>). A
// value of another type throws TomlTypeError naming line and key.
template <class T>
T toml_get(const TomlValue& v);

// The member `key` of `table` (TomlTypeError when absent or not a table), as
// `T` when given.
inline const TomlValue& toml_find(const TomlValue& table, std::string_view key) { return table.at(key); }
inline const TomlValue& toml_find(const TomlValue& table, std::string_view key, std::string_view inner) {
    return table.at(key).at(inner);
}
template <class T>
T toml_find(const TomlValue& table, std::string_view key) {
    return toml_get<T>(table.at(key));
}
template <class T>
T toml_find(const TomlValue& table, std::string_view key, std::string_view inner) {
    return toml_get<T>(table.at(key).at(inner));
}
// The member as `T`; `fallback` when absent or of another type.
template <class T>
T toml_find_or(const TomlValue& table, std::string_view key, T fallback) {
    if (!table.contains(key)) return fallback;
    try {
        return toml_get<T>(table.at(key));
    } catch (const TomlTypeError&) {
        return fallback;
    }
}

// The document of TOML text the program holds; a syntax error throws
// TomlSyntaxError, text that is not UTF-8 or nests too deeply
// std::runtime_error. Files go through toml_read_file or toml_parse_file.
TomlValue toml_parse_text(std::string_view text);

// Each kind of file is held to what it can need: a configuration file,
// manifest or mod state is a few KiB (40,000 keys or options fit in 4 MiB), a
// translation table a game's whole script. Any file within its bound is read
// within a second.
inline constexpr size_t k_toml_config_max_bytes = size_t{4} << 20;
inline constexpr size_t k_toml_table_max_bytes = size_t{8} << 20;
// Levels of nesting a file may use: arrays, inline tables, the parts of a
// table's name and of a dotted key, counted together. The files read here use
// a few; thousands overflow the parser's stack.
inline constexpr int k_toml_nesting_max = 64;

// The parsed document of the file at `path`. A file that cannot be read whole,
// is over `max_bytes`, is not UTF-8 or nests too deeply throws std::runtime_error
// with the reason ("not valid UTF-8 at byte 17"), which does not name the
// file: the caller's message does. Text that does not parse throws
// TomlSyntaxError.
TomlValue toml_parse_file(const std::filesystem::path& path, size_t max_bytes = k_toml_config_max_bytes);

// What became of a file read with toml_read_file. Unread: the file is there
// and cannot be read whole (not a regular file, no permission, over its
// bound), a fault in the way to the file or in its size, so it is left as it
// is. Malformed: its text is not UTF-8, nests too deeply or does not parse.
enum class TomlFileRead { Parsed, Missing, Unread, Malformed };

// toml_parse_file without exceptions: *doc gets the document when Parsed,
// *why the reason otherwise (without the file's name), and *empty, when
// given, whether the file held no byte at all (Parsed as an empty table).
TomlFileRead toml_read_file(const std::filesystem::path& path, size_t max_bytes, TomlValue* doc, std::string* why,
                            bool* empty = nullptr);

// Each value knows its line; readers that name the lines of many values pass
// this index along, which costs nothing.
struct TomlLines {};
inline TomlLines toml_lines(const TomlValue&) { return {}; }
inline size_t toml_line(const TomlLines&, const TomlValue& v) { return v.line(); }

// The text as every line shows it (value_shown).
std::string toml_text_shown(std::string_view text);

// What a value of another type was wanted as, in every TOML reader's lines.
inline constexpr const char* k_wanted_bool = "true or false";
inline constexpr const char* k_wanted_text = "a text in quotes";
inline constexpr const char* k_wanted_integer = "a whole number";
inline constexpr const char* k_wanted_float = "a decimal number such as 0.5";
inline constexpr const char* k_wanted_array = "an array [ ... ]";
inline constexpr const char* k_wanted_table = "a table";

// A value as a line about it shows it: a text quoted as value_quote does
// (escaped and bounded), numbers and booleans
// as TOML writes them, an array or a table by its kind.
std::string toml_value_shown(const TomlValue& value);
