// DMA channel 2 against the real GPU: a linked list walked into the GP0 port,
// with the ordering-table rank counted as the walk passes empty nodes.
#include <vector>

#include "core/dma.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "tests/core/dma_fixture.h"
#include "tests/testkit/recording_backend.h"

using namespace dma_test;

namespace {

class GpuDmaWalk : public DmaTest {
protected:
    // The recording backend goes in before gpu_init, so the reset runs against it, and the log is
    // cleared afterwards so that recording_count sees only what the transfer causes. Channel 2's
    // interrupt is enabled because the list test ends by checking its flag.
    void SetUp() override {
        DmaTest::SetUp();
        gr_use_table(recording_backend());
        gpu_init();
        recording_clear();
        enable_irq(2);
    }
    void TearDown() override { gr_use_table(nullptr); }
    // One walk event; returns the cycles it took.
    static uint32_t step() {
        // Advancing by exactly the time to the next event makes the walk stop after one stage, so
        // the rank can be read between a header and its payload.
        const uint32_t n = dma_cycles_to_internal_event();
        dma_advance(n);
        return n;
    }
};

// slot 0 -> upload command (3 words) -> slot 1 -> its pixel word -> slot 2 (end).
void build_list() {
    // The upload is split over two nodes with an empty slot between them: command, position and
    // size come from 0x2000, the pixel word from 0x3000. It completes only if the GP0 port keeps
    // its state from one node to the next.
    put_ram_word(0x1000, header(0x2000, 0));
    put_ram_word(0x2000, header(0x1004, 3));
    put_ram_word(0x2004, 0xA0000000);
    put_ram_word(0x2008, 0x00050003);  // x 3, y 5
    put_ram_word(0x200C, 0x00010002);  // 2 x 1
    put_ram_word(0x1004, header(0x3000, 0));
    put_ram_word(0x3000, header(0x1008, 1));
    put_ram_word(0x3004, 0x22221111);
    put_ram_word(0x1008, header(0xFFFFFF, 0));
}

TEST_F(GpuDmaWalk, ListDrivesTheGp0PortAndTheRankFollowsTheSlots) {
    build_list();
    // A rank of 7 is planted first, so that reading 0xFFFF after the start proves that the start
    // cleared it.
    gpu_ws_restore_linked_list_rank(7);
    start(2, 0x80001000, 0, FROM_RAM | SYNC_LL);
    EXPECT_EQ(gp0_ot_rank, 0xFFFF) << "a new list has no rank yet";
    struct Expect {
        uint32_t cycles;
        uint16_t rank;
    };
    const Expect steps[] = {
        {8, 0},       // slot 0
        {8, 0},       // the upload command's header
        {5, 0},       // its payload
        {3 + 8, 1},   // slot 1
        {8, 1},       // the pixel word's header
        {5, 1},       // the pixel word
        {1 + 8, 0xFFFF},  // slot 2 ends the list and the rank
    };
    for (const Expect& e : steps) {
        EXPECT_EQ(step(), e.cycles);
        EXPECT_EQ(gp0_ot_rank, e.rank);
    }
    EXPECT_FALSE(busy(2));
    EXPECT_TRUE(flagged(2));
    // The pixel word was fetched from 0x3004, but it is data of an upload already running, so the
    // address stays that of the command word.
    EXPECT_EQ(gp0_cmd_source_addr, 0x2004u) << "packets know the list entry they came from";
    EXPECT_EQ(gp0_state, GP0_IDLE);
    // The low half of a word is the left pixel: 0x22221111 puts 0x1111 at (3, 5) and 0x2222 at (4,
    // 5).
    EXPECT_EQ(vram[5 * 1024 + 3], 0x1111);
    EXPECT_EQ(vram[5 * 1024 + 4], 0x2222);
    EXPECT_EQ(recording_count("vram_transfer_in"), 1u);
}

TEST_F(GpuDmaWalk, CancellingTheTransferEndsTheRank) {
    build_list();
    start(2, 0x1000, 0, FROM_RAM | SYNC_LL);
    step();
    EXPECT_EQ(gp0_ot_rank, 0);
    dma_write(CHCR(2), FROM_RAM | SYNC_LL);
    EXPECT_EQ(gp0_ot_rank, 0xFFFF);
}

TEST_F(GpuDmaWalk, BlockTransfersUploadAndReadBackThroughTheRealPorts) {
    // A 4 x 1 upload at (16, 2), sent as one block of five words. The last pixel is the high half
    // of the last word, so it lands at x 16 + 3 = 0x13.
    const uint32_t words[] = {0xA0000000, 0x00020010, 0x00010004, 0x22221111, 0x44443333};
    for (uint32_t i = 0; i < 5; i++) put_ram_word(0x4000 + 4 * i, words[i]);
    start(2, 0x4000, 0x00010005, FROM_RAM | SYNC_BLOCK);
    run_until_idle(1000);
    EXPECT_EQ(vram[2 * 1024 + 0x13], 0x4444);
    EXPECT_EQ(gp0_cmd_source_addr, 0x4000u);

    gpu_write_gp0(0xC0000000);
    gpu_write_gp0(0x00020010);
    gpu_write_gp0(0x00010004);
    // Without FROM_RAM the channel writes to RAM. The read must be set up through GP0 before this
    // start, and two words take exactly its four pixels, which ends it.
    start(2, 0x5000, 0x00010002, SYNC_BLOCK);
    run_until_idle(1000);
    EXPECT_EQ(ram_word(0x5000), 0x22221111u);
    EXPECT_EQ(ram_word(0x5004), 0x44443333u);
    EXPECT_EQ(vram_read_active, 0);
}

TEST(GpuOtRank, CountsEmptyNodesOnlyAndWrapsThroughNoRank) {
    gpu_ws_begin_linked_list();
    gpu_set_gp0_linked_list_node(0x100, 5);
    EXPECT_EQ(gp0_ot_rank, 0xFFFF) << "a node with payload";
    // The rank steps from 0xFFFF to 0 on the first empty node, so n empty nodes give n - 1. 65535
    // of them give 65534, and one more reaches 0xFFFF, the same value as having no rank.
    for (int i = 0; i < 65535; i++) gpu_set_gp0_linked_list_node(0x100, 0);
    EXPECT_EQ(gp0_ot_rank, 65534);
    gpu_set_gp0_linked_list_node(0x100, 0);
    EXPECT_EQ(gp0_ot_rank, 0xFFFF) << "the 65,536th empty node";
    gpu_set_gp0_linked_list_node(0x100, 0);
    EXPECT_EQ(gp0_ot_rank, 0);
    // The rank keeps 16 bits, so the 1 at the top of 0x12345 is lost.
    gpu_ws_restore_linked_list_rank(0x12345);
    EXPECT_EQ(gp0_ot_rank, 0x2345);
    gpu_ws_end_linked_list();
    EXPECT_EQ(gp0_ot_rank, 0xFFFF);
}

}  // namespace
