// Private to the configuration writers: TOML text pieces.
#pragma once
#include <toml.hpp>

#include <string>
#include <string_view>

namespace VandrelV4 {

// `text` as a TOML basic string: quoted, with quote, backslash and control
// characters escaped.
std::string toml_basic_string(std::string_view text);

// True when `key` can stand unquoted as a TOML key (A-Z a-z 0-9 _ -).
bool toml_is_bare_key(std::string_view key);

// The text with each control character (NUL, line feed ...) as '?', so that a
// line about it stays one line.
std::string toml_text_shown(std::string_view text);

// A value as a line about it shows it: a text quoted as value_quote does
// (control characters as '?', at most 64 characters), numbers and booleans
// as TOML writes them, an array or a table by its kind.
std::string toml_value_shown(const toml::value& value);

}  // namespace VandrelV4
