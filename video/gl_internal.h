// State shared by the OpenGL renderer's files: the context, render targets,
// programs with their uniform locations, and the CPU/GPU coherence flags.
// Private to video/.
#pragma once
#include <cstdint>

#include "video/gl_api.h"

struct GlProgram {
    GLuint id;
    // Uniform locations, -1 when the program has no such uniform.
    GLint u_shift, u_xoff, u_xhalf, u_xscale, u_xcenter;
    GLint u_vram, u_semipass, u_semimode, u_twin, u_maskset, u_filter;
    GLint u_src, u_stp_pass, u_src_div, u_src_off;
    GLint u_hr, u_scale;
    GLint u_tex, u_uv_rect, u_tex_size, u_sharp_scale, u_sharp, u_scanline, u_scanline_strength,
        u_scanline_lines, u_scanline_scale, u_prev, u_curr, u_alpha, u_blend_mode;
};

struct GlRenderer {
    SDL_Window* window;
    SDL_GLContext ctx;
    int scale;          // internal scale S of the live context
    int req_scale;      // S for the next context
    int swap_interval;  // requested swap interval
    int raster_ok;      // GL rasterization is running
    uint16_t* vram;     // the CPU copy

    GLuint hr_tex, hr_fbo, hr_rb;
    GLuint raw_tex, raw_fbo;
    GLuint scratch_tex, scratch_fbo;
    GLuint up_tex, present_tex, interp_tex[3];
    GLuint geo_vao, geo_vbo, tex_vao, tex_vbo, blit_vao, blit_vbo, present_vao, empty_vao;
    GlProgram present, interp, geo, tex, blit, pack, stencil;

    int gpu_dirty;       // the GPU copy holds drawing the CPU copy lacks
    int cpu_auth_dual;   // the CPU copy is authoritative (software rasterizer runs too)
    int stencil_valid;   // stencil bit 0 equals alpha everywhere
};

extern GlRenderer g_glr;

// Backend state the GPU core sets (gl_backend.cpp).
struct GlDrawState {
    int semi_en, semi_mode;
    int mask_set, mask_check;
    int tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
    int mod_r, mod_g, mod_b, mod_raw;
    int tex_filter;
    int area_x1, area_y1, area_x2, area_y2;
    int pc_valid;
    float pc_x[3], pc_y[3];
    int pq_valid;
    float pq[3];
};
extern GlDrawState g_gld;

// Makes the renderer's context current (another context may share the window).
void gl_bind_context();
// GL rasterization runs and a context exists.
inline bool gl_active() { return g_glr.raster_ok && g_glr.ctx; }

// An inclusive VRAM rectangle that grows to the bounding box of what it takes.
struct GlRect {
    int x1, y1, x2, y2, valid;
};
inline void gl_rect_grow(GlRect* r, int x1, int y1, int x2, int y2) {
    if (!r->valid) {
        *r = GlRect{x1, y1, x2, y2, 1};
        return;
    }
    r->x1 = x1 < r->x1 ? x1 : r->x1;
    r->y1 = y1 < r->y1 ? y1 : r->y1;
    r->x2 = x2 > r->x2 ? x2 : r->x2;
    r->y2 = y2 > r->y2 ? y2 : r->y2;
}

// ---- shaders (gl_shaders.cpp)
GLuint compile_shader(GLenum type, const char* source);
GLuint build_program_ex(const char* vertex_source, const char* fragment_source, int dual_source);
// Builds the seven programs and looks up their uniforms; 0 on failure.
int gl_build_programs();
// Looks up every uniform of p by name.
void gl_lookup_uniforms(GlProgram* p);

// ---- coherence (gl_coherence.cpp)
enum GlCohKind : uint8_t {
    GL_COH_FLUSH = 1, GL_COH_FILL, GL_COH_COPY_SRC, GL_COH_COPY, GL_COH_DRAW, GL_COH_PACK,
    GL_COH_ENSURE, GL_COH_PRESENT, GL_COH_UPLOAD, GL_COH_PEEK, GL_COH_DIFF
};
void coh_record(int kind, int x1, int y1, int x2, int y2);
void up_add(int x1, int y1, int x2, int y2);
void up_add_transfer(int x, int y, int w, int h);
void up_reset();
int up_pending();
void flush_cpu_upload();
// Grows the pack rectangle (inclusive native coordinates, already clipped).
void pack_grow(int x1, int y1, int x2, int y2);
void pack_invalidate();
int pack_meets(int x1, int y1, int x2, int y2);
void pack_flush();
void ensure_cpu();
// Synchronises the CPU copy before a read (the authority rules).
void gl_sync_cpu_copy();
void mark_prim_dirty(const float* xs, const float* ys, int n, int precise);
void gl_conv_alloc();
void gl_conv_free();
void depth24_reset();

// ---- drawing (gl_draw.cpp, gl_textured.cpp)
void hr_begin();
void apply_psx_blend(int mode);
void restore_draw_state();
// Stencil for drawing with the mask rules: check on = only stencil 0 passes
// and pixels getting bit 15 invert to 1; off = stencil replaced by the new bit.
void apply_mask_stencil(int mask_set, int bit15_pass);
// Stencil for pixels that take bit 15 from their source (bit-15 texels).
void apply_bit15_stencil();
// The blit program reading src_tex at fragment pixel / div, with mask-set.
void use_blit(GLuint src_tex, int div, int mask_set);
// Clears colour, stencil and the raw words of a native rectangle (w x h).
void gl_clear_region(int x, int y, int w, int h);
// Appends vertices to a streaming buffer (bound to GL_ARRAY_BUFFER) and
// returns the index of the first; the buffer is orphaned when full, so a
// draw never waits for the previous one to finish with its vertices.
struct GlStream {
    GLuint vbo;
    GLsizeiptr used;
};
GLint gl_stream_vertices(GlStream* s, const void* data, GLsizeiptr bytes, GLsizeiptr stride);
void flush_flat_batch();
void flush_tex_batch();
inline void flush_batches() {
    flush_flat_batch();
    flush_tex_batch();
}
// Sets bit 0 of the stencil of a W x H target (target pixels) where its alpha
// holds bit 15, and clears it elsewhere.
void rebuild_stencil_of(GLuint fbo, int W, int H);
// The stencil of the high-resolution target and of every wide target, from alpha.
void rebuild_target_stencil();
// Empty batches and fresh vertex streams for a new context.
void gl_draw_reset();
void gl_textured_reset();

// ---- the presenter's dirty blocks (gl_coherence.cpp)
uint64_t* gl_present_dirty_words();
// Dirty marks made since the last take; zeroed when `zero`.
uint64_t gl_present_dirty_marks_take(int zero);

// ---- readers shared with the diagnostics (gl_coherence.cpp)
void gl_pack_state(int out[5]);
void gl_pending_state(int out[5]);
// Native words of the raw target (rows of w words).
void gl_read_raw(int x, int y, int w, int h, uint16_t* out);
extern uint64_t g_gl_scene_prims;      // triangles and lines drawn
extern uint64_t g_gl_scene_prims_tex;  // textured triangles drawn
extern uint64_t g_gl_batch_total;      // textured batches flushed
extern uint64_t g_gl_batch_reason[7];

// ---- 24-bit movie frames (gl_vram_ops.cpp)
void depth24_upload_policy();
void depth24_mark_scanout_band();
// The displayed 24-bit band whose uploads were skipped; 0 when none.
int depth24_skipped_band(GlRect* out);
