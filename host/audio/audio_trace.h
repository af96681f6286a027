// Diagnostic recorder of the sound path, always on: four PCM taps holding the
// last 95 s of stereo 16-bit audio with running level statistics, and a ring of
// events from the SPU, the pump, the host frame, DMA and the CD-ROM drive.
#pragma once
#include <cstdint>

// Event kinds.
enum : uint32_t {
    AUDIO_EV_REG = 1,        // SPU register write: address, value
    AUDIO_EV_RENDER = 2,     // pump rendered: frames, queue bytes / ring fill ms
    AUDIO_EV_SKIP = 3,       // legacy queue too full: bytes queued
    AUDIO_EV_UNDERRUN = 4,   // legacy: 0, 0; ring: new underrun frames, 1
    AUDIO_EV_MUTE = 5,
    AUDIO_EV_UNMUTE = 6,
    AUDIO_EV_CD_PUSH = 7,    // guest cycle (low 32 bits), frames in the CD ring
    AUDIO_EV_DMA = 8,        // DMA into the SPU: words, start address
    AUDIO_EV_XA_ZERO = 9,
    AUDIO_EV_SINK_DROP = 10, // frames rendered and discarded
    AUDIO_EV_DMA_READ = 11,  // DMA out of the SPU: words, start address
};
// PCM taps: 0 SPU output, 1 CD audio into the SPU, 2 host output, 3 SPU voices.
enum : uint32_t { AUDIO_TAP_SPU_OUT = 0, AUDIO_TAP_CD_IN = 1, AUDIO_TAP_HOST = 2, AUDIO_TAP_VOICES = 3 };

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
