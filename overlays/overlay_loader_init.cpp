// Start-up of the overlay loader, the callback table it hands to every
// library, and the operations that rebuild or freeze its index.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "core/gte.h"
#include "core/interrupts.h"
#include "core/memory_timed.h"
#include "core/psx_icache.h"
#include "core/psx_interlock.h"
#include "disc/data_shards.h"
#include "exec/precise_slice.h"
#include "exec/psx_bail.h"
#include "core/psx_inline.h"
#include "exec/traps.h"
#include "gpu/gpu_ws_backdrop.h"
#include "gpu/gpu_ws_sites.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loader_internal.h"
#include "platform/host_clock.h"
#include "platform/number_text.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"
#include "state/state_hooks.h"

namespace {

// A library keeps the cycles of its instructions in a batch of its own until
// a transfer, a store or the runtime asks. The interlocks time the units from
// the clock, which the interpreter has brought up to the instruction itself
// when it gets there: the running library's batch goes into the clock first,
// so that ready cycles and waits come out as the interpreter's do.
void fold_library_cycles() {
    // A null pointer means that there is no batch to fold, and the clock is used as it stands.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
}

// Out-of-line copies of the runtime's inline routines, with the argument
// lists their owners give them.
void cb_advance_cycles(uint32_t n) { psx_advance_cycles(n); }
void cb_muldiv_set(CPUState* ctx, uint32_t latency) {
    // The fold has to come before the timing call. With 10 cycles still in the batch, the ready
    // cycle would otherwise come out 10 too early.
    fold_library_cycles();
    psx_muldiv_set(ctx, latency);
}
void cb_muldiv_stall(CPUState* ctx) {
    fold_library_cycles();
    psx_muldiv_stall(ctx);
}
// The latency depends on the operand alone, so neither of these two touches the clock or needs the
// fold.
uint8_t cb_mult_latency_s(int32_t x) { return psx_mult_latency_s(x); }
uint8_t cb_mult_latency_u(uint32_t x) { return psx_mult_latency_u(x); }
void cb_gte_stall(CPUState* ctx) {
    fold_library_cycles();
    psx_gte_stall(ctx);
}
void cb_gte_read(CPUState* ctx, uint32_t r) {
    fold_library_cycles();
    psx_gte_read(ctx, r);
}
// A command waits for the previous one and records its own ready cycle.
void cb_gte_execute(CPUState* ctx, uint32_t command) {
    fold_library_cycles();
    gte_execute(ctx, command);
}

template <typename F>
void* fn(F* f) {
    // A function pointer converts to void* only through reinterpret_cast, and only where the
    // platform supports it. A library has to cast the slot back to the exact signature before
    // calling it.
    return reinterpret_cast<void*>(f);
}

}  // namespace

// Fills the table by slot constant. Libraries find a service by its index, so an index or
// signature changed on one side alone would make them call the wrong thing.
void callbacks_fill() {
    void** s = g_overlay_callbacks.slot;
    s[OVERLAY_CB_DISPATCH_CALL_PROBED] = fn(&overlay_dispatch_call_probed);
    s[OVERLAY_CB_CI] = fn(&overlay_ci_wrapper);
    s[OVERLAY_CB_CI_AT] = fn(&overlay_ci_at_wrapper);
    s[OVERLAY_CB_ADVANCE_CYCLES] = fn(&cb_advance_cycles);
    s[OVERLAY_CB_GTE_EXECUTE] = fn(&cb_gte_execute);
    s[OVERLAY_CB_SYSCALL] = fn(&psx_syscall);
    s[OVERLAY_CB_UNKNOWN_DISPATCH] = fn(&psx_unknown_dispatch);
    // This slot keeps its index but has nothing behind it to call.
    s[OVERLAY_CB_RESERVED] = nullptr;
    s[OVERLAY_CB_RESTORE_STATE_ESCAPE] = fn(&psx_restore_state_escape);
    // These three slots hold the addresses of variables, not functions, so a library reads the
    // current value through the pointer.
    s[OVERLAY_CB_CALL_BAIL] = &g_psx_call_bail;
    s[OVERLAY_CB_BAIL_FIRST] = &g_psx_bail_first;
    s[OVERLAY_CB_BAIL_RESOLVED] = &g_psx_bail_resolved;
    s[OVERLAY_CB_WS_BACKDROP_X] = fn(&psx_ws_backdrop_x);
    s[OVERLAY_CB_WS_X_MARGIN] = fn(&psx_ws_x_margin);
    s[OVERLAY_CB_WS_SPRITE_TAG] = fn(&psx_ws_sprite_tag);
    s[OVERLAY_CB_WS_BACKDROP_VALUE] = fn(&psx_ws_backdrop_value);
    s[OVERLAY_CB_NATIVE_BAD_ENTRY] = fn(&psx_native_bad_entry);
    s[OVERLAY_CB_LOAD_WORD_SLOW] = fn(&psx_cyc_load_word_slow);
    s[OVERLAY_CB_LOAD_HALF_SLOW] = fn(&psx_cyc_load_half_slow);
    s[OVERLAY_CB_LOAD_BYTE] = fn(&psx_cyc_load_byte);
    s[OVERLAY_CB_LWC2_READ] = fn(&psx_cyc_lwc2_read);
    s[OVERLAY_CB_ICACHE_FETCH] = fn(&psx_icache_fetch_fn);
    s[OVERLAY_CB_MULDIV_SET] = fn(&cb_muldiv_set);
    s[OVERLAY_CB_MULDIV_STALL] = fn(&cb_muldiv_stall);
    s[OVERLAY_CB_MULT_LATENCY_S] = fn(&cb_mult_latency_s);
    s[OVERLAY_CB_MULT_LATENCY_U] = fn(&cb_mult_latency_u);
    s[OVERLAY_CB_GTE_STALL] = fn(&cb_gte_stall);
    s[OVERLAY_CB_GTE_READ] = fn(&cb_gte_read);
    s[OVERLAY_CB_SLICE_BLOCK] = fn(&psx_slice_block_impl);
    // The casts name the exact signature wanted: they choose among overloads and stop the build if
    // the function no longer fits it.
    s[OVERLAY_CB_GTE_READ_DATA] = fn(static_cast<uint32_t (*)(CPUState*, uint32_t)>(&gte_read_data));
    s[OVERLAY_CB_GTE_READ_CTRL] = fn(static_cast<uint32_t (*)(CPUState*, uint32_t)>(&gte_read_ctrl));
    s[OVERLAY_CB_GTE_WRITE_DATA] = fn(static_cast<void (*)(CPUState*, uint32_t, uint32_t)>(&gte_write_data));
    s[OVERLAY_CB_GTE_WRITE_CTRL] = fn(static_cast<void (*)(CPUState*, uint32_t, uint32_t)>(&gte_write_ctrl));
    s[OVERLAY_CB_RFE_MARK_ESCAPE] = fn(&psx_rfe_mark_escape);
    s[OVERLAY_CB_WS_PLAYER_X_BOUND] = fn(&psx_ws_player_x_bound);
    s[OVERLAY_CB_GTE_PRECISION_STORE_WORD] = fn(&gte_precision_store_word);
    s[OVERLAY_CB_WS_DEPTH_BOUND] = fn(&psx_ws_depth_bound);
    s[OVERLAY_CB_WS_PLANE_NX] = fn(&psx_ws_plane_nx);
    s[OVERLAY_CB_WS_XCLIP_BOUND] = fn(&psx_ws_xclip_bound);
    s[OVERLAY_CB_WS_CULL_KEEP_RESULT] = fn(&psx_ws_cull_keep_result);
    s[OVERLAY_CB_WS_ASPECT_CONE_RESULT] = fn(&psx_ws_aspect_cone_result);
    s[OVERLAY_CB_WS_ANGLE_WIDEN] = fn(&psx_ws_angle_widen);
    // The slot holds the address of a table of hooks. The const is cast away only to fit the
    // slot's type.
    s[OVERLAY_CB_PGXP_HOOKS] = const_cast<void**>(pgxp_hooks_table);
}

bool native_block_list_parse(const char* text, std::vector<uint32_t>* out, std::string* why) {
    std::vector<uint32_t> items;
    // Parsing goes into a local list, so that *out stays untouched on either failure.
    if (!value_list_u32(text, PSX_NUMBER_WHOLE, 0, INT64_MAX, &items, why)) return false;
    // The addresses the seed keeps: non-zero, physical, each once (a set, so
    // that a list of any length costs its length).
    std::unordered_set<uint32_t> kept;
    // 0x80010000 and 0xA0010000 both become 0x00010000 and count once, and anything that masks to
    // zero is dropped. Only the count uses this set: *out receives the items as written, so
    // whoever seeds from them has to mask and filter again.
    for (const uint32_t v : items)
        if (const uint32_t a = v & 0x1FFFFFFFu) kept.insert(a);
    if (kept.size() > static_cast<size_t>(NATIVE_BLOCK_CAP)) {
        if (why) *why = value_list_over_cap(text, NATIVE_BLOCK_CAP, static_cast<int64_t>(kept.size()), "distinct addresses");
        return false;
    }
    *out = std::move(items);
    return true;
}

// Adds the variable's addresses to the block list. A list that fails to parse is refused whole, so
// no part of it takes effect.
void native_block_seed_from_env() {
    const char* text = psx_env_nonempty("PSX_NATIVE_BLOCK");
    if (!text) return;
    std::vector<uint32_t> items;
    std::string why;
    if (!native_block_list_parse(text, &items, &why)) {
        std::fprintf(stderr, "vandrel: PSX_NATIVE_BLOCK: %s; no block is seeded\n", why.c_str());
        return;
    }
    int seeded = 0;
    for (const uint32_t v : items) {
        const uint32_t a = v & 0x1FFFFFFFu;
        // The parser holds this list alone to the cap, but entries already in the table take up
        // room too, so the limit is tested again for each address.
        if (a && g_ovl_native_block_n < NATIVE_BLOCK_CAP) {
            bool present = false;
            for (int i = 0; i < g_ovl_native_block_n; ++i) present |= g_ovl_native_block[i] == a;
            if (!present) {
                g_ovl_native_block[g_ovl_native_block_n++] = a;
                ++seeded;
            }
        }
    }
    loader_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", seeded, seeded == 1 ? "y" : "ies", text);
}

// The order matters: the range index is emptied before the scan, and the callback table is filled
// before the first step that can load a library.
void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash) {
    static int s_perf = -1;
    g_ovl_hot_tracking = psx_env_flag(&s_perf, "PSX_RUNTIME_PERF_DIAG", PSX_ENV_ON_WHEN_SET);
    page_list_reset(&g_ovl_range_pages);
    g_ovl_range_link_n = 0;
    g_ovl_range_overflow = 0;
    range_cache_reset();
    // A null name becomes an empty string, and a name too long for the array is cut short.
    snprintf(g_ovl_cache_dir, sizeof g_ovl_cache_dir, "%s", cache_dir ? cache_dir : "");
    snprintf(g_ovl_game_id, sizeof g_ovl_game_id, "%s", game_id ? game_id : "");
    g_ovl_config_hash = config_hash;
    // The cache directory may have just changed, so a root worked out for the earlier one must not
    // be used again.
    cache_canonical_root_forget();
    ds_init(g_ovl_cache_dir, g_ovl_game_id);
    callbacks_fill();
    scan_cache_dir();
    load_bios_resident_shards();
    const char* warm = psx_env_get("PSX_OVERLAY_IMAGE_WARM");
    // Only the first character counts, so "0", "no" and "N" switch warming off. Other text leaves
    // the flag as it was.
    if (warm && (warm[0] == '0' || warm[0] == 'n' || warm[0] == 'N')) g_ovl_image_warm_enabled = 0;
    // Nanoseconds become milliseconds, and warming may start 5 seconds from now: a clock of
    // 12,345,678,901 ns gives 12345 + 5000 = 17345.
    g_ovl_image_warm_not_before_ms = platform_monotonic_ns() / 1000000u + 5000u;
    overlay_image_warm_seed_boot_text();
    native_block_seed_from_env();
    dispatch_settings_from_env();
    // Set last, because overlay_loader_rescan does nothing until the loader is active.
    g_ovl_active = 1;
}

// Each part of the loader clears its own state. New loader state has to be cleared by one of these
// calls, or it would carry over into the next init.
void overlay_loader_reset() {
    loader_tables_reset();
    dispatch_state_reset();
    shadow_state_reset();
    native_calls_reset();
    region_checks_reset();
    image_warm_reset();
    fingerprint_reset();
    bad_entry_reset();
}

void overlay_loader_rescan() {
    // A rescan can add or load code, so it is refused while loading is frozen or netplay is
    // replaying frames. The request is dropped, not put off, and the caller has to ask again.
    if (!g_ovl_active || g_ovl_load_frozen || psx_netplay_is_resimulating()) return;
    scan_cache_dir();
    load_bios_resident_shards();
    // Forgets earlier misses and checked regions once the index is rebuilt, so that addresses
    // which found nothing before are looked up in the new one.
    lazy_loader_gen_bump();
    checked_regions_forget();
}

// Makes the dispatcher look again without reading the cache directory, which is enough when the
// index itself has not changed.
void overlay_loader_clear_lazy_miss() {
    lazy_loader_gen_bump();
    checked_regions_forget();
}

// Returns the valid candidates, not the whole table; the registered value of
// overlay_loader_get_reload_debug is the table's size.
int overlay_loader_registered_count() { return g_ovl_valid_count; }
// Any non-zero value is stored as 1. This is a flag and not a counter, so one call with 0 ends the
// freeze however many calls set it.
void overlay_loader_set_load_freeze(int on) { g_ovl_load_frozen = on != 0; }
int overlay_loader_load_frozen() { return g_ovl_load_frozen; }
void overlay_loader_check_cache(uint32_t, uint32_t, const uint8_t*) {}
