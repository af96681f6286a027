/*
 * Turns a requested, remembered or picked path into a BIOS file whose back-end is active.
 * resolve_bios_for_runtime chooses the source, resolve_bios_path finds the file, and
 * backend_for_file reads it and looks its size and CRC-32 up in the list from app_bios_list.
 * Activation comes only after a match, and a file that fails is reported in a dialog. The search
 * can hand back a path that does not exist, so callers test for the file before they read it.
 */
#include "app/bios_resolve.h"
#include "platform/value_text.h"

#include "app/cached_choice.h"
#include "app/first_run_picker.h"
#include "app/launcher_report.h"
#include "app/runtime_paths.h"
#include "config/bios_rom.h"
#include "core/memory.h"
#include "disc/crc32.h"
#include "exec/psx_bios_backend.h"
#include "platform/user_file.h"

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

const char* s_bundled_bios_rel = "bios/openbios.bin";
uint8_t s_openbios_allowed = 1;

namespace {

// The registered back-end for the file's size and CRC-32. With into_rom the
// bytes read go into the machine's ROM as well, so the file is read once.
const PsxBiosBackend* backend_for_file(const fs::path& path, uint32_t* crc_out, uint64_t* size_out, bool into_rom,
                                       std::string* why) {
    uint64_t size = 0;
    FILE* f = platform_open_user_file(path.c_str(), PSX_BIOS_FILE_MAX, why, &size);
    if (!f) return nullptr;
    // Passed out before anything is read, so the mismatch message can give the size even when no
    // back-end matches.
    if (size_out) *size_out = size;
    // Read in pieces so that a huge file costs no huge allocation.
    uint32_t crc = 0;
    uint64_t got = 0;
    bool read = false;
    if (size > 0 && into_rom) {
        // The bytes land in the ROM before the checksum is known, so after a null result the ROM
        // must not be run. Fewer bytes than the size found at opening count as a failed read.
        read = bios_load_into_rom(f, size, &crc, &got) && got == size;
    } else if (size > 0) {
        read = crc32_compute_file(f, size, &crc, &got) && got == size;
    }
    std::fclose(f);
    if (size == 0 && why) *why = "empty";
    if (!read) return nullptr;
    if (crc_out) *crc_out = crc;
    return psx_bios_match_image_in(app_bios_list(), app_bios_count(), size, crc);
}

bool activate_file(const fs::path& path, bool into_rom, uint64_t* size_out) {
    uint32_t crc = 0;
    uint64_t size = 0;
    std::string why;
    const PsxBiosBackend* backend = backend_for_file(path, &crc, &size, into_rom, &why);
    if (size_out) *size_out = size;
    if (backend) return psx_bios_activate(backend) != 0;
    // A file that was read leaves the reason blank, which is what separates this report from the
    // mismatch below.
    if (!why.empty()) {
        const std::string text = platform_refusal_text(path.string(), why) + ".";
        launcher_report("BIOS Could Not Be Read", text.c_str(), LauncherIcon::Warning);
        return false;
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
                  "accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                  static_cast<unsigned long long>(size), crc, bios_accepted_images().c_str());
    launcher_report("BIOS Mismatch", text, LauncherIcon::Warning);
    return false;
}

}  // namespace

bool bios_load_into_rom(std::FILE* f, uint64_t limit, uint32_t* crc, uint64_t* got) {
    // CRC-32 starts from all ones and is inverted at the end; the register is updated piece by
    // piece as the ROM is filled. With no bytes read the result is ~0xFFFFFFFF, which is 0.
    uint32_t reg = 0xFFFFFFFFu;
    const bool read = memory_load_bios(f, limit, crc32_update_at, &reg, got);
    *crc = ~reg;
    return read;
}

const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* crc_out, uint64_t* size_out,
                                            std::string* why) {
    // Checks the file without touching the machine's ROM.
    return backend_for_file(path, crc_out, size_out, false, why);
}

bool validate_bios_for_launch(const fs::path& path) { return activate_file(path, false, nullptr); }

bool load_bios_for_launch(const fs::path& path, uint64_t* size) { return activate_file(path, true, size); }

fs::path resolve_bios_path(const char* text, const char* argv0) {
    if (!text || !*text) return {};
    fs::path p(text);
    // The name as given, seen from the current directory, wins over every search below.
    if (runtime_path_exists(p)) return runtime_absolute(p);
    // A result that differs from the name asked for means that another file was found for it.
    fs::path r = VandrelV4::resolve_bios_rom(p);
    if (r != p) return runtime_absolute(r);
    // A full path has no other folder to be tried in; it goes back even though nothing exists
    // there.
    if (runtime_path_fully_qualified(p)) return p;

    fs::path exe_dir = app_exe_dir(argv0);
    fs::path d = find_upward(exe_dir, p);
    if (!d.empty()) return d / p;

    std::error_code ec;
    // Made absolute so that parent_path can climb to the root; if that fails, the climb is
    // skipped.
    fs::path a = exe_dir.empty() ? fs::path() : fs::absolute(exe_dir, ec);
    if (ec) a.clear();
    // Repeats the search for another dump in each folder upward: from /opt/game it tries
    // /opt/game, /opt and then /. The root is its own parent, which ends the loop.
    while (!a.empty()) {
        fs::path c = a / p;
        fs::path hit = VandrelV4::resolve_bios_rom(c);
        if (hit != c && runtime_path_exists(hit)) return hit;
        fs::path parent = a.parent_path();
        if (parent.empty() || parent == a) break;
        a = parent;
    }
    // Last try: the same name inside a vandrel-v4 folder at or above the executable.
    fs::path q = fs::path("vandrel-v4") / p;
    d = find_upward(exe_dir, q);
    if (!d.empty()) return d / q;
    return p;
}

static fs::path use_shipped_bios(const PsxBiosBackend* own, const char* argv0) {
    // Without a configured name the resolved path is empty, the checks below fail, and the message
    // shows "(default path)".
    const char* rel = s_bundled_bios_rel && *s_bundled_bios_rel ? s_bundled_bios_rel : nullptr;
    fs::path p = resolve_bios_path(rel, argv0);
    std::string why;
    // The match must be this very back-end: another accepted image lying at the shipped path is
    // refused. Activation stands last so that it runs only for a proven file.
    if (!p.empty() && runtime_path_exists(p) && bios_backend_for_file(p, nullptr, nullptr, &why) == own &&
        psx_bios_activate(own))
        return p;
    std::string text = std::string("This build ships its own BIOS (") +
                       (own->image->image_id ? own->image->image_id : "") +
                       "), but the bundled image is missing or does not match.\n\nExpected next to the executable:\n" +
                       (rel ? rel : "(default path)");
    if (!why.empty()) text += "\n\n" + platform_refusal_text(p.string(), why) + ".";
    text += "\n\nReinstall or rebuild.";
    launcher_report("Bundled BIOS Missing", text.c_str(), LauncherIcon::Warning);
    return {};
}

// Fits the launch check to the form the first-run picker takes; the pick itself is left unchanged.
static bool validate_bios_pick(fs::path& pick, const std::string&) { return validate_bios_for_launch(pick); }

fs::path resolve_bios_for_runtime(const char* requested, const char* argv0, bool explicit_request) {
    // Null when the list holds no bundled image, so own is used below only where own_usable or the
    // bundled match has been tested.
    const PsxBiosBackend* own = psx_bios_bundled_in(app_bios_list(), app_bios_count());
    const bool selectable = psx_bios_has_selectable_in(app_bios_list(), app_bios_count()) != 0;
    const bool own_usable = own && s_openbios_allowed;
    const bool asked = requested && *requested && explicit_request;
    if (!selectable && own_usable) {
        // A path given here would otherwise vanish without a word: a typo'd option's value lands here too.
        if (asked)
            std::fprintf(stderr, "vandrel: BIOS path %s is ignored: this build runs only the BIOS it ships (%s)\n",
                         value_shown(requested).c_str(), own->image->image_id ? own->image->image_id : "");
        return use_shipped_bios(own, argv0);
    }

    fs::path candidate;
    // A requested path counts only when it was explicit, and then the remembered choice is not
    // read, even if the requested file turns out to be missing.
    if (requested && *requested && explicit_request) {
        candidate = resolve_bios_path(requested, argv0);
    } else {
        fs::path cached = read_cached_path(argv0, "bios.cfg");
        if (!cached.empty() && runtime_path_exists(cached)) candidate = cached;
        else if (!cached.empty()) say_cached_path_gone(argv0, "bios.cfg", cached);
    }
    if (!candidate.empty() && runtime_path_exists(candidate)) {
        // The user has already been told why the file was refused; the shipped image, when
        // allowed, still lets the game start.
        if (validate_bios_for_launch(candidate)) return candidate;
        return own_usable ? use_shipped_bios(own, argv0) : fs::path();
    }
    if (own_usable) {
        if (asked)
            std::fprintf(stderr, "vandrel: BIOS path %s is ignored: there is no such file (%s); the shipped BIOS (%s) is used\n",
                         value_shown(requested).c_str(), value_shown(candidate.string()).c_str(), own->image->image_id ? own->image->image_id : "");
        return use_shipped_bios(own, argv0);
    }
    // With no back-ends no file could ever match, so asking the user to pick one would be
    // pointless.
    if (app_bios_count() == 0) {
        launcher_report("Setup host — finish Generate & rebuild",
                        "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & "
                        "rebuild in the launcher. After that succeeds, open this same shortcut again — it starts the "
                        "game from build-release/ (where bios/, mods/, and settings live).\n\nOr run "
                        "build-release/<game>.exe directly.",
                        LauncherIcon::Warning);
        return {};
    }
    return run_first_run_step(FirstRunStep::Bios, argv0, "", validate_bios_pick);
}
