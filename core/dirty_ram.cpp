#include "core/dirty_ram.h"

#include <cstring>

#include "core/dirty_ram_parts.h"
#include "core/kernel_bless.h"
#include "platform/page_map.h"
#include "platform/psx_env.h"

uint32_t g_dirty_ram_code_gen = 1;
uint32_t g_text_image_lo = 0x10000;
uint32_t g_overlay_region_floor = 0x98000;

static uint32_t s_dirty_bitmap[PSX_PAGE_BITMAP_WORDS];

uint32_t g_dirty_ram_exec_page_bitmap[16];
uint8_t g_dirty_ram_exec_pc_bitmap[PSX_EXEC_PC_BITMAP_BYTES];
uint32_t g_dirty_ram_marked_lo = 0;
uint32_t g_dirty_ram_marked_len = 0;
uint32_t g_dirty_ram_marked_cover = 0;
uint8_t g_dirty_ram_dispatch_pc_bitmap[PSX_EXEC_PC_BITMAP_BYTES];

// Per page and map, the bytes that may be nonzero: [lo, hi], empty when lo > hi.
// A store into a page where code runs (data beside its code) then clears the
// few bytes of the words that ran instead of the page's 2 x 128. Spans only
// ever cover more than the set bits: bits cleared elsewhere leave them as they
// are, and a page whose span is not known yet is cleared whole.
struct ExecSpan {
    uint8_t lo, hi;
};
static constexpr ExecSpan k_span_whole = {0, PSX_EXEC_PC_BITMAP_PAGE_BYTES - 1};
static ExecSpan s_exec_span[PSX_RAM_PAGES];
static ExecSpan s_dispatch_span[PSX_RAM_PAGES];
static bool s_spans_ready = false;

static void spans_whole() {
    for (uint32_t p = 0; p < PSX_RAM_PAGES; ++p) s_exec_span[p] = s_dispatch_span[p] = k_span_whole;
    s_spans_ready = true;
}

static void span_widen(ExecSpan* span, uint32_t byte) {
    if (!s_spans_ready) spans_whole();
    if (span->lo > span->hi) {
        span->lo = span->hi = (uint8_t)byte;
    } else if (byte < span->lo) {
        span->lo = (uint8_t)byte;
    } else if (byte > span->hi) {
        span->hi = (uint8_t)byte;
    }
}

// Bytes of the page outside the span are 0 already, so the clear may round
// the span out to whole 8-byte words of the page (a few stores, no call).
static void span_clear(uint8_t* map, uint32_t page, ExecSpan* span) {
    if (span->lo <= span->hi) {
        uint8_t* base = map + page * PSX_EXEC_PC_BITMAP_PAGE_BYTES;
        const uint64_t zero = 0;
        for (uint32_t b = span->lo & ~7u; b <= span->hi; b += 8) std::memcpy(base + b, &zero, 8);
    }
    span->lo = 1;
    span->hi = 0;
}

void dirty_ram_exec_note_store(uint32_t page) {
    page &= 511;
    uint32_t bit = 1u << (page & 31);
    if (!(g_dirty_ram_exec_page_bitmap[page >> 5] & bit)) return;
    g_dirty_ram_exec_page_bitmap[page >> 5] &= ~bit;
    // The run's words were executed before the store: on its page they are forgotten with the rest.
    if (((g_dirty_ram_marked_lo & 0x1FFFFFu) >> 12) == page) dirty_ram_exec_run_forget();
    if (!s_spans_ready) spans_whole();
    span_clear(g_dirty_ram_exec_pc_bitmap, page, &s_exec_span[page]);
    span_clear(g_dirty_ram_dispatch_pc_bitmap, page, &s_dispatch_span[page]);
}

void dirty_ram_exec_note_pc(uint32_t offset) {
    offset &= 0x1FFFFFu;
    g_dirty_ram_exec_pc_bitmap[offset >> 5] |= (uint8_t)(1u << ((offset >> 2) & 7));
    g_dirty_ram_exec_page_bitmap[offset >> 17] |= 1u << ((offset >> 12) & 31);
    span_widen(&s_exec_span[offset >> 12], (offset >> 5) & (PSX_EXEC_PC_BITMAP_PAGE_BYTES - 1));
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the map's bytes are read as little-endian words");

// Sets the bits of the words of [offset, offset + len), which lie on one page.
static void note_run(uint32_t offset, uint32_t len) {
    const uint32_t first = offset >> 2, last = (offset + len - 4) >> 2;  // word numbers
    const uint32_t shift = first & 7, count = last - first + 1;
    if (shift + count <= 64) {
        // A run of up to 57 words sets bits of at most 8 bytes of its page's
        // 128: one little-endian 64-bit or, within the page when it starts
        // in the page's last 8 bytes (then the run's bits fit those).
        uint32_t at = first >> 3;
        const uint32_t page_last8 = (at | (PSX_EXEC_PC_BITMAP_PAGE_BYTES - 1)) - 7;
        uint32_t up = shift;
        if (at > page_last8) {
            up += 8 * (at - page_last8);
            at = page_last8;
        }
        const uint64_t bits = (count == 64 ? ~0ull : ((1ull << count) - 1)) << up;
        uint64_t w;
        std::memcpy(&w, g_dirty_ram_exec_pc_bitmap + at, 8);
        w |= bits;
        std::memcpy(g_dirty_ram_exec_pc_bitmap + at, &w, 8);
    } else {
        for (uint32_t b = first >> 3; b <= last >> 3; ++b) {
            const uint32_t lo = b == first >> 3 ? first & 7 : 0, hi = b == last >> 3 ? last & 7 : 7;
            g_dirty_ram_exec_pc_bitmap[b] |= (uint8_t)((0xFFu << lo) & (0xFFu >> (7 - hi)));
        }
    }
    g_dirty_ram_exec_page_bitmap[offset >> 17] |= 1u << ((offset >> 12) & 31);
    ExecSpan* span = &s_exec_span[offset >> 12];
    span_widen(span, (first >> 3) & (PSX_EXEC_PC_BITMAP_PAGE_BYTES - 1));
    span_widen(span, (last >> 3) & (PSX_EXEC_PC_BITMAP_PAGE_BYTES - 1));
}

void dirty_ram_exec_marks_flush() {
    if (g_dirty_ram_marked_len) note_run(g_dirty_ram_marked_lo & 0x1FFFFFu, g_dirty_ram_marked_len);
}

void dirty_ram_exec_run_forget() {
    g_dirty_ram_marked_len = 0;
    g_dirty_ram_marked_cover = 0;
}

void dirty_ram_exec_run_restart(uint32_t pc) {
    dirty_ram_exec_marks_flush();
    if (pc & 0x1FE00003u) {
        // No word of RAM, nor is the rest of its page reached sequentially.
        g_dirty_ram_marked_len = 0;
        g_dirty_ram_marked_cover = (pc | 0xFFFu) + 1;
        return;
    }
    g_dirty_ram_marked_lo = pc;
    g_dirty_ram_marked_len = 4;
    g_dirty_ram_marked_cover = pc + 4;
    const uint32_t offset = pc & 0x1FFFFFu;
    g_dirty_ram_exec_page_bitmap[offset >> 17] |= 1u << ((offset >> 12) & 31);
}

void dirty_ram_dispatch_note_pc(uint32_t offset) {
    offset &= 0x1FFFFFu;
    g_dirty_ram_dispatch_pc_bitmap[offset >> 5] |= (uint8_t)(1u << ((offset >> 2) & 7));
    span_widen(&s_dispatch_span[offset >> 12], (offset >> 5) & (PSX_EXEC_PC_BITMAP_PAGE_BYTES - 1));
}

int dirty_ram_is_dirty_in(const uint32_t* written, uint32_t a) {
    static int s_force_interp = -1;
    static int s_shellwin_interp = -1;
    if (a > 0x1FFFFF) return 0;
    if (psx_env_flag(&s_force_interp, "PSX_FORCE_INTERP", PSX_ENV_ON_WHEN_SET)) {
        if (a > 0xFFFF) return 1;
        if (a >= g_overlay_region_floor) return 1;
        return page_bit(written, a >> 12);
    }
    if (psx_env_flag(&s_shellwin_interp, "PSX_SHELLWIN_INTERP", PSX_ENV_ON_WHEN_SET) && a >= 0x30000 &&
        a <= 0x5AFFF)
        return 1;
    // The overlay region is never compiled, nor the RAM between kernel and text.
    if (a >= g_overlay_region_floor) return 1;
    if (a > 0xFFFF && a < g_text_image_lo) return 1;
    return page_bit(written, a >> 12);
}

int dirty_ram_is_dirty(uint32_t a) { return dirty_ram_is_dirty_in(s_dirty_bitmap, a); }

void dirty_ram_mark_executable_range(uint32_t a, uint32_t len) {
    uint32_t first, last;
    if (!page_span(a, len, &first, &last)) return;
    psx_kernel_bless_note_range(a, len);
    for (uint32_t p = first; p <= last; ++p) page_set(s_dirty_bitmap, p);
    ++g_dirty_ram_code_gen;
}

void dirty_ram_clear_image_baseline() {
    if (g_overlay_region_floor <= 0x10000) return;
    uint32_t lo = g_text_image_lo > 0x10000 ? g_text_image_lo : 0x10000;
    uint32_t hi = g_overlay_region_floor < 0x200000 ? g_overlay_region_floor : 0x200000;
    if (lo >= hi) return;
    for (uint32_t p = lo >> 12; p <= (hi - 1) >> 12; ++p) page_clear(s_dirty_bitmap, p);
}

uint32_t dirty_ram_get_bitmap() { return s_dirty_bitmap[0]; }
const uint32_t* dirty_ram_bitmap_words() { return s_dirty_bitmap; }
uint32_t dirty_ram_get_bitmap_word(uint32_t i) { return i < PSX_PAGE_BITMAP_WORDS ? s_dirty_bitmap[i] : 0; }
uint32_t dirty_ram_get_bitmap_word_count() { return PSX_PAGE_BITMAP_WORDS; }

void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n) {
    if (n > PSX_PAGE_BITMAP_WORDS) n = PSX_PAGE_BITMAP_WORDS;
    if (words) std::memcpy(s_dirty_bitmap, words, n * sizeof(uint32_t));
    ++g_dirty_ram_code_gen;
}

void dirty_ram_note_kernel_store(uint32_t a) {
    uint32_t page = (a >> 12) & (PSX_RAM_PAGES - 1);
    if (page_bit(s_dirty_bitmap, page)) return;
    page_set(s_dirty_bitmap, page);
    ++g_dirty_ram_code_gen;
}

void dirty_ram_reset_for_boot() {
    std::memset(s_dirty_bitmap, 0, sizeof s_dirty_bitmap);
    dirty_ram_text_guard_resync_after_restore();
    overlay_watch_reset();
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    // Pages of the two maps never written stay untouched.
    platform_pages_zero(g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap);
    platform_pages_zero(g_dirty_ram_dispatch_pc_bitmap, sizeof g_dirty_ram_dispatch_pc_bitmap);
    dirty_ram_exec_run_forget();
    ++g_dirty_ram_code_gen;
}
