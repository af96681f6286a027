// Modified-RAM dispatch: how a game-space address runs (generated function,
// native overlay entry, or the interpreter), the interpreted run itself, and
// the statistics of interpreted execution.
#include <cstring>

#include "core/cpu_state.h"
#include "core/diag_hooks.h"
#include "core/dirty_ram.h"
#include "core/fatal_halt.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/overlay_hooks.h"
#include "core/run_state.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_interp_decode.h"
#include "exec/dirty_ram_interp_internal.h"
#include "exec/dirty_ram_logs.h"
#include "exec/exec_mod_hooks.h"
#include "exec/fntrace.h"
#include "exec/ls_shadow.h"
#include "exec/psx_bail.h"
#include "exec/psx_dispatch.h"
#include "exec/traps.h"
#include "exec/xprobe.h"
#include "platform/page_map.h"
#include "platform/psx_env.h"

PLATFORM_LARGE_STATIC DirtyRamPcEntry g_dirty_ram_pc_table[PSX_DIRTY_PC_TABLE_SIZE];
uint32_t g_dirty_interp_chain_target = 0;

uint64_t g_dirty_window_dispatches = 0;
uint64_t g_dirty_ram_blocks_run = 0;
uint64_t g_dirty_ram_native_handoffs = 0;
uint64_t g_dirty_ram_guard_yields = 0;
uint64_t g_dirty_pump_count = 0;
uint64_t g_dirty_pump_max_gap_insns = 0;
uint64_t g_dirty_ram_unsupported_midblock = 0;

const char* g_dirty_ram_last_unsupported_reason = "";
uint32_t g_dirty_ram_last_unsupported_insn = 0;
uint32_t g_dirty_ram_last_unsupported_pc = 0;
uint32_t g_dirty_ram_last_unsupported_insns = 0;
uint32_t g_dirty_ram_last_unsupported_entry_sp = 0;
uint32_t g_dirty_ram_last_unsupported_entry_ra = 0;
uint32_t g_dirty_ram_last_unsupported_entry = 0;

uint64_t g_pczero_count = 0;
int32_t g_pczero_latched = 0;
uint32_t g_pczero_addr = 0;
uint32_t g_pczero_ra = 0;
int32_t g_pczero_in_exc = 0;
uint32_t g_pczero_dirty_safe = 0;

uint64_t g_sentinel_reach_dirty = 0;

uint32_t g_insn_freeze_addr = 0;
uint32_t g_insn_freeze_nth = 0;
uint32_t g_insn_freeze_count = 0;

static int32_t s_rec_limit = 0;
static int32_t s_rec_guard = 0;
static int s_entry_poll_enabled = -1;
static uint32_t s_interp_entry_poll = 0;

static const char k_rec_guard_message[] =
    "dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + dirty_block cycle for "
    "the recursing PC)";

// One interpreted run. Plain data: a non-local jump may abandon it.
struct DirtyRun {
    uint32_t address;
    uint32_t stop;
    DirtyRamPcEntry* entry;
    uint32_t insns;
    int in_text;
    int overlay_candidate;
    OverlayRegsSnap snap;
};

static int32_t recursion_limit() {
    if (!s_rec_limit) {
        int64_t n = 256;
        psx_env_count_clamped("PSX_RECURSION_LIMIT", 32, INT32_MAX, &n);
        s_rec_limit = static_cast<int32_t>(n);
    }
    return s_rec_limit;
}

static DirtyRamPcEntry* pc_table_slot(uint32_t phys, bool claim) {
    if (!phys) return nullptr;
    for (uint32_t k = 0; k < PSX_DIRTY_PC_TABLE_PROBES; ++k) {
        DirtyRamPcEntry* e = &g_dirty_ram_pc_table[(phys * 0x9E3779B1u + k) & (PSX_DIRTY_PC_TABLE_SIZE - 1)];
        if (e->address == phys) return e;
        if (!e->address) {
            if (!claim) return nullptr;
            e->address = phys;
            return e;
        }
    }
    return nullptr;
}

const DirtyRamPcEntry* dirty_ram_pc_table_find(uint32_t physical) { return pc_table_slot(physical, false); }

void dirty_ram_interp_reset_stats() {
    std::memset(g_dirty_ram_pc_table, 0, sizeof g_dirty_ram_pc_table);
    g_dirty_interp_chain_target = 0;
    g_dirty_window_dispatches = g_dirty_ram_blocks_run = g_dirty_ram_native_handoffs = 0;
    g_dirty_ram_guard_yields = g_dirty_pump_count = g_dirty_pump_max_gap_insns = 0;
    g_dirty_ram_unsupported_midblock = 0;
    g_dirty_ram_last_unsupported_reason = "";
    g_dirty_ram_last_unsupported_insn = g_dirty_ram_last_unsupported_pc = g_dirty_ram_last_unsupported_insns = 0;
    g_dirty_ram_last_unsupported_entry_sp = g_dirty_ram_last_unsupported_entry_ra = 0;
    g_dirty_ram_last_unsupported_entry = 0;
    g_pczero_count = 0;
    g_pczero_latched = g_pczero_in_exc = 0;
    g_pczero_addr = g_pczero_ra = g_pczero_dirty_safe = 0;
    g_sentinel_reach_dirty = 0;
    g_unsupported_seen = 0;
    g_unsupported_pc = g_unsupported_insn = 0;
    g_unsupported_reason = "";
    g_dirty_ram_aborts = g_dirty_ram_insns_run = 0;
    s_interp_entry_poll = 0;
    s_last_dirty_irq_pump_insns = 0;
    dirty_ram_logs_reset();
}

void dirty_ram_irq_ambient_resync_after_restore() {
    s_interp_entry_poll = 0;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
}

// Step 10 of every handled dispatch: the pc-zero latch and the exit pump.
static int finish(CPUState* ctx, uint32_t address) {
    if (!ctx->pc) {
        ++g_pczero_count;
        if (!g_pczero_latched) {
            g_pczero_latched = 1;
            g_pczero_addr = address;
            g_pczero_ra = ctx->gpr[31];
            g_pczero_in_exc = psx_get_in_exception();
            g_pczero_dirty_safe = g_dirty_safe_resume_pc;
        }
    }
    uint64_t gap = g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns;
    if (gap > g_dirty_pump_max_gap_insns) g_dirty_pump_max_gap_insns = gap;
    if (gap > PSX_DIRTY_PUMP_GAP) {
        ++g_dirty_pump_count;
        uint32_t resume = ctx->pc;
        uint32_t site = g_cosim_dirty_pump_site;
        s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
        g_dirty_safe_resume_pc = resume;
        g_cosim_dirty_pump_site = 6;
        psx_check_interrupts(ctx);
        g_cosim_dirty_pump_site = site;
        if (!ctx->pc && resume) {
            ctx->pc = resume;
            ++g_async_rfe_fire_count;
        }
        g_dirty_safe_resume_pc = 0;
    }
    return 1;
}

static int leave(CPUState* ctx, DirtyRun* run) {
    // Whoever reads the execution map after a dispatch finds the run's words
    // there; whoever interprets next looks at its first pc.
    dirty_ram_exec_marks_flush();
    g_dirty_ram_marked_cover = 0;
    ++g_dirty_ram_blocks_run;
    if (run->entry) run->entry->insns += run->insns;
    g_dirty_interp_chain_target = ctx->pc;
    dirty_ram_ld_delay_commit(ctx);
    if (run->overlay_candidate) g_psx_overlay_loader.fp_log(run->address, &run->snap, ctx, 0);
    return finish(ctx, run->address);
}

static void record_stop(CPUState* ctx, const DirtyRun* run, uint32_t pc, uint32_t insn, const char* reason) {
    g_dirty_ram_last_unsupported_reason = reason;
    g_dirty_ram_last_unsupported_insn = insn;
    g_dirty_ram_last_unsupported_pc = pc;
    g_dirty_ram_last_unsupported_insns = run->insns;
    g_dirty_ram_last_unsupported_entry_sp = ctx->gpr[29];
    g_dirty_ram_last_unsupported_entry_ra = ctx->gpr[31];
    g_dirty_ram_last_unsupported_entry = run->address;
}

static int leave_after(CPUState* ctx, DirtyRun* run, uint32_t insns) {
    run->insns = insns;
    return leave(ctx, run);
}

// The first address reached by sequential flow from pc at which the loop must
// look again: the next page, the stop address, the instruction guard, or the
// very next word when every step is looked at (careful, or pc off its word).
[[gnu::cold, gnu::noinline]] static uint32_t sequential_fence_near(uint32_t pc, uint32_t insns, uint32_t stop,
                                                                   bool careful) {
    if (careful || (pc & 3)) return pc + 4;
    uint32_t room = ((pc | 0xFFFu) + 1) - pc;  // bytes to the page end, 4 to 4096
    const uint32_t to_stop = stop - pc;
    if (stop && (to_stop & 3) == 0 && to_stop != 0 && to_stop < room) room = to_stop;
    const uint64_t to_guard = 4ull * (PSX_DIRTY_RUN_GUARD - insns);
    if (to_guard < room) room = (uint32_t)to_guard;
    return pc + room;
}

// The fence is the page's end while the guard is more than a page of words away.
// Every 4,096 instructions the debugger is served (and may pause us), so what
// the loop knew about the page and the load delays is forgotten.
[[gnu::cold, gnu::noinline]] static void poll_between_runs(interp_decode::RunTrack* track, uint32_t* sure_page) {
    track->known = 0;
    *sure_page = ~0u;
    g_psx_diag.poll();
    g_psx_diag.wait_if_paused();
}

enum : uint32_t { PSX_DIRTY_FAR_INSNS = PSX_DIRTY_RUN_GUARD - 1024 };

// Usually the next page: the stop address lies in another page and the guard
// is more than a page of words away.
static PSX_FORCE_INLINE uint32_t sequential_fence(uint32_t pc, uint32_t insns, uint32_t stop, bool careful) {
    const bool far = !careful && (pc & 3) == 0 && insns < PSX_DIRTY_FAR_INSNS && stop - (pc & ~0xFFFu) >= 0x1000u;
    if (PSX_LIKELY(far)) return (pc | 0xFFFu) + 1;
    return sequential_fence_near(pc, insns, stop, careful);
}

// The interpreter loop. The kernel-area form leaves at every control transfer;
// the other one follows transfers within modified RAM. The logged form (the
// debug tools' instruction gate open) takes every step past the one-record
// logs; the others are the loop without them.
template <bool Kernel, bool Logged>
static int run_loop(CPUState* ctx, DirtyRun* run) {
    uint32_t pc = run->address;
    // The page known to be dirty (none yet: no page number is all ones).
    uint32_t dirty_page = ~0u;
    const uint32_t stop = run->stop;
    const bool in_text = run->in_text != 0;
    // The run's instruction count, kept in a register and written back at every exit.
    uint32_t insns = run->insns;
    // What the loop knows between instructions (see RunTrack); nothing yet.
    interp_decode::RunTrack track{0};
    // Outside the text the entry's page was just found dirty, and pages only
    // become dirty; in the text every sequential step asks for compiled code.
    if (!in_text && !Kernel && dirty_ram_is_dirty(pc & 0x1FFFFFFFu)) dirty_page = (pc & 0x1FFFFFFFu) >> 12;
    // Logged, every step takes the slow path (the careful fence) past the logs.
    const bool careful = Logged || in_text || dirty_page == ~0u;
    // s0 before the step the slow path sees next.
    [[maybe_unused]] uint32_t s0_before = Logged ? ctx->gpr[16] : 0;
    // The page a transfer last found dirty; until the debugger has had its
    // turn, a transfer into it needs no second look.
    uint32_t sure_page = ~0u;
    // Sequential flow below the fence stays in the page of code and needs none
    // of the checks after a step; both are worked out again wherever pc moves
    // otherwise.
    const uint8_t* code = interp_code_page(pc);
    uint32_t fence = sequential_fence(pc, insns, stop, careful);
    // A transfer to a word of the page that pc is in, which a transfer last
    // found dirty (sure_page), may skip every question a page answers: it is
    // dirty, above the kernel area and without the stop address (settled),
    // and it stays dirty_page with the same fence.
    const auto page_settled = [&](uint32_t at) {
        return !Kernel && !careful && (at & 0x1FFF0000u) != 0 && stop - (at & ~0xFFFu) >= 0x1000u;
    };
    bool settled = page_settled(pc);
    g_dirty_ram_marked_cover = 0;
    for (;;) {
        uint32_t insn;
        std::memcpy(&insn, code + (pc & 0xFFCu), 4);
        uint32_t next = pc + 4;
        int r = interp_decode::exec<false, true>(ctx, pc, insn, &next, &track);
        // r 0: on at pc + 4 (nothing was refused, the pc word is still 0);
        // 2: on at next after a call came back.
        if (PSX_LIKELY(r == 0) && PSX_LIKELY(next != fence)) {
            ++insns;
            ++g_dirty_ram_insns_run;
            pc = next;
            continue;
        }
        if (g_unsupported_seen) {
            if (insns == 0 && g_unsupported_pc == pc) {  // declined: nothing ran
                g_dirty_ram_marked_cover = 0;
                return 0;
            }
            ++g_dirty_ram_unsupported_midblock;
            run->insns = insns;
            record_stop(ctx, run, g_unsupported_pc, g_unsupported_insn, g_unsupported_reason);
            ctx->pc = 0;
            return leave_after(ctx, run, insns);
        }
        if constexpr (Logged) dirty_ram_log_step(ctx, pc, insn, s0_before, next, r);
        ++insns;
        ++g_dirty_ram_insns_run;
        uint32_t c;
        if (r & 1) {
            if (PSX_UNLIKELY(g_psx_call_bail)) return leave_after(ctx, run, insns);
            if (PSX_UNLIKELY(g_rfe_escape_pending)) {
                track.known = 0;
                psx_rfe_escape_check(ctx);
            }
            c = ctx->pc;
            if (c && interp_decode::pump_boundary(ctx, c, 1, &track)) return leave_after(ctx, run, insns);
            uint32_t cp = c & 0x1FFFFFFFu;
            if (PSX_LIKELY(settled) && ((c ^ pc) & ~0xFFFu) == 0 && (c & 3) == 0 && (cp >> 12) == sure_page &&
                insns < PSX_DIRTY_FAR_INSNS) {
                if (PSX_UNLIKELY(g_psx_overlay_loader.is_candidate(cp)) && g_psx_overlay_loader.dispatch(ctx, c)) {
                    ++g_dirty_ram_native_handoffs;
                    return leave_after(ctx, run, insns);
                }
                if (PSX_UNLIKELY((insns & 4095) == 0)) poll_between_runs(&track, &sure_page);
                g_dirty_ram_marked_cover = 0;
                ctx->pc = 0;
                pc = c;
                continue;
            }
            if (PSX_UNLIKELY(Kernel || !c || c == stop || cp < 0x10000u ||
                             ((cp >> 12) != sure_page && !dirty_ram_is_dirty(cp)))) {
                ctx->pc = c;
                return leave_after(ctx, run, insns);
            }
            sure_page = cp >> 12;
            if (PSX_UNLIKELY(g_psx_overlay_loader.is_candidate(cp)) && g_psx_overlay_loader.dispatch(ctx, c)) {
                ++g_dirty_ram_native_handoffs;
                return leave_after(ctx, run, insns);
            }
            if (in_text && interp_enter_compiled(ctx, c)) {
                ++g_dirty_ram_native_handoffs;
                return leave_after(ctx, run, insns);
            }
            if (PSX_UNLIKELY((insns & 4095) == 0)) poll_between_runs(&track, &sure_page);
            dirty_page = cp >> 12;
        } else {
            c = next;
            // Here after a call came back or at the fence; at the guard alone
            // there is nothing to decide.
            if (c != pc + 4 || (c & 0xFFFu) == 0 || c == stop || careful) {
                uint32_t cp = c & 0x1FFFFFFFu;
                if (in_text && psx_game_text_native_ok_full(c) && interp_enter_compiled(ctx, c)) {
                    ++g_dirty_ram_native_handoffs;
                    return leave_after(ctx, run, insns);
                }
                if (stop && c == stop) {
                    if (!dirty_ram_pump_boundary(ctx, c, 2)) ctx->pc = c;
                    return leave_after(ctx, run, insns);
                }
                if ((cp >> 12) != dirty_page) {
                    if (!dirty_ram_is_dirty(cp)) {
                        if (!dirty_ram_pump_boundary(ctx, c, 3)) ctx->pc = c;
                        return leave_after(ctx, run, insns);
                    }
                    dirty_page = cp >> 12;
                }
            }
        }
        ctx->pc = 0;
        if (PSX_UNLIKELY(insns >= PSX_DIRTY_RUN_GUARD)) {
            run->insns = insns;
            ctx->pc = c;
            ++g_dirty_ram_guard_yields;
            record_stop(ctx, run, c, fetch_word(c & 0x1FFFFFFFu), "instruction guard");
            if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns > PSX_DIRTY_PUMP_GAP)
                dirty_ram_pump_boundary(ctx, c, 4);
            return leave_after(ctx, run, insns);
        }
        if ((c ^ pc) & 0xFFFFF000u) code = interp_code_page(c);
        g_dirty_ram_marked_cover = 0;
        pc = c;
        fence = sequential_fence(pc, insns, stop, careful);
        settled = page_settled(pc);
        if constexpr (Logged) s0_before = ctx->gpr[16];
    }
}

static int run_native(CPUState* ctx, uint32_t address) {
    ++g_mixed_depth;
    ls_func_enter(address, ctx);
    int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    int ran = psx_dispatch_game_compiled(ctx, address);
    g_exec_phase = phase;
    ls_func_exit(address, ctx, ran);
    --g_mixed_depth;
    return ran;
}

// Tries the native overlay code of the address; 1 when it ran. Notes in run
// whether the address was an overlay candidate that has to be interpreted.
static int try_overlay(CPUState* ctx, uint32_t address, DirtyRun* run) {
    uint32_t phys = address & 0x1FFFFFFFu;
    if (g_psx_overlay_loader.fp_enabled()) {
        if (phys >= 0x10000u && phys < g_overlay_region_floor && !dirty_ram_is_dirty(phys))
            return g_psx_overlay_loader.dispatch(ctx, address);
        return 0;
    }
    if (!g_psx_overlay_loader.is_candidate(phys)) return g_psx_overlay_loader.dispatch(ctx, address);
    g_psx_overlay_loader.regs_snap(&run->snap, ctx);
    if (phys == g_insn_freeze_addr && ++g_insn_freeze_count == g_insn_freeze_nth) g_insn_log_frozen = 1;
    if (g_psx_overlay_loader.dispatch(ctx, address)) {
        g_psx_overlay_loader.fp_log(address, &run->snap, ctx, 1);
        return 1;
    }
    run->overlay_candidate = 1;
    return 0;
}

static void note_interpreted_entry(CPUState* ctx, uint32_t address, DirtyRun* run) {
    uint32_t phys = address & 0x1FFFFFFFu;
    if (phys < 0x10000u || phys >= g_overlay_region_floor || dirty_ram_is_dirty(phys)) ++g_dirty_window_dispatches;
    g_unsupported_seen = 0;
    g_exec_mod_hooks.function_entry(ctx, address);
    run->entry = pc_table_slot(phys, true);
    if (run->entry) {
        ++run->entry->dispatches;
        if (!interp_same_29(address, g_dirty_interp_chain_target)) ++run->entry->fresh;
    }
    if (phys < PSX_RAM_SIZE) dirty_ram_dispatch_note_pc(phys);
    g_dirty_interp_chain_target = 0;
}

// The entry poll: 1 when an interrupt handler sent the guest elsewhere.
static int entry_poll(CPUState* ctx, uint32_t address) {
    if (!psx_env_flag(&s_entry_poll_enabled, "PSX_DIRTY_ENTRY_POLL", PSX_ENV_DEFAULT_ON)) return 0;
    uint32_t n = ++s_interp_entry_poll;
    bool pending = (i_stat & i_mask) && !psx_get_in_exception() && (ctx->cop0[PSX_COP0_SR] & 0x401u) == 0x401u;
    if (!pending && (n & 63)) return 0;
    ctx->pc = address;
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    psx_check_interrupts_at(ctx, address);
    g_unsupported_seen = 0;
    if (!ctx->pc) ctx->pc = address;
    return !interp_same_29(ctx->pc, address);
}

int dirty_ram_interprets(const uint32_t* written, uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    // A misaligned entry would run the word around it under a pc it does not
    // have; the dispatcher's unknown-address path reports it instead.
    return (address & 3) == 0 && (dirty_ram_is_dirty_in(written, phys) || psx_game_address_in_text(phys));
}

// decided: the dispatcher's decision has already found that the interpreter
// takes the address (dirty_ram_interprets).
static int decide_and_run(CPUState* ctx, uint32_t address, uint32_t stop_address, bool decided) {
    uint32_t phys = address & 0x1FFFFFFFu;
    if (address == PSX_EXC_SENTINEL) {
        ++g_sentinel_reach_dirty;
        int in_exc = psx_get_in_exception();
        if (!in_exc) ++g_sentinel_reach_traps;
        ctx->pc = 0;
        if (in_exc) psx_exception_longjmp();
        return finish(ctx, address);
    }
    if (psx_game_text_native_ok(address) && run_native(ctx, address)) return finish(ctx, address);
    DirtyRun run{};
    run.address = address;
    run.stop = stop_address;
    run.in_text = psx_game_address_in_text(phys);
    if (try_overlay(ctx, address, &run)) return finish(ctx, address);
    if (!decided && !dirty_ram_interprets(dirty_ram_bitmap_words(), address)) return 0;
    note_interpreted_entry(ctx, address, &run);
    if (entry_poll(ctx, address)) return leave(ctx, &run);
    ctx->pc = 0;
    if (PSX_UNLIKELY(dirty_ram_logs_open()))
        return phys >= 0x10000u ? run_loop<false, true>(ctx, &run) : run_loop<true, true>(ctx, &run);
    return phys >= 0x10000u ? run_loop<false, false>(ctx, &run) : run_loop<true, false>(ctx, &run);
}

static int dispatch_entry(CPUState* ctx, uint32_t address, uint32_t stop_address, bool decided) {
    if (!s_rec_guard && g_psx_dispatch_depth > recursion_limit()) {
        s_rec_guard = 1;
        psx_fatal_halt(k_rec_guard_message);
    }
    fntrace_maybe_mark_game_started(ctx, address);
    int32_t active = g_dirty_interp_active;
    int32_t phase = g_exec_phase;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    dirty_ram_site_note_dispatch(address & 0x1FFFFFFFu);
    int handled = decide_and_run(ctx, address, stop_address, decided);
    g_dirty_interp_active = active;
    g_exec_phase = phase;
    return handled;
}

int dirty_ram_dispatch(CPUState* ctx, uint32_t address, uint32_t stop_address) {
    return dispatch_entry(ctx, address, stop_address, false);
}

int dirty_ram_dispatch_decided(CPUState* ctx, uint32_t address, uint32_t stop_address) {
    return dispatch_entry(ctx, address, stop_address, true);
}
