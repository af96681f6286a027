/*
 * Writes one decoded guest function as the text of a C function. emit_function opens it in the
 * wanted form, adds a switch for entry at a later block, and has emit_blocks print a label and the
 * instructions of each block. Plain instructions go through emit_plain_insn; a jump or branch goes
 * through emit_transfer together with its delay slot. Ctx carries the program, the output string
 * and the two exit statements through all of these. In the generated code ctx->pc is the hand-over
 * word: an exit stores where to go on, and an entry switch reads where to start.
 */
#include "tools/gencode/emit_function.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace gencode {
namespace {

void put(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void put(std::string& out, const char* fmt, ...) {
    // One call adds at most 511 characters and the rest is cut off, so longer text has to be split
    // over several calls or appended to the string directly.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    out += buf;
}

// Register 0 becomes the constant 0u, which cannot be assigned to; writes must go through set_reg
// or test the number themselves.
std::string reg(uint32_t r) { return r == 0 ? std::string("0u") : "ctx->gpr[" + std::to_string(r) + "]"; }

// One function being emitted: how it leaves and how its addresses are written.
struct Ctx {
    const Program& p;
    const Function& f;
    FnForm form;
    std::string& out;
    const char* exit_xfer;   // after a transfer stored the pc word
    const char* exit_other;  // traps, slices, fall-through
    bool lockstep_hooks;     // blocks open with ls_at_leader
    bool bios() const { return form == FnForm::Bios; }
    bool overlay() const { return form == FnForm::Overlay; }
    uint32_t trap(uint32_t a) const { return p.trap_address(f, a); }
    std::string label(uint32_t a) const { return "L_" + hex8(a); }
};

// Emitted ahead of the instruction's own effect. The loads of emit_load do not use it: they hand
// the mask to the load helper instead.
void step(Ctx& c, uint32_t mask) { put(c.out, "    psx_cyc_step(ctx, 0x%Xu);\n", mask); }

void set_reg(Ctx& c, uint32_t r, const std::string& value) {
    // A write to register 0 emits nothing at all, so the value expression must not carry a side
    // effect that is still needed.
    if (r) put(c.out, "    ctx->gpr[%u] = %s;\n", r, value.c_str());
}

// BIOS form: misaligned loads and stores trap before the access.
void align_check(Ctx& c, const Insn& in, uint32_t bits) {
    if (!c.bios() || !bits) return;
    // Uses the local variable a, so the caller must have opened its block and declared it. A word
    // access tests a & 3, a half access a & 1.
    put(c.out, "    if (a & %uu) { psx_unaligned_access(ctx, a, 0x%08Xu); %s }\n", bits, c.trap(in.addr), c.exit_other);
}

uint32_t align_bits(Op op) {
    switch (op) {
    case Op::LH: case Op::LHU: case Op::SH: return 1;
    case Op::LW: case Op::SW: return 3;
    // LWL, LWR, SWL and SWR land here with the byte accesses, since they exist to reach unaligned
    // words.
    default: return 0;
    }
}

void emit_load(Ctx& c, const Insn& in) {
    uint32_t mask = in.mask;
    // The offset is printed as an unsigned word and the sum wraps: an offset of -4 appears as
    // 0xFFFFFFFCu.
    put(c.out, "    {\n    const uint32_t a = %s + 0x%Xu;\n", reg(in.rs).c_str(), in.simm);
    align_check(c, in, align_bits(in.op));
    const char* fn = nullptr;
    const char* conv = nullptr;
    switch (in.op) {
    case Op::LB: fn = "psx_cyc_load_byte"; conv = "(uint32_t)(int32_t)(int8_t)v"; break;
    case Op::LBU: fn = "psx_cyc_load_byte"; conv = "v & 0xFFu"; break;
    case Op::LH: fn = "psx_cyc_load_half"; conv = "(uint32_t)(int32_t)(int16_t)v"; break;
    case Op::LHU: fn = "psx_cyc_load_half"; conv = "v & 0xFFFFu"; break;
    case Op::LW: fn = "psx_cyc_load_word"; conv = "v"; break;
    case Op::LWL: case Op::LWR: {
        const char* m = in.op == Op::LWL ? "psx_lwl" : "psx_lwr";
        // These two replace only part of the register, so its old value goes into the helper.
        if (in.rt) put(c.out, "    ctx->gpr[%u] = %s(ctx, a, ctx->gpr[%u], %uu, 0x%Xu);\n", in.rt, m, in.rt, in.rt, mask);
        else put(c.out, "    (void)%s(ctx, a, 0u, 0u, 0x%Xu);\n", m, mask);
        c.out += "    }\n";
        return;
    }
    default: break;
    }
    // A load to register 0 still makes the access and drops the value, because the read itself can
    // matter to the guest.
    if (in.rt) put(c.out, "    const uint32_t v = %s(ctx, a, %uu, 0x%Xu);\n    ctx->gpr[%u] = %s;\n", fn, in.rt, mask, in.rt, conv);
    else put(c.out, "    (void)%s(ctx, a, 0u, 0x%Xu);\n", fn, mask);
    c.out += "    }\n";
}

void emit_store(Ctx& c, const Insn& in) {
    step(c, in.mask);
    put(c.out, "    {\n    const uint32_t a = %s + 0x%Xu;\n", reg(in.rs).c_str(), in.simm);
    align_check(c, in, align_bits(in.op));
    // Set after the alignment check and before the write, so it names this store while the write
    // runs and stays unchanged when the check traps.
    put(c.out, "    g_debug_last_store_pc = 0x%08Xu;\n", in.addr);
    std::string v = reg(in.rt);
    switch (in.op) {
    case Op::SB: put(c.out, "    ctx->mem_write_byte(a, %s & 0xFFu);\n", v.c_str()); break;
    case Op::SH: put(c.out, "    ctx->mem_write_half(a, %s & 0xFFFFu);\n", v.c_str()); break;
    case Op::SW: put(c.out, "    ctx->mem_write_word(a, %s);\n", v.c_str()); break;
    case Op::SWL: put(c.out, "    psx_swl(ctx, a, %s);\n", v.c_str()); break;
    default: put(c.out, "    psx_swr(ctx, a, %s);\n", v.c_str()); break;
    }
    c.out += "    }\n";
}

// Compiled overlays reach no trap of the runtime.
void no_trap_in_overlay(const Ctx& c, const Insn& in) {
    if (c.overlay())
        throw std::runtime_error("an overlay cannot trap (" + format_objdump(in) + " at " + hex8(in.addr) + ")");
}

// ADD, ADDI, SUB: a result outside the signed 32-bit range traps and leaves rd unwritten.
void emit_trapping(Ctx& c, const Insn& in, const std::string& b, char sign, uint32_t dest) {
    no_trap_in_overlay(c, in);
    step(c, in.mask);
    // The sum is formed in 64 bits, where it cannot overflow: 0x7FFFFFFF + 1 gives 2147483648,
    // which is above INT32_MAX and traps.
    put(c.out, "    {\n    const int64_t s = (int64_t)(int32_t)%s %c (int64_t)(int32_t)%s;\n", reg(in.rs).c_str(), sign, b.c_str());
    put(c.out, "    if (s < INT32_MIN || s > INT32_MAX) { ctx->pc = 0x%08Xu; psx_arith_overflow(ctx); %s }\n", c.trap(in.addr),
        c.exit_other);
    if (dest) put(c.out, "    ctx->gpr[%u] = (uint32_t)s;\n", dest);
    c.out += "    }\n";
}

void emit_invalid(Ctx& c, const Insn& in) {
    put(c.out, "    /* not an instruction: reserved-instruction exception */\n");
    // Does in C what the CPU does on this exception. The address goes to EPC; the cause gets code
    // 10 (10 << 2 = 0x28) with the branch-delay bit cleared; the mode bits of the status move up
    // one pair, so 0x01 becomes 0x04. Status bit 22 then selects the ROM or the RAM vector.
    put(c.out, "    {\n    const uint32_t sr = ctx->cop0[12];\n    ctx->cop0[14] = 0x%08Xu;\n", c.trap(in.addr));
    c.out += "    ctx->cop0[13] = (ctx->cop0[13] & 0x7FFFFF83u) | 0x28u;\n";
    c.out += "    ctx->cop0[12] = (sr & 0xFFFFFFC0u) | ((sr << 2) & 0x3Cu);\n";
    put(c.out, "    ctx->pc = (sr & 0x00400000u) ? 0xBFC00180u : 0x80000080u;\n    %s\n    }\n", c.exit_other);
}

// Every instruction that is not a transfer.
void emit_plain_insn(Ctx& c, const Insn& in) {
    std::string s = reg(in.rs), t = reg(in.rt);
    // Register forms write rd, and the immediate forms of alui write rt. The operands are read in
    // the same C statement that assigns the result, so source and destination may be one register.
    auto alu = [&](const std::string& v) {
        step(c, in.mask);
        set_reg(c, in.rd, v);
    };
    auto alui = [&](const std::string& v) {
        step(c, in.mask);
        set_reg(c, in.rt, v);
    };
    char imm[32];
    snprintf(imm, sizeof imm, "0x%Xu", in.simm);
    // Logical operations and LUI take the immediate without sign extension. For a field of 0xFFFF,
    // ADDIU adds 0xFFFFFFFF while ORI sets only 0xFFFF.
    char zimm[32];
    snprintf(zimm, sizeof zimm, "0x%Xu", in.imm);
    switch (in.op) {
    case Op::SLL: alu(t + " << " + std::to_string(in.sa)); break;
    case Op::SRL: alu(t + " >> " + std::to_string(in.sa)); break;
    case Op::SRA: alu("(uint32_t)((int32_t)" + t + " >> " + std::to_string(in.sa) + ")"); break;
    // The CPU uses the low five bits of the count, and a C shift of a 32-bit value by 32 or more
    // would be undefined.
    case Op::SLLV: alu(t + " << (" + s + " & 31u)"); break;
    case Op::SRLV: alu(t + " >> (" + s + " & 31u)"); break;
    case Op::SRAV: alu("(uint32_t)((int32_t)" + t + " >> (" + s + " & 31u))"); break;
    case Op::ADDU: alu(s + " + " + t); break;
    case Op::SUBU: alu(s + " - " + t); break;
    case Op::AND: alu(s + " & " + t); break;
    case Op::OR: alu(s + " | " + t); break;
    case Op::XOR: alu(s + " ^ " + t); break;
    case Op::NOR: alu("~(" + s + " | " + t + ")"); break;
    case Op::SLT: alu("(int32_t)" + s + " < (int32_t)" + t + " ? 1u : 0u"); break;
    case Op::SLTU: alu(s + " < " + t + " ? 1u : 0u"); break;
    case Op::ADD: emit_trapping(c, in, t, '+', in.rd); break;
    case Op::SUB: emit_trapping(c, in, t, '-', in.rd); break;
    case Op::ADDI: emit_trapping(c, in, imm, '+', in.rt); break;
    case Op::ADDIU: alui(s + " + " + imm); break;
    case Op::SLTI: alui("(int32_t)" + s + " < (int32_t)" + imm + " ? 1u : 0u"); break;
    // The immediate is sign-extended first and then compared as unsigned, so -1 stands for
    // 0xFFFFFFFF.
    case Op::SLTIU: alui(s + " < " + imm + " ? 1u : 0u"); break;
    case Op::ANDI: alui(s + " & " + zimm); break;
    case Op::ORI: alui(s + " | " + zimm); break;
    case Op::XORI: alui(s + " ^ " + zimm); break;
    case Op::LUI: alui(std::string(zimm) + " << 16"); break;
    // The emitted MULT and DIV store hi and lo at once, so the value can be copied before the
    // stall call.
    case Op::MFHI: alu("ctx->hi"); c.out += "    psx_muldiv_stall(ctx);\n"; break;
    case Op::MFLO: alu("ctx->lo"); c.out += "    psx_muldiv_stall(ctx);\n"; break;
    case Op::MTHI: step(c, in.mask); put(c.out, "    ctx->hi = %s;\n", s.c_str()); break;
    case Op::MTLO: step(c, in.mask); put(c.out, "    ctx->lo = %s;\n", s.c_str()); break;
    case Op::MULT:
        step(c, in.mask);
        // Multiplies as signed 64-bit values, then splits the bits as unsigned: -1 times 2 gives
        // hi 0xFFFFFFFF and lo 0xFFFFFFFE.
        put(c.out, "    {\n    const uint64_t m = (uint64_t)((int64_t)(int32_t)%s * (int64_t)(int32_t)%s);\n", s.c_str(), t.c_str());
        put(c.out, "    const uint8_t lat = psx_mult_latency_s((int32_t)%s);\n", s.c_str());
        c.out += "    ctx->hi = (uint32_t)(m >> 32);\n    ctx->lo = (uint32_t)m;\n    psx_muldiv_set(ctx, lat);\n    }\n";
        break;
    case Op::MULTU:
        step(c, in.mask);
        put(c.out, "    {\n    const uint64_t m = (uint64_t)%s * (uint64_t)%s;\n", s.c_str(), t.c_str());
        put(c.out, "    const uint8_t lat = psx_mult_latency_u(%s);\n", s.c_str());
        c.out += "    ctx->hi = (uint32_t)(m >> 32);\n    ctx->lo = (uint32_t)m;\n    psx_muldiv_set(ctx, lat);\n    }\n";
        break;
    case Op::DIV: case Op::DIVU: {
        step(c, in.mask);
        bool sign = in.op == Op::DIV;
        // Division by zero does not trap on this CPU: the remainder is the dividend, and the
        // quotient is all ones, or 1 for a negative signed dividend.
        put(c.out, "    {\n    const uint32_t n = %s;\n", s.c_str());
        // A divisor of r0 is always zero: only the zero case is emitted.
        const char* zero = sign ? "ctx->lo = (n & 0x80000000u) ? 1u : 0xFFFFFFFFu; ctx->hi = n;" : "ctx->lo = 0xFFFFFFFFu; ctx->hi = n;";
        if (in.rt == 0) {
            put(c.out, "    %s\n", zero);
        } else {
            put(c.out, "    const uint32_t d = %s;\n    if (d == 0u) { %s }\n", t.c_str(), zero);
            if (sign) {
                // This quotient does not fit in 32 signed bits and would be undefined in C, so the
                // CPU's result is written out. Other cases match C, which also rounds toward zero:
                // -7 / 2 gives -3 and remainder -1.
                c.out += "    else if (n == 0x80000000u && d == 0xFFFFFFFFu) { ctx->lo = 0x80000000u; ctx->hi = 0u; }\n";
                c.out += "    else { ctx->lo = (uint32_t)((int32_t)n / (int32_t)d); ctx->hi = (uint32_t)((int32_t)n % (int32_t)d); }\n";
            } else {
                c.out += "    else { ctx->lo = n / d; ctx->hi = n % d; }\n";
            }
        }
        // The latency is 37 for every division, a zero divisor included.
        c.out += "    psx_muldiv_set(ctx, 37u);\n    }\n";
        break;
    }
    case Op::LB: case Op::LBU: case Op::LH: case Op::LHU: case Op::LW: case Op::LWL: case Op::LWR: emit_load(c, in); break;
    case Op::SB: case Op::SH: case Op::SW: case Op::SWL: case Op::SWR: emit_store(c, in); break;
    case Op::MFC0:
        step(c, 0);
        set_reg(c, in.rt, "ctx->cop0[" + std::to_string(in.rd) + "]");
        put(c.out, "    ctx->ld_pending_lat = 0u;\n    ctx->ld_pending_reg = %uu;\n", in.rt);
        break;
    case Op::MTC0: step(c, 0); put(c.out, "    ctx->cop0[%u] = %s;\n", in.rd, t.c_str()); break;
    // Moves the upper mode pairs down by one. Low bits of 0x04, which emit_invalid makes from
    // 0x01, become 0x01 again.
    case Op::RFE:
        step(c, 0);
        // The old KU/IE pair (bits 4 and 5) stays as it is, as on the CPU and in the interpreter.
        c.out += "    ctx->cop0[12] = (ctx->cop0[12] & 0xFFFFFFF0u) | ((ctx->cop0[12] >> 2) & 0x0Fu);\n";
        c.out += "    (void)psx_rfe_mark_escape();\n";
        break;
    case Op::MTC2: step(c, 0); put(c.out, "    psx_gte_stall(ctx);\n    gte_write_data(ctx, %uu, %s);\n", in.rd, t.c_str()); break;
    case Op::CTC2: step(c, 0); put(c.out, "    psx_gte_stall(ctx);\n    gte_write_ctrl(ctx, %uu, %s);\n", in.rd, t.c_str()); break;
    case Op::MFC2: case Op::CFC2:
        step(c, 0);
        put(c.out, "    psx_gte_read(ctx, %uu);\n", in.rt);
        put(c.out, "    {\n    const uint32_t v = %s(ctx, %uu);\n", in.op == Op::MFC2 ? "gte_read_data" : "gte_read_ctrl", in.rd);
        set_reg(c, in.rt, "v");
        // With register 0 as the target the coprocessor is still read; the cast only keeps the
        // unused variable from drawing a warning.
        if (!in.rt) c.out += "    (void)v;\n";
        c.out += "    }\n";
        break;
    case Op::LWC2:
        step(c, 0);
        put(c.out, "    psx_gte_stall(ctx);\n    {\n    const uint32_t a = %s + 0x%Xu;\n", s.c_str(), in.simm);
        // Here rt numbers a GTE register, so 0 is an ordinary target and gets no special case. The
        // same holds for the store below.
        put(c.out, "    gte_write_data(ctx, %uu, psx_cyc_lwc2_read(ctx, a));\n    }\n", in.rt);
        break;
    case Op::SWC2:
        step(c, 0);
        put(c.out, "    psx_gte_stall(ctx);\n    {\n    const uint32_t a = %s + 0x%Xu;\n", s.c_str(), in.simm);
        put(c.out, "    g_debug_last_store_pc = 0x%08Xu;\n", in.addr);
        put(c.out, "    ctx->mem_write_word(a, gte_read_data(ctx, %uu));\n    gte_precision_store_word(a, %uu);\n    }\n", in.rt,
            in.rt);
        break;
    case Op::COP2: step(c, 0); put(c.out, "    gte_execute(ctx, 0x%Xu);\n", in.word & 0x1FFFFFFu); break;
    case Op::SYSCALL:
        step(c, 0);
        // The BIOS form stores the address first, passes register 2 and leaves the function when
        // the call returns nonzero. The other forms pass 0, ignore the result and run on to the
        // next instruction.
        if (c.bios())
            put(c.out, "    ctx->pc = 0x%08Xu;\n    if (psx_syscall(ctx, ctx->gpr[2])) %s\n", c.trap(in.addr), c.exit_other);
        else
            c.out += "    (void)psx_syscall(ctx, 0u);\n";
        break;
    case Op::BREAK:
        no_trap_in_overlay(c, in);
        step(c, 0);
        // The code is the 20-bit field above the low six bits: the word 0x000001CD gives 7. The
        // exit follows unconditionally.
        put(c.out, "    psx_break(ctx, 0x%Xu, 0x%08Xu);\n    %s\n", (in.word >> 6) & 0xFFFFFu, c.trap(in.addr), c.exit_other);
        break;
    default: emit_invalid(c, in); break;
    }
}

// Where execution goes after a transfer to x: a block of this function, or out.
void goto_or_leave(Ctx& c, uint32_t x, const char* indent) {
    // A target that lies in this function but begins no block has no label, so it leaves through
    // ctx->pc like a foreign address.
    if (c.f.has_block(x))
        put(c.out, "%sgoto %s;\n", indent, c.label(x).c_str());
    else
        put(c.out, "%sctx->pc = 0x%08Xu;\n%s%s\n", indent, x, indent, c.exit_xfer);
}

std::string condition(const Insn& in) {
    std::string s = reg(in.rs), t = reg(in.rt);
    switch (in.op) {
    case Op::BEQ: return s + " == " + t;
    case Op::BNE: return s + " != " + t;
    case Op::BLEZ: return "(int32_t)" + s + " <= 0";
    case Op::BGTZ: return "(int32_t)" + s + " > 0";
    case Op::BLTZ: case Op::BLTZAL: return "(int32_t)" + s + " < 0";
    // Stands for BGEZ and BGEZAL; callers pass only branches, so nothing else may reach it.
    default: return "(int32_t)" + s + " >= 0";
    }
}

// Prints the jump and its delay slot as one unit: condition or target first, then the link
// register, the slot, the interrupt check and at last the move. The slot may overwrite the
// registers the jump tests, so reading them later would change the outcome.
void emit_transfer(Ctx& c, const Insn& in, const Insn& slot) {
    put(c.out, "    /* %08X: %s */\n", in.addr, format_objdump(in).c_str());
    step(c, in.mask);
    c.out += "    {\n";
    // Only J may become a goto. A JAL leaves through ctx->pc even when its target is a block of
    // this function.
    bool inside_j = in.op == Op::J && c.f.has_block(in.target);
    if (is_branch(in.op)) {
        put(c.out, "    const bool taken = %s;\n", condition(in).c_str());
        // The link is written whether or not the branch is taken, and after the condition, which
        // may test register 31 itself. It is addr + 8, the instruction behind the slot.
        if (in.op == Op::BLTZAL || in.op == Op::BGEZAL) put(c.out, "    ctx->gpr[31] = 0x%08Xu;\n", in.addr + 8);
    } else if (in.op == Op::JR || in.op == Op::JALR) {
        // Read before the link is written, so a JALR with the same register for both still jumps
        // to the old value.
        put(c.out, "    const uint32_t target = %s;\n", reg(in.rs).c_str());
        if (in.op == Op::JALR && in.rd) put(c.out, "    ctx->gpr[%u] = 0x%08Xu;\n", in.rd, in.addr + 8);
    } else if (in.op == Op::JAL) {
        put(c.out, "    ctx->gpr[31] = 0x%08Xu;\n", in.addr + 8);
    }
    put(c.out, "    /* %08X: %s */\n", slot.addr, format_objdump(slot).c_str());
    // emit_blocks stops at the transfer, so a slot that opens a 16-byte line needs its fetch here:
    // a jump at 0x8001000C has its slot at 0x80010010.
    if ((slot.addr & 15) == 0) put(c.out, "    psx_icache_fetch(ctx, 0x%08Xu);\n", slot.addr);
    emit_plain_insn(c, slot);
    c.out += "    psx_cyc_batch_flush();\n";
    if (is_branch(in.op)) {
        uint32_t fall = in.addr + 8;
        // The check gets the address where execution goes on, and comes after the slot, so that an
        // interrupt cannot come between jump and slot.
        put(c.out, "    psx_check_interrupts_at(ctx, taken ? 0x%08Xu : 0x%08Xu);\n", in.target, fall);
        c.out += "    if (taken) {\n";
        goto_or_leave(c, in.target, "        ");
        c.out += "    }\n";
        goto_or_leave(c, fall, "    ");
    } else if (inside_j) {
        put(c.out, "    psx_check_interrupts_at(ctx, 0x%08Xu);\n", in.target);
        goto_or_leave(c, in.target, "    ");
    } else if (in.op == Op::J || in.op == Op::JAL) {
        put(c.out, "    psx_check_interrupts_at(ctx, 0x%08Xu);\n    ctx->pc = 0x%08Xu;\n    %s\n", in.target, in.target, c.exit_xfer);
    } else {
        c.out += "    psx_check_interrupts_at(ctx, target);\n    ctx->pc = target;\n";
        if (c.f.restore_escape) c.out += "    (void)psx_restore_state_escape();\n";
        put(c.out, "    %s\n", c.exit_xfer);
    }
    c.out += "    }\n";
}

void emit_fall_through(Ctx& c) {
    uint32_t n = c.f.end;
    const Function* next = c.p.function_at(n);
    c.out += "    /* runs into the next function */\n";
    // With no known function at the end address, the address is left in ctx->pc for whoever
    // called.
    if (!next) {
        put(c.out, "    ctx->pc = 0x%08Xu;\n    %s\n", n, c.exit_other);
        return;
    }
    std::string nn = function_name(c.p, *next);
    if (c.bios() || c.overlay()) {
        // The BIOS table has no native test: the next function runs through the dispatcher.
        put(c.out, "    ctx->pc = 0x%08Xu;\n    %s\n", n, c.exit_other);
        return;
    }
    // The direct call needs nothing stored after it: the callee has put its own exit address in
    // ctx->pc. When the test fails, only the address is stored.
    put(c.out, "    if (psx_game_text_native_ok(0x%08Xu)) %s(ctx);\n    else ctx->pc = 0x%08Xu;\n    %s\n", n, nn.c_str(), n,
        c.exit_other);
}

void emit_blocks(Ctx& c) {
    const Function& f = c.f;
    for (size_t bi = 0; bi < f.blocks.size(); bi++) {
        const Block& b = f.blocks[bi];
        put(c.out, "%s:\n", c.label(b.start).c_str());
        // The leader hook comes first: the verifier's snapshot is the state the block starts from.
        if (c.lockstep_hooks && c.form != FnForm::Bios) put(c.out, "    ls_at_leader(0x%08Xu, ctx);\n", b.start);
        // Stands ahead of the block's first fetch, so a nonzero result leaves before any of its
        // instructions has run.
        if (c.form != FnForm::Bios && c.form != FnForm::Overlay)
            put(c.out, "    if (g_psx_precise_slice && psx_slice_block_impl(ctx, 0x%08Xu, %uu, %d)) %s\n", b.start, b.count,
                b.has_mtc0 ? 1 : 0, c.exit_other);
        put(c.out, "    psx_icache_fetch(ctx, 0x%08Xu);\n", b.start);
        uint32_t stop = b.start + b.count * 4;
        bool ended = false;
        for (uint32_t a = b.start; a < stop; a += 4) {
            const Insn& in = f.insns[(a - f.start) / 4];
            // The leader has its fetch above whatever its alignment; later ones come at 16-byte
            // boundaries. A block of four instructions at 0x80010008 fetches at 0x80010008 and
            // 0x80010010.
            if (a != b.start && (a & 15) == 0) put(c.out, "    psx_icache_fetch(ctx, 0x%08Xu);\n", a);
            if (is_transfer(in.op)) {
                // The slot is taken by address from the function's instructions, and the loop ends
                // here, so it is not printed a second time as a plain instruction.
                emit_transfer(c, in, f.insns[(a + 4 - f.start) / 4]);
                ended = true;
                break;
            }
            put(c.out, "    /* %08X: %s */\n", a, in.op == Op::INVALID ? "(invalid)" : format_objdump(in).c_str());
            emit_plain_insn(c, in);
        }
        // A block that ends without a transfer inside the function simply runs into the next label
        // in the C text, which is why blocks must be in address order.
        if (!ended && stop >= f.end) emit_fall_through(c);
    }
}

void emit_resume_switch(Ctx& c, const std::vector<uint32_t>& keys_run) {
    if (keys_run.empty()) return;
    // The word is cleared before the jump, so it does not linger as a stale key. A key that
    // matches no block starts the function at its top.
    c.out += "    if (ctx->pc != 0u) {\n        const uint32_t key = ctx->pc;\n        ctx->pc = 0u;\n        switch (key) {\n";
    // The case value is the address as p.trap_address reports it, while the label uses the block's
    // own address; the two must not be swapped.
    for (uint32_t a : keys_run) put(c.out, "        case 0x%08Xu: goto %s;\n", c.trap(a), c.label(a).c_str());
    c.out += "        default: break;\n        }\n    }\n";
}

}  // namespace

std::string hex8(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "%08X", v);
    return b;
}

std::string function_name(const Program& p, const Function& f) {
    // Definitions and the direct calls of emit_fall_through both take their names from here, so a
    // change of format reaches both.
    if (p.side.bios) return p.side.prefix + "_func_" + hex8(p.name_address(f, f.start));
    return "func_" + hex8(f.start);
}

void emit_function(const Program& p, const Function& f, FnForm form, std::string& out, bool lockstep_hooks) {
    std::string name = function_name(p, f);
    std::vector<uint32_t> keys;
    // The entry block needs no key, since a call with an empty pc word starts there.
    for (const Block& b : f.blocks)
        if (b.start != f.start) keys.push_back(b.start);
    bool exits_return = form == FnForm::AliasBody;
    // Picks the exits by form. Game and Bios raise a counter on entry and must always pass the
    // closing call at the leave label. Plain may return straight after a transfer, which has
    // flushed already, but its other exits go through the flush. AliasBody has no leave label, so
    // both of its exits return.
    Ctx c{p, f, form, out, exits_return || form == FnForm::Plain ? "return;" : "goto leave;", exits_return ? "return;" : "goto leave;", lockstep_hooks};
    uint32_t entry_name = p.name_address(f, f.start);
    put(out, "\n/* %s: %08X..%08X */\n", f.symbol.c_str(), f.start, f.end);
    switch (form) {
    case FnForm::Game:
        put(out, "void %s(CPUState* ctx) {\n    ++g_psx_cyc_bb_defer;\n", name.c_str());
        emit_resume_switch(c, keys);
        put(out, "    g_psx_last_fn_entry = 0x%08Xu;\n", f.start);
        break;
    case FnForm::Plain:
        put(out, "void %s(CPUState* ctx) {\n    g_psx_last_fn_entry = 0x%08Xu;\n", name.c_str(), f.start);
        emit_resume_switch(c, keys);
        break;
    case FnForm::Bios:
        put(out, "void %s(CPUState* ctx) {\n    g_psx_last_fn_entry = 0x%08Xu;\n    ++g_psx_cyc_bb_defer;\n", name.c_str(), entry_name);
        emit_resume_switch(c, keys);
        break;
    case FnForm::Overlay:
        // Entered elsewhere than its entry, the pc word names the block; an
        // address that begins no block is reported and left to the interpreter.
        put(out, "void %s(CPUState* ctx) {\n", name.c_str());
        // The mask drops the segment bits, so mirrors of one address compare equal: 0x80100000 and
        // 0xA0100000 both give 0x00100000. The keys below get 0x80000000 put back.
        put(out, "    if (ctx->pc != 0u && (ctx->pc & 0x1FFFFFFFu) != 0x%08Xu) {\n", f.start & 0x1FFFFFFFu);
        out += "        const uint32_t key = (ctx->pc & 0x1FFFFFFFu) | 0x80000000u;\n        switch (key) {\n";
        for (uint32_t a : keys) put(out, "        case 0x%08Xu: ctx->pc = 0u; goto %s;\n", (a & 0x1FFFFFFFu) | 0x80000000u, c.label(a).c_str());
        put(out, "        default: psx_native_bad_entry(ctx, 0x%08Xu, ctx->pc); return;\n        }\n    }\n    ctx->pc = 0u;\n", f.start);
        break;
    case FnForm::AliasBody:
        put(out, "void psx_alias_body_%s(CPUState* ctx, uint32_t entry) {\n", hex8(f.start).c_str());
        // A pc word that names a later block takes precedence over the entry argument. That
        // argument may name any block, the first included, and an unknown value returns without
        // running anything.
        emit_resume_switch(c, keys);
        out += "    switch (entry) {\n";
        for (const Block& b : f.blocks) put(out, "    case 0x%08Xu: goto %s;\n", b.start, c.label(b.start).c_str());
        out += "    default: return;\n    }\n";
        break;
    }
    emit_blocks(c);
    switch (form) {
    // The last block can run straight into this label, so the closing call happens on that path as
    // well as after a goto.
    case FnForm::Game: case FnForm::Bios: out += "leave:\n    psx_cyc_bb_defer_end();\n"; break;
    case FnForm::Plain: case FnForm::Overlay: out += "leave:\n    psx_cyc_batch_flush();\n"; break;
    case FnForm::AliasBody: break;
    }
    out += "}\n";
}

}  // namespace gencode
