// One TOML library's parser over a text, for the side-by-side of the readers'
// benchmark: the values it made (a count, so nothing is optimised away).
#include <toml.hpp>

#include <sstream>
#include <string>

size_t bench_parse_toml11(const std::string& text) {
    std::istringstream in(text);
    const toml::value doc = toml::parse(in, "bench.toml");
    return doc.as_table().size();
}
