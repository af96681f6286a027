// Private to the configuration writers: TOML text pieces.
#pragma once
#include <string>
#include <string_view>

namespace VandrelV4 {

// `text` as a TOML basic string: quoted, with quote, backslash and control
// characters escaped.
std::string toml_basic_string(std::string_view text);

// True when `key` can stand unquoted as a TOML key (A-Z a-z 0-9 _ -).
bool toml_is_bare_key(std::string_view key);

}  // namespace VandrelV4
