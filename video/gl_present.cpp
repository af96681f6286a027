// The OpenGL presenter: fits the GPU's picture into the window and swaps. It
// shows a rectangle of the high-resolution VRAM target, a CPU image, a black
// frame or the held last frame, and skips a present whose source is unchanged.
#include <algorithm>

#include "video/display_cadence.h"
#include "video/gl_present_internal.h"
#include "video/gl_renderer.h"
#include "video/host_osd.h"
#include "video/gl_perf.h"
#include "video/gl_wide.h"
#include "video/latency_ring.h"
#include "video/present_shot.h"

// A present fits its picture into the window, draws it with one triangle, keeps a copy that can be
// shown again, and swaps. The shared g_glp remembers which path ran last and the VRAM rectangle it
// showed; with a grid of dirty blocks this lets an unchanged VRAM present return without drawing.
// CPU images and blank frames overwrite the path, so the next VRAM present draws again. While
// frame blending is active, VRAM presents hand drawing and swapping to it.
GlPresenter g_glp;

namespace {

// Bits c1 to c2 inclusive of a 64-column row: columns 2 to 4 give n = 3 and 7 << 2 = 28. All 64
// columns are handled apart because shifting a 64-bit value by 64 is undefined.
uint64_t column_mask(int c1, int c2) {
    const int n = c2 - c1 + 1;
    return n >= 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1) << c1;
}

struct Clipped {
    int x1, y1, x2, y2;  // inclusive
    bool empty() const { return x2 < x1 || y2 < y1; }
};

// Parts outside the 1024 x 512 VRAM are cut off, not wrapped: x = 1000 with w = 100 becomes 1000
// to 1023. A zero width gives x2 < x1, which empty() reports.
Clipped clip_vram(int x, int y, int w, int h) {
    return Clipped{std::max(x, 0), std::max(y, 0), std::min(x + w - 1, 1023), std::min(y + h - 1, 511)};
}

bool rect_dirty(const Clipped& c) {
    if (c.empty()) return false;
    const uint64_t* d = gl_present_dirty_words();
    // One bit stands for a 16 x 16 block, so x from 40 to 70 covers columns 2 to 4. A change
    // elsewhere in a touched block also counts as dirty.
    const uint64_t m = column_mask(c.x1 >> 4, c.x2 >> 4);
    for (int band = c.y1 >> 4; band <= c.y2 >> 4; band++)
        if (d[band] & m) return true;
    return false;
}

void clear_rect_dirty(const Clipped& c) {
    if (c.empty()) return;
    uint64_t* d = gl_present_dirty_words();
    const uint64_t m = column_mask(c.x1 >> 4, c.x2 >> 4);
    for (int band = c.y1 >> 4; band <= c.y2 >> 4; band++) d[band] &= ~m;
}

void bind_present_program() {
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_STENCIL_TEST);
    p_glDisable(GL_DEPTH_TEST);
    p_glUseProgram(g_glr.present.id);
    p_glBindVertexArray(g_glr.present_vao);
    p_glActiveTexture(GL_TEXTURE0);
    if (g_glr.present.u_tex >= 0) p_glUniform1i(g_glr.present.u_tex, 0);
    // The uniform keeps its value between draws, so sharpening is reset here and a caller that
    // wants it sets it afterwards.
    if (g_glr.present.u_sharp >= 0) p_glUniform1i(g_glr.present.u_sharp, 0);
}

void set_filter(GLenum filter) {
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
}

// CPU images and blank frames: no blending with earlier frames, a black start.
void begin_unblended_frame(int* W, int* H) {
    gl_bind_context();
    interp_invalidate();
    present_drawable(W, H);
    present_clear_black(*W, *H);
}

void draw_triangle() {
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

}  // namespace

bool present_needed_anyway() {
    return host_osd_needs_present() || psx_present_vsync_owns_cadence() || interp_active() || present_shot_pending();
}

void count_drawn_present() {
    if (g_glp.force_remaining > 0) g_glp.force_remaining--;
}

void present_drawable(int* w, int* h) {
    *w = 0;
    *h = 0;
    if (g_glr.window) SDL_GL_GetDrawableSize(g_glr.window, w, h);
}

GlViewport present_fit(int W, int H, int num, int den) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    // The height that the full width would need decides where the bars go. For 4:3 in 1920 x 1080
    // it is 1440, too tall, so the width becomes 1440 with x = 240; in 800 x 700 it is 600 and y =
    // 50.
    const int full = static_cast<int>(int64_t(W) * den / num);
    if (H < full) {
        const int width = static_cast<int>(int64_t(H) * num / den);
        return GlViewport{(W - width) / 2, 0, width, H};
    }
    return GlViewport{0, (H - full) >> 1, W, full};
}

GlViewport present_fit_display(int W, int H, int force_4_3) {
    return force_4_3 ? present_fit(W, H, 4, 3) : present_fit(W, H, g_glp.aspect_num, g_glp.aspect_den);
}

void present_clear_black(int W, int H) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glViewport(0, 0, W, H);
    p_glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    p_glClear(GL_COLOR_BUFFER_BIT);
}

void present_set_scanline(const GlProgram& p, int lines, int source_h, int viewport_h) {
    const bool on = g_glp.scanline_on && lines > 0 && source_h > 0 && viewport_h > 0;
    // Written even when off, because the program keeps the value of an earlier draw.
    if (p.u_scanline >= 0) p_glUniform1i(p.u_scanline, on ? 1 : 0);
    if (!on) return;
    if (p.u_scanline_strength >= 0) p_glUniform1f(p.u_scanline_strength, g_glp.scanline_strength);
    if (p.u_scanline_lines >= 0) p_glUniform1f(p.u_scanline_lines, static_cast<float>(lines));
    if (p.u_scanline_scale >= 0)
        p_glUniform1f(p.u_scanline_scale, static_cast<float>(viewport_h) / static_cast<float>(source_h));
}

void present_bezel(int W, int H) {
    if (!g_glp.bezel_tex) return;
    bind_present_program();
    p_glViewport(0, 0, W, H);
    p_glBindTexture(GL_TEXTURE_2D, g_glp.bezel_tex);
    p_glUniform4f(g_glr.present.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    present_set_scanline(g_glr.present, 0, 0, 0);
    draw_triangle();
}

void present_target_quad(GLuint tex, int tw, int th, int sx, int sy, int sw, int sh, int linear, const GlViewport& v,
                         int vram_oriented) {
    bind_present_program();
    p_glViewport(v.x, v.y, v.w, v.h);
    p_glBindTexture(GL_TEXTURE_2D, tex);
    set_filter(linear ? GL_LINEAR : GL_NEAREST);
    const float fw = static_cast<float>(tw), fh = static_cast<float>(th);
    // Coordinates are fractions of tw and th, so hr_tex can be addressed in native units at any
    // scale. The half-unit inset keeps linear filtering from picking up neighbouring VRAM: 320
    // columns from x = 0 run from 0.5/1024 to 319.5/1024.
    const float u0 = (static_cast<float>(sx) + 0.5f) / fw, u1 = (static_cast<float>(sx + sw) - 0.5f) / fw;
    float v_top = (static_cast<float>(sy) + 0.5f) / fh, v_bottom = (static_cast<float>(sy + sh) - 0.5f) / fh;
    // A copy of the window has its first row at the bottom, the reverse of a VRAM target, so top
    // and bottom are swapped.
    if (!vram_oriented) std::swap(v_top, v_bottom);
    p_glUniform4f(g_glr.present.u_uv_rect, u0, v_top, u1, v_bottom);
    if (vram_oriented) present_set_scanline(g_glr.present, th, sh, v.h);
    else present_set_scanline(g_glr.present, 0, 0, 0);
    draw_triangle();
}

void present_upload_argb(const uint32_t* px, int w, int h, int* tex_w, int* tex_h) {
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (w == *tex_w && h == *tex_h) {
        p_glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, px);
        return;
    }
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, px);
    *tex_w = w;
    *tex_h = h;
}

void present_swap_counted() {
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    present_probe_count_swap();
}

void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3) {
    if (!gl_active()) return;
    gl_bind_context();
    // Waiting triangles and CPU writes go first, so that the dirty test and the draw take them
    // into account.
    flush_batches();
    flush_cpu_upload();
    const Clipped c = clip_vram(x, y, w, h);
    // A skip leaves the picture already on screen. It needs no forced redraw, the same rectangle
    // shown last by this path, no dirty block in it and no other reason to present.
    if (g_glp.force_remaining < 1 && g_glp.last_path == 0 && x == g_glp.last_dx && y == g_glp.last_dy &&
        w == g_glp.last_dw && h == g_glp.last_dh && !rect_dirty(c) && !present_needed_anyway()) {
        present_probe_count_skip();
        gl_perf_present_enter();
        gl_perf_present_begin(0);
        gl_perf_present_end();
        return;
    }
    gl_perf_present_enter();
    gl_perf_present_begin(0);
    int W = 0, H = 0;
    present_drawable(&W, &H);
    const GlViewport fit = present_fit_display(W, H, force_4_3);
    const bool bars = fit_leaves_bars(fit, W, H);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDisable(GL_SCISSOR_TEST);
    p_glViewport(0, 0, W, H);
    if (bars) present_clear_black(W, H);
    if (interp_active() && g_glr.hr_fbo && w > 0 && h > 0) {
        // This call waits, draws and swaps by itself. The held copy is then taken from the VRAM
        // target, because the window's back buffer is undefined after a swap.
        interp_capture_and_present(g_glr.hr_fbo, x, y, w, h, linear, force_4_3, 0);
        hold_capture_native_fbo(g_glr.hr_fbo, x, y, w, h, force_4_3, linear);
    } else {
        if (bars) present_bezel(W, H);
        present_target_quad(g_glr.hr_tex, 1024, 512, x, y, w, h, linear, fit, 1);
        pres_record(0, x, y, w, h, fit);
        hold_capture_drawable();
        present_swap_counted();
        coh_record(GL_COH_PRESENT, x, y, x + w - 1, y + h - 1);
    }
    clear_rect_dirty(c);
    count_drawn_present();
    g_glp.last_dx = x;
    g_glp.last_dy = y;
    g_glp.last_dw = w;
    g_glp.last_dh = h;
    g_glp.last_path = 0;
    gl_perf_present_end();
}

void gl_renderer_present(const uint32_t* pixels, int w, int h, int linear, int force_4_3, int crop) {
    if (!g_glr.ctx) return;
    int W = 0, H = 0;
    begin_unblended_frame(&W, &H);
    GlViewport v = present_fit_display(W, H, force_4_3);
    // Images under 192 rows are sized as part of a 240-line screen and centred: 160 rows in a
    // viewport 960 high become 640 with y moved by 160. Taller ones fill the viewport.
    if (h >= 1 && h <= 191) {
        const int nh = std::max(1, static_cast<int>(int64_t(h) * v.h / 240));
        v.y += (v.h - nh) / 2;
        v.h = nh;
    }
    float u_right = 1.0f;
    // The left crop columns are shown and the viewport shrinks in the same ratio, so pixels keep
    // their width: 320 of 384 turns 1440 into 1200.
    if (crop > 0 && crop < w) {
        v.w = static_cast<int>(int64_t(v.w) * crop / w);
        u_right = static_cast<float>(crop) / static_cast<float>(w);
    }
    bind_present_program();
    p_glViewport(v.x, v.y, v.w, v.h);
    p_glBindTexture(GL_TEXTURE_2D, g_glr.present_tex);
    const int mode = linear ? g_glp.fmv_filter : 0;
    set_filter(mode == 0 ? GL_NEAREST : GL_LINEAR);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GlProgram& p = g_glr.present;
    // Filters 2 and 3 sample linearly and select sharpening modes 1 and 2 in the shader; 0 is
    // nearest and 1 plain linear.
    const int sharp = mode == 2 ? 1 : mode == 3 ? 2 : 0;
    if (p.u_sharp >= 0) p_glUniform1i(p.u_sharp, sharp);
    if (sharp && w > 0 && h > 0) {
        if (p.u_tex_size >= 0) p_glUniform2f(p.u_tex_size, static_cast<float>(w), static_cast<float>(h));
        if (sharp == 1 && p.u_sharp_scale >= 0)
            p_glUniform2f(p.u_sharp_scale, static_cast<float>(v.w) / static_cast<float>(w),
                          static_cast<float>(v.h) / static_cast<float>(h));
    }
    // A null image redraws what present_tex already holds.
    if (pixels && w > 0 && h > 0) present_upload_argb(pixels, w, h, &g_glp.present_w, &g_glp.present_h);
    if (w > 0 && h > 0) {
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        p_glUniform4f(p.u_uv_rect, 0.5f / fw, 0.5f / fh, u_right - 0.5f / fw, 1.0f - 0.5f / fh);
    } else {
        p_glUniform4f(p.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    }
    present_set_scanline(p, h, h, v.h);
    draw_triangle();
    pres_record(2, 0, 0, w, h, v);
    hold_capture_drawable();
    present_swap_counted();
    count_drawn_present();
    g_glp.last_path = 2;
}

void gl_renderer_present_blank() {
    if (!g_glr.ctx) return;
    int W = 0, H = 0;
    begin_unblended_frame(&W, &H);
    pres_record(3, 0, 0, 0, 0, GlViewport{0, 0, W, H});
    hold_capture_drawable();
    present_swap_counted();
    count_drawn_present();
    g_glp.last_path = 3;
}

int gl_renderer_present_hold_last() {
    // Returns 0 when there is no held picture or nowhere to draw it, and then nothing has been
    // swapped.
    if (!g_glr.ctx || !g_glr.window || g_glp.hold_kind == 0 || !g_glp.hold_tex) return 0;
    int W = 0, H = 0;
    present_drawable(&W, &H);
    if (W <= 0 || H <= 0) return 0;
    gl_bind_context();
    present_clear_black(W, H);
    const int tw = g_glp.hold_tw, th = g_glp.hold_th;
    if (g_glp.hold_kind == 1) {
        GlViewport v{0, 0, W, H};
        // Cross products compare the two aspects without rounding. A held 1440 x 1080 in a 1920 x
        // 1080 window gives 1555200 < 2073600, so v.w is 1440 and v.x is 240.
        const int64_t a = int64_t(tw) * H, b = int64_t(th) * W;
        if (a != b) {
            if (a < b) {
                v.w = std::max(1, static_cast<int>(a / th));
                v.x = (W - v.w) / 2;
            } else {
                v.h = std::max(1, static_cast<int>(b / tw));
                v.y = (H - v.h) / 2;
            }
        }
        present_target_quad(g_glp.hold_tex, tw, th, 0, 0, tw, th, 0, v, 0);
    } else {
        const GlViewport v = present_fit_display(W, H, g_glp.hold_force_4_3);
        present_target_quad(g_glp.hold_tex, tw, th, 0, 0, tw, th, g_glp.hold_linear, v, 1);
        hold_capture_drawable();
    }
    present_swap_counted();
    return 1;
}

void gl_renderer_invalidate_present() {
    // A path of -1 differs from the VRAM path's 0, which rules out a skip at once; the counter
    // then forces eight drawn presents.
    g_glp.last_path = -1;
    g_glp.force_remaining = 8;
    g_glp.hold_kind = 0;
    interp_invalidate();
    gl_present_dirty_set_all();
}

int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
    if (!gl_active() || w <= 0 || h <= 0) return 0;
    return rect_dirty(clip_vram(x, y, w, h)) ? 1 : 0;
}

void gl_renderer_set_display_aspect(int num, int den) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    g_glp.aspect_num = num;
    g_glp.aspect_den = den;
}

int gl_renderer_set_scanlines(int on, float strength) {
    g_glp.scanline_on = on ? 1 : 0;
    g_glp.scanline_strength = std::clamp(strength, 0.0f, 1.0f);
    return g_glp.scanline_on;
}

int gl_renderer_get_scanlines(float* out_strength) {
    if (out_strength) *out_strength = g_glp.scanline_strength;
    return g_glp.scanline_on;
}

void gl_renderer_set_fmv_filter(int mode) {
    // Modes outside 0 to 3 leave the current filter unchanged.
    if (mode >= 0 && mode <= 3) g_glp.fmv_filter = mode;
}

void gl_renderer_set_swap_interval(int interval) {
    g_glr.swap_interval = interval;
    if (!g_glr.ctx) return;
    gl_bind_context();
    // Negative intervals ask for adaptive sync, which a driver may refuse; then plain vsync is
    // used and stored. Without a context only the request is kept.
    if (SDL_GL_SetSwapInterval(interval) != 0 && interval < 0) {
        SDL_GL_SetSwapInterval(1);
        g_glr.swap_interval = 1;
    }
}

int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h) {
    // The old texture goes first in any case, so a null or empty image simply removes the bezel
    // and counts as success. A result of 0 means an image was given while GL was not active.
    if (g_glp.bezel_tex && g_glr.ctx) {
        gl_bind_context();
        p_glDeleteTextures(1, &g_glp.bezel_tex);
    }
    g_glp.bezel_tex = 0;
    if (w <= 0 || h <= 0 || !rgba) return 1;
    if (!gl_active()) return 0;
    gl_bind_context();
    p_glGenTextures(1, &g_glp.bezel_tex);
    p_glBindTexture(GL_TEXTURE_2D, g_glp.bezel_tex);
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The texture has no mipmaps, and the default minification filter would leave it incomplete.
    set_filter(GL_LINEAR);
    p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return 1;
}

int gl_renderer_has_bezel() { return g_glp.bezel_tex ? 1 : 0; }

// The context's objects are gone (or about to go) with it; the settings stay.
void gl_presenter_reset() {
    // Settings that survive a new context are copied back one by one below, so a new setting needs
    // its own line. Everything else starts afresh and refers to no lost object.
    const GlPresenter keep = g_glp;
    g_glp = GlPresenter{};
    g_glp.aspect_num = keep.aspect_num;
    g_glp.aspect_den = keep.aspect_den;
    g_glp.scanline_on = keep.scanline_on;
    g_glp.scanline_strength = keep.scanline_strength;
    g_glp.fmv_filter = keep.fmv_filter;
    interp_reset_objects();
}
