// The DMA trace ring, CD-ROM DMA history and log, and the debug state.
#include <vector>

#include "core/frame_counters.h"
#include "tests/core/dma_fixture.h"

using namespace dma_test;

namespace {

// Finds a record by its sequence number. The mask works as a modulo only because the ring size is
// a power of two, and the caller must ask for a record that has not been overwritten.
const DmaTraceRecord& trace_at(uint64_t seq) {
    const DmaTraceRecord* ring = nullptr;
    dma_debug_get_trace(&ring);
    return ring[seq & (DMA_TRACE_SIZE - 1)];
}

TEST_F(DmaTest, TraceRingWrapsBySequence) {
    // Each DICR write adds one record. The last of them, number 16384, wraps round to slot 0 and
    // replaces record 0, while slot 1 still holds record 1.
    for (int i = 0; i < 16385; ++i) dma_write(DICR, 0);
    const DmaTraceRecord* ring = nullptr;
    EXPECT_EQ(dma_debug_get_trace(&ring), 16385u);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring[0].seq, 16384u);
    EXPECT_EQ(ring[1].seq, 1u);
    EXPECT_EQ(dma_debug_get_trace(nullptr), 16385u);
    dma_debug_clear_trace();
    EXPECT_EQ(dma_debug_get_trace(nullptr), 0u);
    // Clearing wipes the stored records as well as the count, and the ring pointer fetched earlier
    // stays usable.
    EXPECT_EQ(ring[0].seq, 0u);
}

TEST_F(DmaTest, TraceRecordsStartCompletionAndDicrWrite) {
    // The record keeps only the low 32 bits of the frame counter, so 0x100000007 is stored as 7.
    s_frame_count = 0x100000007ull;
    g_debug_current_func_addr = 0x80012340;
    g_debug_last_store_pc = 0x80012344;
    dma_write_masked(DICR, 0x00400000, 0x00FF0000);  // channel 6 enable
    dma_write_masked(DICR, 0x00800000, 0x00FF0000);  // master enable, channel 6 enable dropped
    dma_write(DICR, 0x00C00000);
    start(6, 0x80010010, 3, 0);
    // The three DICR writes take numbers 0 to 2, the start takes 3 and the completion 4. The start
    // helper's MADR and BCR writes leave no record.
    ASSERT_EQ(dma_debug_get_trace(nullptr), 5u);

    const DmaTraceRecord& w = trace_at(1);
    EXPECT_EQ(w.kind, uint32_t('W'));
    EXPECT_EQ(w.ch, -1);
    EXPECT_EQ(w.reg_addr, 0x1F8010F4u);
    EXPECT_EQ(w.value, 0x00800000u);
    EXPECT_EQ(w.mask, 0x00FF0000u);
    EXPECT_EQ(w.dicr_before, 0x00400000u);
    EXPECT_EQ(w.dicr_after, 0x00800000u);
    EXPECT_EQ(w.frame, 7u);
    EXPECT_EQ(w.madr, 0u);

    const DmaTraceRecord& s = trace_at(3);
    EXPECT_EQ(s.kind, uint32_t('S'));
    EXPECT_EQ(s.ch, 6);
    EXPECT_EQ(s.words, 3u);
    EXPECT_EQ(s.madr, 0x80010010u);
    EXPECT_EQ(s.bcr, 3u);
    EXPECT_EQ(s.chcr, START);
    EXPECT_EQ(s.dpcr, DPCR_ALL_ON);
    // A start changes neither register, so its before and after values match. The completion
    // record below is the one that shows the change.
    EXPECT_EQ(s.dicr_before, s.dicr_after);
    EXPECT_EQ(s.i_stat_before, s.i_stat_after);
    EXPECT_EQ(s.func, 0x80012340u);
    EXPECT_EQ(s.pc, 0x80012344u);

    const DmaTraceRecord& c = trace_at(4);
    EXPECT_EQ(c.kind, uint32_t('C'));
    EXPECT_EQ(c.words, 0u);
    // The start bit is already cleared when the completion is recorded. DICR then gains the flag
    // of channel 6 in bit 30 and the master bit in bit 31, turning 0x00C00000 into 0xC0C00000.
    EXPECT_EQ(c.chcr, 0u);
    EXPECT_EQ(c.dicr_before, 0x00C00000u);
    EXPECT_EQ(c.dicr_after, 0xC0C00000u);
    EXPECT_EQ(c.i_stat_before, 0u);
    EXPECT_EQ(c.i_stat_after, IRQ3);
}

class DmaHistoryTest : public DmaTest {
protected:
    // The history returns the number of records made so far, so the newest is at that number minus
    // one. At least one transfer must have ended before this is called.
    static const CdromDmaHistoryRecord& last_record() {
        const CdromDmaHistoryRecord* ring = nullptr;
        uint64_t seq = dma_debug_get_cdrom_history(&ring);
        return ring[(seq - 1) & (CDROM_DMA_HISTORY_SIZE - 1)];
    }
};

TEST_F(DmaHistoryTest, SectorTransferKeepsFirstAndLastWordsAndTheDriveState) {
    CdromDebugSnapshot& drive = fake_disc().snapshot;
    drive.last_lba = 4321;
    drive.sector_size = 0;
    drive.last_size = 2352;
    drive.last_mode = 0;
    drive.mode = 0xA0;
    drive.sector_available = 1;
    drive.sector_read_pos = 12;
    for (uint32_t i = 0; i < 588; ++i) fake_disc().dma_words.push_back(0x1000 + i);
    s_frame_count = 3;
    start(3, 0x80080000, 588, 0);
    // The frame and the drive state change between the start and the end, so the checks can tell
    // values taken at the start from those taken at the close.
    s_frame_count = 4;
    drive.sector_read_pos = 2352;
    drive.sector_available = 0;
    dma_advance(588);
    ASSERT_EQ(dma_debug_get_cdrom_history(nullptr), 1u);
    const CdromDmaHistoryRecord& r = last_record();
    EXPECT_EQ(r.seq, 0u);
    EXPECT_EQ(r.moved_words, 588u);
    EXPECT_EQ(r.requested_words, 588u);
    EXPECT_EQ(r.completed, 1);
    ASSERT_EQ(r.first_count, 16);
    ASSERT_EQ(r.last_count, 16);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(r.first_words[i], 0x1000 + i);
        // The last 16 of 588 words begin at index 588 - 16 = 572.
        EXPECT_EQ(r.last_words[i], 0x1000 + 572 + i);
    }
    EXPECT_EQ(r.start_addr, 0x80000u);
    EXPECT_EQ(r.final_addr, 0x80000u + 588 * 4);
    EXPECT_EQ(r.frame_start, 3u);
    EXPECT_EQ(r.frame_end, 4u);
    EXPECT_EQ(r.lba, 4321);
    EXPECT_EQ(r.sector_size, 2352) << "the last sector's size when the current one has none";
    EXPECT_EQ(r.mode, 0xA0) << "the mode register when the last sector's mode is 0";
    EXPECT_EQ(r.sector_read_pos_start, 12);
    EXPECT_EQ(r.sector_read_pos_end, 2352);
    EXPECT_EQ(r.sector_available_start, 1);
    EXPECT_EQ(r.sector_available_end, 0);
    EXPECT_EQ(r.bcr, 588u);
    EXPECT_EQ(r.chcr, START);
    EXPECT_EQ(r.dicr_end, 0u);
}

TEST_F(DmaHistoryTest, CancelledTransferIsKeptAsNotCompleted) {
    for (uint32_t i = 0; i < 20; ++i) fake_disc().dma_words.push_back(i);
    start(3, 0x80080000, 588, 0);
    dma_advance(10);
    dma_write(CHCR(3), 0);
    ASSERT_EQ(dma_debug_get_cdrom_history(nullptr), 1u);
    const CdromDmaHistoryRecord& r = last_record();
    EXPECT_EQ(r.moved_words, 10u);
    EXPECT_EQ(r.first_count, 10);
    // With only 10 words moved, fewer than the 16 each list can hold, both lists contain the whole
    // transfer.
    EXPECT_EQ(r.last_count, 10);
    EXPECT_EQ(r.completed, 0);
    EXPECT_EQ(r.final_addr, 0x80000u + 40);
    dma_write(CHCR(3), 0);
    EXPECT_EQ(dma_debug_get_cdrom_history(nullptr), 1u) << "nothing open, nothing closed";
    dma_debug_clear_cdrom_history();
    EXPECT_EQ(dma_debug_get_cdrom_history(nullptr), 0u);
}

TEST(DmaCdLog, EntriesAreFoundByIndexUntilOverwritten) {
    // This test has no fixture to reset the log, so it counts from whatever total is there.
    uint32_t base = cd_dma_log_get_total();
    // One entry more than the ring of 65536 can hold, so the first one is lost and base + 1
    // becomes the oldest that can be read. An index outside the kept range gives an LBA of -1.
    for (uint32_t i = 0; i < 65537; ++i) cd_dma_log_append(static_cast<int32_t>(i), 0x10000 + i, 2048);
    ASSERT_EQ(cd_dma_log_get_total(), base + 65537);
    int32_t lba = 0;
    uint32_t dest = 0, size = 0;
    cd_dma_log_get_entry(base, &lba, &dest, &size);
    EXPECT_EQ(lba, -1) << "overwritten";
    cd_dma_log_get_entry(base + 65536, &lba, &dest, &size);
    EXPECT_EQ(lba, 65536);
    EXPECT_EQ(dest, 0x10000u + 65536);
    EXPECT_EQ(size, 2048u);
    cd_dma_log_get_entry(base + 1, &lba, &dest, &size);
    EXPECT_EQ(lba, 1);
    cd_dma_log_get_entry(base + 65537, &lba, nullptr, nullptr);
    EXPECT_EQ(lba, -1) << "not written yet";
}

TEST_F(DmaTest, DebugStateTakesAsyncRecordsAndDelayedCompletions) {
    fake_disc().dma_words = {1, 2, 3};
    start(3, 0x80040000, 8, 0);
    start(4, 0x80050000, 2, FROM_RAM);
    // Channel 3 moves its 3 available words and keeps 2 cycles, with 5 words to go. Channel 4
    // needs 96 cycles and has 91 left.
    dma_advance(5);
    DmaDebugState s;
    ASSERT_EQ(dma_debug_get_state(&s), &s);
    EXPECT_EQ(s.dpcr, DPCR_ALL_ON);
    EXPECT_EQ(s.channels[3].active, 1u);
    EXPECT_EQ(s.channels[3].remaining_words, 5u);
    EXPECT_EQ(s.channels[3].cycles_accum, 2u);
    EXPECT_EQ(s.channels[3].madr, 0x4000Cu);
    EXPECT_EQ(s.channels[4].active, 1u);
    EXPECT_EQ(s.channels[4].remaining_words, 2u);
    // For a delayed completion this field counts down the cycles still to wait, whereas for
    // channel 3 it holds cycles granted but not yet spent. The word count of channel 4 stays at 2
    // until it completes.
    EXPECT_EQ(s.channels[4].cycles_accum, 96u - 5u);
    EXPECT_EQ(s.channels[0].active, 0u);
}

}  // namespace
