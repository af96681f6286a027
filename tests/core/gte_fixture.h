// A zeroed CPUState with short helpers for GTE register writes and commands.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "core/cpu_state.h"
#include "core/gte.h"
#include "core/gte_precision.h"

// Command word bits.
constexpr uint32_t GTE_SF = 1u << 19;
constexpr uint32_t GTE_LM = 1u << 10;
// Each command number fits the low six bits, so flags and operand fields can be ORed in above it.
constexpr uint32_t GTE_RTPS = 0x01, GTE_NCLIP = 0x06, GTE_OP = 0x0C, GTE_DPCS = 0x10, GTE_INTPL = 0x11,
                   GTE_MVMVA = 0x12, GTE_NCDS = 0x13, GTE_CDP = 0x14, GTE_NCDT = 0x16, GTE_NCCS = 0x1B,
                   GTE_CC = 0x1C, GTE_NCS = 0x1E, GTE_NCT = 0x20, GTE_SQR = 0x28, GTE_DPCL = 0x29,
                   GTE_DPCT = 0x2A, GTE_AVSZ3 = 0x2D, GTE_AVSZ4 = 0x2E, GTE_RTPT = 0x30, GTE_GPF = 0x3D,
                   GTE_GPL = 0x3E, GTE_NCCT = 0x3F;
// Nothing is masked: an argument above 3 spills into the next field. mvmva(1, 2, 3) gives 0x36012;
// sf and lm stay clear unless the caller ORs them in.
inline uint32_t mvmva(uint32_t mx, uint32_t v, uint32_t tx) { return GTE_MVMVA | mx << 17 | v << 15 | tx << 13; }

// Data register numbers.
enum : uint32_t {
    D_VXY0 = 0, D_VZ0 = 1, D_VXY1 = 2, D_VZ1 = 3, D_VXY2 = 4, D_VZ2 = 5, D_RGBC = 6, D_OTZ = 7,
    D_IR0 = 8, D_IR1 = 9, D_IR2 = 10, D_IR3 = 11, D_SXY0 = 12, D_SXY1 = 13, D_SXY2 = 14, D_SXYP = 15,
    D_SZ0 = 16, D_SZ1 = 17, D_SZ2 = 18, D_SZ3 = 19, D_RGB0 = 20, D_RGB1 = 21, D_RGB2 = 22, D_RES1 = 23,
    D_MAC0 = 24, D_MAC1 = 25, D_MAC2 = 26, D_MAC3 = 27, D_IRGB = 28, D_ORGB = 29, D_LZCS = 30, D_LZCR = 31,
};
// Control register numbers.
enum : uint32_t {
    C_RT11RT12 = 0, C_RT13RT21 = 1, C_RT22RT23 = 2, C_RT31RT32 = 3, C_RT33 = 4, C_TRX = 5, C_TRY = 6, C_TRZ = 7,
    C_L11L12 = 8, C_L13L21 = 9, C_L22L23 = 10, C_L31L32 = 11, C_L33 = 12, C_RBK = 13, C_GBK = 14, C_BBK = 15,
    C_LR1LR2 = 16, C_LR3LG1 = 17, C_LG2LG3 = 18, C_LB1LB2 = 19, C_LB3 = 20, C_RFC = 21, C_GFC = 22, C_BFC = 23,
    C_OFX = 24, C_OFY = 25, C_H = 26, C_DQA = 27, C_DQB = 28, C_ZSF3 = 29, C_ZSF4 = 30, C_FLAG = 31,
};

// The uint16_t casts drop the sign extension, so a negative low half cannot overwrite the high
// one: pair16(-1, 2) is 0x0002FFFF.
constexpr uint32_t pair16(int32_t lo, int32_t hi) { return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16; }
constexpr uint32_t bit(int n) { return 1u << n; }

// GoogleTest builds a new fixture for each test, so registers start at zero every time. The
// helpers go through the GTE's own read and write functions, so any conversion those make applies
// here too.
class GteTest : public ::testing::Test {
protected:
    // Projections unscaled: a 4:3 display, no far-vertex suppression and no dome.
    GteTest() {
        // These settings are held outside cpu, so a fresh CPUState would not undo what an earlier
        // test chose.
        gte_set_display_aspect(4, 3);
        gte_ws_set_suppress(0);
        gte_ws_set_dome_expand(0, 4, 3);
    }
    CPUState cpu{};

    void data(uint32_t r, uint32_t v) { gte_write_data(&cpu, r, v); }
    void ctrl(uint32_t r, uint32_t v) { gte_write_ctrl(&cpu, r, v); }
    uint32_t d(uint32_t r) { return gte_read_data(&cpu, r); }
    uint32_t c(uint32_t r) { return gte_read_ctrl(&cpu, r); }
    int32_t ds(uint32_t r) { return int32_t(d(r)); }
    void run(uint32_t cmd) { gte_execute(&cpu, cmd); }
    uint32_t flag() { return c(C_FLAG); }

    // Matrix at control registers base..base+4 from its nine entries in row order.
    void matrix(uint32_t base, int32_t m11, int32_t m12, int32_t m13, int32_t m21, int32_t m22, int32_t m23,
                int32_t m31, int32_t m32, int32_t m33) {
        ctrl(base + 0, pair16(m11, m12));
        // The packing runs across rows: m13 shares its word with m21. The ninth entry has no
        // partner and is written as a full sign-extended word.
        ctrl(base + 1, pair16(m13, m21));
        ctrl(base + 2, pair16(m22, m23));
        ctrl(base + 3, pair16(m31, m32));
        ctrl(base + 4, uint32_t(m33));
    }
    // 0x1000 is 1.0 in the 4.12 fixed-point format of matrix entries.
    void identity(uint32_t base) { matrix(base, 0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000); }
    // Vector i takes data registers 2i and 2i+1, so i must be 0 to 2; 3 would write D_RGBC and
    // D_OTZ.
    void vec(int i, int32_t x, int32_t y, int32_t z) {
        data(2 * i, pair16(x, y));
        data(2 * i + 1, uint32_t(z));
    }
    // IR0 keeps its value; a test that needs it sets D_IR0 itself.
    void ir(int32_t ir1, int32_t ir2, int32_t ir3) {
        data(D_IR1, uint32_t(ir1));
        data(D_IR2, uint32_t(ir2));
        data(D_IR3, uint32_t(ir3));
    }
    // For control registers that come in threes, one full word each, such as those from C_TRX,
    // C_RBK or C_RFC.
    void triple(uint32_t base, int32_t a, int32_t b, int32_t c3) {
        ctrl(base, uint32_t(a));
        ctrl(base + 1, uint32_t(b));
        ctrl(base + 2, uint32_t(c3));
    }
};
