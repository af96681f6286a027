// Precision shadows: propagation through loads, stores, COP2 transfers and
// arithmetic, the GPU's queries, suppression and the generation wrap.
#include <cmath>

#include "core/gte_precision.h"
#include "core/pgxp.h"
#include "tests/core/gte_fixture.h"

namespace {
uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
uint32_t rtype(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
uint32_t cop2(uint32_t sub, uint32_t rt, uint32_t rd) { return 0x12u << 26 | sub << 21 | rt << 16 | rd << 11; }
constexpr uint32_t LW = 0x23, LH = 0x21, SW = 0x2B, SH = 0x29, SB = 0x28, LWC2 = 0x32, SWC2 = 0x3A;
constexpr uint32_t ADDIU = 0x09, ORI = 0x0D, LUI = 0x0F;
constexpr uint32_t ADDU = 0x21, SUBU = 0x23, OR = 0x25, SLL = 0x00, SRA = 0x03, MFLO = 0x12, MTLO = 0x13;
constexpr uint32_t WORD = 0x80010000;
}  // namespace

class Pgxp : public GteTest {
protected:
    void SetUp() override {
        pgxp_set_enabled(1);
        pgxp_set_tolerance(-1.0f);
    }
    // A precise pair (x, y in 16.16) for the word v in GTE register SXY0 + i.
    void seed(int i, uint32_t v, int32_t x, int32_t y, uint16_t depth = 0) { pgxp_test_seed_gte_sxy(i, v, x, y, depth, 1); }
    // General register r receives GTE register rd's shadow (MFC2).
    void mfc2(uint32_t r, uint32_t rd, uint32_t v) { psx_pgxp_cop2(&cpu, cop2(0, r, rd), v, 0); }
    // GTE register rd receives general register r's shadow (MTC2).
    void mtc2(uint32_t r, uint32_t rd, uint32_t v) { psx_pgxp_cop2(&cpu, cop2(4, r, rd), v, 0); }
    // The precise pair the GTE's SXY0 would then hold, or false.
    bool gte_pair(int i, int32_t* x, int32_t* y) { return pgxp_get_gte_sxy(i, x, y) != 0; }
    // A register's shadow, read back through a round trip to SXY0.
    bool reg_pair(uint32_t r, uint32_t v, int32_t* x, int32_t* y) {
        mtc2(r, D_SXY0, v);
        return gte_pair(0, x, y);
    }
};

TEST_F(Pgxp, ProjectionFeedsTheScreenFifoShadow) {
    identity(C_RT11RT12);
    ctrl(C_H, 0x100);
    triple(C_TRX, 0, 0, 0x100);
    ctrl(C_OFX, 0x8000);
    ctrl(C_OFY, 0xC000);
    vec(0, 3, 4, 0);
    PgxpStats before;
    pgxp_get_stats(&before);
    run(GTE_RTPS | GTE_SF);
    int32_t x, y;
    ASSERT_TRUE(gte_pair(2, &x, &y));
    EXPECT_EQ(x, 0x38000);
    EXPECT_EQ(y, 0x4C000);
    PgxpStats st;
    pgxp_get_stats(&st);
    EXPECT_EQ(st.sxy_pushes - before.sxy_pushes, 1u);
    data(D_SXY2, d(D_SXY2));  // a transfer write makes it plain
    EXPECT_FALSE(gte_pair(2, &x, &y));
}

TEST_F(Pgxp, StoredScreenWordIsFoundByTheGpu) {
    const uint32_t v = pair16(10, 20);
    seed(2, v, 0xAC000, 0x140000, 0x300);  // X 10.75
    data(D_SXY2, v);
    seed(2, v, 0xAC000, 0x140000, 0x300);
    gte_precision_store_word(WORD, D_SXY2);
    int32_t x, y;
    uint16_t depth;
    EXPECT_EQ(pgxp_get_precise_vertex(WORD, v, 10, 20, &x, &y, &depth), 2);
    EXPECT_EQ(x, 0xAC000);
    EXPECT_EQ(depth, 0x300);
    pgxp_set_tolerance(0.5f);
    EXPECT_EQ(pgxp_get_precise_vertex(WORD, v, 10, 20, &x, &y, &depth), 0);
    EXPECT_EQ(x, 10 << 16);
    EXPECT_EQ(depth, 0);
    pgxp_set_tolerance(1.0f);
    EXPECT_EQ(pgxp_get_precise_vertex(WORD | 0xA0000000, v, 10, 20, &x, &y, &depth), 2);  // mirrors share
    pgxp_set_tolerance(NAN);
    EXPECT_EQ(pgxp_get_precise_vertex(WORD, v, 10, 20, &x, &y, &depth), 2);
    EXPECT_EQ(pgxp_get_precise_vertex(WORD, v, 11, 20, &x, &y, &depth), 0);  // integers disagree
    EXPECT_EQ(pgxp_get_precise_vertex(WORD, v + 1, 11, 20, &x, &y, &depth), 0);  // word changed: grid, off
    PgxpStats st;
    pgxp_get_stats(&st);
    EXPECT_EQ(st.queries, 6u);
    EXPECT_EQ(st.shadow_hits, 3u);
    EXPECT_EQ(st.depth_hits, 3u);
    EXPECT_EQ(st.tolerance_rejects, 1u);
    EXPECT_EQ(st.int_mismatches, 1u);
    EXPECT_EQ(st.mismatches, 1u);
    EXPECT_EQ(st.misses, 3u);
    EXPECT_EQ(st.gte_stores, 1u);
}

TEST_F(Pgxp, GpuFallsBackToTheGrid) {
    gte_geometry_correction_set(1);
    identity(C_RT11RT12);
    ctrl(C_H, 0x100);
    triple(C_TRX, 0, 0, 0x100);
    ctrl(C_OFX, 0x8000);
    vec(0, 3, 4, 0);
    run(GTE_RTPS | GTE_SF);
    int32_t x, y;
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFF, d(D_SXY2), 3, 4, &x, &y, nullptr), 1);
    EXPECT_EQ(x, 0x38000);
}

TEST_F(Pgxp, LoadPreciseWordNeedsDepthForItsResult) {
    const uint32_t v = pair16(1, 2);
    seed(0, v, 0x18000, 0x20000);
    gte_precision_store_word(WORD, D_SXY0);
    int32_t x = 0, y = 0;
    uint16_t depth = 7;
    EXPECT_EQ(pgxp_load_precise_word(WORD, v, &x, &y, &depth), 0);
    EXPECT_EQ(x, 0x18000);
    EXPECT_EQ(depth, 0);
    seed(0, v, 0x18000, 0x20000, 50);
    gte_precision_store_word(WORD, D_SXY0);
    EXPECT_EQ(gte_precision_load_word(WORD, v, &x, &y, &depth), 1);
    EXPECT_EQ(depth, 50);
    EXPECT_EQ(pgxp_load_precise_word(WORD, v + 1, &x, &y, &depth), 0);
}

TEST_F(Pgxp, MemoryRoundTripReconcilesHalves) {
    const uint32_t v = pair16(5, 6);
    seed(2, v, 0x58000, 0x68000, 9);
    mfc2(8, D_SXY2, v);
    psx_pgxp_store(&cpu, itype(SW, 29, 8, 0), WORD, v);
    psx_pgxp_load(&cpu, itype(LW, 29, 9, 0), WORD, v);
    int32_t x, y;
    ASSERT_TRUE(reg_pair(9, v, &x, &y));
    EXPECT_EQ(x, 0x58000);
    // The low half changed in memory: only y survives.
    psx_pgxp_load(&cpu, itype(LW, 29, 10, 0), WORD, pair16(7, 6));
    EXPECT_FALSE(reg_pair(10, pair16(7, 6), &x, &y));
    // LWC2 and SWC2 carry records between memory and GTE registers.
    psx_pgxp_cop2(&cpu, itype(SWC2, 29, D_SXY2, 0), v, WORD + 4);
    psx_pgxp_cop2(&cpu, itype(LWC2, 29, D_SXY1, 0), v, WORD + 4);
    ASSERT_TRUE(gte_pair(1, &x, &y));
    EXPECT_EQ(y, 0x68000);
    // CFC2 and other loads leave plain records.
    psx_pgxp_cop2(&cpu, cop2(2, 9, 31), 0, 0);
    EXPECT_FALSE(reg_pair(9, 0, &x, &y));
}

TEST_F(Pgxp, HalfwordStoresAndLoads) {
    const uint32_t v = pair16(5, 6);
    seed(2, v, 0x58000, 0x68000, 9);
    gte_precision_store_word(WORD, D_SXY2);
    // SH into the low half of a word with a full pair: x and depth go, y stays.
    psx_pgxp_store(&cpu, itype(SH, 29, 0, 0), WORD, 0x1234);
    int32_t x, y;
    uint16_t depth;
    EXPECT_EQ(pgxp_load_precise_word(WORD, pair16(0x1234, 6), &x, &y, &depth), 0);
    psx_pgxp_load(&cpu, itype(LH, 29, 11, 2), WORD + 2, 6);  // LH of the y half
    ASSERT_TRUE(reg_pair(11, 6, &x, &y));
    EXPECT_EQ(x, 0x68000);
    EXPECT_EQ(y, 0);
    // SH of a register that carries a precise x for that halfword restores the word's x.
    psx_pgxp_store(&cpu, itype(SH, 29, 11, 0), WORD, 6);
    EXPECT_EQ(pgxp_get_precise_vertex(WORD, pair16(6, 6), 6, 6, &x, &y, &depth), 2);
    EXPECT_EQ(x, 0x68000);
    EXPECT_EQ(y, 0x68000);
    // SB into byte 2 clears the y half.
    psx_pgxp_store(&cpu, itype(SB, 29, 0, 0), WORD + 2, 0x77);
    EXPECT_EQ(pgxp_get_precise_vertex(WORD, pair16(6, 0x77), 6, 0x77, &x, &y, &depth), 0);
    // Any other store invalidates the word.
    psx_pgxp_store(&cpu, 0x2Eu << 26, WORD, 0);
    EXPECT_EQ(pgxp_load_precise_word(WORD, pair16(6, 0x77), &x, &y, &depth), 0);
}

TEST_F(Pgxp, MtcToSxypMakesOnlyTheNewestEntriesPlain) {
    seed(0, 0x10, 1, 1);
    seed(1, 0x20, 2, 2);
    seed(2, 0x30, 3, 3);
    data(D_SXY0, 0x10);
    data(D_SXY1, 0x20);
    data(D_SXY2, 0x30);
    seed(0, 0x10, 1, 1);
    seed(1, 0x20, 2, 2);
    seed(2, 0x30, 3, 3);
    data(D_SXYP, 0x40);  // registers now 0x20, 0x30, 0x40
    int32_t x, y;
    EXPECT_FALSE(pgxp_get_gte_sxy(2, &x, &y));
    EXPECT_FALSE(pgxp_get_gte_sxy(3, &x, &y));
    EXPECT_TRUE(pgxp_get_gte_sxy(0, &x, &y));  // not moved ...
    EXPECT_FALSE(pgxp_get_gte_sxy_checked(0, d(D_SXY0), 1, &x, &y));  // ... and no longer matching
    EXPECT_FALSE(pgxp_get_gte_sxy_checked(1, d(D_SXY1), 1, &x, &y));
    EXPECT_TRUE(pgxp_get_gte_sxy_checked(1, 0x20, 1, &x, &y));
}

TEST_F(Pgxp, ArithmeticPropagation) {
    pgxp_set_cpu_mode(1);
    int32_t x, y;
    psx_pgxp_alu(&cpu, itype(LUI, 0, 8, 0x12), 0x120000, 0, 0x12);
    ASSERT_TRUE(reg_pair(8, 0x120000, &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0x120000);

    seed(2, 0x00030010, 0x108000, 0x38000);
    mfc2(9, D_SXY2, 0x00030010);
    psx_pgxp_alu(&cpu, itype(ADDIU, 9, 10, 4), 0x00030014, 0x00030010, 4);
    ASSERT_TRUE(reg_pair(10, 0x00030014, &x, &y));
    EXPECT_EQ(x, 0x148000);
    EXPECT_EQ(y, 0x38000);

    seed(2, 0x0003FFFE, 0x108000, 0x38000);
    mfc2(9, D_SXY2, 0x0003FFFE);
    psx_pgxp_alu(&cpu, itype(ADDIU, 9, 10, 4), 0x00040002, 0x0003FFFE, 4);  // carry: plain
    EXPECT_FALSE(reg_pair(10, 0x00040002, &x, &y));

    // Halves assembled by shifts and OR keep their precise values.
    seed(2, 0x00050007, 0x78000, 0x54000);
    mfc2(9, D_SXY2, 0x00050007);
    psx_pgxp_alu(&cpu, rtype(SRA, 0, 9, 11, 16), 5, 0x00050007, 16);  // x := y
    psx_pgxp_alu(&cpu, rtype(SLL, 0, 9, 12, 16), 0x00070000, 0x00050007, 16);  // y := x
    psx_pgxp_alu(&cpu, rtype(OR, 11, 12, 13), 0x00070005, 5, 0x00070000);
    ASSERT_TRUE(reg_pair(13, 0x00070005, &x, &y));
    EXPECT_EQ(x, 0x54000);
    EXPECT_EQ(y, 0x78000);

    psx_pgxp_alu(&cpu, rtype(SUBU, 13, 9, 14), 0x0001FFFE, 0x00070005, 0x00050007);  // borrow: plain
    EXPECT_FALSE(reg_pair(14, 0x0001FFFE, &x, &y));
    psx_pgxp_alu(&cpu, rtype(SUBU, 9, 13, 14), 0xFFFE0002, 0x00050007, 0x00070005);
    ASSERT_TRUE(reg_pair(14, 0xFFFE0002, &x, &y));
    EXPECT_EQ(x, 0x78000 - 0x54000);
    EXPECT_EQ(y, 0x54000 - 0x78000);

    psx_pgxp_alu(&cpu, rtype(ADDU, 13, 0, 15), 0x00070005, 0x00070005, 0);  // move
    ASSERT_TRUE(reg_pair(15, 0x00070005, &x, &y));
    psx_pgxp_alu(&cpu, rtype(MTLO, 15, 0, 0), 0x00070005, 0x00070005, 0);
    psx_pgxp_alu(&cpu, rtype(MFLO, 0, 0, 16), 0x00070005, 0x00070005, 0);
    ASSERT_TRUE(reg_pair(16, 0x00070005, &x, &y));
    EXPECT_EQ(y, 0x78000);
    psx_pgxp_muldiv(&cpu, 0, 0, 0x00070005);
    psx_pgxp_alu(&cpu, rtype(MFLO, 0, 0, 16), 0x00070005, 0x00070005, 0);
    EXPECT_FALSE(reg_pair(16, 0x00070005, &x, &y));

    psx_pgxp_alu(&cpu, itype(LUI, 0, 8, 0x12), 0x120000, 0, 0x12);
    psx_pgxp_alu(&cpu, itype(ORI, 8, 17, 0x30), 0x120030, 0x120000, 0x30);  // ORI on a zero low half
    ASSERT_TRUE(reg_pair(17, 0x120030, &x, &y));
    EXPECT_EQ(x, 0x300000);
    EXPECT_EQ(y, 0x120000);

    pgxp_set_cpu_mode(0);  // only moves propagate without CPU mode
    psx_pgxp_alu(&cpu, itype(ADDIU, 9, 10, 4), 0x0005000B, 0x00050007, 4);
    EXPECT_FALSE(reg_pair(10, 0x0005000B, &x, &y));
    psx_pgxp_alu(&cpu, itype(ADDIU, 9, 10, 0), 0x00050007, 0x00050007, 0);
    EXPECT_TRUE(reg_pair(10, 0x00050007, &x, &y));
}

TEST_F(Pgxp, SuppressionNestsAndDefersInvalidation) {
    const uint32_t gen = pgxp_test_generation();
    pgxp_suppress_begin();
    pgxp_suppress_begin();
    EXPECT_EQ(pgxp_test_active(), 0);
    pgxp_invalidate_all();
    pgxp_gte_reg_written(12, 5);  // ignored while suppressed
    EXPECT_EQ(pgxp_test_generation(), gen);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_active(), 0);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_active(), 1);
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
    pgxp_set_enabled(0);
    EXPECT_EQ(pgxp_test_active(), 0);
    EXPECT_EQ(pgxp_test_generation(), gen + 2);
}

TEST_F(Pgxp, GenerationWrapClearsEveryRecord) {
    seed(1, 0x20, 2, 2);
    pgxp_test_set_generation(0xFFFFFFFF);
    seed(2, 0x30, 3, 3);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    uint32_t value = 1;
    int valid = 1;
    pgxp_test_get_gte_sxy(1, &value, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(value, 0u);  // cleared, not merely stale
    EXPECT_EQ(valid, 0);
    pgxp_test_get_gte_sxy(2, &value, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(valid, 0);
}
