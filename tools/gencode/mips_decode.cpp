#include "tools/gencode/mips_decode.h"

#include <cstdio>

namespace gencode {
namespace {

// r must be below 32, which the 5-bit register fields guarantee. Register 0 gets a bit like the
// others, so a mask may have bit 0 set.
uint32_t bit(uint32_t r) { return 1u << r; }

// Every value of the 6-bit function field has a table entry, so the lookup cannot run past the
// end. Undefined encodings become INVALID but still receive the three-register mask of the default
// case.
void decode_special(Insn& in) {
    static const Op k_funct[64] = {
        Op::SLL,     Op::INVALID, Op::SRL,     Op::SRA,     Op::SLLV,    Op::INVALID, Op::SRLV,    Op::SRAV,
        Op::JR,      Op::JALR,    Op::INVALID, Op::INVALID, Op::SYSCALL, Op::BREAK,   Op::INVALID, Op::INVALID,
        Op::MFHI,    Op::MTHI,    Op::MFLO,    Op::MTLO,    Op::INVALID, Op::INVALID, Op::INVALID, Op::INVALID,
        Op::MULT,    Op::MULTU,   Op::DIV,     Op::DIVU,    Op::INVALID, Op::INVALID, Op::INVALID, Op::INVALID,
        Op::ADD,     Op::ADDU,    Op::SUB,     Op::SUBU,    Op::AND,     Op::OR,      Op::XOR,     Op::NOR,
        Op::INVALID, Op::INVALID, Op::SLT,     Op::SLTU,    Op::INVALID, Op::INVALID, Op::INVALID, Op::INVALID,
        Op::INVALID, Op::INVALID, Op::INVALID, Op::INVALID, Op::INVALID, Op::INVALID, Op::INVALID, Op::INVALID,
        Op::INVALID, Op::INVALID, Op::INVALID, Op::INVALID, Op::INVALID, Op::INVALID, Op::INVALID, Op::INVALID,
    };
    in.op = k_funct[in.word & 63];
    switch (in.op) {
    // Constant shifts take their amount from sa, so rs is left out. The all-zero word decodes as
    // sll of register 0 and gets mask 1.
    case Op::SLL: case Op::SRL: case Op::SRA: in.mask = bit(in.rt) | bit(in.rd); break;
    // For jr the rd field is normally zero, yet its bit is still set: 0x03E00008 (jr $31) gives
    // mask 0x80000001.
    case Op::JR: case Op::JALR: in.mask = bit(in.rs) | bit(in.rd); break;
    case Op::SYSCALL: case Op::BREAK: in.mask = 0; break;
    case Op::MFHI: case Op::MFLO: in.mask = bit(in.rd); break;
    case Op::MTHI: case Op::MTLO: in.mask = bit(in.rs); break;
    case Op::MULT: case Op::MULTU: case Op::DIV: case Op::DIVU: in.mask = bit(in.rs) | bit(in.rt); break;
    default: in.mask = bit(in.rs) | bit(in.rt) | bit(in.rd); break;
    }
}

// Here rt selects the operation instead of naming a register, so it stays out of the mask. An
// unknown selector returns with mask and target still zero.
void decode_regimm(Insn& in) {
    switch (in.rt) {
    case 0x00: in.op = Op::BLTZ; break;
    case 0x01: in.op = Op::BGEZ; break;
    case 0x10: in.op = Op::BLTZAL; break;
    case 0x11: in.op = Op::BGEZAL; break;
    default: in.op = Op::INVALID; return;
    }
    // The linking forms write register 31 although no field of the word names it, so its bit is
    // added by hand.
    in.mask = bit(in.rs) | ((in.op == Op::BLTZAL || in.op == Op::BGEZAL) ? bit(31) : 0);
    // The offset counts words from the delay slot, and unsigned wraparound makes backward branches
    // work: at 0x80010000 an immediate of 0xFFFF gives 0x80010000 + 4 - 4, a branch to itself.
    in.target = in.addr + 4 + (in.simm << 2);
}

// Coprocessor instructions keep a mask of 0, even the moves that name a general register in rt.
// Unmatched selectors leave op at its INVALID default.
void decode_cop(Insn& in, int cop) {
    in.mask = 0;
    if (cop == 0) {
        if (in.rs == 0x00) in.op = Op::MFC0;
        else if (in.rs == 0x04) in.op = Op::MTC0;
        else if (in.rs == 0x10 && (in.word & 0x3F) == 0x10) in.op = Op::RFE;
        return;
    }
    // Bit 25 is the top bit of rs, so this test must precede the switch on rs. The command itself
    // stays in word, from which the formatter takes it.
    if (in.word & (1u << 25)) {
        in.op = Op::COP2;
        return;
    }
    switch (in.rs) {
    case 0x00: in.op = Op::MFC2; break;
    case 0x02: in.op = Op::CFC2; break;
    case 0x04: in.op = Op::MTC2; break;
    case 0x06: in.op = Op::CTC2; break;
    default: break;
    }
}

}  // namespace

Insn decode(uint32_t word, uint32_t addr) {
    Insn in;
    in.addr = addr;
    in.word = word;
    in.rs = (word >> 21) & 31;
    in.rt = (word >> 16) & 31;
    in.rd = (word >> 11) & 31;
    in.sa = (word >> 6) & 31;
    in.imm = word & 0xFFFF;
    // The int16_t step does the sign extension: 0x8000 becomes 0xFFFF8000. Keeping the result
    // unsigned lets the target arithmetic wrap.
    in.simm = (uint32_t)(int32_t)(int16_t)in.imm;
    uint32_t opcode = word >> 26;
    switch (opcode) {
    case 0x00: decode_special(in); return in;
    case 0x01: decode_regimm(in); return in;
    case 0x02: case 0x03:
        in.op = opcode == 2 ? Op::J : Op::JAL;
        // The top four bits come from the delay slot's address, not the jump's own: a jump at
        // 0x8FFFFFFC lands in the region starting at 0x90000000.
        in.target = ((addr + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
        in.mask = opcode == 3 ? bit(31) : 0;
        return in;
    case 0x04: case 0x05: case 0x06: case 0x07: {
        static const Op k_b[4] = {Op::BEQ, Op::BNE, Op::BLEZ, Op::BGTZ};
        in.op = k_b[opcode - 4];
        in.target = addr + 4 + (in.simm << 2);
        // blez and bgtz take this path too; their rt field is normally zero, which sets bit 0.
        in.mask = bit(in.rs) | bit(in.rt);
        return in;
    }
    case 0x08: in.op = Op::ADDI; break;
    case 0x09: in.op = Op::ADDIU; break;
    case 0x0A: in.op = Op::SLTI; break;
    case 0x0B: in.op = Op::SLTIU; break;
    case 0x0C: in.op = Op::ANDI; break;
    case 0x0D: in.op = Op::ORI; break;
    case 0x0E: in.op = Op::XORI; break;
    // lui reads no register, so it returns before the shared mask below would add rs.
    case 0x0F: in.op = Op::LUI; in.mask = bit(in.rt); return in;
    case 0x10: decode_cop(in, 0); return in;
    case 0x12: decode_cop(in, 2); return in;
    case 0x20: in.op = Op::LB; break;
    case 0x21: in.op = Op::LH; break;
    case 0x22: in.op = Op::LWL; break;
    case 0x23: in.op = Op::LW; break;
    case 0x24: in.op = Op::LBU; break;
    case 0x25: in.op = Op::LHU; break;
    case 0x26: in.op = Op::LWR; break;
    case 0x28: in.op = Op::SB; break;
    case 0x29: in.op = Op::SH; break;
    case 0x2A: in.op = Op::SWL; break;
    case 0x2B: in.op = Op::SW; break;
    case 0x2E: in.op = Op::SWR; break;
    // rt names a coprocessor register here, so the shared mask would be wrong. The early return
    // leaves out the base register as well.
    case 0x32: in.op = Op::LWC2; in.mask = 0; return in;
    case 0x3A: in.op = Op::SWC2; in.mask = 0; return in;
    default: return in;
    }
    // Loads pass only their base register; everything else of the I-type names rs and rt.
    in.mask = is_load(in.op) ? bit(in.rs) : bit(in.rs) | bit(in.rt);
    return in;
}

bool is_branch(Op op) {
    switch (op) {
    case Op::BEQ: case Op::BNE: case Op::BLEZ: case Op::BGTZ:
    case Op::BLTZ: case Op::BGEZ: case Op::BLTZAL: case Op::BGEZAL: return true;
    default: return false;
    }
}

bool is_jump(Op op) { return op == Op::J || op == Op::JAL || op == Op::JR || op == Op::JALR; }

// decode() uses this to choose the mask, so adding an operation here also changes its mask. lwc2
// is excluded because it does not load a general register.
bool is_load(Op op) {
    switch (op) {
    case Op::LB: case Op::LH: case Op::LWL: case Op::LW: case Op::LBU: case Op::LHU: case Op::LWR: return true;
    default: return false;
    }
}

bool is_store(Op op) {
    switch (op) {
    case Op::SB: case Op::SH: case Op::SWL: case Op::SW: case Op::SWR: return true;
    default: return false;
    }
}

// Indexed by the enum value without a bounds check, so the names must stay in exactly the order of
// Op.
const char* op_name(Op op) {
    static const char* const k_names[] = {
        "sll", "srl", "sra", "sllv", "srlv", "srav", "jr", "jalr", "syscall", "break", "mfhi", "mthi", "mflo", "mtlo",
        "mult", "multu", "div", "divu", "add", "addu", "sub", "subu", "and", "or", "xor", "nor", "slt", "sltu",
        "bltz", "bgez", "bltzal", "bgezal", "j", "jal", "beq", "bne", "blez", "bgtz",
        "addi", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui",
        "mfc0", "mtc0", "rfe", "mfc2", "cfc2", "mtc2", "ctc2", "c2",
        "lb", "lh", "lwl", "lw", "lbu", "lhu", "lwr", "sb", "sh", "swl", "sw", "swr", "lwc2", "swc2",
        "invalid",
    };
    return k_names[(int)op];
}

std::string format_objdump(const Insn& in) {
    char b[96];
    const char* n = op_name(in.op);
    int s = (int)(int32_t)in.simm;
    switch (in.op) {
    case Op::INVALID: return {};
    case Op::SLL: case Op::SRL: case Op::SRA: snprintf(b, sizeof b, "%s\t$%u,$%u,0x%x", n, in.rd, in.rt, in.sa); break;
    // The value in rt is printed before the shift amount in rs, the reverse of the other
    // three-register operations.
    case Op::SLLV: case Op::SRLV: case Op::SRAV: snprintf(b, sizeof b, "%s\t$%u,$%u,$%u", n, in.rd, in.rt, in.rs); break;
    case Op::JR: case Op::MTHI: case Op::MTLO: snprintf(b, sizeof b, "%s\t$%u", n, in.rs); break;
    case Op::JALR:
        // Register 31 is the default link register and is left unprinted.
        if (in.rd == 31) snprintf(b, sizeof b, "%s\t$%u", n, in.rs);
        else snprintf(b, sizeof b, "%s\t$%u,$%u", n, in.rd, in.rs);
        break;
    case Op::SYSCALL: {
        uint32_t code = (in.word >> 6) & 0xFFFFF;
        if (code) snprintf(b, sizeof b, "%s\t0x%x", n, code);
        else snprintf(b, sizeof b, "%s", n);
        break;
    }
    case Op::BREAK: {
        // The 20-bit code is shown as two 10-bit halves. A nonzero low half forces the high one
        // out too, so 0x000001CD prints 0x0,0x7.
        uint32_t hi = (in.word >> 16) & 0x3FF, lo = (in.word >> 6) & 0x3FF;
        if (lo) snprintf(b, sizeof b, "%s\t0x%x,0x%x", n, hi, lo);
        else if (hi) snprintf(b, sizeof b, "%s\t0x%x", n, hi);
        else snprintf(b, sizeof b, "%s", n);
        break;
    }
    case Op::ADD: case Op::ADDU: case Op::SUB: case Op::SUBU: case Op::AND: case Op::OR: case Op::XOR: case Op::NOR:
    case Op::SLT: case Op::SLTU:
        snprintf(b, sizeof b, "%s\t$%u,$%u,$%u", n, in.rd, in.rs, in.rt);
        break;
    case Op::MFHI: case Op::MFLO: snprintf(b, sizeof b, "%s\t$%u", n, in.rd); break;
    case Op::MULT: case Op::MULTU: snprintf(b, sizeof b, "%s\t$%u,$%u", n, in.rs, in.rt); break;
    case Op::DIV: case Op::DIVU: snprintf(b, sizeof b, "%s\t$0,$%u,$%u", n, in.rs, in.rt); break;
    case Op::BLTZ: case Op::BGEZ: case Op::BLTZAL: case Op::BGEZAL: case Op::BLEZ: case Op::BGTZ:
        snprintf(b, sizeof b, "%s\t$%u,%x", n, in.rs, in.target);
        break;
    case Op::BEQ: case Op::BNE: snprintf(b, sizeof b, "%s\t$%u,$%u,%x", n, in.rs, in.rt, in.target); break;
    case Op::J: case Op::JAL: snprintf(b, sizeof b, "%s\t%x", n, in.target); break;
    case Op::ADDI: case Op::ADDIU: case Op::SLTI: case Op::SLTIU:
        snprintf(b, sizeof b, "%s\t$%u,$%u,%d", n, in.rt, in.rs, s);
        break;
    case Op::ANDI: case Op::ORI: case Op::XORI: snprintf(b, sizeof b, "%s\t$%u,$%u,0x%x", n, in.rt, in.rs, in.imm); break;
    case Op::LUI: snprintf(b, sizeof b, "%s\t$%u,0x%x", n, in.rt, in.imm); break;
    case Op::MFC0: case Op::MTC0: case Op::MFC2: case Op::CFC2: case Op::MTC2: case Op::CTC2:
        snprintf(b, sizeof b, "%s\t$%u,$%u", n, in.rt, in.rd);
        break;
    case Op::RFE: snprintf(b, sizeof b, "%s", n); break;
    case Op::COP2: snprintf(b, sizeof b, "%s\t0x%x", n, in.word & 0x1FFFFFF); break;
    // Loads and stores, including lwc2 and swc2, end here: 0x8FA2FFFC prints lw with $2,-4($29). A
    // new operation without its own case would also get this form.
    default: snprintf(b, sizeof b, "%s\t$%u,%d($%u)", n, in.rt, s, in.rs); break;
    }
    return b;
}

}  // namespace gencode
