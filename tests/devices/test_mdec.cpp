// The movie decoder: commands, status, run-length blocks, the inverse DCT,
// colour conversion and the output formats, checked against values worked
// out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/psx_cycles.h"
#include "devices/mdec_internal.h"
#include "tests/devices/mdec_stream.h"

using namespace mdec_test;

namespace {

// The clock goes back to 0 before mdec_init, so ages measured in a test do not depend on how far
// an earlier one moved the global psx_cycle_count. The decoder's state is global too, and
// mdec_init is what separates the tests.
class MdecTest : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycle_count = 0;
        mdec_init();
    }
    static uint32_t status() { return mdec_read(CONTROL); }
    static MdecDebugState state() {
        MdecDebugState s;
        mdec_debug_get_state(&s);
        return s;
    }
};

// One DC-only block per entry: six of them make a macroblock (Cr, Cb, Y1..Y4).
std::vector<uint16_t> dc_blocks(std::initializer_list<int> values) {
    std::vector<uint16_t> h;
    // A block takes two halfwords, which is one parameter word, so n values give a command of n
    // words with nothing to pad.
    for (int v : values) {
        h.push_back(dc(0, v));
        h.push_back(EOB);
    }
    return h;
}

// With quantiser 4 and this scale matrix, a DC of v comes out as a flat block of v. The colour
// cases can therefore be written directly as Cr, Cb and Y levels.
void load_colour_tables() {
    send(command(QUANT_BOTH, quant_params(4)));
    send(command(SCALE, scale_params(flat_4096_with_left_step())));
}

TEST_F(MdecTest, TableCommandsLoadQuantisationAndTransposedScale) {
    std::vector<uint16_t> q(64);
    // Halfword i carries bytes 2i and 2i + 1, low byte first, so the 128 bytes count up from 0.
    // Byte 64, the low half of halfword 32, has to be the first chroma entry.
    for (int i = 0; i < 64; ++i) q[i] = static_cast<uint16_t>((2 * i) | ((2 * i + 1) << 8));
    send(command(QUANT_BOTH, q));
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(g_mdec.quant_luma[i], i);
        EXPECT_EQ(g_mdec.quant_chroma[i], 64 + i);
    }
    // Luma only: 32 halfwords, and chroma becomes a copy.
    std::vector<uint16_t> luma(32, 0x0302);
    send(command(0x40000000u, luma));
    EXPECT_EQ(g_mdec.quant_luma[0], 2);
    EXPECT_EQ(g_mdec.quant_luma[63], 3);
    EXPECT_EQ(0, std::memcmp(g_mdec.quant_luma, g_mdec.quant_chroma, 64));
    EXPECT_EQ(state().busy, 0u);

    // Entry m[row][column] is expected at scale[column * 8 + row], shifted right by 3: 0x0010
    // becomes 2 and 0x7FF8 becomes 4095. The positions lie off the diagonal because a diagonal
    // entry would look the same without the transposition.
    Matrix mx;
    mx.m[0][1] = 0x0010;  // row 0, column 1
    mx.m[1][0] = 0xFFF8;  // -8: the table keeps an arithmetic shift by 3
    mx.m[7][6] = 0x7FF8;
    send(command(SCALE, scale_params(mx)));
    EXPECT_EQ(g_mdec.scale[1 * 8 + 0], 2);
    EXPECT_EQ(g_mdec.scale[0 * 8 + 1], -1);
    EXPECT_EQ(g_mdec.scale[6 * 8 + 7], 4095);
}

TEST_F(MdecTest, StatusWordFollowsCommandProgress) {
    // The low halfword is the number of missing parameter words minus one, so 0xFFFF means none
    // are awaited and 3 missing words read as 2. Bit 31 is output empty, bit 29 busy, bit 28 the
    // DMA-in request and bits 25-26 the depth.
    EXPECT_EQ(status(), 0x8604FFFFu) << "idle after start: empty, depth 3, block 4";
    mdec_write(CONTROL, 0x60000000u);
    EXPECT_EQ(status(), 0x9604FFFFu) << "DMA-in request while idle";
    mdec_write(DATA, decode_cmd(2, 3));
    EXPECT_EQ(status(), 0xB4040002u) << "busy, 3 words missing";
    mdec_write(DATA, 0xFE00FE00u);
    EXPECT_EQ(status() & 0xFFFFu, 1u);
    mdec_write(DATA, 0xFE00FE00u);
    EXPECT_EQ(status() & 0xFFFFu, 0u);
    // This value looks like a command but is taken as data, because the decode above asked for 3
    // words. The same value written again below, with busy clear, is read as a command.
    mdec_write(DATA, decode_cmd(0, 0, true, true));  // a word of the running command
    EXPECT_EQ(status() & 0x20000000u, 0u) << "the last parameter ran the command";

    mdec_write(DATA, decode_cmd(0, 0, true, true));
    EXPECT_EQ(status(), 0x91840000u | 0xFFFFu) << "a decode of 0 words leaves the device idle";
    mdec_write(DATA, 0xA0000000u);  // command 5: ignored
    EXPECT_EQ(status() & 0x2000FFFFu, 0xFFFFu);

    // Output pending: empty clear, input full and DMA-out request set.
    mdec_write(CONTROL, 0x20000000u);
    send(decode(1, dc_blocks({1})));
    EXPECT_EQ(status() & 0xF8000000u, 0x48000000u);
    EXPECT_EQ(state().last_status, status());
    // Reset drops the output and restores the idle fields, keeping the tables.
    g_mdec.quant_luma[5] = 9;
    mdec_write(CONTROL, 0x80000000u);
    EXPECT_EQ(status(), 0x8604FFFFu);
    EXPECT_FALSE(mdec_dma_read_ready());
    EXPECT_EQ(g_mdec.quant_luma[5], 9);
}

TEST_F(MdecTest, DcOnlyBlockIsFlat) {
    send(command(QUANT_BOTH, quant_params(4)));
    send(command(SCALE, scale_params(flat_4096_with_left_step())));
    // Unsigned output adds 128 to the sample, so 100 reads as 228. The signed form below keeps
    // two's complement, so -37 reads as 0xDB.
    send(decode(1, dc_blocks({100})));
    EXPECT_EQ(read_all_output(), std::vector<uint8_t>(64, 228));
    send(decode(1, dc_blocks({-37}), true));
    EXPECT_EQ(read_all_output(), std::vector<uint8_t>(64, 0xDB));
}

TEST_F(MdecTest, RunLengthBlocksPlaceCoefficientsAndEndCodes) {
    send(command(SCALE, scale_params(diagonal_2048())));
    // A coefficient lands its run plus one places after the previous one: coef(2, -50) after
    // position 1 goes to 4, and coef(62, 100) after the DC goes to 63. An EOB met where a block
    // should start is fill, so the 12 halfwords hold four blocks.
    const std::vector<uint16_t> stream = {
        dc(8, 100), coef(0, 200), coef(2, -50), EOB,  // positions 0, 1 and 4
        EOB,        dc(0, -100),  coef(62, 100),      // reaches 63: no end code read
        EOB,        dc(0, 0),     coef(63, 5),        // skipped fill; a run past 63 stores nothing
        dc(0, 100), EOB,
    };
    // The diagonal matrix sends each coefficient to a single sample and leaves the others at the
    // zero level, 128. The third block stores no coefficient besides a DC of 0, so its 64 samples
    // stay at 128.
    std::vector<uint8_t> expected(256, 128);
    expected[0] = 134;       // g(g(1592)) = 6
    expected[1] = 141;       // row 0, column 1: 13
    expected[9] = 125;       // row 1, column 1: -3
    expected[64] = 122;      // -6
    expected[64 + 63] = 141; // 13
    expected[192] = 134;
    for (uint32_t depth : {0u, 1u}) {
        SCOPED_TRACE(depth);
        send(decode(depth, stream));
        EXPECT_EQ(read_all_output(), expected) << "depth 0 gives the same 8-bit samples as depth 1";
        const MdecDebugState s = state();
        EXPECT_EQ(s.decode_blocks, 4u);
        EXPECT_EQ(s.decode_macroblocks, 4u);
        EXPECT_EQ(s.decode_stop_reason, 1u);
        EXPECT_EQ(s.decode_input_pos, 12u);
        EXPECT_EQ(s.decode_input_end, 12u);
    }
    // Fill at the very end: the last halfword still starts a block.
    send(decode(1, {dc(0, 100), EOB, EOB, EOB}));
    std::vector<uint8_t> out = read_all_output();
    ASSERT_EQ(out.size(), 128u);
    EXPECT_EQ(out[64], 96) << "0xFE00 as DC: -512 at quantiser 63";
    EXPECT_EQ(mdec_get_decode_count(), 3u);
}

TEST_F(MdecTest, InverseDctWrapsToNineBitsThenClamps) {
    send(command(QUANT_BOTH, quant_params(4)));
    Matrix mx;
    for (int i = 0; i < 8; ++i) mx.m[i][i] = 0x7FF8;  // 4095
    send(command(SCALE, scale_params(mx)));
    // Nine signed bits hold -256 to 255. A result between 128 and 255 survives the wrap and is
    // clamped to 127, but 256 turns into -256 first and ends at -128. Clamping before wrapping
    // would give 127 for the last case.
    const struct {
        int dc;
        int8_t sample;
    } cases[] = {{50, 50}, {188, 127}, {-188, -128}, {511, -128}};  // 511: 256 wraps to -256
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dc);
        send(decode(1, dc_blocks({c.dc}), true));
        std::vector<uint8_t> out = read_all_output();
        ASSERT_EQ(out.size(), 64u);
        EXPECT_EQ(static_cast<int8_t>(out[0]), c.sample);
        EXPECT_EQ(out[1], 0);
    }
}

TEST_F(MdecTest, FastInverseDctMatchesThePlainFormOnRandomBlocks) {
    // The fixed seed makes a failing round repeatable; the assertion prints its number.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any16(-32768, 32767);
    for (int round = 0; round < 2000; ++round) {
        int16_t scale[64], b[64] = {};
        for (int16_t& s : scale) s = static_cast<int16_t>(any16(rng));
        const uint32_t rows = round % 3 == 0 ? 1u : rng() & 0xFFu;  // sparse, dense and DC-only blocks
        MdecBlock block{};
        for (int m = 0; m < 8; ++m) {
            if (!((rows >> m) & 1)) continue;
            for (int c = 0; c < 8; ++c) {
                if (round % 3 == 0 && (m | c)) continue;
                // The two forms take transposed layouts: the plain one reads b at c * 8 + m, the
                // fast one block.coef at m * 8 + c. Even rounds halve the values, odd rounds use
                // the full 16-bit range.
                b[c * 8 + m] = static_cast<int16_t>(any16(rng) / (round % 2 ? 1 : 2));
                block.coef[m * 8 + c] = b[c * 8 + m];
                if (m | c) block.ac += 1;
            }
        }
        // Bit m of rows marks row m as filled, and ac counts the positions written besides the DC.
        // Bit 0 is set even when row 0 was left out; its coefficients are then zeros from the
        // initialiser. The fields must agree with coef, or the comparison would test a block that
        // contradicts itself.
        block.rows = rows | 1;
        mdec_idct_prepare(scale);
        int8_t fast[64], plain[64];
        mdec_idct(block, scale, fast);
        mdec_idct_reference(b, scale, plain);
        ASSERT_EQ(0, std::memcmp(fast, plain, 64)) << "round " << round;
    }
}

TEST_F(MdecTest, ColourPixelsInEveryOutputFormat) {
    load_colour_tables();
    struct Case {
        const char* name;
        int y, cr, cb;
        uint32_t depth;
        bool is_signed, bit15;
        std::vector<uint8_t> pixel;
    };
    // The 15-bit pixels are stored low byte first: 0x6F, 0x09 is 0x096F, with red 15, green 11 and
    // blue 2 from the 24-bit levels 122, 85 and 17. Division by 8 rounds to nearest (85 / 8 = 10.6
    // gives 11), and at the top of the range 255 stays at 31 instead of reaching 32. The red of
    // 127, 127, 0 passes 255, wraps negative and clamps to 0.
    const Case cases[] = {
        {"24-bit", -40, 24, -40, 2, false, false, {122, 85, 17}},
        {"24-bit signed", -40, 24, -40, 2, true, false, {0xFA, 0xD5, 0x91}},
        {"24-bit saturated", 120, 24, -40, 2, false, false, {255, 245, 177}},
        {"24-bit red wraps", 127, 127, 0, 2, false, false, {0, 164, 255}},
        {"15-bit", -40, 24, -40, 3, false, false, {0x6F, 0x09}},
        {"15-bit with bit 15", -40, 24, -40, 3, false, true, {0x6F, 0x89}},
        {"15-bit signed", -40, 24, -40, 3, true, false, {0x7F, 0x4B}},
        {"15-bit signed with bit 15", -40, 24, -40, 3, true, true, {0x7F, 0xCB}},
        {"15-bit top of range", 120, 24, -40, 3, false, false, {0xFF, 0x5B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(decode(c.depth, dc_blocks({c.cr, c.cb, c.y, c.y, c.y, c.y}), c.is_signed, c.bit15));
        std::vector<uint8_t> expected;
        for (int i = 0; i < 256; ++i) expected.insert(expected.end(), c.pixel.begin(), c.pixel.end());
        EXPECT_EQ(read_all_output(), expected);
    }
}

TEST_F(MdecTest, MacroblockPlacesLumaQuadrantsAndSubsampledChroma) {
    load_colour_tables();
    // Cr: 24, plus 10 in its left half through the first horizontal coefficient
    // (quantiser 32: 64 * 10 - 8), so pixel columns 0-7 see 34 and 8-15 see 24.
    std::vector<uint16_t> h = {dc(32, 24), coef(0, 10), EOB};
    // These blocks are Cb -40 and then Y1 to Y4: -40, 120, 0 and 127. Different luma levels make a
    // swapped quadrant visible in the corner pixels below.
    for (uint16_t x : dc_blocks({-40, -40, 120, 0, 127})) h.push_back(x);
    send(decode(2, h));
    std::vector<uint8_t> out = read_all_output();
    ASSERT_EQ(out.size(), 768u);
    auto pixel = [&](int y, int x) {
        const size_t at = static_cast<size_t>(y * 16 + x) * 3;
        return std::vector<uint8_t>{out[at], out[at + 1], out[at + 2]};
    };
    // Against the flat case with Cr 24, which gives 122, 85, 17, the extra 10 of Cr raises red to
    // 136, lowers green to 77 and leaves blue alone.
    EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{136, 77, 17}));    // Y1 -40, Cr 34
    EXPECT_EQ(pixel(7, 7), (std::vector<uint8_t>{136, 77, 17}));
    EXPECT_EQ(pixel(0, 15), (std::vector<uint8_t>{255, 245, 177})); // Y2 120, Cr 24
    EXPECT_EQ(pixel(15, 0), (std::vector<uint8_t>{176, 117, 57}));  // Y3 0, Cr 34
    EXPECT_EQ(pixel(15, 15), (std::vector<uint8_t>{255, 252, 184})); // Y4 127, Cr 24
    EXPECT_EQ(pixel(8, 7), pixel(15, 0));
}

TEST_F(MdecTest, ShortMacroblockStopsWithoutOutputForIt) {
    load_colour_tables();
    // A nonzero clock shows that an age of -1 comes from there being no colour decode yet, not
    // from the clock standing at 0.
    psx_cycle_count = 5000;
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    std::vector<uint16_t> h = dc_blocks({0, 0, 1, 2, 3, 4});
    for (uint16_t x : dc_blocks({0, 0, 1})) h.push_back(x);  // Cr, Cb and Y1 only
    send(decode(3, h));
    EXPECT_EQ(read_all_output().size(), 512u);
    const MdecDebugState s = state();
    // Reason 5 marks input that ran out inside a macroblock, whereas a decode ending on a block
    // boundary in monochrome gave 1. The three stray blocks count in decode_blocks (6 + 3) but add
    // no output.
    EXPECT_EQ(s.decode_stop_reason, 5u);
    EXPECT_EQ(s.decode_blocks, 9u);
    EXPECT_EQ(s.decode_macroblocks, 1u);
    EXPECT_EQ(s.decode_input_pos, 18u);
    EXPECT_EQ(mdec_last_color_decode_cycle, 5000);
}

TEST_F(MdecTest, RecentActivityFollowsTheLastColourDecode) {
    EXPECT_FALSE(mdec_recently_active(100)) << "never decoded";
    send(decode(1, dc_blocks({1})));
    EXPECT_FALSE(mdec_recently_active(100)) << "monochrome decodes do not count";
    psx_cycle_count = 1000000;
    send(decode(2, dc_blocks({0, 0, 0, 0, 0, 0})));
    const struct {
        uint64_t later;
        uint32_t n;
        bool active;
    } cases[] = {{0, 0, true}, {169344, 0, true}, {169345, 0, false}, {507, 1, true}, {508032, 1, true},
                 {508033, 1, false}};
    // The clock is set afresh from the decode at cycle 1000000, so the cases do not build on each
    // other. The limits are inclusive: 169344 cycles for n = 0, and three times that, 508032, for
    // n = 1.
    for (const auto& c : cases) {
        psx_cycle_count = 1000000 + c.later;
        EXPECT_EQ(mdec_recently_active(c.n) != 0, c.active) << c.later << " cycles later, n " << c.n;
        EXPECT_EQ(mdec_color_age_cycles(), static_cast<int64_t>(c.later));
    }
    psx_cycle_count = 999999;
    EXPECT_EQ(mdec_color_age_cycles(), -1) << "the clock behind the last decode";
    EXPECT_FALSE(mdec_recently_active(0));
}

TEST_F(MdecTest, ReadingWithNothingPendingYieldsZeroAndCounts) {
    EXPECT_EQ(mdec_read(DATA), 0u);
    EXPECT_EQ(mdec_dma_read_word(), 0u);
    // A read through the data port and one through the DMA call both count as underflows, and both
    // still add to dma_out_words although no data moved.
    EXPECT_EQ(state().dma_read_underflows, 2u);
    EXPECT_EQ(state().dma_out_words, 2u);
}

// The trace ring: one event per command, decode, transfer and read-out, each
// with the decoder's counters after it; nothing per word.
TEST_F(MdecTest, TheTraceRingRecordsEachStepOfADecode) {
    mdec_write(CONTROL, 0x80000000u);  // reset
    mdec_write(CONTROL, 0x60000000u);  // both DMA directions on
    mdec_debug_dma_in_start(0x1000);
    send(decode(1, dc_blocks({5, 6})));
    mdec_debug_dma_in_end(0x1010, 3);
    mdec_debug_dma_out_start(0x2000);
    read_all_output();
    mdec_debug_dma_out_end(0x2080, 32);
    mdec_dma_read_word();  // nothing left: an underflow
    std::vector<MdecTraceEntry> events(16);
    const uint32_t n = mdec_debug_copy_events(0, mdec_debug_get_event_total(), events.data(), 16);
    // Kind 10, the output running empty, comes before kind 9, the end of the DMA-out transfer,
    // because read_all_output takes the last word before mdec_debug_dma_out_end is called.
    const uint32_t kinds[] = {1, 2, 2, 6, 3, 4, 5, 7, 8, 10, 9, 11};
    ASSERT_EQ(n, sizeof kinds / sizeof kinds[0]);
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(events[i].sequence, i);
        EXPECT_EQ(events[i].kind, kinds[i]) << "event " << i;
    }
    EXPECT_EQ(events[4].value, decode_cmd(1, 2)) << "the command word";
    EXPECT_EQ(events[4].expected_halfwords, 4u);
    EXPECT_EQ(events[6].value, 2u) << "blocks decoded, with the counters after it";
    // Two monochrome blocks of 64 bytes make 128, which is the 32 words reported for the DMA-out
    // transfer.
    EXPECT_EQ(events[6].output_size, 128u);
    EXPECT_EQ(events[7].value, 3u) << "words moved in";
    EXPECT_EQ(events[9].value, 128u) << "the output drained";
    EXPECT_EQ(events[10].value, 32u);
    EXPECT_EQ(events[11].underruns, 1u);
    mdec_debug_clear();
    EXPECT_EQ(mdec_debug_get_event_total(), 0u);
}

}  // namespace
