// Save-state configuration: the slot folder per BIOS, the disc token, the
// one-time move of slot files from the older flat layout, and the notice about
// files that predate per-disc naming.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/interrupts.h"
#include "core/le_bytes.h"
#include "diag/debug_server.h"
#include "platform/file_atomic.h"
#include "platform/user_file.h"
#include "platform/value_text.h"
#include "state/boot_state.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"

// Fills g_savestate_cfg, the configuration the slot-file code builds its paths from, and prepares
// the folder on disk. savestate_configure drives it: it registers the poll and the debug port,
// moves flat-layout files into per-BIOS folders, then creates and sweeps the folder in use. The
// disc token is set separately by savestate_set_disc_scope, which has to come first if the notice
// about unscoped files is to appear. The accessors at the end hand out pointers into the shared
// configuration, so their text changes with the next configure.
static void copy_text(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src ? src : ""); }

// Stops at one character, so the root "/" stays as it is.
static void strip_trailing_separators(char* path) {
    size_t n = std::strlen(path);
    while (n > 1 && (path[n - 1] == '/' || path[n - 1] == '\\')) path[--n] = 0;
}

// Creates each parent in turn by cutting the path at every separator, then the folder itself:
// "/a/b" makes "/a" and "/a/b". The results of mkdir are ignored because most levels usually
// exist; a folder that could not be made shows up when a file in it is written.
void savestate_make_dirs(const char* path) {
    if (!path || !*path) return;
    char p[512];
    copy_text(p, sizeof p, path);
    strip_trailing_separators(p);
    // Starts at 1 so that a leading separator is not cut into an empty path.
    for (size_t i = 1; p[i]; ++i) {
        if (p[i] != '/' && p[i] != '\\') continue;
        if (i == 2 && p[1] == ':') continue;  // right after a drive letter
        p[i] = 0;
        mkdir(p, 0777);
        p[i] = '/';
    }
    mkdir(p, 0777);
}

static bool is_dir(const char* path) {
    struct stat st{};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// "state_" + 1..8 hex digits + "_slot" + 2 digits + ".pst"
static bool legacy_name(const char* name) {
    if (std::strncmp(name, "state_", 6) != 0) return false;
    const char* p = name + 6;
    int hex = 0;
    while (std::isxdigit(static_cast<unsigned char>(p[hex]))) ++hex;
    // The digit run is read to its end first, so nine or more digits are refused rather than
    // split.
    if (hex < 1 || hex > 8) return false;
    p += hex;
    return std::strncmp(p, "_slot", 5) == 0 && std::isdigit(static_cast<unsigned char>(p[5])) &&
           std::isdigit(static_cast<unsigned char>(p[6])) && std::strcmp(p + 7, ".pst") == 0;
}

// Looser than legacy_name: it accepts anything between prefix and extension, including names with
// a disc token. Ten is the length of "state_" plus ".pst", which keeps the two from overlapping.
static bool matches_state_pst(const char* name) {
    size_t n = std::strlen(name);
    return std::strncmp(name, "state_", 6) == 0 && n >= 10 && std::strcmp(name + n - 4, ".pst") == 0;
}

// True only when the header's third word equals the configured OpenBIOS word sum. A sum of 0 means
// none is known and matches nothing, and a file that can't be opened or is shorter than 12 bytes
// counts as not OpenBIOS.
static bool taken_with_openbios(const char* path) {
    uint8_t head[12];
    // Only its header is read, whatever its size.
    FILE* f = platform_open_user_file(path, UINT64_MAX);
    if (!f) return false;
    size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    uint32_t sum = g_savestate_cfg.openbios_wordsum;
    return got == sizeof head && le_get_u32(head) == BOOT_STATE_MAGIC && le_get_u32(head + 4) == 5u && sum != 0 &&
           le_get_u32(head + 8) == sum;
}

// Sorts flat-layout slot files under root into "openbios" or "scph1001" by their header. It relies
// on g_savestate_cfg.openbios_wordsum being set already. The marker file makes it run once per
// root: while that exists, nothing is scanned.
void savestate_migrate_legacy(const char* root) {
    if (!root || !*root) return;
    char marker[600];
    std::snprintf(marker, sizeof marker, "%s/.pst_bios_isolated", root);
    struct stat st{};
    if (stat(marker, &st) == 0) return;
    savestate_make_dirs(root);
    int moved = 0, skipped = 0;
    if (DIR* d = opendir(root)) {
        while (dirent* e = readdir(d)) {
            // Names with a disc token fail legacy_name and stay where they are.
            if (!matches_state_pst(e->d_name) || !legacy_name(e->d_name)) continue;
            char from[1100], to_dir[600], to[1100];
            std::snprintf(from, sizeof from, "%s/%s", root, e->d_name);
            if (is_dir(from)) continue;
            std::snprintf(to_dir, sizeof to_dir, "%s/%s", root, taken_with_openbios(from) ? "openbios" : "scph1001");
            savestate_make_dirs(to_dir);
            std::snprintf(to, sizeof to, "%s/%s", to_dir, e->d_name);
            // rename would replace an existing target, so a file already in the BIOS folder wins
            // and the old one stays in root, counted as skipped.
            if (stat(to, &st) != 0 && std::rename(from, to) == 0)
                ++moved;
            else
                ++skipped;
        }
        closedir(d);
    }
    char text[128];
    int n = std::snprintf(text, sizeof text, "vandrel-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    // The marker is written even when nothing was moved, so later starts skip the scan. If it
    // can't be written, the next start scans again, which does no harm because moved files are
    // gone from root.
    if (!platform_write_file_atomic(marker, text, static_cast<size_t>(n)))
        platform_say_not_written("savestate BIOS isolate marker", marker, errno);
    if (moved || skipped)
        std::printf("vandrel: savestate BIOS isolate \xE2\x80\x94 migrated %d legacy .pst (skipped %d) under %s\n", moved,
                    skipped, value_shown(root).c_str());
}

// Counts files such as "state_80010000_slot03.pst"; one with "_disc1" before "_slot03" is left
// out. It only reports and renames nothing.
void savestate_print_unscoped_notice() {
    int count = 0;
    if (DIR* d = opendir(g_savestate_cfg.dir)) {
        while (dirent* e = readdir(d))
            if (matches_state_pst(e->d_name) && !std::strstr(e->d_name, "_disc")) ++count;
        closedir(d);
    }
    if (count > 0) {
        std::printf("vandrel: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                    "which disc they were taken on, so rename with the disc token to use one.\n",
                    count, value_shown(g_savestate_cfg.dir).c_str());
        std::fflush(stdout);
    }
}

// A slot file's name ("state_" ... ".pst" or ".thumb"), of any game and disc.
static int slot_file_name(const char* name, size_t len) {
    const auto ends_with = [name, len](const char* tail) {
        const size_t n = std::strlen(tail);
        return len >= n && std::strncmp(name + len - n, tail, n) == 0;
    };
    return std::strncmp(name, "state_", 6) == 0 && (ends_with(".pst") || ends_with(".thumb"));
}

// A run killed while it wrote a slot file leaves the temporary beside it; the
// next save of that very slot would remove it, but a slot may never be saved
// again, so the folder is swept when it is set up.
static void sweep_slot_temporaries(const char* dir) {
    const int removed = platform_remove_stale_temporaries_in(dir, slot_file_name);
    if (removed > 0) {
        std::printf("vandrel: removed %d unfinished save-state file(s) left in %s by an earlier run\n", removed,
                    value_shown(dir).c_str());
        std::fflush(stdout);
    }
}

// A disc of 0 or less clears the token, and slot names then carry no disc part. Paths are built on
// each use, so the change applies from the next slot access on.
void savestate_set_disc_scope(int disc) {
    if (disc > 0)
        std::snprintf(g_savestate_cfg.disc_token, sizeof g_savestate_cfg.disc_token, "_disc%d", disc);
    else
        g_savestate_cfg.disc_token[0] = 0;
}

// May be called again for another BIOS or game. Without a root it stops after the registrations
// with an empty dir, and slot paths are then relative to the working directory.
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum) {
    SavestateConfig& c = g_savestate_cfg;
    c.configured = 1;
    c.bios_checksum = bios_checksum;
    c.entry_pc = entry_pc;
    c.root[0] = c.bios_token[0] = c.dir[0] = 0;
    psx_irq_set_savestate_poll(savestate_poll);
    // Static because its address is handed to the debug server and must outlive this call.
    static const DebugSavestatePort k_port = {savestate_request_save, savestate_request_load, savestate_status_json,
                                               SAVESTATE_SLOTS, savestate_last_request};
    debug_server_set_savestate_port(&k_port);
    if (!root || !*root) return;
    // Without a BIOS token the root itself is the slot folder, and no legacy files are moved.
    if (!bios_token || !*bios_token) {
        copy_text(c.dir, sizeof c.dir, root);
        savestate_make_dirs(c.dir);
        sweep_slot_temporaries(c.dir);
        return;
    }
    copy_text(c.root, sizeof c.root, root);
    strip_trailing_separators(c.root);
    copy_text(c.bios_token, sizeof c.bios_token, bios_token);
    // Has to be set before the migration below, which compares file headers with it.
    c.openbios_wordsum = openbios_wordsum;
    savestate_migrate_legacy(c.root);
    int n = std::snprintf(c.dir, sizeof c.dir, "%s/%s", c.root, c.bios_token);
    // A path too long for dir would name some other folder, so the root is used instead of the cut
    // text.
    if (n < 0 || static_cast<size_t>(n) >= sizeof c.dir) copy_text(c.dir, sizeof c.dir, c.root);
    savestate_make_dirs(c.dir);
    sweep_slot_temporaries(c.dir);
    // Without a disc token the unscoped files are the very ones the slots name, so there is
    // nothing to report.
    if (c.disc_token[0]) savestate_print_unscoped_notice();
}

const char* savestate_dir() { return g_savestate_cfg.dir; }
const char* savestate_root_dir() { return g_savestate_cfg.root; }
const char* savestate_bios_token() { return g_savestate_cfg.bios_token; }
uint32_t savestate_openbios_wordsum() { return g_savestate_cfg.openbios_wordsum; }
void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc) {
    if (bios_checksum) *bios_checksum = g_savestate_cfg.bios_checksum;
    if (entry_pc) *entry_pc = g_savestate_cfg.entry_pc;
}
