// The instruction decoder: one R3000A instruction on the shared CPUState, with
// the interpreter's departures from the standard (no overflow traps, JALR into
// r31 for rd 0, Cause writes limited to the software-interrupt bits).
#include <cstring>

#include "core/frame_counters.h"
#include "core/gte.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/pgxp.h"
#include "core/psx_inline.h"
#include "exec/dirty_ram_interp.h"
#include "exec/dirty_ram_interp_internal.h"
#include "exec/interp_ws_hooks.h"
#include "exec/interp_ws_services.h"
#include "exec/traps.h"

int32_t g_unsupported_seen = 0;
uint32_t g_unsupported_pc = 0;
uint32_t g_unsupported_insn = 0;
const char* g_unsupported_reason = "";
uint64_t g_dirty_ram_aborts = 0;
uint64_t g_dirty_ram_insns_run = 0;

// Register roles of the per-instruction step: bit 0 rs, 1 rt, 2 rd, 3 r31.
enum : uint8_t { R_S = 1, R_T = 2, R_D = 4, R_31 = 8 };
static const uint8_t special_roles[64] = {
    R_T | R_D, 0, R_T | R_D, R_T | R_D, R_S | R_T | R_D, 0, R_S | R_T | R_D, R_S | R_T | R_D,  // 0x00
    R_S | R_D, R_S | R_D, 0, 0, 0, 0, 0, 0,                                                   // 0x08
    R_D, R_S, R_D, R_S, 0, 0, 0, 0,                                                           // 0x10
    R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, 0, 0, 0, 0,                                   // 0x18
    R_S | R_T | R_D, R_S | R_T | R_D, R_S | R_T | R_D, R_S | R_T | R_D,                       // 0x20
    R_S | R_T | R_D, R_S | R_T | R_D, R_S | R_T | R_D, R_S | R_T | R_D,                       //
    0, 0, R_S | R_T | R_D, R_S | R_T | R_D, 0, 0, 0, 0,                                       // 0x28
};
static const uint8_t op_roles[64] = {
    0, R_S, 0, R_31, R_S | R_T, R_S | R_T, R_S, R_S,                                          // 0x00
    R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, R_T,         // 0x08
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                           // 0x10
    R_S, R_S, R_S, R_S, R_S, R_S, R_S, 0,                                                     // 0x20
    R_S | R_T, R_S | R_T, R_S | R_T, R_S | R_T, 0, 0, R_S | R_T, 0,                           // 0x28
};

// The pending load of the modelled load-delay region (at most one).
static int s_ld_pend_armed = 0;
static int s_ld_pend_age = 0;
static uint32_t s_ld_pend_rt = 0;
static uint32_t s_ld_pend_val = 0;

// Delay-slot execution: the branch's address, and whether the slot raised an
// exception or otherwise moved control (the branch must then not overwrite the pc word).
static int s_in_delay_slot = 0;
static uint32_t s_branch_pc = 0;
static int s_slot_redirected = 0;

static inline uint32_t f_rs(uint32_t i) { return (i >> 21) & 31; }
static inline uint32_t f_rt(uint32_t i) { return (i >> 16) & 31; }
static inline uint32_t f_rd(uint32_t i) { return (i >> 11) & 31; }
static inline uint32_t f_sa(uint32_t i) { return (i >> 6) & 31; }
static inline uint32_t f_simm(uint32_t i) { return (uint32_t)(int32_t)(int16_t)(i & 0xFFFF); }

static inline uint32_t role_mask(uint32_t roles, uint32_t insn) {
    uint32_t m = 0;
    if (roles & R_S) m |= 1u << f_rs(insn);
    if (roles & R_T) m |= 1u << f_rt(insn);
    if (roles & R_D) m |= 1u << f_rd(insn);
    if (roles & R_31) m |= 1u << 31;
    return m;
}

// The step of generated code with the interpreter's masks; the issue cycle goes
// straight into the clock (the interpreter runs outside any batch).
static inline void interp_step(CPUState* ctx, uint32_t mask) {
    uint8_t* slot = &ctx->ld_stall[ctx->ld_timed_reg];
    if (*slot)
        --*slot;
    else if (!g_ls_replay_active)
        psx_advance_cycles(1);
    psx_cyc_end_shadows(ctx, mask & ~1u);
    uint8_t d = ctx->ld_pending_reg;
    ctx->ld_stall[d] = (uint8_t)ctx->ld_pending_lat;
    ctx->ld_timed_reg |= d & 31;
    ctx->ld_last_reg = d;
    ctx->ld_pending_reg = PSX_LD_NO_REG;
}

static inline void interp_fetch_timing(CPUState* ctx, uint32_t pc) {
    if (g_ls_replay_active) return;
    int active = g_psx_icache_active;
    if (active < 0)
        psx_icache_fetch(ctx, pc);
    else if (active > 0 && g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_TAGS - 1)] != pc)
        psx_icache_fetch_miss(ctx, pc);
}

static inline void note_executed(uint32_t pc) {
    if (pc & 0x1FE00003u) return;
    uint32_t off = pc & 0x1FFFFFu;
    uint8_t bit = (uint8_t)(1u << ((off >> 2) & 7));
    uint8_t& b = g_dirty_ram_exec_pc_bitmap[off >> 5];
    if (b & bit) return;
    b |= bit;
    g_dirty_ram_exec_page_bitmap[off >> 17] |= 1u << ((off >> 12) & 31);
}

static int refuse(uint32_t pc, uint32_t insn, const char* reason) {
    ++g_dirty_ram_aborts;
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = insn;
    g_unsupported_reason = reason;
    return 1;
}

uint32_t fetch_word(uint32_t physical) {
    uint32_t w;
    if (physical < 0x800000u) {
        std::memcpy(&w, g_psx_ram + (physical & 0x1FFFFCu), 4);
        return w;
    }
    if (physical - 0x1FC00000u < PSX_BIOS_SIZE) {
        std::memcpy(&w, memory_get_bios_ptr() + (physical & (PSX_BIOS_SIZE - 4)), 4);
        return w;
    }
    return 0xFFFFFFFFu;
}

void interp_raise_address_error(CPUState* ctx, uint32_t pc, uint32_t bad_address, uint32_t code) {
    dirty_ram_ld_delay_commit(ctx);
    uint32_t sr = ctx->cop0[PSX_COP0_SR];
    uint32_t cause = (ctx->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
    uint32_t epc = pc;
    if (s_in_delay_slot) {
        // The console's rule: the exception belongs to the branch, marked BD.
        epc = s_branch_pc;
        cause |= 0x80000000u;
        s_slot_redirected = 1;
    }
    ctx->cop0[8] = bad_address;
    ctx->cop0[PSX_COP0_EPC] = epc;
    ctx->cop0[PSX_COP0_CAUSE] = cause;
    ctx->cop0[PSX_COP0_SR] = (sr & 0xFFFFFFC0u) | ((sr << 2) & 0x3Cu);
    ctx->pc = (sr & 0x400000u) ? 0xBFC00180u : 0x80000080u;
}

int exec_delay_slot(CPUState* ctx, uint32_t address) {
    uint32_t insn = fetch_word(address & 0x1FFFFFFFu);
    uint32_t op = insn >> 26;
    if ((op >= 1 && op <= 7) || (op == 0 && ((insn & 0x3F) == 8 || (insn & 0x3F) == 9)))
        return refuse(address, insn, "control-transfer in delay slot");
    ++g_dirty_ram_insns_run;
    int saved_in = s_in_delay_slot;
    uint32_t saved_branch = s_branch_pc;
    s_in_delay_slot = 1;
    s_branch_pc = address - 4;
    s_slot_redirected = 0;
    uint32_t next;
    int r = exec_one_fetched(ctx, address, insn, &next);
    s_in_delay_slot = saved_in;
    s_branch_pc = saved_branch;
    return r;
}

// Runs the delay slot of the branch at pc; 1 when the slot moved control
// (exception, system call into the guest, refused instruction) and the branch
// must leave the pc word alone.
static inline int run_slot(CPUState* ctx, uint32_t pc) {
    exec_delay_slot(ctx, pc + 4);
    if (s_slot_redirected) {
        s_slot_redirected = 0;
        return 1;
    }
    return 0;
}

static inline int branch(CPUState* ctx, uint32_t pc, bool taken, uint32_t insn) {
    uint32_t target = pc + 4 + (f_simm(insn) << 2);
    if (run_slot(ctx, pc)) return 1;
    ctx->pc = taken ? target : pc + 8;
    return 1;
}

static int jump_call(CPUState* ctx, uint32_t pc, uint32_t target, int is_jal, int contract, uint32_t* next_out) {
    if (run_slot(ctx, pc)) return 1;
    if (g_unsupported_seen || g_ls_replay_active) {
        ctx->pc = target;
        return 1;
    }
    return interp_call(ctx, pc, target, is_jal, contract, next_out);
}

// Widescreen hooks cost one well-predicted test while widescreen has nothing to hook.
static inline bool ws_hooks_on() { return PSX_UNLIKELY(g_ws_interp_hooks != 0); }

// The widescreen answer in place of the standard result v, where a hook applies.
static inline uint32_t ws_alu(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t v) {
    uint32_t hooked;
    if (ws_hooks_on() && interp_ws_alu(ctx, pc, insn, &hooked)) return hooked;
    return v;
}

static inline void pgxp_alu(CPUState* ctx, uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    if (g_pgxp_active) psx_pgxp_alu(ctx, insn, result, a, b);
}

static int exec_special(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    uint32_t* r = ctx->gpr;
    uint32_t rs = f_rs(insn), rt = f_rt(insn), rd = f_rd(insn);
    uint32_t a = r[rs], b = r[rt], v;
    switch (insn & 0x3F) {
    case 0x00: v = b << f_sa(insn); pgxp_alu(ctx, insn, v, b, f_sa(insn)); break;
    case 0x02: v = b >> f_sa(insn); pgxp_alu(ctx, insn, v, b, f_sa(insn)); break;
    case 0x03: v = (uint32_t)((int32_t)b >> f_sa(insn)); pgxp_alu(ctx, insn, v, b, f_sa(insn)); break;
    case 0x04: v = b << (a & 31); pgxp_alu(ctx, insn, v, b, a); break;
    case 0x06: v = b >> (a & 31); pgxp_alu(ctx, insn, v, b, a); break;
    case 0x07: v = (uint32_t)((int32_t)b >> (a & 31)); pgxp_alu(ctx, insn, v, b, a); break;
    case 0x08:  // JR
        if (a & 3) {
            interp_raise_address_error(ctx, pc, a, PSX_EXC_ADEL);
            return 1;
        }
        if (run_slot(ctx, pc)) return 1;
        ctx->pc = a;
        return 1;
    case 0x09: {  // JALR: rd 0 links into r31
        if (a & 3) {
            interp_raise_address_error(ctx, pc, a, PSX_EXC_ADEL);
            return 1;
        }
        uint32_t link = rd ? rd : 31;
        r[link] = pc + 8;
        return jump_call(ctx, pc, a, 0, link == 31 ? 2 : 0, next_out);
    }
    case 0x0C: {  // SYSCALL
        uint32_t cause = ctx->cop0[PSX_COP0_CAUSE];
        ctx->pc = pc;
        if (s_in_delay_slot) {
            ctx->pc = s_branch_pc;
            ctx->cop0[PSX_COP0_CAUSE] = cause | 0x80000000u;
        }
        dirty_ram_ld_delay_commit(ctx);
        // Guest code run by the call (or a thread switch leaving it) is not in this slot.
        int in_slot = s_in_delay_slot;
        s_in_delay_slot = 0;
        psx_syscall(ctx, insn >> 6);
        s_in_delay_slot = in_slot;
        g_unsupported_seen = 0;  // refusals inside the guest's handler are its own
        if (ctx->pc == 0) {
            if (in_slot) ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & 0x7FFFFFFFu) | (cause & 0x80000000u);
            return 0;
        }
        if (in_slot) s_slot_redirected = 1;
        return 1;
    }
    case 0x0D:  // BREAK
        dirty_ram_ld_delay_commit(ctx);
        psx_break(ctx, insn >> 6, pc);
        return 1;
    case 0x0F: return 0;
    case 0x10: psx_muldiv_stall(ctx); v = ctx->hi; pgxp_alu(ctx, insn, v, a, b); break;
    case 0x12: psx_muldiv_stall(ctx); v = ctx->lo; pgxp_alu(ctx, insn, v, a, b); break;
    case 0x11: ctx->hi = a; pgxp_alu(ctx, insn, a, a, b); return 0;
    case 0x13: ctx->lo = a; pgxp_alu(ctx, insn, a, a, b); return 0;
    case 0x18: {
        uint64_t p = (uint64_t)((int64_t)(int32_t)a * (int64_t)(int32_t)b);
        ctx->hi = (uint32_t)(p >> 32);
        ctx->lo = (uint32_t)p;
        psx_muldiv_set(ctx, psx_mult_latency_s((int32_t)a));
        if (g_pgxp_active) psx_pgxp_muldiv(ctx, insn, ctx->hi, ctx->lo);
        return 0;
    }
    case 0x19: {
        uint64_t p = (uint64_t)a * b;
        ctx->hi = (uint32_t)(p >> 32);
        ctx->lo = (uint32_t)p;
        psx_muldiv_set(ctx, psx_mult_latency_u(a));
        if (g_pgxp_active) psx_pgxp_muldiv(ctx, insn, ctx->hi, ctx->lo);
        return 0;
    }
    case 0x1A:
        if (b == 0) {
            ctx->lo = ((int32_t)a < 0) ? 1u : 0xFFFFFFFFu;
            ctx->hi = a;
        } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
            ctx->lo = 0x80000000u;
            ctx->hi = 0;
        } else {
            ctx->lo = (uint32_t)((int32_t)a / (int32_t)b);
            ctx->hi = (uint32_t)((int32_t)a % (int32_t)b);
        }
        psx_muldiv_set(ctx, PSX_DIV_LATENCY);
        if (g_pgxp_active) psx_pgxp_muldiv(ctx, insn, ctx->hi, ctx->lo);
        return 0;
    case 0x1B:
        if (b == 0) {
            ctx->lo = 0xFFFFFFFFu;
            ctx->hi = a;
        } else {
            ctx->lo = a / b;
            ctx->hi = a % b;
        }
        psx_muldiv_set(ctx, PSX_DIV_LATENCY);
        if (g_pgxp_active) psx_pgxp_muldiv(ctx, insn, ctx->hi, ctx->lo);
        return 0;
    case 0x20: case 0x21: v = a + b; pgxp_alu(ctx, insn, v, a, b); break;
    case 0x22: case 0x23: v = ws_alu(ctx, pc, insn, a - b); pgxp_alu(ctx, insn, v, a, b); break;
    case 0x24: v = a & b; break;
    case 0x25: v = a | b; pgxp_alu(ctx, insn, v, a, b); break;
    case 0x26: v = a ^ b; break;
    case 0x27: v = ~(a | b); break;
    case 0x2A: v = ws_alu(ctx, pc, insn, (int32_t)a < (int32_t)b); break;
    case 0x2B: v = ws_alu(ctx, pc, insn, a < b); break;
    default: return refuse(pc, insn, "SPECIAL funct");
    }
    r[rd] = v;
    r[0] = 0;
    return 0;
}

static int exec_cop0(CPUState* ctx, uint32_t pc, uint32_t insn) {
    uint32_t rt = f_rt(insn), rd = f_rd(insn);
    switch (f_rs(insn)) {
    case 0:
    case 2:
        ctx->gpr[rt] = ctx->cop0[rd];
        ctx->gpr[0] = 0;
        ctx->ld_pending_reg = (uint8_t)rt;
        ctx->ld_pending_lat = 0;
        return 0;
    case 4:
    case 6: {
        uint32_t v = ctx->gpr[rt];
        if (rd == PSX_COP0_CAUSE)
            ctx->cop0[rd] = (ctx->cop0[rd] & ~0x300u) | (v & 0x300u);
        else
            ctx->cop0[rd] = v;
        if (rd != PSX_COP0_SR && rd != PSX_COP0_CAUSE) return 0;
        uint32_t sr = ctx->cop0[PSX_COP0_SR];
        // In a delay slot the branch's own check at its target takes the interrupt.
        if (!((ctx->cop0[PSX_COP0_CAUSE] & sr & 0x300u) && (sr & 1)) || s_in_delay_slot) return 0;
        uint32_t resume = pc + 4;
        dirty_ram_ld_delay_commit(ctx);
        ctx->pc = resume;
        g_dirty_safe_resume_pc = resume;
        psx_check_interrupts(ctx);
        g_dirty_safe_resume_pc = 0;
        g_unsupported_seen = 0;
        if (ctx->pc != resume) return 1;
        ctx->pc = 0;
        return 0;
    }
    case 16:
        if ((insn & 0x3F) == 0x10) {
            uint32_t sr = ctx->cop0[PSX_COP0_SR];
            ctx->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
            psx_rfe_mark_escape();
            return 0;
        }
        break;
    }
    return refuse(pc, insn, "COP0 op");
}

static int exec_cop2(CPUState* ctx, uint32_t pc, uint32_t insn) {
    uint32_t rt = f_rt(insn), rd = f_rd(insn);
    if (insn & (1u << 25)) {
        gte_execute(ctx, insn & 0x1FFFFFFu);
        return 0;
    }
    uint32_t v;
    switch (f_rs(insn)) {
    case 0:
        psx_gte_read(ctx, rt);
        v = gte_read_data(ctx, rd);
        ctx->gpr[rt] = v;
        ctx->gpr[0] = 0;
        break;
    case 2:
        psx_gte_read(ctx, rt);
        ctx->gpr[rt] = gte_read_ctrl(ctx, rd);
        ctx->gpr[0] = 0;
        return 0;
    case 4:
        psx_gte_stall(ctx);
        v = ctx->gpr[rt];
        gte_write_data(ctx, rd, v);
        break;
    case 6:
        psx_gte_stall(ctx);
        gte_write_ctrl(ctx, rd, ctx->gpr[rt]);
        return 0;
    default:
        return refuse(pc, insn, "COP2 op");
    }
    if (g_pgxp_active) psx_pgxp_cop2(ctx, insn, v, 0);
    return 0;
}

static int exec_load(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t op) {
    uint32_t rs = f_rs(insn), rt = f_rt(insn);
    uint32_t addr = ctx->gpr[rs] + f_simm(insn);
    uint32_t mask = 1u << rs, v;
    switch (op) {
    case 0x20: v = (uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(ctx, addr, rt, mask); break;
    case 0x24: v = psx_cyc_load_byte(ctx, addr, rt, mask) & 0xFFu; break;
    case 0x21:
    case 0x25:
        if (addr & 1) {
            interp_raise_address_error(ctx, pc, addr, PSX_EXC_ADEL);
            return 1;
        }
        v = psx_cyc_load_half(ctx, addr, rt, mask);
        if (op == 0x21) v = (uint32_t)(int32_t)(int16_t)v;
        break;
    case 0x23:
        if (addr & 3) {
            interp_raise_address_error(ctx, pc, addr, PSX_EXC_ADEL);
            return 1;
        }
        v = psx_cyc_load_word(ctx, addr, rt, mask);
        if (ws_hooks_on()) v = interp_ws_lw(pc, v);
        break;
    case 0x22: v = psx_lwl(ctx, addr, ctx->gpr[rt], rt, mask); break;
    default: v = psx_lwr(ctx, addr, ctx->gpr[rt], rt, mask); break;
    }
    ctx->gpr[rt] = v;
    ctx->gpr[0] = 0;
    if (g_pgxp_active) psx_pgxp_load(ctx, insn, addr, v);
    return 0;
}

static int exec_store(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t op) {
    uint32_t addr = ctx->gpr[f_rs(insn)] + f_simm(insn);
    uint32_t v = ctx->gpr[f_rt(insn)];
    g_debug_last_store_pc = pc;
    switch (op) {
    case 0x28: ctx->mem_write_byte(addr, v & 0xFFu); break;
    case 0x29:
        if (addr & 1) {
            interp_raise_address_error(ctx, pc, addr, PSX_EXC_ADES);
            return 1;
        }
        if (ws_hooks_on()) v = (v & 0xFFFF0000u) | interp_ws_sh(pc, v & 0xFFFFu);
        ctx->mem_write_half(addr, v & 0xFFFFu);
        break;
    case 0x2B:
        if (addr & 3) {
            interp_raise_address_error(ctx, pc, addr, PSX_EXC_ADES);
            return 1;
        }
        ctx->mem_write_word(addr, v);
        break;
    case 0x2A: psx_swl(ctx, addr, v); break;
    default: psx_swr(ctx, addr, v); break;
    }
    if (g_pgxp_active) psx_pgxp_store(ctx, insn, addr, v);
    return 0;
}

int exec_one_fetched_inner(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    note_executed(pc);
    *next_out = pc + 4;
    interp_fetch_timing(ctx, pc);
    uint32_t op = insn >> 26;
    if (op < 0x20 || op > 0x26) {  // loads charge through their load routine
        uint32_t roles = op ? op_roles[op] : special_roles[insn & 0x3F];
        if (op == 1 && (f_rt(insn) & 0x1E) == 0x10) roles |= R_31;
        interp_step(ctx, role_mask(roles, insn));
    }
    if (ws_hooks_on() && interp_ws_backdrop_hook(ctx, pc, insn)) return 0;
    uint32_t* r = ctx->gpr;
    uint32_t rs = f_rs(insn), rt = f_rt(insn);
    uint32_t a = r[rs], imm = f_simm(insn), v;
    switch (op) {
    case 0x00: return exec_special(ctx, pc, insn, next_out);
    case 0x01: {
        uint32_t kind = rt;
        if (kind != 0 && kind != 1 && kind != 16 && kind != 17) return refuse(pc, insn, "REGIMM rt");
        bool taken = (kind & 1) ? (int32_t)a >= 0 : (int32_t)a < 0;
        if (kind == 0 && ws_hooks_on()) taken = interp_ws_bltz_taken(ctx, pc, insn) != 0;
        if (kind & 16) r[31] = pc + 8;
        return branch(ctx, pc, taken, insn);
    }
    case 0x02:
    case 0x03: {
        uint32_t target = ((pc + 4) & 0xF0000000u) | ((insn & 0x03FFFFFFu) << 2);
        if (op == 0x02) {
            if (run_slot(ctx, pc)) return 1;
            ctx->pc = target;
            return 1;
        }
        r[31] = pc + 8;
        return jump_call(ctx, pc, target, 1, 1, next_out);
    }
    case 0x04: return branch(ctx, pc, a == r[rt], insn);
    case 0x05: return branch(ctx, pc, a != r[rt], insn);
    case 0x06: return branch(ctx, pc, (int32_t)a <= 0, insn);
    case 0x07: return branch(ctx, pc, (int32_t)a > 0, insn);
    case 0x08: case 0x09: v = ws_alu(ctx, pc, insn, a + imm); pgxp_alu(ctx, insn, v, a, imm); break;
    case 0x0A: v = ws_alu(ctx, pc, insn, (int32_t)a < (int32_t)imm); break;
    case 0x0B: v = ws_alu(ctx, pc, insn, a < imm); break;
    case 0x0C: v = a & (insn & 0xFFFF); break;
    case 0x0D: v = a | (insn & 0xFFFF); pgxp_alu(ctx, insn, v, a, insn & 0xFFFF); break;
    case 0x0E: v = a ^ (insn & 0xFFFF); break;
    case 0x0F: v = ws_alu(ctx, pc, insn, insn << 16); pgxp_alu(ctx, insn, v, a, insn & 0xFFFF); break;
    case 0x10: return exec_cop0(ctx, pc, insn);
    case 0x12: return exec_cop2(ctx, pc, insn);
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
        return exec_load(ctx, pc, insn, op);
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E:
        return exec_store(ctx, pc, insn, op);
    case 0x32: {
        uint32_t addr = a + imm;
        psx_gte_stall(ctx);
        v = psx_cyc_lwc2_read(ctx, addr);
        gte_write_data(ctx, rt, v);
        if (g_pgxp_active) psx_pgxp_cop2(ctx, insn, v, addr);
        return 0;
    }
    case 0x3A: {
        uint32_t addr = a + imm;
        psx_gte_stall(ctx);
        g_debug_last_store_pc = pc;
        v = gte_read_data(ctx, rt);
        ctx->mem_write_word(addr, v);
        gte_precision_store_word(addr, rt);
        if (g_pgxp_active) psx_pgxp_cop2(ctx, insn, v, addr);
        return 0;
    }
    default: return refuse(pc, insn, "primary opcode");
    }
    r[rt] = v;
    r[0] = 0;
    return 0;
}

// ---- Load delay ------------------------------------------------------------

void dirty_ram_ld_delay_commit(CPUState* ctx) {
    if (!s_ld_pend_armed) return;
    s_ld_pend_armed = 0;
    ctx->gpr[s_ld_pend_rt] = s_ld_pend_val;
    ctx->gpr[0] = 0;
}

void dirty_ram_ld_delay_discard() { s_ld_pend_armed = 0; }

uint32_t dirty_ram_ld_delay_flush(uint32_t* registers) {
    uint32_t rt = 0;
    if (s_ld_pend_armed) {
        rt = s_ld_pend_rt;
        registers[rt] = s_ld_pend_val;
        s_ld_pend_armed = 0;
    }
    registers[0] = 0;
    return rt;
}

// The load-delay slot is modelled for the BIOS ROM and the kernel area of RAM.
static inline bool in_load_delay_region(uint32_t pc) {
    uint32_t phys = pc & 0x1FFFFFFFu;
    return phys < 0x10000u || phys - 0x1FC00000u < PSX_BIOS_SIZE;
}

int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    uint32_t op = insn >> 26;
    if (s_ld_pend_armed) {
        if (s_ld_pend_age || ((op & 0x3B) == 0x22 && f_rt(insn) == s_ld_pend_rt))
            dirty_ram_ld_delay_commit(ctx);
        else
            s_ld_pend_age = 1;
    }
    uint32_t rt = f_rt(insn);
    if (op < 0x20 || op > 0x26 || rt == 0 || !in_load_delay_region(pc))
        return exec_one_fetched_inner(ctx, pc, insn, next_out);
    uint32_t old = ctx->gpr[rt];
    int result = exec_one_fetched_inner(ctx, pc, insn, next_out);
    if (result) return result;  // address error: nothing was loaded
    uint32_t loaded = ctx->gpr[rt];
    ctx->gpr[rt] = old;
    // A load still in flight lands first (for the same register too: the
    // instruction after this one sees it, the next one this load's value).
    dirty_ram_ld_delay_commit(ctx);
    if (loaded != ctx->gpr[rt]) {
        s_ld_pend_armed = 1;
        s_ld_pend_age = 0;
        s_ld_pend_rt = rt;
        s_ld_pend_val = loaded;
    }
    return result;
}
