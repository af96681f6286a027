// Frame-latency ring: four counter stamps per host frame (input sample, paced,
// swap begin, swap end), read lock-free by the debug server and crash report.
#pragma once
#include <cstddef>
#include <cstdint>

struct LatencyRingRecord {
    uint64_t input;       // counter values, 0 = not stamped in that frame
    uint64_t paced;
    uint64_t swap_begin;
    uint64_t swap_end;
    uint64_t seq;
};

constexpr uint32_t k_latency_ring_size = 4096;

void latency_ring_frame_begin();
// 1 paced, 2 swap begin, 3 swap end; anything else, or no frame begun, is ignored.
void latency_ring_mark(int point);
void latency_ring_restamp_input();
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
int latency_ring_present_mode();
uint64_t latency_ring_frames();

// JSON summary of the last `window` frames (240 when not positive) and dump of
// the last `count` frames (120 when not positive); return the characters written.
int latency_ring_summary_json(char* buf, size_t size, int window);
int latency_ring_dump_json(char* buf, size_t size, int count);

// The counter the stamps are taken from (the host counter unless a test sets one).
void latency_ring_set_clock(uint64_t (*now)(), uint64_t freq);
