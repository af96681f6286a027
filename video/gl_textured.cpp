// Textured primitives: the textured batch, its key and flush rules, the pack
// of GL drawing before a page is sampled, and the passes that reproduce
// per-texel semi-transparency and the mask bit.
#include <algorithm>
#include <cstdint>

#include "platform/page_map.h"
#include "video/gl_internal.h"
#include "video/gl_perf.h"
#include "video/gl_textured.h"
#include "video/gl_wide.h"

// Queues textured triangles and draws them in batches that share one set of state, the key.
// gpu_textured_triangle first packs pending GL drawing if the page or palette it samples overlaps
// it, then flushes the flat batch to keep drawing order. Opaque triangles collect until the key
// changes or the buffer fills, while a semi-transparent one is drawn at once on its own.
// flush_tex_batch uploads the vertices, runs the passes and repeats them through wide_pass when
// g_glw.cur is set. gl_textured_reset copies the vertex buffer's name, so it has to follow that
// buffer's creation.
uint64_t g_gl_scene_prims_tex = 0;
uint64_t g_gl_batch_total = 0;
uint64_t g_gl_batch_reason[7] = {};

namespace {

// A multiple of three, 2730 triangles, so a full batch never splits one.
constexpr int k_tb_cap = 8190;
constexpr int k_tb_floats = 20;
PLATFORM_LARGE_STATIC float s_tb[k_tb_cap * k_tb_floats];
int s_tb_n = 0;
// -1 is an opaque batch and 4 the single-pass blend; other values are the triangle's own mode,
// drawn in two passes.
int s_tb_semi = -1;
int s_tb_mask = 0;
int s_tb_filter = 0;
int s_tb_gate = 0;
int s_tb_twin[4] = {};
GlStream s_tex_stream{};

// Indexes g_gl_batch_reason, so a new reason needs a larger array.
enum Reason { R_SEMI_PRIM, R_BATCH_SEMI, R_MASK, R_FILTER, R_GATE, R_WINDOW, R_CAPACITY };

void flush_for(Reason r) {
    g_gl_batch_reason[r]++;
    flush_tex_batch();
}

bool window_matches() {
    return s_tb_twin[0] == g_gld.tw_mask_x && s_tb_twin[1] == g_gld.tw_mask_y && s_tb_twin[2] == g_gld.tw_off_x &&
           s_tb_twin[3] == g_gld.tw_off_y;
}

// Copies the state as the batch starts, because g_gld may have moved on by the time the batch is
// drawn.
void take_key(int semi, int gate) {
    s_tb_gate = gate;
    s_tb_semi = semi;
    s_tb_mask = g_gld.mask_set;
    s_tb_filter = g_gld.tex_filter;
    s_tb_twin[0] = g_gld.tw_mask_x;
    s_tb_twin[1] = g_gld.tw_mask_y;
    s_tb_twin[2] = g_gld.tw_off_x;
    s_tb_twin[3] = g_gld.tw_off_y;
}

// Whether the pack rectangle meets a run of VRAM that wraps at x 1023.
bool pack_meets_wrapped(int x, int y, int w, int h) {
    // With x = 960 and w = 256, 64 columns fit before the edge and the other 192 are tested from x
    // 0.
    const int right = std::min(w, 1024 - x);
    if (pack_meets(x, y, x + right - 1, y + h - 1)) return true;
    return w > right && pack_meets(0, y, w - right - 1, y + h - 1);
}


void set_pass(int semipass, int semimode) {
    const GlProgram& p = g_glr.tex;
    if (p.u_semipass >= 0) p_glUniform1i(p.u_semipass, semipass);
    if (p.u_semimode >= 0) p_glUniform1i(p.u_semimode, semimode);
}

void tex_batch_draw_passes(GLint first) {
    const int n = s_tb_n;
    auto draw_all = [first, n] { p_glDrawArrays(GL_TRIANGLES, first, n); };
    const int mask = s_tb_mask;
    if (s_tb_semi < 0) {
        p_glDisable(GL_BLEND);
        apply_mask_stencil(mask, 0);
        set_pass(0, 0);
        draw_all();
        if (g_gld.mask_check) {
            // Marks the bit-15 texels in the stencil without touching colour. The test compares
            // with 0, so GL_REPLACE would write 0 again; GL_INVERT turns the 0 into 1.
            p_glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            set_pass(2, 0);
            p_glStencilFunc(GL_EQUAL, 0, 1);
            p_glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
            draw_all();
            p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else if (!mask) {
            g_glr.stencil_valid = 0;
        }
        return;
    }
    // One draw handles both kinds of texel: the shader scales the source, and its second output
    // says how much destination colour stays. For mode 0 that is half of each. Alpha is replaced,
    // not blended, because it carries the mask bit.
    if (s_tb_semi == 4 && !g_gld.mask_check) {
        p_glEnable(GL_BLEND);
        p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        if (mask) {
            p_glEnable(GL_STENCIL_TEST);
            p_glStencilMask(1);
            p_glStencilFunc(GL_ALWAYS, 1, 1);
            p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        } else {
            p_glDisable(GL_STENCIL_TEST);
            // This draw changed alpha with the stencil test off, so the stencil no longer matches
            // it.
            g_glr.stencil_valid = 0;
        }
        set_pass(0, 4);
        draw_all();
        return;
    }
    // Two passes: opaque bit-15-clear texels, then blended bit-15 texels.
    const int mode = s_tb_semi == 4 ? -1 : s_tb_semi;
    p_glDisable(GL_BLEND);
    apply_mask_stencil(mask, 0);
    set_pass(1, mode < 0 ? 0 : mode);
    draw_all();
    apply_psx_blend(mode < 0 ? 0 : mode);
    apply_bit15_stencil();
    set_pass(2, mode < 0 ? 0 : mode);
    draw_all();
}

// Replays the vertices already in the stream, so wide_pass needs no second upload.
void draw_passes_again(void* first) { tex_batch_draw_passes(*static_cast<GLint*>(first)); }

// Smallest and largest x of the batch's vertices.
void batch_x_range(float* lo, float* hi) {
    *lo = *hi = s_tb[0];
    for (int i = 1; i < s_tb_n; i++) {
        *lo = std::min(*lo, s_tb[i * k_tb_floats]);
        *hi = std::max(*hi, s_tb[i * k_tb_floats]);
    }
}

// Limits and vertex coordinates of one rectangle axis from c_start to c_end.
void rect_axis(int c_start, int c_end, int* lim_lo, int* lim_hi, float* v_start, float* v_end) {
    int lo = std::min(c_start, c_end), hi = std::max(c_start, c_end);
    // The end coordinate is exclusive: 0 to 16 gives limits 0..15. Mirrored, 15 to -1 also gives
    // 0..15, and the bump makes the vertices 16 and 0, so the first pixel centre, at 15.5, still
    // reads texel 15.
    if (c_end > c_start && lo < hi) hi--;
    if (c_end < c_start && lo < hi) lo++;
    // A span across a 256 boundary wraps: 250..260 would become 250..4, so the whole page is
    // allowed instead.
    if ((lo >> 8) == (hi >> 8)) {
        *lim_lo = lo & 255;
        *lim_hi = hi & 255;
    } else {
        *lim_lo = 0;
        *lim_hi = 255;
    }
    const int bump = c_end < c_start ? 1 : 0;
    *v_start = static_cast<float>(c_start + bump);
    *v_end = static_cast<float>(c_end + bump);
}

}  // namespace

void gl_tri_uv_limits(const int* x, const int* y, int* c, int* lim_lo, int* lim_hi) {
    const int64_t area = int64_t{x[1] - x[0]} * (y[2] - y[0]) - int64_t{x[2] - x[0]} * (y[1] - y[0]);
    int lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
    if (area != 0) {
        // cx and cy are the coordinate's slopes along x and y, times the area; only their sign
        // matters, so a negative area flips it. g is nonzero only when the coordinate changes
        // along just one screen axis. For corners (0,0), (16,0), (0,16) with c = 16, 0, 16, cx is
        // -256 and cy 0, so c becomes 17, 1, 17 and the limits 1..16.
        const int64_t cx = int64_t{c[0]} * (y[1] - y[2]) + int64_t{c[1]} * (y[2] - y[0]) + int64_t{c[2]} * (y[0] - y[1]);
        const int64_t cy = int64_t{c[0]} * (x[2] - x[1]) + int64_t{c[1]} * (x[0] - x[2]) + int64_t{c[2]} * (x[1] - x[0]);
        const int64_t g = cx == 0 ? cy : cy == 0 ? cx : 0;
        const int64_t gp = area > 0 ? g : -g;
        if (gp > 0 && lo < hi) hi--;
        if (gp < 0) {
            if (lo < hi) lo++;
            for (int i = 0; i < 3; i++) c[i]++;
        }
    }
    if ((lo >> 8) == (hi >> 8)) {
        *lim_lo = lo & 255;
        *lim_hi = hi & 255;
    } else {
        *lim_lo = 0;
        *lim_hi = 255;
    }
}

void flush_tex_batch() {
    if (s_tb_n == 0 || !gl_active()) return;
    const uint64_t t0 = gl_perf_now_ns();
    gl_bind_context();
    g_gl_batch_total++;
    hr_begin();
    const GlProgram& p = g_glr.tex;
    p_glUseProgram(p.id);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, g_glr.raw_tex);
    if (p.u_vram >= 0) p_glUniform1i(p.u_vram, 0);
    if (p.u_twin >= 0) p_glUniform4i(p.u_twin, s_tb_twin[0], s_tb_twin[1], s_tb_twin[2], s_tb_twin[3]);
    if (p.u_maskset >= 0) p_glUniform1i(p.u_maskset, s_tb_mask);
    if (p.u_filter >= 0) p_glUniform1i(p.u_filter, s_tb_filter);
    p_glBindVertexArray(g_glr.tex_vao);
    const GLint first = gl_stream_vertices(&s_tex_stream, s_tb, static_cast<GLsizeiptr>(s_tb_n * k_tb_floats * sizeof(float)),
                                           k_tb_floats * sizeof(float));
    tex_batch_draw_passes(first);
    if (g_glw.cur) {
        float lo = 0, hi = 0;
        batch_x_range(&lo, &hi);
        GLint again = first;
        wide_pass(p, lo, hi, s_tb_gate, s_tb_gate == 0, draw_passes_again, &again);
    }
    // Cleared only now, since the passes, their wide repeat and batch_x_range all read the count.
    s_tb_n = 0;
    restore_draw_state();
    gl_perf_batch_done(t0);
}

int gl_tex_batch_vertices() { return s_tb_n; }

void gl_textured_reset() {
    s_tex_stream = GlStream{g_glr.tex_vbo, 0};
    s_tb_n = 0;
    s_tb_semi = -1;
    s_tb_gate = 0;
}

void gpu_textured_triangle(const GlTexPrim& t) {
    g_gl_scene_prims_tex++;
    const int page_x = (t.texpage & 15) * 64, page_y = ((t.texpage >> 4) & 1) * 256;
    const int depth = std::min((t.texpage >> 7) & 3, 2);
    flush_cpu_upload();
    // A page is 256 texels wide, which takes 64, 128 or 256 VRAM words at 4, 8 or 16 bits per
    // texel.
    const int page_w = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    bool needs_pack = pack_meets_wrapped(page_x, page_y, page_w, 256);
    // Only indexed depths read a palette: one row of 16 or 256 words.
    if (!needs_pack && depth < 2)
        needs_pack = pack_meets_wrapped(t.clut_x & 1023, t.clut_y & 511, depth == 0 ? 16 : 256, 1);
    if (needs_pack) {
        flush_batches();
        pack_flush();
    }
    mark_prim_dirty(t.x, t.y, 3, g_gld.pc_valid);
    flush_flat_batch();
    const int gate = wide_prim_gate(t.x, 3, 0);

    if (t.mode < 0) {
        if (s_tb_n == 0) {
            take_key(-1, gate);
        } else {
            // The first mismatch found is the one counted.
            const int reason = s_tb_semi != -1              ? R_BATCH_SEMI
                               : s_tb_mask != g_gld.mask_set ? R_MASK
                               : s_tb_filter != g_gld.tex_filter ? R_FILTER
                               : s_tb_gate != gate          ? R_GATE
                               : !window_matches()          ? R_WINDOW
                                                            : -1;
            if (reason >= 0) flush_for(static_cast<Reason>(reason));
            if (s_tb_n > k_tb_cap - 3) flush_for(R_CAPACITY);
            if (s_tb_n == 0) take_key(-1, gate);
        }
    } else {
        if (s_tb_n) flush_for(R_SEMI_PRIM);
        // Mode 2 subtracts, and one blend equation can't subtract some texels while replacing
        // others, so it takes two passes. So does any mode while the mask check is on.
        take_key(!g_gld.mask_check && t.mode != 2 ? 4 : t.mode, gate);
    }

    // Shifted by one so that 0 means opaque in the shader.
    const float semi = t.mode < 0 ? 0.0f : static_cast<float>(t.mode + 1);
    float* v = s_tb + s_tb_n * k_tb_floats;
    for (int i = 0; i < 3; i++, v += k_tb_floats) {
        const float q = g_gld.pq_valid ? g_gld.pq[i] : 0.0f;
        const float vals[k_tb_floats] = {t.x[i],
                                         t.y[i],
                                         t.u[i],
                                         t.v[i],
                                         t.col[i * 3],
                                         t.col[i * 3 + 1],
                                         t.col[i * 3 + 2],
                                         1.0f,
                                         static_cast<float>(page_x),
                                         static_cast<float>(page_y),
                                         static_cast<float>(t.clut_x),
                                         static_cast<float>(t.clut_y),
                                         static_cast<float>(depth),
                                         static_cast<float>(t.raw),
                                         static_cast<float>(t.lim[0]),
                                         static_cast<float>(t.lim[1]),
                                         static_cast<float>(t.lim[2]),
                                         static_cast<float>(t.lim[3]),
                                         semi,
                                         q};
        std::copy(vals, vals + k_tb_floats, v);
    }
    s_tb_n += 3;
    // Drawn alone so that overlapping semi-transparent triangles blend over each other in order.
    if (t.mode >= 0) flush_tex_batch();
}

void gl_rect_uv(int u0, int v0, int u1, int v1, int lim[4], float uv[4]) {
    rect_axis(u0, u1, &lim[0], &lim[2], &uv[0], &uv[2]);
    rect_axis(v0, v1, &lim[1], &lim[3], &uv[1], &uv[3]);
}
