// DMA hooks: records of what the drive loaded, and the evidence of code that a
// load is about to overwrite.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dirty_ram.h"
#include "core/memory.h"
#include "disc/crc32.h"
#include "exec/dirty_ram_interp.h"
#include "exec/fntrace.h"
#include "overlays/capture_internal.h"
#include "overlays/overlay_capture.h"

// Keeps the newest bytes of each recorded load and saves evidence of executed code before RAM is
// replaced. Recording starts with the first load seen once the game has started; until then the
// hooks that preserve code do nothing. Before a DMA or a state load, pages with execution marks
// are snapshotted and queued, or written at once if that fails. Clearing those marks then starts a
// new epoch, so the order is preserve, clear, overwrite. Everything shares the static record
// table, the two switches and the interpreter's global bitmaps, with no locking here.
struct OverlayCaptureRecord {
    uint32_t addr;
    uint32_t len;
    uint8_t* bytes;
};

static constexpr int k_max_records = 4096;

static int s_enabled = 0;
// Set by the first load accepted after the game has started, and not cleared again here, even when
// capture is disabled.
static int s_active = 0;
// One entry per exact load address, in order of first appearance; each entry owns its malloc'd
// bytes.
static OverlayCaptureRecord s_entries[k_max_records];
static int s_count = 0;

void overlay_capture_set_enabled(int enabled) { s_enabled = enabled != 0; }
int overlay_capture_count() { return s_count; }
int capture_active() { return s_active; }
int overlay_capture_is_active() { return s_active; }

// Accepts null and partly built snapshots: the struct comes from calloc, so buffers not yet
// allocated are null.
void capture_snapshot_free(OverlayCaptureSnapshot* snap) {
    if (!snap) return;
    free(snap->ram);
    free(snap->dispatch_bitmap);
    free(snap->exec_bitmap);
    free(snap);
}

// Copies RAM and both bitmaps whole, so the result no longer depends on live memory; lo and hi
// only limit which executed pages are selected. Returns null if an allocation fails, otherwise the
// caller owns the snapshot.
OverlayCaptureSnapshot* capture_snapshot_take(uint32_t lo, uint32_t hi) {
    auto* snap = static_cast<OverlayCaptureSnapshot*>(calloc(1, sizeof(OverlayCaptureSnapshot)));
    if (!snap) return nullptr;
    snap->ram = static_cast<uint8_t*>(malloc(CAPTURE_RAM_BYTES));
    snap->dispatch_bitmap = static_cast<uint8_t*>(malloc(CAPTURE_BITMAP_BYTES));
    snap->exec_bitmap = static_cast<uint8_t*>(malloc(CAPTURE_BITMAP_BYTES));
    if (!snap->ram || !snap->dispatch_bitmap || !snap->exec_bitmap) {
        capture_snapshot_free(snap);
        return nullptr;
    }
    dirty_ram_exec_marks_flush();  // the interpreter's current run, into the map
    memcpy(snap->ram, memory_get_ram_ptr(), CAPTURE_RAM_BYTES);
    memcpy(snap->dispatch_bitmap, g_dirty_ram_dispatch_pc_bitmap, CAPTURE_BITMAP_BYTES);
    memcpy(snap->exec_bitmap, g_dirty_ram_exec_pc_bitmap, CAPTURE_BITMAP_BYTES);
    capture_executed_pages(snap->exec_bitmap, lo, hi, 1, snap->pages);
    snap->word_count = dirty_ram_get_bitmap_word_count();
    // Numbered when taken, not when committed, so a delayed commit still carries its place in the
    // order.
    snap->sequence = capture_next_sequence();
    return snap;
}

// Leaves the snapshot allocated; freeing it is a separate step.
uint64_t capture_snapshot_commit(OverlayCaptureSnapshot* snap, const char* reason) {
    return write_and_commit_snapshot(snap->word_count, snap->pages, snap->dispatch_bitmap, snap->exec_bitmap,
                                     snap->ram, reason, snap->sequence);
}

static int pages_have_executed(uint32_t first, uint32_t last) {
    // Each 4 KiB page has 128 bitmap bytes, one bit per 4-byte word: page 2 covers bytes 256 to
    // 383.
    for (uint32_t i = first * 128; i < (last + 1) * 128; ++i) {
        if (g_dirty_ram_exec_pc_bitmap[i]) return 1;
    }
    return 0;
}

// Writes the evidence of the executed pages in [lo, hi) before RAM there is replaced.
static void preserve_outgoing(uint32_t window_lo, uint32_t window_hi) {
    // A successful enqueue hands the snapshot over, so it must not be touched afterwards. On
    // failure it is still owned here and is freed before the direct write, which can read live RAM
    // because the overwrite has not happened yet.
    OverlayCaptureSnapshot* snap = capture_preserve_start() ? capture_snapshot_take(window_lo, window_hi) : nullptr;
    if (!snap || !capture_preserve_enqueue(snap)) {
        capture_snapshot_free(snap);
        uint32_t pages[CAPTURE_PAGE_WORDS];
        capture_executed_pages(g_dirty_ram_exec_pc_bitmap, window_lo, window_hi, 1, pages);
        uint64_t hash = write_and_commit_snapshot(dirty_ram_get_bitmap_word_count(), pages,
                                                  g_dirty_ram_dispatch_pc_bitmap, g_dirty_ram_exec_pc_bitmap,
                                                  memory_get_ram_ptr(), "preserve-sync-fallback",
                                                  capture_next_sequence());
        if (hash == 0) {
            fprintf(stderr, "vandrel: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
        }
    }
}

// The pages [first, last] start a new epoch: later snapshots show only code run after this.
static void new_epoch(uint32_t first, uint32_t last) {
    memset(g_dirty_ram_exec_pc_bitmap + first * 128, 0, (last - first + 1) * 128);
    memset(g_dirty_ram_dispatch_pc_bitmap + first * 128, 0, (last - first + 1) * 128);
    // One bit per page, 32 to a word: page 37 is bit 5 of word 1.
    for (uint32_t page = first; page <= last; ++page) g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31));
    dirty_ram_exec_run_forget();
}

void overlay_capture_before_dma(uint32_t addr, uint32_t len) {
    if (!s_enabled || !s_active || len == 0) return;
    dirty_ram_exec_marks_flush();  // the interpreter's current run, into the map
    const uint32_t lo = addr & (CAPTURE_RAM_BYTES - 1);
    const uint32_t first = lo >> 12;
    // A load running past the end of RAM is cut at the last page, and comparing against the
    // remaining space avoids overflow in lo + len. With lo 0x10800 and len 0x1000, pages 0x10 to
    // 0x11 are covered.
    const uint32_t last = (len <= CAPTURE_RAM_BYTES - lo) ? (lo + len - 1) >> 12 : CAPTURE_PAGES - 1;
    if (!pages_have_executed(first, last)) return;
    preserve_outgoing(first << 12, (last + 1) << 12);
    new_epoch(first, last);
}

// The marks of the outgoing RAM would otherwise stand for the restored RAM's
// bytes: a later DMA over such a page would preserve bytes that never ran
// (the RAM of a state saved before that code was loaded).
void overlay_capture_before_state_load() {
    if (!s_enabled || !s_active) return;
    dirty_ram_exec_marks_flush();
    if (pages_have_executed(0, CAPTURE_PAGES - 1)) preserve_outgoing(0, CAPTURE_RAM_BYTES);
}

// Runs even when no load has been recorded yet, since marks may exist before then.
void overlay_capture_after_state_load() {
    if (s_enabled) new_epoch(0, CAPTURE_PAGES - 1);
}

void overlay_capture_on_dma(uint32_t addr, uint32_t len, const uint8_t* data) {
    if (!s_enabled || len == 0 || !data) return;
    if (!s_active) {
        if (!fntrace_is_game_started()) return;
        s_active = 1;
    }
    for (int i = 0; i < s_count; ++i) {
        OverlayCaptureRecord& rec = s_entries[i];
        if (rec.addr != addr) continue;
        if (rec.len == len && memcmp(rec.bytes, data, len) == 0) return;
        auto* copy = static_cast<uint8_t*>(malloc(len));
        if (!copy) return;  // the old copy stays
        memcpy(copy, data, len);
        free(rec.bytes);
        rec.bytes = copy;
        rec.len = len;
        return;
    }
    // A full table refuses new addresses, while known ones are still updated by the loop above.
    if (s_count >= k_max_records) return;
    auto* copy = static_cast<uint8_t*>(malloc(len));
    if (!copy) return;
    memcpy(copy, data, len);
    s_entries[s_count++] = OverlayCaptureRecord{addr, len, copy};
}

// Builds the region from records that start inside it, with zeros in the gaps. Where records
// overlap, the later table entry wins, which is not necessarily the latest load because updates
// keep their slot. Returns 0 if the buffer cannot be allocated.
uint32_t overlay_capture_get_region_crc(uint32_t addr, uint32_t size) {
    auto* buf = static_cast<uint8_t*>(calloc(size ? size : 1, 1));
    if (!buf) return 0;
    for (int i = 0; i < s_count; ++i) {
        const OverlayCaptureRecord& rec = s_entries[i];
        uint32_t off = rec.addr - addr;  // wraps above the region when addr > rec.addr
        if (rec.addr < addr || off >= size) continue;
        // Cuts a record at the region's end: with size 0x100, offset 0x80 and length 0x200, 0x80
        // bytes are copied.
        uint32_t n = rec.len < size - off ? rec.len : size - off;
        memcpy(buf + off, rec.bytes, n);
    }
    uint32_t crc = crc32_compute(buf, size);
    free(buf);
    return crc;
}

// Writes synchronously from live RAM and leaves the marks in place, so it does not start a new
// epoch.
void overlay_capture_write_json() {
    if (!s_active) return;
    dirty_ram_exec_marks_flush();  // the interpreter's current run, into the map
    uint32_t pages[CAPTURE_PAGE_WORDS];
    capture_all_executed_pages(g_dirty_ram_exec_pc_bitmap, pages);
    write_and_commit_snapshot(dirty_ram_get_bitmap_word_count(), pages, g_dirty_ram_dispatch_pc_bitmap,
                              g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(), "shutdown-or-manual",
                              capture_next_sequence());
}
