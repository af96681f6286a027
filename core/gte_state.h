// Private to the GTE: the unpacked working copy of one command and the
// saturation/flag arithmetic every command shares.
#pragma once
#include <array>
#include <cstdint>

struct CPUState;

namespace Vandrel::GTE {

struct GTEState {
    int16_t V[3][3];              // V0..V2, each X, Y, Z
    uint32_t SXY0, SXY1, SXY2, SXYP;
    uint16_t SZ0, SZ1, SZ2, SZ3;
    uint32_t RGBC, RGB0, RGB1, RGB2;
    int16_t RT[3][3];
    int32_t TR[3];
    int16_t L[3][3];
    int32_t BK[3];
    int16_t LCM[3][3];            // rows LR, LG, LB
    int32_t FC[3];
    int32_t OFX, OFY;
    uint16_t H;
    int16_t DQA;
    int32_t DQB;
    int16_t ZSF3, ZSF4;
    int16_t IR[4];                // IR0..IR3
    int32_t MAC[4];               // MAC0..MAC3
    uint16_t OTZ;
    int32_t LZCS;
    uint32_t LZCR;
    uint32_t FLAG;
};

// Fields of the command word.
struct GteCmd {
    uint32_t op;   // bits 0-5
    bool lm;       // bit 10: IR floor 0
    int sh;        // bit 19: 12, else 0
    uint32_t word;
};

void gte_unpack(const CPUState* cpu, GTEState& s);
void gte_writeback(CPUState* cpu, const GTEState& s);
uint32_t gte_packed_ir(int16_t ir1, int16_t ir2, int16_t ir3);
uint32_t gte_leading_count(uint32_t v);

enum : uint32_t {
    GTE_FLAG_IR0 = 1u << 12,
    GTE_FLAG_SY2 = 1u << 13,
    GTE_FLAG_SX2 = 1u << 14,
    GTE_FLAG_MAC0_NEG = 1u << 15,
    GTE_FLAG_MAC0_POS = 1u << 16,
    GTE_FLAG_DIV = 1u << 17,
    GTE_FLAG_SZ_OTZ = 1u << 18,
    // Bits 30-23 and 18-13, as the console ORs them: IR3 (22), the colour limits
    // (21-19) and IR0 (12) are raised without setting the summary bit.
    GTE_FLAG_SUMMARY_MASK = 0x7F87E000u,
    GTE_FLAG_SUMMARY = 0x80000000u,
};

// Low 32 bits of a shifted accumulator, as the MAC register keeps it.
inline int32_t mac_word(int64_t v, int sh) { return int32_t(uint32_t(uint64_t(v >> sh))); }

// IR saturation of component i (1..3): floor 0 with lm, else -0x8000.
inline int16_t ir_sat(GTEState& s, int i, int64_t v, bool lm) {
    const int64_t lo = lm ? 0 : -0x8000;
    if (v < lo) {
        s.FLAG |= 1u << (25 - i);
        return int16_t(lo);
    }
    if (v > 0x7FFF) {
        s.FLAG |= 1u << (25 - i);
        return 0x7FFF;
    }
    return int16_t(v);
}

// MAC0 overflow flags of a 64-bit sum; returns its low 32 bits.
inline int32_t mac0_check(GTEState& s, int64_t v) {
    if (v > 0x7FFFFFFFLL)
        s.FLAG |= GTE_FLAG_MAC0_POS;
    else if (v < -0x80000000LL)
        s.FLAG |= GTE_FLAG_MAC0_NEG;
    return int32_t(uint32_t(uint64_t(v)));
}

// Sets MAC_i from a 64-bit sum shifted right by sh, and IR_i from MAC_i.
inline void set_mac_ir(GTEState& s, int i, int64_t acc, int sh, bool lm) {
    s.MAC[i] = mac_word(acc, sh);
    s.IR[i] = ir_sat(s, i, s.MAC[i], lm);
}

// T·0x1000 + M·v per row, in 64 bits with no limit (t may be null: no translation).
inline void mat_vec(const int16_t m[3][3], const int32_t* t, const int16_t v[3], int64_t out[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = (t ? int64_t(t[i]) * 0x1000 : 0) + int64_t(m[i][0]) * v[0] + int64_t(m[i][1]) * v[1] +
                 int64_t(m[i][2]) * v[2];
}

// Command bodies (the decode table routes to them).
void gte_rtps_internal(GTEState& s, const GteCmd& c, const int16_t v[3], bool last);
void gte_nclip(GTEState& s);
void gte_mvmva(GTEState& s, const GteCmd& c);
void gte_op(GTEState& s, const GteCmd& c);
void gte_sqr(GTEState& s, const GteCmd& c);
void gte_avsz(GTEState& s, bool four);
uint32_t gte_divide(GTEState& s, uint32_t h, uint32_t z);
extern const std::array<uint8_t, 257> s_gte_div_table;

void gte_ncs(GTEState& s, const GteCmd& c, const int16_t v[3]);
void gte_nccs(GTEState& s, const GteCmd& c, const int16_t v[3]);
void gte_ncds(GTEState& s, const GteCmd& c, const int16_t v[3]);
void gte_cc(GTEState& s, const GteCmd& c);
void gte_cdp(GTEState& s, const GteCmd& c);
void gte_dpcs(GTEState& s, const GteCmd& c, uint32_t rgb);
void gte_dpcl(GTEState& s, const GteCmd& c);
void gte_intpl(GTEState& s, const GteCmd& c);
void gte_gpf(GTEState& s, const GteCmd& c);
void gte_gpl(GTEState& s, const GteCmd& c);

// Precision and widescreen side of a projection (no effect inside the replay sandbox).
int64_t gte_ws_scale_projection(int64_t p, uint16_t sz3);
void gte_set_caller_ra(uint32_t ra);
void gte_note_projected_vertex(int64_t x, int64_t y, uint16_t sz3, uint32_t sxy);
void gte_nclip_note(int32_t mac0, uint32_t sxy0, uint32_t sxy1, uint32_t sxy2);

}  // namespace Vandrel::GTE
