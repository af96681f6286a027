// Frame timing of the OpenGL renderer: one sample per VRAM or wide present
// (drawn or skipped), with CPU times from the monotonic clock and GPU times
// from timestamp queries read back a few frames later. A frame runs from the
// end of one present to the end of the next: its scene is what was drawn in
// between, its present the present call itself. Private to video/.
#pragma once
#include <cstdint>

#include "platform/host_clock.h"

// A new context (or none): queries and the frame in progress are forgotten.
void gl_perf_context_reset();
// Around every VRAM (wide 0) or wide (wide 1) present.
void gl_perf_present_begin(int wide);
void gl_perf_present_end();

// Counters of the frame in progress.
inline uint64_t gl_perf_now_ns() { return platform_monotonic_ns(); }
// A batch flushed (flat or textured) that began at t0.
void gl_perf_batch_done(uint64_t t0_ns);
// A widescreen pass: begin returns its start for end.
uint64_t gl_perf_wide_pass_begin();
void gl_perf_wide_pass_end(uint64_t t0_ns);
void gl_perf_count_wide_set();
void gl_perf_count_target_made();
