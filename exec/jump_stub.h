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

namespace jump_stub {
inline uint32_t op(uint32_t w) { return w >> 26; }
inline uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t simm(uint32_t w) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF)));
}
inline bool is_jr_of(uint32_t w, uint32_t r) { return (w & 0xFC1FFFFFu) == 8 && rs(w) == r; }
inline bool is_jr(uint32_t w) { return (w & 0xFC1FFFFFu) == 8; }
}  // namespace jump_stub

// The stub at address, its words read through read(address) in the order a
// follower needs them: three words, and three more only for a table.
template <class Read>
JumpStub jump_stub_at(uint32_t address, Read read) {
    using namespace jump_stub;
    JumpStub s{JUMP_STUB_NONE, read(address), read(address + 4), read(address + 8), 0};
    const uint32_t w0 = s.w0, w1 = s.w1, w2 = s.w2;
    if (op(w0) == 2) return s.kind = JUMP_STUB_J, s;
    if (op(w0) == 0 && (w0 & 0x3F) == 8) return s.kind = JUMP_STUB_JR, s;
    if (op(w0) == 9 && rs(w0) == 0 && is_jr_of(w1, rt(w0))) return s.kind = JUMP_STUB_VECTOR_CALL, s;
    if (op(w0) != 15) return s;
    const uint32_t r = rt(w0), op1 = op(w1);
    if ((op1 != 9 && op1 != 13) || rs(w1) != r || rt(w1) != r) return s;
    s.base = op1 == 9 ? (w0 << 16) + simm(w1) : (w0 << 16) | (w1 & 0xFFFF);
    if (is_jr(w2)) {
        if (rs(w2) == r) s.kind = JUMP_STUB_CONSTANT;
        return s;
    }
    const uint32_t w3 = read(address + 12), w4 = read(address + 16);
    uint32_t w5 = read(address + 20);
    if (w5 == 0) w5 = read(address + 24);
    if ((w2 & 0xFC0007FFu) == 0x80 && (w3 & 0xFC0007FEu) == 0x20 && rd(w2) == rt(w3) && rs(w3) == r &&
        rd(w3) == r && (w4 & 0xFFFF0000u) == (0x8C000000u | (r << 21) | (r << 16)) && is_jr_of(w5, r))
        s.kind = JUMP_STUB_TABLE;
    return s;
}
