// The widescreen pass: every batch, line and full-width rectangle drawn while
// a wide target is current is drawn a second time into it, shifted so that
// the canonical frame sits between the margins; backdrop primitives are
// stretched to fill them.
#include <algorithm>
#include <cmath>

#include "gpu/gpu_render.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_config.h"
#include "video/gl_perf.h"
#include "video/gl_textured.h"
#include "video/gl_wide.h"

namespace {

// Draws a second time, into the current wide target, what was just drawn into the high-resolution
// one. wide_pass skips a batch that lies inside the canonical region; otherwise it sets the wide
// viewport, scissor and x uniforms, calls the batch's draw callback and puts the canonical
// uniforms back. wide_prim_gate classifies a primitive as backdrop while it is being added, and
// wide_set_bd_scale later turns that gate into a stretch. Full-width rectangles go another way:
// wide_full_width_begin, then the caller's two triangles, then wide_full_width_band.
void set_uniform(GLint loc, float v) {
    if (loc >= 0) p_glUniform1f(loc, v);
}

// The same program draws both targets, so these values must be back before the next canonical
// batch, or it would come out shifted and stretched.
void canonical_uniforms(const GlProgram& p) {
    set_uniform(p.u_xscale, 1.0f);
    set_uniform(p.u_xcenter, 0.0f);
    set_uniform(p.u_xoff, 0.0f);
    set_uniform(p.u_xhalf, 512.0f);
}

// Binds the current wide target with the drawing area's rows; VRAM x = base
// lands at wide x = the margin.
void wide_target_begin(const GlProgram& p, float xoff) {
    const int S = g_glr.scale;
    if (g_glw.ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, g_glw.cur);
    p_glViewport(0, 0, g_glw.w * S, 512 * S);
    p_glEnable(GL_SCISSOR_TEST);
    const int y1 = std::max(0, g_gld.area_y1);
    // Only the drawing area's rows limit the pass; its columns are ignored so that the margins can
    // be reached. area_y2 is inclusive: rows 0 to 239 at scale 2 give a height of 480.
    p_glScissor(0, y1 * S, g_glw.w * S, std::max(0, std::min(g_gld.area_y2, 511) + 1 - y1) * S);
    set_uniform(p.u_xoff, xoff);
    set_uniform(p.u_xhalf, static_cast<float>(g_glw.w) / 2.0f);
}

void wide_set_bd_scale(const GlProgram& p, int gate) {
    const int cw = wide_canonical_w();
    float scale = 1.0f, centre = 0.0f;
    if (gate != 0 && g_ws_bd_stretch_on && g_glw.w > 0 && cw > 0) {
        // Without a set percentage the stretch fills the wide width: 426 over 320 gives about
        // 1.33, applied around the middle of the canonical frame.
        float s = g_ws_bd_stretch_pct > 0 ? static_cast<float>(g_ws_bd_stretch_pct) / 100.0f
                                          : static_cast<float>(g_glw.w) / static_cast<float>(cw);
        centre = static_cast<float>(g_glw.cur_base) + static_cast<float>(cw) / 2.0f;
        if (gate == 2) {
            if (g_ws_tex_edge_pct > 0) s = static_cast<float>(g_ws_tex_edge_pct) / 100.0f;
            scale = -s;  // only what lies outside the centre's half-extent is stretched
            g_glw.bdg_applied++;
        } else {
            scale = s;
            // A factor of exactly 1 changes nothing and is not counted as a stretch.
            if (s != 1.0f) g_glw.bdg_applied++;
        }
    }
    set_uniform(p.u_xscale, scale);
    set_uniform(p.u_xcenter, centre);
}

}  // namespace

int wide_prim_gate(const float* xs, int n, int line) {
    if (g_glw.w <= 0 || !g_ws_bd_stretch_on) return 0;
    int gate = 0;
    if (line && gpu_ws_nw_flat_backdrop_enabled()) {
        gate = 1;
    } else if (g_ws_bd_phase_mode) {
        gate = psx_ws_prim_in_backdrop();
    } else {
        // Needs n of at least 1, because the result of min_element is dereferenced.
        const float lo = *std::min_element(xs, xs + n), hi = *std::max_element(xs, xs + n);
        const float base = static_cast<float>(g_glw.cur_base), thr = static_cast<float>(g_ws_bd_phase_thresh);
        const float right = base + static_cast<float>(wide_canonical_w());
        // An untagged primitive counts when it stays within the frame widened by the threshold:
        // base 0, width 320 and threshold 8 accept x from -8 to 328.
        gate = !psx_ws_prim_is_tagged() && lo >= base - thr && hi <= right + thr ? 1 : 0;
    }
    if (gate) g_glw.bdg_prims++;
    return gate;
}

void wide_pass(const GlProgram& p, float x_min, float x_max, int gate, int fast_test, void (*draw)(void*), void* ctx) {
    if (!g_glw.cur || g_glw.ablate == 1) return;
    const int cw = wide_canonical_w(), base = g_glw.cur_base;
    // What lies wholly inside arrives with wide_blit_center. The right edge is strict: with base 0
    // and width 320, an x_max of 319.5 rounds up to 320 and is drawn.
    if (fast_test && g_glw.fast && cw > 0 && std::floor(x_min) >= static_cast<float>(base) &&
        std::ceil(x_max) < static_cast<float>(base + cw))
        return;
    const uint64_t t0 = gl_perf_wide_pass_begin();
    // With margin 53 and base 320 the shift is -267, which puts x 320 at column 53.
    wide_target_begin(p, static_cast<float>(g_glw.off - base));
    wide_set_bd_scale(p, gate);
    if (g_glw.ablate != 2) draw(ctx);
    canonical_uniforms(p);
    if (g_glw.ablate != 3) hr_begin();
    gl_perf_wide_pass_end(t0);
}

int wide_full_width_begin(int x, int w) {
    const int cw = wide_canonical_w(), base = g_glw.cur_base;
    // Both edges must be covered: for base 0 and width 320, a rectangle from -2 of width 320
    // reaches just 318 and is refused.
    if (!g_glw.cur || cw <= 0 || x > base || x + w - base < cw) return 0;
    // Earlier primitives leave the queue here, while their own wide pass is still allowed; the
    // later suppressed flush then holds just this rectangle.
    flush_flat_batch();
    return 1;
}

void wide_full_width_band(int y, int h, uint16_t color) {
    // The two triangles go to the canonical target alone; repeated in the wide one as well, a
    // semi-transparent band would blend twice.
    g_glw.suppress = 1;
    flush_flat_batch();
    g_glw.suppress = 0;
    if (g_glw.ablate == 1 || !g_glw.cur) return;
    const uint64_t t0 = gl_perf_wide_pass_begin();
    const int S = g_glr.scale, W = g_glw.w * S;
    float col[4];
    gl_color15(color, col);
    const float x2 = static_cast<float>(g_glw.w), fy = static_cast<float>(y), fy2 = static_cast<float>(y + h);
    // Two triangles in wide coordinates, from 0 to the full width, hence the zero x offset set
    // below.
    const float xy[12] = {0, fy, x2, fy, 0, fy2, x2, fy, 0, fy2, x2, fy2};
    float v[36];
    for (int i = 0; i < 6; i++) {
        // Each vertex is six floats, x and y followed by four colour components, so six vertices
        // fill v.
        v[i * 6] = xy[i * 2];
        v[i * 6 + 1] = xy[i * 2 + 1];
        std::copy(col, col + 4, v + i * 6 + 2);
    }
    const GlProgram& p = g_glr.geo;
    const GLint first = gl_geo_stream(v, 6);
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_glw.cur);
    p_glViewport(0, 0, W, 512 * S);
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(0, 0, W, 512 * S);
    apply_psx_blend(g_gld.semi_en ? g_gld.semi_mode : -1);
    apply_mask_stencil(g_gld.mask_set, 0);
    set_uniform(p.u_xoff, 0.0f);
    set_uniform(p.u_xhalf, static_cast<float>(g_glw.w) / 2.0f);
    p_glDrawArrays(GL_TRIANGLES, first, 6);
    canonical_uniforms(p);
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    restore_draw_state();
    gl_perf_wide_pass_end(t0);
}
