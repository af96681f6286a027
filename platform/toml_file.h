// TOML documents read from files: the one way every reader parses a file.
// The TOML library reads past the end of its buffer when it meets a malformed
// multi-byte sequence, so only bounded, well-formed UTF-8 reaches it.
// Header-only: only the libraries that link the TOML library include it.
#pragma once
#include <toml.hpp>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/text_file.h"

// Larger than any configuration file, manifest or translation table.
inline constexpr size_t k_toml_file_max_bytes = size_t{16} << 20;

// The parsed document of the file at `path`. A file that cannot be read whole,
// is over the limit or is not UTF-8 throws std::runtime_error with the reason
// ("not valid UTF-8 at byte 17"), which does not name the file: the caller's
// message does. Text that does not parse throws the library's syntax error.
inline toml::value toml_parse_file(const std::filesystem::path& path) {
    std::string text, why;
    if (!platform_read_text_file(path.c_str(), k_toml_file_max_bytes, text, why)) throw std::runtime_error(why);
    std::istringstream in(std::move(text));
    return toml::parse(in, path.string());
}
