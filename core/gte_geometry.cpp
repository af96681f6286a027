// GTE command execution and the geometry commands: perspective projection
// with the table-driven division, NCLIP, AVSZ3/4, MVMVA, OP and SQR.
#include <array>
#include <cstdio>

#include "core/cpu_state.h"
#include "core/device_ports.h"
#include "core/fatal_halt.h"
#include "core/gte.h"
#include "core/gte_precision.h"
#include "core/gte_state.h"
#include "core/psx_interlock.h"

namespace Vandrel::GTE {

// Reciprocal seed table of the hardware division: entry i =
// max(0, ((0x40000 / (i + 0x100) + 1) / 2) - 0x101).
static constexpr std::array<uint8_t, 257> make_div_table() {
    std::array<uint8_t, 257> t{};
    for (int i = 0; i < 257; i++) {
        const int v = ((0x40000 / (i + 0x100) + 1) / 2) - 0x101;
        // Entries fall as i grows. Entry 0 is (0x400 + 1) / 2 - 0x101 = 0xFF, entry 255 is exactly
        // 0, and entry 256 alone comes out at -1, so the clamp is what keeps it from wrapping to
        // 0xFF in a uint8_t.
        t[i] = uint8_t(v < 0 ? 0 : v);
    }
    return t;
}
// constinit makes the build fail if the table ever needs run-time initialisation, so it is ready
// before any static constructor could divide.
constinit const std::array<uint8_t, 257> s_gte_div_table = make_div_table();

// H / SZ3 in 1.16 fixed point by one Newton-Raphson refinement of the table seed.
uint32_t gte_divide(GTEState& s, uint32_t h, uint32_t z) {
    // This test also takes z == 0, since h >= 0 holds for any unsigned h. The __builtin_clz below
    // is undefined for zero, so the test must come first. The saturated result is just under 2.0.
    if (h >= 2 * z) {
        s.FLAG |= GTE_FLAG_DIV;
        return 0x1FFFF;
    }
    // Normalises z, which must fit 16 bits, so that d lies in 0x8000-0xFFFF. The table index (d -
    // 0x7FC0) >> 7 then runs from 0 to 256, exactly the table's extent. h is shifted by the same
    // amount, which leaves the quotient unchanged.
    const int shift = __builtin_clz(z) - 16;
    const uint64_t num = uint64_t(h) << shift;
    const uint32_t d = z << shift;
    const uint32_t u = uint32_t(s_gte_div_table[(d - 0x7FC0) >> 7]) + 0x101;
    // With h = z = 1, d is 0x8000 and u is 0x200. That gives e = 0x10000, f = 0x20000 and n =
    // 0x10000, which is 1.0.
    const uint32_t e = (0x2000080u - d * u) >> 8;
    const uint32_t f = (0x80u + e * u) >> 8;
    const uint64_t n = (num * f + 0x8000) >> 16;
    // Rounding can carry a quotient near 2.0 over the limit; it is capped here without raising the
    // divide flag.
    return n > 0x1FFFF ? 0x1FFFF : uint32_t(n);
}

// Drops the 16 fraction bits of a 16.16 screen sum, rounding down, and limits the rest to
// -1024..1023. A sum of 1023.5 becomes 1023 without a flag, while 1024.0 is limited and raises the
// flag passed in.
static inline int32_t screen_sat(GTEState& s, int64_t v, uint32_t flag) {
    const int64_t c = v >> 16;
    if (c < -0x400) {
        s.FLAG |= flag;
        return -0x400;
    }
    if (c > 0x3FF) {
        s.FLAG |= flag;
        return 0x3FF;
    }
    return int32_t(c);
}

// Projects one vertex and pushes its depth and screen position onto the SZ and SXY queues. The
// triple command calls it once per vertex and sets last only for the third, so MAC0 and IR0 come
// from that vertex alone.
void gte_rtps_internal(GTEState& s, const GteCmd& c, const int16_t v[3], bool last) {
    // 64-bit sums; the MAC registers keep the low 32 bits and no MAC flag is raised.
    int64_t sum[3];
    mat_vec(s.RT, s.TR, v, sum);
    s.MAC[1] = mac_word(sum[0], c.sh);
    s.MAC[2] = mac_word(sum[1], c.sh);
    s.MAC[3] = mac_word(sum[2], c.sh);
    s.IR[1] = ir_sat(s, 1, s.MAC[1], c.lm);
    s.IR[2] = ir_sat(s, 2, s.MAC[2], c.lm);

    // IR3 is limited from MAC3, but its flag follows the depth Z' = sum >> 12.
    const int32_t z = int32_t(uint32_t(uint64_t(sum[2] >> 12)));
    // With sh 0 a sum of 0x10000 limits IR3 to 0x7FFF, yet z is only 0x10 and bit 22 stays clear.
    // The flag test also ignores lm, so a small negative depth forced to 0 raises nothing.
    const int32_t floor3 = c.lm ? 0 : -0x8000;
    s.IR[3] = int16_t(s.MAC[3] < floor3 ? floor3 : s.MAC[3] > 0x7FFF ? 0x7FFF : s.MAC[3]);
    if (z < -0x8000 || z > 0x7FFF) s.FLAG |= 1u << 22;

    // The queue moves oldest first; storing the new depth before these moves would lose the
    // previous SZ3.
    s.SZ0 = s.SZ1;
    s.SZ1 = s.SZ2;
    s.SZ2 = s.SZ3;
    // A negative depth is stored as 0, which then makes the division below saturate and raise its
    // own flag.
    if (z < 0) {
        s.SZ3 = 0;
        s.FLAG |= GTE_FLAG_SZ_OTZ;
    } else if (z > 0xFFFF) {
        s.SZ3 = 0xFFFF;
        s.FLAG |= GTE_FLAG_SZ_OTZ;
    } else {
        s.SZ3 = uint16_t(z);
    }

    const uint32_t n = gte_divide(s, s.H, s.SZ3);
    // Only X goes through the display scaling, and it does so before OFX is added, so the picture
    // narrows about the projection centre and not about the left screen edge.
    const int64_t p = gte_ws_scale_projection(int64_t(s.IR[1]) * n, s.SZ3);
    const int64_t x = p + s.OFX;
    const int64_t y = int64_t(s.IR[2]) * n + s.OFY;
    // The screen sums only saturate SX/SY: they raise no MAC0 flag and leave MAC0 alone.
    const int32_t sx = screen_sat(s, x, GTE_FLAG_SX2);
    const int32_t sy = screen_sat(s, y, GTE_FLAG_SY2);
    s.SXY0 = s.SXY1;
    s.SXY1 = s.SXY2;
    // The mask keeps the sign bits of a negative SX out of the SY half. SXYP mirrors the newest
    // entry.
    s.SXY2 = s.SXYP = uint32_t(sy) << 16 | (uint32_t(sx) & 0xFFFF);
    // The trackers receive the 16.16 sums as they were before saturation, together with the packed
    // word the guest will see.
    gte_note_projected_vertex(x, y, s.SZ3, s.SXY2);

    if (last) {
        const int64_t m = int64_t(s.DQA) * n + s.DQB;  // depth cue: MAC0 flags 16/15, IR0 flag 12
        s.MAC[0] = mac0_check(s, m);
        // IR0 is taken from the 64-bit sum and not from MAC0, so a sum too large for 32 bits still
        // saturates towards its true sign.
        const int64_t ir0 = m >> 12;
        if (ir0 < 0) {
            s.IR[0] = 0;
            s.FLAG |= GTE_FLAG_IR0;
        } else if (ir0 > 0x1000) {
            s.IR[0] = 0x1000;
            s.FLAG |= GTE_FLAG_IR0;
        } else {
            s.IR[0] = int16_t(ir0);
        }
    }
}

static inline int32_t sx_of(uint32_t w) { return int16_t(w); }
static inline int32_t sy_of(uint32_t w) { return int16_t(w >> 16); }

// Computes twice the signed area of the triangle held in the SXY queue, so the sign tells the
// winding. Points (0,0), (10,0), (0,10) give 10 * (10 - 0) = 100. The inputs are widened to 64
// bits because full 16-bit coordinates can exceed 32 bits here.
void gte_nclip(GTEState& s) {
    const int64_t x0 = sx_of(s.SXY0), y0 = sy_of(s.SXY0);
    const int64_t x1 = sx_of(s.SXY1), y1 = sy_of(s.SXY1);
    const int64_t x2 = sx_of(s.SXY2), y2 = sy_of(s.SXY2);
    s.MAC[0] = mac0_check(s, x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1));
    // Follows the MAC0 store because the note keeps that value, to recognise it later when the
    // guest branches on its sign.
    gte_nclip_note(s.MAC[0], s.SXY0, s.SXY1, s.SXY2);
}

// OTZ is the depth sum times a scale factor, shifted down by 12. With ZSF4 = 0x400 and four depths
// of 100 that is 400 * 1024 >> 12 = 100. The four-depth form includes SZ0; the other leaves out
// this oldest entry.
void gte_avsz(GTEState& s, bool four) {
    const int64_t m = four ? int64_t(s.ZSF4) * (int64_t(s.SZ0) + s.SZ1 + s.SZ2 + s.SZ3)
                           : int64_t(s.ZSF3) * (int64_t(s.SZ1) + s.SZ2 + s.SZ3);
    s.MAC[0] = mac0_check(s, m);
    const int64_t otz = m >> 12;
    if (otz < 0) {
        s.OTZ = 0;
        s.FLAG |= GTE_FLAG_SZ_OTZ;
    } else if (otz > 0xFFFF) {
        s.OTZ = 0xFFFF;
        s.FLAG |= GTE_FLAG_SZ_OTZ;
    } else {
        s.OTZ = uint16_t(otz);
    }
}

void gte_mvmva(GTEState& s, const GteCmd& c) {
    const uint32_t mx = (c.word >> 17) & 3, vx = (c.word >> 15) & 3, tx = (c.word >> 13) & 3;
    int16_t vec[3];
    // Vector selector 3 takes IR1-IR3 as input. All three sums are complete before the loop below
    // stores results, so a row never sees another row's output.
    if (vx == 3) {
        vec[0] = s.IR[1];
        vec[1] = s.IR[2];
        vec[2] = s.IR[3];
    } else {
        vec[0] = s.V[vx][0];
        vec[1] = s.V[vx][1];
        vec[2] = s.V[vx][2];
    }
    // Matrix field 3 is the zero matrix and translation field 3 none; the far colour
    // is an ordinary translation.
    static constexpr int16_t k_zero[3][3] = {};
    const int16_t(*m)[3] = mx == 0 ? s.RT : mx == 1 ? s.L : mx == 2 ? s.LCM : k_zero;
    const int32_t* t = tx == 0 ? s.TR : tx == 1 ? s.BK : tx == 2 ? s.FC : nullptr;
    int64_t sum[3];
    mat_vec(m, t, vec, sum);
    for (int i = 1; i <= 3; i++) {
        // Only the unshifted form keeps the accumulator check, at +-2^35.
        if (c.sh == 0) {
            // Rows 1, 2 and 3 use bits 30, 29, 28 for positive overflow and 27, 26, 25 for
            // negative. The range is asymmetric: +2^35 itself raises a flag, -2^35 does not.
            if (sum[i - 1] >= (int64_t(1) << 35))
                s.FLAG |= 1u << (31 - i);
            else if (sum[i - 1] < -(int64_t(1) << 35))
                s.FLAG |= 1u << (28 - i);
        }
        set_mac_ir(s, i, sum[i - 1], c.sh, c.lm);
    }
}

// Cross product of the rotation matrix diagonal with IR. The IR values are copied first because
// each set_mac_ir call replaces an IR register that the later rows still need.
void gte_op(GTEState& s, const GteCmd& c) {
    const int64_t d1 = s.RT[0][0], d2 = s.RT[1][1], d3 = s.RT[2][2];
    const int64_t ir1 = s.IR[1], ir2 = s.IR[2], ir3 = s.IR[3];
    set_mac_ir(s, 1, ir3 * d2 - ir2 * d3, c.sh, c.lm);
    set_mac_ir(s, 2, ir1 * d3 - ir3 * d1, c.sh, c.lm);
    set_mac_ir(s, 3, ir2 * d1 - ir1 * d2, c.sh, c.lm);
}

void gte_sqr(GTEState& s, const GteCmd& c) {
    // Unlike in gte_op no copies are needed: each round reads only the register it is about to
    // replace.
    for (int i = 1; i <= 3; i++) set_mac_ir(s, i, int64_t(s.IR[i]) * s.IR[i], c.sh, c.lm);
}

}  // namespace Vandrel::GTE

using namespace Vandrel::GTE;

static uint32_t no_insn_address(uint32_t, const void*) { return 0; }
static GteInsnAddressSource s_insn_address = no_insn_address;

// A null source restores the default, so the pointer can be called without a check.
void gte_set_insn_address_source(GteInsnAddressSource source) { s_insn_address = source ? source : no_insn_address; }

// pc 0: the address could not be told.
[[noreturn]] static void gte_unassigned(uint32_t cmd, uint32_t pc) {
    char msg[128];
    if (pc) {
        std::snprintf(msg, sizeof msg, "GTE unassigned command 0x%02X (command word 0x%07X) at guest pc 0x%08X",
                      cmd & 0x3F, cmd & 0x1FFFFFF, pc);
    } else {
        std::snprintf(msg, sizeof msg, "GTE unassigned command 0x%02X (command word 0x%07X) at an unknown guest pc",
                      cmd & 0x3F, cmd & 0x1FFFFFF);
    }
    psx_fatal_halt(msg);
}

// One bit per command number. It must stay in step with the switch in gte_run, which has no
// default: a number set here without a case would pass through unpack and write-back without
// computing anything.
static constexpr uint64_t k_assigned_ops = (1ull << 0x01) | (1ull << 0x06) | (1ull << 0x0C) | (1ull << 0x10) |
                                           (1ull << 0x11) | (1ull << 0x12) | (1ull << 0x13) | (1ull << 0x14) |
                                           (1ull << 0x16) | (1ull << 0x1B) | (1ull << 0x1C) | (1ull << 0x1E) |
                                           (1ull << 0x20) | (1ull << 0x28) | (1ull << 0x29) | (1ull << 0x2A) |
                                           (1ull << 0x2D) | (1ull << 0x2E) | (1ull << 0x30) | (1ull << 0x3D) |
                                           (1ull << 0x3E) | (1ull << 0x3F);

static bool gte_assigned(uint32_t cmd) { return (k_assigned_ops >> (cmd & 0x3F)) & 1; }

// Inlined into both entry points: a call between them measurably slows every command.
[[gnu::always_inline]] static inline void gte_run(CPUState* cpu, uint32_t cmd) {
    // Splits the word: bits 0-5 the command, bit 10 lm, bit 19 the shift of 12 or 0. For 0x0180001
    // that is command 1, lm false, shift 12.
    const GteCmd c{cmd & 0x3F, ((cmd >> 10) & 1) != 0, ((cmd >> 19) & 1) ? 12 : 0, cmd & 0x1FFFFFF};
    GTEState s;
    gte_unpack(cpu, s);
    // Cleared after the unpack, which loads the previous FLAG. Flags then gather over one whole
    // command, including all three vertices of a triple one.
    s.FLAG = 0;
    // Has to precede the switch, because the X scaling compares this address while the vertices
    // are being projected.
    if (c.op == 0x01 || c.op == 0x30) {
        // The projection routine's return address names the call site for the dome match and probe.
        gte_set_caller_ra(cpu->gpr[31]);
        if (!gte_replay_sandbox_active()) g_psx_gpu_ops.ws_note_gte_project(c.op == 0x01 ? 1 : 3);
    }

    switch (c.op) {
    case 0x01: gte_rtps_internal(s, c, s.V[0], true); break;
    case 0x06: gte_nclip(s); break;
    case 0x0C: gte_op(s, c); break;
    case 0x10: gte_dpcs(s, c, s.RGBC); break;
    case 0x11: gte_intpl(s, c); break;
    case 0x12: gte_mvmva(s, c); break;
    case 0x13: gte_ncds(s, c, s.V[0]); break;
    case 0x14: gte_cdp(s, c); break;
    case 0x16:
        for (int i = 0; i < 3; i++) gte_ncds(s, c, s.V[i]);
        break;
    case 0x1B: gte_nccs(s, c, s.V[0]); break;
    case 0x1C: gte_cc(s, c); break;
    case 0x1E: gte_ncs(s, c, s.V[0]); break;
    case 0x20:
        for (int i = 0; i < 3; i++) gte_ncs(s, c, s.V[i]);
        break;
    case 0x28: gte_sqr(s, c); break;
    case 0x29: gte_dpcl(s, c); break;
    case 0x2A:
        // RGB0 is read afresh each round, so when a round pushes the colour queue, the next colour
        // is the one standing there.
        for (int i = 0; i < 3; i++) gte_dpcs(s, c, s.RGB0);
        break;
    case 0x2D: gte_avsz(s, false); break;
    case 0x2E: gte_avsz(s, true); break;
    case 0x30:
        gte_rtps_internal(s, c, s.V[0], false);
        gte_rtps_internal(s, c, s.V[1], false);
        gte_rtps_internal(s, c, s.V[2], true);
        break;
    case 0x3D: gte_gpf(s, c); break;
    case 0x3E: gte_gpl(s, c); break;
    case 0x3F:
        for (int i = 0; i < 3; i++) gte_nccs(s, c, s.V[i]);
        break;
    }
    // The summary is derived once, after every step has added its flags and before FLAG is written
    // back.
    if (s.FLAG & GTE_FLAG_SUMMARY_MASK) s.FLAG |= GTE_FLAG_SUMMARY;
    gte_writeback(cpu, s);
    psx_gte_set(cpu, psx_gte_cmd_latency(cmd));
}

// Not inlined: the return address must be the generated caller's.
[[gnu::noinline]] void gte_execute(CPUState* cpu, uint32_t cmd) {
    if (__builtin_expect(!gte_assigned(cmd), 0)) {
        // Rebuilds the full COP2 instruction word from the 25 command bits, so the source can look
        // it up together with the host return address. The halt comes before any guest register
        // changes.
        gte_unassigned(cmd, s_insn_address(0x4A000000u | (cmd & 0x1FFFFFFu), __builtin_return_address(0)));
    }
    gte_run(cpu, cmd);
}

// For callers that already know the guest pc; it does without the return-address lookup of
// gte_execute.
void gte_execute_at(CPUState* cpu, uint32_t cmd, uint32_t pc) {
    if (__builtin_expect(!gte_assigned(cmd), 0)) gte_unassigned(cmd, pc);
    gte_run(cpu, cmd);
}
