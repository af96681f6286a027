/*
 * Checks a fixed-size hash table that counts bails by the pair of return address and wild pc, and
 * a latch for the first time ra becomes 1. Records go in through psx_bail_record; the tests read
 * the result back through the top entry, the raw slots and the globals that keep the first record.
 * Since these are process-wide, the fixture resets the ledger before each test.
 */
#include <gtest/gtest.h>

#include <utility>

#include "core/cpu_state.h"
#include "exec/psx_bail.h"

namespace {

// Has to give the same slot as the ledger's own hash, because the tests use it to choose keys that
// collide. The mask leaves an index from 0 to 1023.
uint32_t home(uint32_t site_ra, uint32_t wild_pc) { return ((site_ra * 0x9E3779B1u) ^ (wild_pc * 0x9E37u)) & 0x3FF; }

struct Top {
    // The fields start at 1 so that the zeroes of an empty ledger must have been written by the
    // call.
    uint32_t site_ra = 1, wild_pc = 1, site_sp = 1, guest_sp = 1, unique = 1;
    uint64_t count = 1;
};
Top top() {
    Top t;
    psx_bail_ledger_top(&t.site_ra, &t.wild_pc, &t.site_sp, &t.guest_sp, &t.count, &t.unique);
    return t;
}

class BailLedger : public ::testing::Test {
protected:
    void SetUp() override { psx_bail_ledger_reset(); }
};

TEST_F(BailLedger, EmptyLedgerReportsZeroes) {
    Top t = top();
    EXPECT_EQ(t.site_ra | t.wild_pc | t.site_sp | t.guest_sp | t.unique, 0u);
    EXPECT_EQ(t.count, 0u);
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);  // every output may be null
}

TEST_F(BailLedger, FirstRecordLatchesAndOneKeyCountsInOneSlot) {
    psx_bail_record(0x80012348, 0x801FFF00, 0x80050000, 0x801FFE00);
    psx_bail_record(0x80012348, 0x1111, 0x80050000, 0x2222);
    psx_bail_record(0x80020000, 0x3333, 0x80060000, 0x4444);
    EXPECT_EQ(g_bail_first_site_ra, 0x80012348u);
    EXPECT_EQ(g_bail_first_site_sp, 0x801FFF00u);
    EXPECT_EQ(g_bail_first_wild_pc, 0x80050000u);
    EXPECT_EQ(g_bail_first_guest_sp, 0x801FFE00u);
    Top t = top();
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(t.site_sp, 0x801FFF00u);  // the values of the record that took the slot
    EXPECT_EQ(t.guest_sp, 0x801FFE00u);
    EXPECT_EQ(t.unique, 2u);
}

TEST_F(BailLedger, FullProbeWindowCountsInTheHomeSlot) {
    const uint32_t ra = 0x80012348;
    uint32_t h = home(ra, 0);
    // Sixteen keys that take the slots h .. h + 15 in order.
    uint32_t placed = 0;
    for (uint32_t pc = 1; placed < 16; ++pc) {
        // Each key's home is the next free slot, so no probing moves it; the mask carries the run
        // past 1023 to 0.
        if (home(ra, pc) == ((h + placed) & 0x3FF)) {
            psx_bail_record(ra, 0, pc, 0);
            ++placed;
        }
    }
    // A new key whose home is h.
    uint32_t stranger = 0;
    for (uint32_t pc = 0x10000; !stranger; ++pc)
        if (home(ra, pc) == h) stranger = pc;
    psx_bail_record(ra, 0, stranger, 0);
    psx_bail_record(ra, 0, stranger, 0);
    const BailLedgerEntry& slot = psx_bail_ledger_slots()[h];
    EXPECT_NE(slot.wild_pc, stranger);
    // All sixteen slots were taken, so both records of the stranger were added to the owner's 1 in
    // slot h, and unique stays at 16.
    EXPECT_EQ(slot.count, 3u);
    EXPECT_EQ(top().unique, 16u);
    EXPECT_EQ(top().wild_pc, slot.wild_pc);
}

TEST_F(BailLedger, TiesGoToTheLowestSlot) {
    uint32_t a = 0x80012348, b = 0x80012350;
    if (home(a, 0) > home(b, 0)) std::swap(a, b);
    ASSERT_NE(home(a, 0), home(b, 0));
    // The higher slot is recorded first, so winning the tie cannot come from being the older
    // entry.
    psx_bail_record(b, 0, 0, 0);
    psx_bail_record(a, 0, 0, 0);
    EXPECT_EQ(top().site_ra, a);
}

TEST_F(BailLedger, RaTripwireLatchesTheFirstRaOfOne) {
    CPUState ctx{};
    ctx.gpr[31] = 1;
    ctx.gpr[29] = 0x801FFF00;
    psx_ra_tripwire(&ctx, 1, 0x80010000, 7);  // ra was 1 already
    EXPECT_EQ(g_ra_tw_latched, 0);
    psx_ra_tripwire(&ctx, 0x80012348, 0x80010000, 7);
    // A second change to 1 must not replace the values latched by the first.
    psx_ra_tripwire(&ctx, 0x80099999, 0x80020000, 8);
    EXPECT_EQ(g_ra_tw_latched, 1);
    EXPECT_EQ(g_ra_tw_prev_ra, 0x80012348u);
    EXPECT_EQ(g_ra_tw_site, 7u);
    EXPECT_EQ(g_ra_tw_sp, 0x801FFF00u);
}

}  // namespace
