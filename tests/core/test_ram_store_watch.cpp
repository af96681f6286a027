#include <cstring>
#include <vector>

#include "core/cpu_flags.h"
#include "core/diag_hooks.h"
#include "core/dirty_ram.h"
#include "core/memory.h"
#include "core/ram_watch.h"
#include "tests/core/bus_fixture.h"

namespace {

uint32_t ram_word(uint32_t off) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + off, 4);
    return v;
}

// The bus's bookkeeping ran for a RAM store when the card data-write check
// (one of its steps, a spy in these tests) was called.
bool bookkeeping_ran() { return spy_count("card_data_writes_check") > 0; }

constexpr uint32_t k_page = 0x100000;  // game data, page 256: watched by nothing after boot

struct StoreCase {
    const char* what;
    void (*arm)();
    uint32_t addr;
    uint32_t width;
    uint32_t value;
    bool watched;
};

void nothing() {}
std::vector<uint8_t>& image() {
    static std::vector<uint8_t> s_image(0x2000, 0);
    return s_image;
}
void text_image_over_page() { dirty_ram_register_text_image(k_page, image().data(), 0x2000); }
void overlay_over_page() { overlay_watch_set_range(k_page + 0x800, 0x10); }
void overlay_set_and_cleared() {
    overlay_watch_set_range(k_page, 0x1000);
    overlay_watch_clear_range(k_page, 0x1000);
}
void executed_page() { g_dirty_ram_exec_page_bitmap[k_page >> 17] |= 1u << ((k_page >> 12) & 31); }
void parity_armed() { psx_ram_watch_all(PSX_RAM_WATCH_ALL_PARITY, 1); }
void write_trace_on() { psx_trace_writes_set(1); }

void store(uint32_t addr, uint32_t width, uint32_t value) {
    if (width == 4) psx_write_word(addr, value);
    else if (width == 2) psx_write_half(addr, value);
    else psx_write_byte(addr, value);
}

TEST_F(BusTest, RamStoresRunTheBookkeepingOnlyWhereWatched) {
    const StoreCase cases[] = {
        {"word into an unwatched page", nothing, 0x80000000u | k_page, 4, 0x11223344, false},
        {"halfword into an unwatched page", nothing, 0xA0000002u | k_page, 2, 0x5566, false},
        {"byte into an unwatched page", nothing, k_page + 3, 1, 0x77, false},
        {"kernel page", nothing, 0x80003000u, 4, 1, true},
        {"page of the ring word", nothing, 0x80079000u, 4, 1, true},
        {"overlay page", overlay_over_page, 0x80000000u | k_page, 1, 1, true},
        {"overlay page watched and released", overlay_set_and_cleared, 0x80000000u | k_page, 4, 1, false},
        // Only the execution maps forget the page (ExecutedPageIsForgottenByAStoreIntoIt).
        {"page the interpreter ran", executed_page, 0x80000000u | k_page, 4, 1, false},
        {"parity trace armed", parity_armed, 0x80000000u | k_page, 4, 1, true},
        {"store trace on", write_trace_on, 0x80000000u | k_page, 2, 1, true},
        {"word of 0x2000 (card event guard)", nothing, 0x80000000u | k_page, 4, 0x2000, true},
        // Last: a registered image stays registered.
        {"text image page", text_image_over_page, 0x80000000u | k_page, 4, 1, true},
        {"misaligned word reaching into a text image page", text_image_over_page, 0x800FFFFEu, 4, 0xAABBCCDD, true},
    };
    for (const StoreCase& c : cases) {
        SetUp();
        c.arm();
        uint64_t stores = g_guest_store_count;
        store(c.addr, c.width, c.value);
        EXPECT_EQ(bookkeeping_ran(), c.watched) << c.what;
        EXPECT_EQ(g_guest_store_count, stores + 1) << c.what;
        uint32_t a = c.addr & 0x1FFFFF;
        uint32_t mask = c.width == 4 ? 0xFFFFFFFFu : (1u << (8 * c.width)) - 1;
        if ((a & 3) == 0) {
            EXPECT_EQ(ram_word(a) & mask, c.value & mask) << c.what;
        }
        psx_ram_watch_all(PSX_RAM_WATCH_ALL_PARITY, 0);
        psx_trace_writes_set(0);
    }
    // The misaligned store marked the text page it reached, not only its own.
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(k_page >> 17) >> ((k_page >> 12) & 31) & 1u, 1u);
}

TEST_F(BusTest, IsolatedCacheDropsStoresIntoUnwatchedPages) {
    uint32_t sr = 0x10000;
    memory_set_sr_ptr(&sr);
    uint64_t stores = g_guest_store_count;
    psx_write_word(0x80000000u | k_page, 0xDEADBEEF);
    psx_write_byte(0x80000000u | k_page, 0xEF);
    memory_set_sr_ptr(nullptr);
    EXPECT_EQ(ram_word(k_page), 0u);
    EXPECT_EQ(g_guest_store_count, stores + 2);
}

TEST_F(BusTest, ExecutedPageIsForgottenByAStoreIntoIt) {
    dirty_ram_exec_note_pc(k_page);  // the interpreter ran the page's first word
    psx_write_word(0x80000000u | k_page | 0x40, 5);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[k_page >> 17], 0u);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[(k_page >> 12) * PSX_EXEC_PC_BITMAP_PAGE_BYTES], 0u);
}

// A text page leaves the watch once it is known to differ from the image, and
// comes back when a restore forgets what differed.
TEST_F(BusTest, TextPagesAreWatchedUntilTheyDiffer) {
    text_image_over_page();
    const uint32_t first = k_page >> 12, second = first + 1;
    ASSERT_TRUE(psx_ram_watch_reasons(first) & PSX_RAM_WATCH_TEXT);
    psx_write_word(0x80000000u | k_page, 0);  // equal to the image: still watched
    EXPECT_TRUE(psx_ram_watch_reasons(first) & PSX_RAM_WATCH_TEXT);
    psx_write_word(0x80000000u | k_page, 1);
    EXPECT_FALSE(psx_ram_watch_reasons(first) & PSX_RAM_WATCH_TEXT);
    EXPECT_TRUE(psx_ram_watch_reasons(second) & PSX_RAM_WATCH_TEXT);
    spy_clear();
    psx_write_word(0x80000000u | k_page | 4, 2);
    EXPECT_FALSE(bookkeeping_ran());
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_TRUE(psx_ram_watch_reasons(first) & PSX_RAM_WATCH_TEXT);
}

}  // namespace
