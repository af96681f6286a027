// The small jump stubs the code generator leaves uncompiled, recognised from
// the words at an address. The unknown-address trap follows them; the rule of
// where code can run counts them where the words cannot change (the ROM).
#pragma once
#include <cstdint>

enum JumpStubKind : uint8_t {
    JUMP_STUB_NONE,
    JUMP_STUB_J,            // j target
    JUMP_STUB_JR,           // jr r
    JUMP_STUB_VECTOR_CALL,  // addiu r, zero, target / jr r / (addiu rX, zero, n)
    JUMP_STUB_CONSTANT,     // lui r / addiu or ori r, r / jr r
    JUMP_STUB_TABLE,        // lui r / addiu or ori r, r / sll i2, i, 2 / add(u) r, i2, r / lw r, off(r) / jr r
};

struct JumpStub {
    JumpStubKind kind;
    uint32_t w0, w1, w2;
    uint32_t base;  // the constant of a CONSTANT or TABLE stub
};

// The fields of an instruction word, as the stubs are told apart by them.
inline uint32_t stub_op(uint32_t w) { return w >> 26; }
inline uint32_t stub_rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t stub_rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t stub_rd(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t stub_simm(uint32_t w) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF)));
}
inline bool stub_is_jr_of(uint32_t w, uint32_t r) { return (w & 0xFC1FFFFFu) == 8 && stub_rs(w) == r; }
inline bool stub_is_jr(uint32_t w) { return (w & 0xFC1FFFFFu) == 8; }

// The stub at address, its words read through read(address) in the order a
// follower needs them: three words, and three more only for a table.
template <class Read>
JumpStub jump_stub_at(uint32_t address, Read read) {
    JumpStub s{JUMP_STUB_NONE, read(address), read(address + 4), read(address + 8), 0};
    const uint32_t w0 = s.w0, w1 = s.w1, w2 = s.w2;
    if (stub_op(w0) == 2) return s.kind = JUMP_STUB_J, s;
    if (stub_op(w0) == 0 && (w0 & 0x3F) == 8) return s.kind = JUMP_STUB_JR, s;
    if (stub_op(w0) == 9 && stub_rs(w0) == 0 && stub_is_jr_of(w1, stub_rt(w0)))
        return s.kind = JUMP_STUB_VECTOR_CALL, s;
    if (stub_op(w0) != 15) return s;
    const uint32_t r = stub_rt(w0), op1 = stub_op(w1);
    if ((op1 != 9 && op1 != 13) || stub_rs(w1) != r || stub_rt(w1) != r) return s;
    s.base = op1 == 9 ? (w0 << 16) + stub_simm(w1) : (w0 << 16) | (w1 & 0xFFFF);
    if (stub_is_jr(w2)) {
        if (stub_rs(w2) == r) s.kind = JUMP_STUB_CONSTANT;
        return s;
    }
    const uint32_t w3 = read(address + 12), w4 = read(address + 16);
    uint32_t w5 = read(address + 20);
    if (w5 == 0) w5 = read(address + 24);
    if ((w2 & 0xFC0007FFu) == 0x80 && (w3 & 0xFC0007FEu) == 0x20 && stub_rd(w2) == stub_rt(w3) &&
        stub_rs(w3) == r && stub_rd(w3) == r && (w4 & 0xFFFF0000u) == (0x8C000000u | (r << 21) | (r << 16)) &&
        stub_is_jr_of(w5, r))
        s.kind = JUMP_STUB_TABLE;
    return s;
}
