// The instruction decoder, forced inline into the run loop so that fetch,
// decode and execute are one switch in one loop. The exported per-instruction
// entry points (exec_one_fetched and friends) are thin wrappers around it.
// Private to the interpreter's files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "core/gte.h"
#include "core/interrupts.h"
#include "core/irq_check_inline.h"
#include "core/memory.h"
#include "core/pgxp.h"
#include "core/psx_inline.h"
#include "core/ram_store_inline.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_interp_internal.h"
#include "exec/interp_ws_hooks.h"
#include "exec/interp_ws_services.h"

// The pending load of the modelled load-delay region (at most one).
extern int s_ld_pend_armed;
extern int s_ld_pend_age;
extern uint32_t s_ld_pend_rt;
extern uint32_t s_ld_pend_val;

// Delay-slot execution: the branch's address, and whether the slot raised an
// exception or otherwise moved control (the branch must then not overwrite the pc word).
extern int s_in_delay_slot;
extern uint32_t s_branch_pc;
extern int s_slot_redirected;

// Out of line: the rare instructions and the refusal record.
int interp_refuse(uint32_t pc, uint32_t insn, const char* reason);
int interp_exec_cop0(CPUState* ctx, uint32_t pc, uint32_t insn);
int interp_exec_cop2(CPUState* ctx, uint32_t pc, uint32_t insn);
int interp_exec_syscall(CPUState* ctx, uint32_t pc, uint32_t insn);
int interp_exec_break(CPUState* ctx, uint32_t pc, uint32_t insn);

namespace interp_decode {

// Register roles of the per-instruction step: bit 0 rs, 1 rt, 2 rd, 3 r31.
enum : uint32_t { R_S = 1, R_T = 2, R_D = 4, R_31 = 8 };

PSX_FORCE_INLINE uint32_t f_rs(uint32_t i) { return (i >> 21) & 31; }
PSX_FORCE_INLINE uint32_t f_rt(uint32_t i) { return (i >> 16) & 31; }
PSX_FORCE_INLINE uint32_t f_rd(uint32_t i) { return (i >> 11) & 31; }
PSX_FORCE_INLINE uint32_t f_sa(uint32_t i) { return (i >> 6) & 31; }
PSX_FORCE_INLINE uint32_t f_simm(uint32_t i) { return (uint32_t)(int32_t)(int16_t)(i & 0xFFFF); }

// The step of generated code with the interpreter's register roles (a
// constant at every call); the issue cycle goes straight into the clock (the
// interpreter runs outside any batch).
// One issue cycle into the clock. Outside any batch, replay, conservative
// stepping and device service (the usual state of interpreted code) that is an
// add and the deadline test of psx_advance_cycles; anything else takes it whole.
PSX_FORCE_INLINE void issue_cycle() {
    if (PSX_LIKELY((g_psx_cyc_batch | (uint32_t)g_ls_replay_active | (uint32_t)g_event_step_conservative |
                    (uint32_t)psx_in_device_service) == 0)) {
        if (PSX_UNLIKELY(++psx_cycle_count >= psx_next_service_cycle)) psx_devices_service_to_now();
        return;
    }
    if (!g_ls_replay_active) psx_advance_cycles(1);
}

// The interlock is idle when no count runs and no load is in flight (every
// count zero, the pending and last registers "none", the spare count equal to
// the pending latency): a step then only issues its cycle, since ending
// shadows and moving the pending load would write back what is already there.
// A step that moved no load has just written all but the counts of registers
// 0-31 so, which are left to read (as words straight into registers).
PSX_FORCE_INLINE bool interlock_counts_zero(const CPUState* ctx) {
    uint64_t w0, w1, w2, w3;
    std::memcpy(&w0, ctx->ld_stall, 8);
    std::memcpy(&w1, ctx->ld_stall + 8, 8);
    std::memcpy(&w2, ctx->ld_stall + 16, 8);
    std::memcpy(&w3, ctx->ld_stall + 24, 8);
    return (w0 | w1 | w2 | w3) == 0;
}
static_assert(offsetof(CPUState, ld_pending_lat) - offsetof(CPUState, ld_stall) == 36);
static_assert(PSX_LD_NO_REG == 0x20);

// What the run loop knows between two instructions (Track): bits that, while
// set, let the next instruction skip tests whose answer they already hold.
//  TRACK_IDLE: the interlock is idle. Loads, coprocessor and system instructions
//    and anything that may run guest code clear it; a full step learns it anew.
//  TRACK_PLAIN: the clock, fetch and load-delay paths are in their usual state:
//    no replay, no conservative stepping, no device service under way, the
//    instruction cache model on, no load pending. Guest code (calls,
//    interrupts, system calls), the debugger and the replays change these, so
//    all of them clear the bit; device service leaves it as it was.
//  TRACK_NO_BATCH: no cycle batch is open. A load's charge may open one (the
//    next issue cycle folds it), so loads clear the bit.
enum : uint32_t { TRACK_IDLE = 1, TRACK_PLAIN = 2, TRACK_NO_BATCH = 4, TRACK_ALL = 7 };
struct RunTrack {
    uint32_t known;
};

PSX_FORCE_INLINE bool clock_plain() {
    return ((uint32_t)g_ls_replay_active | (uint32_t)g_event_step_conservative | (uint32_t)psx_in_device_service |
            (uint32_t)s_ld_pend_armed) == 0 &&
           g_psx_icache_active > 0;
}

template <bool Track>
PSX_FORCE_INLINE bool known(const RunTrack* tk, uint32_t bits) {
    if constexpr (Track) return (tk->known & bits) == bits;
    return false;
}

// Forgets what the loop knew (what follows may have run guest code).
template <bool Track>
PSX_FORCE_INLINE void untrack(RunTrack* tk) {
    if constexpr (Track) tk->known = 0;
}

// The issue cycle in the usual state with no batch open: straight into the
// clock, with the deadline test of psx_advance_cycles.
PSX_FORCE_INLINE void issue_plain() {
    if (PSX_UNLIKELY(++psx_cycle_count >= psx_next_service_cycle)) psx_devices_service_to_now();
}

// What a full step learns at its end (plain: the clock paths are known usual;
// maybe_idle: the step moved no load, so the interlock is idle if every count
// is zero; the bytes it just wrote are not read back, as a word that would
// wait for their stores).
PSX_FORCE_INLINE uint32_t learned(const CPUState* ctx, bool plain, bool maybe_idle) {
    return (plain ? TRACK_PLAIN : 0u) | (maybe_idle && interlock_counts_zero(ctx) ? TRACK_IDLE : 0u) |
           (g_psx_cyc_batch == 0 ? TRACK_NO_BATCH : 0u);
}

template <uint32_t Roles, bool Track>
PSX_FORCE_INLINE void step(CPUState* ctx, uint32_t insn, RunTrack* tk) {
    if (PSX_LIKELY(known<Track>(tk, TRACK_ALL))) {
        issue_plain();
        return;
    }
    uint8_t* stall = ctx->ld_stall;
    uint8_t* slot = &stall[ctx->ld_timed_reg];
    if (*slot)
        --*slot;
    else if (known<Track>(tk, TRACK_PLAIN))
        g_psx_cyc_batch == 0 ? issue_plain() : psx_advance_cycles(1);  // folds the batch
    else
        issue_cycle();
    if constexpr ((Roles & (R_S | R_T | R_D)) != 0) {
        // The named slots become 0 and r0's slot keeps its count (stores
        // without a test per register).
        const uint8_t r0_count = stall[0];
        if constexpr ((Roles & R_S) != 0) stall[f_rs(insn)] = 0;
        if constexpr ((Roles & R_T) != 0) stall[f_rt(insn)] = 0;
        if constexpr ((Roles & R_D) != 0) stall[f_rd(insn)] = 0;
        stall[0] = r0_count;
    }
    if constexpr ((Roles & R_31) != 0) stall[31] = 0;
    uint8_t d = ctx->ld_pending_reg;
    stall[d] = (uint8_t)ctx->ld_pending_lat;
    ctx->ld_timed_reg |= d & 31;
    ctx->ld_last_reg = d;
    ctx->ld_pending_reg = PSX_LD_NO_REG;
    // A load that just landed leaves d as the last register: not idle, no need to look.
    if constexpr (Track)
        tk->known = learned(ctx, (tk->known & TRACK_PLAIN) || clock_plain(), d == PSX_LD_NO_REG);
}

template <bool Track>
PSX_FORCE_INLINE void fetch_timing(CPUState* ctx, uint32_t pc, const RunTrack* tk) {
    if (PSX_LIKELY(known<Track>(tk, TRACK_PLAIN))) {
        if (PSX_UNLIKELY(g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_TAGS - 1)] != pc)) psx_icache_fetch_miss(ctx, pc);
        return;
    }
    if (PSX_UNLIKELY(g_ls_replay_active)) return;
    int active = g_psx_icache_active;
    if (PSX_LIKELY(active > 0)) {
        if (PSX_UNLIKELY(g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_TAGS - 1)] != pc)) psx_icache_fetch_miss(ctx, pc);
    } else if (active < 0) {
        psx_icache_fetch(ctx, pc);
    }
}

// The run loop (Lazy): inside the run nothing is asked; the next word of its
// page grows it; any other pc ends it (its words go into the map) and starts
// one there. Single instructions mark their word at once.
template <bool Lazy>
PSX_FORCE_INLINE void note_executed(uint32_t pc) {
    if constexpr (!Lazy) {
        if (pc & 0x1FE00003u) return;
        const uint32_t off = pc & 0x1FFFFFu;
        if (!(g_dirty_ram_exec_pc_bitmap[off >> 5] & (1u << ((off >> 2) & 7)))) dirty_ram_exec_note_pc(off);
        return;
    }
    // Sequential flow below the cover is in the run already.
    const uint32_t cover = g_dirty_ram_marked_cover;
    if (PSX_LIKELY(pc < cover)) return;
    // At the cover within its page, sequential flow reaches the run's end
    // (a cover in RAM is always lo + len): the run grows by the word.
    if (pc == cover && (pc & 0xFFCu) != 0) {
        g_dirty_ram_marked_len += 4;
        g_dirty_ram_marked_cover = pc + 4;
        return;
    }
    const uint32_t lo = g_dirty_ram_marked_lo, len = g_dirty_ram_marked_len;
    if (pc - lo < len) {
        g_dirty_ram_marked_cover = lo + len;
        return;
    }
    // The next word after a run within one page: pc & 0xFFC is then the
    // run's end in the page, above len - 1 unless pc starts the next page
    // (0) or the run is empty (len - 1 wraps).
    if (len - 1 < (pc & 0xFFCu) && pc == lo + len) {
        g_dirty_ram_marked_len = len + 4;
        g_dirty_ram_marked_cover = pc + 4;
        return;
    }
    // An empty run (a store into its page forgot it) has nothing to write
    // into the map: a word of RAM starts the next one here.
    if (len == 0 && !(pc & 0x1FE00003u)) {
        g_dirty_ram_marked_lo = pc;
        g_dirty_ram_marked_len = 4;
        g_dirty_ram_marked_cover = pc + 4;
        const uint32_t off = pc & 0x1FFFFFu;
        g_dirty_ram_exec_page_bitmap[off >> 17] |= 1u << ((off >> 12) & 31);
        return;
    }
    dirty_ram_exec_run_restart(pc);
}

// Control went elsewhere than sequential flow knows (guest code may have run
// in between): the next pc is looked at in full.
PSX_FORCE_INLINE void note_cover_lost() { g_dirty_ram_marked_cover = 0; }

// The instruction word at a physical address (RAM inline, the rest out of line).
PSX_FORCE_INLINE uint32_t fetch(uint32_t physical) {
    if (PSX_LIKELY(physical < PSX_RAM_SIZE)) {
        uint32_t w;
        std::memcpy(&w, g_psx_ram + (physical & ~3u), 4);
        return w;
    }
    return fetch_word(physical);
}

// Widescreen hooks cost one well-predicted test while widescreen has nothing to hook.
PSX_FORCE_INLINE bool ws_hooks_on() { return PSX_UNLIKELY(g_ws_interp_hooks != 0); }

// The widescreen answer in place of the standard result v, where a hook applies.
PSX_FORCE_INLINE uint32_t ws_alu(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t v) {
    uint32_t hooked;
    if (ws_hooks_on() && interp_ws_alu(ctx, pc, insn, &hooked)) return hooked;
    return v;
}

PSX_FORCE_INLINE bool ws_backdrop(CPUState* ctx, uint32_t pc, uint32_t insn) {
    return ws_hooks_on() && interp_ws_backdrop_hook(ctx, pc, insn);
}

PSX_FORCE_INLINE void pgxp_alu(CPUState* ctx, uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    if (PSX_UNLIKELY(g_pgxp_active)) psx_pgxp_alu(ctx, insn, result, a, b);
}

PSX_FORCE_INLINE void pgxp_muldiv(CPUState* ctx, uint32_t insn) {
    if (PSX_UNLIKELY(g_pgxp_active)) psx_pgxp_muldiv(ctx, insn, ctx->hi, ctx->lo);
}

// The control transfers a delay slot may not hold.
PSX_FORCE_INLINE bool is_control_transfer(uint32_t insn) {
    uint32_t op = insn >> 26;
    return (op >= 1 && op <= 7) || (op == 0 && ((insn & 0x3F) == 8 || (insn & 0x3F) == 9));
}

// ALU, shift and multiply/divide words: they read and write registers only,
// so they raise nothing and never leave sequential flow.
PSX_FORCE_INLINE bool slot_is_register_only(uint32_t insn) {
    constexpr uint64_t k_special = (1ull << 0x00) | (0x3ull << 0x02) | (0x3ull << 0x06) | (0xFull << 0x10) |
                                   (0xFull << 0x18) | (0xFFull << 0x20) | (0x3ull << 0x2A);
    const uint32_t op = insn >> 26;
    if (op == 0) return (k_special >> (insn & 0x3F)) & 1;
    return op - 0x08u < 8u;  // ADDI .. LUI
}

// The load-delay slot is modelled for the BIOS ROM and the kernel area of RAM.
PSX_FORCE_INLINE bool in_load_delay_region(uint32_t pc) {
    uint32_t phys = pc & 0x1FFFFFFFu;
    return phys < 0x10000u || phys - 0x1FC00000u < PSX_BIOS_SIZE;
}

PSX_FORCE_INLINE void ld_delay_commit(CPUState* ctx) {
    if (!s_ld_pend_armed) return;
    s_ld_pend_armed = 0;
    ctx->gpr[s_ld_pend_rt] = s_ld_pend_val;
    ctx->gpr[0] = 0;
}

// An interrupt check at a boundary: 0 to go on at pc (pc word = pc), 1 when an
// interrupt redirected control or a bail unwinds.
// The run loop passes what it knows, forgotten when the full check runs.
PSX_FORCE_INLINE int pump_boundary(CPUState* ctx, uint32_t pc, uint32_t site, RunTrack* tk = nullptr) {
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    if (!(tk && (tk->known & TRACK_PLAIN))) ld_delay_commit(ctx);  // plain: no load pending
    ctx->pc = pc;
    if (PSX_LIKELY(psx_check_interrupts_boundary_quiet(ctx, pc))) return g_psx_call_bail ? 1 : 0;
    if (tk) tk->known = 0;
    if (!psx_interrupts_checked_at_current_cycle(pc)) {
        uint32_t safe = g_dirty_safe_resume_pc;
        uint32_t old_site = g_cosim_dirty_pump_site;
        int32_t seen = g_unsupported_seen;
        g_dirty_safe_resume_pc = pc;
        g_cosim_dirty_pump_site = site;
        psx_check_interrupts(ctx);
        g_dirty_safe_resume_pc = safe;
        g_cosim_dirty_pump_site = old_site;
        g_unsupported_seen = seen;
    }
    if (g_psx_call_bail || (ctx->pc && !interp_same_29(ctx->pc, pc))) return 1;
    if (!ctx->pc && pc) ++g_async_rfe_fire_count;
    ctx->pc = pc;
    return 0;
}

template <bool Slot, bool Track>
PSX_FORCE_INLINE int exec(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out, RunTrack* tk);

// Runs the delay slot of the branch at pc; 1 when the slot moved control
// (exception, system call into the guest, refused instruction) and the branch
// must leave the pc word alone. Inside a slot (never reached: the slot's own
// control transfers are refused) the out-of-line form keeps the inlining finite.
template <bool Slot, bool Track>
PSX_FORCE_INLINE int run_slot(CPUState* ctx, uint32_t pc, RunTrack* tk) {
    if constexpr (Slot) {
        exec_delay_slot(ctx, pc + 4);
        untrack<Track>(tk);
    } else {
        uint32_t address = pc + 4;
        uint32_t insn = fetch(address & 0x1FFFFFFFu);
        // A register-only slot neither faults nor moves control: nothing reads
        // the slot bookkeeping while it runs, so it is left alone.
        const bool quiet = slot_is_register_only(insn);
        if (!quiet && PSX_UNLIKELY(is_control_transfer(insn))) {
            interp_refuse(address, insn, "control-transfer in delay slot");
        } else {
            ++g_dirty_ram_insns_run;
            int saved_in = 0;
            uint32_t saved_branch = 0;
            if (PSX_UNLIKELY(!quiet)) {
                saved_in = s_in_delay_slot;
                saved_branch = s_branch_pc;
                s_in_delay_slot = 1;
                s_branch_pc = pc;
                s_slot_redirected = 0;
            }
            uint32_t next;
            exec<true, Track>(ctx, address, insn, &next, tk);
            if (PSX_LIKELY(quiet)) return 0;
            s_in_delay_slot = saved_in;
            s_branch_pc = saved_branch;
        }
    }
    if (s_slot_redirected) {
        s_slot_redirected = 0;
        return 1;
    }
    return 0;
}

PSX_FORCE_INLINE uint32_t load_value(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t op, uint32_t addr,
                                     bool* faulted) {
    uint32_t rs = f_rs(insn), rt = f_rt(insn);
    uint32_t mask = 1u << rs;
    switch (op) {
    case 0x20: return (uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(ctx, addr, rt, mask);
    case 0x24: return psx_cyc_load_byte(ctx, addr, rt, mask) & 0xFFu;
    case 0x21:
    case 0x25: {
        if (PSX_UNLIKELY(addr & 1)) {
            interp_raise_address_error(ctx, pc, addr, PSX_EXC_ADEL);
            *faulted = true;
            return 0;
        }
        uint32_t v = psx_cyc_load_half_by<psx_cyc_charge_outside>(ctx, addr, rt, mask);
        return op == 0x21 ? (uint32_t)(int32_t)(int16_t)v : v;
    }
    case 0x23: {
        if (PSX_UNLIKELY(addr & 3)) {
            interp_raise_address_error(ctx, pc, addr, PSX_EXC_ADEL);
            *faulted = true;
            return 0;
        }
        uint32_t v = psx_cyc_load_word_by<psx_cyc_charge_outside>(ctx, addr, rt, mask);
        if (ws_hooks_on()) v = interp_ws_lw(pc, v);
        return v;
    }
    case 0x22: return psx_lwl(ctx, addr, ctx->gpr[rt], rt, mask);
    default: return psx_lwr(ctx, addr, ctx->gpr[rt], rt, mask);
    }
}

// A RAM store lands inline when the CPU record stores through the bus's own
// callbacks and the bus's fast path takes it; otherwise the callback runs.
template <uint32_t W>
PSX_FORCE_INLINE void store(void (*callback)(uint32_t, uint32_t), void (*bus)(uint32_t, uint32_t), uint32_t addr,
                            uint32_t v, RunTrack* tk) {
    if (PSX_LIKELY(callback == bus)) {
        const PsxRamStoreRoute route = psx_ram_store_fast<W>(addr, v);
        if (PSX_LIKELY(route == PSX_RAM_STORE_DONE)) return;
        if (route == PSX_RAM_STORE_WATCHED && !psx_ram_page_watched_by_module((addr & 0x1FFFFFu) >> 12)) {
            psx_ram_store_executed_page<W>(addr, v);
            return;
        }
    }
    callback(addr, v);
    if (tk) tk->known = 0;
}

PSX_FORCE_INLINE int exec_store(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t op, RunTrack* tk) {
    uint32_t addr = ctx->gpr[f_rs(insn)] + f_simm(insn);
    uint32_t v = ctx->gpr[f_rt(insn)];
    g_debug_last_store_pc = pc;
    switch (op) {
    case 0x28: store<1>(ctx->mem_write_byte, psx_write_byte, addr, v & 0xFFu, tk); break;
    case 0x29:
        if (PSX_UNLIKELY(addr & 1)) {
            interp_raise_address_error(ctx, pc, addr, PSX_EXC_ADES);
            return 1;
        }
        if (ws_hooks_on()) v = (v & 0xFFFF0000u) | interp_ws_sh(pc, v & 0xFFFFu);
        store<2>(ctx->mem_write_half, psx_write_half, addr, v & 0xFFFFu, tk);
        break;
    case 0x2B:
        if (PSX_UNLIKELY(addr & 3)) {
            interp_raise_address_error(ctx, pc, addr, PSX_EXC_ADES);
            return 1;
        }
        store<4>(ctx->mem_write_word, psx_write_word, addr, v, tk);
        break;
    case 0x2A: psx_swl(ctx, addr, v); break;
    default: psx_swr(ctx, addr, v); break;
    }
    if (tk && (op == 0x2A || op == 0x2E)) tk->known = 0;
    if (PSX_UNLIKELY(g_pgxp_active)) psx_pgxp_store(ctx, insn, addr, v);
    return 0;
}

// One instruction without the load-delay model: a single switch on the primary
// opcode, with SPECIAL's function field folded into the same table. Every case
// charges its step with its own register roles before it executes.
template <bool Slot, bool Delay, bool Track>
PSX_FORCE_INLINE int exec_inner(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out, RunTrack* tk) {
    note_executed<Track>(pc);
    *next_out = pc + 4;
    fetch_timing<Track>(ctx, pc, tk);
    uint32_t* r = ctx->gpr;
    const uint32_t op = insn >> 26;
    // Operands are read where a case needs them (after its step, which
    // writes no general register), so that no case pays for another's.
    const auto rt = [insn] { return f_rt(insn); };
    const auto rd = [insn] { return f_rd(insn); };
    const auto a = [r, insn] { return r[f_rs(insn)]; };
    const auto b = [r, insn] { return r[f_rt(insn)]; };
    const auto imm = [insn] { return f_simm(insn); };
    uint32_t v = 0, dest = 0, target = 0;
    // The nested call that follows the slot: none, JAL, JALR linking r31, JALR
    // linking another register (one word, so that plain branches set one).
    enum : uint32_t { CALL_NONE, CALL_JAL, CALL_JALR_31, CALL_JALR_OTHER };
    uint32_t call_kind = CALL_NONE;
    // One jump for every instruction: SPECIAL's function field folds into the
    // same table (0x40 + function), so the jump's history predicts it.
    switch (op ? op : 0x40 + (insn & 0x3F)) {
    // ---- SPECIAL (0x40 + function) ----
    case 0x40: step<R_T | R_D, Track>(ctx, insn, tk); v = b() << f_sa(insn); pgxp_alu(ctx, insn, v, b(), f_sa(insn)); dest = rd(); break;
    case 0x42: step<R_T | R_D, Track>(ctx, insn, tk); v = b() >> f_sa(insn); pgxp_alu(ctx, insn, v, b(), f_sa(insn)); dest = rd(); break;
    case 0x43:
        step<R_T | R_D, Track>(ctx, insn, tk);
        v = (uint32_t)((int32_t)b() >> f_sa(insn));
        pgxp_alu(ctx, insn, v, b(), f_sa(insn));
        dest = rd();
        break;
    case 0x44: step<R_S | R_T | R_D, Track>(ctx, insn, tk); v = b() << (a() & 31); pgxp_alu(ctx, insn, v, b(), a()); dest = rd(); break;
    case 0x46: step<R_S | R_T | R_D, Track>(ctx, insn, tk); v = b() >> (a() & 31); pgxp_alu(ctx, insn, v, b(), a()); dest = rd(); break;
    case 0x47:
        step<R_S | R_T | R_D, Track>(ctx, insn, tk);
        v = (uint32_t)((int32_t)b() >> (a() & 31));
        pgxp_alu(ctx, insn, v, b(), a());
        dest = rd();
        break;
    case 0x48:  // JR
        step<R_S | R_D, Track>(ctx, insn, tk);
        if (PSX_UNLIKELY(a() & 3)) {
            interp_raise_address_error(ctx, pc, a(), PSX_EXC_ADEL);
            return 1;
        }
        target = a();
        goto transfer;
    case 0x49: {  // JALR: rd 0 links into r31
        step<R_S | R_D, Track>(ctx, insn, tk);
        target = a();  // before the link, which may name the same register
        if (PSX_UNLIKELY(target & 3)) {
            interp_raise_address_error(ctx, pc, target, PSX_EXC_ADEL);
            return 1;
        }
        uint32_t link = rd() ? rd() : 31;
        r[link] = pc + 8;
        call_kind = link == 31 ? CALL_JALR_31 : CALL_JALR_OTHER;
        goto transfer;
    }
    case 0x4C: {
        step<0, Track>(ctx, insn, tk);
        untrack<Track>(tk);
        const int r_sys = interp_exec_syscall(ctx, pc, insn);
        note_cover_lost();
        return r_sys;
    }
    case 0x4D: {
        step<0, Track>(ctx, insn, tk);
        untrack<Track>(tk);
        const int r_break = interp_exec_break(ctx, pc, insn);
        note_cover_lost();
        return r_break;
    }
    case 0x4F: step<0, Track>(ctx, insn, tk); return 0;
    case 0x50: step<R_D, Track>(ctx, insn, tk); psx_muldiv_stall(ctx); v = ctx->hi; pgxp_alu(ctx, insn, v, a(), b()); dest = rd(); break;
    case 0x52: step<R_D, Track>(ctx, insn, tk); psx_muldiv_stall(ctx); v = ctx->lo; pgxp_alu(ctx, insn, v, a(), b()); dest = rd(); break;
    case 0x51: step<R_S, Track>(ctx, insn, tk); ctx->hi = a(); pgxp_alu(ctx, insn, a(), a(), b()); return 0;
    case 0x53: step<R_S, Track>(ctx, insn, tk); ctx->lo = a(); pgxp_alu(ctx, insn, a(), a(), b()); return 0;
    case 0x58: {
        step<R_S | R_T, Track>(ctx, insn, tk);
        uint64_t p = (uint64_t)((int64_t)(int32_t)a() * (int64_t)(int32_t)b());
        ctx->hi = (uint32_t)(p >> 32);
        ctx->lo = (uint32_t)p;
        psx_muldiv_set(ctx, psx_mult_latency_s((int32_t)a()));
        pgxp_muldiv(ctx, insn);
        return 0;
    }
    case 0x59: {
        step<R_S | R_T, Track>(ctx, insn, tk);
        uint64_t p = (uint64_t)a() * b();
        ctx->hi = (uint32_t)(p >> 32);
        ctx->lo = (uint32_t)p;
        psx_muldiv_set(ctx, psx_mult_latency_u(a()));
        pgxp_muldiv(ctx, insn);
        return 0;
    }
    case 0x5A:
        step<R_S | R_T, Track>(ctx, insn, tk);
        if (b() == 0) {
            ctx->lo = ((int32_t)a() < 0) ? 1u : 0xFFFFFFFFu;
            ctx->hi = a();
        } else if (a() == 0x80000000u && b() == 0xFFFFFFFFu) {
            ctx->lo = 0x80000000u;
            ctx->hi = 0;
        } else {
            ctx->lo = (uint32_t)((int32_t)a() / (int32_t)b());
            ctx->hi = (uint32_t)((int32_t)a() % (int32_t)b());
        }
        psx_muldiv_set(ctx, PSX_DIV_LATENCY);
        pgxp_muldiv(ctx, insn);
        return 0;
    case 0x5B:
        step<R_S | R_T, Track>(ctx, insn, tk);
        if (b() == 0) {
            ctx->lo = 0xFFFFFFFFu;
            ctx->hi = a();
        } else {
            ctx->lo = a() / b();
            ctx->hi = a() % b();
        }
        psx_muldiv_set(ctx, PSX_DIV_LATENCY);
        pgxp_muldiv(ctx, insn);
        return 0;
    case 0x60:
    case 0x61:
        step<R_S | R_T | R_D, Track>(ctx, insn, tk);
        if ((insn & 0x3F) == 0x21 && ws_backdrop(ctx, pc, insn)) return 0;
        v = a() + b();
        pgxp_alu(ctx, insn, v, a(), b());
        dest = rd();
        break;
    case 0x62:
    case 0x63:
        step<R_S | R_T | R_D, Track>(ctx, insn, tk);
        v = ws_alu(ctx, pc, insn, a() - b());
        pgxp_alu(ctx, insn, v, a(), b());
        dest = rd();
        break;
    case 0x64: step<R_S | R_T | R_D, Track>(ctx, insn, tk); v = a() & b(); dest = rd(); break;
    case 0x65:
        step<R_S | R_T | R_D, Track>(ctx, insn, tk);
        if (ws_backdrop(ctx, pc, insn)) return 0;
        v = a() | b();
        pgxp_alu(ctx, insn, v, a(), b());
        dest = rd();
        break;
    case 0x66: step<R_S | R_T | R_D, Track>(ctx, insn, tk); v = a() ^ b(); dest = rd(); break;
    case 0x67: step<R_S | R_T | R_D, Track>(ctx, insn, tk); v = ~(a() | b()); dest = rd(); break;
    case 0x6A: step<R_S | R_T | R_D, Track>(ctx, insn, tk); v = ws_alu(ctx, pc, insn, (int32_t)a() < (int32_t)b()); dest = rd(); break;
    case 0x6B: step<R_S | R_T | R_D, Track>(ctx, insn, tk); v = ws_alu(ctx, pc, insn, a() < b()); dest = rd(); break;
    // Every other function (refused).
    case 0x41: case 0x45: case 0x4A: case 0x4B: case 0x4E: case 0x54: case 0x55: case 0x56:
    case 0x57: case 0x5C: case 0x5D: case 0x5E: case 0x5F: case 0x68: case 0x69: case 0x6C:
    case 0x6D: case 0x6E: case 0x6F: case 0x70: case 0x71: case 0x72: case 0x73: case 0x74:
    case 0x75: case 0x76: case 0x77: case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C:
    case 0x7D: case 0x7E: case 0x7F:
        step<0, Track>(ctx, insn, tk);
        return interp_refuse(pc, insn, "SPECIAL funct");

    // ---- primary opcodes ----
    case 0x01: {  // REGIMM; BLTZAL and BGEZAL also name r31
        if ((rt() & 0x1E) == 0x10)
            step<R_S | R_31, Track>(ctx, insn, tk);
        else
            step<R_S, Track>(ctx, insn, tk);
        if (rt() != 0 && rt() != 1 && rt() != 16 && rt() != 17) return interp_refuse(pc, insn, "REGIMM rt");
        bool taken = (rt() & 1) ? (int32_t)a() >= 0 : (int32_t)a() < 0;
        if (rt() == 0 && ws_hooks_on()) taken = interp_ws_bltz_taken(ctx, pc, insn) != 0;
        if (rt() & 16) r[31] = pc + 8;
        target = taken ? pc + 4 + (imm() << 2) : pc + 8;
        goto transfer;
    }
    case 0x02:
        step<0, Track>(ctx, insn, tk);
        target = ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
        goto transfer;
    case 0x03:
        step<R_31, Track>(ctx, insn, tk);
        target = ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
        r[31] = pc + 8;
        call_kind = CALL_JAL;
        goto transfer;
    case 0x04: step<R_S | R_T, Track>(ctx, insn, tk); target = a() == b() ? pc + 4 + (imm() << 2) : pc + 8; goto transfer;
    case 0x05: step<R_S | R_T, Track>(ctx, insn, tk); target = a() != b() ? pc + 4 + (imm() << 2) : pc + 8; goto transfer;
    case 0x06: step<R_S, Track>(ctx, insn, tk); target = (int32_t)a() <= 0 ? pc + 4 + (imm() << 2) : pc + 8; goto transfer;
    case 0x07: step<R_S, Track>(ctx, insn, tk); target = (int32_t)a() > 0 ? pc + 4 + (imm() << 2) : pc + 8; goto transfer;
    case 0x08:
    case 0x09:
        step<R_S | R_T, Track>(ctx, insn, tk);
        if (ws_backdrop(ctx, pc, insn)) return 0;
        v = ws_alu(ctx, pc, insn, a() + imm());
        pgxp_alu(ctx, insn, v, a(), imm());
        dest = rt();
        break;
    case 0x0A: step<R_S | R_T, Track>(ctx, insn, tk); v = ws_alu(ctx, pc, insn, (int32_t)a() < (int32_t)imm()); dest = rt(); break;
    case 0x0B: step<R_S | R_T, Track>(ctx, insn, tk); v = ws_alu(ctx, pc, insn, a() < imm()); dest = rt(); break;
    case 0x0C: step<R_S | R_T, Track>(ctx, insn, tk); v = a() & (insn & 0xFFFF); dest = rt(); break;
    case 0x0D:
        step<R_S | R_T, Track>(ctx, insn, tk);
        v = a() | (insn & 0xFFFF);
        pgxp_alu(ctx, insn, v, a(), insn & 0xFFFF);
        dest = rt();
        break;
    case 0x0E: step<R_S | R_T, Track>(ctx, insn, tk); v = a() ^ (insn & 0xFFFF); dest = rt(); break;
    case 0x0F:
        step<R_T, Track>(ctx, insn, tk);
        v = ws_alu(ctx, pc, insn, insn << 16);
        pgxp_alu(ctx, insn, v, a(), insn & 0xFFFF);
        dest = rt();
        break;
    case 0x10: {
        step<0, Track>(ctx, insn, tk);
        untrack<Track>(tk);
        const int r_cop0 = interp_exec_cop0(ctx, pc, insn);  // may take an interrupt
        note_cover_lost();
        return r_cop0;
    }
    case 0x12: step<0, Track>(ctx, insn, tk); untrack<Track>(tk); return interp_exec_cop2(ctx, pc, insn);
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: {
        // Loads charge their step through their load routine, which leaves a
        // load in flight and may open a cycle batch.
        if constexpr (Track) tk->known &= ~(TRACK_IDLE | TRACK_NO_BATCH);
        uint32_t addr = a() + imm();
        bool faulted = false;
        const uint32_t old = b();
        v = load_value(ctx, pc, insn, op, addr, &faulted);
        if (faulted) return 1;  // address error: nothing was loaded
        r[rt()] = v;
        r[0] = 0;
        if (PSX_UNLIKELY(g_pgxp_active)) psx_pgxp_load(ctx, insn, addr, v);
        if (Delay && rt() != 0 && PSX_UNLIKELY(in_load_delay_region(pc))) {
            // The value waits one instruction; a load still in flight lands
            // first (for the same register too: the instruction after this
            // one sees it, the next one this load's value).
            r[rt()] = old;
            ld_delay_commit(ctx);
            if (v != r[rt()]) {
                untrack<Track>(tk);
                s_ld_pend_armed = 1;
                s_ld_pend_age = 0;
                s_ld_pend_rt = rt();
                s_ld_pend_val = v;
            }
        }
        return 0;
    }
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E:
        step<R_S | R_T, Track>(ctx, insn, tk);
        return exec_store(ctx, pc, insn, op, Track ? tk : nullptr);
    case 0x32: {
        step<0, Track>(ctx, insn, tk);
        untrack<Track>(tk);
        uint32_t addr = a() + imm();
        psx_gte_stall(ctx);
        v = psx_cyc_lwc2_read(ctx, addr);
        gte_write_data(ctx, rt(), v);
        if (PSX_UNLIKELY(g_pgxp_active)) psx_pgxp_cop2(ctx, insn, v, addr);
        return 0;
    }
    case 0x3A: {
        step<0, Track>(ctx, insn, tk);
        untrack<Track>(tk);
        uint32_t addr = a() + imm();
        psx_gte_stall(ctx);
        g_debug_last_store_pc = pc;
        v = gte_read_data(ctx, rt());
        ctx->mem_write_word(addr, v);
        gte_precision_store_word(addr, rt());
        if (PSX_UNLIKELY(g_pgxp_active)) psx_pgxp_cop2(ctx, insn, v, addr);
        return 0;
    }
    default:
        step<0, Track>(ctx, insn, tk);
        return interp_refuse(pc, insn, "primary opcode");
    }
    r[dest] = v;
    r[0] = 0;
    return 0;

transfer:  // conditions, targets and links were taken before the slot (one inline copy of it)
    if (run_slot<Slot, Track>(ctx, pc, tk)) {
        untrack<Track>(tk);
        return 1;
    }
    if (PSX_LIKELY(call_kind == CALL_NONE)) {
        ctx->pc = target;
        return 1;
    }
    if (g_unsupported_seen || g_ls_replay_active) {
        if (!g_unsupported_seen && call_kind != CALL_JAL) interp_callret_left_to_loop(ctx, pc, target);
        ctx->pc = target;
        return 1;
    }
    // The call writes the successor through a pointer of its own, so the
    // caller's successor never has its address taken and stays in a register.
    uint32_t after = *next_out;
    untrack<Track>(tk);
    // The contract kind: 1 the JAL rule, 2 the JALR rule, 0 none.
    const int contract = call_kind == CALL_JALR_OTHER ? 0 : (int)call_kind;
    int r_call = interp_call(ctx, pc, target, call_kind == CALL_JAL, contract, &after);
    *next_out = after;
    // The run loop hears of a call that came back (2): its successor is not pc + 4.
    if constexpr (Track) return r_call == 0 ? 2 : r_call;
    return r_call;
}

// One instruction with the load-delay model of the BIOS ROM and the kernel
// area: a pending load lands before the instruction after its delay slot, or
// before an LWL/LWR of the same register (which merges into the loaded value).
template <bool Slot, bool Track>
PSX_FORCE_INLINE int exec(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out, RunTrack* tk) {
    if (PSX_UNLIKELY(!known<Track>(tk, TRACK_PLAIN)) && PSX_UNLIKELY(s_ld_pend_armed)) {
        if (s_ld_pend_age || (((insn >> 26) & 0x3B) == 0x22 && f_rt(insn) == s_ld_pend_rt))
            ld_delay_commit(ctx);
        else
            s_ld_pend_age = 1;
    }
    return exec_inner<Slot, true, Track>(ctx, pc, insn, next_out, tk);
}

}  // namespace interp_decode
