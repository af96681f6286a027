// Code-page tracking: which 4 KiB RAM pages may differ from the image the
// generated code was compiled from. Addresses are physical (RAM 0-0x1FFFFF);
// page = offset >> 12; every page bitmap is 16 words, page n being bit n & 31
// of word n >> 5.
#pragma once
#include <cstdint>

enum : uint32_t { PSX_RAM_PAGES = 512, PSX_PAGE_BITMAP_WORDS = 16, PSX_TEXT_COMPARE_MAX = 256 };

// A span of guest code a generated function was compiled from.
struct PsxCodeRange {
    uint32_t start;  // guest address
    uint32_t len;    // bytes
};

// Bumped by every change of the dirty bitmap; code caches compare it.
extern uint32_t g_dirty_ram_code_gen;
// Bounds of the game's text image (physical): [g_text_image_lo, g_overlay_region_floor).
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;

// Text image guard counters and the last failed range compare.
extern uint32_t g_text_diverged_pages;
extern uint64_t g_text_native_blocked;
extern uint64_t g_text_exact_mismatches;
extern uint32_t g_text_exact_last_range_lo;
extern uint32_t g_text_exact_last_range_len;
extern uint32_t g_text_exact_last_mismatch;
extern uint32_t g_text_exact_last_live;
extern uint32_t g_text_exact_last_ref;

// 1 when compiled code must not run at a.
int dirty_ram_is_dirty(uint32_t a);
// The same rule on a machine whose written pages are `written` (a page
// bitmap): the live one, or a save state's before it is loaded.
int dirty_ram_is_dirty_in(const uint32_t* written, uint32_t a);
// 1 when compiled game code may run at a.
int dirty_ram_text_native_ok(uint32_t a);
// 1 when every row of ranges still equals the text image.
int dirty_ram_text_native_ok_ranges(const PsxCodeRange* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange* ranges, uint32_t count, uint32_t address);

void dirty_ram_mark_executable_range(uint32_t a, uint32_t len);
void dirty_ram_clear_image_baseline();

// The registrant keeps `bytes` alive and writable for the whole run, or
// forgets the image before its bytes go (tests).
void dirty_ram_register_text_image(uint32_t lo, uint8_t* bytes, uint32_t size);
void dirty_ram_forget_text_image();
int dirty_ram_text_image_registered();
void dirty_ram_text_bless(uint32_t a, const uint8_t* bytes, uint32_t len);

// Statistics. `last` receives five words: range start, range length, first
// differing address, RAM byte and image byte there.
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, uint32_t* last);
uint64_t dirty_ram_text_native_blocked();
uint32_t dirty_ram_text_diverged_pages();
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i);

// Dirty bitmap access for save states, digests and diagnostics.
uint32_t dirty_ram_get_bitmap();
uint32_t dirty_ram_get_bitmap_word(uint32_t i);
uint32_t dirty_ram_get_bitmap_word_count();
// The live bitmap itself (PSX_PAGE_BITMAP_WORDS words), for the rule above.
const uint32_t* dirty_ram_bitmap_words();
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n);

// Overlay watch: pages holding code of a loaded native overlay.
void overlay_watch_set_range(uint32_t a, uint32_t len);
void overlay_watch_clear_range(uint32_t a, uint32_t len);
uint32_t overlay_watch_pagegen_sum(uint32_t a, uint32_t len);

enum : uint32_t { PSX_EXEC_PC_BITMAP_BYTES = 65536, PSX_EXEC_PC_BITMAP_PAGE_BYTES = 128 };

// Execution maps: one bit per RAM page, one bit per RAM word (byte offset >> 5,
// bit (offset >> 2) & 7). The interpreter only sets bits; RAM stores clear them.
extern uint32_t g_dirty_ram_exec_page_bitmap[16];
extern uint8_t g_dirty_ram_exec_pc_bitmap[PSX_EXEC_PC_BITMAP_BYTES];
extern uint8_t g_dirty_ram_dispatch_pc_bitmap[PSX_EXEC_PC_BITMAP_BYTES];
// The interpreter's run: guest addresses [lo, lo + len) of RAM words on one
// page that it executed, in sequence. Their bits reach the word map when the
// run ends (dirty_ram_exec_run_restart) or is flushed; the page's bit is set
// when the run starts, so a store there finds it. The executed words are the
// map's bits and the run's words together: readers of the map flush first,
// and whoever clears the map empties the run (len 0) after flushing it.
extern uint32_t g_dirty_ram_marked_lo;
extern uint32_t g_dirty_ram_marked_len;
// The interpreter's promise while it runs: a pc below it, reached by
// sequential flow from a pc it looked at, is in the run already (or is no
// word of RAM). 0 makes it look at the next pc; whoever empties the run, and
// every start of sequential flow elsewhere, sets 0.
extern uint32_t g_dirty_ram_marked_cover;
// Empties the run without writing it into the map (its words are forgotten).
void dirty_ram_exec_run_forget();
// Writes the run's words into the map (the run stays).
void dirty_ram_exec_marks_flush();
// Ends the run (writing its words into the map) and starts one at pc, or none
// when pc is not a word of RAM.
void dirty_ram_exec_run_restart(uint32_t pc);

// A CPU store hit page `page` (0-511): forget what was executed there (and
// the run, when it lies there).
void dirty_ram_exec_note_store(uint32_t page);

// The setters of the execution maps (RAM offset of the word): the interpreter
// newly ran it (its bit and its page's bit), or a dispatch entered it there.
void dirty_ram_exec_note_pc(uint32_t offset);
void dirty_ram_dispatch_note_pc(uint32_t offset);

// Life cycle.
void dirty_ram_reset_for_boot();
void overlay_watch_invalidate_after_ram_restore();
void dirty_ram_text_guard_resync_after_restore();
// RAM was replaced by a restore: the guard starts again, and every image page
// whose restored bytes differ from the image counts as modified, since the
// stores that changed it were made in a machine that is gone.
void dirty_ram_text_guard_after_ram_restore();

// The bus's RAM store path (offset a, width w in bytes, new little-endian value).
void dirty_ram_note_kernel_store(uint32_t a);
void dirty_ram_note_text_store(uint32_t a, uint32_t w, uint32_t value);
void overlay_watch_note_store(uint32_t a, uint32_t w);
