// Presenting a wide target: rows of the whole wide width, fitted with the
// display aspect; skipped when nothing in the shown bands changed.
#include "video/gl_present_internal.h"
#include "video/gl_renderer.h"
#include "video/gl_perf.h"
#include "video/gl_wide.h"

namespace {

// Bands (16 rows each) that rows y..y+h-1 touch, clipped to VRAM.
void shown_bands(int y, int h, int* b1, int* b2) {
    *b1 = y < 0 ? 0 : y > 511 ? 31 : y >> 4;
    const int last = y + h - 1;
    *b2 = last < 0 ? -1 : last > 511 ? 31 : last >> 4;
}

// Every column counts: the wide target also holds what lies off the canonical frame.
bool bands_dirty(int b1, int b2) {
    const uint64_t* d = gl_present_dirty_words();
    for (int b = b1; b <= b2; b++)
        if (d[b]) return true;
    return false;
}

void clear_bands(int b1, int b2) {
    uint64_t* d = gl_present_dirty_words();
    for (int b = b1; b <= b2; b++) d[b] = 0;
}

}  // namespace

int gl_renderer_present_wide_fbo(int base_x, int y, int h, int linear) {
    if (!gl_active()) return 0;
    GLuint tex = 0;
    const GLuint fbo = wide_find(base_x, &tex);
    if (!fbo) return 0;
    gl_bind_context();
    flush_batches();
    flush_cpu_upload();
    const int ww = g_glw.w;
    int b1 = 0, b2 = -1;
    shown_bands(y, h, &b1, &b2);
    if (g_glp.force_remaining < 1 && g_glp.last_path == 1 && base_x == g_glp.last_dx && y == g_glp.last_dy &&
        ww == g_glp.last_dw && h == g_glp.last_dh && !bands_dirty(b1, b2) && !present_needed_anyway()) {
        present_probe_count_skip();
        gl_perf_present_enter();
        gl_perf_present_begin(1);
        gl_perf_present_end();
        return 1;
    }
    gl_perf_present_enter();
    gl_perf_present_begin(1);
    int W = 0, H = 0;
    present_drawable(&W, &H);
    const GlViewport fit = present_fit_display(W, H, 0);
    wide_blit_center(fbo, base_x);
    if (fit_leaves_bars(fit, W, H)) present_clear_black(W, H);
    if (interp_active() && ww > 0 && h > 0) {
        interp_capture_and_present(fbo, 0, y, ww, h, linear, 0, 1);
        hold_capture_native_fbo(fbo, 0, y, ww, h, 0, linear);
    } else {
        present_target_quad(tex, ww, 512, 0, y, ww, h, linear, fit, 1);
        pres_record(1, base_x, y, ww, h, fit);
        hold_capture_drawable();
        present_swap_counted();
        coh_record(GL_COH_PRESENT, 0, y, ww - 1, y + h - 1);
    }
    clear_bands(b1, b2);
    count_drawn_present();
    g_glp.last_dx = base_x;
    g_glp.last_dy = y;
    g_glp.last_dw = ww;
    g_glp.last_dh = h;
    g_glp.last_path = 1;
    gl_perf_present_end();
    return 1;
}
