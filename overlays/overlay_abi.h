// The contract between the runtime and compiled overlay libraries: cache
// folders and names, the ".ranges" manifest beside each library, the resident
// marker, the exports a library must have and the callback table it is given.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

enum : uint32_t {
    OVERLAY_ABI_VERSION = 21,
    OVERLAY_CODEGEN_VERSION = 10,
    OVERLAY_CODEGEN_HASH = 0xA4319B6Fu,
    OVERLAY_FLAVOR = 0,
    OVERLAY_MAX_RANGES = 16,
};

#define OVERLAY_PLATFORM_TAG "linux-x64"
#define OVERLAY_RESIDENT_MAGIC "vandrel bios resident shard v1"

// Export names.
#define OVERLAY_EXPORT_ABI "overlay_abi"
#define OVERLAY_EXPORT_PAIR_ID "overlay_pair_id"
#define OVERLAY_EXPORT_INIT "overlay_init"
#define OVERLAY_EXPORT_FLUSH_CYCLES "overlay_flush_cycles"

// "cg10_a4319b6f_gc<config hash>_f0"; 0 when it does not fit.
int overlay_cache_tag(uint32_t config_hash, char* out, size_t out_size);
// (cache)/(game id)/(back-end)/linux-x64/(tag); 0 when it does not fit.
int overlay_cache_folder(const char* cache, const char* game_id, const char* backend, uint32_t config_hash,
                         char* out, size_t out_size);
// "(folder)/.abi_00000015.ok"; 0 when it does not fit.
int overlay_abi_marker_path(const char* folder, char* out, size_t out_size);
// The library path with its extension replaced by ".ranges" / ".resident";
// 0 when the path has not the library extension or the result does not fit.
int overlay_manifest_path(const char* library_path, char* out, size_t out_size);
int overlay_resident_marker_path(const char* library_path, char* out, size_t out_size);
// 1 when the library's resident marker exists and names it BIOS-resident.
int overlay_is_bios_resident(const char* library_path);

// "func_%08X" of the entry in KSEG0 form.
void overlay_func_export_name(uint32_t entry, char out[16]);
// The address an export name carries when it has the form of a function
// export (13 characters, "func_" and a non-zero hexadecimal value), else 0.
uint32_t overlay_func_export_address(const char* name);

// ---- Manifest ----
enum OverlayProvenance : int {
    OVERLAY_PROVENANCE_UNUSABLE = -1,
    OVERLAY_PROVENANCE_NONE = 0,
    OVERLAY_PROVENANCE_HOSTED = 1,
    OVERLAY_PROVENANCE_ORPHAN = 2,
};

struct OverlayManifestFunc {
    uint32_t entry;  // KSEG0 form
    uint32_t checksum;
    int present;
    uint32_t range_start[OVERLAY_MAX_RANGES];  // as written
    uint32_t range_len[OVERLAY_MAX_RANGES];
    uint32_t range_count;
};

// Reads a manifest; null when it is rejected as a whole. The caller frees the
// result with manifest_free.
OverlayManifestFunc* parse_manifest(const char* path, uint32_t* count, uint64_t* pair_id, int* has_pair_id,
                                    int* provenance);
void manifest_free(OverlayManifestFunc* functions);
// Same rules on text already in memory.
OverlayManifestFunc* parse_manifest_text(const char* text, size_t size, uint32_t* count, uint64_t* pair_id,
                                         int* has_pair_id, int* provenance);
int man_structurally_valid(const OverlayManifestFunc* fn);
// 1 when the code now in RAM has no branch form native code cannot resume from.
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lengths, uint32_t count);

// ---- Callbacks ----
enum OverlayCallbackSlot : int {
    OVERLAY_CB_DISPATCH_CALL_PROBED = 0,
    OVERLAY_CB_CI = 1,
    OVERLAY_CB_CI_AT = 2,
    OVERLAY_CB_ADVANCE_CYCLES = 3,
    OVERLAY_CB_GTE_EXECUTE = 4,
    OVERLAY_CB_SYSCALL = 5,
    OVERLAY_CB_UNKNOWN_DISPATCH = 6,
    OVERLAY_CB_RESERVED = 7,
    OVERLAY_CB_RESTORE_STATE_ESCAPE = 8,
    OVERLAY_CB_CALL_BAIL = 9,
    OVERLAY_CB_BAIL_FIRST = 10,
    OVERLAY_CB_BAIL_RESOLVED = 11,
    OVERLAY_CB_WS_BACKDROP_X = 12,
    OVERLAY_CB_WS_X_MARGIN = 13,
    OVERLAY_CB_WS_SPRITE_TAG = 14,
    OVERLAY_CB_WS_BACKDROP_VALUE = 15,
    OVERLAY_CB_NATIVE_BAD_ENTRY = 16,
    OVERLAY_CB_LOAD_WORD_SLOW = 17,
    OVERLAY_CB_LOAD_HALF_SLOW = 18,
    OVERLAY_CB_LOAD_BYTE = 19,
    OVERLAY_CB_LWC2_READ = 20,
    OVERLAY_CB_ICACHE_FETCH = 21,
    OVERLAY_CB_MULDIV_SET = 22,
    OVERLAY_CB_MULDIV_STALL = 23,
    OVERLAY_CB_MULT_LATENCY_S = 24,
    OVERLAY_CB_MULT_LATENCY_U = 25,
    OVERLAY_CB_GTE_STALL = 26,
    OVERLAY_CB_GTE_READ = 27,
    OVERLAY_CB_SLICE_BLOCK = 28,
    OVERLAY_CB_GTE_READ_DATA = 29,
    OVERLAY_CB_GTE_READ_CTRL = 30,
    OVERLAY_CB_GTE_WRITE_DATA = 31,
    OVERLAY_CB_GTE_WRITE_CTRL = 32,
    OVERLAY_CB_RFE_MARK_ESCAPE = 33,
    OVERLAY_CB_WS_PLAYER_X_BOUND = 34,
    OVERLAY_CB_GTE_PRECISION_STORE_WORD = 35,
    OVERLAY_CB_WS_DEPTH_BOUND = 36,
    OVERLAY_CB_WS_PLANE_NX = 37,
    OVERLAY_CB_WS_XCLIP_BOUND = 38,
    OVERLAY_CB_WS_CULL_KEEP_RESULT = 39,
    OVERLAY_CB_WS_ASPECT_CONE_RESULT = 40,
    OVERLAY_CB_WS_ANGLE_WIDEN = 41,
    OVERLAY_CB_PGXP_HOOKS = 42,
    OVERLAY_CB_COUNT = 43,
};

// One pointer-sized slot per entry, in slot order; filled once by the loader.
struct OverlayCallbacks {
    void* slot[OVERLAY_CB_COUNT];
};

// Slot 42: the PGXP hooks in the order load, store, alu, muldiv, cop2.
extern void* const pgxp_hooks_table[5];

// Slot 16: native code met an entry it cannot resume at.
extern int g_native_bad_entry;
void psx_native_bad_entry(CPUState* ctx, uint32_t owner_entry, uint32_t pc);
void overlay_native_bad_entry_stats(uint64_t* count, uint32_t* last_owner, uint32_t* last_pc);
