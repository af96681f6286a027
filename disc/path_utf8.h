// Disc files are handled as paths; names that come from text or go into text
// are UTF-8, and names are compared with ASCII letters folded to upper case.
#pragma once
#include <filesystem>
#include <string>

namespace VandrelV4 {

std::string path_to_utf8(const std::filesystem::path& p);
std::filesystem::path path_from_utf8(const std::string& text);

// ASCII a-z to A-Z, every other byte unchanged.
std::string ascii_upper(std::string text);
// Same length and equal after ASCII upper-casing.
bool equal_ascii_ci(const std::string& a, const std::string& b);

} // namespace VandrelV4
