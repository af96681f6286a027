// TOML documents read from files, and the one instantiation of the parser.
#include "platform/toml_file.h"

#include <sstream>
#include <stdexcept>

#include "platform/text_file.h"

template toml::value toml::parse<toml::discard_comments, std::unordered_map, std::vector>(std::istream& is,
                                                                                           const std::string& fname);

toml::value toml_parse_file(const std::filesystem::path& path) {
    std::string text, why;
    if (!platform_read_text_file(path.c_str(), k_toml_file_max_bytes, text, why)) throw std::runtime_error(why);
    std::istringstream in(std::move(text));
    return toml::parse(in, path.string());
}
