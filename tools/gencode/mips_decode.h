// The generator's own MIPS I (R3000A) decoder. It shares nothing with the
// runtime's interpreter on purpose: the two check each other.
#pragma once
#include <cstdint>
#include <string>

namespace gencode {

enum class Op {
    SLL, SRL, SRA, SLLV, SRLV, SRAV, JR, JALR, SYSCALL, BREAK, MFHI, MTHI, MFLO, MTLO,
    MULT, MULTU, DIV, DIVU, ADD, ADDU, SUB, SUBU, AND, OR, XOR, NOR, SLT, SLTU,
    BLTZ, BGEZ, BLTZAL, BGEZAL, J, JAL, BEQ, BNE, BLEZ, BGTZ,
    ADDI, ADDIU, SLTI, SLTIU, ANDI, ORI, XORI, LUI,
    MFC0, MTC0, RFE, MFC2, CFC2, MTC2, CTC2, COP2,
    LB, LH, LWL, LW, LBU, LHU, LWR, SB, SH, SWL, SW, SWR, LWC2, SWC2,
    INVALID,
};

struct Insn {
    Op op = Op::INVALID;
    uint32_t addr = 0;  // where it was decoded
    uint32_t word = 0;
    uint32_t rs = 0, rt = 0, rd = 0, sa = 0;
    uint32_t imm = 0;     // raw 16-bit immediate
    uint32_t simm = 0;    // sign-extended immediate
    uint32_t target = 0;  // branch or J/JAL target
    uint32_t mask = 0;    // registers named for the cycle step
};

Insn decode(uint32_t word, uint32_t addr);

bool is_branch(Op op);       // conditional branches (with the linking REGIMM forms)
bool is_jump(Op op);         // J, JAL, JR, JALR
inline bool is_transfer(Op op) { return is_branch(op) || is_jump(op); }
bool is_load(Op op);         // general-register loads
bool is_store(Op op);        // general-register stores

const char* op_name(Op op);
// The instruction as "objdump -d -M no-aliases,gpr-names=numeric,cp0-names=numeric"
// prints it, without the symbol after branch targets; empty for INVALID.
std::string format_objdump(const Insn& in);

}  // namespace gencode
