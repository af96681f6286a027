// The native-overlay set-up at start-up: where the capture store and the
// compiled cache live, history, blocked entries, the compiler tier and the
// recompiler command, and the loader started with the configuration's
// code-generation fingerprint.
#include "app/overlay_setup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "app/runtime_paths.h"
#include "exec/psx_dispatch.h"
#include "overlays/autocompile.h"
#include "overlays/code_provider.h"
#include "overlays/overlay_backend.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_loader.h"
#include "platform/psx_env.h"
#include "platform/text_file.h"
#include "platform/value_text.h"

namespace fs = std::filesystem;

namespace {

// Cuts at the first and last character that is not white space. Text of white space alone has
// neither and gives an empty string.
std::string trimmed(const std::string& text) {
    const char* ws = " \t\n\v\f\r";
    const size_t a = text.find_first_not_of(ws);
    if (a == std::string::npos) return std::string();
    return text.substr(a, text.find_last_not_of(ws) - a + 1);
}

// A few lines of NAME=value: a larger file is no environment file.
constexpr size_t k_env_file_max_bytes = size_t{64} << 10;

// Reads one environment file; true when it named either variable. One that is
// there and cannot be read is named, and the search goes on past it.
bool read_env_file(const fs::path& file, std::string* captures, std::string* root, fs::path* base) {
    std::string text, why;
    switch (platform_read_file(file.c_str(), k_env_file_max_bytes, text, why)) {
    case PlatformReadResult::Read: break;
    case PlatformReadResult::Missing: return false;
    case PlatformReadResult::Failed:
        std::fprintf(stderr, "vandrel: overlay environment file %s is not read (%s); the search goes on past it\n",
                     value_shown(file).c_str(), why.c_str());
        return false;
    }
    if (text.empty()) {
        std::fprintf(stderr, "vandrel: overlay environment file %s is empty; the search goes on past it\n",
                     value_shown(file).c_str());
        return false;
    }
    // Each line is split at its first '=', so a value may hold further ones. Blank lines, '#'
    // lines and lines without '=' are skipped. A line such as "export NAME=x" gives the key
    // "export NAME", which matches neither variable and is ignored.
    std::istringstream in(std::move(text));
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, eq));
        std::string value = trimmed(line.substr(eq + 1));
        // One matching pair of quotes is removed, so "a b" in quotes becomes a b. The size check
        // keeps a lone quote character, which is its own front and back, from counting as a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // A later line for the same variable replaces an earlier one. The base becomes this file's
        // folder, so that a relative value is read from where the file lies, not from the working
        // folder.
        if (key == "PSX_OVERLAY_CAPTURES") *captures = value;
        else if (key == "PSX_OVERLAY_CAPTURE_ROOT") *root = value;
        else continue;
        *base = file.parent_path();
    }
    // A file that sets both variables to nothing counts as naming neither, and the caller tries
    // the next file.
    return !captures->empty() || !root->empty();
}

fs::path under(const fs::path& base, const std::string& path) {
    const fs::path p(path);
    return p.is_absolute() ? p : base / p;
}

fs::path toolchain_dir(const fs::path& exe_dir) { return exe_dir / "overlay_toolchain"; }

}  // namespace

// The environment is asked first, then the files, and the first file that gives a value ends the
// search. A direct store path wins over a root. With the root "caps" from /g/.env and the game
// "ID1", the store is /g/caps/ID1/overlay_captures.json. The store's folder is created here, and
// if that fails the path beside the executable is returned.
fs::path resolve_overlay_capture_path(const fs::path& project_root, const fs::path& exe_dir,
                                      const std::string& game_id) {
    const char* c_env = psx_env_get("PSX_OVERLAY_CAPTURES");
    const char* k_env = psx_env_get("PSX_OVERLAY_CAPTURE_ROOT");
    std::string captures = c_env ? c_env : "", root = k_env ? k_env : "";
    // Relative values from the process environment start at the project root; a file that is read
    // replaces this base with its own folder.
    fs::path base = project_root;
    // One variable set in the environment is enough to leave all the files unread, so the two
    // sources are not mixed.
    if (captures.empty() && root.empty()) {
        std::vector<fs::path> files = {project_root / ".vandrel.env", project_root / ".env"};
        fs::path dir = exe_dir;
        // Looks in the executable's folder and up to seven folders above it, which finds a project
        // file from inside a build tree. Only the project root is also searched for a plain
        // ".env".
        for (int i = 0; i < 8; ++i) {
            files.push_back(dir / ".vandrel.env");
            // The root folder is its own parent; without this stop its file would be listed again
            // on each remaining round.
            if (dir.parent_path() == dir) break;
            dir = dir.parent_path();
        }
        for (const fs::path& f : files)
            if (read_env_file(f, &captures, &root, &base)) break;
    }
    const fs::path fallback = exe_dir / "overlay_captures.json";
    fs::path store = fallback;
    if (!captures.empty()) store = under(base, captures);
    else if (!root.empty()) store = under(base, root) / game_id / "overlay_captures.json";
    std::error_code ec;
    fs::create_directories(store.parent_path(), ec);
    if (ec) {
        std::fprintf(stderr, "vandrel: cannot create overlay capture store %s: %s\n", value_shown(store.parent_path()).c_str(),
                     ec.message().c_str());
        return fallback;
    }
    return store.lexically_normal();
}

std::string quote_argument(const std::string& text) {
    // Single quotes keep every character literal for the shell; a single
    // quote inside is closed, escaped and reopened.
    std::string out = "'";
    // For example, it's becomes 'it'\''s'. Empty text becomes '', which the shell still counts as
    // a word.
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

// Every option and its value are separate entries with no shell quoting, so a path with spaces
// stays one argument. The first entry is the program to run. Compiled output goes to the "cache"
// folder beside the executable, the same one setup_native_overlays gives to the loader.
std::vector<std::string> toolchain_compile_argv(const fs::path& exe_dir, const fs::path& captures,
                                                const fs::path& game_config, const std::string& tier) {
    const fs::path t = toolchain_dir(exe_dir);
    std::vector<std::string> argv = {(t / "compile_overlays").string(),
                                     "--captures",
                                     captures.string(),
                                     "--game-toml",
                                     game_config.string(),
                                     "--recompiler",
                                     (t / "vandrel-game").string(),
                                     "--runtime-include",
                                     (t / "include").string(),
                                     "--out-dir",
                                     (exe_dir / "cache").string()};
    if (g_psx_cps_mode) argv.push_back("--cps");
    argv.insert(argv.end(), {"--compiler", tier});
    // Only the tcc tier names a compiler binary, the one inside the bundle; for another tier just
    // the name is passed.
    if (tier == "tcc") argv.insert(argv.end(), {"--tcc", (t / "tcc" / "tcc").string()});
    return argv;
}

std::string toolchain_compile_command(const fs::path& exe_dir, const fs::path& captures, const fs::path& game_config,
                                      const std::string& tier) {
    std::string text;
    for (const std::string& a : toolchain_compile_argv(exe_dir, captures, game_config, tier)) {
        if (!text.empty()) text += ' ';
        // Option names stay bare, and every other word is quoted, the program's path included.
        text += a.compare(0, 2, "--") == 0 ? a : quote_argument(a);
    }
    return text;
}

// The capture path is settled first because the compile command and the cache paths both use it.
// The loader comes next, then the tier is resolved and its compile command chosen, and the code
// provider is started last with the same backend wish and toolchain result that chose the tier.
void setup_native_overlays(int argc, char** argv, const OverlaySetupValues& v) {
    const fs::path exe_dir = app_exe_dir(argc > 0 ? argv[0] : "");
    const fs::path cache = exe_dir / "cache";
    fs::path captures = resolve_overlay_capture_path(v.project_root, exe_dir, v.game_id);
    // A path the capture module does not take is replaced by the one beside the executable. The
    // local variable changes with it, so that the compiler later reads the store that is really in
    // use. If both are refused, start-up ends with the exception.
    if (!overlay_capture_set_path(captures.c_str())) {
        captures = exe_dir / "overlay_captures.json";
        if (!overlay_capture_set_path(captures.c_str()))
            throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    overlay_capture_set_enabled(1);
    std::printf("vandrel: additive overlay capture store = %s (+ .d history)\n", value_shown(captures).c_str());

    std::string persist;
    if (v.capture_history && !v.persist_dir.empty()) {
        // An absolute history folder replaces the project root in this join; a relative one is
        // placed under it.
        const fs::path history = v.project_root / v.persist_dir;
        std::error_code ec;
        fs::create_directories(history, ec);
        if (ec) std::fprintf(stderr, "vandrel: cannot create overlay capture history %s: %s\n", value_shown(history).c_str(),
                             ec.message().c_str());
        else persist = history.string();  // the copies land there whatever the working folder
    }
    // The folder is null when none is configured or it could not be created, while the history
    // setting itself is passed on unchanged.
    overlay_capture_configure_history(v.capture_history, persist.empty() ? nullptr : persist.c_str(),
                                      v.game_id.c_str());

    overlay_loader_init(cache.c_str(), v.game_id.c_str(), v.config_hash);
    for (uint32_t address : v.native_block) overlay_loader_native_block_add(address);
    if (!v.native_block.empty())
        std::printf("vandrel: overlay native blocklist seeded with %zu entr%s\n", v.native_block.size(),
                    v.native_block.size() == 1 ? "y" : "ies");
    // Stays off unless a compile command is configured further down, which turns it on again.
    overlay_autocapture_set_enabled(0);

    const fs::path t = toolchain_dir(exe_dir);
    std::error_code ec;
    // The link itself is examined, not its target, so a symbolic link counts as present even if it
    // points nowhere. A failed lookup lands in the error code and reads as absent instead of
    // throwing.
    const bool toolchain = fs::exists(fs::symlink_status(t / "compile_overlays", ec));
    // The compiler is looked for only if a gcc command is configured or the bundle is there;
    // otherwise the answer is 0 without a probe.
    const int gcc_toolchain = (v.has_gcc_cmd || toolchain) ? autocompile_toolchain_available() : 0;
    const char* wish = v.backend.empty() ? nullptr : v.backend.c_str();
    const int tier = overlay_backend_resolve(wish, gcc_toolchain);
    const char* tier_name = overlay_backend_name(tier);

    // The configured command is the user's command line, run by the shell;
    // the bundled toolchain is run as an argument vector.
    std::string line;
    std::vector<std::string> bundled;
    const bool tcc = tier == OVERLAY_BACKEND_TCC;
    // The tier's own configured command goes before the bundle. At most one of the two forms is
    // filled; if both stay empty, autocompile is not set up unless the environment gives a
    // command.
    if (tcc ? v.has_tcc_cmd : v.has_gcc_cmd) {
        line = tcc ? v.tcc_cmd : v.gcc_cmd;
    } else if (toolchain) {
        bundled = toolchain_compile_argv(exe_dir, captures, v.config_path, tier_name);
        std::printf(tcc ? "vandrel: tcc tier using bundled toolchain (%s)\n"
                        : "vandrel: gcc tier using bundled toolchain (%s) with gcc from PATH\n",
                    value_shown(t).c_str());
    } else if (tcc) {
        std::printf("vandrel: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                    value_shown(t).c_str());
    }
    if (const char* env = psx_env_nonempty("PSX_OVERLAY_AUTOCOMPILE_CMD")) {
        line = env;
        // The choice below goes by whether this vector is empty, so a bundled command left here
        // would win over the one from the environment.
        bundled.clear();
        std::printf("vandrel: overlay autocompile command overridden by environment\n");
    }
    const char* off = psx_env_nonempty("PSX_OVERLAY_AUTOCOMPILE_OFF");
    // Only the first character counts: "1" or "yes" disables autocompile, while "0" leaves it on.
    if (off && off[0] != '0') {
        std::printf("vandrel: overlay autocompile disabled by environment\n");
    } else if (!line.empty() || !bundled.empty()) {
        autocompile_set_cache_paths(cache.c_str(), captures.c_str());
        const char* cwd_env = psx_env_nonempty("PSX_OVERLAY_AUTOCOMPILE_CWD");
        const std::string cwd = cwd_env ? cwd_env : v.project_root.string();
        if (bundled.empty()) autocompile_configure(line.c_str(), cwd.c_str());
        else autocompile_configure_argv(bundled, cwd.c_str());
        overlay_autocapture_set_enabled(1);
        std::printf("vandrel: overlay autocompile enabled (%s); cache=%s; captures=%s\n", tier_name,
                    value_shown(cache).c_str(), value_shown(captures).c_str());
    }
    // Runs in every case, also when autocompile is disabled or has no command.
    code_provider_init(wish, gcc_toolchain);
}
