#include "app/cached_choice.h"

#include "app/runtime_paths.h"
#include "platform/file_atomic.h"
#include "platform/user_file.h"
#include "platform/value_text.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

// Longer than any path a picker hands back.
static constexpr size_t k_max_cached_path = 4095;

fs::path read_cached_path(const char* argv0, const char* name) {
    fs::path file = app_exe_dir(argv0) / name;
    if (!platform_user_file_regular(file.c_str())) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    const char* damage = nullptr;
    if (line.size() > k_max_cached_path) damage = "the path is too long";
    for (unsigned char c : line)
        if (c < 0x20 && c != '\t') damage = "the path holds control characters";
    if (damage) {
        std::fprintf(stderr, "vandrel: ignoring damaged %s (%s)\n", file.string().c_str(), damage);
        return {};
    }
    // A choice whose file is gone is asked for again; the line says why.
    std::error_code ec;
    if (!fs::exists(fs::path(line), ec)) {
        std::fprintf(stderr, "vandrel: %s names %s, which does not exist; the choice is passed over\n",
                     file.string().c_str(), value_quote(line.c_str()).c_str());
        return {};
    }
    return fs::path(line);
}

void write_cached_path(const char* argv0, const char* name, const fs::path& path) {
    fs::path file = app_exe_dir(argv0) / name;
    std::string text = path.string() + "\n";
    // The line names the file and why; the choice is asked for again at the next start.
    if (!platform_write_file_atomic(file.string().c_str(), text.data(), text.size()))
        platform_say_not_written("choice (asked for again at the next start)", file.string().c_str(), errno);
}
