// The SDL audio device: the thin wrappers, the ring's pull callback, and the
// opening and closing of the output.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "core/interrupts.h"
#include "host/audio/audio_trace.h"
#include "host/audio/sdl_audio.h"
#include "platform/alsa_messages.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"
#include "platform/thread_bounded.h"

RabState s_drc;
std::atomic<int> s_drc_ready{0};

uint32_t psx_sdl_audio_open(const PsxAudioSpec* desired, PsxAudioSpec* obtained) {
    if (!desired) return 0;
    SDL_AudioSpec want{}, have{};
    want.freq = desired->freq;
    want.format = desired->format;
    want.channels = desired->channels;
    want.samples = desired->samples;
    want.callback = desired->callback;
    want.userdata = desired->userdata;
    // The callback writes signed 16-bit stereo, so only the rate and the
    // buffer size may change.
    const int changes = desired->allow_changes ? (SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE) : 0;
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, changes);
    if (dev == 0) return 0;
    if (obtained) {
        *obtained = *desired;
        obtained->freq = have.freq;
        obtained->format = have.format;
        obtained->channels = have.channels;
        obtained->samples = have.samples;
    }
    return dev;
}

void psx_sdl_audio_resume(uint32_t dev) { SDL_PauseAudioDevice(dev, 0); }
void psx_sdl_audio_close(uint32_t dev) { SDL_CloseAudioDevice(dev); }
void psx_sdl_audio_clear(uint32_t dev) { SDL_ClearQueuedAudio(dev); }
uint32_t psx_sdl_audio_queued_size(uint32_t dev) { return SDL_GetQueuedAudioSize(dev); }
int psx_sdl_audio_queue(uint32_t dev, const void* data, uint32_t bytes) { return SDL_QueueAudio(dev, data, bytes); }
void psx_sdl_audio_lock(uint32_t dev) { SDL_LockAudioDevice(dev); }
void psx_sdl_audio_unlock(uint32_t dev) { SDL_UnlockAudioDevice(dev); }

bool audio_legacy_mode() {
    static int s_cache = -1;
    return psx_env_flag(&s_cache, "VANDREL_AUDIO_LEGACY", PSX_ENV_ON_WHEN_SET) != 0;
}

// Runs on SDL's audio thread with the device lock held.
void sdl_drc_callback(void*, uint8_t* stream, int len) {
    if (!stream || len <= 0) return;
    if (!s_drc_ready.load(std::memory_order_acquire)) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    const int frames = len / 4;
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    rab_pull(&s_drc, out, frames);
    audio_trace_pcm(AUDIO_TAP_HOST, out, frames);
    if (len % 4) std::memset(stream + frames * 4, 0, static_cast<size_t>(len % 4));
}

int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows, double* correction,
                        int* legacy, int* host_rate) {
    const bool leg = audio_legacy_mode();
    if (legacy) *legacy = leg ? 1 : 0;
    if (host_rate) *host_rate = g_audio_host_rate;
    if (leg || !s_drc_ready.load(std::memory_order_acquire)) {
        const uint32_t dev = sdl_audio_device;
        if (fill_ms) *fill_ms = dev ? psx_sdl_audio_queued_size(dev) / 176400.0 * 1000.0 : 0.0;
        if (target_ms) *target_ms = 0.0;
        if (underruns) *underruns = g_legacy_underruns;
        if (overflows) *overflows = 0;
        if (correction) *correction = 0.0;
        return dev != 0;
    }
    RabStats st{};
    rab_get_stats(&s_drc, &st);
    if (fill_ms) *fill_ms = st.fill_ms;
    if (target_ms) *target_ms = s_drc.cfg.target_ms;
    if (underruns) *underruns = st.underrun_frames;
    if (overflows) *overflows = st.overflow_frames;
    if (correction) *correction = st.correction;
    return 1;
}

// The one line of a start without sound: what failed and SDL's reason, with
// the first complaint of the sound library (ALSA) that it held meanwhile.
static void say_no_sound(const char* what) {
    char first[256];
    const int held = platform_alsa_messages_release(first, sizeof first);
    if (held == 0) {
        std::fprintf(stderr, "vandrel: running without sound: %s (%s)\n", what, value_shown(SDL_GetError()).c_str());
        return;
    }
    char more[48] = "";
    if (held > 1) std::snprintf(more, sizeof more, " and %d lines more", held - 1);
    std::fprintf(stderr, "vandrel: running without sound: %s (%s; the ALSA library said %s%s)\n", what,
                 value_shown(SDL_GetError()).c_str(), value_quote(first).c_str(), more);
}

void sdl_audio_startup(int freq) {
    audio_trace_init();
    platform_alsa_messages_hold();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        say_no_sound("the sound output could not start");
    } else {
        const bool legacy = audio_legacy_mode();
        PsxAudioSpec want{};
        want.freq = freq > 0 ? freq : 44100;
        want.format = AUDIO_S16LSB;
        want.channels = 2;
        want.samples = 1024;
        want.callback = legacy ? nullptr : sdl_drc_callback;
        want.allow_changes = legacy ? 0 : 1;
        PsxAudioSpec have{};
        sdl_audio_device = psx_sdl_audio_open(&want, &have);
        if (!sdl_audio_device) {
            say_no_sound("no audio device could be opened");
        } else {
            // What the library said on the way to a device that works helps nobody.
            platform_alsa_messages_release(nullptr, 0);
            if (!legacy) {
                RabConfig cfg;
                rab_config_defaults(&cfg);
                cfg.in_rate = 44100.0;
                cfg.out_rate = have.freq;
                const int rc = rab_init(&s_drc, &cfg);
                if (rc == RAB_OK)
                    s_drc_ready.store(1, std::memory_order_release);
                else
                    std::fprintf(stderr, "vandrel: audio ring could not be set up (error %d); running without sound\n", rc);
            }
            g_audio_host_rate = have.freq;
            audio_trace_set_tap_rate(AUDIO_TAP_HOST, static_cast<uint32_t>(have.freq));
            psx_sdl_audio_resume(sdl_audio_device);
        }
    }
    sdl_audio_start_pumping();
}

void sdl_audio_start_pumping() {
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    if (s_audio_gate == 2) sdl_audio_pump(true);
    else if (s_audio_gate != 1) sdl_audio_pump(false);
}

// The close waits for the device's thread, which a stuck sound driver or a
// callback that cannot take the device's lock holds: it runs on a thread of
// its own, waited for this long.
static constexpr uint32_t k_audio_close_ms = 2000;
// A close a shut-down left (its handle is kept by the join): until it is done
// the callback may still run, so the ring stays.
static PlatformThread* s_audio_close_left = nullptr;

void sdl_audio_shutdown() {
    if (s_audio_close_left) {
        if (!platform_thread_done(s_audio_close_left)) return;
        s_audio_close_left = nullptr;
    } else if (sdl_audio_device) {
        const uint32_t dev = sdl_audio_device;
        sdl_audio_device = 0;
        // Both take the device's lock.
        auto clear_and_close = [dev] {
            psx_sdl_audio_clear(dev);
            psx_sdl_audio_close(dev);
        };
        PlatformThread* close = platform_thread_start("the audio device's close", clear_and_close);
        PlatformThread* const started = close;
        if (!close) {
            clear_and_close();
        } else if (!platform_thread_join_within(&close, k_audio_close_ms)) {
            s_audio_close_left = started;
            return;
        }
    }
    // The callback thread is gone.
    s_drc_ready.store(0, std::memory_order_release);
    rab_free(&s_drc);
}

bool sdl_audio_close_left() { return s_audio_close_left != nullptr; }
