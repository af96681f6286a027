// Wide targets of native-wide output in the OpenGL renderer: up to four
// surfaces wider than the displayed frame, one per display base x, and the
// second draw of each primitive into the current one. Private to video/.
#pragma once
#include <cstdint>

#include "video/gl_internal.h"

struct GlWide {
    int w = 0;         // wide width in native pixels (0: widescreen off)
    int off = 0;       // margin on each side; the canonical width is w - 2 * off
    GLuint cur = 0;    // framebuffer of the current wide target (0: none)
    int cur_base = 0;  // its base x
    int fast = 1;      // primitives inside the canonical region are only copied in
    int suppress = 0;  // the flat batch being flushed gets no widescreen pass
    int ablate = 0;    // diagnostic ablation 0..3
    uint64_t bdg_applied = 0, bdg_prims = 0;  // backdrop stretches of this frame
};
extern GlWide g_glw;

inline int wide_canonical_w() { return g_glw.w - 2 * g_glw.off; }

// Widescreen state of a new (or gone) context: width 0, every slot free.
void wide_reset();
// The target of base, made on first use; 0 when none can be had.
GLuint wide_fbo_for(int base);
// The existing target of base (texture in *tex); 0 when there is none.
GLuint wide_find(int base, GLuint* tex);
void wide_free_all();
// Rebuilds the mask-bit stencil of every existing wide target from its alpha.
void wide_rebuild_stencil();
// Copies the canonical centre from the high-resolution target (fast path).
void wide_blit_center(GLuint target, int base);
// Counters published at every present, then the GPU core's gate snapshot.
void gl_perf_present_enter();

// Backdrop gate of a primitive being added (0 none, 1 uniform stretch,
// 2 margins only); `line` picks the rule of lines.
int wide_prim_gate(const float* xs, int n, int line);
// Repeats a batch that was just drawn into the high-resolution target in the
// current wide target. `fast_test` allows the canonical-region skip for the
// x range [x_min, x_max]; `draw(ctx)` issues the batch's draw calls again.
void wide_pass(const GlProgram& p, float x_min, float x_max, int gate, int fast_test, void (*draw)(void*), void* ctx);
// A flat rectangle from x of width w that covers the canonical frame of the
// current wide target; the flat batch is flushed when it does.
int wide_full_width_begin(int x, int w);
// After such a rectangle's two triangles were added: flushes them without a
// widescreen pass and draws rows y..y+h across the whole wide target.
void wide_full_width_band(int y, int h, uint16_t color);
