/*
 * Looks the folder up without throwing: filesystem errors land in an error_code and lead to the
 * next source or an empty string.
 */
#include "platform/exe_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/psx_env.h"

namespace fs = std::filesystem;

static std::string absolute_parent(const char* path) {
    if (!path || !*path) return {};
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) return {};
    return p.parent_path().string();
}

std::string exe_dir_from_argv(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) return self.parent_path().string();
    // Once APPIMAGE is non-empty its result is final, even an empty one.
    if (const char* appimage = psx_env_nonempty("APPIMAGE")) return absolute_parent(appimage);
    return absolute_parent(argv0);
}
