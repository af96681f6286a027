// GTE register file: read/write rules of the transfers, canonical form, and
// the unpack/write-back of the working copy around a command.
#include "core/cpu_state.h"
#include "core/gte.h"
#include "core/gte_precision.h"
#include "core/gte_state.h"
#include "core/pgxp.h"

namespace Vandrel::GTE {

// Each half passes through uint16_t so that a negative low half does not spill into the high one:
// pair(-1, 2) is 0x0002FFFF.
static inline uint32_t pair(int16_t lo, int16_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; }

// Scales an IR value to 5 bits: 0x800 becomes 16, 0x1000 would be 32 and is limited to 31, and
// negative values become 0.
static inline uint32_t packed_component(int16_t v) {
    if (v <= 0) return 0;
    const uint32_t c = uint32_t(v) >> 7;
    return c > 31 ? 31 : c;
}

uint32_t gte_packed_ir(int16_t ir1, int16_t ir2, int16_t ir3) {
    return packed_component(ir1) | packed_component(ir2) << 5 | packed_component(ir3) << 10;
}

// Counts the leading bits equal to the sign bit by inverting negative input first. 0x00FFFFFF and
// 0xFF000000 both give 8. 0 and 0xFFFFFFFF both leave x at 0, for which __builtin_clz is
// undefined, so 32 is returned directly.
uint32_t gte_leading_count(uint32_t v) {
    const uint32_t x = (v & 0x80000000u) ? ~v : v;
    return x == 0 ? 32u : uint32_t(__builtin_clz(x));
}

static void unpack_matrix(const uint32_t* w, int16_t m[3][3]) {
    // Walks the matrix as nine consecutive elements in row order, two per word with the lower half
    // first. Word 1 thus holds m[0][2] and m[1][0], and the fifth word carries the last element
    // alone.
    int16_t* e = &m[0][0];
    for (int k = 0; k < 4; k++) {
        e[2 * k] = int16_t(w[k]);
        e[2 * k + 1] = int16_t(w[k] >> 16);
    }
    e[8] = int16_t(w[4]);
}

static void pack_matrix(uint32_t* w, const int16_t m[3][3]) {
    const int16_t* e = &m[0][0];
    for (int k = 0; k < 4; k++) w[k] = pair(e[2 * k], e[2 * k + 1]);
    w[4] = uint16_t(e[8]);  // RT33, L33, LB3: zero-extended
}

// Narrows each field to its register width, so stray upper bits in the backing words do not reach
// a command.
void gte_unpack(const CPUState* cpu, GTEState& s) {
    const uint32_t* d = cpu->gte_data;
    const uint32_t* c = cpu->gte_ctrl;
    for (int i = 0; i < 3; i++) {
        s.V[i][0] = int16_t(d[2 * i]);
        s.V[i][1] = int16_t(d[2 * i] >> 16);
        s.V[i][2] = int16_t(d[2 * i + 1]);
    }
    s.SXY0 = d[12];
    s.SXY1 = d[13];
    s.SXY2 = d[14];
    // Taken from register 14 because 15 is merely its mirror.
    s.SXYP = d[14];
    s.SZ0 = uint16_t(d[16]);
    s.SZ1 = uint16_t(d[17]);
    s.SZ2 = uint16_t(d[18]);
    s.SZ3 = uint16_t(d[19]);
    s.RGBC = d[6];
    s.RGB0 = d[20];
    s.RGB1 = d[21];
    s.RGB2 = d[22];
    unpack_matrix(c + 0, s.RT);
    unpack_matrix(c + 8, s.L);
    unpack_matrix(c + 16, s.LCM);
    for (int i = 0; i < 3; i++) {
        // The three vectors sit in the words right after each five-word matrix: 5-7, 13-15 and
        // 21-23.
        s.TR[i] = int32_t(c[5 + i]);
        s.BK[i] = int32_t(c[13 + i]);
        s.FC[i] = int32_t(c[21 + i]);
    }
    s.OFX = int32_t(c[24]);
    s.OFY = int32_t(c[25]);
    s.H = uint16_t(c[26]);
    s.DQA = int16_t(c[27]);
    s.DQB = int32_t(c[28]);
    s.ZSF3 = int16_t(c[29]);
    s.ZSF4 = int16_t(c[30]);
    for (int i = 0; i < 4; i++) {
        s.IR[i] = int16_t(d[8 + i]);
        s.MAC[i] = int32_t(d[24 + i]);
    }
    s.OTZ = uint16_t(d[7]);
    s.LZCS = int32_t(d[30]);
    s.LZCR = gte_leading_count(d[30]);
    s.FLAG = c[31] & 0x7FFFF000u;
}

// Stores the working copy in the same form gte_cpu_canonicalize_backing produces, so the two must
// be changed together. Registers 15, 28, 29 and 31 are derived again from their sources and not
// carried over.
void gte_writeback(CPUState* cpu, const GTEState& s) {
    uint32_t* d = cpu->gte_data;
    uint32_t* c = cpu->gte_ctrl;
    for (int i = 0; i < 3; i++) {
        d[2 * i] = pair(s.V[i][0], s.V[i][1]);
        d[2 * i + 1] = uint16_t(s.V[i][2]);  // VZ: zero-extended
    }
    d[6] = s.RGBC;
    d[7] = s.OTZ;
    for (int i = 0; i < 4; i++) {
        d[8 + i] = uint32_t(int32_t(s.IR[i]));
        d[24 + i] = uint32_t(s.MAC[i]);
    }
    d[12] = s.SXY0;
    d[13] = s.SXY1;
    d[14] = s.SXY2;
    d[15] = s.SXY2;
    d[16] = s.SZ0;
    d[17] = s.SZ1;
    d[18] = s.SZ2;
    d[19] = s.SZ3;
    d[20] = s.RGB0;
    d[21] = s.RGB1;
    d[22] = s.RGB2;
    d[23] = 0;
    d[28] = d[29] = gte_packed_ir(s.IR[1], s.IR[2], s.IR[3]);
    d[30] = uint32_t(s.LZCS);
    d[31] = gte_leading_count(uint32_t(s.LZCS));
    pack_matrix(c + 0, s.RT);
    pack_matrix(c + 8, s.L);
    pack_matrix(c + 16, s.LCM);
    for (int i = 0; i < 3; i++) {
        c[5 + i] = uint32_t(s.TR[i]);
        c[13 + i] = uint32_t(s.BK[i]);
        c[21 + i] = uint32_t(s.FC[i]);
    }
    c[24] = uint32_t(s.OFX);
    c[25] = uint32_t(s.OFY);
    c[26] = s.H;
    // Signed 16-bit controls are stored sign-extended, H above zero-extended: 0x8000 becomes
    // 0xFFFF8000 here but stays 0x00008000 in register 26.
    c[27] = uint32_t(int32_t(s.DQA));
    c[28] = uint32_t(s.DQB);
    c[29] = uint32_t(int32_t(s.ZSF3));
    c[30] = uint32_t(int32_t(s.ZSF4));
    c[31] = s.FLAG;
}

}  // namespace Vandrel::GTE

using namespace Vandrel::GTE;

static inline uint32_t sext16w(uint32_t v) { return uint32_t(int32_t(int16_t(uint16_t(v)))); }

static inline void refresh_packed_ir(uint32_t* d) {
    d[28] = d[29] = gte_packed_ir(int16_t(d[9]), int16_t(d[10]), int16_t(d[11]));
}

// Brings the backing words to the values the read functions would return. Running it twice changes
// nothing further.
void gte_cpu_canonicalize_backing(CPUState* cpu) {
    uint32_t* d = cpu->gte_data;
    uint32_t* c = cpu->gte_ctrl;
    for (int r : {1, 3, 5, 7, 16, 17, 18, 19}) d[r] &= 0xFFFFu;
    for (int r : {8, 9, 10, 11}) d[r] = sext16w(d[r]);
    d[15] = d[14];
    d[23] = 0;
    refresh_packed_ir(d);
    d[31] = gte_leading_count(d[30]);
    // Controls 4, 12 and 20 hold the ninth matrix element alone, which is kept zero-extended
    // although the element is signed.
    for (int r : {4, 12, 20, 26}) c[r] &= 0xFFFFu;
    for (int r : {27, 29, 30}) c[r] = sext16w(c[r]);
}

void gte_canonicalize_cpu_state(CPUState* cpu) {
    gte_cpu_canonicalize_backing(cpu);
    // Precise positions gathered for the earlier register contents must not be matched against the
    // new ones.
    gte_precision_timeline_invalidate();
}

uint32_t gte_read_data(CPUState* cpu, uint32_t r) {
    // Only the low 8 bits select, so 0x10E reads register 14, while 32-255 read as 0. Derived
    // registers are computed on the spot, which keeps the result right even if the backing is not
    // canonical.
    r &= 0xFF;
    const uint32_t* d = cpu->gte_data;
    switch (r) {
    case 1: case 3: case 5: case 7: case 16: case 17: case 18: case 19:
        return d[r] & 0xFFFFu;
    case 8: case 9: case 10: case 11:
        return sext16w(d[r]);
    case 15:
        return d[14];
    case 23:
        return 0;
    case 28: case 29:
        return gte_packed_ir(int16_t(d[9]), int16_t(d[10]), int16_t(d[11]));
    case 31:
        return gte_leading_count(d[30]);
    default:
        return r < 32 ? d[r] : 0;
    }
}

uint32_t gte_read_ctrl(CPUState* cpu, uint32_t r) {
    const uint32_t* c = cpu->gte_ctrl;
    switch (r) {
    case 4: case 12: case 20: case 26:
        return c[r] & 0xFFFFu;
    case 27: case 29: case 30:
        return sext16w(c[r]);
    default:
        return r < 32 ? c[r] : 0;
    }
}

// A screen-XY register written by a transfer carries no precise position.
static inline void sxy_shadow_plain(uint32_t r, uint32_t v) {
    if (!gte_replay_sandbox_active()) pgxp_gte_reg_written(r, v);
}

void gte_write_data(CPUState* cpu, uint32_t r, uint32_t v) {
    if (r > 31) return;
    // Normalises the whole file first, so that after any transfer all registers are canonical and
    // not just the one written.
    gte_cpu_canonicalize_backing(cpu);
    uint32_t* d = cpu->gte_data;
    switch (r) {
    case 1: case 3: case 5: case 7: case 16: case 17: case 18: case 19:
        d[r] = v & 0xFFFFu;
        break;
    case 8:
        d[r] = sext16w(v);
        break;
    // IR1-IR3 feed the packed colour in registers 28 and 29, which must follow at once. IR0 has no
    // part in it and needs no refresh.
    case 9: case 10: case 11:
        d[r] = sext16w(v);
        refresh_packed_ir(d);
        break;
    case 12: case 13:
        d[r] = v;
        sxy_shadow_plain(r, v);
        break;
    case 14:
        d[14] = d[15] = v;
        sxy_shadow_plain(14, v);
        sxy_shadow_plain(15, v);
        break;
    case 15:
        // A write to 15 pushes the queue: 12 takes 13, 13 takes 14, and the new value lands in
        // both 14 and 15. The moves run oldest first so that nothing is overwritten before it is
        // copied.
        d[12] = d[13];
        d[13] = d[14];
        d[14] = d[15] = v;
        sxy_shadow_plain(14, v);
        sxy_shadow_plain(15, v);
        break;
    case 23:
        d[23] = 0;
        break;
    case 28:
        // Each 5-bit field expands into an IR register, so 31 becomes 0xF80. Packing would shift
        // it back to the same 5 bits, so the masked input can be stored in 28 and 29 directly.
        d[9] = (v & 0x1F) << 7;
        d[10] = ((v >> 5) & 0x1F) << 7;
        d[11] = ((v >> 10) & 0x1F) << 7;
        d[28] = d[29] = v & 0x7FFF;
        break;
    case 29:
        // The written value is discarded; the register keeps showing the colour derived from IR.
        // Register 31 below likewise follows register 30 only.
        refresh_packed_ir(d);
        break;
    case 30:
        d[30] = v;
        d[31] = gte_leading_count(v);
        break;
    case 31:
        d[31] = gte_leading_count(d[30]);
        break;
    default:
        d[r] = v;
        break;
    }
}

void gte_write_ctrl(CPUState* cpu, uint32_t r, uint32_t v) {
    if (r > 31) return;
    gte_cpu_canonicalize_backing(cpu);
    uint32_t* c = cpu->gte_ctrl;
    switch (r) {
    case 4: case 12: case 20: case 26:
        c[r] = v & 0xFFFFu;
        break;
    case 27: case 29: case 30:
        c[r] = sext16w(v);
        break;
    case 31:  // bits 0-11 and the summary bit are cleared; the summary is not derived again
        c[31] = v & 0x7FFFF000u;
        break;
    default:
        c[r] = v;
        break;
    }
}
