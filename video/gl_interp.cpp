// Presentation-time frame blending: the last two guest frames are kept as
// textures and, until the next guest frame, mixes of them are presented at the
// display's rate. Guest timing is untouched; the presents of one interval,
// with their waits, replace the frame pacer's wait.
#include <cstdio>

#include "platform/psx_env.h"
#include "video/gl_present_internal.h"
#include "video/gl_renderer.h"
#include "video/host_clock.h"
#include "video/latency_ring.h"
#include "video/smooth_60.h"

namespace {

// Spreads a captured guest frame over timed presents. A capture copies a rectangle of a
// framebuffer into one of two textures; the schedule then hands out presentation times with blend
// weights, and at each time the mix is drawn and swapped. The call returns only when the interval
// is over. The functions share s_in, whose captures and schedule form one history that is dropped
// when rates or suspension change. The GL work needs the renderer's context to be current.
constexpr double k_max_rate_hz = 1000.0;
constexpr double k_cadence_log_seconds = 5.0;

struct InterpState {
    int enabled = 0, suspended = 0;
    double host_hz = 0, target_hz = 0, source_hz = 0;
    int blend_mode = 0;
    int w = 0, h = 0;  // capture size in target pixels
    // valid is the number of usable captures, 0 to 2, and stays at 2 until the history is dropped;
    // cur and prev index interp_tex, and prev has meaning only when valid is 2.
    int valid = 0, cur = 0, prev = 0;
    int linear = 0, force_4_3 = 0, source_path = -1;
    FrameInterpSchedule schedule{};
    uint64_t captures = 0, swaps = 0;
    int diag = 0;
    GLuint cap_fbo = 0;  // draws into the capture texture being written
    // Cadence log baseline.
    uint64_t base_time = 0, base_swaps = 0, base_captures = 0;
};
InterpState s_in;

// Zero sizes and path -1 match no normal capture, so the next one takes the reallocation branch,
// which also resets cur and prev. The textures themselves are kept.
void clear_history() {
    s_in.valid = 0;
    s_in.w = s_in.h = 0;
    s_in.source_path = -1;
    frame_interpolation_schedule_reset(&s_in.schedule);
}

// Waits until the counter reaches `deadline`: millisecond sleeps that stop one
// short, then re-reads of the counter.
void wait_until(uint64_t deadline, uint64_t freq) {
    for (uint64_t now = psx_host_counter(); now < deadline; now = psx_host_counter()) {
        // Whole milliseconds left, rounded down: with 5.4 ms to go d is 5 and the sleep lasts 4,
        // leaving room for a late wake-up. Below 2 ms the loop only re-reads the counter.
        const uint64_t d = (deadline - now) * 1000 / freq;
        if (d >= 2) psx_host_sleep_ms(static_cast<uint32_t>(d - 1));
    }
}

void present_blend(float alpha) {
    int W = 0, H = 0;
    present_drawable(&W, &H);
    const GlViewport fit = present_fit_display(W, H, s_in.force_4_3);
    const bool bars = fit_leaves_bars(fit, W, H);
    if (bars) {
        present_clear_black(W, H);
        present_bezel(W, H);
    }
    const GlProgram& p = g_glr.interp;
    const GLint filter = s_in.linear ? GL_LINEAR : GL_NEAREST;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_STENCIL_TEST);
    p_glViewport(fit.x, fit.y, fit.w, fit.h);
    // With a single capture both units get that same texture, so there is no unwritten second
    // frame to mix in.
    const GLuint prev = g_glr.interp_tex[s_in.valid == 2 ? s_in.prev : s_in.cur];
    const GLuint cur = g_glr.interp_tex[s_in.cur];
    for (int unit = 0; unit < 2; unit++) {
        p_glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        p_glBindTexture(GL_TEXTURE_2D, unit == 0 ? prev : cur);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    p_glActiveTexture(GL_TEXTURE0);
    p_glUseProgram(p.id);
    p_glBindVertexArray(g_glr.present_vao);
    if (p.u_prev >= 0) p_glUniform1i(p.u_prev, 0);
    if (p.u_curr >= 0) p_glUniform1i(p.u_curr, 1);
    if (p.u_alpha >= 0) p_glUniform1f(p.u_alpha, alpha);
    if (p.u_blend_mode >= 0) p_glUniform1i(p.u_blend_mode, s_in.blend_mode);
    // Captures are copies of a target, so row 0 is the top of the picture.
    if (p.u_uv_rect >= 0) p_glUniform4f(p.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    present_set_scanline(p, s_in.h, s_in.h, fit.h);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    pres_record(4, 0, 0, s_in.w, s_in.h, fit);
    // The caller places the latency marks, so this swaps directly and not through
    // present_swap_counted, which would mark again.
    gl_swap_with_osd();
    s_in.swaps++;
}

void cadence_log() {
    const uint64_t now = psx_host_counter(), freq = psx_host_counter_freq();
    // The first call only sets the baseline. Later calls leave it until a line is printed, so 300
    // swaps over 5 s give 60.00 presents/s.
    if (s_in.base_time == 0) {
        s_in.base_time = now;
        s_in.base_swaps = s_in.swaps;
        s_in.base_captures = s_in.captures;
        return;
    }
    if (!s_in.diag || freq == 0) return;
    const double secs = double(now - s_in.base_time) / double(freq);
    if (secs < k_cadence_log_seconds) return;
    std::printf("vandrel: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
                double(s_in.captures - s_in.base_captures) / secs, double(s_in.swaps - s_in.base_swaps) / secs);
    std::fflush(stdout);
    s_in.base_time = now;
    s_in.base_swaps = s_in.swaps;
    s_in.base_captures = s_in.captures;
}

void capture(GLuint fbo, int x, int y, int w, int h, int linear, int force_4_3, int source_path) {
    const int S = g_glr.scale, W = w * S, H = h * S;
    // Frames of another size, source or aspect cannot be mixed with the new one, so the history
    // restarts. A change of linear alone keeps it, since the filter is set at draw time.
    if (W != s_in.w || H != s_in.h || source_path != s_in.source_path || force_4_3 != s_in.force_4_3) {
        s_in.w = W;
        s_in.h = H;
        s_in.valid = 0;
        s_in.cur = s_in.prev = 0;
        for (int i = 0; i < 2; i++) {
            p_glBindTexture(GL_TEXTURE_2D, g_glr.interp_tex[i]);
            p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
    }
    // The first capture goes to texture 0, the second to 1, the third to 0 again: the older frame
    // is overwritten while the newest so far becomes prev.
    const int target = s_in.valid == 0 ? 0 : s_in.valid == 1 ? 1 - s_in.cur : s_in.prev;
    if (!s_in.cap_fbo) p_glGenFramebuffers(1, &s_in.cap_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_in.cap_fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_glr.interp_tex[target], 0);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(x * S, y * S, x * S + W, y * S + H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (s_in.valid > 0) {
        s_in.prev = s_in.cur;
        s_in.valid = 2;
    } else {
        s_in.valid = 1;
    }
    s_in.cur = target;
    s_in.captures++;
    s_in.linear = linear;
    s_in.force_4_3 = force_4_3;
    s_in.source_path = source_path;
}

void present_source_interval() {
    const uint64_t freq = psx_host_counter_freq();
    if (!frame_interpolation_schedule_begin(&s_in.schedule, psx_host_counter(), freq, s_in.source_hz, s_in.target_hz))
        return;
    uint64_t at = 0;
    float alpha = 0;
    while (frame_interpolation_schedule_next(&s_in.schedule, psx_host_counter(), &at, &alpha)) {
        wait_until(at, freq);
        latency_ring_mark(2);
        // Checked again for every step; if it fails, the waits still run and the interval keeps
        // its length.
        if (g_glr.ctx && interp_active() && s_in.valid > 0) present_blend(alpha);
        latency_ring_mark(3);
    }
    wait_until(frame_interpolation_schedule_end(&s_in.schedule), freq);
    cadence_log();
}

}  // namespace

void interp_invalidate() { clear_history(); }

int interp_active() { return s_in.enabled && !s_in.suspended; }

void interp_capture_and_present(GLuint fbo, int x, int y, int w, int h, int linear, int force_4_3, int source_path) {
    capture(fbo, x, y, w, h, linear, force_4_3, source_path);
    present_source_interval();
}

// The context's objects are gone with it.
void interp_reset_objects() {
    clear_history();
    // Zero makes the next capture generate a framebuffer in the new context.
    s_in.cap_fbo = 0;
}

void gl_renderer_set_interpolation(int enabled, double host_hz, double target_hz, double source_hz, int blend_mode) {
    // Without a target the host rate is used, and the target is raised to the source rate if
    // lower: host 60 with source 50 gives 60, source 75 gives 75.
    double target = target_hz > 0 ? target_hz : host_hz;
    if (source_hz > target) target = source_hz;
    const int granted =
        enabled && source_hz >= 1.0 && source_hz <= k_max_rate_hz && source_hz <= target && target <= k_max_rate_hz
            ? 1
            : 0;
    const char* diag = psx_env_get("PSX_GL_INTERP_DIAG");
    s_in.diag = diag && *diag && diag[0] != '0' ? 1 : 0;
    // Compared before the fields below are overwritten; a schedule built for the old rates must
    // not continue.
    if (granted != s_in.enabled || source_hz != s_in.source_hz || target != s_in.target_hz) clear_history();
    s_in.enabled = granted;
    s_in.host_hz = host_hz;
    s_in.blend_mode = blend_mode == 1 ? 1 : 0;
    if (granted) {
        s_in.target_hz = target;
        s_in.source_hz = source_hz;
        std::printf("vandrel: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the "
                    "render thread (%s blend; no motion vectors)\n",
                    target, source_hz, s_in.blend_mode ? "change-adaptive" : "linear");
    } else {
        s_in.target_hz = 0;
        s_in.source_hz = 0;
        std::printf("vandrel: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
    }
}

void gl_renderer_set_interpolation_suspended(int suspended) {
    const int s = suspended ? 1 : 0;
    // Both directions clear the history, so a frame from before the suspension is not blended with
    // one from after it.
    if (s != s_in.suspended) clear_history();
    s_in.suspended = s;
}

int gl_renderer_interpolation_owns_cadence() { return g_glr.ctx && interp_active() ? 1 : 0; }

void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* history, double* host_hz, double* target_hz,
                                    uint64_t* swaps) {
    // Each output may be null; history receives the capture count from 0 to 2.
    if (enabled) *enabled = s_in.enabled;
    if (suspended) *suspended = s_in.suspended;
    if (history) *history = s_in.valid;
    if (host_hz) *host_hz = s_in.host_hz;
    if (target_hz) *target_hz = s_in.target_hz;
    if (swaps) *swaps = s_in.swaps;
}
