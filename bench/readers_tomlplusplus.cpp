// One TOML library's parser over a text, for the side-by-side of the readers'
// benchmark: the values it made (a count, so nothing is optimised away).
#include "platform/toml_library.h"

#include <string>
#include <string_view>

size_t bench_parse_tomlplusplus(const std::string& text) {
    const toml::table doc = toml::parse(std::string_view(text), std::string_view("bench.toml"));
    return doc.size();
}
