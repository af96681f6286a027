#include <cstring>
#include <vector>

#include "core/dirty_ram.h"
#include "exec/dirty_ram_interp.h"
#include "tests/core/bus_fixture.h"

namespace {

uint8_t* ram() { return memory_get_ram_ptr(); }

bool page_set_in(uint32_t (*word)(uint32_t), uint32_t page) { return (word(page >> 5) >> (page & 31)) & 1u; }
bool dirty_page(uint32_t page) { return page_set_in(dirty_ram_get_bitmap_word, page); }
bool modified_page(uint32_t page) { return page_set_in(dirty_ram_text_modified_bitmap_word, page); }
bool diverged_page(uint32_t page) { return page_set_in(dirty_ram_text_diverged_bitmap_word, page); }
uint32_t dirty_page_count() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < dirty_ram_get_bitmap_word_count(); ++i) n += __builtin_popcount(dirty_ram_get_bitmap_word(i));
    return n;
}

class DirtyRamTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        g_text_image_lo = 0x10000;
        g_overlay_region_floor = 0x98000;
    }
};

// Text image over RAM 0x10000..0x18000, filled with a pattern that RAM holds too.
class TextGuardTest : public DirtyRamTest {
protected:
    static constexpr uint32_t k_lo = 0x10000, k_size = 0x8000;
    void SetUp() override {
        DirtyRamTest::SetUp();
        m_image.resize(k_size);
        for (uint32_t i = 0; i < k_size; ++i) m_image[i] = static_cast<uint8_t>(i * 7 + 1);
        std::memcpy(ram() + k_lo, m_image.data(), k_size);
        dirty_ram_register_text_image(k_lo, m_image.data(), k_size);
    }
    void TearDown() override { dirty_ram_forget_text_image(); }  // m_image ends with the test
    std::vector<uint8_t> m_image;
};

TEST_F(DirtyRamTest, DefaultVerdictsByRegion) {
    EXPECT_EQ(dirty_ram_is_dirty(0x98000), 1);   // overlay region
    EXPECT_EQ(dirty_ram_is_dirty(0x97FFF), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0xF000), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x200000), 0);  // not RAM
    g_text_image_lo = 0x20000;
    EXPECT_EQ(dirty_ram_is_dirty(0x18000), 1);   // between kernel and text
    EXPECT_EQ(dirty_ram_is_dirty(0x20000), 0);
    psx_write_byte(0x8000F123, 1);
    EXPECT_EQ(dirty_ram_is_dirty(0xF000), 1);
}

TEST_F(DirtyRamTest, OnlyFirstKernelStoreToAPageChangesBitmapAndGeneration) {
    uint32_t gen = g_dirty_ram_code_gen;
    psx_write_word(0x80014000, 5);  // page 20, above the kernel area
    EXPECT_EQ(dirty_page_count(), 0u);
    EXPECT_EQ(g_dirty_ram_code_gen, gen);
    psx_write_half(0x80003010, 5);  // page 3
    EXPECT_TRUE(dirty_page(3));
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    psx_write_byte(0x80003FFF, 5);
    EXPECT_EQ(dirty_page_count(), 1u);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
}

TEST_F(DirtyRamTest, MarkExecutableRangeSpans) {
    struct Case {
        uint32_t a, len;
        uint32_t first, last;  // expected pages; first > last: nothing
    };
    const Case cases[] = {
        {0x1FFFF0, 0x100, 511, 511},       // runs past RAM: ends at the last page
        {0x200000, 4, 1, 0},               // not RAM
        {0x1000, 0, 1, 0},                 // empty
        {0x0FFF, 2, 0, 1},                 // straddles a page edge
        {0x1FF000, 0xFFFFFFFF, 511, 511},  // wraps
        {0x20000, 0x3000, 0x20, 0x22},
    };
    for (const Case& c : cases) {
        dirty_ram_reset_for_boot();
        uint32_t gen = g_dirty_ram_code_gen;
        dirty_ram_mark_executable_range(c.a, c.len);
        bool marks = c.first <= c.last;
        EXPECT_EQ(g_dirty_ram_code_gen, gen + (marks ? 1 : 0)) << std::hex << c.a;
        EXPECT_EQ(dirty_page_count(), marks ? c.last - c.first + 1 : 0) << std::hex << c.a;
        if (marks) {
            EXPECT_TRUE(dirty_page(c.first) && dirty_page(c.last)) << std::hex << c.a;
        }
    }
}

TEST_F(DirtyRamTest, ClearImageBaselineCleansOnlyTheTextImage) {
    g_text_image_lo = 0x12000;
    dirty_ram_mark_executable_range(0x0000, 0x98000);
    uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_clear_image_baseline();
    EXPECT_EQ(g_dirty_ram_code_gen, gen);
    EXPECT_TRUE(dirty_page(0x11));
    EXPECT_FALSE(dirty_page(0x12));
    EXPECT_FALSE(dirty_page(0x97));
    EXPECT_TRUE(dirty_page(0xF));
    g_overlay_region_floor = 0x10000;  // no text image: nothing changes
    dirty_ram_mark_executable_range(0x12000, 4);
    dirty_ram_clear_image_baseline();
    EXPECT_TRUE(dirty_page(0x12));
}

TEST_F(DirtyRamTest, RestoreBitmapWordsCopiesAtMostSixteen) {
    uint32_t words[20];
    for (uint32_t i = 0; i < 20; ++i) words[i] = 0x1000 + i;
    uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_set_bitmap_words(words, 20);
    EXPECT_EQ(dirty_ram_get_bitmap(), 0x1000u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x100Fu);
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    const uint32_t two[] = {7, 8};
    dirty_ram_set_bitmap_words(two, 2);
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 8u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(2), 0x1002u);  // the rest keep their values
    dirty_ram_set_bitmap_words(nullptr, 0);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 3);
}

TEST_F(TextGuardTest, StoresMarkModifiedOnlyWhenTheValueDiffers) {
    uint8_t same = m_image[0x1234];
    psx_write_byte(0x80011234, same);
    EXPECT_FALSE(modified_page(0x11));
    EXPECT_EQ(dirty_ram_text_native_ok(0x11234), 1);
    psx_write_byte(0x80011234, same ^ 0xFF);
    EXPECT_TRUE(modified_page(0x11));
    psx_write_byte(0x80011234, same);  // restored: still modified, but compares equal
    EXPECT_TRUE(modified_page(0x11));
    EXPECT_EQ(dirty_ram_text_native_ok(0x11200), 1);
    EXPECT_FALSE(diverged_page(0x11));
    EXPECT_EQ(dirty_ram_is_dirty(0x11234), 0);  // text stores never set dirty bits
}

TEST_F(TextGuardTest, StoreStraddlingTheImageEndMarksTheByteInside) {
    psx_write_word(0x80017FFE, 0);  // bytes 0x17FFE..0x17FFF inside, two outside
    EXPECT_TRUE(modified_page(0x17));
}

TEST_F(TextGuardTest, DivergedPageIsRefusedUntilBlessed) {
    psx_write_word(0x80012100, 0xDEADBEEF);
    EXPECT_EQ(dirty_ram_text_native_ok(0x12000), 1);  // the 256 bytes from 0x12000 are unchanged
    EXPECT_EQ(dirty_ram_text_native_ok(0x12080), 0);  // reaches the changed word
    EXPECT_TRUE(diverged_page(0x12));
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    std::memcpy(ram() + 0x12100, m_image.data() + 0x2100, 4);  // RAM matches again
    EXPECT_EQ(dirty_ram_text_native_ok(0x12000), 0);            // a diverged page stays refused
    EXPECT_EQ(dirty_ram_text_native_blocked(), 2u);
    const uint8_t same[4] = {m_image[0x2100], m_image[0x2101], m_image[0x2102], m_image[0x2103]};
    dirty_ram_text_bless(0x12100, same, 4);  // equal to the image: nothing happens
    EXPECT_TRUE(diverged_page(0x12));
    const uint8_t fresh[4] = {1, 2, 3, 4};
    std::memcpy(ram() + 0x12100, fresh, 4);
    dirty_ram_text_bless(0x12100, fresh, 4);
    EXPECT_FALSE(diverged_page(0x12));
    EXPECT_TRUE(modified_page(0x12));  // bless leaves the modified bit
    EXPECT_EQ(dirty_ram_text_native_ok(0x12080), 1);
}

TEST_F(TextGuardTest, BlessIsClippedToTheImage) {
    std::vector<uint8_t> bytes(0x20, 0xAB);
    dirty_ram_text_bless(0x17FF0, bytes.data(), 0x20);  // half of it lies past the image
    EXPECT_EQ(m_image[0x7FFF], 0xAB);
    EXPECT_EQ(m_image[0x7FEF], static_cast<uint8_t>(0x7FEF * 7 + 1));
    dirty_ram_text_bless(0x0FFF0, bytes.data(), 0x10);  // wholly before it
    EXPECT_EQ(m_image[0], 1);
}

TEST_F(TextGuardTest, OutsideTheImageTheAnswerFollowsTheDirtyBit) {
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x98000), 0);
    EXPECT_EQ(dirty_ram_text_native_ok(0x300000), 1);
}

TEST_F(TextGuardTest, RangeListsAreRefusedOnAnyBadRow) {
    const PsxCodeRange good[] = {{0x80010000, 0x100}, {0x80014000, 0x2000}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(good, 2), 1);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(good, 2, 0x80010000), 1);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(nullptr, 2), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(good, 0), 0);
    const PsxCodeRange bad_rows[][2] = {
        {{0x80010000, 0}, {0x80010000, 4}},       // zero length before the last row
        {{0x80010000, 4}, {0x8000FFFC, 8}},       // starts before the image
        {{0x80010000, 4}, {0x80017FFC, 8}},       // runs past its end
        {{0x80010000, 4}, {0x80018000, 4}},       // starts at its end
    };
    for (const auto& rows : bad_rows) EXPECT_EQ(dirty_ram_text_native_ok_ranges(rows, 2), 0);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 4u);
    uint64_t count = 99;
    dirty_ram_text_exact_mismatch_stats(&count, nullptr);
    EXPECT_EQ(count, 0u);  // refused by bounds, no compare made
}

TEST_F(TextGuardTest, RangeCompareRecordsTheFirstDifference) {
    const PsxCodeRange rows[] = {{0x80015000, 0x400}};
    psx_write_byte(0x80015123, m_image[0x5123] ^ 0x5A);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(rows, 1), 0);
    uint64_t count = 0;
    uint32_t last[5] = {};
    dirty_ram_text_exact_mismatch_stats(&count, last);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(last[0], 0x15000u);
    EXPECT_EQ(last[1], 0x400u);
    EXPECT_EQ(last[2], 0x15123u);
    EXPECT_EQ(last[3], static_cast<uint32_t>(m_image[0x5123] ^ 0x5A));
    EXPECT_EQ(last[4], static_cast<uint32_t>(m_image[0x5123]));
    // A dirty page also forces the compare: a changed byte there is found
    // although no store marked it modified.
    ram()[0x15123] = m_image[0x5123];
    ram()[0x16004] ^= 1;
    const PsxCodeRange other[] = {{0x80016000, 0x10}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(other, 1), 1);  // page neither modified nor dirty
    dirty_ram_mark_executable_range(0x16000, 4);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(other, 1), 0);
}

TEST_F(TextGuardTest, RegistrationRulesAndResets) {
    psx_write_byte(0x80011000, m_image[0x1000] ^ 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 0);
    dirty_ram_reset_for_boot();  // bitmaps go, registration and counters stay
    EXPECT_EQ(dirty_ram_text_image_registered(), 1);
    EXPECT_FALSE(modified_page(0x11));
    EXPECT_FALSE(diverged_page(0x11));
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 1u);
    uint8_t byte = 0;
    dirty_ram_register_text_image(0x200000, &byte, 1);  // ignored
    dirty_ram_register_text_image(0x1000, nullptr, 1);  // ignored
    dirty_ram_register_text_image(0x1000, &byte, 0);    // ignored
    EXPECT_EQ(dirty_ram_text_native_blocked(), 1u);
    std::vector<uint8_t> big(0x10000, 0);
    dirty_ram_register_text_image(0x1F8000, big.data(), 0x10000);  // clipped to the end of RAM
    EXPECT_EQ(dirty_ram_text_native_blocked(), 0u);
    const PsxCodeRange past[] = {{0x801FFFFC, 8}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(past, 1), 0);
}

TEST_F(DirtyRamTest, OverlayWatchCountsStoresToWatchedPages) {
    overlay_watch_set_range(0xA0000, 0x1800);  // pages 0xA0 and 0xA1
    psx_write_word(0x800A1000, 1);
    psx_write_byte(0x800A2000, 1);  // not watched
    EXPECT_EQ(overlay_watch_pagegen_sum(0xA0000, 0x2000), 1u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0xA1000, 0), 0u);
    EXPECT_EQ(spy_names({"overlay_loader_note_code_write", "overlay_loader_active_write_check"}),
              (std::vector<std::string>{"overlay_loader_note_code_write", "overlay_loader_active_write_check"}));
    for (const SpyCall& c : spy_log()) {
        if (c.fn == "overlay_loader_active_write_check") {
            EXPECT_EQ(c.a[0], 0xA1000u);
            EXPECT_EQ(c.a[1], 4u);
        }
    }
    overlay_watch_clear_range(0xA1000, 1);
    psx_write_word(0x800A1000, 2);
    EXPECT_EQ(overlay_watch_pagegen_sum(0xA0000, 0x2000), 1u);
    std::memcpy(ram() + 0xA0000, "abcd", 4);  // DMA-like writes do not count
    EXPECT_EQ(overlay_watch_pagegen_sum(0xA0000, 0x1000), 0u);
}

// The stores that marked pages were made in a machine that is gone: the marks
// start again from the restored RAM, where a page that differs from the image
// (code the game had patched) counts as modified and one that does not is clean.
TEST_F(TextGuardTest, RestoreInvalidatesWatchTextBitmapsAndOverlayValidation) {
    psx_write_byte(0x80011000, m_image[0x1000] ^ 1);
    psx_write_byte(0x80012000, m_image[0x2000] ^ 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 0);
    ram()[0x12000] = m_image[0x2000];  // the restored RAM holds the image there
    uint32_t before = overlay_watch_pagegen_sum(0, 0x200000);
    spy_clear();
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(overlay_watch_pagegen_sum(0, 0x200000), before + 512);
    EXPECT_EQ(spy_names(), (std::vector<std::string>{"overlay_loader_note_code_write",
                                                     "overlay_loader_resync_validation_after_restore"}));
    EXPECT_TRUE(modified_page(0x11));
    EXPECT_FALSE(modified_page(0x12));
    EXPECT_FALSE(diverged_page(0x11));
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 0) << "the patched page runs checked";
    EXPECT_EQ(dirty_ram_text_native_ok(0x12000), 1);
}

TEST_F(DirtyRamTest, ResetForBootClearsExecutionMaps) {
    g_dirty_ram_exec_page_bitmap[3] = 1;
    g_dirty_ram_exec_pc_bitmap[100] = 1;
    g_dirty_ram_dispatch_pc_bitmap[100] = 1;
    overlay_watch_set_range(0x60000, 4);
    psx_write_byte(0x80060000, 1);
    dirty_ram_mark_executable_range(0x5000, 4);
    uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_reset_for_boot();
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    EXPECT_EQ(dirty_page_count(), 0u);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[3], 0u);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[100], 0);
    EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[100], 0);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x60000, 4), 0u);
    psx_write_byte(0x80060000, 2);  // no longer watched
    EXPECT_EQ(overlay_watch_pagegen_sum(0x60000, 4), 0u);
}

// A store into a page where code ran (data beside its code) forgets every
// word of that page in both maps, however far apart they are; other pages keep theirs.
TEST_F(DirtyRamTest, AStoreForgetsWhatRanOnItsPageOnly) {
    dirty_ram_reset_for_boot();
    const uint32_t page = 0x41000, other = 0x42000;
    for (uint32_t off : {page, page + 0x7FC, page + 0xFFC}) dirty_ram_exec_note_pc(off);
    for (uint32_t off : {page + 0x10, page + 0xFF0}) dirty_ram_dispatch_note_pc(off);
    dirty_ram_exec_note_pc(other + 0x20);
    for (int round = 0; round < 2; ++round) {  // the second time through spans already cleared once
        psx_write_word(0x80041800, 1);
        for (uint32_t i = 0; i < PSX_EXEC_PC_BITMAP_PAGE_BYTES; ++i) {
            ASSERT_EQ(g_dirty_ram_exec_pc_bitmap[(page >> 5) + i], 0) << round << " " << i;
            ASSERT_EQ(g_dirty_ram_dispatch_pc_bitmap[(page >> 5) + i], 0) << round << " " << i;
        }
        EXPECT_FALSE(g_dirty_ram_exec_page_bitmap[0x41 >> 5] & (1u << (0x41 & 31)));
        EXPECT_TRUE(g_dirty_ram_exec_page_bitmap[0x42 >> 5] & (1u << (0x42 & 31)));
        EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[(other + 0x20) >> 5], 1);
        dirty_ram_exec_note_pc(page + 0x100);
        dirty_ram_dispatch_note_pc(page + 0x104);
    }
}

class DirtyRamForceInterpEnv : public DirtyRamTest {};

TEST_F(DirtyRamForceInterpEnv, EverythingAboveTheKernelIsDirty) {
    EXPECT_EQ(dirty_ram_is_dirty(0x10000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x1FFFFF), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x8000), 0);
    psx_write_byte(0x80008000, 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x8000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x200000), 0);
}

class DirtyRamShellWindowEnv : public DirtyRamTest {};

TEST_F(DirtyRamShellWindowEnv, ShellWindowIsDirty) {
    EXPECT_EQ(dirty_ram_is_dirty(0x2FFFF), 0);
    EXPECT_EQ(dirty_ram_is_dirty(0x30000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x5AFFF), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x5B000), 0);
}

}  // namespace
