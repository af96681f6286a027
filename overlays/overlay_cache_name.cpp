/*
 * Recognises shard file names by two fixed layouts and turns paths or open descriptors into
 * canonical text. The name parser checks length, separators and extension before it decodes any
 * field, so the fixed offsets stay inside the string. Both path functions build the result in a
 * local slot first and copy it out only when it fits whole. No state is kept, so calls may come in
 * any order.
 */
#include "overlays/overlay_cache_name.h"

#include <cstring>

#include "platform/path_canonical.h"

// Library extension of this platform; the name grammar keeps its length fixed.
static constexpr char k_ext[] = ".so";
static constexpr size_t k_ext_len = sizeof k_ext - 1;
// Two fields of eight digits and one separator make 17 characters, so a short name has 20 with the
// extension. A third field with its separator adds nine, which gives 29.
static constexpr size_t k_short_len = 17 + k_ext_len;
static constexpr size_t k_long_len = 26 + k_ext_len;

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static int hex_field(const char* p, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        int d = hex_digit(p[i]);
        if (d < 0) return 0;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    *out = v;
    return 1;
}

int psx_overlay_cache_name_parse(const char* name, uint32_t* base_out, uint32_t* crc_out) {
    if (!name) return 0;
    size_t n = strlen(name);
    if (n != k_short_len && n != k_long_len) return 0;
    if (name[8] != '_' || memcmp(name + n - k_ext_len, k_ext, k_ext_len) != 0) return 0;
    uint32_t base = 0, crc = 0, extra = 0;
    if (!hex_field(name, &base) || !hex_field(name + 9, &crc)) return 0;
    if (n == k_long_len && (name[17] != '_' || !hex_field(name + 18, &extra))) return 0;
    // Results are stored only after the optional third field has passed too, which keeps the outs
    // untouched on failure.
    if (base_out) *base_out = base;
    if (crc_out) *crc_out = crc;
    return 1;
}

// The loader keeps paths in 1,024-byte slots: longer canonical paths fail.
static constexpr size_t k_path_slot = 1024;

static int copy_canonical(const char* canonical, char* out, size_t out_size) {
    size_t n = strlen(canonical);
    // A result that does not fit with its terminator is refused instead of shortened, because a
    // cut path would name something else.
    if (n + 1 > out_size) return 0;
    memcpy(out, canonical, n + 1);
    return 1;
}

int overlay_path_canonicalize(const char* path, char* out, size_t out_size) {
    char canonical[k_path_slot];
    if (!out || out_size <= 1 || !platform_path_canonical(path, canonical, sizeof canonical)) return 0;
    return copy_canonical(canonical, out, out_size);
}

int overlay_path_canonicalize_handle(int fd, char* out, size_t out_size) {
    char canonical[k_path_slot];
    if (!out || out_size <= 1 || !platform_fd_canonical(fd, canonical, sizeof canonical)) return 0;
    return copy_canonical(canonical, out, out_size);
}

int psx_overlay_posix_scan_cache_dir() { return 0; }
int psx_overlay_posix_find_other_cache_tag() { return 0; }
void* psx_overlay_posix_library_open(const char*) { return nullptr; }
void* psx_overlay_posix_library_symbol(void*, const char*) { return nullptr; }
void* psx_overlay_posix_library_entry(void*, uint32_t) { return nullptr; }
void psx_overlay_posix_library_close(void*) {}
