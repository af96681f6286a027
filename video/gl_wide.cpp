// Wide targets of native-wide output: four slots made on demand per display
// base x and never evicted, their clears, the canonical centre copied in from
// the high-resolution target, and their read-back for the software path.
#include <algorithm>
#include <cmath>

#include "gpu/gpu_ws_backdrop.h"
#include "video/gl_backend_ops.h"
#include "video/gl_perf.h"
#include "video/gl_renderer.h"
#include "video/gl_wide.h"

// Manages a small pool of framebuffers, each tied to one display base x, that receive native-wide
// drawing. wide_fbo_for returns the target of a base or builds one in the first free slot; with
// every slot taken, a new base gets 0. glb_wide_set_target stores the result in g_glw.cur, which
// the widescreen pass draws into, and a change of width frees the pool because the textures are
// sized by it. Read-back goes through ready_for_read, which flushes drawing and uploads and copies
// the centre in before a pixel is read.
GlWide g_glw;

// A snapshot taken by gl_perf_present_enter, which then zeroes the running counters in g_glw for
// the next frame.
uint64_t g_bdg_applied = 0, g_bdg_prims = 0;
int g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0, g_bdg_off = 0;

int make_fbo(GLuint* fbo, GLuint texture, GLuint depth_stencil_rb);

namespace {

constexpr int k_slots = 4;

struct WideSlot {
    GLuint fbo = 0, tex = 0, rb = 0;
    // A slot is free when fbo is 0; base is compared only for slots that have one.
    int base = -1;
};
WideSlot s_wide[k_slots];

// Each handle is tested on its own, so a slot whose construction failed halfway can be passed in
// too.
void delete_slot(WideSlot* s) {
    if (s->fbo) p_glDeleteFramebuffers(1, &s->fbo);
    if (s->tex) p_glDeleteTextures(1, &s->tex);
    if (s->rb) p_glDeleteRenderbuffers(1, &s->rb);
    *s = WideSlot{};
}

// Clears rows [r0, r1) and columns [c0, c1) of a target (target pixels) to a
// 15-bit colour, with its mask bit in the stencil.
void clear_box(GLuint fbo, int c0, int c1, int r0, int r1, uint16_t c) {
    // An empty range must not reach glScissor, which rejects negative sizes and would leave the
    // previous box in force for the clear.
    if (c1 <= c0 || r1 <= r0) return;
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(c0, r0, c1 - c0, r1 - r0);
    // glClear obeys the colour and stencil masks, so whatever drawing left there is opened up
    // first; restore_draw_state puts the drawing state back.
    p_glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glStencilMask(0xFF);
    // Red sits in the lowest five bits. Bit 15 goes to alpha as well as to the stencil, so 0x801F
    // clears to red 1, alpha 1, stencil 1; wide_rebuild_stencil relies on that copy in alpha.
    p_glClearColor(static_cast<float>(c & 31) / 31.0f, static_cast<float>((c >> 5) & 31) / 31.0f,
                   static_cast<float>((c >> 10) & 31) / 31.0f, (c & 0x8000) ? 1.0f : 0.0f);
    p_glClearStencil((c >> 15) & 1);
    p_glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    restore_draw_state();
}

// Rows of a target as 32-bit ARGB with alpha 255; row i lands at out + i * stride bytes.
void read_rows(GLuint fbo, int width, int r0, int rows, uint32_t* out, int64_t stride) {
    p_glFinish();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int i = 0; i < rows; i++) {
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + i * stride);
        p_glReadPixels(0, r0 + i, width, 1, GL_BGRA, GL_UNSIGNED_BYTE, row);
        // Alpha holds the mask bit rather than opacity, so it is overwritten with 255.
        for (int x = 0; x < width; x++) row[x] |= 0xFF000000u;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// The target of base after the pending drawing and the centre copy; 0 when
// there is none.
GLuint ready_for_read(int base) {
    if (!gl_active() || g_glw.w <= 0) return 0;
    GLuint tex = 0;
    const GLuint fbo = wide_find(base, &tex);
    if (!fbo) return 0;
    gl_bind_context();
    // Both batches: a queued flat batch belongs to the picture as much as a textured one.
    flush_batches();
    // Uploads go into the high-resolution target before the centre is copied from it, or the copy
    // would miss them.
    flush_cpu_upload();
    wide_blit_center(fbo, base);
    return fbo;
}

}  // namespace

// Forgets the handles without deleting them, as fits a context that is new or gone. With a live
// context wide_free_all must run first or the objects leak. The fast and ablate settings outlive
// the reset.
void wide_reset() {
    for (WideSlot& s : s_wide) s = WideSlot{};
    const int fast = g_glw.fast, ablate = g_glw.ablate;
    g_glw = GlWide{};
    g_glw.fast = fast;
    g_glw.ablate = ablate;
}

GLuint wide_find(int base, GLuint* tex) {
    if (g_glw.w <= 0) return 0;
    for (const WideSlot& s : s_wide)
        if (s.fbo && s.base == base) {
            if (tex) *tex = s.tex;
            return s.fbo;
        }
    return 0;
}

GLuint wide_fbo_for(int base) {
    if (const GLuint fbo = wide_find(base, nullptr)) return fbo;
    if (g_glw.w <= 0) return 0;
    for (WideSlot& s : s_wide) {
        if (s.fbo) continue;
        // The size follows from scale and width: at scale 2 and width 426 the target is 852 by
        // 1024.
        const int S = g_glr.scale, W = g_glw.w * S, H = 512 * S;
        p_glGenTextures(1, &s.tex);
        p_glBindTexture(GL_TEXTURE_2D, s.tex);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        p_glGenRenderbuffers(1, &s.rb);
        p_glBindRenderbuffer(GL_RENDERBUFFER, s.rb);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
        // On failure the partly built slot is deleted, which leaves it free for a later attempt.
        if (!make_fbo(&s.fbo, s.tex, s.rb)) {
            p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
            delete_slot(&s);
            return 0;
        }
        // glTexImage2D with a null pointer leaves the contents undefined, so colour and stencil
        // are set to 0 before the slot is given a base.
        clear_box(s.fbo, 0, W, 0, H, 0);
        s.base = base;
        gl_perf_count_target_made();
        return s.fbo;
    }
    return 0;
}

void wide_free_all() {
    for (WideSlot& s : s_wide) delete_slot(&s);
    g_glw.cur = 0;
}

void wide_rebuild_stencil() {
    const int S = g_glr.scale;
    for (const WideSlot& s : s_wide)
        if (s.fbo) rebuild_stencil_of(s.fbo, g_glw.w * S, 512 * S);
}

void wide_blit_center(GLuint target, int base) {
    const int cw = wide_canonical_w();
    // Needed in fast mode alone: there wide_pass skips primitives inside the canonical region, so
    // the centre is filled by this copy.
    if (!g_glw.fast || g_glw.w <= 0 || cw <= 0 || base < 0 || base > 1023) return;
    // A canonical frame reaching past VRAM's right edge copies what VRAM has.
    const int n = std::min(cw, 1024 - base), S = g_glr.scale;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    // A scissor box left enabled would clip the blit's destination.
    p_glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(base * S, 0, (base + n) * S, 512 * S, g_glw.off * S, 0, (g_glw.off + n) * S, 512 * S,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_perf_present_enter() {
    g_bdg_applied = g_glw.bdg_applied;
    g_bdg_prims = g_glw.bdg_prims;
    g_glw.bdg_applied = g_glw.bdg_prims = 0;
    g_bdg_cur = g_glw.cur ? 1 : 0;
    g_bdg_base = g_glw.cur_base;
    g_bdg_w = g_glw.w;
    g_bdg_off = g_glw.off;
    psx_ws_dbg_gate_frame_snapshot();
}

// ---- backend slots

void glb_wide_configure(int width, int offset) {
    if (!gl_active()) return;
    gl_bind_context();
    // Queued textured drawing belongs to the target that is current now, so it is flushed before
    // that target can be freed or resized.
    flush_tex_batch();
    if (width <= 0) {
        wide_free_all();
        g_glw.w = g_glw.off = 0;
        return;
    }
    // A new offset alone keeps the targets, since their size depends on the width and not on the
    // margin.
    if (width != g_glw.w) wide_free_all();
    g_glw.w = width;
    g_glw.off = offset;
}

void glb_wide_set_target(int base) {
    if (!gl_active()) {
        g_glw.cur = 0;
        return;
    }
    gl_bind_context();
    flush_tex_batch();
    // This can be 0 when the pool is full or creation fails; wide_pass then returns at once and
    // the frame is drawn in the canonical target alone.
    g_glw.cur = wide_fbo_for(base);
    g_glw.cur_base = base;
    gl_perf_count_wide_set();
}

void glb_wide_disable_target() {
    flush_tex_batch();
    g_glw.cur = 0;
}

void glb_wide_clear(int base, int y, int h, uint16_t color) {
    if (!gl_active() || g_glw.ablate == 1) return;
    gl_bind_context();
    flush_tex_batch();
    const GLuint fbo = wide_fbo_for(base);
    if (!fbo) return;
    const int S = g_glr.scale;
    // Rows are clamped to the target: at scale 2, y -8 and h 240 clear rows 0 to 464.
    clear_box(fbo, 0, g_glw.w * S, std::max(0, y * S), std::min((y + h) * S, 512 * S), color);
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t color, int sides) {
    if (!gl_active() || g_glw.ablate == 1) return;
    gl_bind_context();
    flush_tex_batch();
    const GLuint fbo = wide_fbo_for(base);
    const int S = g_glr.scale, W = g_glw.w * S, e = g_glw.off * S;
    // Margins that meet or overlap leave no centre between them, so nothing is cleared.
    if (!fbo || g_glw.off <= 0 || 2 * e >= W) return;
    const int r0 = std::max(0, y * S), r1 = std::min((y + h) * S, 512 * S);
    // Bit 0 of sides picks the left margin and bit 1 the right. At scale 2, width 426 and margin
    // 53 these are columns 0 to 106 and 746 to 852.
    if (sides & 1) clear_box(fbo, 0, e, r0, r1, color);
    if (sides & 2) clear_box(fbo, W - e, W, r0, r1, color);
}

int glb_render_wide_display(uint32_t* out, int stride, int base, int y, int h) {
    const GLuint fbo = ready_for_read(base);
    if (!fbo || !out) return 0;
    const int S = g_glr.scale, start = std::max(0, y * S);
    // Cut at the target's lower edge: at scale 1, y 500 with h 240 gives 12 rows.
    const int rows = std::min(h * S, 512 * S - start);
    if (rows <= 0) return 0;
    read_rows(fbo, g_glw.w * S, start, rows, out, stride);
    return g_glw.w * S * rows;
}

int glb_wide_dump_full(uint32_t* out, int max_pixels, int* out_w, int* out_h, int base) {
    // Without room for a row nothing is read: the buffer's size is all we know of it.
    if (!out || max_pixels <= 0) return 0;
    const GLuint fbo = ready_for_read(base);
    if (!fbo) return 0;
    const int S = g_glr.scale, width = g_glw.w * S;
    // Only whole rows are written: room for 100000 pixels at width 426 gives 234 rows.
    const int rows = std::min(512 * S, max_pixels / width);
    if (rows <= 0) return 0;
    read_rows(fbo, width, 0, rows, out, int64_t{width} * 4);
    if (out_w) *out_w = width;
    if (out_h) *out_h = rows;
    return width * rows;
}

void gl_renderer_set_wide_fast(int on) { g_glw.fast = on ? 1 : 0; }
int gl_renderer_get_wide_fast() { return g_glw.fast; }
void gl_renderer_set_ws_ablate(int mode) { g_glw.ablate = mode >= 0 && mode <= 3 ? mode : 0; }
int gl_renderer_get_ws_ablate() { return g_glw.ablate; }
