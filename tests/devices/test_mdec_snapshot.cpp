// The decoder's snapshot section: round trips in the middle of a command and
// with output pending, the colour-decode clock, and sections that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/le_bytes.h"
#include "core/psx_cycles.h"
#include "tests/devices/mdec_stream.h"

using namespace mdec_test;

namespace {

std::vector<uint8_t> take_snapshot() {
    // The size depends on the state: 340 fixed bytes, then 2 for each parameter halfword received
    // or the bytes of the pending output. The decoder must not change between asking for the size
    // and writing.
    std::vector<uint8_t> s(mdec_snapshot_bytes());
    mdec_snapshot_write(s.data());
    return s;
}

class MdecSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycle_count = 0;
        mdec_init();
        send(command(QUANT_BOTH, quant_params(4)));
        send(command(SCALE, scale_params(flat_4096_with_left_step())));
    }
};

std::vector<uint32_t> two_macroblocks() {
    std::vector<uint16_t> h;
    // Each row of a macroblock is Cr, Cb, Y1 to Y4. The twelve values differ enough that lost or
    // reordered parameters would change the picture.
    for (int v : {24, -40, -40, 5, 60, -90, 1, 2, 3, 4, 5, 6}) {
        h.push_back(dc(0, v));
        h.push_back(EOB);
    }
    return decode(2, h);
}

TEST_F(MdecSnapshotTest, HalfReceivedCommandCompletesAfterRestore) {
    const std::vector<uint32_t> words = two_macroblocks();
    send(words);
    const std::vector<uint8_t> whole = read_all_output();
    ASSERT_EQ(whole.size(), 1536u);

    // Five words are 10 halfwords, hence the 20 bytes after the fixed part. The section's first
    // word is its version, 1.
    send(std::vector<uint32_t>(words.begin(), words.begin() + 6));  // command and 5 words
    const std::vector<uint8_t> snap = take_snapshot();
    EXPECT_EQ(snap.size(), 340u + 2 * 10);
    EXPECT_EQ(le_get_u32(snap.data()), 1u);

    // Without this the loaded tables would still be in place, and a snapshot that left them out
    // would pass unnoticed.
    mdec_init();  // tables back to their defaults
    ASSERT_EQ(mdec_snapshot_read(snap.data(), static_cast<uint32_t>(snap.size())), 1);
    send(std::vector<uint32_t>(words.begin() + 6, words.end()));
    EXPECT_EQ(read_all_output(), whole);
}

TEST_F(MdecSnapshotTest, PendingOutputRoundTripsWithWordsAlreadyRead) {
    send(two_macroblocks());
    for (int i = 0; i < 5; ++i) mdec_dma_read_word();
    const std::vector<uint8_t> snap = take_snapshot();
    // The 20 bytes already read are still in the section; the read position, not a shortened
    // buffer, tells where reading resumes.
    ASSERT_EQ(snap.size(), 340u + 1536);
    std::vector<uint8_t> rest = read_all_output();
    mdec_init();
    ASSERT_EQ(mdec_snapshot_read(snap.data(), static_cast<uint32_t>(snap.size())), 1);
    EXPECT_EQ(read_all_output(), rest);
    MdecDebugState s;
    mdec_debug_get_state(&s);
    // The total is 5 words before the snapshot and 379 after the restore. The reads that filled
    // rest do not count, because loading puts the counter back to 5.
    EXPECT_EQ(s.dma_out_words, 1536u / 4) << "the words read before the snapshot count too";
}

TEST_F(MdecSnapshotTest, OddSizedOutputEndsWithAShortWord) {
    std::vector<uint8_t> snap = take_snapshot();
    // The stored size and the bytes appended after the fixed part have to agree, or the section
    // would be refused.
    le_put_u32(snap.data() + 328, 6);  // output_size
    for (uint8_t b : {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}) snap.push_back(b);
    ASSERT_EQ(mdec_snapshot_read(snap.data(), static_cast<uint32_t>(snap.size())), 1);
    uint32_t out[4] = {};
    EXPECT_EQ(mdec_dma_read_words(out, 4), 2u);
    EXPECT_EQ(out[0], 0x44332211u);
    // The last two bytes fill the low half of the word and the missing ones read as zero.
    EXPECT_EQ(out[1], 0x00006655u);
    EXPECT_EQ(mdec_dma_read_ready(), 0);
}

TEST_F(MdecSnapshotTest, ColourDecodeAgeCarriesOver) {
    psx_cycle_count = 50000;
    std::vector<uint8_t> never = take_snapshot();
    EXPECT_EQ(le_get_u32(never.data() + 332), 1000u) << "never decoded is saved as age 1,000";
    EXPECT_EQ(le_get_u32(never.data() + 336), 0u);
    for (uint64_t load_at : {uint64_t{0}, uint64_t{90000}}) {
        psx_cycle_count = load_at;
        // Cycle 0 is a valid decode time, so loading has to replace it with the never-decoded
        // state and not just leave the variable alone.
        mdec_last_color_decode_cycle = 0;
        ASSERT_EQ(mdec_snapshot_read(never.data(), static_cast<uint32_t>(never.size())), 1);
        EXPECT_EQ(mdec_color_age_cycles(), -1) << "never decoded stays never, loaded at " << load_at;
        EXPECT_FALSE(mdec_recently_active(30)) << load_at;
    }

    psx_cycle_count = 1000;
    send(two_macroblocks());
    read_all_output();
    // The age, 6000 - 1000 = 5000, is what the section carries. Loaded at 700000 it puts the
    // decode at 695000; loaded at 100 it would fall before cycle 0 and is held there.
    psx_cycle_count = 6000;
    std::vector<uint8_t> aged = take_snapshot();
    psx_cycle_count = 700000;
    ASSERT_EQ(mdec_snapshot_read(aged.data(), static_cast<uint32_t>(aged.size())), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 5000);
    psx_cycle_count = 100;
    ASSERT_EQ(mdec_snapshot_read(aged.data(), static_cast<uint32_t>(aged.size())), 1);
    EXPECT_EQ(mdec_last_color_decode_cycle, 0) << "an age beyond the clock starts at cycle 0";

    mdec_last_color_decode_cycle = 1000;  // a decode exactly 1,000 cycles old is not taken for never
    psx_cycle_count = 2000;
    std::vector<uint8_t> thousand = take_snapshot();
    psx_cycle_count = 50000;
    ASSERT_EQ(mdec_snapshot_read(thousand.data(), static_cast<uint32_t>(thousand.size())), 1);
    // An age of 1000 is the mark for never, so a real decode of that age comes back one cycle
    // older, as 1001.
    EXPECT_EQ(mdec_color_age_cycles(), 1001);
    EXPECT_TRUE(mdec_recently_active(0));
}

TEST_F(MdecSnapshotTest, RefusedSectionsChangeNothing) {
    // The command expects 12 words, 24 halfwords, and gets one word, so the good section is busy
    // with 2 halfwords and is 344 bytes long. The cases below are edits of it.
    send(std::vector<uint32_t>{decode_cmd(2, 12), 0x00010001u});
    const std::vector<uint8_t> good = take_snapshot();
    auto with_u32 = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> s = good;
        le_put_u32(s.data() + at, v);
        return s;
    };
    auto with_byte = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> s = good;
        s[at] = v;
        return s;
    };
    auto padded = [](std::vector<uint8_t> s, size_t n) {
        s.resize(n);
        return s;
    };
    // Where a case is about the content, its length may need adjusting too: 24 parameters need 48
    // bytes after the fixed part, and a complete command can no longer be busy. The expected count
    // of 30 contradicts the 24 halfwords that the stored command asks for.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"shorter than the fixed part", std::vector<uint8_t>(good.begin(), good.begin() + 339)},
        {"unknown version", with_u32(0, 2)},
        {"parameters missing from the end", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"bytes beyond the parameters", padded(good, good.size() + 2)},
        {"input count beyond the limit", with_u32(324, 0x400001)},
        {"output size beyond the limit", with_u32(328, 0x800001)},
        {"read position past the output", with_u32(48, 4)},
        {"expected count not the command's", with_u32(8, 30)},
        {"all parameters in yet busy", padded(with_u32(324, 24), 340 + 2 * 24)},
        {"idle with parameters", with_byte(64, 0)},
        {"depth out of range", with_byte(62, 4)},
        {"flag out of range", with_byte(61, 2)},
    };
    mdec_init();
    // The decoder gets pending output, a read position and a decode time before the bad sections
    // are tried, so that a load which stopped halfway would show up in the next snapshot.
    send(two_macroblocks());
    mdec_dma_read_word();
    const std::vector<uint8_t> before = take_snapshot();
    // Compared separately because the section holds an age and not the cycle itself.
    const int64_t last_before = mdec_last_color_decode_cycle;
    EXPECT_EQ(mdec_snapshot_read(nullptr, 400), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mdec_snapshot_read(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), 0);
        EXPECT_EQ(take_snapshot(), before);
        EXPECT_EQ(mdec_last_color_decode_cycle, last_before);
    }
    // The unedited section loads, so the refusals above come from the edits.
    EXPECT_EQ(mdec_snapshot_read(good.data(), static_cast<uint32_t>(good.size())), 1);
}

}  // namespace
