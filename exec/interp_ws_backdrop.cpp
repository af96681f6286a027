// The backdrop detector: finds the guest's backdrop position computations, a
// division by 5 (multiplication by 0x66666667, MFHI, SRA by 5) of a halfword
// loaded from offset 0x176, whose result is moved and offset by a constant.
#include "exec/interp_ws_hooks.h"

namespace {

enum : uint32_t {
    OP_SPECIAL = 0, OP_ADDI = 8, OP_ADDIU = 9, OP_ORI = 0x0D, OP_LUI = 0x0F, OP_LH = 0x21, OP_LHU = 0x25,
    FN_SRA = 0x03, FN_JR = 0x08, FN_JALR = 0x09, FN_MFHI = 0x10, FN_MULT = 0x18, FN_ADDU = 0x21, FN_SUBU = 0x23,
    FN_OR = 0x25,
};

inline uint32_t op(uint32_t w) { return w >> 26; }
inline uint32_t rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t sa(uint32_t w) { return (w >> 6) & 31; }
inline uint32_t fn(uint32_t w) { return w & 63; }
inline uint32_t imm(uint32_t w) { return w & 0xFFFF; }
inline bool special(uint32_t w, uint32_t f) { return op(w) == OP_SPECIAL && fn(w) == f; }
// Opcodes 1 to 7 are REGIMM, J, JAL, BEQ, BNE, BLEZ and BGTZ. find_quotient gives up at one, since
// the words past it need not belong to the same straight run of code.
inline bool branch_or_jump(uint32_t w) {
    return (op(w) >= 1 && op(w) <= 7) || special(w, FN_JR) || special(w, FN_JALR);
}

struct Site {
    uint32_t address;
    uint32_t kind;
    uint16_t value;
};
struct Sites {
    Site at[PSX_WS_BACKDROP_MAX_SITES];
    uint32_t count;
};

// The first entry for an address wins, so an instruction reached from two multiplications keeps
// its first kind and value. Past PSX_WS_BACKDROP_MAX_SITES new sites are dropped silently.
void add_site(Sites* s, uint32_t address, uint32_t kind, uint16_t value) {
    for (uint32_t i = 0; i < s->count; ++i)
        if (s->at[i].address == address) return;
    if (s->count < PSX_WS_BACKDROP_MAX_SITES) s->at[s->count++] = {address, kind, value};
}

// The reciprocal of 5 in h and the 0x176 halfword in o, among the 32 words before the MULT.
bool has_setup(const uint32_t* w, uint32_t mult, uint32_t h, uint32_t o) {
    // The three instructions may stand in any order, as compilers interleave them. LUI 0x6666 and
    // ORI 0x6667 together build 0x66666667.
    bool lui = false, ori = false, load = false;
    // The test keeps the unsigned subtraction from wrapping: a MULT at index 10 is searched from
    // word 0, one at index 40 from word 8.
    for (uint32_t i = mult > 32 ? mult - 32 : 0; i < mult; ++i) {
        uint32_t x = w[i];
        if (op(x) == OP_LUI && rt(x) == h && imm(x) == 0x6666) lui = true;
        if (op(x) == OP_ORI && rs(x) == h && rt(x) == h && imm(x) == 0x6667) ori = true;
        if ((op(x) == OP_LH || op(x) == OP_LHU) && rt(x) == o && imm(x) == 0x176) load = true;
    }
    return lui && ori && load;
}

// Index of the SRA by 5 of the MFHI result within 16 words after the MULT, or 0.
uint32_t find_quotient(const uint32_t* w, uint32_t count, uint32_t mult) {
    // No register number is negative, so -1 means that no MFHI was seen yet. Only the first MFHI
    // counts.
    int d = -1;
    for (uint32_t i = mult + 1; i < count && i <= mult + 16; ++i) {
        uint32_t x = w[i];
        if (special(x, FN_MFHI)) {
            if (d < 0) d = (int)rd(x);
            continue;
        }
        // The high word is about 0.4 of the operand and the shift divides it by 32: 800 gives 320,
        // then 10. Index 0 can mean failure because a match lies after the MULT.
        if (d >= 0 && special(x, FN_SRA) && rt(x) == (uint32_t)d && sa(x) == 5) return i;
        if (branch_or_jump(x)) return 0;
    }
    return 0;
}

// Follows the quotient through at most 8 words; true with both sites found and w != 0.
bool follow_tail(const uint32_t* w, uint32_t count, uint32_t sra, uint32_t base, Sites* sites) {
    // v is the register holding the quotient at this point of the walk, and f the register the
    // move copied it to.
    uint32_t v = rd(w[sra]);
    int f = -1;
    uint32_t move_at = 0, add_at = 0;
    bool have_move = false, have_add = false;
    int32_t addend = 0;
    for (uint32_t i = sra + 1; i < count && i <= sra + 8 && !(have_move && have_add); ++i) {
        uint32_t x = w[i];
        uint32_t a = base + 4 * i;
        if (op(x) == OP_SPECIAL && (fn(x) == FN_OR || fn(x) == FN_ADDU)) {
            bool zero_and_v = (rs(x) == 0 && rt(x) == v) || (rt(x) == 0 && rs(x) == v);
            if (zero_and_v && !have_move) {
                have_move = true;
                move_at = a;
                f = (int)rd(x);
                continue;
            }
            // An ADDU of two real registers or a SUBU that reads v carries the quotient on, so the
            // walk continues with its destination.
            if (fn(x) == FN_ADDU && rs(x) && rt(x) && (rs(x) == v || rt(x) == v)) v = rd(x);
        } else if (special(x, FN_SUBU) && (rs(x) == v || rt(x) == v)) {
            v = rd(x);
        } else if ((op(x) == OP_ADDI || op(x) == OP_ADDIU) && !have_add &&
                   (rs(x) == v || (have_move && (int)rs(x) == f))) {
            have_add = true;
            add_at = a;
            addend = (int16_t)imm(x);
        }
    }
    // A zero offset has no sign to tell the two sides apart, so nothing is recorded.
    if (!have_move || !have_add || addend == 0) return false;
    // Kind 2 goes to the larger position when both start from the same value. With +320 the add
    // gets 2 and the move 1; with -320 the move gets 2 and the add 1. Both carry the value 320.
    uint32_t move_kind = addend < 1 ? 2 : 1;
    uint16_t value = (uint16_t)(addend < 0 ? -addend : addend);
    add_site(sites, move_at, move_kind, value);
    add_site(sites, add_at, 3 - move_kind, value);
    return true;
}

}  // namespace

uint32_t psx_ws_backdrop_kind_at(const uint32_t* words, uint32_t word_count, uint32_t window_start,
                                 uint32_t site_address, uint16_t* value_out) {
    Sites sites{};
    for (uint32_t i = 0; i < word_count; ++i) {
        uint32_t x = words[i];
        // A register multiplied by itself cannot be the constant times the halfword.
        if (!special(x, FN_MULT) || rs(x) == rt(x)) continue;
        // MULT is commutative, so either operand may hold the constant; both orders are tried
        // until one yields a pair of sites.
        const uint32_t pairs[2][2] = {{rs(x), rt(x)}, {rt(x), rs(x)}};
        for (const auto& p : pairs) {
            if (!has_setup(words, i, p[0], p[1])) continue;
            uint32_t sra = find_quotient(words, word_count, i);
            if (sra && follow_tail(words, word_count, sra, window_start, &sites)) break;
        }
    }
    for (uint32_t i = 0; i < sites.count; ++i) {
        // Site addresses are built from window_start, so site_address must carry the same segment
        // bits as the window's start.
        if (sites.at[i].address != site_address) continue;
        *value_out = sites.at[i].value;
        return sites.at[i].kind;
    }
    *value_out = 0;
    return 0;
}
