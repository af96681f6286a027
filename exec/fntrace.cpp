#include "exec/fntrace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "core/cpu_state.h"
#include "core/device_ports.h"
#include "core/diag_hooks.h"
#include "core/dirty_ram.h"
#include "core/frame_counters.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/state_hooks.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_mod_hooks.h"
#include "exec/psx_bail.h"
#include "exec/psx_dispatch.h"
#include "exec/xlate_hooks.h"
#include "platform/number_text.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"

TraceRing<DispTailEntry, FNTRACE_TAIL_SIZE> g_disp_tail;
TraceRing<FntraceEntry, FNTRACE_RING_SIZE> g_fntrace_ring;
TraceRing<SpDomainRecord, FNTRACE_SPDOM_SIZE> g_spdom_ring;
static uint32_t s_spdom_sp = 0;
uint8_t g_fntrace_any_armed = 0;
static uint32_t s_interp_reported = 0;  // target of the interpreter's call just reported, 0 none

static uint32_t s_game_entry_phys = 0;
static uint32_t s_arm_targets[FNTRACE_MAX_TARGETS];
static uint32_t s_arm_count = 0;
static int s_arm_record_all = 0;
static uint64_t s_last_flat = 0;
static int s_start_again_at_entry = 0;  // a restore kept the flag: the entry's dispatch starts the game again

enum : uint32_t { R_A0 = 4, R_S3 = 19, R_SP = 29, R_RA = 31, PARITY_KIND_DISPATCH = 0 };

static int trace_all_env() {
    static int s_cache = -1;
    return psx_env_flag(&s_cache, "PSX_FNTRACE_ALL", PSX_ENV_ON_WHEN_SET);
}

static void update_any_armed() {
    g_fntrace_any_armed = (s_arm_count || s_arm_record_all || trace_all_env()) ? 1 : 0;
}

// ---- host-time accessors ----

uint32_t parity_host_frame() { return static_cast<uint32_t>(s_frame_count); }
uint64_t parity_host_cycle() { return psx_get_cycle_count(); }
uint32_t parity_rw_cb(void* ctx, uint32_t address) { return static_cast<CPUState*>(ctx)->mem_read_word(address); }

// ---- game start ----

void fntrace_set_game_range(uint32_t entry_address) {
    g_fntrace_game_started = 0;
    s_start_again_at_entry = 0;
    s_game_entry_phys = entry_address & 0x1FFFFFFFu;
    update_any_armed();
}


void fntrace_mark_game_started(CPUState* ctx) {
    if (g_fntrace_game_started) return;
    g_fntrace_game_started = 1;
    s_start_again_at_entry = 0;
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    g_psx_cdrom_ops.game_started();
    g_psx_state.boot_state_capture(ctx);
}

void fntrace_game_start_restored(int started) {
    s_start_again_at_entry = 0;
    g_fntrace_game_started = started ? 1 : 0;
    // The drive's speed is this run's setting, not the saved run's.
    if (started) g_psx_cdrom_ops.game_started();
}

// The flag belongs to the machine, but older snapshots do not hold it. Left
// set after a state saved while the BIOS still loads the game, the start would
// never be seen again: the pages the BIOS loads would stay marked modified, so
// the game's code would run under the modified-RAM engine, whose calls do not
// pass the dispatch trace (nor the translation hook there), and the drive would
// keep its boot-time speed. With the executable's image and generated game
// code the first dispatch of unchanged game code shows a running game at once,
// so the flag starts again from 0. Without them only the entry's dispatch
// shows the start, and a running game never dispatches its entry again: the
// flag stays, and the entry's dispatch, when it comes, is a start once more.
void fntrace_game_start_after_restore() {
    if (!g_fntrace_game_started || !s_game_entry_phys) return;  // the detection still watches
    if (dirty_ram_text_image_registered() && psx_game_address_in_text(s_game_entry_phys))
        g_fntrace_game_started = 0;
    else
        s_start_again_at_entry = 1;
}

void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t address) {
    if (__builtin_expect(s_start_again_at_entry, 0) && g_fntrace_game_started &&
        (address & 0x1FFFFFFFu) == s_game_entry_phys) {
        g_fntrace_game_started = 0;
        return fntrace_mark_game_started(ctx);
    }
    if (g_fntrace_game_started || !s_game_entry_phys) return;
    int started = (address & 0x1FFFFFFFu) == s_game_entry_phys ||
                  (dirty_ram_text_image_registered() && psx_game_address_in_text(address) &&
                   psx_game_text_native_ok(address));
    if (started) fntrace_mark_game_started(ctx);
}

// ---- arming ----

void fntrace_arm(uint32_t target) {
    if (target == 0) {
        s_arm_count = 0;
        s_arm_record_all = 0;
        std::memset(s_arm_targets, 0, sizeof s_arm_targets);
    } else if (target == 0xFFFFFFFFu) {
        s_arm_record_all = 1;
    } else {
        uint32_t i = 0;
        while (i < s_arm_count && s_arm_targets[i] != target) ++i;
        if (i == s_arm_count && s_arm_count < FNTRACE_MAX_TARGETS) s_arm_targets[s_arm_count++] = target;
    }
    update_any_armed();
}

void fntrace_arm_clear() { fntrace_arm(0); }
uint32_t fntrace_arm_count() { return s_arm_count; }
uint32_t fntrace_arm_get(uint32_t index) { return index < s_arm_count ? s_arm_targets[index] : 0; }
void fntrace_clear() { trace_ring_clear(g_fntrace_ring); }

bool fntrace_arm_list_parse(const char* text, std::vector<uint32_t>* out, std::string* why) {
    static const ValueListRule k_rule = {PSX_NUMBER_WHOLE, 0xFFFFFFFFu, "a number of at most 32 bits", "all", true,
                                         0, INT64_MAX, false};
    std::vector<ValueListItem> read;
    if (!value_list_read(text, k_rule, &read, why)) return false;
    std::vector<uint32_t> items;
    for (const ValueListItem& item : read) items.push_back(item.word == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(item.number));
    // The targets armed at once, as fntrace_arm applies the items: 0 disarms
    // all, all records every entry, a target given again counts once.
    std::unordered_set<uint32_t> armed;
    size_t most = 0;
    for (const uint32_t n : items) {
        if (n == 0) {
            if (!armed.empty()) armed.clear();  // a clear costs the buckets, even of an empty set
        } else if (n != 0xFFFFFFFFu) {
            armed.insert(n);
            most = std::max(most, armed.size());
        }
    }
    if (most > FNTRACE_MAX_TARGETS) {
        if (why) *why = value_list_over_cap(text, FNTRACE_MAX_TARGETS, static_cast<int64_t>(most), "distinct targets");
        return false;
    }
    *out = std::move(items);
    return true;
}

void fntrace_arm_from_env(const char* name) {
    const char* v = psx_env_get(name);
    if (!v || !*v) return;
    std::vector<uint32_t> items;
    std::string why;
    if (!fntrace_arm_list_parse(v, &items, &why)) {
        std::fprintf(stderr, "vandrel: %s: %s; nothing is armed\n", name, why.c_str());
        return;
    }
    for (uint32_t n : items) fntrace_arm(n);
}

// ---- the hook ----

int fntrace_is_armed_for(uint32_t address) {
    if (trace_all_env() || s_arm_record_all) return 1;
    for (uint32_t i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == address) return 1;
    return 0;
}

void fntrace_spdom_reset() { s_spdom_sp = 0; }

void fntrace_interp_call(CPUState* ctx, uint32_t target) {
    if (!fntrace_is_armed_for(target)) return;
    g_psx_diag.log_call_entry(ctx, target, PSX_CALL_ENTRY_INTERP);
    s_interp_reported = target;
}

void fntrace_interp_call_done() { s_interp_reported = 0; }

// A RAM word read past the bus (no timing, no traces); 0 outside RAM.
static uint32_t ram_word(uint32_t address) {
    address &= 0x1FFFFFFFu;
    uint32_t w = 0;
    if (g_psx_ram && address < 0x200000u && !(address & 3u)) std::memcpy(&w, g_psx_ram + address, 4);
    return w;
}

// The running thread's control block: the first word of the block whose
// address the kernel keeps at 0x108.
static uint32_t running_tcb() {
    const uint32_t pcb = ram_word(0x108);
    return pcb ? ram_word(pcb) : 0;
}

static void spdom_note(uint32_t address, uint32_t sp, uint32_t ra) {
    const uint32_t prev = s_spdom_sp;
    s_spdom_sp = sp;
    if (!prev) return;
    const uint64_t seq = trace_ring_total(g_spdom_ring);
    trace_ring_put(g_spdom_ring, SpDomainRecord{seq, psx_get_cycle_count(), prev, sp, address, ra, running_tcb(),
                                                static_cast<uint32_t>(s_frame_count)});
}

void fntrace_record(CPUState* ctx, uint32_t address) {
    g_exec_mod_hooks.on_dispatch(address);

    const uint32_t ra = ctx->gpr[R_RA], sp = ctx->gpr[R_SP];
    DispTailEntry& t = trace_ring_push(g_disp_tail);
    t.target = address;
    t.ra = ra;
    t.sp = sp;
    t.cycle = psx_get_cycle_count();
    if (__builtin_expect(((sp ^ s_spdom_sp) >> 16) != 0, 0)) spdom_note(address, sp, ra);

    g_psx_xlate.on_dispatch(ctx, address);

    if (g_psx_diag.parity_trace_is_armed()) g_psx_diag.parity_trace_record(PARITY_KIND_DISPATCH, address, ra, sp, address, parity_rw_cb, ctx);

    if (g_psx_bail_flattened != s_last_flat) {
        s_last_flat = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, address, ra);
    }

    fntrace_maybe_mark_game_started(ctx, address);

    const int was_frozen = g_insn_log_frozen;
    if ((address & 0x1FFFFFC0u) == 0) g_insn_log_frozen = 1;

    if (!fntrace_is_armed_for(address)) return;
    if (address == s_interp_reported)
        s_interp_reported = 0;  // the interpreter's call that led here was reported
    else
        g_psx_diag.log_call_entry(ctx, address, PSX_CALL_ENTRY_DISPATCH);
    if (was_frozen) return;
    FntraceEntry& e = trace_ring_push(g_fntrace_ring);
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.target = address;
    e.ra = ra;
    e.a0 = ctx->gpr[R_A0];
    e.a1 = ctx->gpr[R_A0 + 1];
    e.a2 = ctx->gpr[R_A0 + 2];
    e.a3 = ctx->gpr[R_A0 + 3];
    e.s3 = ctx->gpr[R_S3];
    e.sp = sp;
}
