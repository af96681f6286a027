// Diagnostic recorder of the sound path, always on: four PCM taps holding the
// last 95 s of stereo 16-bit audio with running level statistics, and a ring of
// events from the SPU, the pump, the host frame, DMA and the CD-ROM drive.
#pragma once
#include <cstdint>

#include "core/diag_hooks.h"  // the event kinds and taps

constexpr uint32_t k_audio_tap_frames = 4194304;   // per tap
constexpr uint32_t k_audio_event_capacity = 524288;

struct AudioTraceEvent {
    uint64_t seq;
    uint64_t tap0_frames;  // frames written to tap 0 when it was recorded
    uint32_t host_frame;
    uint16_t kind;
    uint16_t zero;
    uint32_t a;
    uint32_t b;
};
static_assert(sizeof(AudioTraceEvent) == 32);

struct AudioTraceStats {
    uint64_t total[4];
    uint64_t nonzero[4];
    uint64_t audible[4];
    int32_t peak[4];
    uint64_t pump_calls;
    uint64_t pump_skips;
    uint64_t underruns;
    uint32_t queue_hiwater;
    uint32_t queue_lowater;  // 0 while never set
    uint64_t mute_events;
    uint64_t unmute_events;
    uint64_t events_recorded;
};

void audio_trace_init();
void audio_trace_set_tap_rate(uint32_t tap, uint32_t rate);
uint32_t audio_trace_tap_rate(uint32_t tap);
void audio_trace_note_frame(uint64_t frame);

void audio_trace_event(uint32_t type, uint32_t value, uint32_t aux);
// Fills the core's recorder slots (core/diag_hooks.h) with this recorder.
void audio_trace_hooks_install();
// Appends count stereo frames (left, right) to a tap.
void audio_trace_pcm(uint32_t tap, const int16_t* frames, int32_t count);

uint64_t audio_trace_tap_total(uint32_t tap);
uint64_t audio_trace_events_total();
// The newest min(max, recorded, capacity) events, oldest first; returns their number.
uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t max);
void audio_trace_get_stats(AudioTraceStats* out);
// Writes frames of a tap as a 16-bit stereo WAV file. start < 0 means the oldest
// frame held; count 0 (or out of range) means as many as there are. Returns the
// frames written or -1.
int64_t audio_trace_dump_wav(uint32_t tap, const char* path, int64_t start, int64_t count);

// Renders the SPU for the guest cycles elapsed and feeds the host audio ring.
void sdl_audio_pump_midframe();
