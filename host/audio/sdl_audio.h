// The host end of the sound: the pump that renders the SPU for the guest time
// elapsed and hands the frames to the SDL audio device, either through the
// resampling ring (pulled by the device callback) or, in legacy mode, through
// SDL's queue.
#pragma once
#include <atomic>
#include <cstdint>

#include "host/audio/audio_ring.h"

constexpr int k_audio_buf_frames = 2048;
constexpr int k_audio_fade_frames = 1764;          // 40 ms at 44.1 kHz
constexpr uint32_t k_audio_legacy_max_queue = 35280;  // 200 ms of 44.1 kHz stereo 16-bit
constexpr uint32_t k_audio_cycles_per_frame = 768;

// Pump state shared with the host frame (main thread).
extern int16_t sdl_audio_buf[k_audio_buf_frames * 2];
extern uint32_t sdl_audio_device;        // SDL device id, 0 = none
extern int sdl_audio_fadein_left;        // output frames of fade-in still to apply
extern int g_audio_cycle_resync;         // restart elapsed time from now (state loaded)
extern int g_audio_unmute_resync;        // re-baseline the reported underruns
extern uint64_t g_legacy_underruns;
extern uint64_t g_turbo_audio_sink_frames;
extern int g_audio_host_rate;            // the rate the device granted
extern int s_audio_gate;                 // 0 normal, 1 no pumping between VBlanks, 2 sink
extern RabState s_drc;
extern std::atomic<int> s_drc_ready;     // the ring is initialised and in use

void sdl_audio_pump(bool sink);
void sdl_audio_pump_midframe();
void sdl_drc_callback(void* user, uint8_t* stream, int len);
bool audio_legacy_mode();
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows, double* correction,
                        int* legacy, int* host_rate);

// The fade-in after unmuting: gain rises from 1 - left/1764 by 1/1764 per frame;
// *left shrinks by the frames it covered.
void sdl_audio_apply_fadein(int16_t* frames, int count, int* left);
// Host volume 0..100; below 100 every sample is scaled and truncated toward zero.
void sdl_audio_apply_volume(int16_t* frames, int count, int volume);

// What the pump asks of the layers beside it: whether a netplay session runs
// (a long pause is then rendered in full) and the host volume. The start-up's
// wiring sets them; a null member stands for "no session" and full volume.
struct AudioHostQueries {
    int (*netplay_active)();
    int (*volume)();
};
void sdl_audio_set_host_queries(const AudioHostQueries& queries);

// Opens the output at start-up: trace reset, SDL audio, the device and the ring,
// and installs the mid-frame pump. A device that cannot be opened leaves the
// program running silently (the pump renders and discards).
void sdl_audio_startup(int freq);
// Installs the mid-frame pump and primes the pump by the gate (a sink gate
// renders and discards); the headless start-up calls it without a device.
void sdl_audio_start_pumping();
// Drops queued audio, closes the device and frees the ring.
void sdl_audio_shutdown();
// Whether a shut-down left the device's close still in progress (SDL must then
// not be shut down under it).
bool sdl_audio_close_left();

// Thin SDL wrappers, keeping SDL out of the other modules.
struct PsxAudioSpec {
    int freq;
    uint16_t format;
    uint8_t channels;
    uint16_t samples;
    void (*callback)(void* user, uint8_t* stream, int len);
    void* userdata;
    int allow_changes;  // accept another frequency or buffer size
};
uint32_t psx_sdl_audio_open(const PsxAudioSpec* desired, PsxAudioSpec* obtained);
void psx_sdl_audio_resume(uint32_t dev);
void psx_sdl_audio_close(uint32_t dev);
void psx_sdl_audio_clear(uint32_t dev);
uint32_t psx_sdl_audio_queued_size(uint32_t dev);
int psx_sdl_audio_queue(uint32_t dev, const void* data, uint32_t bytes);
void psx_sdl_audio_lock(uint32_t dev);
void psx_sdl_audio_unlock(uint32_t dev);
