// Frame-latency ring and its JSON readers.
#include "video/latency_ring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/trace_ring.h"
#include "platform/diag_text.h"
#include "video/host_clock.h"

namespace {
// Keeps one record of counter stamps per host frame in a fixed ring and turns the recent ones into
// JSON. latency_ring_frame_begin opens a record with the input stamp; the mark and restamp calls
// then write into whichever record is newest, so they must come after the begin of their own
// frame. Both readers walk the sequence numbers from oldest to newest, skip records no longer held
// and convert ticks with the clock in use. Backend name and present mode are labels reported with
// the summary.
TraceRing<LatencyRingRecord, k_latency_ring_size> s_ring;  // one record per frame begun
char s_backend[16] = "?";
int s_present_mode = 1;
uint64_t (*s_now)() = psx_host_counter;
uint64_t s_freq = 0;

// A stored frequency of 0 means that no replacement clock is set, so the host counter's own rate
// applies.
uint64_t freq() { return s_freq ? s_freq : psx_host_counter_freq(); }

// 5000 ticks at 10 MHz give 500.0 us; a frequency of 0 yields 0.0 instead of a division by zero.
double to_us(uint64_t ticks) {
    const uint64_t f = freq();
    return f ? double(ticks) * 1000000.0 / double(f) : 0.0;
}

// Copies record `seq` when it is still held.
bool held(uint64_t seq, LatencyRingRecord& out) {
    const LatencyRingRecord* r = trace_ring_at(s_ring, seq);
    if (!r) return false;
    out = *r;
    // Checks the copy's own number, so a slot that now belongs to another frame is refused.
    return out.seq == seq;
}

void add_if_ordered(std::vector<double>& v, uint64_t from, uint64_t to) {
    // A 0 stamp was never taken, and a reversed pair would wrap the unsigned difference to a huge
    // value. Both are left out, so each statistic has its own n.
    if (from != 0 && to != 0 && to >= from) v.push_back(to_us(to - from));
}

void put_stat(DiagText* o, const char* name, std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    double mean = 0, lo = 0, hi = 0, p50 = 0, p95 = 0;
    if (n) {
        for (double x : v) mean += x;
        mean /= double(n);
        lo = v.front();
        hi = v.back();
        p50 = v[n / 2];
        // Percentiles are picked by index from the sorted values, without interpolation: for n =
        // 240, p50 is element 120 and p95 element 228.
        p95 = v[n * 95 / 100];
    }
    diag_text_cprintf(
                      o, "\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}", name,
                      mean, lo, hi, p50, p95, int(n));
}
}  // namespace

void latency_ring_set_clock(uint64_t (*now)(), uint64_t f) {
    s_now = now ? now : psx_host_counter;
    // The frequency belongs to the replacement clock, so it is dropped together with it.
    s_freq = now ? f : 0;
}

void latency_ring_frame_begin() {
    const uint64_t seq = trace_ring_total(s_ring);
    LatencyRingRecord& r = trace_ring_push(s_ring);
    // Clears what an older frame left in the slot; a mark that never comes must read as 0.
    r = LatencyRingRecord{};
    r.input = s_now();
    r.seq = seq;
}

void latency_ring_mark(int point) {
    LatencyRingRecord* newest = trace_ring_newest(s_ring);
    if (!newest) return;
    LatencyRingRecord& r = *newest;
    switch (point) {
    case 1: r.paced = s_now(); break;
    case 2: r.swap_begin = s_now(); break;
    case 3: r.swap_end = s_now(); break;
    default: break;
    }
}

void latency_ring_restamp_input() {
    if (LatencyRingRecord* newest = trace_ring_newest(s_ring)) newest->input = s_now();
}

void latency_ring_set_backend(const char* name) {
    std::snprintf(s_backend, sizeof s_backend, "%s", name ? name : "");
}

void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }
int latency_ring_present_mode() { return s_present_mode; }
uint64_t latency_ring_frames() { return trace_ring_total(s_ring); }

int latency_ring_summary_json(char* buf, size_t size, int window) {
    const uint64_t w = window > 0 ? uint64_t(window) : 240u;
    const uint64_t frames = trace_ring_total(s_ring);
    // With 1000 frames and a window of 240 the walk starts at 760; the comparison keeps a short
    // history from wrapping below 0.
    const uint64_t first = frames > w ? frames - w : 0;
    std::vector<double> period, to_swap, block, to_paced;
    LatencyRingRecord prev{}, cur{};
    bool have_prev = false;
    for (uint64_t seq = first; seq < frames; ++seq) {
        if (!held(seq, cur)) {
            // A gap breaks the chain, otherwise the next period would span several frames.
            have_prev = false;
            continue;
        }
        if (have_prev) add_if_ordered(period, prev.input, cur.input);
        add_if_ordered(to_swap, cur.input, cur.swap_begin);
        add_if_ordered(block, cur.swap_begin, cur.swap_end);
        add_if_ordered(to_paced, cur.input, cur.paced);
        prev = cur;
        have_prev = true;
    }
    DiagText o = diag_text_start(buf, size, DIAG_TEXT_DROP);
    diag_text_printf(&o, "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend, s_present_mode,
                     static_cast<unsigned long long>(frames));
    put_stat(&o, "frame_period", period);
    diag_text_printf(&o, ",");
    put_stat(&o, "input_to_swap", to_swap);
    diag_text_printf(&o, ",");
    put_stat(&o, "swap_block", block);
    diag_text_printf(&o, ",");
    put_stat(&o, "input_to_paced", to_paced);
    diag_text_printf(&o, "}");
    return int(o.pos);
}

int latency_ring_dump_json(char* buf, size_t size, int count) {
    const uint64_t c = count > 0 ? uint64_t(count) : 120u;
    const uint64_t frames = trace_ring_total(s_ring);
    const uint64_t first = frames > c ? frames - c : 0;
    DiagText o = diag_text_start(buf, size, DIAG_TEXT_DROP);
    diag_text_printf(&o, "[");
    uint64_t base = 0;
    bool any = false;
    LatencyRingRecord r{};
    for (uint64_t seq = first; seq < frames; ++seq) {
        if (!held(seq, r)) continue;
        // Entries go in oldest first, so a buffer that runs low loses the newest frames.
        if (diag_text_room(&o) + 1 < 128) break;
        if (!any) base = r.input;
        // Times are relative to the first record written, and a missing stamp prints as -1.0.
        // Converting to double before subtracting keeps a stamp earlier than the base negative
        // instead of wrapped.
        auto rel = [&](uint64_t t) { return t ? (double(t) - double(base)) * 1000000.0 / double(freq()) : -1.0; };
        diag_text_cprintf(&o, "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                          any ? "," : "", static_cast<unsigned long long>(r.seq), rel(r.input), rel(r.paced),
                          rel(r.swap_begin), rel(r.swap_end));
        any = true;
    }
    diag_text_printf(&o, "]");
    return int(o.pos);
}
