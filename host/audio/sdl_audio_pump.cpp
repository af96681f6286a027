// The audio pump: turns the guest cycles elapsed into 44.1 kHz frames (768
// cycles each, remainder carried), renders them with the SPU and hands them to
// the device. Main thread only.
#include "core/psx_cycles.h"
#include "devices/spu.h"
#include "host/audio/audio_trace.h"
#include "host/audio/sdl_audio.h"

int16_t sdl_audio_buf[k_audio_buf_frames * 2];
uint32_t sdl_audio_device = 0;
int sdl_audio_fadein_left = 0;
int g_audio_cycle_resync = 0;
int g_audio_unmute_resync = 0;
uint64_t g_legacy_underruns = 0;
uint64_t g_turbo_audio_sink_frames = 0;
int g_audio_host_rate = 44100;
int s_audio_gate = 0;

static uint64_t s_last_cycles = 0;
static uint64_t s_cycle_carry = 0;
static int s_have_baseline = 0;
static int s_had_audio = 0;
static uint64_t s_prev_underruns = 0;

void sdl_audio_apply_fadein(int16_t* frames, int count, int* left) {
    if (!frames || !left || *left <= 0 || count <= 0) return;
    const int m = *left;
    const int n = m < count ? m : count;
    double gain = 1.0 - static_cast<double>(m) / k_audio_fade_frames;
    const double step = 1.0 / k_audio_fade_frames;
    for (int i = 0; i < n; ++i) {
        frames[2 * i] = static_cast<int16_t>(frames[2 * i] * gain);
        frames[2 * i + 1] = static_cast<int16_t>(frames[2 * i + 1] * gain);
        gain += step;
    }
    *left = m - n;
}

static int no_netplay() { return 0; }
static int full_volume() { return 100; }
static AudioHostQueries s_host = {no_netplay, full_volume};

void sdl_audio_set_host_queries(const AudioHostQueries& queries) {
    s_host.netplay_active = queries.netplay_active ? queries.netplay_active : no_netplay;
    s_host.volume = queries.volume ? queries.volume : full_volume;
}

void sdl_audio_apply_volume(int16_t* frames, int count, int volume) {
    if (!frames || count <= 0 || volume >= 100) return;
    const double v = (volume > 0 ? volume : 0) / 100.0;
    for (int i = 0; i < 2 * count; ++i) frames[i] = static_cast<int16_t>(frames[i] * v);
}

// Step 1: whether the rendered frames reach the device, with the queue or ring
// checks and their events. Returns the RENDER event's second value.
static uint32_t check_output(bool* discard) {
    if (!sdl_audio_device) return 0;
    if (audio_legacy_mode()) {
        const uint32_t q = psx_sdl_audio_queued_size(sdl_audio_device);
        if (q > k_audio_legacy_max_queue) {
            audio_trace_event(AUDIO_EV_SKIP, q, 0);
            *discard = true;
        } else if (q == 0 && s_had_audio) {
            ++g_legacy_underruns;
            audio_trace_event(AUDIO_EV_UNDERRUN, 0, 0);
        }
        return q;
    }
    if (!s_drc_ready.load(std::memory_order_acquire)) {
        *discard = true;
        return 0;
    }
    const uint64_t u = s_drc.underrun_frames.load(std::memory_order_relaxed);
    if (g_audio_unmute_resync) {
        s_prev_underruns = u;
        g_audio_unmute_resync = 0;
    } else if (u > s_prev_underruns) {
        audio_trace_event(AUDIO_EV_UNDERRUN, static_cast<uint32_t>(u - s_prev_underruns), 1);
        s_prev_underruns = u;
    }
    return static_cast<uint32_t>(rab_fill_ms(&s_drc));
}

// Frames are rendered on the guest's sample grid (every 768 cycles from cycle
// 0), so that the sound chip's state is the same function of the clock in a
// run that loaded a state as in one that did not.
static void base_at(uint64_t cycle) {
    s_last_cycles = cycle;
    s_cycle_carry = cycle % k_audio_cycles_per_frame;
    s_have_baseline = 1;
}

static void render_piece(int frames, bool sink) {
    spu_render(sdl_audio_buf, frames);
    if (sink) {
        g_turbo_audio_sink_frames += static_cast<uint64_t>(frames);
        audio_trace_event(AUDIO_EV_SINK_DROP, static_cast<uint32_t>(frames), 0);
    }
}

void sdl_audio_pump(bool sink) {
    bool discard = sink || sdl_audio_device == 0;
    const uint32_t render_b = check_output(&discard);

    const uint64_t now = psx_cycle_count;
    if (g_audio_cycle_resync) {
        // A machine state was loaded: its sound chip was saved rendered up to
        // the clock it was saved at, so the time before the load is not
        // rendered, and the guest time since the load is, as the live machine
        // would have.
        base_at(psx_cycles_restored_at() <= now ? psx_cycles_restored_at() : now);
        g_audio_cycle_resync = 0;
        if (audio_legacy_mode() && sdl_audio_device)
            psx_sdl_audio_clear(sdl_audio_device);
        else
            g_audio_unmute_resync = 1;
    }

    if (!s_have_baseline || now < s_last_cycles) {
        // First call, or the clock was set back (a machine state replaced it
        // without a resync): count from here instead of rendering a wrap.
        base_at(now);
    }
    const uint64_t elapsed = s_cycle_carry + (now - s_last_cycles);
    s_last_cycles = now;
    uint64_t frames = elapsed / k_audio_cycles_per_frame;
    s_cycle_carry = elapsed % k_audio_cycles_per_frame;
    if (frames == 0) return;

    int last_piece;
    if (frames > static_cast<uint64_t>(k_audio_buf_frames) && !s_host.netplay_active()) {
        // A long pause: render one buffer and drop the rest, carry included.
        s_cycle_carry = 0;
        audio_trace_event(AUDIO_EV_RENDER, k_audio_buf_frames, render_b);
        render_piece(k_audio_buf_frames, sink);
        last_piece = k_audio_buf_frames;
    } else {
        audio_trace_event(AUDIO_EV_RENDER, static_cast<uint32_t>(frames), render_b);
        last_piece = 0;
        while (frames > 0) {
            const int piece = frames > static_cast<uint64_t>(k_audio_buf_frames) ? k_audio_buf_frames : static_cast<int>(frames);
            render_piece(piece, sink);
            frames -= static_cast<uint64_t>(piece);
            last_piece = piece;
        }
    }
    if (discard || !sdl_audio_device) return;

    sdl_audio_apply_fadein(sdl_audio_buf, last_piece, &sdl_audio_fadein_left);
    sdl_audio_apply_volume(sdl_audio_buf, last_piece, s_host.volume());

    if (audio_legacy_mode()) {
        audio_trace_pcm(AUDIO_TAP_HOST, sdl_audio_buf, last_piece);
        psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, static_cast<uint32_t>(last_piece) * 4u);
        s_had_audio = 1;
    } else {
        psx_sdl_audio_lock(sdl_audio_device);
        rab_push(&s_drc, sdl_audio_buf, last_piece);
        psx_sdl_audio_unlock(sdl_audio_device);
    }
}

void sdl_audio_pump_midframe() {
    if (s_audio_gate == 1) return;
    sdl_audio_pump(s_audio_gate == 2);
}
