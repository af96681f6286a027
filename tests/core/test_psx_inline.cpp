// The inline routines of generated code: instruction steps, load shadows, the
// RAM fast path and the unaligned loads and stores.
#include <cstring>

#include "core/memory.h"
#include "core/psx_inline.h"
#include "tests/core/clock_fixture.h"

namespace {

// Exercises the per-instruction cycle accounting that generated code inlines, together with the
// values its loads and stores produce. A load charges its cost and leaves a pending destination
// register; the next step turns that into a timed shadow, during which further steps are free
// until the shadow runs out or its register is named. The tests follow this state through the ld_
// fields of ctx and measure each call with cost(). The remaining tests check RAM addressing, the
// bus path, and unaligned loads and stores that merge partial words.
class InlineTest : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        g_psx_cyc_bb_defer = 1;  // as inside a generated function
    }
    // Takes an offset into RAM, not a guest address, and does no bounds check. The bytes are
    // copied in host order, so the little-endian expectations below assume a little-endian host.
    void put_ram(uint32_t offset, uint32_t w) { std::memcpy(g_psx_ram + offset, &w, 4); }
};

// The mask holds one bit per register the instruction names. Naming r8 uses up one free slot (3 to
// 2); naming r3 is still free but drops the rest of the shadow, so the next step pays its cycle.
TEST_F(InlineTest, StepInsideAShadowIsFreeUntilItsRegisterIsNamed) {
    ctx.ld_timed_reg = 3;
    ctx.ld_stall[3] = 3;
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 1u << 8); }), 0u);
    EXPECT_EQ(ctx.ld_stall[3], 2);
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 1u << 3); }), 0u);
    EXPECT_EQ(ctx.ld_stall[3], 0);
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 0); }), 1u);
}

TEST_F(InlineTest, RamLoadShadowCoversFiveInstructionsAfterTheDelaySlot) {
    // One cycle to issue plus 7 for the RAM access. The shadow does not start yet, so the delay
    // slot below is charged as well.
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx, 0x80001000, 5, 1u << 4); }), 1u + 7u);
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 1u << 6); }), 1u);  // delay slot commits the shadow
    EXPECT_EQ(ctx.ld_timed_reg, 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 1u << 6); }), 0u) << i;
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 1u << 6); }), 1u);
}

TEST_F(InlineTest, NamingTheDestinationEndsTheShadow) {
    psx_cyc_load_word(&ctx, 0x80001000, 5, 0);
    psx_cyc_step(&ctx, 0);
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 0); }), 0u);
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 1u << 5); }), 0u);  // issues in the shadow, then ends it
    EXPECT_EQ(cost([&] { psx_cyc_step(&ctx, 0); }), 1u);
}

// With a load still pending, the second access costs 5 instead of 7. The new destination becomes
// the pending one and the old one moves to ld_last_reg.
TEST_F(InlineTest, LoadRightAfterALoadCostsFive) {
    psx_cyc_load_word(&ctx, 0x80001000, 5, 0);
    EXPECT_EQ(cost([&] { psx_cyc_load_half(&ctx, 0x80001004, 6, 0); }), 1u + 5u);
    EXPECT_EQ(ctx.ld_pending_reg, 6);
    EXPECT_EQ(ctx.ld_last_reg, 5);
}

// An instruction that names no register still clears one slot, the PSX_LD_NO_REG entry, so a stale
// count there does not survive.
TEST_F(InlineTest, ZeroMaskClearsTheNoRegisterSlot) {
    ctx.ld_stall[PSX_LD_NO_REG] = 9;
    ctx.ld_pending_reg = 4;
    psx_cyc_load_word(&ctx, 0x80001000, 5, 0);
    EXPECT_EQ(ctx.ld_stall[PSX_LD_NO_REG], 0);
}

TEST_F(InlineTest, RamFastPathReadsLittleEndianAndMasksTheSegment) {
    put_ram(0x2000, 0x44332211);
    EXPECT_EQ(psx_cyc_load_word(&ctx, 0x80002000, 1, 0), 0x44332211u);
    // 0x00602000 is three times the 2 MB RAM size plus 0x2000, so masking the address leads to the
    // same word.
    EXPECT_EQ(psx_cyc_load_word(&ctx, 0x00602000, 1, 0), 0x44332211u);  // RAM mirror
    EXPECT_EQ(psx_cyc_load_half(&ctx, 0xA0002002, 1, 0), 0x4433u);
}

// A word read at 0x1FFFFD or a halfword read at 0x1FFFFF would run one byte past the 2 MB array.
// Only the low byte is compared, so the value of the upper bytes is left open.
TEST_F(InlineTest, MisalignedLoadsAtTheEndOfRamStayInsideTheArray) {
    g_psx_ram[0x1FFFFD] = 0x5A;
    g_psx_ram[0x1FFFFF] = 0xA5;
    EXPECT_EQ(psx_cyc_load_word(&ctx, 0x801FFFFD, 1, 0) & 0xFF, 0x5Au);
    EXPECT_EQ(psx_cyc_load_half(&ctx, 0x801FFFFF, 1, 0) & 0xFF, 0xA5u);
}

TEST_F(InlineTest, NonRamLoadsTakeTheTimedBusPath) {
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx, 0x1F800000, 5, 0); }), 1u);  // scratchpad: issue only
    // Without this the next access would count as a load right after a load, which is cheaper, and
    // the 2 in the sum below would not apply.
    ctx.ld_pending_reg = PSX_LD_NO_REG;
    EXPECT_EQ(cost([&] { psx_cyc_load_word(&ctx, 0x1F801C00, 5, 0); }), 38u + 2u + 1u);
}

// LWL moves the bytes from the aligned word's start up to the address into the top of the
// register; LWR moves those from the address to the word's end into the bottom. At k = 1, LWL
// gives 0x2211CCDD and LWR gives 0xAA443322, the other bytes coming from the old value passed in.
TEST_F(InlineTest, UnalignedLoadsMergeByAddress) {
    put_ram(0x4000, 0x44332211);
    const uint32_t old = 0xAABBCCDD;
    const uint32_t lwl[4] = {0x11BBCCDD, 0x2211CCDD, 0x332211DD, 0x44332211};
    const uint32_t lwr[4] = {0x44332211, 0xAA443322, 0xAABB4433, 0xAABBCC44};
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_EQ(psx_lwl(&ctx, 0x80004000 + k, old, 2, 0), lwl[k]) << k;
        EXPECT_EQ(psx_lwr(&ctx, 0x80004000 + k, old, 2, 0), lwr[k]) << k;
    }
}

// The second half finds the first still pending, so it pays the load-after-load price: 1 + 7, then
// 1 + 5.
TEST_F(InlineTest, LwlLwrPairIntoOneRegisterCostsEightThenSix) {
    put_ram(0x4000, 1);
    EXPECT_EQ(cost([&] { psx_lwl(&ctx, 0x80004003, 0, 2, 0); }), 8u);
    EXPECT_EQ(cost([&] { psx_lwr(&ctx, 0x80004000, 0, 2, 0); }), 6u);
}

uint32_t s_word;
uint32_t s_written_addr;
// Stands in for memory with a single word and ignores the address, so the test checks the aligned
// address on the write side instead.
uint32_t read_word(uint32_t) { return s_word; }
void write_word(uint32_t addr, uint32_t v) {
    s_written_addr = addr;
    s_word = v;
}

TEST_F(InlineTest, UnalignedStoresMergeIntoTheAlignedWordWithoutCharging) {
    ctx.mem_read_word = read_word;
    ctx.mem_write_word = write_word;
    const uint32_t swl[4] = {0xAABBCC11, 0xAABB1122, 0xAA112233, 0x11223344};
    const uint32_t swr[4] = {0x11223344, 0x223344DD, 0x3344CCDD, 0x44BBCCDD};
    for (uint32_t k = 0; k < 4; k++) {
        s_word = 0xAABBCCDD;
        EXPECT_EQ(cost([&] { psx_swl(&ctx, 0x80001000 + k, 0x11223344); }), 0u);
        EXPECT_EQ(s_word, swl[k]) << k;
        EXPECT_EQ(s_written_addr, 0x80001000u);
        // The SWL above has already merged into s_word, so it must be restored before SWR is tried
        // on it.
        s_word = 0xAABBCCDD;
        psx_swr(&ctx, 0x80001000 + k, 0x11223344);
        EXPECT_EQ(s_word, swr[k]) << k;
    }
}

class InlineNoDelayEnv : public InlineTest {};

// Even the issue cycle disappears here, and no destination is left pending, so no shadow can
// follow. The loaded value is still correct.
TEST_F(InlineNoDelayEnv, RamLoadsChargeNothing) {
    put_ram(0x100, 0xCAFEF00D);
    EXPECT_EQ(cost([&] { EXPECT_EQ(psx_cyc_load_word(&ctx, 0x80000100, 3, 0), 0xCAFEF00Du); }), 0u);
    EXPECT_EQ(cost([&] { psx_cyc_load_half(&ctx, 0x80000100, 3, 0); }), 0u);
    EXPECT_EQ(ctx.ld_pending_reg, PSX_LD_NO_REG);
}

}  // namespace
