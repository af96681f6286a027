// Cache folders, companion file names and export names of compiled overlays.
#include <cstdio>
#include <cstring>

#include "overlays/overlay_abi.h"
#include "platform/user_file.h"

static constexpr char k_library_ext[] = ".so";

// snprintf returns the length the whole text needs without its terminator, so a result equal to
// size is already cut short: 20 characters need a size of at least 21. A negative result is an
// encoding error and fails too.
static int fits(int n, size_t size) { return n >= 0 && static_cast<size_t>(n) < size; }

int overlay_cache_tag(uint32_t config_hash, char* out, size_t out_size) {
    if (!out || out_size == 0) return 0;
    return fits(snprintf(out, out_size, "cg%d_%08x_gc%08x_f%u", static_cast<int>(OVERLAY_CODEGEN_VERSION),
                         OVERLAY_CODEGEN_HASH, config_hash, static_cast<unsigned>(OVERLAY_FLAVOR)),
                out_size);
}

int overlay_cache_folder(const char* cache, const char* game_id, const char* backend, uint32_t config_hash,
                         char* out, size_t out_size) {
    char tag[64];
    // The tag has 27 characters with the present constants, so the 64-byte buffer holds it with
    // room to spare.
    if (!cache || !game_id || !backend || !out || out_size == 0 || !overlay_cache_tag(config_hash, tag, sizeof tag))
        return 0;
    return fits(snprintf(out, out_size, "%s/%s/%s/%s/%s", cache, game_id, backend, OVERLAY_PLATFORM_TAG, tag),
                out_size);
}

int overlay_abi_marker_path(const char* folder, char* out, size_t out_size) {
    if (!folder || !out || out_size == 0) return 0;
    // The version goes in as hexadecimal, so 21 becomes 00000015. Raising it changes the marker's
    // name, and folders checked under the old version are then swept again.
    return fits(snprintf(out, out_size, "%s/.abi_%08x.ok", folder, static_cast<unsigned>(OVERLAY_ABI_VERSION)),
                out_size);
}

// Swaps the extension by printing only the first n - e characters: "a/b.so" with ".ranges" gives
// "a/b.ranges". The match is exact, so ".SO" or a versioned name such as "b.so.1" returns 0.
static int companion_path(const char* library_path, const char* ext, char* out, size_t out_size) {
    if (!library_path || !out || out_size == 0) return 0;
    size_t n = strlen(library_path), e = sizeof k_library_ext - 1;
    if (n < e || strcmp(library_path + n - e, k_library_ext) != 0) return 0;
    return fits(snprintf(out, out_size, "%.*s%s", static_cast<int>(n - e), library_path, ext), out_size);
}

int overlay_manifest_path(const char* library_path, char* out, size_t out_size) {
    return companion_path(library_path, ".ranges", out, out_size);
}

int overlay_resident_marker_path(const char* library_path, char* out, size_t out_size) {
    return companion_path(library_path, ".resident", out, out_size);
}

int overlay_is_bios_resident(const char* library_path) {
    char path[1100];
    if (!overlay_resident_marker_path(library_path, path, sizeof path)) return 0;
    // Only its head is read, whatever its size.
    FILE* f = platform_open_user_file(path, UINT64_MAX);
    if (!f) return 0;
    char head[256];
    size_t n = fread(head, 1, 255, f);
    fclose(f);
    const size_t m = sizeof OVERLAY_RESIDENT_MAGIC - 1;
    // The text may stand anywhere in the first 255 bytes. Adding on the left keeps the unsigned
    // test right for short files: with n below m the loop does not run at all.
    for (size_t i = 0; i + m <= n; ++i) {
        if (memcmp(head + i, OVERLAY_RESIDENT_MAGIC, m) == 0) return 1;
    }
    return 0;
}

// The name takes 13 characters and a terminator, which the 16 bytes hold for any entry.
void overlay_func_export_name(uint32_t entry, char out[16]) { snprintf(out, 16, "func_%08X", entry); }

uint32_t overlay_func_export_address(const char* name) {
    if (!name || strlen(name) != 13 || strncmp(name, "func_", 5) != 0) return 0;
    uint32_t v = 0;
    for (int i = 5; i < 13; ++i) {
        char c = name[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
        else return 0;
        // The length test leaves exactly eight digits, so they fill the 32 bits without losing
        // any: "func_80012340" gives 0x80012340. Lower-case digits are taken too, although the
        // writer above prints upper case.
        v = (v << 4) | d;
    }
    return v;
}
