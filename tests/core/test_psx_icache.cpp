// Instruction-cache timing: hits, line fills, uncached fetches, shadow replay
// and the snapshot tags.
#include <vector>

#include "core/psx_icache.h"
#include "core/psx_inline.h"
#include "tests/core/clock_fixture.h"

namespace {

// Checks what an instruction fetch costs and which tags it leaves in a global array of 1024 tags,
// one per cached word. The fixture empties that array before each test, and fetch() turns a single
// fetch into a cycle cost, so a 0 reads as a hit and a nonzero cost as a miss or an uncached
// access. Later tests run the record, replay and abort sequence that swaps tag sets, then a round
// trip through a snapshot blob. The last ones cover the switch that turns the whole model off.
class IcacheTest : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        psx_icache_reset();
    }
    uint64_t fetch(uint32_t pc) {
        return cost([&] { psx_icache_fetch(&ctx, pc); });
    }
};

// A miss costs 3 cycles plus one for each word filled, from the missed word to the end of its
// four-word line. Word 0 gives 3 + 4 = 7, word 2 gives 5 and word 3 gives 4.
TEST_F(IcacheTest, MissFillsTheLineFromTheMissedWord) {
    EXPECT_EQ(fetch(0x80010000), 7u);
    EXPECT_EQ(fetch(0x80010004), 0u);
    EXPECT_EQ(fetch(0x8001000C), 0u);
    EXPECT_EQ(fetch(0x80010000), 0u);

    EXPECT_EQ(fetch(0x8002001C), 4u);  // last word of its line: only it is filled
    EXPECT_EQ(fetch(0x80020010), 7u);
    EXPECT_EQ(fetch(0x80020018), 0u);

    EXPECT_EQ(fetch(0x80030028), 5u);
    // Words before the missed one are not loaded, but their tags are rewritten with bit 1 set, so
    // they cannot match a later fetch. That is why the fetch of word 1 below misses again and pays
    // 3 + 3.
    EXPECT_EQ(g_psx_icache_tv[(0x80030020 >> 2) & 0x3FF], 0x80030022u);  // left invalid
    EXPECT_EQ(fetch(0x80030024), 6u);
}

// The tag index is (pc >> 2) & 0x3FF, which repeats every 0x1000 bytes. Both addresses map to
// index 0, so all six fetches miss.
TEST_F(IcacheTest, AddressesFourKilobytesApartEvictEachOther) {
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(fetch(0x80010000), 7u);
        EXPECT_EQ(fetch(0x80011000), 7u);
    }
}

TEST_F(IcacheTest, UncachedFetchesAlwaysCostFourAndLeaveTheTags) {
    std::vector<uint32_t> before(g_psx_icache_tv, g_psx_icache_tv + PSX_ICACHE_TAGS);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(fetch(0xBFC00000), 4u);
        EXPECT_EQ(fetch(0xA0010000), 4u);
    }
    EXPECT_EQ(std::vector<uint32_t>(g_psx_icache_tv, g_psx_icache_tv + PSX_ICACHE_TAGS), before);
}

// Both addresses select index 0 and differ only in their segment bits. The tag keeps those bits,
// so neither address hits on the other's line.
TEST_F(IcacheTest, KusegAndKseg0AreDifferentTags) {
    EXPECT_EQ(fetch(0x00010000), 7u);
    EXPECT_EQ(fetch(0x80010000), 7u);
    EXPECT_EQ(fetch(0x00010000), 7u);
}

TEST_F(IcacheTest, MissEndsTheCountingLoadShadowAndFoldsTheBatch) {
    ctx.ld_timed_reg = 6;
    ctx.ld_stall[6] = 4;
    g_psx_cyc_bb_defer = 1;
    psx_cyc_charge(3);
    // The 3 cycles still in the batch are folded into the clock before the check below: 3 + 7 for
    // the full line fill = 10.
    psx_icache_fetch(&ctx, 0x80010000);
    EXPECT_EQ(ctx.ld_stall[6], 0);
    EXPECT_EQ(ctx.ld_timed_reg, 0);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 10u);
    // A hit touches nothing.
    ctx.ld_timed_reg = 6;
    ctx.ld_stall[6] = 4;
    // Calling the miss routine directly on a word the first fetch already filled shows that it
    // checks the tag itself and leaves the load shadow alone.
    psx_icache_fetch_miss(&ctx, 0x80010004);
    EXPECT_EQ(ctx.ld_stall[6], 4);
}

TEST_F(IcacheTest, LoadStoreReplayModelsNoFetchesUnlessTheCacheReplays) {
    g_ls_replay_active = 1;
    // Each change of g_ls_replay_active is followed by this update, both here and when the flag is
    // cleared at the end.
    psx_cyc_unusual_update();
    psx_icache_fetch(&ctx, 0x80010000);
    EXPECT_EQ(g_psx_icache_tv[0], PSX_ICACHE_TAG_INVALID);

    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    psx_icache_fetch_fn(&ctx, 0x80010000);
    EXPECT_EQ(g_psx_icache_tv[0], 0x80010000u);
    psx_icache_shadow_replay_end();
    // The tag written during the replay is dropped, because ending the replay puts back the tags
    // that were live when it began.
    EXPECT_EQ(g_psx_icache_tv[0], PSX_ICACHE_TAG_INVALID);
    g_ls_replay_active = 0;
    psx_cyc_unusual_update();
}

TEST_F(IcacheTest, ShadowReplayStartsFromTheRecordedTagsAndRestoresTheLiveOnes) {
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);  // nothing recorded
    fetch(0x80010000);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 1);
    // Only one recording can be open at a time; a second begin is refused with 0.
    EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
    fetch(0x80020010);  // first run
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_EQ(fetch(0x80020010), 7u);  // second run starts from the recorded tags
    EXPECT_EQ(fetch(0x80010000), 0u);
    // Evicts index 0 in the replay's tags only. The two fetches after the end show that this
    // change did not reach the live tags.
    fetch(0x80030000);
    psx_icache_shadow_replay_end();
    EXPECT_EQ(fetch(0x80020010), 0u);  // first run's tags are live again
    EXPECT_EQ(fetch(0x80030000), 7u);

    // Abort restores only from a running replay, and always returns to idle.
    EXPECT_EQ(psx_icache_shadow_record_begin(), 1);
    psx_icache_shadow_abort();
    // This succeeds only because the abort closed the recording opened just before it.
    EXPECT_EQ(psx_icache_shadow_record_begin(), 1);
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 1);
    fetch(0x80040000);
    psx_icache_shadow_abort();
    EXPECT_EQ(fetch(0x80040000), 7u);
}

TEST_F(IcacheTest, SnapshotRoundTripsTheTagsLittleEndian) {
    fetch(0x80010000);
    // A null buffer writes nothing and returns the size needed: 1024 tags of 4 bytes.
    ASSERT_EQ(psx_icache_snapshot_write(nullptr), 4096u);
    std::vector<uint8_t> blob(4096);
    psx_icache_snapshot_write(blob.data());
    const size_t at = ((0x80010000 >> 2) & 0x3FF) * 4;
    EXPECT_EQ(blob[at + 0], 0x00);
    EXPECT_EQ(blob[at + 2], 0x01);
    EXPECT_EQ(blob[at + 3], 0x80);
    EXPECT_EQ(blob[4 * 100], 0x01);  // untouched tag stays invalid

    psx_icache_reset();
    EXPECT_EQ(psx_icache_snapshot_read(blob.data(), blob.size() - 1), 0);
    EXPECT_EQ(psx_icache_snapshot_read(nullptr, 4096), 0);
    EXPECT_EQ(fetch(0x80010004), 6u);  // rejected snapshot changed nothing
    // The fetch above filled the words that the last line probes, so the tags must be emptied
    // again or that hit would prove nothing about the restore.
    psx_icache_reset();
    EXPECT_EQ(psx_icache_snapshot_read(blob.data(), blob.size()), 1);
    EXPECT_EQ(fetch(0x80010004), 0u);
}

TEST(IcacheSwitch, OnWhenUnset) {
    // -1 means not yet resolved, so the next query has to work out the setting afresh.
    g_psx_icache_active = -1;
    EXPECT_EQ(psx_icache_enabled(), 1);
}

// Adds nothing to ClockTest but gives these tests their own suite name. They expect the switch to
// resolve to 0 where OnWhenUnset expects 1, so the two suites cannot pass under the same setting.
class IcacheOffEnv : public ClockTest {};

TEST_F(IcacheOffEnv, NothingCostsAndNoTagChanges) {
    psx_icache_reset();
    EXPECT_EQ(g_psx_icache_active, 0);
    EXPECT_EQ(cost([&] {
                  psx_icache_fetch(&ctx, 0x80010000);
                  psx_icache_fetch(&ctx, 0xBFC00000);
              }),
              0u);
    EXPECT_EQ(g_psx_icache_tv[0], PSX_ICACHE_TAG_INVALID);
}

TEST_F(IcacheOffEnv, UnresolvedSwitchIsReadOnTheFirstFetch) {
    g_psx_icache_active = -1;
    EXPECT_EQ(cost([&] { psx_icache_fetch(&ctx, 0x80010000); }), 0u);
    EXPECT_EQ(g_psx_icache_active, 0);
}

}  // namespace
