/*
 * Resolves names to existing absolute paths and rejoins path arguments that were split at spaces.
 * resolve_existing_runtime_path probes the name itself, then the directory from app_exe_dir, then
 * hands that directory to find_upward. Existence is decided by runtime_path_exists throughout, and
 * the error_code overloads turn file-system failures into fallbacks or empty paths.
 */
#include "app/runtime_paths.h"

#include "platform/exe_dir.h"

#include <system_error>

namespace fs = std::filesystem;

static std::string s_exe_dir_override;

bool runtime_path_exists(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    // A link that cannot be followed (a loop) is there all the same: it is
    // named by its reader, not passed over as missing.
    if (ec) return fs::is_symlink(fs::symlink_status(p, ec)) && !ec;
    return st.type() != fs::file_type::none && st.type() != fs::file_type::not_found;
}

bool runtime_path_fully_qualified(const fs::path& p) {
#ifdef _WIN32
    // "C:foo" lacks the root directory and "\foo" lacks the drive, so both still depend on the
    // current drive or directory.
    return p.has_root_name() && p.has_root_directory();
#else
    return p.has_root_directory();
#endif
}

fs::path runtime_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

static fs::path absolute_or(const fs::path& p, const fs::path& fallback) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? fallback : a;
}

fs::path app_exe_dir(const char* argv0) {
    if (!s_exe_dir_override.empty()) return fs::path(s_exe_dir_override);
    return fs::path(exe_dir_from_argv(argv0));
}

void app_set_exe_dir_override(const std::string& dir) { s_exe_dir_override = dir; }

fs::path find_upward(fs::path start, const fs::path& name) {
    std::error_code ec;
    fs::path abs = fs::absolute(start, ec);
    if (ec) {
        abs = fs::current_path(ec);
        if (ec) return {};
    }
    start = abs;
    // A start that is a file, or is missing, begins the climb at its parent.
    if (!fs::is_directory(start, ec)) start = start.parent_path();
    for (;;) {
        if (runtime_path_exists(start / name)) return start;
        fs::path parent = start.parent_path();
        // The parent of a root is the root itself, which ends the climb.
        if (parent.empty() || parent == start) return {};
        start = parent;
    }
}

fs::path resolve_existing_runtime_path(const char* rel, const char* argv0) {
    if (!rel || !*rel) return {};
    fs::path p(rel);
    if (runtime_path_exists(p)) return absolute_or(p, {});
    // Appending an absolute name to a directory yields that name again, so further probes would
    // only repeat the miss.
    if (runtime_path_fully_qualified(p)) return {};
    fs::path d = app_exe_dir(argv0);
    if (runtime_path_exists(d / p)) return absolute_or(d / p, {});
    fs::path u = find_upward(d, p);
    if (u.empty()) return {};
    return absolute_or(u / p, {});
}

const char* join_path_argument(int argc, char** argv, int& i, std::deque<std::string>& values) {
    std::string joined;
    std::string best;
    int best_index = i + 1;
    bool found = false;
    for (int j = i + 1; j < argc; ++j) {
        // "My" and "Game.cue" are tried as "My", then "My Game.cue"; a later hit replaces a
        // shorter one. One space is put back per gap, so a longer run of spaces lost in splitting
        // is not restored.
        if (!joined.empty()) joined += ' ';
        joined += argv[j];
        if (runtime_path_exists(fs::path(joined))) {
            best = joined;
            best_index = j;
            found = true;
        }
        if (j + 1 == argc) break;
        const char* next = argv[j + 1];
        if (next && next[0] == '-' && next[1] == '-') break;
    }
    if (!found) {
        best = argv[i + 1];
        best_index = i + 1;
    }
    i = best_index;
    values.push_back(best);
    return values.back().c_str();
}
