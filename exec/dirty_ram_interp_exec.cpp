// One R3000A instruction on the shared CPUState: the exported entry points over
// the inline decoder, its state, and the rare instructions kept out of line
// (system calls, COP0 with the interpreter's Cause rule, COP2 transfers).
#include <array>
#include <cstring>
#include <initializer_list>

#include "core/interrupts.h"
#include "exec/dirty_ram_interp_decode.h"
#include "exec/traps.h"

// Carries out one fetched instruction on the CPU state: ordinary words go through the inline
// decoder, and system calls, breaks and coprocessor words through the interp_exec functions. Those
// return 0 when flow goes on in sequence and 1 when control went elsewhere or the word was
// refused. A refusal is told apart by g_unsupported_seen, which interp_refuse sets and the
// handlers clear after running guest code. Delay slot state and the pending load are file-wide, so
// each path that enters a handler or raises an exception settles both first.
int32_t g_unsupported_seen = 0;
uint32_t g_unsupported_pc = 0;
uint32_t g_unsupported_insn = 0;
const char* g_unsupported_reason = "";
uint64_t g_dirty_ram_aborts = 0;
uint64_t g_dirty_ram_insns_run = 0;

// The pending load of the modelled load-delay region (at most one).
int s_ld_pend_armed = 0;
int s_ld_pend_age = 0;
uint32_t s_ld_pend_rt = 0;
uint32_t s_ld_pend_val = 0;

// Set only while exec_delay_slot runs the slot's instruction; s_branch_pc then holds the address
// of the branch that owns the slot.
int s_in_delay_slot = 0;
uint32_t s_branch_pc = 0;
// Cleared as a slot starts and set when an exception or system call in it moves the pc. It is not
// restored afterwards, so it can still be read once the slot has returned.
int s_slot_redirected = 0;

using namespace interp_decode;

// Returns 1 so that a handler can pass the refusal straight up. The reason pointer is kept, not
// the text, so it must outlive the call; string literals do.
int interp_refuse(uint32_t pc, uint32_t insn, const char* reason) {
    ++g_dirty_ram_aborts;
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = insn;
    g_unsupported_reason = reason;
    return 1;
}

namespace {

// Builds a mask with bit n set for each number, so {0, 2, 3} gives 0xD. Numbers must be below 64,
// the width of the set.
constexpr uint64_t bit_set(std::initializer_list<uint32_t> numbers) {
    uint64_t set = 0;
    for (uint32_t n : numbers) set |= 1ull << n;
    return set;
}

// What the decoder's switch runs (exec_inner); every other word is refused
// there with the reason below. The interpreter's tests hold the two together
// over every opcode and function.
constexpr uint64_t k_special_runs = bit_set({0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x08, 0x09, 0x0C, 0x0D, 0x0F,
                                             0x10, 0x11, 0x12, 0x13, 0x18, 0x19, 0x1A, 0x1B, 0x20, 0x21, 0x22,
                                             0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B});
// Opcodes 0x00, 0x01, 0x10 and 0x12 are absent because interp_word_refusal decides them in cases
// of their own, before it looks here.
constexpr uint64_t k_primary_runs = bit_set({0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                             0x0D, 0x0E, 0x0F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x28,
                                             0x29, 0x2A, 0x2B, 0x2E, 0x32, 0x3A});

// The coprocessor transfers both take: MFC, CFC, MTC, CTC.
bool cop_transfer(uint32_t rs) { return rs == 0 || rs == 2 || rs == 4 || rs == 6; }

}  // namespace

// Returns null for a word that runs. It judges the word alone and touches no state, so it can be
// asked without executing anything. For example 0x42000010 has opcode 0x10, rs 16 and funct 0x10,
// and is accepted as RFE.
const char* interp_word_refusal(uint32_t insn) {
    const uint32_t op = insn >> 26, rs = f_rs(insn), rt = f_rt(insn), funct = insn & 0x3F;
    switch (op) {
    case 0x00: return (k_special_runs >> funct) & 1 ? nullptr : "SPECIAL funct";
    case 0x01: return rt == 0 || rt == 1 || rt == 16 || rt == 17 ? nullptr : "REGIMM rt";
    case 0x10: return cop_transfer(rs) || (rs == 16 && funct == 0x10) ? nullptr : "COP0 op";  // RFE
    case 0x12: return (insn & (1u << 25)) || cop_transfer(rs) ? nullptr : "COP2 op";      // a GTE command
    default: return (k_primary_runs >> op) & 1 ? nullptr : "primary opcode";
    }
}

int interp_word_transfers(uint32_t insn) { return is_control_transfer(insn); }

// Words that are neither RAM nor BIOS ROM read as all ones (refused).
static constexpr auto k_unmapped_page = [] {
    std::array<uint8_t, 4096> page{};
    page.fill(0xFF);
    return page;
}();

// The mask drops the segment bits and the page offset, and the RAM mask then folds the mirrors:
// 0x80212345 becomes 0x212000, then page 0x12000. The BIOS test relies on unsigned wraparound,
// since an address below the ROM becomes a huge offset and fails the size check.
const uint8_t* interp_code_page(uint32_t address) {
    const uint32_t phys = address & 0x1FFFF000u;
    if (phys < 0x800000u) return g_psx_ram + (phys & 0x1FF000u);
    if (phys - 0x1FC00000u < PSX_BIOS_SIZE) return memory_get_bios_ptr() + (phys - 0x1FC00000u);
    return k_unmapped_page.data();
}

// The 0xFFC mask drops the two low bits and keeps all four bytes inside the page that was looked
// up.
uint32_t fetch_word(uint32_t physical) {
    uint32_t w;
    std::memcpy(&w, interp_code_page(physical) + (physical & 0xFFCu), 4);
    return w;
}

// The pending load is committed first, so the handler finds the register already loaded.
void interp_raise_address_error(CPUState* ctx, uint32_t pc, uint32_t bad_address, uint32_t code) {
    dirty_ram_ld_delay_commit(ctx);
    uint32_t sr = ctx->cop0[PSX_COP0_SR];
    // Clears BD (bit 31) and the exception code (bits 2 to 6) before putting in the new code: code
    // 4 becomes 0x10. The pending interrupt bits stay.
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
    // Pushes the three-level mode and interrupt-enable stack: low bits 0x01 become 0x04, so the
    // handler starts in kernel mode with interrupts off and RFE can bring the old pair back.
    ctx->cop0[PSX_COP0_SR] = (sr & 0xFFFFFFC0u) | ((sr << 2) & 0x3Cu);
    // SR bit 22 selects the vector in ROM instead of the one in RAM.
    ctx->pc = (sr & 0x400000u) ? 0xBFC00180u : 0x80000080u;
}

int exec_delay_slot(CPUState* ctx, uint32_t address) {
    uint32_t insn = fetch_word(address & 0x1FFFFFFFu);
    // Refused before the count and the slot state change, so neither needs undoing.
    if (is_control_transfer(insn)) return interp_refuse(address, insn, "control-transfer in delay slot");
    ++g_dirty_ram_insns_run;
    int saved_in = s_in_delay_slot;
    uint32_t saved_branch = s_branch_pc;
    s_in_delay_slot = 1;
    // The branch is the word just before its slot.
    s_branch_pc = address - 4;
    s_slot_redirected = 0;
    uint32_t next;
    // The slot's own next pc is dropped, because the branch decides where flow continues.
    int r = exec_one_fetched(ctx, address, insn, &next);
    s_in_delay_slot = saved_in;
    s_branch_pc = saved_branch;
    return r;
}

int interp_exec_syscall(CPUState* ctx, uint32_t pc, uint32_t insn) {
    uint32_t cause = ctx->cop0[PSX_COP0_CAUSE];
    // psx_syscall finds the address to report in the pc word: the call itself, or the branch with
    // BD set when the call sits in a slot.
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
    // A pc of 0 means the call was served and flow goes on after it. BD then gets back the value
    // it had before, as no exception remains to describe.
    if (ctx->pc == 0) {
        if (in_slot) ctx->cop0[PSX_COP0_CAUSE] = (ctx->cop0[PSX_COP0_CAUSE] & 0x7FFFFFFFu) | (cause & 0x80000000u);
        return 0;
    }
    // Control went elsewhere, so the branch around this slot must not overwrite the new pc.
    if (in_slot) s_slot_redirected = 1;
    return 1;
}

int interp_exec_break(CPUState* ctx, uint32_t pc, uint32_t insn) {
    dirty_ram_ld_delay_commit(ctx);
    psx_break(ctx, insn >> 6, pc);
    return 1;
}

int interp_exec_cop0(CPUState* ctx, uint32_t pc, uint32_t insn) {
    uint32_t rt = f_rt(insn), rd = f_rd(insn);
    switch (f_rs(insn)) {
    case 0:
    case 2:
        ctx->gpr[rt] = ctx->cop0[rd];
        // Register 0 must read as zero, even when rt is 0 and the move has just written it.
        ctx->gpr[0] = 0;
        ctx->ld_pending_reg = (uint8_t)rt;
        ctx->ld_pending_lat = 0;
        return 0;
    case 4:
    case 6: {
        uint32_t v = ctx->gpr[rt];
        // Only the two software interrupt bits, 8 and 9, can be written in Cause; the others keep
        // their value.
        if (rd == PSX_COP0_CAUSE)
            ctx->cop0[rd] = (ctx->cop0[rd] & ~0x300u) | (v & 0x300u);
        else
            ctx->cop0[rd] = v;
        // Only a write to SR or Cause can make a software interrupt due. With Cause 0x100, an SR
        // of 0x101 goes on to the check, while 0x100 lacks the enable bit and returns.
        if (rd != PSX_COP0_SR && rd != PSX_COP0_CAUSE) return 0;
        uint32_t sr = ctx->cop0[PSX_COP0_SR];
        // In a delay slot the branch's own check at its target takes the interrupt.
        if (!((ctx->cop0[PSX_COP0_CAUSE] & sr & 0x300u) && (sr & 1)) || s_in_delay_slot) return 0;
        // The move has already taken effect, so an interrupt must return to the instruction after
        // it.
        uint32_t resume = pc + 4;
        dirty_ram_ld_delay_commit(ctx);
        ctx->pc = resume;
        g_dirty_safe_resume_pc = resume;
        psx_check_interrupts(ctx);
        g_dirty_safe_resume_pc = 0;
        g_unsupported_seen = 0;
        // A changed pc means control went elsewhere. Otherwise the word goes back to 0, the value
        // for sequential flow.
        if (ctx->pc != resume) return 1;
        ctx->pc = 0;
        return 0;
    }
    case 16:
        if ((insn & 0x3F) == 0x10) {
            uint32_t sr = ctx->cop0[PSX_COP0_SR];
            // Pops the stack by two bits and leaves bits 4 and 5 as they are: low bits 0x04 become
            // 0x01, and 0x3C becomes 0x3F.
            ctx->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
            psx_rfe_mark_escape();
            return 0;
        }
        break;
    }
    return interp_refuse(pc, insn, "COP0 op");
}

int interp_exec_cop2(CPUState* ctx, uint32_t pc, uint32_t insn) {
    uint32_t rt = f_rt(insn), rd = f_rd(insn);
    // Bit 25 is tested first, since in a command the rs field is part of the command word.
    if (insn & (1u << 25)) {
        gte_execute_at(ctx, insn & 0x1FFFFFFu, pc);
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
        return interp_refuse(pc, insn, "COP2 op");
    }
    // Only the data register moves get here, with v set; the control register moves have returned
    // above.
    if (g_pgxp_active) psx_pgxp_cop2(ctx, insn, v, 0);
    return 0;
}

int exec_one_fetched_inner(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    return exec_inner<false, false, false>(ctx, pc, insn, next_out, nullptr);
}

// ---- Load delay ------------------------------------------------------------

void dirty_ram_ld_delay_commit(CPUState* ctx) { ld_delay_commit(ctx); }

void dirty_ram_ld_delay_discard() { s_ld_pend_armed = 0; }

// Writes the pending load into the given register array and returns its register number. 0 means
// that nothing was pending or that the load was aimed at register 0, which is cleared either way.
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

int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    return exec<false, false>(ctx, pc, insn, next_out, nullptr);
}
