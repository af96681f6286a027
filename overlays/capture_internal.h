// Shared pieces of the capture store and the autocapture policy.
#pragma once
#include <cstdint>
#include <string>

enum : uint32_t {
    CAPTURE_RAM_BYTES = 0x200000,
    CAPTURE_PAGES = 512,
    CAPTURE_PAGE_WORDS = 16,
    CAPTURE_BITMAP_BYTES = 65536,
};

// One snapshot with private copies of everything it needs; owned by whoever
// holds it and released with capture_snapshot_free.
struct OverlayCaptureSnapshot {
    uint8_t* ram;
    uint8_t* dispatch_bitmap;
    uint8_t* exec_bitmap;
    uint32_t pages[CAPTURE_PAGE_WORDS];
    uint32_t word_count;
    uint64_t commit_result;  // content hash once committed, else 0
    uint64_t sequence;
    uint64_t next_attempt_frame;
    uint32_t attempts;
    OverlayCaptureSnapshot* next;
    uint32_t retries;
};

// Pages of [lo, hi) (physical) holding executed words, widened by one page on
// each side when `halo` is set.
void capture_executed_pages(const uint8_t* exec_bitmap, uint32_t lo, uint32_t hi, int halo,
                            uint32_t pages[CAPTURE_PAGE_WORDS]);
// Every page holding at least one executed word.
void capture_all_executed_pages(const uint8_t* exec_bitmap, uint32_t pages[CAPTURE_PAGE_WORDS]);

// Copies RAM and the live bitmaps; the pages of [lo, hi) with the halo. Null when
// memory is short.
OverlayCaptureSnapshot* capture_snapshot_take(uint32_t lo, uint32_t hi);
void capture_snapshot_free(OverlayCaptureSnapshot* snap);
uint64_t capture_snapshot_commit(OverlayCaptureSnapshot* snap, const char* reason);

uint64_t capture_next_sequence();
int capture_active();

// The capture file text of one snapshot.
std::string capture_json(uint32_t word_count, const uint32_t* pages, const uint8_t* dispatch_bitmap,
                         const uint8_t* exec_bitmap, const uint8_t* ram, uint32_t floor);
// FNV-1a with 64-bit state and this store's offset basis.
uint64_t capture_content_hash(const void* data, size_t size);
// The text with white space outside string literals removed.
std::string capture_json_minify(const std::string& json);
// A JSON string literal (quotes included).
std::string capture_json_string(const char* text);

// Preserve writer (background thread) and its queue.
int capture_preserve_start();
int capture_preserve_enqueue(OverlayCaptureSnapshot* snap);

// The periodic job left at shut-down, handed over for its retries; null when none.
OverlayCaptureSnapshot* autocapture_take_job_for_shutdown();
