#include "mods/mod_toml_file.h"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace VandrelV4 {
namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

toml::value parse_mod_toml(const std::filesystem::path& path, uint64_t limit) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw std::runtime_error("cannot open file");
    // Read at most one byte past the limit: the file's claimed size plays no
    // part, so a file that grows while it is read is still caught.
    std::string text;
    char chunk[65536];
    while (text.size() <= limit) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        text.append(chunk, n);
        if (n < sizeof chunk) break;
    }
    if (std::ferror(file.get())) throw std::runtime_error("cannot read file");
    if (text.size() > limit) throw std::runtime_error(fmt::format("file is larger than {} bytes", limit));
    std::istringstream in(std::move(text));
    return toml::parse(in, path.string());
}

}  // namespace VandrelV4
