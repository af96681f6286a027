// State and steps shared by the OpenGL presenter's files (paths, overlays and
// swap, probe ring, interpolation). Private to video/.
#pragma once
#include <cstdint>

#include "video/gl_internal.h"

// A viewport in window coordinates (y from the bottom).
struct GlViewport {
    int x, y, w, h;
};

struct GlPresenter {
    int aspect_num = 4, aspect_den = 3;
    int scanline_on = 0;
    float scanline_strength = 0.5f;
    int fmv_filter = 0;
    int present_w = 0, present_h = 0;  // size of g_glr.present_tex
    int last_path = -1;                // -1 none, 0 VRAM, 1 wide, 2 CPU image, 3 blank
    int last_dx = 0, last_dy = 0, last_dw = 0, last_dh = 0;
    int force_remaining = 0;
    // Held frame: 0 nothing, 1 a copy of the window, 2 a target copy at internal scale.
    GLuint hold_tex = 0, hold_fbo = 0;
    int hold_tw = 0, hold_th = 0, hold_kind = 0, hold_force_4_3 = 0, hold_linear = 0;
    GLuint osd_tex = 0;
    int osd_tw = 0, osd_th = 0;
    GLuint bezel_tex = 0;
};
extern GlPresenter g_glp;

// Overlays, driver vsync and interpolation each need a swap every frame, and a
// waiting screenshot the next one.
bool present_needed_anyway();
// A present that drew: one fewer forced present remains.
void count_drawn_present();
// Drawable size of the window (0 x 0 without one).
void present_drawable(int* w, int* h);
// The image of aspect num:den fitted into W x H (pillarbox or letterbox).
GlViewport present_fit(int W, int H, int num, int den);
// Fit with the display aspect, or 4:3 when forced.
GlViewport present_fit_display(int W, int H, int force_4_3);
inline bool fit_leaves_bars(const GlViewport& v, int W, int H) {
    return v.x > 0 || v.y > 0 || v.w < W || v.h < H;
}
// Binds the default framebuffer over the whole drawable and clears it to black.
void present_clear_black(int W, int H);
void present_set_scanline(const GlProgram& p, int lines, int source_h, int viewport_h);
void present_bezel(int W, int H);
void present_target_quad(GLuint tex, int tw, int th, int sx, int sy, int sw, int sh, int linear, const GlViewport& v,
                         int vram_oriented);
void hold_capture_drawable();
void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear);
// Draws the overlay images, serves a pending screenshot and swaps.
void gl_swap_with_osd();
// Fills the bound texture with 32-bit ARGB pixels; re-specified only when the
// size differs from *tex_w x *tex_h, which then take the new size.
void present_upload_argb(const uint32_t* px, int w, int h, int* tex_w, int* tex_h);
// Bookkeeping shared by every present that swaps: latency marks and the count.
void present_swap_counted();
void pres_record(int kind, int sx, int sy, int sw, int sh, const GlViewport& v);
void present_probe_count_skip();
void present_probe_count_swap();
// Forgets the interpolation history (history empty, schedule reset).
void interp_invalidate();
// Interpolation is enabled and not suspended.
int interp_active();
// Captures the source rectangle (native units) of `fbo` and presents the
// interval up to the next guest frame.
void interp_capture_and_present(GLuint fbo, int x, int y, int w, int h, int linear, int force_4_3, int source_path);
void gl_presenter_reset();
void interp_reset_objects();
