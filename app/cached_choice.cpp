#include "app/cached_choice.h"

#include "app/runtime_paths.h"
#include "platform/file_atomic.h"
#include "platform/text_file.h"
#include "platform/value_text.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace fs = std::filesystem;

// Longer than any path a picker hands back.
static constexpr size_t k_max_cached_path = 4095;
static constexpr size_t k_max_cached_file = size_t{64} << 10;

fs::path read_cached_path(const char* argv0, const char* name) {
    fs::path file = app_exe_dir(argv0) / name;
    // A line of a path, and maybe a few more that are passed over: a larger
    // file is no remembered choice.
    std::string text, why;
    switch (platform_read_file(file.c_str(), k_max_cached_file, text, why)) {
    case PlatformReadResult::Read: break;
    case PlatformReadResult::Missing: return {};
    case PlatformReadResult::Failed:
        std::fprintf(stderr, "vandrel: ignoring %s (%s); the choice is asked for again\n", value_shown(file.string()).c_str(),
                     why.c_str());
        return {};
    }
    if (text.empty()) {
        std::fprintf(stderr, "vandrel: ignoring %s (it is empty); the choice is asked for again\n",
                     value_shown(file.string()).c_str());
        return {};
    }
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    const char* damage = nullptr;
    if (line.size() > k_max_cached_path) damage = "the path is too long";
    for (unsigned char c : line)
        if (c < 0x20 && c != '\t') damage = "the path holds control characters";
    if (damage) {
        std::fprintf(stderr, "vandrel: ignoring damaged %s (%s)\n", value_shown(file.string()).c_str(), damage);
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

void say_cached_path_gone(const char* argv0, const char* name, const fs::path& path) {
    std::fprintf(stderr, "vandrel: %s names %s, which does not exist; the choice is passed over\n",
                 value_shown((app_exe_dir(argv0) / name).string()).c_str(), value_quote(path.string()).c_str());
}
