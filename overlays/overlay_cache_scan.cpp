// Indexing the compiled-overlay cache: the shard files of both back-ends, the
// ABI preflight of each folder, and the lazy index of their manifests.
#include <cstdio>
#include <cstring>

#include "core/dirty_ram.h"
#include "overlays/overlay_cache_name.h"
#include "overlays/overlay_loader_internal.h"
#include "platform/dir_list.h"
#include "platform/dynlib.h"
#include "platform/file_atomic.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"

namespace {

struct Backend {
    const char* name;
    uint8_t kind;
};
constexpr Backend k_backends[] = {{"gcc", OVL_KIND_GCC}, {"tcc", OVL_KIND_TCC}};

// The listing pattern "*_*" with the library extension, and the shard shape.
bool shard_file_name(const char* name) {
    // The parser already demands the separator at position 8. Passing null outs uses it purely as
    // a test of the name.
    const size_t n = strlen(name);
    if (!strchr(name, '_') || !psx_overlay_cache_name_parse(name, nullptr, nullptr)) return false;
    return n > 8 && name[8] == '_';
}

// The path of a listed shard file of folder; false for other entries.
bool listed_shard_path(const char* folder, const PlatformDirEntry* e, char (&path)[OVL_PATH_CAP]) {
    if (!e->is_file || !shard_file_name(e->name)) return false;
    // A path that would be cut short is treated as not listed, so no entry can point to a
    // different file.
    return snprintf(path, sizeof path, "%s/%s", folder, e->name) < static_cast<int>(sizeof path);
}

struct ScanFolder {
    const char* folder;
    uint8_t kind;
    bool full;
};

int index_one(const PlatformDirEntry* e, void* user) {
    ScanFolder* scan = static_cast<ScanFolder*>(user);
    char path[OVL_PATH_CAP];
    // A path already in the index is passed over, so scanning the same folder again adds only new
    // shards.
    if (!listed_shard_path(scan->folder, e, path) || cache_index_find(path) >= 0) return 1;
    if (g_ovl_cache_n >= CACHE_IDX_CAP) {
        loader_log("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED — their regions will run "
                   "interpreted. Raise CACHE_IDX_CAP.",
                   CACHE_IDX_CAP, scan->folder);
        scan->full = true;
        return 0;
    }
    OverlayCacheEntry& c = g_ovl_cache_idx[g_ovl_cache_n++];
    // The zeroed entry starts without manifest data; lazy_index_entry fills in the function counts
    // later, once the index has settled.
    memset(&c, 0, sizeof c);
    psx_overlay_cache_name_parse(e->name, &c.region, &c.region_checksum);
    c.write_time = e->write_time;
    c.kind = scan->kind;
    memcpy(c.path, path, sizeof path);
    c.resident = overlay_is_bios_resident(path);
    return 1;
}

void scan_one_cache_dir(const char* folder, uint8_t kind) {
    ScanFolder scan{folder, kind, false};
    platform_list_dir(folder, index_one, &scan);
}

// Fills the hole with the last entry: removing 2 of 5 entries moves entry 4 to place 2. Positions
// are therefore not stable, and removal has to happen before the lazy index is built, because its
// records store positions in this table.
void remove_index_entry(int i) {
    // An index of -1, from a path the cache index does not hold, ends here without effect.
    if (i < 0 || i >= g_ovl_cache_n) return;
    --g_ovl_cache_n;
    if (i != g_ovl_cache_n) memcpy(&g_ovl_cache_idx[i], &g_ovl_cache_idx[g_ovl_cache_n], sizeof g_ovl_cache_idx[i]);
}

struct Preflight {
    const char* folder;
    int rejected;
    int kept;
};

int preflight_one(const PlatformDirEntry* e, void* user) {
    Preflight* pf = static_cast<Preflight*>(user);
    char path[OVL_PATH_CAP];
    if (!listed_shard_path(pf->folder, e, path)) return 1;
    void* library = overlay_library_open_checked(path, nullptr, 0);
    int ok = 0;
    if (library) {
        // The export is called while the library is still open; its address is not valid after the
        // close. A library without the export counts as rejected, the same as one with another
        // version.
        auto abi = reinterpret_cast<uint32_t (*)()>(platform_library_symbol(library, OVERLAY_EXPORT_ABI));
        ok = abi && abi() == OVERLAY_ABI_VERSION;
        platform_library_close(library);
    }
    if (ok) {
        ++pf->kept;
    } else {
        ++pf->rejected;
        remove_index_entry(cache_index_find(path));  // the file itself stays
    }
    return 1;
}

// Opens the shards of a folder once and leaves a marker, so that later scans can skip this costly
// step. The marker name carries the ABI version, so a new version brings a new sweep.
void abi_preflight_sweep(const char* folder) {
    char marker[OVL_PATH_CAP + 32];
    if (!overlay_abi_marker_path(folder, marker, sizeof marker) || platform_is_file(marker)) return;
    if (!platform_is_dir(folder)) return;
    Preflight pf{folder, 0, 0};
    platform_list_dir(folder, preflight_one, &pf);
    // One rejected shard is enough to withhold the marker. The folder is then swept again at the
    // next scan, which drops the stale shard from the index again after the scan has entered it.
    if (pf.rejected) {
        loader_log("abi preflight: rejected %d stale DLL(s), kept %d in %s", pf.rejected, pf.kept, folder);
        return;
    }
    platform_write_file_replace(marker, "", 0, PLATFORM_FLUSH_NONE);
}

// Empties every lazy table together. They refer to one another by position, so clearing only some
// of them would leave chains that lead to records of the previous scan.
void lazy_index_reset() {
    memset(g_ovl_exact_entry_bitmap, 0, sizeof g_ovl_exact_entry_bitmap);
    g_ovl_lazy_n = 0;
    g_ovl_lazy_overflow = 0;
    g_ovl_lazy_link_n = 0;
    page_list_reset(&g_ovl_lazy_pages);
    // Filling with 0xFF bytes makes each element -1, the end mark of the chains; zero would be a
    // valid record number.
    memset(g_ovl_lazy_entry_head, 0xFF, sizeof g_ovl_lazy_entry_head);
    memset(g_ovl_lazy_entry_tail, 0xFF, sizeof g_ovl_lazy_entry_tail);
    memset(g_ovl_lazy_bundle_head, 0xFF, sizeof g_ovl_lazy_bundle_head);
}

// Enters one index entry's manifest; false when a lazy table filled up.
bool lazy_index_entry(int ci) {
    // A shard without a readable manifest is no failure: it stays in the cache index with
    // has_manifest at 0, and the scan goes on. Only a full table returns false.
    OverlayCacheEntry& c = g_ovl_cache_idx[ci];
    c.functions = 0;
    c.lazy_count = 0;
    c.has_manifest = 0;
    char man[OVL_PATH_CAP + 16];
    if (!overlay_manifest_path(c.path, man, sizeof man)) return true;
    uint32_t count = 0;
    OverlayManifestFunc* fns = parse_manifest(man, &count, nullptr, nullptr, nullptr);
    if (!fns) return true;
    c.has_manifest = 1;
    c.functions = static_cast<int32_t>(count);
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        const OverlayManifestFunc& fn = fns[i];
        // Functions skipped here still count in c.functions but not in c.lazy_count, so the two
        // numbers can differ.
        if (!fn.present || fn.range_count == 0) continue;
        // The mask requires a word-aligned entry in the first 2 MiB and ignores the segment bits:
        // 0x80012340 passes, while 0x80200000 and 0x80012342 do not.
        if ((fn.entry & 0x1FE00003u) == 0) exact_entry_bit_set(fn.entry);
        if (g_ovl_lazy_n >= LAZY_MAN_CAP) {
            g_ovl_lazy_overflow = 1;
            ok = false;
            break;
        }
        const int li = g_ovl_lazy_n++;
        OverlayLazyManifest& lm = g_ovl_lazy[li];
        lm.cache_index = ci;
        lm.fn = fn;
        lm.validated_gen = 0;
        lm.match_state = LAZY_UNCHECKED;
        // Hashing the address without its segment bits puts all mirrors of one entry in the same
        // of 65,536 buckets.
        const uint32_t b = ovl_hash(fn.entry & 0x1FFFFFFFu) & 0xFFFFu;
        // New records go in at the head, so a chain runs from the newest to the oldest. The tail
        // is set by the first record of a bucket and then stays.
        lm.next_in_bucket = g_ovl_lazy_entry_head[b];
        g_ovl_lazy_entry_head[b] = li;
        if (g_ovl_lazy_entry_tail[b] < 0) g_ovl_lazy_entry_tail[b] = li;
        // A second chain joins the records of one shard, with the shard's position in the cache
        // index as the key.
        lm.next_in_bundle = g_ovl_lazy_bundle_head[ci];
        g_ovl_lazy_bundle_head[ci] = li;
        ++c.lazy_count;
        // The ranges are put under watch before anything is loaded, since a write there can turn
        // an address that found no code into one that matches.
        for (uint32_t r = 0; r < fn.range_count; ++r) overlay_watch_set_range(fn.range_start[r] & 0x1FFFFFFFu, fn.range_len[r]);
        // The record is already in its entry and shard chains when the page links run out. The
        // overflow flag tells readers that the page lists are incomplete.
        if (!page_list_link_ranges(&g_ovl_lazy_pages, g_ovl_lazy_links, &g_ovl_lazy_link_n, LAZY_LINK_CAP, li,
                                   fn.range_start, fn.range_len, fn.range_count)) {
            g_ovl_lazy_overflow = 1;
            ok = false;
        }
    }
    // The early exits only leave the loop, so the parsed array is released on every path that
    // obtained it.
    manifest_free(fns);
    return ok;
}

struct OtherTag {
    const char* current;
    const char* backend_dir;
    char found[256];
};

int shard_present(const PlatformDirEntry* e, void* user) {
    // This test is looser than the shard name grammar: a file with an underscore and the extension
    // is enough evidence for the warning.
    if (e->is_file && strchr(e->name, '_') && strlen(e->name) > 3 && strcmp(e->name + strlen(e->name) - 3, ".so") == 0) {
        *static_cast<int*>(user) = 1;
        return 0;
    }
    return 1;
}

int other_tag_one(const PlatformDirEntry* e, void* user) {
    OtherTag* t = static_cast<OtherTag*>(user);
    // Only folders that look like a cache tag and differ from the current one matter. If several
    // of them hold shards, the last one listed is the one reported.
    if (!e->is_dir || strncmp(e->name, "cg", 2) != 0 || strcmp(e->name, t->current) == 0) return 1;
    char folder[OVL_PATH_CAP];
    if (snprintf(folder, sizeof folder, "%s/%s", t->backend_dir, e->name) >= static_cast<int>(sizeof folder)) return 1;
    int any = 0;
    platform_list_dir(folder, shard_present, &any);
    if (any) snprintf(t->found, sizeof t->found, "%s", e->name);
    return 1;
}

void warn_on_cgtag_mismatch(const char* backend) {
    char tag[64], dir[OVL_PATH_CAP];
    if (!overlay_cache_tag(g_ovl_config_hash, tag, sizeof tag)) return;
    if (snprintf(dir, sizeof dir, "%s/%s/%s/%s", g_ovl_cache_dir, g_ovl_game_id, backend, OVERLAY_PLATFORM_TAG) >=
        static_cast<int>(sizeof dir))
        return;
    OtherTag t{tag, dir, {0}};
    platform_list_dir(dir, other_tag_one, &t);
    if (t.found[0]) {
        loader_log("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                   "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL overlays "
                   "run INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include to match "
                   "THIS build's framework.",
                   backend, tag, backend, t.found);
    }
}

void print_inventory() {
    static int s_inventory = -1;
    if (!psx_env_flag(&s_inventory, "PSX_OVERLAY_CACHE_INVENTORY", PSX_ENV_ON_WHEN_SET)) return;
    fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", g_ovl_cache_n,
            OVERLAY_PLATFORM_TAG);
    for (int i = 0; i < g_ovl_cache_n; ++i) {
        const OverlayCacheEntry& c = g_ovl_cache_idx[i];
        const char* name = strrchr(c.path, '/');
        // The count shown is that of functions entered in the lazy index, not the number the
        // manifest declares.
        fprintf(stderr, "overlay cache scan:   [%d] %s (region=0x%08X, functions=%d%s)\n", i,
                value_quote(name ? name + 1 : c.path).c_str(), c.region, c.lazy_count,
                c.resident ? ", BIOS-resident" : "");
    }
    fflush(stderr);
}

}  // namespace

// Rebuilds the index in a fixed order: list the shards, drop those that fail the preflight, then
// index the manifests. Entries of earlier scans stay in the cache index, while the lazy tables are
// always built anew.
void scan_cache_dir() {
    for (const Backend& b : k_backends) {
        char folder[OVL_PATH_CAP];
        if (!overlay_cache_folder(g_ovl_cache_dir, g_ovl_game_id, b.name, g_ovl_config_hash, folder, sizeof folder))
            continue;
        scan_one_cache_dir(folder, b.kind);
        abi_preflight_sweep(folder);
    }
    // Shards known from an earlier scan were passed over by the listing, so their resident flag is
    // read again here in case the marker has appeared or gone.
    for (int i = 0; i < g_ovl_cache_n; ++i) g_ovl_cache_idx[i].resident = overlay_is_bios_resident(g_ovl_cache_idx[i].path);
    lazy_index_reset();
    for (int i = 0; i < g_ovl_cache_n; ++i) {
        // A full table ends the indexing, and the shards after it get no lazy records.
        if (!lazy_index_entry(i)) break;
    }
    for (int i = 0; i < g_ovl_cand_n; ++i) {
        // The reset above also wiped the bits of candidates already registered, so they are set
        // again; otherwise those entries would no longer be reported as candidates.
        if ((g_ovl_cand[i].entry & 0x1FE00003u) == 0) exact_entry_bit_set(g_ovl_cand[i].entry);
    }
    // An empty index is the one case in which shards under another tag explain why everything runs
    // interpreted.
    if (g_ovl_cache_n == 0) {
        for (const Backend& b : k_backends) warn_on_cgtag_mismatch(b.name);
    }
    print_inventory();
}
