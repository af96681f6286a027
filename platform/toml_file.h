// TOML documents read from files: the one way every reader parses a file.
// The TOML library reads past the end of its buffer when it meets a malformed
// multi-byte sequence, and its parser recurses once per level of nesting, so
// only bounded, well-formed UTF-8 of bounded nesting reaches it.
// The TOML parser is compiled once, in toml_file.cpp: it is most of the cost of
// compiling a file that parses, so no other file instantiates it.
#pragma once
#include <toml.hpp>

#include <cstddef>
#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern template toml::value toml::parse<toml::discard_comments, std::unordered_map, std::vector>(
    std::istream& is, const std::string& fname);

// The parser takes about half a second and 30 bytes of memory per byte of text
// for each MiB, so each kind of file is held to what it can need: a
// configuration file, manifest or mod state is a few KiB (40,000 keys or
// options fit in 4 MiB), a translation table a game's whole script.
inline constexpr size_t k_toml_config_max_bytes = size_t{4} << 20;
inline constexpr size_t k_toml_table_max_bytes = size_t{8} << 20;
// Levels of nesting a file may use: arrays, inline tables, the parts of a
// table's name and of a dotted key, counted together. The files read here use
// a few; thousands overflow the parser's stack.
inline constexpr int k_toml_nesting_max = 64;

// The line (from 1) at which `text` first nests deeper than `limit`; 0 when it
// never does. Brackets, braces and dots inside strings and comments do not
// count. Text that is not valid TOML is measured as far as it goes; the parser
// reports what is wrong with it.
size_t toml_nesting_excess_line(std::string_view text, int limit = k_toml_nesting_max);

// The parsed document of the file at `path`. A file that cannot be read whole,
// is over `max_bytes`, is not UTF-8 or nests too deeply throws std::runtime_error
// with the reason ("not valid UTF-8 at byte 17"), which does not name the
// file: the caller's message does. Text that does not parse throws the
// library's syntax error.
toml::value toml_parse_file(const std::filesystem::path& path, size_t max_bytes = k_toml_config_max_bytes);

// What became of a file read with toml_read_file. Unread: the file is there
// and cannot be read whole (not a regular file, no permission, over its
// bound), a fault in the way to the file or in its size, so it is left as it
// is. Malformed: its text is not UTF-8, nests too deeply or does not parse.
enum class TomlFileRead { Parsed, Missing, Unread, Malformed };

// toml_parse_file without exceptions: *doc gets the document when Parsed,
// *why the reason otherwise (without the file's name), and *empty, when
// given, whether the file held no byte at all (Parsed as an empty table).
TomlFileRead toml_read_file(const std::filesystem::path& path, size_t max_bytes, toml::value* doc, std::string* why,
                            bool* empty = nullptr);

// The lines of the values of one parsed document. The library works a value's
// line out by counting from the start of the file each time it is asked, so a
// reader that names the lines of many values would grow with the square of
// the file: this counts the line feeds once, and each line is then a search.
struct TomlLines {
    std::shared_ptr<const std::vector<char>> source;  // the text the document's values point into
    std::vector<size_t> breaks;                       // offsets of its line feeds, ascending
};

// The line index of the text `document` was parsed from.
TomlLines toml_lines(const toml::value& document);
// The line (from 1) on which `v` begins, as the library's own location gives
// it; a value that does not come from the indexed text is asked directly.
size_t toml_line(const TomlLines& lines, const toml::value& v);

// The text as every line shows it (value_shown).
std::string toml_text_shown(std::string_view text);

// A value as a line about it shows it: a text quoted as value_quote does
// (escaped and bounded), numbers and booleans
// as TOML writes them, an array or a table by its kind.
std::string toml_value_shown(const toml::value& value);
