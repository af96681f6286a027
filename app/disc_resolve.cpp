/*
 * Finds a disc image by trying sources in order, passing each candidate through path normalization
 * and then identification. A command-line disc ends the search whether or not it opens, while a
 * configured or remembered one that is missing or unreadable lets the search go on to the next
 * source. The expected game ID comes from g_disc_serials when that map has entries, so it must be
 * filled before discs are checked. An empty result means no usable disc was found.
 */
#include "app/disc_resolve.h"

#include "app/cached_choice.h"
#include "app/first_run_picker.h"
#include "app/launcher_report.h"
#include "app/runtime_paths.h"
#include "disc/disc_identity.h"
#include "platform/value_text.h"

#include <cctype>

namespace fs = std::filesystem;

std::map<std::string, std::string> g_disc_serials;

fs::path normalize_disc_path_for_launch(const fs::path& p) {
    fs::path a = runtime_absolute(p);
    if (uppercase_ascii(a.extension().string()) != ".CUE") return a;
    // Both spellings are tried because they are different files on a case-sensitive file system.
    // If neither exists, the cue path itself is returned.
    for (const char* ext : {".bin", ".BIN"}) {
        fs::path c = a;
        c.replace_extension(ext);
        if (runtime_path_exists(c)) return runtime_absolute(c);
    }
    return a;
}

std::string expected_serial_for_disc(const fs::path& path, const std::string& default_id) {
    // The default ID applies only while the map is empty. Once it has entries, a stem it lacks
    // yields an empty ID, which validate_disc_for_launch treats as a match.
    if (g_disc_serials.empty()) return default_id;
    auto it = g_disc_serials.find(uppercase_ascii(path.stem().string()));
    return it == g_disc_serials.end() ? std::string() : it->second;
}

bool validate_disc_for_launch(const fs::path& path, const std::string& default_id) {
    std::string expected = expected_serial_for_disc(path, default_id);
    VandrelV4::DiscIdentity id = VandrelV4::identify_disc(path, expected, 0, false, false, nullptr);
    bool match = expected.empty() || id.expected_id_found;
    std::string message = id.error;
    if (id.opened && id.iso9660_found && !match && message.empty())
        message = "The disc header is readable, but it does not contain the expected game ID " + uppercase_ascii(expected) +
                  " in the early disc metadata.";
    // Failing to open is the only outcome that rejects the disc; a missing file system or another
    // game's ID just warns below.
    if (!id.opened) {
        std::string text = message + "\n\nSelected path:\n" + value_shown(path.string());
        // A file that is there but cannot be read must not send the user looking for it.
        const char* title = runtime_path_exists(path) ? "Disc Image Could Not Be Read" : "Disc Image Not Found";
        launcher_report(title, text.c_str(), LauncherIcon::Warning);
        return false;
    }
    if (!id.iso9660_found || !match) {
        std::string text = message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.";
        launcher_report("Disc Image Warning", text.c_str(), LauncherIcon::Warning);
    }
    return true;
}

// The pick is a reference, so the normalized path replaces what the caller passed in.
static bool validate_disc_pick(fs::path& pick, const std::string& default_id) {
    pick = normalize_disc_path_for_launch(pick);
    return validate_disc_for_launch(pick, default_id);
}

fs::path resolve_disc_for_runtime(const fs::path& configured, const char* disc_arg, const std::string& default_id,
                                  const char* argv0) {
    if (disc_arg && *disc_arg) {
        fs::path c = normalize_disc_path_for_launch(fs::path(disc_arg));
        return validate_disc_for_launch(c, default_id) ? c : fs::path();
    }
    if (!configured.empty()) {
        fs::path p = configured;
        if (!runtime_path_fully_qualified(p)) {
            fs::path r = resolve_existing_runtime_path(p.string().c_str(), argv0);
            // If the lookup finds nothing, the relative path is kept and normalization makes it
            // absolute.
            if (!r.empty()) p = r;
        }
        p = normalize_disc_path_for_launch(p);
        // Checking existence first lets a stale configured path fall through without a report; one
        // that exists but cannot be opened is reported, then skipped.
        if (runtime_path_exists(p) && validate_disc_for_launch(p, default_id)) return p;
    }
    fs::path c = read_cached_path(argv0, "disc.cfg");
    if (!c.empty()) {
        c = normalize_disc_path_for_launch(c);
        if (!runtime_path_exists(c)) say_cached_path_gone(argv0, "disc.cfg", c);
        else if (validate_disc_for_launch(c, default_id)) return c;
    }
    return run_first_run_step(FirstRunStep::Disc, argv0, default_id, validate_disc_pick);
}
