// The shadow diff: a selected candidate runs once through the interpreter and
// once natively on a copy of the machine state, and the two results are
// compared. The interpreted result always stands; a candidate that differs
// loses native execution.
#include <cstring>

#include "core/gte_precision.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "diag/debug_server.h"
#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "exec/dirty_ram_interp.h"
#include "exec/ls_shadow.h"
#include "exec/psx_bail.h"
#include "exec/psx_bios_backend.h"
#include "overlays/overlay_loader.h"
#include "overlays/overlay_loader_internal.h"
#include "overlays/overlay_shadow.h"

// Checks native candidates against the interpreter while the guest keeps running on the
// interpreted result. run_shadow_diff records the interpreter's accesses on the live state,
// replays them to the native function on a copy, and compares registers, timing state and cycles.
// Agreement raises the candidate's pass count; a difference clears it, marks the candidate and
// adds to the records that the getters at the end hand out. Global settings changed for a run are
// kept in s_saved, from which both the normal exits and shadow_escape_cleanup restore them.
int g_ovl_diff_mode = 0;
uint32_t g_ovl_diff_addr = 0;
int g_ovl_in_shadow = 0;
// Set only while the native half runs, and -1 otherwise. The escape and thread switch code uses it
// to tell the native half from the interpreted one.
int32_t g_ovl_shadow_cand = -1;

static uint64_t s_shadow_epoch = 0;
// Set when a thread switch was asked for during the native half, and cleared at the start of each
// run.
static int s_shadow_scheduler_bail = 0;
// Holds values of two moments. All are taken before the interpreted run; the call bail, current
// function and interrupt counters are taken again after it, so that undoing the native half does
// not also undo the interpreter's effects.
struct ShadowSaved {
    int suppress_irq;
    int native_exec;
    uint32_t mmio_watch;
    int32_t exec_phase;
    uint32_t call_bail;
    uint32_t current_func;
    uint64_t irq_callcount;
    uint64_t irq_suppressed;
};
static ShadowSaved s_saved;
static uint64_t s_shadow_calls = 0, s_shadow_divs = 0, s_shadow_skipped_dev = 0;
static uint32_t s_shadow_escapes = 0, s_shadow_escapes_native = 0;

static OverlayShadowDivergence s_sdiv[SHADOW_DIV_CAP];
static int s_sdiv_n = 0;
static OverlayShadowDetail s_detail;

uint64_t shadow_epoch() { return s_shadow_epoch; }

void shadow_state_reset() {
    g_ovl_diff_mode = 0;
    g_ovl_diff_addr = 0;
    g_ovl_in_shadow = 0;
    g_ovl_shadow_cand = -1;
    s_shadow_epoch = 0;
    s_shadow_scheduler_bail = 0;
    s_saved = {};
    s_shadow_calls = s_shadow_divs = s_shadow_skipped_dev = 0;
    s_shadow_escapes = s_shadow_escapes_native = 0;
    s_sdiv_n = 0;
    s_detail = {};
}

int overlay_loader_set_diff_mode(int on) {
    g_ovl_diff_mode = on != 0;
    return g_ovl_diff_mode;
}

// Expects an address already stripped of its segment bits, as the starts are compared without
// masking.
static bool in_ranges(const OverlayCandidate& c, uint32_t a) {
    for (int r = 0; r < c.range_count; ++r) {
        if (a >= c.starts[r] && a - c.starts[r] < c.lengths[r]) return true;
    }
    return false;
}

// Ranges that merely touch do not overlap: 0x100 bytes at 0x1000 and a range starting at 0x1100
// share nothing.
static bool ranges_overlap(const OverlayCandidate& a, const OverlayCandidate& b) {
    for (int i = 0; i < a.range_count; ++i) {
        for (int j = 0; j < b.range_count; ++j) {
            if (a.starts[i] < b.starts[j] + b.lengths[j] && b.starts[j] < a.starts[i] + a.lengths[i]) return true;
        }
    }
    return false;
}

// Without a filter address every candidate is selected. With one, a candidate qualifies by its
// entry, by containing the address, or by sharing code with another candidate that starts there,
// so variants of the same code are diffed as well.
int cand_selected_for_diff(int ci) {
    if (!g_ovl_diff_addr) return 1;
    const uint32_t a = g_ovl_diff_addr & 0x1FFFFFFFu;
    const OverlayCandidate& c = g_ovl_cand[ci];
    if (c.entry == a || in_ranges(c, a)) return 1;
    for (int i = 0; i < g_ovl_cand_n; ++i) {
        if (g_ovl_cand[i].entry == a && ranges_overlap(g_ovl_cand[i], c)) return 1;
    }
    return 0;
}

// Covers just the two switches that every run forces; the other saved values are put back where
// the native half ends or in the escape cleanup.
static void restore_settings() {
    g_ovl_native_exec = s_saved.native_exec;
    g_ovl_suppress_irq = s_saved.suppress_irq;
}

// The first difference between the native copy and the interpreted result,
// in the order of the kinds; 0 when they agree.
static int compare_states(const CPUState& n, const CPUState& i, int* index) {
    *index = -1;
    if (n.pc != i.pc) return SHADOW_DIV_PC;
    for (int r = 0; r < 32; ++r) {
        if (n.gpr[r] != i.gpr[r]) {
            *index = r;
            return SHADOW_DIV_GPR;
        }
    }
    if (n.hi != i.hi) return SHADOW_DIV_HI;
    if (n.lo != i.lo) return SHADOW_DIV_LO;
    // One loop serves the three register files, and their order in this table is the order in
    // which they are reported.
    struct Arr {
        const uint32_t* a;
        const uint32_t* b;
        int kind;
    } arrays[] = {{n.cop0, i.cop0, SHADOW_DIV_COP0},
                  {n.gte_data, i.gte_data, SHADOW_DIV_GTE_DATA},
                  {n.gte_ctrl, i.gte_ctrl, SHADOW_DIV_GTE_CTRL}};
    for (const Arr& arr : arrays) {
        for (int r = 0; r < 32; ++r) {
            if (arr.a[r] != arr.b[r]) {
                *index = r;
                return arr.kind;
            }
        }
    }
    // From here on timing state is compared: native code that computes the right values but leaves
    // a different stall or ready cycle still counts as a divergence.
    if (n.muldiv_ready_cycle != i.muldiv_ready_cycle) return SHADOW_DIV_MULDIV_READY;
    if (n.gte_ready_cycle != i.gte_ready_cycle) return SHADOW_DIV_GTE_READY;
    for (int r = 0; r < 33; ++r) {
        if (n.ld_stall[r] != i.ld_stall[r]) {
            *index = r;
            return SHADOW_DIV_LD_STALL;
        }
    }
    if (n.ld_timed_reg != i.ld_timed_reg) return SHADOW_DIV_LD_TIMED;
    if (n.ld_last_reg != i.ld_last_reg) return SHADOW_DIV_LD_LAST;
    if (n.ld_pending_reg != i.ld_pending_reg) return SHADOW_DIV_LD_PENDING;
    if (n.ld_pending_lat != i.ld_pending_lat) return SHADOW_DIV_LD_LATENCY;
    return 0;
}

static int records_for(uint32_t entry) {
    int n = 0;
    for (int i = 0; i < s_sdiv_n; ++i) n += s_sdiv[i].entry == entry;
    return n;
}

// Leaves ctx with the interpreter's result on every path. Cycles, memory and registers of the
// native half are only compared, never handed to the guest.
void run_shadow_diff(CPUState* ctx, int ci, uint32_t address) {
    OverlayCandidate& c = g_ovl_cand[ci];
    g_ovl_in_shadow = 1;
    // Remembered so that an escape can tell whether its target lies outside this run.
    s_shadow_epoch = psx_exception_setjmp_epoch();
    s_saved = {g_ovl_suppress_irq,   g_ovl_native_exec, g_shadow_mmio_watch, g_exec_phase, g_psx_call_bail,
               g_debug_current_func_addr, g_ovl_stats.irq_callcount, g_ovl_stats.irq_suppressed};
    g_ovl_suppress_irq = 1;
    // While this is 0, overlay_loader_call_native refuses, so nested calls do not enter other
    // native code that way in either half.
    g_ovl_native_exec = 0;
    s_shadow_scheduler_bail = 0;
    const CPUState before = *ctx;
    // Marks the end of the function for both halves: reaching this address means it has returned.
    const uint32_t ra = before.gpr[31];
    const uint64_t start = psx_get_cycle_count();

    // Record: the interpreter runs the function on the live state.
    const bool recording = psx_icache_shadow_record_begin() && ls_shadow_record_begin();
    dirty_ram_dispatch(ctx, address, ra);
    uint32_t recorded = 0;
    int exception = 0;
    // A run that raised an exception, or that could not be recorded in full, has nothing reliable
    // to replay.
    const bool recorded_ok = recording && ls_shadow_record_end(&recorded, &exception) && !exception;
    ++s_shadow_calls;
    const CPUState interp = *ctx;
    const uint64_t interp_end = psx_get_cycle_count();
    if (!recorded_ok) {
        // Counts as a call but gives no verdict: neither the candidate's passes nor its marks
        // change.
        ++s_shadow_skipped_dev;
        psx_icache_shadow_abort();
        restore_settings();
        g_ovl_in_shadow = 0;
        return;
    }

    // Replay: the native function on a copy of the state before. What the
    // replay may change of these is put back to what the interpreted run
    // left, on the way out and on an escape alike.
    s_saved.current_func = g_debug_current_func_addr;
    s_saved.call_bail = g_psx_call_bail;
    s_saved.irq_callcount = g_ovl_stats.irq_callcount;
    s_saved.irq_suppressed = g_ovl_stats.irq_suppressed;
    CPUState native = before;
    uint64_t native_end = start;
    uint32_t consumed = 0, mkind = 0, mpc = 0, maddr = 0, mexp = 0, mact = 0;
    int replay_ok = 0;
    // The begin calls short-circuit, so the GTE replay has begun only if all the others have; that
    // is why its end stands inside the block while the other ends run regardless.
    const bool began = ls_shadow_replay_begin() && psx_icache_shadow_replay_begin() && psx_cycle_replay_begin(start) &&
                       gte_replay_side_effects_begin();
    if (began) {
        g_ovl_shadow_cand = ci;
        void (*saved_flush)() = g_overlay_flush_pending_cycles;
        if (saved_flush) saved_flush();
        // Cycles the native function leaves pending sit with its own library, so that library's
        // flush is installed for the run; an owner outside the table gives none.
        g_overlay_flush_pending_cycles = c.owner >= 0 && c.owner < DLL_OWNER_CAP ? g_ovl_dll_flush[c.owner] : nullptr;
        g_exec_phase = 2;
        c.function(&native);
        if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
        g_overlay_flush_pending_cycles = saved_flush;
        // Native code may stop with pc set to where execution goes on. The loop follows until pc
        // is 0, equals the return address apart from segment bits (0x80010008 and 0x00010008 are
        // the same), a bail is asked for, or 8192 steps are done.
        for (int follow = 0; native.pc && !g_psx_call_bail && follow < 8192 &&
                             ((native.pc ^ ra) & 0x1FFFFFFFu) != 0;
             ++follow) {
            const uint32_t pc = native.pc;
            // Cleared first so that a nonzero pc after the call is one the call itself left.
            native.pc = 0;
            g_exec_phase = 3;
            psx_dispatch_call(&native, pc, ra);
            g_exec_phase = s_saved.exec_phase;
        }
        // From here an escape is no longer blamed on this candidate.
        g_ovl_shadow_cand = -1;
        gte_replay_side_effects_end();
    }
    native_end = psx_cycle_replay_end();
    psx_icache_shadow_replay_end();
    replay_ok = ls_shadow_replay_end(&consumed, &mkind, &mpc, &maddr, &mexp, &mact);
    psx_icache_shadow_abort();
    g_exec_phase = s_saved.exec_phase;
    g_debug_current_func_addr = s_saved.current_func;
    g_psx_call_bail = s_saved.call_bail;
    g_ovl_stats.irq_callcount = s_saved.irq_callcount;
    g_ovl_stats.irq_suppressed = s_saved.irq_suppressed;

    int index = -1;
    // A failed replay outranks register differences, because registers computed from the wrong
    // accesses say nothing more. The index then stays -1.
    int kind = (!began || !replay_ok) ? SHADOW_DIV_REPLAY : compare_states(native, interp, &index);
    // Looked at only when the registers agree. With a start of 1000, ends of 1052 and 1050 give 52
    // native against 50 interpreted cycles, which is a divergence.
    if (!kind && native_end - start != interp_end - start) kind = SHADOW_DIV_CYCLES;
    if (!kind) {
        // Equal results do not pass if a thread switch cut the native half short; that becomes a
        // kind of its own.
        if (!s_shadow_scheduler_bail) {
            // Stops counting at 32.
            if (c.diff_passes < 32) ++c.diff_passes;
            restore_settings();
            g_ovl_in_shadow = 0;
            return;
        }
        kind = SHADOW_DIV_THREAD_SWITCH;
    }
    ++s_shadow_divs;
    // Passes must be consecutive, so one divergence starts the count again.
    c.diff_passes = 0;
    c.device_touch = 1;
    // The state test keeps the valid count from being lowered twice for the same candidate.
    if (s_shadow_scheduler_bail && c.state != CAND_BLACKLISTED) {
        c.state = CAND_BLACKLISTED;
        if (g_ovl_valid_count > 0) --g_ovl_valid_count;
        loader_log("blacklist shadow scheduler divergence 0x%08X", c.entry);
    }
    // Keeps the full registers of the first divergence only; later ones do not overwrite it until
    // the state is reset.
    if (!s_detail.captured) {
        s_detail.captured = 1;
        s_detail.entry = c.entry;
        memcpy(s_detail.native_gpr, native.gpr, sizeof s_detail.native_gpr);
        memcpy(s_detail.interp_gpr, interp.gpr, sizeof s_detail.interp_gpr);
        s_detail.native_hi = native.hi;
        s_detail.interp_hi = interp.hi;
        s_detail.native_lo = native.lo;
        s_detail.interp_lo = interp.lo;
    }
    // The limit per entry keeps one function that always differs from filling the table.
    // s_shadow_divs goes on counting when nothing is recorded.
    if (s_sdiv_n < SHADOW_DIV_CAP && records_for(c.entry) < SHADOW_DIV_PER_ENTRY) {
        OverlayShadowDivergence& d = s_sdiv[s_sdiv_n++];
        memset(&d, 0, sizeof d);
        // The number of the run, starting at 1 and including the skipped runs.
        d.sequence = s_shadow_calls;
        d.entry = c.entry;
        d.kind = kind;
        d.index = index;
        d.native_cycles = static_cast<int64_t>(native_end - start);
        d.interp_cycles = static_cast<int64_t>(interp_end - start);
        d.recorded = recorded;
        d.consumed = consumed;
        d.access_kind = mkind;
        d.access_pc = mpc;
        d.access_addr = maddr;
        d.access_expected = mexp;
        d.access_actual = mact;
        d.reg = kind == SHADOW_DIV_GPR ? index : -1;
        if (kind == SHADOW_DIV_GPR) {
            d.native_value = native.gpr[index];
            d.interp_value = interp.gpr[index];
        } else if (kind == SHADOW_DIV_CYCLES) {
            d.native_value = static_cast<uint32_t>(native_end - start);
            d.interp_value = static_cast<uint32_t>(interp_end - start);
        }
        d.hi_flag = kind == SHADOW_DIV_HI;
        d.lo_flag = kind == SHADOW_DIV_LO;
        // Stands for no RAM difference, since the 0 left by memset would be a valid offset.
        d.ram_offset = -1;
    }
    restore_settings();
    g_ovl_in_shadow = 0;
}

// Asks the native half to unwind by setting the call bail, which also ends the follow loop in
// run_shadow_diff. Returns 0 outside a run and during the interpreted half, where nothing is
// changed.
int overlay_loader_shadow_native_thread_switch_bail() {
    if (!g_ovl_in_shadow || g_ovl_shadow_cand < 0) return 0;
    s_shadow_scheduler_bail = 1;
    g_psx_call_bail = 1;
    return 1;
}

// Stands in for the end of run_shadow_diff when control jumps out of it. Leaving during the native
// half counts against the candidate; leaving during the interpreted half does not.
void shadow_escape_cleanup() {
    // Read before it is reset below, because the later steps still depend on which half was
    // running.
    const int ci = g_ovl_shadow_cand;
    if (ci >= 0) {
        g_ovl_cand[ci].diff_passes = 0;
        g_ovl_cand[ci].device_touch = 1;
    }
    gte_replay_side_effects_end();
    psx_cycle_replay_end();
    psx_icache_shadow_abort();
    ls_shadow_abort();
    ++s_shadow_escapes;
    if (ci >= 0) {
        ++s_shadow_escapes_native;
        gte_precision_speculative_end();
    }
    g_ovl_in_shadow = 0;
    g_ovl_shadow_cand = -1;
    g_shadow_mmio_watch = s_saved.mmio_watch;
    g_ovl_native_exec = s_saved.native_exec;
    g_exec_phase = s_saved.exec_phase;
    g_ovl_suppress_irq = s_saved.suppress_irq;
    // An escape from the interpreted half gets the value from before the run, one from the native
    // half the value the interpreter left.
    g_psx_call_bail = s_saved.call_bail;
    g_debug_current_func_addr = s_saved.current_func;
    g_ovl_stats.irq_callcount = s_saved.irq_callcount;
    g_ovl_stats.irq_suppressed = s_saved.irq_suppressed;
}

void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* detail_entry) {
    if (calls) *calls = s_shadow_calls;
    if (divergences) *divergences = s_shadow_divs;
    // 0 means that no divergence has been captured yet.
    if (detail_entry) *detail_entry = s_detail.captured ? s_detail.entry : 0;
}

int overlay_shadow_divergence_count() { return s_sdiv_n; }
// Points into the live table, whose slots are written again after a reset.
const OverlayShadowDivergence* overlay_shadow_divergence(int i) {
    return i >= 0 && i < s_sdiv_n ? &s_sdiv[i] : nullptr;
}
const OverlayShadowDetail* overlay_shadow_detail() { return &s_detail; }
void overlay_shadow_counters(uint64_t* skipped_dev, uint32_t* escapes, uint32_t* escapes_native) {
    if (skipped_dev) *skipped_dev = s_shadow_skipped_dev;
    if (escapes) *escapes = s_shadow_escapes;
    if (escapes_native) *escapes_native = s_shadow_escapes_native;
}
