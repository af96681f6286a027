// GTE colour and lighting commands: light transform, light colour, depth cue
// toward the far colour, vertex-colour multiply, colour FIFO push.
#include "tests/core/gte_fixture.h"

class GteColour : public GteTest {
protected:
    void SetUp() override { data(D_RGBC, 0x30000000); }  // CODE 0x30, black
    uint32_t rgb2() { return d(D_RGB2); }
};

TEST_F(GteColour, NcsPushesTheLightColourAndLimitsIt) {
    triple(C_RBK, 0x1000, 0, 0);
    run(GTE_NCS | GTE_SF);
    EXPECT_EQ(ds(D_MAC1), 0x1000);
    EXPECT_EQ(ds(D_IR1), 0x1000);
    EXPECT_EQ(rgb2(), 0x300000FFu);
    EXPECT_EQ(flag(), bit(21));  // a colour limit alone leaves the summary bit clear
}

TEST_F(GteColour, NcsTransformsTheNormalThroughBothMatrices) {
    identity(C_L11L12);
    matrix(C_LR1LR2, 0x1000, 0, 0, 0, 0x800, 0, 0, 0, 0);
    triple(C_RBK, 0, 0, 0x100);
    vec(0, 0x800, 0x400, 0x7FF);
    run(GTE_NCS | GTE_SF);
    EXPECT_EQ(ds(D_IR1), 0x800);
    EXPECT_EQ(ds(D_IR2), 0x200);
    EXPECT_EQ(ds(D_IR3), 0x100);
    EXPECT_EQ(rgb2(), 0x30100000u | 0x20u << 8 | 0x80u);
}

TEST_F(GteColour, NegativeLightWithLmClipsToZero) {
    triple(C_RBK, 0, -0x100, 0);
    run(GTE_NCS | GTE_SF | GTE_LM);
    EXPECT_EQ(ds(D_IR2), 0);
    EXPECT_EQ(rgb2() & 0xFF00u, 0u);
    EXPECT_EQ(flag(), bit(31) | bit(23) | bit(20));

    data(D_RGBC, 0x30808080);
    run(GTE_NCCS | GTE_SF | GTE_LM);  // the multiply by IR2 = 0 yields 0: no colour flag
    EXPECT_EQ(ds(D_IR2), 0);
    EXPECT_EQ(rgb2() & 0xFF00u, 0u);
    EXPECT_EQ(flag(), bit(31) | bit(23));
}

TEST_F(GteColour, CcScalesTheVertexColour) {
    data(D_RGBC, 0x30000080);
    matrix(C_LR1LR2, 0x1000, 0, 0, 0, 0, 0, 0, 0, 0);
    ir(0x1000, 0, 0);
    run(GTE_CC | GTE_SF);
    EXPECT_EQ(ds(D_MAC1), 0x800);
    EXPECT_EQ(rgb2(), 0x30000080u);
}

TEST_F(GteColour, LightAndVertexColourStagesIgnoreSf) {
    // NCS, NCCS and CC give the same registers with bit 19 clear as with it set.
    identity(C_L11L12);
    matrix(C_LR1LR2, 0x1000, 0, 0, 0, 0x800, 0, 0, 0, 0x1000);
    triple(C_RBK, 0x800, 0, -0x10);
    vec(0, 0x100, 0x800, 0x200);
    data(D_RGBC, 0x30406080);
    for (uint32_t cmd : {GTE_NCS, GTE_NCCS, GTE_CC}) {
        ir(0x300, 0x400, 0x500);
        run(cmd | GTE_SF);
        const CPUState with_sf = cpu;
        ir(0x300, 0x400, 0x500);
        run(cmd);
        for (uint32_t r : {D_IR1, D_IR2, D_IR3, D_MAC1, D_MAC2, D_MAC3, D_RGB2})
            EXPECT_EQ(cpu.gte_data[r], with_sf.gte_data[r]) << std::hex << cmd << " register " << std::dec << r;
        EXPECT_EQ(flag(), with_sf.gte_ctrl[C_FLAG]) << std::hex << cmd;
    }
    EXPECT_EQ(ds(D_MAC1), (0x80 * 0xB00) >> 8);  // CC: light colour 0x800 + 0x300, times R
    EXPECT_EQ(rgb2() & 0xFF, 0x58u);
}

TEST_F(GteColour, DepthCueOfRgbc) {
    data(D_RGBC, 0x30302010);
    triple(C_RFC, 0x800, 0x100, 0xFF0);
    data(D_IR0, 0);
    run(GTE_DPCS | GTE_SF);
    EXPECT_EQ(rgb2(), 0x30302010u);
    data(D_IR0, 0x1000);
    run(GTE_DPCS | GTE_SF);
    EXPECT_EQ(rgb2(), 0x30FF1080u);
    data(D_IR0, 0x800);  // halfway: R 0x10 -> 0x48, G 0x20 -> 0x18, B 0x30 -> 0x97
    run(GTE_DPCS | GTE_SF);
    EXPECT_EQ(rgb2(), 0x30971848u);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteColour, CdpReachesTheFarColourBeforeTheVertexColourScalesIt) {
    data(D_RGBC, 0x30000080);
    matrix(C_LR1LR2, 0x1000, 0, 0, 0, 0, 0, 0, 0, 0);
    triple(C_RFC, 0xFF0, 0, 0);
    data(D_IR0, 0x1000);
    for (int32_t light : {0, 0x1000, 0x7FFF, -0x100}) {  // FC - light stays within 16 bits
        ir(light, 0, 0);
        run(GTE_CDP | GTE_SF);
        EXPECT_EQ(ds(D_MAC1), (0x80 * 0xFF0) >> 8) << light;
        EXPECT_EQ(rgb2() & 0xFF, 0x7Fu) << light;
    }
}

TEST_F(GteColour, NcdtLightsThreeVerticesInOrder) {
    identity(C_L11L12);
    identity(C_LR1LR2);
    data(D_RGBC, 0x30808080);
    data(D_IR0, 0x800);  // halfway toward the far colour (0x1000, 0, 0)
    triple(C_RFC, 0x1000, 0, 0);
    vec(0, 0x800, 0x400, 0x200);
    vec(1, 0x400, 0x200, 0x100);
    vec(2, 0x1000, 0, 0x800);
    run(GTE_NCDT | GTE_SF);
    // V0: light (0x800, 0x400, 0x200), halfway to the far colour (0xC00, 0x200, 0x100),
    // then times 0x80 >> 8: (0x600, 0x100, 0x80). Multiplying first would give R 0xA0.
    EXPECT_EQ(d(D_RGB0), 0x30081060u);
    EXPECT_EQ(d(D_RGB1), 0x30040850u);
    EXPECT_EQ(d(D_RGB2), 0x30200080u);
    EXPECT_EQ(ds(D_MAC1), 0x800);
    EXPECT_EQ(ds(D_IR3), 0x200);
    EXPECT_EQ(flag(), 0u);
    run(GTE_NCDS | GTE_SF);
    EXPECT_EQ(d(D_RGB2), 0x30081060u);
}

TEST_F(GteColour, NctAndNcctPushThreeEntries) {
    identity(C_L11L12);
    identity(C_LR1LR2);
    data(D_RGBC, 0x30FFFFFF);
    vec(0, 0x100, 0, 0);
    vec(1, 0, 0x100, 0);
    vec(2, 0, 0, 0x100);
    run(GTE_NCT | GTE_SF);
    EXPECT_EQ(d(D_RGB0), 0x30000010u);
    EXPECT_EQ(d(D_RGB1), 0x30001000u);
    EXPECT_EQ(d(D_RGB2), 0x30100000u);
    run(GTE_NCCT | GTE_SF);  // 0x100 · 0xFF >> 8 = 0xFF, pushed as 0x0F
    EXPECT_EQ(d(D_RGB0), 0x3000000Fu);
    EXPECT_EQ(d(D_RGB1), 0x30000F00u);
    EXPECT_EQ(d(D_RGB2), 0x300F0000u);
}

TEST_F(GteColour, DpctCuesTheFifoOldestFirst) {
    data(D_RGB0, 0x01112233);
    data(D_RGB1, 0x02445566);
    data(D_RGB2, 0x03778899);
    data(D_IR0, 0);
    run(GTE_DPCT | GTE_SF);
    EXPECT_EQ(d(D_RGB0), 0x30112233u);
    EXPECT_EQ(d(D_RGB1), 0x30445566u);
    EXPECT_EQ(d(D_RGB2), 0x30778899u);
}

TEST_F(GteColour, DpclInterpolatesTheLitColour) {
    data(D_RGBC, 0x30000080);
    triple(C_RFC, 0x400, 0, 0);
    ir(0x1000, 0, 0);
    data(D_IR0, 0);
    run(GTE_DPCL | GTE_SF);
    EXPECT_EQ(rgb2() & 0xFF, 0x80u);
    ir(0x1000, 0, 0);
    data(D_IR0, 0x800);  // halfway from 0x800 to 0x400
    run(GTE_DPCL | GTE_SF);
    EXPECT_EQ(ds(D_MAC1), 0x600);
    EXPECT_EQ(rgb2() & 0xFF, 0x60u);
}

TEST_F(GteColour, DpclNegativeProductWithAndWithoutLm) {
    data(D_RGBC, 0x30000080);
    triple(C_RFC, 0x400, 0, 0);
    // lm: the product -0x80000 is dropped with IR1's flag, leaving IR0 of the far colour.
    ir(-0x1000, 0, 0);
    data(D_IR0, 0x800);
    run(GTE_DPCL | GTE_SF | GTE_LM);
    EXPECT_EQ(ds(D_MAC1), 0x200);
    EXPECT_EQ(rgb2() & 0xFF, 0x20u);
    EXPECT_EQ(flag(), bit(31) | bit(24));
    // Without lm it is cued as it is: -0x800 halfway to 0x400, pushed as 0 with R's flag.
    ir(-0x1000, 0, 0);
    run(GTE_DPCL | GTE_SF);
    EXPECT_EQ(ds(D_MAC1), -0x200);
    EXPECT_EQ(ds(D_IR1), -0x200);
    EXPECT_EQ(rgb2() & 0xFF, 0u);
    EXPECT_EQ(flag(), bit(21));
}

TEST_F(GteColour, InterpolationLimitsIgnoreLm) {
    // (FC - IR)·0x1000 >> 12 below -0x8000 is limited with IR1's flag even with lm.
    triple(C_RFC, -0x8000, 0, 0);
    ir(0x100, 0, 0);
    data(D_IR0, 0);
    run(GTE_INTPL | GTE_SF | GTE_LM);
    EXPECT_EQ(ds(D_MAC1), 0x100);
    EXPECT_EQ(flag(), bit(31) | bit(24));
}

TEST_F(GteColour, IntplGpfGpl) {
    struct Case {
        uint32_t cmd;
        int32_t ir1, ir0, mac1_before, fc;
        int32_t mac1;
        uint32_t r;
    } cases[] = {
        {GTE_INTPL | GTE_SF, 0x100, 0x800, 0, 0x300, 0x200, 0x20},
        {GTE_GPF | GTE_SF, 0x1000, 0x800, 0, 0, 0x800, 0x80},
        {GTE_GPF, 0x10, 0x20, 0, 0, 0x200, 0x20},
        {GTE_GPL | GTE_SF, 0x1000, 0x800, 0x100, 0, 0x900, 0x90},
        {GTE_GPL, 0x10, 0x10, 0x100, 0, 0x200, 0x20},
        {GTE_GPL | GTE_SF, -0x1000, 0x800, 0x100, 0, -0x700, 0},
        {GTE_GPL, 1, 1, 0x7FFFFFFF, 0, INT32_MIN, 0},  // 32-bit sum wraps, no MAC flag
    };
    for (const Case& k : cases) {
        ir(k.ir1, 0, 0);
        data(D_IR0, uint32_t(k.ir0));
        data(D_MAC1, uint32_t(k.mac1_before));
        triple(C_RFC, k.fc, 0, 0);
        run(k.cmd);
        EXPECT_EQ(ds(D_MAC1), k.mac1) << std::hex << k.cmd;
        EXPECT_EQ(rgb2() & 0xFF, k.r) << std::hex << k.cmd;
        EXPECT_EQ(flag() & 0x7E000000u, 0u) << std::hex << k.cmd;
    }
}
