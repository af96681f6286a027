// Text image guard: a reference copy of the game's executable text, so that
// compiled game code keeps running on pages whose bytes are unchanged even
// after CPU stores touched them.
#include <cstring>

#include "core/dirty_ram.h"
#include "core/dirty_ram_parts.h"
#include "core/memory.h"
#include "core/ram_watch.h"

uint32_t g_text_diverged_pages = 0;
uint64_t g_text_native_blocked = 0;
uint64_t g_text_exact_mismatches = 0;
uint32_t g_text_exact_last_range_lo = 0;
uint32_t g_text_exact_last_range_len = 0;
uint32_t g_text_exact_last_mismatch = 0;
uint32_t g_text_exact_last_live = 0;
uint32_t g_text_exact_last_ref = 0;

static uint8_t* s_ref = nullptr;  // image byte i is RAM offset s_ref_lo + i
static uint32_t s_ref_lo = 0;
static uint32_t s_ref_hi = 0;
// A bit here means the page may differ and has to be compared; a bit in s_diverged means a
// comparison has already failed, and it stays until a bless or a resync clears it.
static uint32_t s_modified[PSX_PAGE_BITMAP_WORDS];
static uint32_t s_diverged[PSX_PAGE_BITMAP_WORDS];

static bool in_image(uint32_t a) { return s_ref && a >= s_ref_lo && a < s_ref_hi; }

// Stores into an image page are watched until the page is known to differ.
static void mark_modified(uint32_t page) {
    page_set(s_modified, page);
    psx_ram_watch_page(page, PSX_RAM_WATCH_TEXT, 0);
}

void dirty_ram_register_text_image(uint32_t lo, uint8_t* bytes, uint32_t size) {
    if (size == 0 || lo > 0x1FFFFF || !bytes) return;
    // The buffer is kept by pointer, not copied, so it must stay alive while registered, and it
    // must be writable because dirty_ram_text_bless writes into it.
    s_ref = bytes;
    s_ref_lo = lo;
    // Clips the image at the end of the 2 MB RAM without overflowing: lo 0x1FF000 with size 0x2000
    // gives an end of 0x200000.
    s_ref_hi = lo + (size < 0x200000 - lo ? size : 0x200000 - lo);
    // Must follow the three assignments above, because the resync watches the range they describe.
    dirty_ram_text_guard_resync_after_restore();
    g_text_native_blocked = 0;
    g_text_exact_mismatches = 0;
    g_text_exact_last_range_lo = g_text_exact_last_range_len = 0;
    g_text_exact_last_mismatch = g_text_exact_last_live = g_text_exact_last_ref = 0;
}

void dirty_ram_forget_text_image() {
    // The page bitmaps keep their bits, which the next registration clears. Until then address
    // checks go by the dirty flag alone and stores are ignored.
    s_ref = nullptr;
    s_ref_lo = s_ref_hi = 0;
}

int dirty_ram_text_image_registered() { return s_ref != nullptr; }

int dirty_ram_text_native_ok(uint32_t a) {
    // Here a is already a RAM offset; no segment bits are stripped as they are for code ranges.
    // Outside the image a refusal is not counted as blocked.
    if (!in_image(a)) return !dirty_ram_is_dirty(a);
    uint32_t page = a >> 12;
    if (page_bit(s_diverged, page)) {
        ++g_text_native_blocked;
        return 0;
    }
    // A comparison that succeeds leaves the modified bit set, so such a page is compared again on
    // each call.
    if (!page_bit(s_modified, page) && !dirty_ram_is_dirty(a)) return 1;
    // The window starts at a, not at the page's start, and ends at the image's end at the latest:
    // 0x10 bytes before that end, at most 0x10 bytes are compared.
    uint32_t n = s_ref_hi - a < PSX_TEXT_COMPARE_MAX ? s_ref_hi - a : PSX_TEXT_COMPARE_MAX;
    if (std::memcmp(memory_get_ram_ptr() + a, s_ref + (a - s_ref_lo), n) == 0) return 1;
    // The diverged bit makes later calls return earlier, so a page counts once; if a bless clears
    // the bit and the page diverges again, it counts again.
    ++g_text_diverged_pages;
    page_set(s_diverged, page);
    ++g_text_native_blocked;
    return 0;
}

// Whether a row's pages hold anything that may have changed since the image.
static bool row_needs_compare(uint32_t start, uint32_t len) {
    // The last page is that of the last byte: start 0x10FF0 with len 0x20 covers pages 0x10 and
    // 0x11. A len of 0 would break the subtraction, so the caller rejects it first.
    for (uint32_t p = start >> 12; p <= (start + len - 1) >> 12; ++p) {
        if (page_bit(s_modified, p) || dirty_ram_is_dirty(p << 12)) return true;
    }
    return false;
}

// Judges a row by its own bytes and ignores s_diverged, so an intact function can still pass on a
// page that dirty_ram_text_native_ok blocks.
static bool row_unchanged(const PsxCodeRange& row) {
    // Strips the top three address bits, so 0x80010000 becomes RAM offset 0x10000.
    uint32_t start = row.start & 0x1FFFFFFFu;
    // The length is tested by subtraction, which cannot wrap because start is already known to lie
    // below s_ref_hi.
    if (row.len == 0 || start < s_ref_lo || start >= s_ref_hi || row.len > s_ref_hi - start) return false;
    if (!row_needs_compare(start, row.len)) return true;
    const uint8_t* live = memory_get_ram_ptr() + start;
    const uint8_t* ref = s_ref + (start - s_ref_lo);
    if (std::memcmp(live, ref, row.len) == 0) return true;
    // The scan needs no bound, since memcmp has just found a difference within the row.
    uint32_t i = 0;
    while (live[i] == ref[i]) ++i;
    ++g_text_exact_mismatches;
    g_text_exact_last_range_lo = start;
    g_text_exact_last_range_len = row.len;
    g_text_exact_last_mismatch = start + i;
    g_text_exact_last_live = live[i];
    g_text_exact_last_ref = ref[i];
    return false;
}

int dirty_ram_text_native_ok_ranges(const PsxCodeRange* ranges, uint32_t count) {
    // With no image or no ranges there is nothing to vouch for the code, so the answer is no, and
    // it is not counted as blocked.
    if (!s_ref || !ranges || count == 0) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!row_unchanged(ranges[i])) {
            ++g_text_native_blocked;
            return 0;
        }
    }
    return 1;
}

int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange* ranges, uint32_t count, uint32_t) {
    return dirty_ram_text_native_ok_ranges(ranges, count);
}

void dirty_ram_text_bless(uint32_t a, const uint8_t* bytes, uint32_t len) {
    if (!s_ref || !bytes || len == 0) return;
    uint64_t lo = a > s_ref_lo ? a : s_ref_lo;
    // The end is computed in 64 bits so that a + len cannot wrap. For an image at 0x10000-0x20000,
    // blessing 0x2000 bytes at 0xF000 copies from bytes + 0x1000 into 0x10000-0x11000.
    uint64_t hi = static_cast<uint64_t>(a) + len;
    if (hi > s_ref_hi) hi = s_ref_hi;
    if (lo >= hi) return;
    const uint8_t* src = bytes + (lo - a);
    uint8_t* dst = s_ref + (lo - s_ref_lo);
    size_t n = static_cast<size_t>(hi - lo);
    if (std::memcmp(dst, src, n) == 0) return;
    std::memcpy(dst, src, n);
    // Only the verdict is withdrawn: a page whose modified bit is set is compared against the new
    // reference at the next check.
    for (uint32_t p = static_cast<uint32_t>(lo >> 12); p <= static_cast<uint32_t>((hi - 1) >> 12); ++p)
        page_clear(s_diverged, p);
}

void dirty_ram_note_text_store(uint32_t a, uint32_t w, uint32_t value) {
    if (!s_ref) return;
    // Byte by byte, so a store that straddles an edge of the image still counts
    // for the bytes inside it.
    for (uint32_t i = 0; i < w; ++i) {
        uint32_t b = a + i;
        // The low byte goes to the lowest address: 0x11223344 stored at a puts 0x44 at a and 0x33
        // at a + 1. Storing the reference's own value marks nothing, but putting an original byte
        // back does not remove a mark.
        if (in_image(b) && s_ref[b - s_ref_lo] != static_cast<uint8_t>(value >> (8 * i))) mark_modified(b >> 12);
    }
}

void dirty_ram_text_exact_mismatch_stats(uint64_t* count, uint32_t* last) {
    if (count) *count = g_text_exact_mismatches;
    if (last) {
        last[0] = g_text_exact_last_range_lo;
        last[1] = g_text_exact_last_range_len;
        last[2] = g_text_exact_last_mismatch;
        last[3] = g_text_exact_last_live;
        last[4] = g_text_exact_last_ref;
    }
}

uint64_t dirty_ram_text_native_blocked() { return g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages() { return g_text_diverged_pages; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) { return i < PSX_PAGE_BITMAP_WORDS ? s_modified[i] : 0; }
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) { return i < PSX_PAGE_BITMAP_WORDS ? s_diverged[i] : 0; }

void dirty_ram_text_guard_resync_after_restore() {
    g_text_diverged_pages = 0;
    std::memset(s_modified, 0, sizeof s_modified);
    std::memset(s_diverged, 0, sizeof s_diverged);
    // mark_modified turned the watch off page by page, so it has to be turned on again for the
    // whole image, or later stores to those pages would go unnoticed.
    if (s_ref) psx_ram_watch_range(s_ref_lo, s_ref_hi - s_ref_lo, PSX_RAM_WATCH_TEXT, 1);
}

void dirty_ram_text_guard_after_ram_restore() {
    // Comes first, because it wipes the marks that the loop below sets.
    dirty_ram_text_guard_resync_after_restore();
    const uint8_t* ram = memory_get_ram_ptr();
    if (!s_ref || !ram) return;
    for (uint32_t page = s_ref_lo >> 12; page <= (s_ref_hi - 1) >> 12; ++page) {
        // The first and last page are compared only where the image covers them: an image at
        // 0x10800-0x12400 compares 0x10800-0x11000 on page 0x10 and 0x12000-0x12400 on page 0x12.
        const uint32_t lo = page << 12 > s_ref_lo ? page << 12 : s_ref_lo;
        const uint32_t hi = (page + 1) << 12 < s_ref_hi ? (page + 1) << 12 : s_ref_hi;
        if (std::memcmp(ram + lo, s_ref + (lo - s_ref_lo), hi - lo) != 0) mark_modified(page);
    }
}
