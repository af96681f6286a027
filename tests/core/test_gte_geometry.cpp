// GTE geometry commands against vectors worked out by hand: projection with the
// table division, NCLIP, AVSZ, MVMVA, OP, SQR, and the FLAG summary.
#include <cmath>
#include <cstring>

#include "core/gte_state.h"
#include "core/psx_cycles.h"
#include "tests/core/gte_fixture.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/spy.h"

using Vandrel::GTE::GTEState;

TEST(GteDivision, TableMatchesItsIterativeConstruction) {
    // Three refinement steps of a first guess per entry, in unsigned 32-bit.
    for (uint32_t i = 0; i < 256; i++) {
        // The loop is Newton's iteration toward 2^18 / dd. At i = 0, dd is 256 and g runs 768,
        // 960, 1020, 1023; the rounding then gives 511, and the cast to 8 bits drops the 0x100
        // part, leaving the 0xFF checked in head below.
        const uint32_t dd = 0x100 + i;
        uint32_t g = 768 - i;
        for (int k = 0; k < 3; k++) g = ((0x80000u - dd * g) * g) >> 18;
        EXPECT_EQ(Vandrel::GTE::s_gte_div_table[i], uint8_t(((g + 1) >> 1) - 1)) << i;
    }
    // Index 256 is a valid slot holding a copy of entry 255, so the table must stay longer than
    // the 256 constructed values.
    EXPECT_EQ(Vandrel::GTE::s_gte_div_table[256], Vandrel::GTE::s_gte_div_table[255]);
    const uint8_t head[] = {0xFF, 0xFD, 0xFB, 0xF9};
    EXPECT_EQ(0, memcmp(Vandrel::GTE::s_gte_div_table.data(), head, 4));
    // A stored 0 means 256 with its top bit dropped: at i = 254 the guess 514 is already stable,
    // and (515 >> 1) - 1 = 256.
    EXPECT_EQ(Vandrel::GTE::s_gte_div_table[254], 0);
}

// Quotients are 16.16, so 200 / 1000 gives 0x3333. Once h reaches 2 · z the result is pinned to
// 0x1FFFF and flagged: 0x1000 over 0x801 is just inside, over 0x800 just outside, and 0 / 0
// overflows because 0 >= 0. The table method is approximate, hence 0xFFFF / 0xFFFF ends one short
// of 0x10000.
TEST(GteDivision, KnownQuotients) {
    struct Case {
        uint32_t h, z, n;
        bool overflow;
    } cases[] = {
        {0x100, 0x100, 0x10000, false}, {0xC8, 0x3E8, 0x3333, false},   {0xFFFF, 0xFFFF, 0xFFFF, false},
        {0x1000, 0x801, 0x1FFC0, false}, {0x1000, 0x800, 0x1FFFF, true}, {0, 0, 0x1FFFF, true},
        {0, 1, 0, false},                {1, 1, 0x10000, false},         {500, 2000, 0x4000, false},
    };
    for (const Case& k : cases) {
        GTEState s{};
        EXPECT_EQ(Vandrel::GTE::gte_divide(s, k.h, k.z), k.n) << k.h << "/" << k.z;
        // The divide raises bit 17 without the summary bit 31, which shows up once a whole command
        // has run, as in RtpsBehindTheViewer.
        EXPECT_EQ(s.FLAG, k.overflow ? bit(17) : 0u) << k.h << "/" << k.z;
    }
}

TEST(GteDivision, StaysCloseToTheTrueQuotient) {
    for (uint32_t z = 1; z <= 0xFFFF; z += 7)
        for (uint32_t h : {1u, 0x155u, 0x1000u, 0x7FFFu, 0xFFFFu}) {
            // Such pairs return the pinned 0x1FFFF, so comparing them with the true quotient would
            // mean nothing. The tolerance below is 3 units of 1/65536.
            if (h >= 2 * z) continue;
            GTEState s{};
            const double exact = double(h) * 65536.0 / z;
            EXPECT_LE(std::fabs(Vandrel::GTE::gte_divide(s, h, z) - exact), 3.0) << h << "/" << z;
        }
}

// The identity rotation makes MAC1 to MAC3 the vertex plus TR when sf is set, so expected values
// can be worked out by hand. Offsets are 16.16, which puts the screen centre at (160, 120). Tests
// that need other values overwrite these registers after SetUp.
class GteGeometry : public GteTest {
protected:
    void SetUp() override {
        identity(C_RT11RT12);
        ctrl(C_OFX, 160u << 16);
        ctrl(C_OFY, 120u << 16);
        ctrl(C_H, 200);
        ctrl(C_DQA, 0x100);
        ctrl(C_DQB, 0x100000);
    }
};

TEST_F(GteGeometry, RtpsProjectsOneVertex) {
    vec(0, 100, -50, 0);
    triple(C_TRX, 0, 0, 1000);
    // A marker in the newest depth slot: the command's push must move it to SZ2 before storing the
    // new depth.
    data(D_SZ3, 7);
    run(GTE_RTPS | GTE_SF);
    EXPECT_EQ(ds(D_MAC1), 100);
    EXPECT_EQ(ds(D_MAC2), -50);
    EXPECT_EQ(ds(D_MAC3), 1000);
    EXPECT_EQ(ds(D_IR1), 100);
    EXPECT_EQ(ds(D_IR2), -50);
    EXPECT_EQ(ds(D_IR3), 1000);
    EXPECT_EQ(d(D_SZ2), 7u);
    EXPECT_EQ(d(D_SZ3), 1000u);
    // n = 0x3333: X'' = 100 * 0x3333 + 160.0 = 179.9997, Y'' = 110.0002.
    EXPECT_EQ(d(D_SXY2), pair16(179, 110));
    EXPECT_EQ(d(D_SXYP), pair16(179, 110));
    // The depth cue is DQA · n + DQB = 3355392 + 1048576 = 4403968, and IR0 is that sum >> 12, or
    // 1075, below its limit of 0x1000.
    EXPECT_EQ(ds(D_MAC0), 0x100 * 0x3333 + 0x100000);
    EXPECT_EQ(ds(D_IR0), (0x100 * 0x3333 + 0x100000) >> 12);
    EXPECT_EQ(flag(), 0u);
    EXPECT_EQ(spy_count("psx_ws_note_gte_project"), 1u);
    // The first spy argument is the number of vertices projected: 1 here, 3 for RTPT.
    EXPECT_EQ(spy_log()[0].a[0], 1u);
}

TEST_F(GteGeometry, RtpsBehindTheViewer) {
    vec(0, 100, -50, 0);
    triple(C_TRX, 0, 0, -1000);
    run(GTE_RTPS | GTE_SF);
    // The depth -1000 is clamped to 0 with flag 18, and H = 200 >= 2 · 0 then makes the division
    // overflow with flag 17. IR3 keeps -1000 because lm is clear.
    EXPECT_EQ(d(D_SZ3), 0u);
    EXPECT_EQ(ds(D_IR3), -1000);
    // n = 0x1FFFF: X'' = 100 * 0x1FFFF + 160.0 = 359.998, Y'' = 20.0; depth cue above 0x1000.
    EXPECT_EQ(d(D_SXY2), pair16(359, 20));
    EXPECT_EQ(ds(D_IR0), 0x1000);
    EXPECT_EQ(flag(), bit(31) | bit(18) | bit(17) | bit(12));
}

TEST_F(GteGeometry, RtptFillsTheFifosInVertexOrderAndCuesDepthFromV2) {
    triple(C_TRX, 0, 0, 0);
    ctrl(C_OFX, 0);
    ctrl(C_OFY, 0);
    ctrl(C_H, 500);
    ctrl(C_DQB, 0);
    vec(0, 10, -8, 500);   // n = 0x10000
    vec(1, 40, 0, 1000);   // n = 0x8000
    vec(2, 100, 4, 2000);  // n = 0x4000
    // Three pushes carry this marker from SZ3 down to SZ0, which proves that each vertex pushes
    // exactly one depth.
    data(D_SZ3, 7);
    run(GTE_RTPT | GTE_SF);
    EXPECT_EQ(d(D_SXY0), pair16(10, -8));
    EXPECT_EQ(d(D_SXY1), pair16(20, 0));
    EXPECT_EQ(d(D_SXY2), pair16(25, 1));
    EXPECT_EQ(d(D_SZ0), 7u);
    EXPECT_EQ(d(D_SZ1), 500u);
    EXPECT_EQ(d(D_SZ2), 1000u);
    EXPECT_EQ(d(D_SZ3), 2000u);
    // DQB is 0, so MAC0 is DQA times the n of V2, and IR0 is 0x400000 >> 12 = 0x400. Using V0 or
    // V1 instead would give 0x1000 or 0x800.
    EXPECT_EQ(ds(D_MAC0), 0x100 * 0x4000);
    EXPECT_EQ(ds(D_IR0), 0x400);
    EXPECT_EQ(ds(D_MAC1), 100);
    EXPECT_EQ(ds(D_IR3), 2000);
    EXPECT_EQ(flag(), 0u);
    EXPECT_EQ(spy_log()[0].a[0], 3u);
}

TEST_F(GteGeometry, RtpsIr3FlagFollowsDepthNotMac3) {
    // lm = 1 with MAC3 slightly negative: IR3 = 0 without flag 22.
    triple(C_TRX, 0, 0, -1);
    // The flag tests the depth against the signed 16-bit range whatever lm says, and -1 lies
    // inside it, while lm still raises the register to 0.
    run(GTE_RTPS | GTE_SF | GTE_LM);
    EXPECT_EQ(ds(D_IR3), 0);
    EXPECT_EQ(flag() & bit(22), 0u);
    // sf = 0 with MAC3 = 40960: IR3 limited to 0x7FFF, but the depth (10) is in range.
    triple(C_TRX, 0, 0, 10);
    run(GTE_RTPS);
    EXPECT_EQ(ds(D_MAC3), 40960);
    EXPECT_EQ(ds(D_IR3), 0x7FFF);
    // SZ3 takes the sum >> 12 even with sf clear: 40960 >> 12 = 10.
    EXPECT_EQ(d(D_SZ3), 10u);
    EXPECT_EQ(flag() & bit(22), 0u);
    // A depth beyond 0x7FFF raises flag 22 even though IR3 follows MAC3.
    triple(C_TRX, 0, 0, 0x9000);
    run(GTE_RTPS | GTE_SF);
    EXPECT_NE(flag() & bit(22), 0u);
}

TEST_F(GteGeometry, RtpsScreenSaturationRaisesNoMac0Flag) {
    // Screen sums far outside 32 bits only saturate SX/SY; MAC0 comes from the depth cue.
    vec(0, 0x7FFF, -0x8000, 0);
    triple(C_TRX, 0, 0, 1);
    ctrl(C_OFX, 0x7FFF0000);
    ctrl(C_OFY, 0x80000000);
    run(GTE_RTPS | GTE_SF);
    EXPECT_EQ(d(D_SXY2), pair16(0x3FF, -0x400));
    EXPECT_EQ(ds(D_MAC0), 0x100 * 0x1FFFF + 0x100000);  // n = 0x1FFFF (H >= 2·SZ3)
    // Bits 14 and 13 report the clamped SX and SY. Bits 16 and 15, the MAC0 overflow flags, stay
    // clear because the depth-cue sum 34602752 fits in 32 bits; bit 12 is set because that sum >>
    // 12 exceeds 0x1000.
    EXPECT_EQ(flag(), bit(31) | bit(17) | bit(14) | bit(13) | bit(12));
}

TEST_F(GteGeometry, Ir0SaturationAloneLeavesTheSummaryClear) {
    vec(0, 10, 10, 0);
    triple(C_TRX, 0, 0, 1000);
    // As a signed value DQB is -0x1000000, which outweighs DQA · n = 3355392. The negative sum
    // clamps IR0 to 0.
    ctrl(C_DQB, 0xFF000000);
    run(GTE_RTPS | GTE_SF);
    EXPECT_EQ(ds(D_IR0), 0);
    EXPECT_EQ(flag(), bit(12));
}

TEST_F(GteGeometry, FlagStartsClearForEveryCommand) {
    // Stale bits in every position must vanish; NCLIP on these registers raises none of its own.
    ctrl(C_FLAG, 0xFFFFFFFF);
    run(GTE_NCLIP);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteGeometry, NclipWinding) {
    data(D_SXY0, pair16(0, 0));
    data(D_SXY1, pair16(10, 0));
    data(D_SXY2, pair16(0, 10));
    run(GTE_NCLIP);
    // MAC0 is the cross product of the edges from vertex 0: 10 · 10 - 0 · 0 = 100. Swapping two
    // vertices changes the sign.
    EXPECT_EQ(ds(D_MAC0), 100);
    // Corners of the range to which RTPS clamps SX and SY, so the product is as large as projected
    // points can make it and still fits MAC0 without a flag.
    data(D_SXY0, pair16(-0x400, -0x400));
    data(D_SXY1, pair16(0x3FF, 0x3FF));
    data(D_SXY2, pair16(0x3FF, -0x400));
    run(GTE_NCLIP);
    EXPECT_EQ(ds(D_MAC0), -(0x7FF * 0x7FF));
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteGeometry, AverageZ) {
    // AVSZ3 adds SZ1 to SZ3 and skips SZ0, so 9999 is ignored: 1800 · 0x155 = 613800, and >> 12
    // gives 149. In the fourth case the sum 0x1FFFA0004 wraps in MAC0, but OTZ is clamped from the
    // full sum; the wrapped value is negative and would give 0 rather than 0xFFFF.
    struct Case {
        uint32_t cmd;
        int32_t zsf;
        uint32_t sz[4];
        uint32_t mac0, otz, flags;
    } cases[] = {
        {GTE_AVSZ3, 0x155, {9999, 300, 600, 900}, 613800, 149, 0},
        {GTE_AVSZ4, 0x100, {1000, 1000, 1000, 1000}, 0x100 * 4000, 250, 0},
        {GTE_AVSZ3, -1, {0, 1, 1, 1}, 0xFFFFFFFD, 0, bit(31) | bit(18)},
        {GTE_AVSZ4, 0x7FFF, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0xFFFA0004, 0xFFFF, bit(31) | bit(18) | bit(16)},
        {GTE_AVSZ3, 0x7FFF, {0, 0xFFFF, 0xFFFF, 0}, 0xFFFD0002, 0xFFFF, bit(31) | bit(18) | bit(16)},
    };
    for (const Case& k : cases) {
        // Both weights receive the same value, so one table column serves AVSZ3 and AVSZ4 alike.
        ctrl(C_ZSF3, uint32_t(k.zsf));
        ctrl(C_ZSF4, uint32_t(k.zsf));
        for (uint32_t i = 0; i < 4; i++) data(D_SZ0 + i, k.sz[i]);
        run(k.cmd);
        EXPECT_EQ(d(D_MAC0), k.mac0) << k.zsf;
        EXPECT_EQ(d(D_OTZ), k.otz) << k.zsf;
        EXPECT_EQ(flag(), k.flags) << k.zsf;
    }
}

TEST_F(GteTest, MvmvaSelectsMatrixVectorAndTranslation) {
    matrix(C_RT11RT12, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    matrix(C_L11L12, 2, 0, 0, 0, 2, 0, 0, 0, 2);
    matrix(C_LR1LR2, 0, 0, 1, 0, 1, 0, 1, 0, 0);
    triple(C_TRX, 1, 2, 3);
    triple(C_RBK, -1, -2, -3);
    vec(1, 10, 20, 30);
    ir(5, 6, 7);
    // The arguments choose matrix, vector and translation. TR enters multiplied by 0x1000, so row
    // 1 is 10 + 40 + 90 + 0x1000.
    run(mvmva(0, 1, 0));  // RT·V1 + TR, unshifted
    EXPECT_EQ(ds(D_MAC1), 140 + 0x1000);
    EXPECT_EQ(ds(D_MAC2), 320 + 0x2000);
    EXPECT_EQ(ds(D_MAC3), 500 + 0x3000);
    EXPECT_EQ(ds(D_IR1), 140 + 0x1000);
    // Vector 3 is IR, which now holds the results of the previous command and not the 5, 6, 7 set
    // above. The order of these runs therefore matters: (4236 · 2 - 4096) >> 12 = 1.
    run(mvmva(1, 3, 1) | GTE_SF);  // (L·IR·... + BK·0x1000) >> 12
    EXPECT_EQ(ds(D_MAC1), ((140 + 0x1000) * 2 - 0x1000) >> 12);
    run(mvmva(2, 1, 3) | GTE_SF | GTE_LM);  // LCM·V1 >> 12: all small, floors to 0
    EXPECT_EQ(ds(D_MAC1), 0);
    // Translation 3 adds nothing. This matrix reverses the vector, so (10, 20, 30) comes back as
    // 30, 20, 10.
    run(mvmva(2, 1, 3));
    EXPECT_EQ(ds(D_MAC1), 30);
    EXPECT_EQ(ds(D_MAC3), 10);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteTest, MvmvaZeroMatrixLeavesTheTranslation) {
    // Matrix field 3 contributes nothing, whatever RGBC, IR0 and RT hold.
    data(D_RGBC, 0x10);
    data(D_IR0, 0x1000);
    matrix(C_RT11RT12, 0, 0, 3, 0, 5, 0, 0, 0, 0);
    triple(C_TRX, 1, -2, 3);
    vec(0, 1, 2, 3);
    run(mvmva(3, 0, 0));
    EXPECT_EQ(ds(D_MAC1), 0x1000);
    EXPECT_EQ(ds(D_MAC2), -0x2000);
    EXPECT_EQ(ds(D_MAC3), 0x3000);
    run(mvmva(3, 0, 0) | GTE_SF);
    EXPECT_EQ(ds(D_MAC2), -2);
    run(mvmva(3, 0, 3));
    EXPECT_EQ(ds(D_MAC1), 0);
    EXPECT_EQ(ds(D_MAC3), 0);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteTest, MvmvaFarColourIsAnOrdinaryTranslation) {
    identity(C_RT11RT12);
    vec(0, 1, 0x2000, 0x3000);
    triple(C_RFC, 0x100, 0x200, -0x300);
    run(mvmva(0, 0, 2) | GTE_SF);
    EXPECT_EQ(ds(D_MAC1), 0x101);
    EXPECT_EQ(ds(D_MAC2), 0x2200);
    EXPECT_EQ(ds(D_MAC3), 0x2D00);
    EXPECT_EQ(flag(), 0u);
    triple(C_TRX, 0x100, 0x200, -0x300);
    // Neither run changes V0, so the two translations can be compared over the whole data register
    // file, not just MAC.
    const CPUState far = cpu;
    run(mvmva(0, 0, 0) | GTE_SF);
    EXPECT_EQ(0, memcmp(far.gte_data, cpu.gte_data, sizeof cpu.gte_data));
}

// Limits are checked on the full sum, with TR scaled by 0x1000, so 0x800000 is 2^35. Afterwards
// MAC1 keeps the low 32 bits and IR1 is limited from that wrapped value: 2^35 - 1 reads as -1,
// which is in range and raises no flag 24.
TEST_F(GteTest, MvmvaAccumulatorFlagsOnlyUnshiftedAtTwoToThe35) {
    struct Case {
        int32_t tr[3];
        int16_t m11, vx;
        uint32_t sf;
        uint32_t mac1;
        uint32_t flags;
    } cases[] = {
        {{0x800000, 0, 0}, 0, 0, 0, 0, bit(31) | bit(30)},                  // exactly 2^35
        {{0x7FFFFF, 0, 0}, 0xFFF, 1, 0, 0xFFFFFFFF, 0},                     // 2^35 - 1
        {{-0x800000, -0x800001, 0x800000}, 0, 0, 0, 0, bit(31) | bit(28) | bit(26)},  // -2^35 itself passes
        {{-0x800000, 0, 0}, 1, -1, 0, 0xFFFFFFFF, bit(31) | bit(27)},       // -2^35 - 1
        // sf = 1 never raises them: MAC1 keeps the low 32 bits of S1 >> 12 and IR1 floors.
        {{0x7FFFFFFF, 0, 0}, 0x7FFF, 0x7FFF, GTE_SF, 0x8003FFEF, bit(31) | bit(24)},
        {{int32_t(0x80000000), 0, 0}, 0, 0, GTE_SF, 0x80000000, bit(31) | bit(24)},
    };
    for (const Case& k : cases) {
        matrix(C_RT11RT12, k.m11, 0, 0, 0, 0, 0, 0, 0, 0);
        triple(C_TRX, k.tr[0], k.tr[1], k.tr[2]);
        vec(0, k.vx, 0, 0);
        run(mvmva(0, 0, 0) | k.sf);
        EXPECT_EQ(d(D_MAC1), k.mac1) << k.tr[0] << " " << k.sf;
        EXPECT_EQ(flag(), k.flags) << k.tr[0] << " " << k.sf;
    }
}

TEST_F(GteGeometry, OtherCommandsRaiseNoAccumulatorFlag) {
    // Sums far beyond 2^35 in the projection and the light stages, with and without sf.
    const uint32_t mac_flags = 0x7E000000u;
    triple(C_TRX, 0x7FFFFFFF, int32_t(0x80000000), 0x7FFFFFFF);
    triple(C_RBK, 0x7FFFFFFF, int32_t(0x80000000), 0x7FFFFFFF);
    matrix(C_RT11RT12, 0x7FFF, 0x7FFF, 0x7FFF, -0x8000, -0x8000, -0x8000, 0x7FFF, 0x7FFF, 0x7FFF);
    vec(0, 0x7FFF, 0x7FFF, 0x7FFF);
    for (uint32_t cmd : {GTE_RTPS, GTE_RTPS | GTE_SF, GTE_RTPT, GTE_NCCS, GTE_NCDS | GTE_SF, GTE_OP, GTE_SQR}) {
        run(cmd);
        EXPECT_EQ(flag() & mac_flags, 0u) << std::hex << cmd;
    }
}

TEST_F(GteTest, OuterProductAndSquare) {
    matrix(C_RT11RT12, 2, 0, 0, 0, 3, 0, 0, 0, 4);
    ir(1, 2, 3);
    // OP reads just the diagonal (2, 3, 4) of the rotation matrix: MAC1 = 3 · 3 - 4 · 2 = 1 and
    // MAC2 = 4 · 1 - 2 · 3 = -2.
    run(GTE_OP);
    EXPECT_EQ(ds(D_MAC1), 1);
    EXPECT_EQ(ds(D_MAC2), -2);
    EXPECT_EQ(ds(D_MAC3), 1);
    EXPECT_EQ(ds(D_IR2), -2);
    // The previous OP overwrote IR with its result, so the input vector must be loaded again.
    ir(1, 2, 3);
    run(GTE_OP | GTE_LM);
    EXPECT_EQ(ds(D_IR2), 0);
    EXPECT_EQ(flag(), bit(31) | bit(23));

    ir(0x1000, -0x800, 0x7FFF);
    run(GTE_SQR | GTE_SF);
    EXPECT_EQ(ds(D_MAC1), 0x1000);
    EXPECT_EQ(ds(D_MAC2), 0x400);
    EXPECT_EQ(ds(D_MAC3), 0x3FFF0);
    EXPECT_EQ(ds(D_IR3), 0x7FFF);
    EXPECT_EQ(flag(), bit(22));  // IR3 is outside the summary; IR1 and IR2 are inside
    ir(0x1000, 0, 0);
    run(GTE_SQR);
    EXPECT_EQ(ds(D_MAC1), 0x1000000);
    EXPECT_EQ(ds(D_IR1), 0x7FFF);
}

namespace {
uint32_t s_gte_asked_word = 0;
uint32_t gte_test_insn_address(uint32_t word, const void*) {
    s_gte_asked_word = word;
    return 0x80012344;
}
}  // namespace

// The interpreter gives the address; for generated code the installed source
// is asked with the instruction word; without one the address is unknown.
TEST_F(GteTest, UnassignedCommandStopsWithItsWordAndLeavesRegisters) {
    data(D_MAC0, 0x1234);
    cpu.pc = 0x80099990;  // the pc word is no instruction address
    for (uint32_t cmd : {0x00u, 0x3Cu | GTE_SF, 0x15u}) {
        // Caller 0 passes the address directly, 1 installs the callback, and 2 leaves no source at
        // all.
        for (int caller = 0; caller < 3; ++caller) {
            // The snapshot is taken per attempt, so the comparison in the loop proves that a
            // rejected command left the entire CPU state alone.
            const CPUState before = cpu;
            gte_set_insn_address_source(caller == 1 ? gte_test_insn_address : nullptr);
            s_gte_asked_word = 0;
            try {
                if (caller == 0) {
                    gte_execute_at(&cpu, cmd, 0x80012340);
                } else {
                    run(cmd);
                }
                ADD_FAILURE() << "command " << cmd << " returned";
            } catch (const FakeFatalHalt& h) {
                char op[8];
                // The message names the low six bits, so GTE_SF in the command does not appear in
                // it.
                snprintf(op, sizeof op, "0x%02X", cmd & 0x3F);
                EXPECT_NE(h.message.find(op), std::string::npos) << h.message;
                const char* const where[] = {"at guest pc 0x80012340", "at guest pc 0x80012344",
                                             "at an unknown guest pc"};
                EXPECT_NE(h.message.find(where[caller]), std::string::npos) << h.message;
            }
            // 0x4A000000 is the COP2 command encoding in MIPS, so the callback sees the complete
            // instruction word. With an explicit address it is not consulted.
            EXPECT_EQ(s_gte_asked_word, caller == 1 ? 0x4A000000u | cmd : 0u);
            EXPECT_EQ(0, memcmp(&before, &cpu, sizeof cpu));
        }
    }
    // The source is global and outlives this test, so it has to be removed.
    gte_set_insn_address_source(nullptr);
}

TEST_F(GteGeometry, CommandsHandTheirLatencyToTheInterlock) {
    psx_cycle_count = 1000;
    run(GTE_RTPS | GTE_SF);
    // RTPS records when its result is ready, 14 cycles ahead. The next command stalls the clock to
    // 1014 and sets its own end at 1014 + 22.
    EXPECT_EQ(cpu.gte_ready_cycle, 1014u);
    run(GTE_RTPT | GTE_SF);  // waits for the first, then runs its own 22 cycles
    EXPECT_EQ(psx_cycle_count, 1014u);
    EXPECT_EQ(cpu.gte_ready_cycle, 1036u);
}

TEST_F(GteGeometry, HIsUnsignedForTheDivision) {
    // Read as signed 16 bits this would be -0x4000 and the projection would go wrong.
    ctrl(C_H, 0xC000);
    EXPECT_EQ(c(C_H), 0xC000u);
    ctrl(C_OFX, 0);
    vec(0, 7, 0, 0);
    triple(C_TRX, 0, 0, 0xC000);
    run(GTE_RTPS | GTE_SF);  // n = 0xC000 / 0xC000 = 1.0
    EXPECT_EQ(d(D_SXY2) & 0xFFFF, 7u);
    EXPECT_EQ(flag() & bit(17), 0u);
}
