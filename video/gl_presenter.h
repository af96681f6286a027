// The OpenGL presenter as the host frame calls it: a table the presenter fills
// when its context is up. Until then every entry is a harmless default, and
// g_gl_active stays 0 so that the host frame presents through SDL.
#pragma once
#include <cstdint>

// Upload work of the GL copy of VRAM since start, counted while
// PSX_RUNTIME_PERF_DIAG is on (the times in host counter ticks).
enum GlUploadDiag {
    GL_UPLOAD_FLUSHES,
    GL_UPLOAD_RECTS,
    GL_UPLOAD_PIXELS,
    GL_UPLOAD_CONVERT_TICKS,
    GL_UPLOAD_TEXTURE_TICKS,
    GL_UPLOAD_DRAW_TICKS,
    GL_UPLOAD_DIAG_COUNT
};

struct GlPresenterOps {
    void (*present_blank)();
    void (*flush_cpu_uploads)();
    void (*set_interpolation_suspended)(int on);
    int (*interpolation_owns_cadence)();
    // 0 when there is no wide target.
    int (*present_wide_fbo)(int x, int y, int h, int aa);
    void (*present_vram)(int x, int y, int w, int h, int aa, int pillarbox);
    void (*sync_cpu)();
    void (*set_fmv_filter)(int filter);
    void (*present)(const uint32_t* pixels, int w, int h, int aa, int pillarbox, int flags);
    void (*present_hold_last)();
    void (*set_display_aspect)(int num, int den);
    int (*set_scanlines)(int on, float strength);
    // Diagnostics of the post-load probe and the cadence line.
    void (*present_probe_take)(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int* force_remaining);
    int (*present_rect_dirty)(int x, int y, int w, int h);
    void (*upload_diag)(uint64_t out[GL_UPLOAD_DIAG_COUNT]);
};

// The table in use (defaults that do nothing until one is installed).
const GlPresenterOps& gl_presenter();
// Installs a table; null entries keep their defaults; null restores them all.
void gl_presenter_set_ops(const GlPresenterOps* ops);
