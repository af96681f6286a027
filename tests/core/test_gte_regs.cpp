// GTE register transfers: read and write rules, canonical forms, write-back.
#include "core/pgxp.h"
#include "tests/core/gte_fixture.h"

TEST_F(GteTest, SixteenBitDataRegistersKeepTheirCanonicalHalves) {
    struct Case {
        uint32_t reg, write, read;
    } cases[] = {
        {D_VZ0, 0xFFFF8000, 0x00008000}, {D_VZ2, 0x12348001, 0x00008001}, {D_VZ1, 0xFFFF7FFF, 0x7FFF}, {D_OTZ, 0xFFFFFFFF, 0x0000FFFF},
        {D_SZ3, 0xABCD1234, 0x00001234}, {D_IR0, 0x0000F000, 0xFFFFF000}, {D_IR1, 0x12345678, 0x00005678},
        {D_IR3, 0x00018000, 0xFFFF8000}, {D_VXY0, 0xDEADBEEF, 0xDEADBEEF}, {D_MAC1, 0x80000001, 0x80000001},
        {D_RES1, 0x12345678, 0},
    };
    for (const Case& k : cases) {
        data(k.reg, k.write);
        EXPECT_EQ(d(k.reg), k.read) << "register " << k.reg;
        EXPECT_EQ(cpu.gte_data[k.reg], k.read) << "stored word of register " << k.reg;
    }
}

TEST_F(GteTest, PackedIrFollowsIrWritesAndIrgbUnpacks) {
    data(D_IR1, 0x12345678);  // 0x5678 >> 7 = 172, limited to 31
    EXPECT_EQ(d(D_IRGB), 0x1Fu);
    EXPECT_EQ(d(D_ORGB), 0x1Fu);
    data(D_IR2, 0xFFFF8000);  // negative: 0
    data(D_IR3, 0x00000100);  // 2
    EXPECT_EQ(d(D_IRGB), 0x1Fu | 2u << 10);

    data(D_IRGB, 0xFFFF7FFF);
    EXPECT_EQ(d(D_IR1), 0xF80u);
    EXPECT_EQ(d(D_IR2), 0xF80u);
    EXPECT_EQ(d(D_IR3), 0xF80u);
    EXPECT_EQ(d(D_IRGB), 0x7FFFu);
    EXPECT_EQ(d(D_ORGB), 0x7FFFu);

    data(D_ORGB, 0x1234);  // discarded
    EXPECT_EQ(d(D_IR1), 0xF80u);
    EXPECT_EQ(d(D_ORGB), 0x7FFFu);
    EXPECT_EQ(cpu.gte_data[D_ORGB], 0x7FFFu);
}

TEST_F(GteTest, SxypPushesTheScreenFifo) {
    data(D_SXYP, 0xA);
    data(D_SXYP, 0xB);
    data(D_SXYP, 0xC);
    EXPECT_EQ(d(D_SXY0), 0xAu);
    EXPECT_EQ(d(D_SXY1), 0xBu);
    EXPECT_EQ(d(D_SXY2), 0xCu);
    EXPECT_EQ(d(D_SXYP), 0xCu);
    data(D_SXY2, 0xD);  // a plain write to SXY2 moves nothing
    EXPECT_EQ(d(D_SXY1), 0xBu);
    EXPECT_EQ(cpu.gte_data[D_SXYP], 0xDu);
}

TEST_F(GteTest, LeadingBitCountOfLzcs) {
    struct Case {
        uint32_t lzcs, lzcr;
    } cases[] = {{0, 32}, {0xFFFFFFFF, 32}, {1, 31}, {0x80000000, 1}, {0x7FFFFFFF, 1}, {0xFFFF0000, 16},
                 {0x00010000, 15}};
    for (const Case& k : cases) {
        data(D_LZCS, k.lzcs);
        EXPECT_EQ(d(D_LZCR), k.lzcr) << std::hex << k.lzcs;
        data(D_LZCR, 5);  // discarded
        EXPECT_EQ(d(D_LZCR), k.lzcr);
        EXPECT_EQ(cpu.gte_data[D_LZCR], k.lzcr);
    }
}

TEST_F(GteTest, ControlRegisterCanonicalForms) {
    struct Case {
        uint32_t reg, write, read;
    } cases[] = {
        // FLAG keeps bits 12-30 as written: bit 31 is cleared and not derived from them.
        {C_FLAG, 0xFFFFFFFF, 0x7FFFF000}, {C_FLAG, 0x80701FFF, 0x00701000}, {C_FLAG, 0x00002000, 0x00002000},
        {C_H, 0xFFFF8000, 0x00008000},    {C_H, 0x0000FFFF, 0x0000FFFF},    {C_DQA, 0xFFFF8000, 0xFFFF8000},
        {C_DQA, 0x00018000, 0xFFFF8000},  {C_RT33, 0xFFFF8000, 0x00008000}, {C_L33, 0x12347FFF, 0x00007FFF},
        {C_LB3, 0xFFFFFFFF, 0x0000FFFF},  {C_ZSF3, 0x0000FFFF, 0xFFFFFFFF}, {C_ZSF4, 0x12340010, 0x00000010},
        {C_TRX, 0x80000000, 0x80000000},  {C_OFY, 0xFFFF1234, 0xFFFF1234},
    };
    for (const Case& k : cases) {
        ctrl(k.reg, k.write);
        EXPECT_EQ(c(k.reg), k.read) << "register " << k.reg;
        EXPECT_EQ(cpu.gte_ctrl[k.reg], k.read) << "stored word of register " << k.reg;
    }
}

TEST_F(GteTest, OutOfRangeRegisterNumbers) {
    data(D_SXY0, 0x11112222);
    EXPECT_EQ(d(D_RES1), 0u);
    for (uint32_t r = 32; r < 256; r++) EXPECT_EQ(d(r), 0u) << r;
    EXPECT_EQ(d(0x100 + D_SXY0), 0x11112222u);  // only the low 8 bits select
    for (uint32_t r = 32; r < 256; r++) EXPECT_EQ(c(r), 0u) << r;
    const CPUState before = cpu;
    data(32, 1);
    ctrl(200, 1);
    EXPECT_EQ(0, memcmp(&before, &cpu, sizeof cpu));
}

TEST_F(GteTest, AnyWriteCanonicalizesTheWholeFile) {
    // Words left non-canonical, as a direct store or a raw saved state could.
    cpu.gte_data[D_VZ1] = 0xFFFF1234;
    cpu.gte_data[D_VZ2] = 0xFFFF8000;
    cpu.gte_data[D_IR2] = 0x00008000;
    cpu.gte_data[D_SXY2] = 0x00050006;
    cpu.gte_data[D_SXYP] = 0xDEAD;
    cpu.gte_data[D_RES1] = 7;
    cpu.gte_data[D_IRGB] = 0x5555;
    cpu.gte_data[D_LZCS] = 0xF0000000;
    cpu.gte_data[D_LZCR] = 0;
    cpu.gte_ctrl[C_RT33] = 0xFFFF0001;
    cpu.gte_ctrl[C_H] = 0xFFFF8000;
    cpu.gte_ctrl[C_ZSF3] = 0x0000FFFE;
    cpu.gte_ctrl[C_FLAG] = 0xFFFFFFFF;
    data(D_MAC0, 1);
    EXPECT_EQ(cpu.gte_data[D_VZ1], 0x1234u);
    EXPECT_EQ(cpu.gte_data[D_VZ2], 0x8000u);
    EXPECT_EQ(cpu.gte_data[D_IR2], 0xFFFF8000u);
    EXPECT_EQ(cpu.gte_data[D_SXYP], 0x00050006u);
    EXPECT_EQ(cpu.gte_data[D_RES1], 0u);
    EXPECT_EQ(cpu.gte_data[D_IRGB], 0u);
    EXPECT_EQ(cpu.gte_data[D_LZCR], 4u);
    EXPECT_EQ(cpu.gte_ctrl[C_RT33], 1u);
    EXPECT_EQ(cpu.gte_ctrl[C_H], 0x8000u);
    EXPECT_EQ(cpu.gte_ctrl[C_ZSF3], 0xFFFFFFFEu);
    EXPECT_EQ(cpu.gte_ctrl[C_FLAG], 0xFFFFFFFFu);  // FLAG is not touched
}

TEST_F(GteTest, CanonicalizeAfterLoadInvalidatesPrecisionTimeline) {
    const uint32_t gen = pgxp_test_generation();
    cpu.gte_data[D_OTZ] = 0x00AB0001;
    gte_canonicalize_cpu_state(&cpu);
    EXPECT_EQ(cpu.gte_data[D_OTZ], 1u);
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
}

TEST_F(GteTest, CommandWritesBackCanonicalWords) {
    cpu.gte_data[D_VZ0] = 0xFFFF0010;
    cpu.gte_data[D_VZ1] = 0xFFFFFFFF;
    cpu.gte_data[D_IR1] = 0x00008000;
    cpu.gte_data[D_SXYP] = 0x1234;
    cpu.gte_ctrl[C_RT33] = 0xFFFFFFFF;
    cpu.gte_ctrl[C_H] = 0xFFFF0100;
    cpu.gte_ctrl[C_DQA] = 0x0000FFFF;
    run(GTE_NCLIP);
    EXPECT_EQ(cpu.gte_data[D_VZ0], 0x10u);
    EXPECT_EQ(cpu.gte_data[D_VZ1], 0xFFFFu);
    EXPECT_EQ(cpu.gte_ctrl[C_RT33], 0xFFFFu);
    EXPECT_EQ(cpu.gte_data[D_IR1], 0xFFFF8000u);
    EXPECT_EQ(cpu.gte_data[D_SXYP], cpu.gte_data[D_SXY2]);
    EXPECT_EQ(cpu.gte_ctrl[C_H], 0x100u);
    EXPECT_EQ(cpu.gte_ctrl[C_DQA], 0xFFFFFFFFu);
    EXPECT_EQ(cpu.gte_data[D_IRGB], 0u);
}

TEST_F(GteTest, ZeroExtendedWordsStillActAsSignedValues) {
    data(D_VZ0, 0xFFFF8000);        // VZ0 = -0x8000, held as 0x00008000
    ctrl(C_RT33, 0xFFFFFFFF);       // RT33 = -1, held as 0x0000FFFF
    run(mvmva(0, 0, 3));            // RT·V0, unshifted
    EXPECT_EQ(ds(D_MAC3), 0x8000);  // -1 · -0x8000
    EXPECT_EQ(d(D_VZ0), 0x8000u);
}
