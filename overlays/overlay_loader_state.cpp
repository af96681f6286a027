// The overlay loader's tables and the small helpers its pieces share.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "disc/crc32.h"
#include "overlays/overlay_cache_name.h"
#include "overlays/overlay_loader_internal.h"
#include "platform/dynlib.h"
#include "platform/page_map.h"
#include "platform/user_file.h"

// Defines the loader's shared tables as fixed arrays with separate counters, plus helpers for path
// comparison, checked library opening, range checksums and per-page lists. Records refer to each
// other by int32 index, and -1 ends a list. loader_tables_reset has to run before the page and
// lazy entry lists are used, because zeroed static storage would read as links to record 0. The
// canonical root is derived from g_ovl_cache_dir on first request and then kept, so a change of
// directory needs cache_canonical_root_forget.
char g_ovl_cache_dir[512];
char g_ovl_game_id[64];
uint32_t g_ovl_config_hash = 0;
int g_ovl_active = 0;
int g_ovl_load_frozen = 0;
int g_ovl_hot_tracking = 0;

PLATFORM_LARGE_STATIC OverlayCacheEntry g_ovl_cache_idx[CACHE_IDX_CAP];
int g_ovl_cache_n = 0;
PLATFORM_LARGE_STATIC OverlayLazyManifest g_ovl_lazy[LAZY_MAN_CAP];
int g_ovl_lazy_n = 0;
int g_ovl_lazy_overflow = 0;
PLATFORM_LARGE_STATIC OverlayPageLink g_ovl_lazy_links[LAZY_LINK_CAP];
int g_ovl_lazy_link_n = 0;
OverlayPageLists g_ovl_lazy_pages;
PLATFORM_LARGE_STATIC int32_t g_ovl_lazy_entry_head[IDX_SLOTS];
PLATFORM_LARGE_STATIC int32_t g_ovl_lazy_entry_tail[IDX_SLOTS];
int32_t g_ovl_lazy_bundle_head[CACHE_IDX_CAP];
// One bit for each 4-byte word of the 2 MiB of RAM: 524288 bits in 16384 words.
uint32_t g_ovl_exact_entry_bitmap[0x200000 / 4 / 32];

PLATFORM_LARGE_STATIC OverlayCandidate g_ovl_cand[CAND_CAP];
int g_ovl_cand_n = 0;
PLATFORM_LARGE_STATIC OverlayIdxSlot g_ovl_idx[IDX_SLOTS];
PLATFORM_LARGE_STATIC OverlayPageLink g_ovl_range_links[RANGE_LINK_CAP];
int g_ovl_range_link_n = 0;
int g_ovl_range_overflow = 0;
OverlayPageLists g_ovl_range_pages;

OverlayLoadedPair g_ovl_loaded_pairs[LOADED_PAIR_CAP];
int g_ovl_loaded_pair_n = 0;
OverlayFlushFn g_ovl_dll_flush[DLL_OWNER_CAP];
int g_ovl_ndlls = 0;
PLATFORM_LARGE_STATIC char g_ovl_loaded_paths[MAX_LOADED_DLLS][OVL_PATH_CAP];
int g_ovl_nloaded_paths = 0;

int g_ovl_valid_count = 0;
uint64_t g_ovl_no_manifest = 0;
uint64_t g_ovl_cand_overflow = 0;
uint64_t g_ovl_pair_aliases = 0;
uint64_t g_ovl_load_us_last = 0, g_ovl_load_us_max = 0, g_ovl_load_us_total = 0;
uint32_t g_ovl_range_generation = 1;
uint32_t g_ovl_lazy_loader_gen = 1;
uint32_t g_ovl_lazy_watched_gen = 1;
uint32_t g_ovl_last_crc = 0;

// Not cleared by loader_tables_reset, unlike the tables above.
OverlayCallbacks g_overlay_callbacks;

static char s_last_msg[256];
static char s_canonical_root[1024];
static int s_canonical_root_known = 0;

void loader_tables_reset() {
    g_ovl_cache_dir[0] = 0;
    g_ovl_game_id[0] = 0;
    g_ovl_config_hash = 0;
    g_ovl_active = 0;
    g_ovl_load_frozen = 0;
    g_ovl_hot_tracking = 0;
    std::memset(g_ovl_cache_idx, 0, sizeof g_ovl_cache_idx);
    g_ovl_cache_n = 0;
    std::memset(g_ovl_lazy, 0, sizeof g_ovl_lazy);
    std::memset(g_ovl_lazy_links, 0, sizeof g_ovl_lazy_links);
    g_ovl_lazy_n = g_ovl_lazy_overflow = g_ovl_lazy_link_n = 0;
    page_list_reset(&g_ovl_lazy_pages);
    // Bytes of 0xFF make each int32 equal to -1, the empty mark; zero would name record 0.
    // g_ovl_idx below is cleared to zero instead, because there entry 0 marks a free slot.
    std::memset(g_ovl_lazy_entry_head, 0xFF, sizeof g_ovl_lazy_entry_head);
    std::memset(g_ovl_lazy_entry_tail, 0xFF, sizeof g_ovl_lazy_entry_tail);
    std::memset(g_ovl_lazy_bundle_head, 0xFF, sizeof g_ovl_lazy_bundle_head);
    std::memset(g_ovl_exact_entry_bitmap, 0, sizeof g_ovl_exact_entry_bitmap);
    std::memset(g_ovl_cand, 0, sizeof g_ovl_cand);
    g_ovl_cand_n = 0;
    std::memset(g_ovl_idx, 0, sizeof g_ovl_idx);
    std::memset(g_ovl_range_links, 0, sizeof g_ovl_range_links);
    g_ovl_range_link_n = 0;
    g_ovl_range_overflow = 0;
    page_list_reset(&g_ovl_range_pages);
    std::memset(g_ovl_loaded_pairs, 0, sizeof g_ovl_loaded_pairs);
    g_ovl_loaded_pair_n = 0;
    std::memset(g_ovl_dll_flush, 0, sizeof g_ovl_dll_flush);
    g_ovl_ndlls = 0;
    std::memset(g_ovl_loaded_paths, 0, sizeof g_ovl_loaded_paths);
    g_ovl_nloaded_paths = 0;
    g_ovl_valid_count = 0;
    g_ovl_no_manifest = g_ovl_cand_overflow = g_ovl_pair_aliases = 0;
    g_ovl_load_us_last = g_ovl_load_us_max = g_ovl_load_us_total = 0;
    g_ovl_range_generation = g_ovl_lazy_loader_gen = g_ovl_lazy_watched_gen = 1;
    g_ovl_last_crc = 0;
    s_last_msg[0] = 0;
    // The kept root came from the directory cleared above; without this, the next session would be
    // checked against the old root.
    cache_canonical_root_forget();
}

// Each call replaces the previous message, and text beyond 255 characters is cut.
void loader_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(s_last_msg, sizeof s_last_msg, fmt, ap);
    va_end(ap);
}

const char* overlay_loader_last_msg() { return s_last_msg; }

// Folds ASCII letters only, whatever the locale, and maps one byte to one byte, so lengths can be
// compared before folding.
static char fold(char c) {
    if (c == '\\') return '/';
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

// A null path equals nothing, not even another null, so the find functions below answer -1 for it.
int cache_path_equal(const char* a, const char* b) {
    if (!a || !b) return 0;
    size_t n = strlen(a);
    if (n != strlen(b)) return 0;
    for (size_t i = 0; i < n; ++i) {
        if (fold(a[i]) != fold(b[i])) return 0;
    }
    return 1;
}

// Compares text only and resolves no ".." or links, which is why both paths must already be
// canonical. Trailing separators of root are dropped first; a root made only of separators becomes
// empty and matches nothing.
int cache_path_has_root(const char* path, const char* root) {
    if (!path || !root) return 0;
    size_t n = strlen(root);
    while (n > 0 && (root[n - 1] == '/' || root[n - 1] == '\\')) --n;
    if (n == 0 || strlen(path) <= n) return 0;
    for (size_t i = 0; i < n; ++i) {
        if (fold(path[i]) != fold(root[i])) return 0;
    }
    // The prefix must end at a component boundary: root "/cache" accepts "/cache/a" but not
    // "/cache2/a".
    return path[n] == '/' || path[n] == '\\';
}

int cache_name_is_shard(const char* path) {
    if (!path) return 0;
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    return psx_overlay_cache_name_parse(name, nullptr, nullptr);
}

int cache_index_find(const char* path) {
    for (int i = 0; i < g_ovl_cache_n; ++i) {
        if (cache_path_equal(g_ovl_cache_idx[i].path, path)) return i;
    }
    return -1;
}

int loaded_path_find(const char* path) {
    for (int i = 0; i < g_ovl_nloaded_paths; ++i) {
        if (cache_path_equal(g_ovl_loaded_paths[i], path)) return i;
    }
    return -1;
}

// The prepare thread of background compilation and the image-warm thread ask
// for the root too: it is computed once, under a lock.
static std::mutex s_root_lock;

// A failure is not remembered, so the next call tries again. The result points into a static
// buffer, which is rewritten by the first call after a forget.
const char* cache_canonical_root() {
    std::lock_guard<std::mutex> lock(s_root_lock);
    if (!s_canonical_root_known) {
        if (!overlay_path_canonicalize(g_ovl_cache_dir, s_canonical_root, sizeof s_canonical_root)) return nullptr;
        s_canonical_root_known = 1;
    }
    return s_canonical_root;
}

void cache_canonical_root_forget() {
    std::lock_guard<std::mutex> lock(s_root_lock);
    s_canonical_root_known = 0;
}

// The native code of the 2 MiB of RAM a library can cover, with its tables,
// is far below this.
constexpr uint64_t k_overlay_library_max_bytes = uint64_t{256} << 20;

// Returns a library handle, or null with canonical_out left unwritten. The descriptor belongs to
// this function and is closed whether or not the load succeeded.
void* overlay_library_open_checked(const char* path, char* canonical_out, size_t canonical_size) {
    const char* root = cache_canonical_root();
    if (!root || !path || !*path) return nullptr;
    // Only a regular file within the bound of a library: a FIFO put in the
    // cache cannot hold the load.
    int fd = -1;
    if (platform_open_read(path, k_overlay_library_max_bytes, &fd, nullptr) != PlatformOpenResult::Opened)
        return nullptr;
    char canonical[1024];
    void* library = nullptr;
    // The open file itself is checked and loaded: a path swapped for a link
    // after the check cannot bring in another file.
    if (overlay_path_canonicalize_handle(fd, canonical, sizeof canonical) && cache_path_has_root(canonical, root) &&
        cache_name_is_shard(canonical)) {
        library = platform_library_open_fd(fd);
        if (library && canonical_out && canonical_size) snprintf(canonical_out, canonical_size, "%s", canonical);
    }
    close(fd);
    return library;
}

// The order of the ranges matters, since one CRC runs through them all. A range that does not fit
// in RAM is skipped rather than reported, and with nothing to hash the result is 0.
uint32_t ranges_crc(const uint32_t* starts, const uint32_t* lengths, uint32_t count) {
    const uint8_t* ram = memory_get_ram_ptr();
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t a = starts[i] & 0x1FFFFFFFu;
        // Testing the start first keeps the subtraction from wrapping: a start of 0x1FFFF0 allows
        // at most 0x10 bytes.
        if (a >= 0x200000u || lengths[i] > 0x200000u - a) continue;
        crc = crc32_update(crc, ram + a, lengths[i]);
    }
    return ~crc;
}

uint32_t ranges_pagegen_sum(const uint32_t* starts, const uint32_t* lengths, uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum += overlay_watch_pagegen_sum(starts[i] & 0x1FFFFFFFu, lengths[i]);
    return sum;
}

// For 0x80010008 the mask leaves 0x10008, which is word 0x4002, so bit 2 of bitmap element 0x200
// is set.
void exact_entry_bit_set(uint32_t phys) {
    uint32_t w = (phys & 0x1FFFFFu) >> 2;
    g_ovl_exact_entry_bitmap[w >> 5] |= 1u << (w & 31);
}

// Addresses in the same word, or 2 MiB apart, share a bit, so a set bit alone does not prove that
// this exact address was recorded.
int exact_entry_bit(uint32_t phys) {
    uint32_t w = (phys & 0x1FFFFFu) >> 2;
    return (g_ovl_exact_entry_bitmap[w >> 5] >> (w & 31)) & 1;
}

void page_list_reset(OverlayPageLists* lists) {
    memset(lists->head, 0xFF, sizeof lists->head);
    memset(lists->tail, 0xFF, sizeof lists->tail);
}

int page_list_link_ranges(OverlayPageLists* lists, OverlayPageLink* links, int* link_n, int cap, int32_t index,
                          const uint32_t* starts, const uint32_t* lengths, uint32_t count) {
    // One bit per page keeps an index from being linked twice when its ranges share a page:
    // 0x10000 with length 0x100 and 0x10800 with length 0x1000 give two links, for pages 0x10 and
    // 0x11.
    uint32_t seen[OVL_RAM_PAGES / 32] = {};
    for (uint32_t r = 0; r < count; ++r) {
        uint32_t a = starts[r] & 0x1FFFFFFFu;
        if (a >= 0x200000u || lengths[r] == 0) continue;
        // Uses the last byte, not the end, so 0x1000 with length 0x1000 stays on page 1.
        uint32_t last = (a + lengths[r] - 1) >> 12;
        // A range that runs past RAM or wraps around 32 bits is clipped to the last page.
        if (last >= OVL_RAM_PAGES || a + lengths[r] - 1 < a) last = OVL_RAM_PAGES - 1;
        for (uint32_t p = a >> 12; p <= last; ++p) {
            if ((seen[p >> 5] >> (p & 31)) & 1) continue;
            seen[p >> 5] |= 1u << (p & 31);
            // Links made before the array filled up stay in place, so after a 0 the index may be
            // listed on only some of its pages.
            if (*link_n >= cap) return 0;
            int l = (*link_n)++;
            links[l] = {index, -1};
            // Appending at the tail keeps each page's list in the order of linking.
            if (lists->tail[p] >= 0)
                links[lists->tail[p]].next = l;
            else
                lists->head[p] = l;
            lists->tail[p] = l;
        }
    }
    return 1;
}
