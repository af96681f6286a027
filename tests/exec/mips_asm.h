// Encoders of the R3000A instructions the interpreter tests poke into RAM.
#pragma once
#include <cstdint>

namespace mips {

// Packs a register-form word with opcode 0. The fields are not masked, so register numbers and sa
// must stay below 32 or they spill into the neighbouring field. For example, addu(2, 4, 5) gives 4
// << 21 | 5 << 16 | 2 << 11 | 0x21 = 0x00851021.
constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
// Packs an immediate-form word. The immediate is cut to 16 bits so that its upper bits cannot
// overwrite the register fields; op, rs and rt are not cut. addiu(2, 0, 5) gives 0x24020005.
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
// The all-zero word is also what sll(0, 0, 0) encodes: a shift whose result goes to register 0,
// which stays zero.
constexpr uint32_t nop() { return 0; }
// Arguments follow assembler order, destination first, while r_type takes them in field order. A
// shift count of 32 would set the lowest bit of rd.
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x00); }
constexpr uint32_t srl(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x02); }
constexpr uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0x03); }
// The value to shift is in rt and the count in rs, so the last two arguments are swapped compared
// with addu and the other three-register forms.
constexpr uint32_t sllv(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(rs, rt, rd, 0, 0x04); }
constexpr uint32_t srav(uint32_t rd, uint32_t rt, uint32_t rs) { return r_type(rs, rt, rd, 0, 0x07); }
constexpr uint32_t jr(uint32_t rs) { return r_type(rs, 0, 0, 0, 0x08); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return r_type(rs, 0, rd, 0, 0x09); }
constexpr uint32_t syscall() { return 0x0C; }
constexpr uint32_t mfhi(uint32_t rd) { return r_type(0, 0, rd, 0, 0x10); }
constexpr uint32_t mflo(uint32_t rd) { return r_type(0, 0, rd, 0, 0x12); }
// Multiply and divide name no destination: the results go to HI and LO and are fetched with mfhi
// and mflo.
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x18); }
constexpr uint32_t multu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x19); }
constexpr uint32_t div(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x1A); }
constexpr uint32_t divu(uint32_t rs, uint32_t rt) { return r_type(rs, rt, 0, 0, 0x1B); }
// add and sub raise an exception on signed overflow, whereas addu wraps.
constexpr uint32_t add(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x20); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x21); }
constexpr uint32_t sub(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x22); }
// The trailing underscore is needed because "and" and "or" are operator tokens in C++.
constexpr uint32_t and_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x24); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x25); }
constexpr uint32_t nor(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x27); }
constexpr uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2A); }
constexpr uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x2B); }
// Opcode 1 is shared by several branches, and the rt field selects the condition: 0 here, 17 for
// bgezal, which also writes ra.
constexpr uint32_t bltz(uint32_t rs, int16_t off) { return i_type(1, rs, 0, (uint16_t)off); }
constexpr uint32_t bgezal(uint32_t rs, int16_t off) { return i_type(1, rs, 17, (uint16_t)off); }
// Holds bits 2 to 27 of the target; the CPU takes the top four bits from the delay slot's address.
// j(0x80020000) gives 0x08008000.
constexpr uint32_t j(uint32_t target) { return 2u << 26 | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return 3u << 26 | ((target >> 2) & 0x03FFFFFF); }
// Branch offsets count instructions from the delay slot: an offset of 4 in a branch at pc leads to
// pc + 4 + 16 = pc + 20.
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int16_t off) { return i_type(4, rs, rt, (uint16_t)off); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int16_t off) { return i_type(5, rs, rt, (uint16_t)off); }
// The cast to uint16_t keeps a negative immediate to its low 16 bits: -1 is encoded as 0xFFFF.
constexpr uint32_t addi(uint32_t rt, uint32_t rs, int16_t imm) { return i_type(8, rs, rt, (uint16_t)imm); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int16_t imm) { return i_type(9, rs, rt, (uint16_t)imm); }
constexpr uint32_t slti(uint32_t rt, uint32_t rs, int16_t imm) { return i_type(10, rs, rt, (uint16_t)imm); }
constexpr uint32_t sltiu(uint32_t rt, uint32_t rs, int16_t imm) { return i_type(11, rs, rt, (uint16_t)imm); }
// The logical immediates are unsigned because the CPU zero-extends them, unlike those of addiu and
// slti.
constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint16_t imm) { return i_type(12, rs, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint16_t imm) { return i_type(13, rs, rt, imm); }
constexpr uint32_t xori(uint32_t rt, uint32_t rs, uint16_t imm) { return i_type(14, rs, rt, imm); }
// When paired with a load or store, whose offset is signed, an address with a low half of 0x8000
// or more needs an upper half one greater.
constexpr uint32_t lui(uint32_t rt, uint16_t imm) { return i_type(15, 0, rt, imm); }
// Here rt is the general register and rd the coprocessor register, so the first argument of mtc0
// is the source.
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return 0x40800000u | rt << 16 | rd << 11; }
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return 0x40000000u | rt << 16 | rd << 11; }
constexpr uint32_t rfe() { return 0x42000010u; }
// Loads and stores take the data register, then the base, then the offset: lw(2, 29, 16) is "lw
// v0, 16(sp)", or 0x8FA20010.
constexpr uint32_t lb(uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x20, rs, rt, (uint16_t)off); }
constexpr uint32_t lh(uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x21, rs, rt, (uint16_t)off); }
constexpr uint32_t lwl(uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x22, rs, rt, (uint16_t)off); }
constexpr uint32_t lw(uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x23, rs, rt, (uint16_t)off); }
constexpr uint32_t lbu(uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x24, rs, rt, (uint16_t)off); }
constexpr uint32_t lhu(uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x25, rs, rt, (uint16_t)off); }
constexpr uint32_t lwr(uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x26, rs, rt, (uint16_t)off); }
constexpr uint32_t sb(uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x28, rs, rt, (uint16_t)off); }
constexpr uint32_t sh(uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x29, rs, rt, (uint16_t)off); }
constexpr uint32_t swl(uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x2A, rs, rt, (uint16_t)off); }
constexpr uint32_t sw(uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x2B, rs, rt, (uint16_t)off); }
constexpr uint32_t swr(uint32_t rt, uint32_t rs, int16_t off) { return i_type(0x2E, rs, rt, (uint16_t)off); }

// Unscoped, so that the names convert to uint32_t and serve both as encoder arguments and as
// indices into the gpr array.
enum Reg : uint32_t { zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, s0 = 16, sp = 29, ra = 31 };

}  // namespace mips
