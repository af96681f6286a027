// The decoder's DMA side, alone and with the real DMA controller moving a
// movie frame through channels 0 and 1.
#include <gtest/gtest.h>

#include "core/psx_cycles.h"
#include "tests/core/dma_fixture.h"
#include "tests/devices/mdec_stream.h"

using namespace mdec_test;

namespace {

// Six DC-only blocks (Cr, Cb, Y1..Y4) of one macroblock.
std::vector<uint16_t> flat_macroblock(int y, int cr, int cb) {
    // Six blocks of two halfwords fill six parameter words, so macroblocks can be appended to one
    // another without fill between them.
    std::vector<uint16_t> h;
    for (int v : {cr, cb, y, y, y, y}) {
        h.push_back(dc(0, v));
        h.push_back(EOB);
    }
    return h;
}

class MdecDmaSideTest : public ::testing::Test {
protected:
    void SetUp() override { mdec_init(); }
    static MdecDebugState state() {
        MdecDebugState s;
        mdec_debug_get_state(&s);
        return s;
    }
};

TEST_F(MdecDmaSideTest, BlockWritesStopAtPendingOutput) {
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    // The command is three words long: the command word and two parameter words, one for each
    // block. The second copy therefore starts at index 3, which is where the refused and the
    // repeated writes begin.
    const std::vector<uint32_t> mono = decode(1, {dc(0, 1), EOB, dc(0, 2), EOB});
    std::vector<uint32_t> words = mono;
    words.insert(words.end(), mono.begin(), mono.end());  // a second command behind the first
    EXPECT_EQ(mdec_dma_write_words(words.data(), 2), 2u) << "command and first parameter word";
    EXPECT_EQ(mdec_dma_write_ready(), 1) << "parameters still missing";
    // Four words are offered and one is taken, so a caller must advance by the returned count and
    // not by the count it asked for.
    EXPECT_EQ(mdec_dma_write_words(words.data() + 2, 4), 1u) << "the last parameter runs the command";
    EXPECT_EQ(mdec_dma_write_ready(), 0);
    EXPECT_EQ(mdec_dma_write_words(words.data() + 3, 3), 0u) << "nothing is taken while output is pending";
    EXPECT_EQ(mdec_dma_read_ready(), 1);

    uint32_t out[40] = {};
    EXPECT_EQ(mdec_dma_read_words(out, 40), 32u) << "two blocks of 64 bytes";
    EXPECT_EQ(mdec_dma_read_ready(), 0);
    EXPECT_EQ(state().dma_out_words, 32u);
    EXPECT_EQ(state().dma_read_underflows, 0u);
    // The same three words that were refused go in once the output has been drained.
    EXPECT_EQ(mdec_dma_write_words(words.data() + 3, 3), 3u);
    EXPECT_EQ(mdec_dma_read_words(out, 40), 32u);
}

TEST_F(MdecDmaSideTest, WordWritesMatchTheDataPort) {
    // The second block has no end code: the input ends after its DC, and the block is still put
    // out, which makes 128 bytes.
    const std::vector<uint32_t> words = decode(1, {dc(0, 5), coef(1, 7), EOB, dc(0, -5)});
    for (uint32_t w : words) mdec_dma_write_word(w);
    const std::vector<uint8_t> by_dma = read_all_output();
    send(words);
    EXPECT_EQ(read_all_output(), by_dma);
    EXPECT_EQ(by_dma.size(), 128u);
}

class MdecDmaControllerTest : public DmaTest {
protected:
    void SetUp() override {
        // The base fixture is set up first; its SetUp does not run by itself once this one
        // overrides it.
        DmaTest::SetUp();
        psx_cycle_count = 0;
        mdec_init();
    }
};

TEST_F(MdecDmaControllerTest, FrameMovesThroughChannelsZeroAndOne) {
    using namespace dma_test;
    send(command(QUANT_BOTH, quant_params(4)));
    send(command(SCALE, scale_params(flat_4096_with_left_step())));
    mdec_write(CONTROL, 0x60000000u);
    std::vector<uint16_t> h = flat_macroblock(-40, 24, -40);
    for (uint16_t x : flat_macroblock(120, 24, -40)) h.push_back(x);
    const std::vector<uint32_t> in = decode(3, h, false, true);
    ASSERT_EQ(in.size(), 13u);
    for (uint32_t i = 0; i < in.size(); ++i) put_ram_word(0x10000 + 4 * i, in[i]);

    dma_write(DICR, (1u << 23) | (3u << 16));  // completion flags of channels 0 and 1
    // The output channel is started before there is anything to read, so it has to wait for the
    // decoder. Its 8 blocks of 32 words are 1024 bytes, two macroblocks of 256 pixels at 2 bytes.
    start(1, 0x80020000, (8u << 16) | 32u, SYNC_BLOCK);  // 256 words out
    // One block of 13 words covers the command word and the 12 parameter words.
    start(0, 0x80010000, (1u << 16) | 13u, FROM_RAM | SYNC_BLOCK);
    run_until_idle(100000);

    EXPECT_FALSE(busy(0));
    EXPECT_FALSE(busy(1));
    EXPECT_TRUE(flagged(0));
    EXPECT_TRUE(flagged(1));
    for (uint32_t i = 0; i < 256; ++i) {
        // A word holds two equal pixels and a macroblock fills 128 words, so the colour changes at
        // word 128. Bit 15 is requested in the command: 0x096F becomes 0x896F and 0x5BFF becomes
        // 0xDBFF.
        const uint32_t expected = i < 128 ? 0x896F896Fu : 0xDBFFDBFFu;
        ASSERT_EQ(ram_word(0x20000 + 4 * i), expected) << "word " << i;
    }
    MdecDebugState s;
    mdec_debug_get_state(&s);
    // The words of the two table loads sent earlier are not in this count.
    EXPECT_EQ(s.dma_in_words, 13u);
    EXPECT_EQ(s.dma_out_words, 256u);
    EXPECT_EQ(s.decode_macroblocks, 2u);
    EXPECT_EQ(mdec_read(CONTROL) >> 31, 1u) << "output drained";
}

}  // namespace
