// The host frame: everything the host does once per guest VBlank, in a fixed
// order (telemetry, events and hotkeys, pads, rumble, load acceleration and
// movie skipping, the audio gate and pump, pacing, a late pad sample, frame
// hooks, the display aspect and widescreen projection, and the present).
#include "video/host_frame.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>

#include "core/frame_counters.h"
#include "core/gte_precision.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "diag/frame_history.h"
#include "disc/cdrom.h"
#include "exec/bios_hle.h"
#include "exec/fntrace.h"
#include "exec/psx_scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_config.h"
#include "host/audio/audio_trace.h"
#include "host/audio/sdl_audio.h"
#include "host/input/player_input.h"
#include "overlays/code_provider.h"
#include "overlays/overlay_capture.h"
#include "platform/psx_env.h"
#include "platform/stack_bounds.h"
#include "state/netplay_inert.h"
#include "state/psx_selfcheck.h"
#include "video/display_cadence.h"
#include "video/frame_pacer.h"
#include "video/frontend_notify.h"
#include "video/gl_presenter.h"
#include "video/host_clock.h"
#include "video/host_events.h"
#include "video/host_osd.h"
#include "video/host_test_script.h"
#include "video/host_turbo.h"
#include "video/latency_ring.h"
#include "video/mod_display_settings.h"
#include "video/netplay_hooks.h"
#include "video/present_ring.h"
#include "video/presenter_settings.h"
#include "video/post_load_probe.h"
#include "video/runtime_perf.h"
#include "video/smooth_60.h"
#include "video/sw_present.h"
#include "video/video_state.h"

// Runs the host's side of a guest VBlank as one pass through sdl_vblank_present_body. The pass
// carries two records: HostFrameResult tells the caller about netplay and early endings, and
// HostTurboFrame tells the later steps whether pacing or presenting is already settled. Exits
// taken before the present meet at last_step, so the closing bookkeeping still runs. present()
// classifies the display state and routes the picture to OpenGL or software. The projection
// globals remember what was last applied, and the 24-bit and forced-present flags are shared with
// the snapshot-load hook at the end.
int g_ws_projection_mode = -1;
int g_ws_projection_num = 4;
int g_ws_projection_den = 3;

namespace {

// Divisor for the speed figure: 59.94 frames counted in a second read as 1.00x, 119.88 as 2.00x.
constexpr double k_ntsc_rate = 59.94;

// -1 means the environment has not been read yet; after that it holds 0 or 1, and the toggle flips
// it.
int s_fps_telemetry_enabled = -1;
int s_d24_last_was_24 = 0;

// Reads the variable only while the switch is negative, so a later toggle is not overwritten.
// Unset, empty or starting with '0' means off.
void fps_read_switch() {
    if (s_fps_telemetry_enabled < 0) {
        const char* v = psx_env_get("PSX_FPS_TELEMETRY");
        s_fps_telemetry_enabled = v && *v && v[0] != '0' ? 1 : 0;
    }
}

void fps_telemetry() {
    fps_read_switch();
    if (!s_fps_telemetry_enabled || psx_netplay_in_load_barrier()) return;
    const uint64_t now = psx_host_counter();
    const uint64_t freq = psx_host_counter_freq();
    // A zero time means there is no baseline yet, so this call only records one. The window title
    // is taken here, before any readout has been appended to it.
    if (s_fps_last_time == 0) {
        s_fps_last_time = now;
        s_fps_last_frame = s_frame_count;
        if (sdl_window && s_fps_base_title.empty()) s_fps_base_title = SDL_GetWindowTitle(sdl_window);
        return;
    }
    // Reports at most once per full second of counter ticks, and a zero frequency never reaches
    // the division. For example, 120 frames over 2 seconds give a rate of 60.0 and a speed of
    // 1.00x.
    if (freq == 0 || now - s_fps_last_time < freq) return;
    const double secs = double(now - s_fps_last_time) / double(freq);
    const double rate = double(s_frame_count - s_fps_last_frame) / secs;
    const double speed = rate / k_ntsc_rate;
    double display = 0;
    // The display figure is not measured: it is the configured interpolation rate, else the host
    // refresh rate. Zero leaves the display part out of the text.
    if (g_frame_interpolation && g_gl_active)
        display = g_frame_interpolation_fps > 0 ? g_frame_interpolation_fps : g_host_refresh_hz > 0 ? g_host_refresh_hz : 0;
    if (!g_headless) {
        char title[512], status[128];
        if (display > 0) {
            std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", s_fps_base_title.c_str(),
                          rate, speed, display);
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", rate, speed, display);
        } else {
            std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps_base_title.c_str(), rate, speed);
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", rate, speed);
        }
        if (sdl_window) SDL_SetWindowTitle(sdl_window, title);
        host_osd_set_status(status);
    }
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", rate, speed,
                 static_cast<unsigned long long>(s_frame_count));
    std::fflush(stderr);
    s_fps_last_time = now;
    s_fps_last_frame = s_frame_count;
}

void stack_profile_step() { stack_profile_sample(s_frame_count, platform_stack_in_use()); }

// The two costs are timed from separate start points, so the provider's poll is not charged to the
// autocapture.
void overlay_step() {
    const uint64_t t0 = psx_host_counter();
    overlay_autocapture_tick();
    runtime_perf_add(PERF_AUTOCAPTURE, t0);
    if (const CodeProvider* p = code_provider_active(); p && p->poll) {
        const uint64_t t1 = psx_host_counter();
        p->poll();
        runtime_perf_add(PERF_PROVIDER, t1);
    }
}

// The debug server's override of pad 1 for this host frame, -1 for none: read
// once a frame, as a timed press or an input route counts frames, and applied
// by both samplings of a low-latency frame. It holds the buttons whose bits
// are set; the pad sends them active low.
int s_forced_buttons = -1;

// Pads: the debug server's override, a self-check mash word, nothing held
// when headless, else the devices.
void sample_pads() {
    const int forced = s_forced_buttons;
    uint16_t word = 0;
    // Zero is a real override that holds nothing and still shuts the devices out; only a negative
    // value falls through. The inversion makes the word active low: a held mask of 0x0008 becomes
    // 0xFFF7.
    if (forced >= 0) {
        if (g_headless) sio_set_pad_state_slot(1, 0xFFFF);
        apply_input_override_to_sio(static_cast<uint16_t>(~forced));
    } else if (psx_selfcheck_mash_override(&word)) {
        apply_input_override_to_sio(word);
    } else if (g_headless) {
        sio_set_pad_state_slot(0, 0xFFFF);
        sio_set_pad_state_slot(1, 0xFFFF);
    } else {
        sample_pad_into_sio();
    }
    uint8_t sticks[4];
    // Applied after every button source, so a stick override combines with whichever branch ran
    // above.
    if (debug_server_get_axis_override(sticks)) sio_set_pad_sticks(0, sticks[0], sticks[1], sticks[2], sticks[3]);
}

// With netplay active the service finishes the frame and no pad is sampled here. Otherwise the
// override is fetched once, before sample_pads, and the self-check closes the frame's input
// whether it was replayed or sampled.
void input_step(HostFrameResult* r) {
    r->netplay = psx_netplay_active();
    if (r->netplay) {
        psx_netplay_finish_frame();
        return;
    }
    if (!psx_selfcheck_replay_input()) {
        s_forced_buttons = debug_server_get_input_override();
        sample_pads();
    }
    psx_selfcheck_finish_frame(g_offline_pad_count > 2 ? 1 : 0);
}

// True while a frame is being run again by netplay or the self-check. The host frame then leaves
// out the disc boost, the audio steps, the pacing and the late pad sample.
int resimulating() { return psx_netplay_is_resimulating() || psx_selfcheck_resim_active(); }

void adaptive_aspect() {
    if (!g_ws_adaptive_view || !sdl_window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    // A window without an area keeps the previous aspect, and no zero reaches the ratio below.
    if (w <= 0 || h <= 0) return;
    int num = 4, den = 3;
    // Windows at or below 4:3 stay at 4:3, with one pixel of tolerance: 641x480 gives 1920 > 1920,
    // which is false, while 642x480 counts as wider. A wider window gets its reduced ratio, so
    // 1280x720 with a divisor of 80 becomes 16:9, until it reaches the configured maximum, which
    // then replaces it. The products are 64-bit so large sizes cannot overflow.
    if (int64_t(w - 1) * 3 > int64_t(4) * h) {
        if (int64_t(w) * g_ws_adaptive_max_den < int64_t(h) * g_ws_adaptive_max_num) {
            const int g = std::gcd(w, h);
            num = w / g;
            den = h / g;
        } else {
            num = g_ws_adaptive_max_num;
            den = g_ws_adaptive_max_den;
        }
    }
    // This runs on every presented frame, so an unchanged ratio returns before the presenter, the
    // renderer and the projection are touched.
    if (num == g_video_aspect_num && den == g_video_aspect_den) return;
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    gl_presenter().set_display_aspect(num, den);
    if (sdl_renderer) {
        // Multiplies before dividing to keep precision: a scaled logical height of 480 at 16:9
        // gives 7680 / 9 = 853.
        g_logical_w = num * g_video_scale * k_sw_logical_h / den;
        SDL_RenderSetLogicalSize(sdl_renderer, g_logical_w, g_video_scale * k_sw_logical_h);
    }
    refresh_widescreen_projection();
}

// Arms a two-count blank when MDEC decoding starts in a 24-bit display after a real gap. A gap is
// a frame that is not 24-bit, or no decoding within the window of 30. A short pause only clears
// s_d24_prev_mdec; as the gap was used up at the first start, resuming after it does not blank
// again.
void d24_cutover(const GpuDisplayInfo& info) {
    if (info.depth24) {
        const int r3 = mdec_recently_active(3);
        int start;
        if (mdec_recently_active(30)) {
            start = r3 && s_d24_saw_gap;
        } else {
            s_d24_saw_gap = 1;
            start = r3;
        }
        if (start && !s_d24_prev_mdec) {
            s_d24_cutover_blank = 2;
            s_d24_saw_gap = 0;
        }
        s_d24_prev_mdec = r3;
    } else {
        s_d24_prev_mdec = 0;
        s_d24_cutover_blank = 0;
        s_d24_saw_gap = 1;
    }
    s_d24_last_was_24 = info.depth24;
}

// The CPU image route with OpenGL: composed into the staging image and handed over.
void gl_cpu_image(const SwFrame& fr, PresentRingRecord* rec) {
    if (!sdl_pixel_buf) return;
    // The scale applies to both axes, so a scale of 2 needs four times the base pixel count. The
    // count is widened to 64 bits before multiplying.
    const uint64_t capacity = uint64_t(k_sw_tex_w) * k_sw_tex_h * uint64_t(sw_present_scale()) * sw_present_scale();
    const SwImage img = sw_compose_cpu_image(fr, sdl_pixel_buf, capacity, rec);
    gl_presenter().set_fmv_filter(g_video_fmv_filter);
    gl_presenter().present(sdl_pixel_buf, img.w, img.h, g_video_aa, fr.pillarbox, 0);
}

// Step 28: a black frame while the display is off, else the classified present.
int present(const GpuDisplayInfo& info) {
    if (info.disabled || info.width == 0 || info.height == 0) {
        smooth_60_present(nullptr, 0, 0, false);
        present_ring_commit(k_present_blank, uint32_t(info.width), uint32_t(info.height), uint32_t(info.width));
        // Decided before the flags are overwritten. The first frame with the display off shows
        // black and later ones are skipped, unless a snapshot load asked for a forced present.
        const bool show = !s_disabled_frame_presented || s_force_present_after_load;
        s_disabled_frame_presented = 1;
        s_force_present_after_load = 0;
        if (!show) return 0;
        if (g_gl_active) gl_presenter().present_blank();
        else sw_present_black();
        return 1;
    }
    s_disabled_frame_presented = 0;
    s_force_present_after_load = 0;
    SwFrame fr{info, k_present_native43, 1, info.width, info.height};
    // The order matters: 24-bit pictures, a projection not yet engaged and the GPU's own request
    // all win over widescreen. Native wide also needs renderer support and widens the image, so
    // 320 with an extra of 106 becomes 426. If native wide is wanted but cannot be used, the
    // canonical picture is pillarboxed.
    if (info.depth24 || !g_ws_engaged || gpu_ws_present_native_43()) {
        fr.kind = k_present_native43;
    } else if (ws_native_wide_active() && gr_wide_supported()) {
        fr.kind = k_present_wide;
        fr.pillarbox = 0;
        fr.image_width = info.width + ws_nw_extra();
    } else {
        fr.kind = k_present_canonical;
        fr.pillarbox = g_ws_native_wide ? 1 : 0;
    }
    if (info.depth24 && info.frame_height > 0) fr.image_height = info.frame_height;
    // Blending holds while a movie's frames are shown (a 4:3 present, or any
    // present within a few decodes of the MDEC) and resumes with the next
    // ordinary frame; the presenter clears its history only on a change.
    if (g_gl_active)
        gl_presenter().set_interpolation_suspended(fr.kind == k_present_native43 || mdec_recently_active(2));
    PresentRingRecord* rec = present_ring_commit(fr.kind, uint32_t(info.width), uint32_t(fr.image_height),
                                                 uint32_t(fr.image_width));
    if (g_gl_active) {
        // 24-bit pictures always take the CPU image route, even when framebuffer presents are
        // enabled.
        if (g_gl_fbo_present && !info.depth24) {
            if (fr.kind == k_present_wide) {
                // If the wide framebuffer cannot be presented, the same frame falls back to the
                // CPU image. The sync must come first, or that image would lack what OpenGL drew.
                if (!gl_presenter().present_wide_fbo(info.display_x, info.display_y, info.height, g_video_aa)) {
                    gl_presenter().sync_cpu();
                    gl_cpu_image(fr, rec);
                }
            } else {
                gl_presenter().present_vram(info.display_x, info.display_y, info.width, info.height, g_video_aa,
                                            fr.pillarbox);
            }
        } else {
            if (!info.depth24) gl_presenter().sync_cpu();
            gl_cpu_image(fr, rec);
        }
        netplay_note_present();
    } else {
        // A GL renderer without its presenter: the CPU copy is shown, so it
        // takes what GL drew first (a no-op without a GL renderer).
        if (!info.depth24) gl_presenter().sync_cpu();
        sw_present_frame(fr, rec);  // notes the present itself
    }
    return 1;
}

}  // namespace

void refresh_widescreen_projection() {
    if (!g_ws_engaged) return;
    const int num = g_video_aspect_num, den = g_video_aspect_den;
    const bool is43 = num * 3 == den * 4;
    // Mode 0 is 4:3, 1 is widescreen through the GTE aspect, 2 is native wide. The cross product
    // also accepts unreduced ratios: 8:6 gives 24 on both sides and so mode 0.
    const int mode = is43 ? 0 : g_ws_native_wide ? 2 : 1;
    // Skips work when nothing changed. Storing -1 in the mode forces a new application, since no
    // computed mode equals it.
    if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den) return;
    g_ws_projection_mode = mode;
    g_ws_projection_num = num;
    g_ws_projection_den = den;
    // Only mode 1 changes the GTE aspect. Native wide keeps the GTE at 4:3 and leaves the widening
    // to the GPU configuration.
    if (mode == 1)
        gte_set_display_aspect(num, den);
    else
        gte_set_display_aspect(4, 3);
    gpu_ws_configure(num, den, g_ws_anchor_addr, g_ws_hud_sprt, mode);
}

// The choice is stored even while widescreen is not engaged, and the frame that engages it later
// applies it.
void psx_ws_set_native_wide(int on) {
    g_ws_native_wide = on != 0;
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
}

int psx_ws_get_native_wide() { return g_ws_native_wide; }

void host_fps_readout_toggle() {
    // Settles the switch first: flipping the unread -1 would give 0 whatever the environment says.
    fps_read_switch();
    s_fps_telemetry_enabled = !s_fps_telemetry_enabled;
    // Zero makes the next fps_telemetry call take a new baseline, so the time spent switched off
    // is not averaged in.
    s_fps_last_time = 0;
    s_fps_last_frame = 0;
    if (!s_fps_telemetry_enabled) {
        if (sdl_window && !s_fps_base_title.empty()) SDL_SetWindowTitle(sdl_window, s_fps_base_title.c_str());
        host_osd_set_status(nullptr);
        host_osd_push("FPS readout off", 1500);
    } else {
        host_osd_push("FPS readout on", 1500);
    }
    // Cleared only after the title was restored above, so the next start captures the window's
    // title afresh.
    s_fps_base_title.clear();
}

HostFrameResult sdl_vblank_present_body() {
    HostFrameResult r{0, 0, -1};
    psx_scheduler_top_level_resume_clear();
    debug_server_frame_end();
    runtime_perf_frame_begin();
    runtime_perf_diag_tick();
    fps_telemetry();
    stack_profile_step();
    overlay_step();
    host_test_script_frame();
    if (!g_headless) host_events_run();
    input_step(&r);
    if (!g_headless) host_rumble_tick();
    latency_ring_frame_begin();
    const int resim = resimulating();
    if (!resim) cdrom_savestate_boost_vblank();

    HostTurboFrame f{};
    // Disc activity counts as loading only once the game has started; before that, only the BIOS
    // boot turbo can set f.turbo.
    const int loading = fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
    const int accel = host_turbo_load_step(loading, resim);
    f.turbo = psx_bios_hle_boot_turbo_active() || accel;
    load_transition_note(cdrom_data_read_active(), loading, f.turbo, host_turbo_load_run(),
                         uint32_t(SDL_GetTicks64()));
    f.skipping = host_turbo_movie_step(resim);
    if (!resim) {
        audio_trace_note_frame(s_frame_count);
        host_turbo_audio_step(f);
    }
    int presented = 0;
    // Headless frames stop here, after input and audio but before pacing, frame hooks and the
    // display work.
    if (g_headless) {
        r.ended_early = 1;
        goto last_step;
    }
    if (sdl_window) refresh_host_display_cadence(0, 0);
    // Each of these three steps may end the frame, and the next runs only if none did. Without a
    // window the focus argument counts as true.
    host_turbo_fast_forward(&f, !sdl_window || (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_INPUT_FOCUS) ||
                                    host_test_script_focus_override());
    if (!f.ended_early) host_turbo_load_pacing(&f);
    if (!f.ended_early) host_turbo_movie_thinning(&f);
    if (f.ended_early) {
        r.ended_early = 1;
        goto last_step;
    }
    if (!r.netplay && !resim) {
        // Waits only if no earlier step paced the frame, the interpolating presenter does not set
        // the cadence itself and a period is configured.
        if (!f.paced && !(g_frame_interpolation && g_gl_active && gl_presenter().interpolation_owns_cadence()) &&
            g_frame_period_ms > 0) {
            const uint64_t t0 = psx_host_counter();
            frame_pacer_wait(s_frame_pacer, g_frame_period_ms);
            runtime_perf_add(PERF_PACER, t0);
            f.pace_ms = g_frame_period_ms;
        }
        latency_ring_mark(1);
        // Samples the pads again after the wait, so the guest sees newer input; with a 16 ms wait
        // the first sample would be about that old. The pump refreshes SDL's device state but
        // leaves the events queued for the next host_events_run. Input locked by the self-check
        // keeps its first sample.
        if (g_low_latency_input && !psx_selfcheck_input_locked()) {
            SDL_GameControllerUpdate();
            SDL_PumpEvents();
            sample_pads();
            latency_ring_restamp_input();
        }
    }
    mod_frame_hooks_run();
    adaptive_aspect();
    // A held 24-bit frame shows nothing, but ended_early stays 0 because the frame was paced as
    // usual.
    if (gpu_depth24_present_hold_tick()) goto last_step;
    if (g_ws_engaged) {
        refresh_widescreen_projection();
    } else if (fntrace_is_game_started()) {
        g_ws_engaged = 1;
        g_ws_projection_mode = -1;
        refresh_widescreen_projection();
    }
    // Must come before present(), which clears the forced-present flag.
    if (s_force_present_after_load && g_gl_active) gl_presenter().flush_cpu_uploads();
    {
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        d24_cutover(info);
        presented = present(info);
        host_test_script_presented(info);
    }
// Meeting point of every path, so the profiling frame opened at the top is always closed. After an
// early exit, presented is still 0.
last_step:
    host_test_script_frame_end(f.pace_ms, presented);
    runtime_perf_frame_end();
    post_load_probe_on_vblank(f.turbo, presented);
    return r;
}

void sdl_vblank_present() {
    // A pending interrupt or termination signal is carried out here too: the
    // guest may spin with interrupts masked and never reach an interrupt check,
    // but VBlanks always come.
    psx_soft_exit_poll();
    const HostFrameResult r = sdl_vblank_present_body();
    // Runs after the whole frame body, so no step of this frame sees the state change halfway.
    psx_selfcheck_flush_load();
    if (!r.netplay) return;
}

void psx_frontend_on_rb_snap_loaded() {
    const int d24 = gpu_display_is_depth24() == 1;
    g_audio_cycle_resync = 1;
    gpu_depth24_on_savestate_loaded();
    s_d24_cutover_blank = 0;
    // A movie was running in the snapshot. Clearing the gap, and marking the decoder as running
    // when it is, keeps d24_cutover from blanking a movie that is still decoding. The other two
    // flags make the next present show a picture even with the display off.
    if (d24 || mdec_recently_active(8) || cdrom_fmv_stream_pending() || cdrom_xa_stream_active()) {
        s_d24_saw_gap = 0;
        s_d24_prev_mdec = d24 || mdec_recently_active(8) ? 1 : 0;
        s_disabled_frame_presented = 0;
        s_force_present_after_load = 1;
    }
    frontend_restage_presenter();
}
