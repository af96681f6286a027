// TOML documents read from files: the one way every reader parses a file.
// The TOML library reads past the end of its buffer when it meets a malformed
// multi-byte sequence, so only bounded, well-formed UTF-8 reaches it.
// The TOML parser is compiled once, in toml_file.cpp: it is most of the cost of
// compiling a file that parses, so no other file instantiates it.
#pragma once
#include <toml.hpp>

#include <cstddef>
#include <filesystem>
#include <istream>
#include <string>

extern template toml::value toml::parse<toml::discard_comments, std::unordered_map, std::vector>(
    std::istream& is, const std::string& fname);

// Larger than any configuration file, manifest or translation table.
inline constexpr size_t k_toml_file_max_bytes = size_t{16} << 20;

// The parsed document of the file at `path`. A file that cannot be read whole,
// is over the limit or is not UTF-8 throws std::runtime_error with the reason
// ("not valid UTF-8 at byte 17"), which does not name the file: the caller's
// message does. Text that does not parse throws the library's syntax error.
toml::value toml_parse_file(const std::filesystem::path& path);
