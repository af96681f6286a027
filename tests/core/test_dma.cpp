// The DMA controller's registers, channels, timing and interrupt rules.
#include <string>
#include <vector>

#include "core/dirty_ram.h"
#include "core/frame_counters.h"
#include "tests/core/dma_fixture.h"

using namespace dma_test;

namespace {

// A masked write replaces only the bits set in the mask. MADR 0x80123456 with mask 0x0000FF00
// takes just the AB byte and becomes 0x8012AB56. The DPCR write swaps 0x65 for 0x08 in the same
// way.
TEST_F(DmaTest, RegistersResetMergeAndReadBack) {
    dma_init();
    EXPECT_EQ(dma_read(DPCR), 0x07654321u);
    EXPECT_EQ(dma_read(DICR), 0u);
    dma_write(MADR(5), 0x80123456);
    dma_write_masked(MADR(5), 0x0000AB00, 0x0000FF00);
    EXPECT_EQ(dma_read(MADR(5)), 0x8012AB56u);
    dma_write(BCR(1), 0x00100020);
    EXPECT_EQ(dma_read(BCR(1)), 0x00100020u);
    dma_write(CHCR(1), 0x00000202);  // no start bit: stored as written
    EXPECT_EQ(dma_read(CHCR(1)), 0x00000202u);
    dma_write_masked(DPCR, 0x00080000, 0x00FF0000);
    EXPECT_EQ(dma_read(DPCR), 0x07084321u);
    dma_write(DPCR, DPCR_ALL_ON);

    uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
    // The two kinds of dead address differ. The word at offset 0xC of a channel reads 0 and leaves
    // the open-bus counters alone, while 0x1F8010F8 and 0x1F8010FC also do nothing visible but are
    // counted.
    EXPECT_EQ(dma_read(MADR(3) + 0xC), 0u);
    dma_write(MADR(3) + 0xC, 1);
    EXPECT_EQ(g_io_openbus_reads, reads) << "the fourth word of a channel is silently dead";
    EXPECT_EQ(g_io_openbus_writes, writes);
    EXPECT_EQ(dma_read(0x1F8010F8), 0u);
    dma_write(0x1F8010FC, 1);
    EXPECT_EQ(g_io_openbus_reads, reads + 1);
    EXPECT_EQ(g_io_openbus_writes, writes + 1);
}

TEST_F(DmaTest, OrderingTableClearLinksEntriesDownwardsAndKeepsMadr) {
    // The fill runs from MADR downwards, and each entry holds the address of the one below without
    // its segment bits, so 0x10010 gets 0x0001000C. The fourth and last entry, at 0x10004, gets
    // the end marker 0x00FFFFFF, and 0x10000 must stay untouched.
    start(6, 0x80010010, 4, 0x00000002);
    EXPECT_EQ(ram_word(0x10010), 0x0001000Cu);
    EXPECT_EQ(ram_word(0x1000C), 0x00010008u);
    EXPECT_EQ(ram_word(0x10008), 0x00010004u);
    EXPECT_EQ(ram_word(0x10004), 0x00FFFFFFu);
    EXPECT_EQ(ram_word(0x10000), 0u);
    EXPECT_EQ(dma_read(MADR(6)), 0x80010010u);
    EXPECT_FALSE(busy(6));
    // BC = 0 stands for 0x10000 entries.
    start(6, 0x80100000, 0, 0x00000002);
    EXPECT_EQ(ram_word(0x100000), 0x000FFFFCu);
    // The last of 0x10000 entries lies 0xFFFF words below the first, at 0xC0004. The next check
    // makes sure the word under it is not written.
    EXPECT_EQ(ram_word(0x100000 - 4 * 0xFFFF), 0x00FFFFFFu);
    EXPECT_EQ(ram_word(0x100000 - 4 * 0x10000), 0u);
}

// One transfer with its expected word count and its expected time to completion. The SPU rows cost
// 48 cycles a word (16 words give 768), the GPU rows one.
struct TimedCase {
    const char* name;
    int ch;
    // In block mode bcr holds the block count in its high half and the block size in its low half,
    // so 0x00020004 means 2 x 4 = 8 words. In manual mode the low half alone is the count.
    uint32_t bcr, chcr;
    uint32_t words, cycles;
};

TEST_F(DmaTest, GpuAndSpuTransfersCompleteAfterTheirModelledTime) {
    const TimedCase cases[] = {
        {"gpu block", 2, 0x00010010, FROM_RAM | SYNC_BLOCK, 16, 16},
        {"gpu manual", 2, 0x00000010, FROM_RAM, 16, 16},
        {"spu block", 4, 0x00010010, FROM_RAM | SYNC_BLOCK, 16, 768},
        {"spu to ram", 4, 0x00000010, 0, 16, 768},
        {"spu block sizes", 4, 0x00020004, FROM_RAM | SYNC_BLOCK, 8, 384},
    };
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(c.name);
        dma_init();
        // The reset value 0x07654321 has no channel's enable bit set, so without this write each
        // start would be ignored.
        dma_write(DPCR, DPCR_ALL_ON);
        fakes_reset();
        enable_irq(c.ch);
        i_stat = 0;
        for (uint32_t i = 0; i < 16; ++i) put_ram_word(0x2000 + 4 * i, 0x100 + i);
        for (uint32_t i = 0; i < 16; ++i) fake_devices().spu_dma_out.push_back(0x900 + i);
        start(c.ch, 0x80002000, c.bcr, c.chcr);
        // The words move inside the start itself and only the completion is delayed, so MADR
        // already has its final value before any cycle has passed. Its segment bits are gone by
        // then.
        EXPECT_EQ(dma_read(MADR(c.ch)), 0x2000u + 4 * c.words) << "MADR ends after the last word";
        EXPECT_EQ(dma_cycles_to_internal_event(), c.cycles);
        EXPECT_EQ(dma_cycles_to_irq(IRQ3), c.cycles);
        // Stopping one cycle short proves that the completion is not early. The single cycle that
        // follows must then clear the start bit, set the flag and raise the line together.
        dma_advance(c.cycles - 1);
        EXPECT_TRUE(busy(c.ch));
        EXPECT_FALSE(flagged(c.ch));
        dma_advance(1);
        EXPECT_FALSE(busy(c.ch));
        EXPECT_TRUE(flagged(c.ch));
        EXPECT_EQ(i_stat, IRQ3);
        // 0xFFFFFFFF is the answer for "no event pending".
        EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    }
}

TEST_F(DmaTest, GpuWordsReachGp0WithTheirSourceAddress) {
    put_ram_word(0x3000, 0xE1000000);
    put_ram_word(0x3004, 0x02000000);
    start(2, 0x00003000, 0x00010002, FROM_RAM | SYNC_BLOCK);
    EXPECT_EQ(fake_gpu().gp0, (std::vector<uint32_t>{0xE1000000, 0x02000000}));
    // The source address is announced once per word, without segment bits, so each GP0 word can be
    // tied to the RAM word it came from.
    EXPECT_EQ(calls_of("gpu_set_gp0_source", 0), (std::vector<uint32_t>{0x3000, 0x3004}));
    // Reading VRAM back moves words only in block mode.
    fake_gpu().gpuread = 0x7FFF7FFF;
    // Without FROM_RAM the direction is device to RAM, so this stores one GPU read word at 0x4000.
    start(2, 0x00004000, 0x00010001, SYNC_BLOCK);
    EXPECT_EQ(ram_word(0x4000), 0x7FFF7FFFu);
    start(2, 0x00004008, 0x00000001, 0);
    EXPECT_EQ(ram_word(0x4008), 0u);
    EXPECT_FALSE(busy(2)) << "completes at once with nothing moved";
}

TEST_F(DmaTest, GpuBlockOfZeroWordsCompletesAtOnceWithMadrMasked) {
    enable_irq(2);
    // One block of size 0 is 0 words on this channel, not 0x10000, so the start completes without
    // an advance. MADR is still rewritten: 0xA0123457 loses its top byte and its two low bits.
    start(2, 0xA0123457, 0x00010000, FROM_RAM | SYNC_BLOCK);
    EXPECT_FALSE(busy(2));
    EXPECT_TRUE(flagged(2));
    EXPECT_EQ(dma_read(MADR(2)), 0x00123454u);
    EXPECT_TRUE(fake_gpu().gp0.empty());
}

TEST_F(DmaTest, SpuWordsAndAudioTrace) {
    put_ram_word(0x5000, 0x11);
    put_ram_word(0x4FFC, 0x22);
    // Stepping back reads 0x5000 and then 0x4FFC, and MADR stops one word below the last one read,
    // at 0x4FF8.
    start(4, 0x80005000, 2, FROM_RAM | STEP_BACK);
    EXPECT_EQ(fake_devices().spu_dma_in, (std::vector<uint32_t>{0x11, 0x22}));
    EXPECT_EQ(dma_read(MADR(4)), 0x4FF8u);
    ASSERT_EQ(spy_count("audio_trace_event"), 1u);
    // The trace event is 8 for words going to the SPU and 11 for words coming from it. The other
    // arguments are the word count and the start address without segment bits.
    EXPECT_EQ(calls_of("audio_trace_event", 0), std::vector<uint32_t>{8});
    EXPECT_EQ(calls_of("audio_trace_event", 1), std::vector<uint32_t>{2});
    EXPECT_EQ(calls_of("audio_trace_event", 2), std::vector<uint32_t>{0x5000});
    fake_devices().spu_dma_out = {0x77, 0x78};
    start(4, 0x80005100, 2, 0);
    EXPECT_EQ(ram_word(0x5100), 0x77u);
    EXPECT_EQ(ram_word(0x5104), 0x78u);
    EXPECT_EQ(calls_of("audio_trace_event", 0), (std::vector<uint32_t>{8, 11}));
    // BC = 0 outside block mode: 0x10000 words, 0x300000 cycles.
    start(4, 0x80100000, 0, FROM_RAM);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0x300000u);
}

TEST_F(DmaTest, PioDiscardsOrClearsWordsAndCompletesAtOnce) {
    put_ram_word(0x6000, 0xDEAD);
    put_ram_word(0x6004, 0xBEEF);
    enable_irq(5);
    // In the device-to-RAM direction this channel stores zeros over the old words and steps MADR
    // past them. It completes within the start, so no advance is needed before the flag is
    // checked.
    start(5, 0x80006000, 0x00010002, SYNC_BLOCK);
    EXPECT_EQ(ram_word(0x6000), 0u);
    EXPECT_EQ(ram_word(0x6004), 0u);
    EXPECT_EQ(dma_read(MADR(5)), 0x6008u);
    EXPECT_TRUE(flagged(5));
    EXPECT_FALSE(busy(5));
}

TEST_F(DmaTest, ClearingTheStartBitDropsAPendingCompletion) {
    enable_irq(4);
    start(4, 0x80001000, 16, FROM_RAM);
    // Writing CHCR without the start bit cancels the transfer. The 16 words would have completed
    // after 768 cycles, so the 10000 cycles below would show a completion that was still queued.
    dma_write(CHCR(4), FROM_RAM);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    dma_advance(10000);
    EXPECT_FALSE(flagged(4));
    EXPECT_EQ(i_stat, 0u);
}

TEST_F(DmaTest, RestartingReplacesThePendingCompletion) {
    start(2, 0x80001000, 0x00010010, FROM_RAM | SYNC_BLOCK);
    dma_advance(10);
    // At this point the first transfer has 6 of its 16 cycles left. The restart drops them and
    // counts only its own 4 words, while the 16 words already sent stay sent, giving 20 in all.
    start(2, 0x80001000, 0x00010004, FROM_RAM | SYNC_BLOCK);
    EXPECT_EQ(fake_gpu().gp0.size(), 20u) << "the new words move at once";
    EXPECT_EQ(dma_cycles_to_internal_event(), 4u);
}

TEST_F(DmaTest, DisabledChannelIgnoresStartAndALaterDpcrEnable) {
    // The enable bit of channel n is bit 4n + 3, hence bit 27 for channel 6.
    dma_write(DPCR, DPCR_ALL_ON & ~(1u << 27));  // channel 6 off
    start(6, 0x80010010, 4, 0);
    EXPECT_EQ(ram_word(0x10010), 0u);
    EXPECT_TRUE(busy(6));
    // The enable is looked at when CHCR is written. Setting it afterwards does not launch the
    // waiting channel, whose start bit simply stays set.
    dma_write(DPCR, DPCR_ALL_ON);
    dma_advance(100);
    EXPECT_EQ(ram_word(0x10010), 0u);
    EXPECT_TRUE(busy(6));
}

TEST_F(DmaTest, ByteStoresStartOnlyThroughTheTopByte) {
    dma_write(MADR(6), 0x80010010);
    dma_write(BCR(6), 4);
    // This stores the step bit in CHCR but starts nothing. The top-byte store below merges with it
    // and launches the clear.
    dma_write_masked(CHCR(6), 0x00000002, 0x000000FF);
    EXPECT_EQ(ram_word(0x10010), 0u);
    dma_write_masked(CHCR(6), 0x01000000, 0xFF000000);
    EXPECT_EQ(ram_word(0x10010), 0x0001000Cu);

    // A low-byte store never cancels a running transfer either.
    enable_irq(4);
    start(4, 0x80001000, 1, FROM_RAM);
    // The value has no start bit, but the mask leaves the top byte out, so this must not count as
    // a cancel. One SPU word is due after 48 cycles.
    dma_write_masked(CHCR(4), 0x00000000, 0x000000FF);
    dma_advance(48);
    EXPECT_TRUE(flagged(4));

    // A top-byte store without the start bit cancels.
    dma_write(DICR, 0x10000000 | (1u << 23) | (1u << 20));  // clear the flag, keep the enables
    // A flag left over from the transfer above would make the last checks fail for the wrong
    // reason, so the test stops here if the clear did not work.
    ASSERT_FALSE(flagged(4));
    start(4, 0x80001000, 1, FROM_RAM);
    dma_write_masked(CHCR(4), 0x00000000, 0xFF000000);
    dma_advance(48);
    EXPECT_FALSE(flagged(4));
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
}

TEST_F(DmaTest, DicrForceFlagsAndMasterBit) {
    // Bit 15 is the force bit, bit 19 the enable of channel 3 and bit 23 the master enable. Force
    // alone turns on the read-only bit 31 and raises the line, with no channel flag set.
    dma_write(DICR, 0x00888000);
    EXPECT_EQ(i_stat, IRQ3);
    EXPECT_EQ(dma_read(DICR), 0x80888000u);
    i_stat = 0;
    // The line is raised when bit 31 goes from 0 to 1. Here it is already 1, so repeating the same
    // write raises nothing.
    dma_write(DICR, 0x00888000);
    EXPECT_EQ(i_stat, 0u) << "no edge, no second raise";
    dma_write(DICR, 0x00FF807F | 0x7F00);  // bits 7-14 are not writable
    EXPECT_EQ(dma_read(DICR) & 0x7F80u, 0u);

    // Dropping the force bit lets bit 31 fall again. Otherwise a later completion could not make
    // an edge, and the i_stat check below would prove nothing.
    dma_write(DICR, 0);
    i_stat = 0;

    // Without the master enable a completion sets no flag.
    dma_write(DICR, 1u << 18);
    start(2, 0x80001000, 0x00010001, FROM_RAM | SYNC_BLOCK);
    dma_advance(1);
    EXPECT_FALSE(busy(2));
    EXPECT_FALSE(flagged(2));
    EXPECT_EQ(i_stat, 0u);

    enable_irq(6);
    start(6, 0x80010010, 1, 0);
    EXPECT_TRUE(flagged(6));
    // The flag bits of this write are 0, which leaves the flags as they are, so bit 30 survives
    // the loss of its enable. Writing 1 to bit 30 clears it, and bit 31 falls with it.
    dma_write(DICR, 0x00800000);  // clear channel 6's enable, keep master
    EXPECT_EQ(dma_read(DICR) >> 31, 1u) << "a set flag still drives the master bit";
    dma_write(DICR, 0x40800000);  // write 1 to clear the flag
    EXPECT_EQ(dma_read(DICR), 0x00800000u);
}

TEST_F(DmaTest, OnlyTheFirstFlagRaisesLine3) {
    // Both channels have their enables set under one master enable. Channel 6 turns bit 31 on, and
    // its flag is never acknowledged, so channel 5 sets its own flag without a new edge.
    dma_write(DICR, 0x00800000 | (1u << 22) | (1u << 21));
    start(6, 0x80010010, 1, 0);
    EXPECT_EQ(i_stat, IRQ3);
    i_stat = 0;
    start(5, 0x80020000, 1, 0);
    EXPECT_TRUE(flagged(5));
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(dma_get_dicr() >> 24, 0x80u | 0x60u);
}

TEST_F(DmaTest, StartAndCompletionGoToTheEventRing) {
    // Channel 6 finishes inside its start, so this one call produces both the start records and
    // the completion records, in that order.
    start(6, 0x80010010, 2, 0);
    std::vector<uint32_t> kinds = calls_of("event_ring_record_aux", 0);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{5, 9, 6, 10}));  // KICK, ENQ, DONE, DEQ
    // KICK and DONE carry 6 for this channel, ENQ and DEQ carry 7.
    EXPECT_EQ(calls_of("event_ring_record_aux", 1), (std::vector<uint32_t>{6, 7, 6, 7}));
    EXPECT_EQ(calls_of("event_ring_record_aux", 2)[1], 2u) << "ENQ carries the word count";
}

TEST_F(DmaTest, InsaneBlockLengthStopsTheProgram) {
    dma_write(MADR(4), 0x80001000);
    // A block size of 0 means 0x10000 on this channel, unlike the GPU channel, where it means no
    // words. Sixteen such blocks give 0x100000.
    dma_write(BCR(4), 0x00100000);  // 0x10000 x 16 words
    EXPECT_THROW(dma_write(CHCR(4), START | FROM_RAM | SYNC_BLOCK), FakeFatalHalt);
    ASSERT_EQ(fake_diag().fatal_messages.size(), 1u);
    EXPECT_EQ(fake_diag().fatal_messages[0],
              "DMA ch4 insane transfer length 0x100000 words (MADR=0x80001000 BCR=0x00100000 CHCR=0x01000201)");
    // The limit is inclusive, and manual lengths are never checked.
    fakes_reset();
    // Eight blocks of 0x10000 words are 0x80000, exactly the limit.
    start(4, 0x80001000, 0x00080000, FROM_RAM | SYNC_BLOCK);
    EXPECT_TRUE(fake_diag().fatal_messages.empty());
}

TEST_F(DmaTest, InsaneCdromSectorCountStopsTheProgram) {
    // With BCR = 0 the CD-ROM channel takes its length from the drive. This value is one word over
    // the limit of 0x80000.
    fake_disc().dma_sector_word_count = 0x80001;
    EXPECT_THROW(start(3, 0x1000, 0, 0), FakeFatalHalt);
}

TEST_F(DmaTest, ExecutionGlobalsArePublishedOnlyDuringTheTransfer) {
    // The start copies this address into g_dma_initiator_pc. The initiator and the BCR keep their
    // values after the transfer, while the depth and the channel return to 0 and -1.
    g_debug_last_store_pc = 0x80045678;
    start(6, 0x80010010, 1, 0);
    EXPECT_EQ(g_dma_exec_depth, 0);
    EXPECT_EQ(g_dma_cur_ch, -1);
    EXPECT_EQ(g_dma_initiator_pc, 0x80045678u);
    EXPECT_EQ(g_dma_cur_bcr, 1u);
}

// --- CD-ROM channel ---

class DmaCdromTest : public DmaTest {
protected:
    void SetUp() override {
        DmaTest::SetUp();
        // With the channel enabled in DICR, the tests below can tell a real completion, which sets
        // the flag, from a transfer that merely stopped.
        enable_irq(3);
    }
    // Queues n consecutive values, so the value of a word also tells its place in the transfer.
    static void feed(uint32_t first, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) fake_disc().dma_words.push_back(first + i);
    }
};

TEST_F(DmaCdromTest, StarvedDriveStopsAndResumesWithoutLosingGrantedCycles) {
    feed(0xC0, 3);
    start(3, 0x80040000, 8, 0);
    EXPECT_TRUE(dma_cdrom_transfer_active());
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(10);  // ready: 10 cycles granted, 3 spent
    // Three words moved from 0x40000, so MADR follows each word as it lands instead of jumping to
    // its end at the start.
    EXPECT_EQ(dma_read(MADR(3)), 0x4000Cu);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu) << "a dry drive reports no event";
    dma_advance(100);  // dry: nothing granted
    EXPECT_EQ(dma_cycles_to_irq(IRQ3), 0u) << "5 words left, 7 cycles in hand";
    feed(0xC3, 5);
    dma_advance(1);  // 8 cycles in hand move the last 5 words
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(ram_word(0x40000 + 4 * i), 0xC0 + i);
    EXPECT_FALSE(busy(3));
    EXPECT_TRUE(flagged(3));
    EXPECT_EQ(dma_read(MADR(3)), 0x40020u);
    EXPECT_FALSE(dma_cdrom_transfer_active());
}

TEST_F(DmaCdromTest, BusSeesTheChannelAndAddressOfEveryWord) {
    // The second word, 0x5B, lands on 0x79D44, the address this ring records. Exactly one new
    // record is therefore expected, and its globals are those in force while that word was stored.
    feed(0x5A, 2);
    uint64_t seq = trace_ring_total(g_d44_ring);
    start(3, 0x80079D40, 2, 0);
    dma_advance(2);
    ASSERT_EQ(trace_ring_total(g_d44_ring), seq + 1);
    const D44Record& r = *trace_ring_at(g_d44_ring, seq);
    EXPECT_EQ(r.value, 0x5Bu);
    EXPECT_GT(r.dma_exec_depth, 0);
    EXPECT_EQ(r.dma_cur_ch, 3);
    EXPECT_EQ(r.dma_cur_madr, 0x79D44u);
    EXPECT_EQ(g_dma_exec_depth, 0);
    EXPECT_EQ(g_dma_cur_ch, -1);
}

TEST_F(DmaCdromTest, WordsMoveOnePerCycleAndMarkTheirPages) {
    // More words than the 512 requested, so the drive never runs dry and the leftover count shows
    // that the channel takes no word too many.
    feed(1, 600);
    uint32_t gen = g_dirty_ram_code_gen;
    start(3, 0x80050000, 0x00020100, SYNC_BLOCK);  // 2 blocks of 256 words
    dma_advance(300);
    EXPECT_EQ(dma_read(MADR(3)), 0x50000u + 4 * 300);
    EXPECT_TRUE(busy(3));
    EXPECT_NE(g_dirty_ram_code_gen, gen);
    EXPECT_TRUE(dirty_ram_is_dirty(0x50000));
    // Only 212 words are left, so the rest of the 300 cycles must move nothing.
    dma_advance(300);
    EXPECT_EQ(dma_read(MADR(3)), 0x50000u + 4 * 512);
    EXPECT_EQ(fake_disc().dma_words.size(), 600u - 512u);
    EXPECT_TRUE(flagged(3));
}

TEST_F(DmaCdromTest, SectorCountLogAndOverlayCapture) {
    fake_disc().dma_sector_word_count = 4;
    fake_disc().setloc_lba = 1234;
    feed(0xA, 4);
    // The total is not assumed to start at 0, so the new entry is found relative to this value.
    uint32_t log_before = cd_dma_log_get_total();
    start(3, 0x80060000, 0, 0);
    // The start alone must not call the capture hook. It runs during the advance, with the address
    // in RAM and the size in bytes: 4 words are 16.
    EXPECT_EQ(calls_of("overlay_capture_before_dma", 0), std::vector<uint32_t>{});
    dma_advance(4);
    EXPECT_EQ(calls_of("overlay_capture_before_dma", 0), std::vector<uint32_t>{0x60000});
    EXPECT_EQ(calls_of("overlay_capture_before_dma", 1), std::vector<uint32_t>{16});
    EXPECT_EQ(calls_of("overlay_capture_on_dma", 0), std::vector<uint32_t>{0x60000});
    EXPECT_EQ(calls_of("overlay_capture_on_dma", 1), std::vector<uint32_t>{16});
    ASSERT_EQ(cd_dma_log_get_total(), log_before + 1);
    int32_t lba;
    uint32_t dest, size;
    cd_dma_log_get_entry(log_before, &lba, &dest, &size);
    EXPECT_EQ(lba, 1234);
    EXPECT_EQ(dest, 0x60000u);
    EXPECT_EQ(size, 16u);

    // Above the capture floor nothing is logged or captured.
    spy_clear();
    feed(0xB, 4);
    start(3, 0x801C0000, 0, 0);
    dma_advance(4);
    EXPECT_EQ(spy_count("overlay_capture_before_dma") + spy_count("overlay_capture_on_dma"), 0u);
    EXPECT_EQ(cd_dma_log_get_total(), log_before + 1);
}

TEST_F(DmaCdromTest, ChannelDisabledOrCancelledStopsTheTransfer) {
    feed(1, 20);
    start(3, 0x80040000, 8, 0);
    // Bit 15 is the enable of channel 3. Clearing it in mid-transfer pauses the channel, and
    // setting it again resumes it without a new start.
    dma_write(DPCR, DPCR_ALL_ON & ~(1u << 15));
    dma_advance(5);
    EXPECT_EQ(fake_disc().dma_words.size(), 20u) << "paused while DPCR disables it";
    EXPECT_FALSE(dma_cdrom_transfer_active());
    dma_write(DPCR, DPCR_ALL_ON);
    // The 5 cycles spent paused are not saved up: these 3 cycles move 3 words, leaving 17 of the
    // 20.
    dma_advance(3);
    dma_write(CHCR(3), 0);
    dma_advance(10);
    EXPECT_EQ(fake_disc().dma_words.size(), 17u);
    EXPECT_FALSE(flagged(3));
    // A new start takes a fresh transfer.
    start(3, 0x80040100, 2, 0);
    dma_advance(2);
    EXPECT_TRUE(flagged(3));
}

TEST_F(DmaCdromTest, FromRamClearsTheStartBitWithoutCompleting) {
    feed(1, 4);
    start(3, 0x80040000, 4, FROM_RAM | (1u << 28));
    // Bit 28 is cleared along with the start bit. The channel does not read the drive, set a flag
    // or leave an event pending.
    EXPECT_EQ(dma_read(CHCR(3)), FROM_RAM);
    EXPECT_FALSE(flagged(3));
    EXPECT_EQ(spy_count("cdrom_dma_read"), 0u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
}

TEST_F(DmaCdromTest, ZeroWordTransferCompletesAtOnce) {
    start(3, 0x80040000, 0, 0);  // the fake drive reports a 0-word sector
    EXPECT_FALSE(busy(3));
    EXPECT_TRUE(flagged(3));
    EXPECT_FALSE(dma_cdrom_transfer_active());
}

// --- MDEC channels ---

TEST_F(DmaTest, MdecInHandsBlocksStraightFromRam) {
    for (uint32_t i = 0; i < 8; ++i) put_ram_word(0x7000 + 4 * i, 0x500 + i);
    fake_devices().mdec_write_ready = 1;
    // The decoder takes at most 3 words in one hand-over, so the transfer has to go on from
    // wherever the last hand-over ended.
    fake_devices().mdec_words_take = 3;
    enable_irq(0);
    start(0, 0x80007000, 0x00020004, FROM_RAM | SYNC_BLOCK);
    EXPECT_EQ(calls_of("mdec_debug_dma_in_start", 0), std::vector<uint32_t>{0x7000});
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(5);  // 5 cycles: one block of 3, then 2
    EXPECT_EQ(fake_devices().mdec_in.size(), 5u);
    EXPECT_EQ(dma_read(MADR(0)), 0x7014u);
    fake_devices().mdec_write_ready = 0;
    dma_advance(10);
    EXPECT_EQ(fake_devices().mdec_in.size(), 5u);
    // While the decoder is not ready the channel reports no event. The 3 remaining words then go
    // through in 3 cycles once it is ready again.
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    fake_devices().mdec_write_ready = 1;
    dma_advance(3);
    EXPECT_EQ(fake_devices().mdec_in, (std::vector<uint32_t>{0x500, 0x501, 0x502, 0x503, 0x504, 0x505, 0x506, 0x507}));
    EXPECT_TRUE(flagged(0));
    EXPECT_EQ(calls_of("mdec_debug_dma_in_end", 0), std::vector<uint32_t>{0x7020});
    EXPECT_EQ(calls_of("mdec_debug_dma_in_end", 1), std::vector<uint32_t>{8});
}

TEST_F(DmaTest, MdecInGoingDownMovesWordByWord) {
    put_ram_word(0x7000, 1);
    put_ram_word(0x6FFC, 2);
    fake_devices().mdec_write_ready = 1;
    // Words read downwards do not lie in RAM in the order they are sent, so the bulk call must not
    // be used here.
    start(0, 0x80007000, 2, FROM_RAM | STEP_BACK);
    dma_advance(2);
    EXPECT_EQ(fake_devices().mdec_in, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(spy_count("mdec_dma_write_words"), 0u);
    EXPECT_FALSE(busy(0));
}

TEST_F(DmaTest, MdecOutMovesOneWordPer14Cycles) {
    for (uint32_t i = 0; i < 3; ++i) fake_devices().mdec_out.push_back(0xF0 + i);
    start(1, 0x80008000, 3, 0);
    EXPECT_EQ(dma_cycles_to_internal_event(), 14u);
    EXPECT_EQ(dma_cycles_to_irq(IRQ3), 3u) << "the estimate counts one cycle per word";
    dma_advance(13);
    EXPECT_EQ(ram_word(0x8000), 0u);
    // The 13 cycles are kept towards the first word, so one more is enough to store it. The 28
    // cycles below then cover the other two.
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(1);
    EXPECT_EQ(ram_word(0x8000), 0xF0u);
    dma_advance(28);
    EXPECT_EQ(ram_word(0x8008), 0xF2u);
    EXPECT_FALSE(busy(1));
    EXPECT_EQ(calls_of("mdec_debug_dma_out_end", 1), std::vector<uint32_t>{3});
}

TEST_F(DmaTest, MdecWrongDirectionEndsAtTheFirstAdvanceWithNothingMoved) {
    enable_irq(1);
    fake_devices().mdec_out.push_back(1);
    // Channel 1 runs from the decoder to RAM, so FROM_RAM is the wrong way round. It still
    // completes and sets its flag, but the queued word stays and the end address equals the start
    // address.
    start(1, 0x80008000, 4, FROM_RAM);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    dma_advance(1);
    EXPECT_FALSE(busy(1));
    EXPECT_TRUE(flagged(1));
    EXPECT_EQ(fake_devices().mdec_out.size(), 1u);
    EXPECT_EQ(calls_of("mdec_debug_dma_out_end", 0), std::vector<uint32_t>{0x8000});
}

TEST_F(DmaTest, DeliverableQueryCountsOnlyFlaggingChannels) {
    start(4, 0x80001000, 2, FROM_RAM);
    // The plain query gives the time to completion, 2 x 48 cycles, even though no flag would be
    // set. The deliverable query also needs the channel's interrupt enabled, and it notices an
    // enable made after the start.
    EXPECT_EQ(dma_cycles_to_irq(IRQ3), 96u);
    EXPECT_EQ(dma_cycles_to_irq(0), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(IRQ3), 0xFFFFFFFFu);
    enable_irq(4);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(IRQ3), 96u);
}

}  // namespace
