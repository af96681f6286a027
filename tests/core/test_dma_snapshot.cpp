// The 249-byte DMA section of the machine snapshot.
#include <cstring>
#include <vector>

#include "tests/core/dma_fixture.h"

using namespace dma_test;

namespace {

using Section = std::vector<uint8_t>;

// Sizes the buffer from dma_snapshot_bytes, so two sections can be compared as whole vectors.
Section save() {
    Section s(dma_snapshot_bytes());
    dma_snapshot_write(s.data());
    return s;
}

// A controller with something in flight on every kind of channel.
void busy_machine() {
    dma_write(DICR, 0x00FF0003);
    put_ram_word(0x1000, 0x02FFFFFF);  // one node of 2 words, then the end
    start(2, 0x80001000, 0, FROM_RAM | SYNC_LL);
    fake_disc().dma_words = {1, 2, 3};
    start(3, 0x80040000, 8, 0);
    start(4, 0x80050000, 4, FROM_RAM);
    fake_devices().mdec_write_ready = 1;
    // The fake MDEC takes a single word, fewer than the five the transfer started below asks for.
    fake_devices().mdec_words_take = 1;
    start(0, 0x80060000, 5, FROM_RAM);
    fake_devices().mdec_out = {7};
    start(1, 0x80070000, 3, 0);
    // Nine cycles carry the walk past its first header, due at 8, and leave the SPU completion
    // pending.
    dma_advance(9);
}

// Equality is checked from three sides: the bytes of a second save, the predicted event and
// interrupt times, and the debug state.
TEST_F(DmaTest, SnapshotRoundTripsEveryRegisterAndProgressField) {
    busy_machine();
    Section saved = save();
    ASSERT_EQ(saved.size(), 249u);
    uint32_t event = dma_cycles_to_internal_event();
    uint32_t irq = dma_cycles_to_irq(IRQ3);
    DmaDebugState before;
    dma_debug_get_state(&before);

    // Resetting first means that whatever matches afterwards must have come from the saved bytes.
    dma_init();
    spy_clear();
    ASSERT_EQ(dma_snapshot_read(saved.data(), 249), 1);
    EXPECT_EQ(save(), saved);
    EXPECT_EQ(dma_cycles_to_internal_event(), event);
    EXPECT_EQ(dma_cycles_to_irq(IRQ3), irq);
    DmaDebugState after;
    dma_debug_get_state(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The GPU side of the restored walk is re-armed with its rank.
    EXPECT_EQ(spy_names({"gpu_ws_end_linked_list", "gpu_ws_begin_linked_list", "gpu_ws_prepass_linked_list",
                         "gpu_ws_restore_linked_list_rank"}),
              (std::vector<std::string>{"gpu_ws_begin_linked_list", "gpu_ws_prepass_linked_list",
                                        "gpu_ws_restore_linked_list_rank"}));
    EXPECT_EQ(calls_of("gpu_ws_prepass_linked_list", 0), std::vector<uint32_t>{0x1000});
    // The rank is still -1, passed as unsigned, because the list's one node carries two words and
    // so is not an empty node.
    EXPECT_EQ(calls_of("gpu_ws_restore_linked_list_rank", 0), std::vector<uint32_t>{0xFFFFFFFFu});

    // Restoring over a running walk closes the GPU side first.
    spy_clear();
    ASSERT_EQ(dma_snapshot_read(saved.data(), 249), 1);
    EXPECT_EQ(spy_names({"gpu_ws_end_linked_list", "gpu_ws_begin_linked_list"}),
              (std::vector<std::string>{"gpu_ws_end_linked_list", "gpu_ws_begin_linked_list"}));

    // And the restored walk finishes as the saved one would have.
    run_until_idle(100000);
    EXPECT_TRUE(flagged(2));
    EXPECT_TRUE(flagged(4));
}

// A controller that has found its walk running alone skips the other channels. A restore has to
// undo that, or the SPU completion it brings back would never count down.
TEST_F(DmaTest, SnapshotRestoredOverALoneWalkKeepsItsOtherTransfersMoving) {
    busy_machine();
    const Section saved = save();
    dma_init();
    dma_write(DPCR, DPCR_ALL_ON);
    put_ram_word(0x1000, 0x02FFFFFF);
    start(2, 0x80001000, 0, FROM_RAM | SYNC_LL);
    // This advance lets the controller settle into the lone walk; 8 - 1 leaves the 7 checked next.
    dma_advance(1);
    EXPECT_EQ(dma_cycles_to_internal_event(), 7u) << "the walk runs alone";
    ASSERT_EQ(dma_snapshot_read(saved.data(), 249), 1);
    run_until_idle(100000);
    EXPECT_TRUE(flagged(4)) << "the restored delayed completion came";
}

// The offsets add up as 7 channels of 12 register bytes, DPCR at 84, DICR at 88, three 18-byte
// transfer records from 92, the 40-byte walk at 146, and 7 delayed completions of 9 bytes from
// 186, which ends at 249.
TEST_F(DmaTest, SnapshotLayoutPutsFieldsAtTheirOffsets) {
    dma_write(MADR(6), 0x11223344);
    // Each channel's nibble differs, yet all seven have the enable bit 3 set, so the transfers
    // started by busy_machine still run.
    dma_write(DPCR, 0x0FEDCBA9);
    busy_machine();
    Section s = save();
    // Little-endian read. The top byte is cast before its shift because a value of 0x80 or more
    // would overflow a signed int.
    auto u32 = [&](size_t at) { return s[at] | s[at + 1] << 8 | s[at + 2] << 16 | static_cast<uint32_t>(s[at + 3]) << 24; };
    EXPECT_EQ(u32(6 * 12), 0x11223344u);
    EXPECT_EQ(u32(84), 0x0FEDCBA9u);
    // The mask leaves out the top byte, which holds interrupt flags rather than the value written.
    EXPECT_EQ(u32(88) & 0x00FFFFFFu, 0x00FF0003u);
    EXPECT_EQ(s[128], 1) << "CD-ROM transfer active";
    EXPECT_EQ(u32(128 + 2), 8u) << "total words";
    EXPECT_EQ(u32(128 + 14), 0x40000u) << "start address";
    EXPECT_EQ(s[146], 1) << "walk active";
    EXPECT_EQ(u32(146 + 4), 0x1000u) << "head";
    EXPECT_EQ(u32(146 + 36), 0xFFFFFFFFu) << "empty_nodes -1";
    EXPECT_EQ(s[186 + 4 * 9], 1) << "SPU completion pending";
    EXPECT_EQ(u32(186 + 4 * 9 + 1), 4u);
    // Four words at 48 cycles each make 192, less the 9 already spent: 183.
    EXPECT_EQ(u32(186 + 4 * 9 + 5), 4u * 48u - 9u);
}

TEST_F(DmaTest, SnapshotOfTheWrongSizeOrWithImpossibleValuesIsRefusedWhole) {
    busy_machine();
    Section good = save();
    dma_init();
    // A mark that the good section lacks, so a restore that wrote even part of its state before
    // refusing would differ from kept.
    dma_write(MADR(5), 0xCAFE);
    Section kept = save();
    spy_clear();

    Section shorter(good.begin(), good.end() - 1);
    Section longer = good;
    longer.push_back(0);
    EXPECT_EQ(dma_snapshot_read(shorter.data(), 248), 0);
    EXPECT_EQ(dma_snapshot_read(longer.data(), 250), 0);
    EXPECT_EQ(dma_snapshot_read(nullptr, 249), 0);
    EXPECT_EQ(save(), kept);

    // Each entry overwrites one byte of a valid section, so a refusal can be traced to a single
    // field. Many offsets pick a higher byte of a little-endian value: 1 in the second byte of the
    // payload count turns 2 into 258, while 0xFE in the low byte of the rank turns -1 into -2.
    struct Bad {
        const char* what;
        size_t offset;
        uint8_t value;
    } bads[] = {
        {"async active flag", 92, 2},
        {"async remaining above total", 92 + 6 + 3, 0x01},
        {"async total above the block limit", 128 + 2 + 2, 0x09},
        {"CD-ROM start address outside RAM", 128 + 14 + 3, 0x80},
        {"walk phase", 147, 4},
        {"walk payload count above 255", 146 + 16 + 1, 1},
        {"walk next beyond 24 bits", 146 + 12 + 3, 1},
        {"walk node count above its limit", 146 + 24 + 3, 0x01},
        {"walk limit above the node limit", 146 + 28 + 3, 1},
        {"walk rank below -1", 146 + 36, 0xFE},
        {"delayed pending flag", 186, 3},
        {"delayed word count", 186 + 4 * 9 + 1 + 3, 0x10},
    };
    for (const Bad& b : bads) {
        Section bad = good;
        bad[b.offset] = b.value;
        EXPECT_EQ(dma_snapshot_read(bad.data(), 249), 0) << b.what;
        EXPECT_EQ(save(), kept) << b.what;
    }
    EXPECT_EQ(spy_count("gpu_ws_begin_linked_list"), 0u) << "a refused section touches nothing";
}

TEST_F(DmaTest, SnapshotWriteWithoutBufferWritesNothing) {
    dma_snapshot_write(nullptr);
    EXPECT_EQ(dma_snapshot_bytes(), 249u);
}

}  // namespace
