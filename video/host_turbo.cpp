// Load acceleration, fast-forward and movie skipping inside the host frame.
#include "platform/psx_env.h"
#include "video/host_turbo.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "core/memory.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "disc/cdrom.h"
#include "host/audio/audio_trace.h"
#include "host/audio/sdl_audio.h"
#include "host/input/host_keymap.h"
#include "host/input/input_host.h"
#include "state/state_hooks.h"
#include "video/display_cadence.h"
#include "video/frame_pacer.h"
#include "video/host_osd.h"
#include "video/latency_ring.h"
#include "video/mod_display_settings.h"
#include "video/presenter_settings.h"

// Decides, frame by frame, whether the host runs faster than normal, and keeps sound and pacing in
// step with that. The load and movie steps turn the emulated devices' activity into yes/no
// answers. The audio step, the load pacing and the movie thinning then act on the `turbo` and
// `skipping` fields of the caller's HostTurboFrame, and fast-forward acts on the held hotkey.
// Results go back through `paced`, `pace_ms` and `ended_early`. The counters live between calls
// and advance once per call, so each step is meant to run once per host frame.
uint64_t g_turbo_loads_frames = 0;
int g_turbo_audio_sink_active = 0;

namespace {

constexpr uint32_t k_load_run_cap = 0xFFFFF;
constexpr int k_loading_frames_before_turbo = 3;
constexpr int k_present_one_in = 30;  // thinning while loading or skipping
constexpr int k_xa_skip_hold = 4;
constexpr int k_unmute_hangover = 8;
constexpr uint16_t k_pad_start_only = 0xFFF7;  // every button released but Start

uint32_t load_run = 0;  // consecutive loading frames
int release_run = 0;
int turbo_was_down = 0;
int turbo_skip = 0;
int muted = 0;
int hangover = 0;
int sink_was_active = 0;
int s_ff_multiplier = -2;  // -2 unread

// The 40 ms fade to silence when a movie skip starts.
void fade_out_block() {
    // The ramp must start at the gain now heard, or the cut would click. With volume 80 and half
    // of an earlier fade-in still left, g is 0.5 * 80 / 100 = 0.4, and the loop takes it down
    // towards 0. The pending fade-in is cancelled because this ramp replaces it.
    const double v = host_volume_get();
    const double f = sdl_audio_fadein_left;
    sdl_audio_fadein_left = 0;
    const double g = (1.0 - f / k_audio_fade_frames) * v / 100.0;
    spu_render(sdl_audio_buf, k_audio_fade_frames);
    for (int i = 0; i < k_audio_fade_frames; ++i) {
        const double gain = g - i * g / k_audio_fade_frames;
        sdl_audio_buf[2 * i] = int16_t(sdl_audio_buf[2 * i] * gain);
        sdl_audio_buf[2 * i + 1] = int16_t(sdl_audio_buf[2 * i + 1] * gain);
    }
    audio_trace_event(AUDIO_EV_MUTE, k_audio_fade_frames, 0);
    if (!sdl_audio_device) return;
    if (audio_legacy_mode()) {
        audio_trace_pcm(AUDIO_TAP_HOST, sdl_audio_buf, k_audio_fade_frames);
        // The queue takes bytes: 4 per frame, two 16-bit samples.
        psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, k_audio_fade_frames * 4u);
    } else if (s_drc_ready.load(std::memory_order_acquire)) {
        psx_sdl_audio_lock(sdl_audio_device);
        rab_push(&s_drc, sdl_audio_buf, k_audio_fade_frames);
        psx_sdl_audio_unlock(sdl_audio_device);
    }
}

// Waits one frame period divided by `divisor` and records that wait in the frame. A 20 ms period
// at 4 waits 5 ms. Callers check that period and divisor are positive.
void pace_at(double divisor, HostTurboFrame* f) {
    frame_pacer_wait(s_frame_pacer, g_frame_period_ms / divisor);
    latency_ring_mark(1);
    f->paced = 1;
    f->pace_ms = g_frame_period_ms / divisor;
}

}  // namespace

uint32_t host_turbo_load_run() { return load_run; }

// Returns -1 for unlimited speed, else 2..16. Unset, unreadable or out-of-range text gives 4, so
// "1" and "17" both mean 4. The result is never -2, which marks the cached value as unread.
int fast_forward_multiplier_parse(const char* v) {
    if (!v || !*v) return 4;
    if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0")) return -1;
    int64_t n = 0;
    return psx_env_whole(v, &n) && n >= 2 && n <= 16 ? static_cast<int>(n) : 4;
}

int manual_fast_forward_multiplier() {
    if (s_ff_multiplier == -2) s_ff_multiplier = fast_forward_multiplier_parse(psx_env_get("PSX_FAST_FORWARD_SPEED"));
    return s_ff_multiplier;
}

int fast_forward_present_divisor(int m) { return m >= 0 && m <= 4 ? 2 : 4; }

// Acceleration starts on the fourth loading frame in a row, so short reads do not trigger it. Each
// accelerated loading frame rearms `release_run`, which keeps acceleration going for that many
// frames after loading ends. If loading resumes within that tail, it accelerates at once without
// the three-frame wait.
int host_turbo_load_step(int loading, int resim) {
    int accel = 0;
    if (!g_turbo_loads_enabled || psx_netplay_active() || resim) {
        load_run = 0;
        release_run = 0;
    } else if (loading) {
        // Stops counting at 0x100000, so a very long load cannot wrap the run back to 0.
        if (load_run <= k_load_run_cap) ++load_run;
        if (load_run > k_loading_frames_before_turbo) {
            release_run = g_turbo_load_release_frames;
            accel = 1;
        } else if (release_run >= 1) {
            accel = 1;
            release_run = g_turbo_load_release_frames;
        }
    } else {
        load_run = 0;
        if (release_run >= 1) {
            --release_run;
            accel = 1;
        }
    }
    return accel;
}

int host_turbo_movie_step(int resim) {
    if (!g_auto_skip_fmv || psx_netplay_active() || resim) return 0;
    const uint32_t count = mdec_get_decode_count();
    const bool fresh = int(count) != s_fmv_skip_last_mdec;
    s_fmv_skip_last_mdec = int(count);
    const bool xa = cdrom_xa_stream_active() != 0;
    bool skip = false;
    // A new decode during XA streaming sets the hold to 4. If decoding then pauses while XA goes
    // on, the hold runs 4, 3, 2, 1: the first three frames still skip and the last does not.
    if (fresh && xa) {
        s_fmv_skip_hold = k_xa_skip_hold;
        skip = true;
    } else if (fresh) {
        if (g_fmv_skip_no_xa) {
            s_fmv_skip_hold = g_fmv_skip_no_xa_hold;
            skip = s_fmv_skip_hold > 0;
        } else if (s_fmv_skip_hold > 0) {
            --s_fmv_skip_hold;
        }
    } else if (s_fmv_skip_hold >= 1) {
        const int was = s_fmv_skip_hold--;
        skip = was != 1 && (xa || g_fmv_skip_no_xa);
    }
    if (!skip) return 0;
    // With a table configured, the movie's 16-bit entry is overwritten with the end total;
    // otherwise Start is pressed on pad slot 0.
    if (g_fmv_skip_total_table != 0) {
        const uint32_t movie = psx_read_byte(uint32_t(g_fmv_skip_movie_id));
        psx_write_half(uint32_t(g_fmv_skip_total_table) + 2u * movie, uint16_t(g_fmv_skip_end_total));
    } else {
        sio_set_pad_state_slot(0, k_pad_start_only);
    }
    return 1;
}

// Movie muting comes before the turbo sink, and normal output runs only when neither applies. The
// fade-out is played once, on the first skipped frame.
void host_turbo_audio_step(const HostTurboFrame& f) {
    const bool sink = f.turbo && g_turbo_audio_sink_enabled;
    if (f.skipping) {
        if (!muted) {
            fade_out_block();
            muted = 1;
        }
        s_audio_gate = 1;
        // Rearmed on every skipped frame, so eight unskipped frames in a row stay silent and the
        // ninth fades back in. A brief gap between skips therefore lets no sound through.
        hangover = k_unmute_hangover;
        return;
    }
    if (muted) {
        if (hangover > 0) {
            --hangover;
            return;
        }
        muted = 0;
        sdl_audio_fadein_left = k_audio_fade_frames;
        audio_trace_event(AUDIO_EV_UNMUTE, k_audio_fade_frames, 0);
        g_audio_unmute_resync = 1;
    }
    if (sink) {
        if (!sink_was_active) {
            sink_was_active = 1;
            audio_trace_event(AUDIO_EV_MUTE, 0, 2);
        }
        g_turbo_audio_sink_active = 1;
        s_audio_gate = 2;
        sdl_audio_pump(true);
        return;
    }
    g_turbo_audio_sink_active = 0;
    if (sink_was_active) {
        sink_was_active = 0;
        sdl_audio_fadein_left = k_audio_fade_frames;
        audio_trace_event(AUDIO_EV_UNMUTE, k_audio_fade_frames, 2);
        g_audio_unmute_resync = 1;
    }
    s_audio_gate = 0;
    sdl_audio_pump(false);
}

void host_turbo_fast_forward(HostTurboFrame* f, int focused) {
    const bool held = focused && host_keymap_down(HOTKEY_TURBO, input_host().keyboard_state(), SDL_GetModState());
    if (!held) {
        // Releasing the key or losing focus resets both, so the next press shows the message again
        // and starts a new present cycle.
        turbo_skip = 0;
        turbo_was_down = 0;
        return;
    }
    const int m = manual_fast_forward_multiplier();
    const int d = fast_forward_present_divisor(m);
    if (!turbo_was_down) {
        char msg[40];
        if (m < 0)
            std::strcpy(msg, "Fast forward: max");
        else
            std::snprintf(msg, sizeof msg, "Fast forward: %dx", m);
        host_osd_push(msg, 900);
    }
    turbo_was_down = 1;
    if (m > 0 && g_frame_period_ms > 0) pace_at(m, f);
    // With d = 2 the first held frame ends early and the second does not. At unlimited speed no
    // wait was made above, so `paced` is set here for the frame that goes on.
    turbo_skip = (turbo_skip + 1) % d;
    if (turbo_skip != 0)
        f->ended_early = 1;
    else
        f->paced = 1;
}

void host_turbo_load_pacing(HostTurboFrame* f) {
    if (!f->turbo) return;
    ++g_turbo_loads_frames;
    if (g_turbo_load_wall_multiplier > 1 && g_frame_period_ms > 0) pace_at(g_turbo_load_wall_multiplier, f);
    // 29 of every 30 turbo frames end early; the one where the counter wraps to 0 goes on.
    s_turbo_present_skip = (s_turbo_present_skip + 1) % k_present_one_in;
    if (s_turbo_present_skip != 0) f->ended_early = 1;
}

void host_turbo_movie_thinning(HostTurboFrame* f) {
    if (!f->skipping) return;
    s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % k_present_one_in;
    if (s_fmv_skip_present_skip != 0) f->ended_early = 1;
}
