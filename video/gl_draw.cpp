// Untextured drawing into the high-resolution target: the flat batch of flat
// and Gouraud triangles, lines, fills and VRAM copies, with the console's
// semi-transparency modes, mask bit and drawing area.
#include <algorithm>

#include "gpu/gpu_render.h"
#include "video/gl_internal.h"
#include "video/gl_perf.h"
#include "video/gl_textured.h"
#include "video/gl_wide.h"

// Turns primitives in VRAM coordinates into GL draws on the scaled target. Flat triangles gather
// in s_fb until the blend mode or mask setting changes, the array fills, or another operation
// flushes them; lines, fills and copies flush pending work and then draw at once, which keeps the
// console's drawing order. The mask bit is held twice, in the target's alpha and in stencil bit 0,
// because the stencil can be tested while drawing and destination alpha cannot. Drawing steps set
// the GL state they need and end with restore_draw_state.
GlDrawState g_gld;

namespace {

// A multiple of 3 (2730 triangles), so a full batch never ends inside a triangle.
constexpr int k_fb_cap = 8190;
float s_fb[k_fb_cap * 6];
int s_fb_n = 0;
// Blend mode shared by the whole batch: -1 for opaque, otherwise 0 to 3.
int s_fb_semi = -1;
int s_fb_mask = 0;
GlStream s_geo_stream{};

// Red sits in the low five bits. Each channel is shifted, not stretched: 31 becomes 248/255, about
// 0.973, so an 8-bit target stores an exact multiple of 8 and the five bits can be recovered.
void color15(uint16_t c, int mask_set, float* out) {
    out[0] = static_cast<float>((c & 31) << 3) / 255.0f;
    out[1] = static_cast<float>(((c >> 5) & 31) << 3) / 255.0f;
    out[2] = static_cast<float>(((c >> 10) & 31) << 3) / 255.0f;
    out[3] = mask_set ? 1.0f : 0.0f;
}

void use_geo() {
    p_glUseProgram(g_glr.geo.id);
    p_glBindVertexArray(g_glr.geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, g_glr.geo_vbo);
}

// Passed through a void pointer to draw_geo, so that wide_pass can repeat a draw from vertices
// already in the buffer.
struct GeoDraw {
    GLenum mode;
    GLint first;
    GLsizei count;
};

void draw_geo(void* ctx) {
    const GeoDraw* d = static_cast<const GeoDraw*>(ctx);
    p_glDrawArrays(d->mode, d->first, d->count);
}

// Smallest and largest x of n vertices of `stride` floats.
void x_range(const float* v, int n, int stride, float* lo, float* hi) {
    *lo = *hi = v[0];
    for (int i = 1; i < n; i++) {
        *lo = std::min(*lo, v[i * stride]);
        *hi = std::max(*hi, v[i * stride]);
    }
}

}  // namespace

// Call after geo_vbo has been created. A used count of 0 makes the next upload allocate storage;
// vertices still in the batch are discarded undrawn.
void gl_draw_reset() {
    s_geo_stream = GlStream{g_glr.geo_vbo, 0};
    s_fb_n = 0;
    s_fb_semi = -1;
    s_fb_mask = 0;
}

void hr_begin() {
    const int S = g_glr.scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    p_glViewport(0, 0, 1024 * S, 512 * S);
    p_glEnable(GL_SCISSOR_TEST);
    // The drawing area has inclusive corners: x 0 to 319 at scale 2 gives a width of 640. An
    // inverted area is clamped to zero size, because GL rejects a negative one and would keep the
    // previous scissor.
    p_glScissor(g_gld.area_x1 * S, g_gld.area_y1 * S, std::max(0, g_gld.area_x2 - g_gld.area_x1 + 1) * S,
                std::max(0, g_gld.area_y2 - g_gld.area_y1 + 1) * S);
}

// With B the target and F the new colour, the modes are B/2+F/2, B+F, B-F and B+F/4; a negative
// mode is opaque. Alpha uses factors ONE and ZERO in each mode, so the mask bit is replaced and
// not blended.
void apply_psx_blend(int mode) {
    if (mode < 0) {
        p_glDisable(GL_BLEND);
        return;
    }
    p_glEnable(GL_BLEND);
    switch (mode & 3) {
    case 0:
        p_glBlendColor(0.5f, 0.5f, 0.5f, 0.5f);
        p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        break;
    case 1:
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        break;
    case 2:
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        // Reverse subtract yields target minus source. Alpha keeps the add equation, so it still
        // takes the source value.
        p_glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        break;
    default:
        p_glBlendColor(0.25f, 0.25f, 0.25f, 0.25f);
        p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        break;
    }
}

// Stencil bit 0 stands for the mask bit. With checking on, only pixels at 0 pass, and the
// reference must be 0 for that test, so REPLACE could not write a 1; INVERT turns the 0 into 1
// instead. With checking off, each pixel passes and takes the reference value.
void apply_mask_stencil(int mask_set, int) {
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    if (g_gld.mask_check) {
        p_glStencilFunc(GL_EQUAL, 0, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, mask_set ? GL_INVERT : GL_KEEP);
    } else {
        p_glStencilFunc(GL_ALWAYS, mask_set ? 1 : 0, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

// Like apply_mask_stencil with mask_set on, whatever the current setting is: each pixel that
// passes ends at 1. gl_copy uses it for its second pass.
void apply_bit15_stencil() {
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    if (g_gld.mask_check) {
        p_glStencilFunc(GL_EQUAL, 0, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    } else {
        p_glStencilFunc(GL_ALWAYS, 1, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

// The masks must be reopened as well as the tests switched off, since glClear obeys the colour and
// stencil masks and the scissor.
void restore_draw_state() {
    p_glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glDisable(GL_STENCIL_TEST);
    p_glStencilMask(0xFF);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

void flush_flat_batch() {
    if (s_fb_n == 0 || !gl_active()) return;
    const uint64_t t0 = gl_perf_now_ns();
    gl_bind_context();
    hr_begin();
    apply_psx_blend(s_fb_semi);
    apply_mask_stencil(s_fb_mask, 0);
    use_geo();
    // The upload may land anywhere in the shared buffer; first is its position counted in
    // vertices, not bytes.
    const GLint first = gl_stream_vertices(&s_geo_stream, s_fb, static_cast<GLsizeiptr>(s_fb_n * 6 * sizeof(float)),
                                           6 * sizeof(float));
    p_glDrawArrays(GL_TRIANGLES, first, s_fb_n);
    // The wide target gets the same vertices without a second upload. Their horizontal extent is
    // measured here because wide_pass takes it as an argument.
    if (g_glw.cur && !g_glw.suppress) {
        float lo = 0, hi = 0;
        x_range(s_fb, s_fb_n, 6, &lo, &hi);
        GeoDraw d{GL_TRIANGLES, first, s_fb_n};
        wide_pass(g_glr.geo, lo, hi, 0, !g_ws_bd_stretch_on, draw_geo, &d);
    }
    s_fb_n = 0;
    restore_draw_state();
    gl_perf_batch_done(t0);
}

// Returns the index of the first vertex for the caller's own draw, and leaves the geometry
// program, array and buffer bound for it.
GLint gl_geo_stream(const float* v, int n) {
    use_geo();
    return gl_stream_vertices(&s_geo_stream, v, static_cast<GLsizeiptr>(n * 6 * sizeof(float)), 6 * sizeof(float));
}

// One flat or Gouraud triangle into the flat batch; cols holds three RGBA.
void gl_geo_triangle(const float* xs, const float* ys, const float* cols) {
    // Textured primitives and CPU writes queued earlier must reach the target first, or this
    // triangle would end up beneath them.
    flush_tex_batch();
    flush_cpu_upload();
    mark_prim_dirty(xs, ys, 3, g_gld.pc_valid);
    const int mode = g_gld.semi_en ? g_gld.semi_mode : -1;
    // One draw call has one blend mode and one mask setting, so a change in either closes the
    // batch.
    if (s_fb_n && (s_fb_semi != mode || s_fb_mask != g_gld.mask_set)) flush_flat_batch();
    // With 8187 vertices there is still room for three more; at 8190 the batch is drawn first.
    if (s_fb_n > k_fb_cap - 3) flush_flat_batch();
    s_fb_semi = mode;
    s_fb_mask = g_gld.mask_set;
    float* v = s_fb + s_fb_n * 6;
    for (int i = 0; i < 3; i++, v += 6) {
        v[0] = xs[i];
        v[1] = ys[i];
        std::copy(cols + i * 4, cols + i * 4 + 4, v + 2);
    }
    s_fb_n += 3;
}

int gl_flat_batch_vertices() { return s_fb_n; }

void gl_geo_line(const float* xs, const float* ys, uint16_t c0, uint16_t c1) {
    flush_tex_batch();
    flush_cpu_upload();
    mark_prim_dirty(xs, ys, 2, g_gld.pc_valid);
    flush_flat_batch();
    const int gate = wide_prim_gate(xs, 2, 1);
    float v[12];
    for (int i = 0; i < 2; i++) {
        v[i * 6] = xs[i];
        v[i * 6 + 1] = ys[i];
        color15(i ? c1 : c0, g_gld.mask_set, v + i * 6 + 2);
    }
    hr_begin();
    apply_psx_blend(g_gld.semi_en ? g_gld.semi_mode : -1);
    apply_mask_stencil(g_gld.mask_set, 0);
    use_geo();
    // Line width is in target pixels, so scale 4 asks for 4 to cover one VRAM pixel.
    p_glLineWidth(static_cast<float>(g_glr.scale));
    GeoDraw d{GL_LINES, gl_stream_vertices(&s_geo_stream, v, sizeof v, 6 * sizeof(float)), 2};
    draw_geo(&d);
    if (g_glw.cur && !g_glw.suppress)
        wide_pass(g_glr.geo, std::min(xs[0], xs[1]), std::max(xs[0], xs[1]), gate, !g_ws_bd_stretch_on, draw_geo, &d);
    p_glLineWidth(1.0f);
    restore_draw_state();
}

void gl_color15(uint16_t c, float* out) { color15(c, g_gld.mask_set, out); }

// Appends to the stream and returns the first vertex index. The offset is rounded up to a whole
// stride so that the index is exact: 100 bytes used with stride 24 starts at byte 120, index 5.
GLint gl_stream_vertices(GlStream* s, const void* data, GLsizeiptr bytes, GLsizeiptr stride) {
    constexpr GLsizeiptr k_capacity = GLsizeiptr{4} << 20;
    p_glBindBuffer(GL_ARRAY_BUFFER, s->vbo);
    GLsizeiptr at = (s->used + stride - 1) / stride * stride;
    if (s->used == 0 || at + bytes > k_capacity) {
        // Fresh storage lets draws in progress keep the old contents instead of making the upload
        // wait. It also serves the first use, and a block above 4 MiB gets its full size.
        p_glBufferData(GL_ARRAY_BUFFER, std::max(k_capacity, bytes), nullptr, GL_STREAM_DRAW);
        at = 0;
    }
    p_glBufferSubData(GL_ARRAY_BUFFER, at, bytes, data);
    s->used = at + bytes;
    return static_cast<GLint>(at / stride);
}

// Prepares a blit onto the high-resolution target. The scissor test is enabled but its rectangle
// is not set, so the caller must supply that, the vertices and the stencil state.
void use_blit(GLuint src_tex, int div, int mask_set) {
    const GlProgram& p = g_glr.blit;
    const int S = g_glr.scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    p_glViewport(0, 0, 1024 * S, 512 * S);
    p_glEnable(GL_SCISSOR_TEST);
    p_glDisable(GL_BLEND);
    p_glUseProgram(p.id);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, src_tex);
    if (p.u_src >= 0) p_glUniform1i(p.u_src, 0);
    if (p.u_src_div >= 0) p_glUniform1i(p.u_src_div, div);
    if (p.u_maskset >= 0) p_glUniform1i(p.u_maskset, mask_set);
    p_glBindVertexArray(g_glr.blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, g_glr.blit_vbo);
}

// Clears the scaled target and the unscaled raw copy together so that they agree. Coordinates are
// not wrapped, unlike in gl_fill.
void gl_clear_region(int x, int y, int w, int h) {
    const int S = g_glr.scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(x * S, y * S, w * S, h * S);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glStencilMask(0xFF);
    p_glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    p_glClearStencil(0);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    const GLuint zero[4] = {0, 0, 0, 0};
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.raw_fbo);
    p_glScissor(x, y, w, h);
    // The raw target holds unsigned integers, for which glClear gives undefined results.
    p_glClearBufferuiv(GL_COLOR, 0, zero);
    restore_draw_state();
}

// ---- fill

void gl_fill(int x, int y, int w, int h, uint16_t c) {
    flush_batches();
    flush_cpu_upload();
    x &= 1023;
    y &= 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    const int S = g_glr.scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    p_glEnable(GL_SCISSOR_TEST);
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glStencilMask(0xFF);
    float rgba[4];
    // Fills neither blend nor test the mask; they write the mask bit as 0, in alpha and stencil
    // alike.
    color15(c, 0, rgba);
    p_glClearColor(rgba[0], rgba[1], rgba[2], 0.0f);
    p_glClearStencil(0);
    // Each axis splits where it passes the edge: x 1000 with w 100 gives 24 columns at 1000 and 76
    // at 0.
    const int xw[2] = {std::min(w, 1024 - x), w - std::min(w, 1024 - x)};
    const int yh[2] = {std::min(h, 512 - y), h - std::min(h, 512 - y)};
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < 2; i++) {
            if (xw[i] <= 0 || yh[j] <= 0) continue;
            const int sx = i ? 0 : x, sy = j ? 0 : y;
            p_glScissor(sx * S, sy * S, xw[i] * S, yh[j] * S);
            p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            pack_grow(sx, sy, sx + xw[i] - 1, sy + yh[j] - 1);
        }
    }
    restore_draw_state();
    // In dual mode the CPU copy stays the authority, so nothing is marked for reading back.
    if (!g_glr.cpu_auth_dual) g_glr.gpu_dirty = 1;
    coh_record(GL_COH_FILL, x, y, x + w - 1, y + h - 1);
}

// ---- copy

namespace {

// Cuts [0, n) where either of two wrapping runs starting at a and b passes
// the end of a 'size' axis; returns the number of pieces (at most 3).
int split_axis(int a, int b, int n, int size, int* cuts) {
    // With a 1000, b 1020, n 100 and size 1024 the sorted values are 0, 4, 24, 100, giving the
    // cuts 4, 24 and 100. Each cut is the end of a piece, and the last is n.
    int c[4] = {0, size - a, size - b, n};
    int k = 0;
    std::sort(c, c + 4);
    for (int i = 0; i < 4; i++) {
        // Drops the start, and edges the run does not reach. An n of 0 yields no pieces, so the
        // copy draws nothing.
        if (c[i] <= 0 || c[i] > n) continue;
        if (k && cuts[k - 1] == c[i]) continue;
        cuts[k++] = c[i];
    }
    return k;
}

}  // namespace

void gl_copy(int sx, int sy, int dx, int dy, int w, int h) {
    flush_batches();
    flush_cpu_upload();
    // VRAM copies wrap at the edges like every other VRAM access: the copy is
    // cut into pieces in which neither the source nor the destination wraps.
    sx &= 1023;
    sy &= 511;
    dx &= 1023;
    dy &= 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    int xc[3], yc[3];
    const int nx = split_axis(sx, dx, w, 1024, xc), ny = split_axis(sy, dy, h, 512, yc);
    const int S = g_glr.scale;

    // The whole source first, so that overlapping pieces read the old pixels.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_glr.scratch_fbo);
    // glBlitFramebuffer obeys the scissor, which could cut off part of the source.
    p_glDisable(GL_SCISSOR_TEST);
    for (int j = 0, y0 = 0; j < ny; y0 = yc[j++]) {
        for (int i = 0, x0 = 0; i < nx; x0 = xc[i++]) {
            const int px = ((sx + x0) & 1023) * S, py = ((sy + y0) & 511) * S;
            const int pw = (xc[i] - x0) * S, ph = (yc[j] - y0) * S;
            p_glBlitFramebuffer(px, py, px + pw, py + ph, px, py, px + pw, py + ph, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }

    const GlProgram& p = g_glr.blit;
    // This also rebinds hr_fbo for drawing, so the scratch texture is no longer a render target
    // while it is sampled.
    use_blit(g_glr.scratch_tex, 1, g_gld.mask_set);
    for (int j = 0, y0 = 0; j < ny; y0 = yc[j++]) {
        for (int i = 0, x0 = 0; i < nx; x0 = xc[i++]) {
            const int ax = (sx + x0) & 1023, ay = (sy + y0) & 511;
            const int bx = (dx + x0) & 1023, by = (dy + y0) & 511;
            const int pw = xc[i] - x0, ph = yc[j] - y0;
            // The scratch holds the source at its own position, so the offset is source minus
            // destination in target pixels.
            if (p.u_src_off >= 0) p_glUniform2i(p.u_src_off, (ax - bx) * S, (ay - by) * S);
            const float fx1 = static_cast<float>(bx), fy1 = static_cast<float>(by),
                        fx2 = static_cast<float>(bx + pw), fy2 = static_cast<float>(by + ph);
            const float v[12] = {fx1, fy1, fx2, fy1, fx1, fy2, fx2, fy1, fx1, fy2, fx2, fy2};
            p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
            p_glScissor(bx * S, by * S, pw * S, ph * S);
            // A stencil reference is fixed for a whole draw, yet bit 15 can differ per pixel. The
            // piece is therefore drawn twice: first with the ordinary mask setting, then with the
            // stencil forced to 1.
            if (p.u_stp_pass >= 0) p_glUniform1i(p.u_stp_pass, 1);
            apply_mask_stencil(g_gld.mask_set, 0);
            p_glDrawArrays(GL_TRIANGLES, 0, 6);
            if (p.u_stp_pass >= 0) p_glUniform1i(p.u_stp_pass, 2);
            apply_bit15_stencil();
            p_glDrawArrays(GL_TRIANGLES, 0, 6);
            pack_grow(bx, by, bx + pw - 1, by + ph - 1);
        }
    }
    restore_draw_state();
    if (!g_glr.cpu_auth_dual) g_glr.gpu_dirty = 1;
    coh_record(GL_COH_COPY_SRC, sx, sy, sx + w - 1, sy + h - 1);
    coh_record(GL_COH_COPY, dx, dy, dx + w - 1, dy + h - 1);
}

// ---- stencil rebuild

void rebuild_stencil_of(GLuint fbo, int W, int H) {
    // The scratch target is as wide as the high-resolution one: a wider target
    // goes through it a piece at a time.
    const int piece = 1024 * g_glr.scale;
    // The mask bits are recovered from the colour image: the stencil is cleared to 0, then a draw
    // sets 1 wherever the program keeps the fragment. The image goes through the scratch because a
    // texture must not be sampled while it is being drawn to.
    const GlProgram& p = g_glr.stencil;
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glDisable(GL_SCISSOR_TEST);
    p_glStencilMask(0xFF);
    p_glClearStencil(0);
    p_glClear(GL_STENCIL_BUFFER_BIT);
    for (int c0 = 0; c0 < W; c0 += piece) {
        // At scale 1 a width of 1300 is done as 1024 and then 276 columns.
        const int n = std::min(piece, W - c0);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_glr.scratch_fbo);
        p_glDisable(GL_SCISSOR_TEST);
        p_glBlitFramebuffer(c0, 0, c0 + n, H, 0, 0, n, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        p_glViewport(0, 0, W, H);
        p_glEnable(GL_SCISSOR_TEST);
        p_glScissor(c0, 0, n, H);
        // Only the stencil may change here; the colours are already right.
        p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        p_glEnable(GL_STENCIL_TEST);
        p_glStencilFunc(GL_ALWAYS, 1, 1);
        p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        p_glUseProgram(p.id);
        p_glActiveTexture(GL_TEXTURE0);
        p_glBindTexture(GL_TEXTURE_2D, g_glr.scratch_tex);
        if (p.u_src >= 0) p_glUniform1i(p.u_src, 0);
        // Each piece sits at x 0 in the scratch but is drawn at c0, so target column 1024 reads
        // scratch column 0.
        if (p.u_src_off >= 0) p_glUniform2i(p.u_src_off, -c0, 0);
        p_glBindVertexArray(g_glr.empty_vao);
        p_glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    restore_draw_state();
}

void rebuild_target_stencil() {
    const int S = g_glr.scale;
    rebuild_stencil_of(g_glr.hr_fbo, 1024 * S, 512 * S);
    wide_rebuild_stencil();
    // The wide rebuild may leave its own target bound, so the main one and its viewport are put
    // back for the caller.
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    p_glViewport(0, 0, 1024 * S, 512 * S);
}
