// The OpenGL presenter's entry table and its inert defaults.
#include "video/gl_presenter.h"

#include <initializer_list>

namespace {

// Holds the table of function pointers through which the presenter is called, and the do-nothing
// functions that fill it until a real one is installed. Installing copies the entries one by one
// and puts the default in place of each null, so callers can call through any entry without
// testing it. Passing a null table goes back to the defaults.
void none() {}
void none_i(int) {}
int zero() { return 0; }
int zero_wide(int, int, int, int) { return 0; }
void none_vram(int, int, int, int, int, int) {}
void none_present(const uint32_t*, int, int, int, int, int) {}
void none_aspect(int, int) {}
int zero_scanlines(int, float) { return 0; }
// Writes zeros rather than leaving the outputs untouched, so a caller reads defined values even
// with no presenter installed.
void none_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int* force_remaining) {
    for (uint64_t* v : {skips, swaps, dirty_marks})
        if (v) *v = 0;
    if (force_remaining) *force_remaining = 0;
}
int zero_rect_dirty(int, int, int, int) { return 0; }
// The array bound in the parameter is not enforced: the caller must supply room for
// GL_UPLOAD_DIAG_COUNT values.
void none_upload_diag(uint64_t out[GL_UPLOAD_DIAG_COUNT]) {
    for (int i = 0; i < GL_UPLOAD_DIAG_COUNT; ++i) out[i] = 0;
}

// Initialised by position, so the order must follow the struct. Several entries share a signature,
// and swapping those would still compile.
constexpr GlPresenterOps k_defaults{none,           none,           none_i,         zero,           zero_wide,
                                    none_vram,      none,           none_i,         none_present,   none,
                                    none_aspect,    zero_scanlines, none_probe_take, zero_rect_dirty,
                                    none_upload_diag};
GlPresenterOps s_ops = k_defaults;

template <typename F>
void keep(F& slot, F given, F fallback) {
    // A null falls back to the default, not to the entry of a previously installed table.
    slot = given ? given : fallback;
}

}  // namespace

// Refers to the live table, so a reference kept by a caller sees later installs.
const GlPresenterOps& gl_presenter() { return s_ops; }

void gl_presenter_set_ops(const GlPresenterOps* ops) {
    if (!ops) {
        s_ops = k_defaults;
        return;
    }
    // Each entry needs its own line here; one left out would silently keep its old value when a
    // table is installed.
    keep(s_ops.present_blank, ops->present_blank, k_defaults.present_blank);
    keep(s_ops.flush_cpu_uploads, ops->flush_cpu_uploads, k_defaults.flush_cpu_uploads);
    keep(s_ops.set_interpolation_suspended, ops->set_interpolation_suspended, k_defaults.set_interpolation_suspended);
    keep(s_ops.interpolation_owns_cadence, ops->interpolation_owns_cadence, k_defaults.interpolation_owns_cadence);
    keep(s_ops.present_wide_fbo, ops->present_wide_fbo, k_defaults.present_wide_fbo);
    keep(s_ops.present_vram, ops->present_vram, k_defaults.present_vram);
    keep(s_ops.sync_cpu, ops->sync_cpu, k_defaults.sync_cpu);
    keep(s_ops.set_fmv_filter, ops->set_fmv_filter, k_defaults.set_fmv_filter);
    keep(s_ops.present, ops->present, k_defaults.present);
    keep(s_ops.present_hold_last, ops->present_hold_last, k_defaults.present_hold_last);
    keep(s_ops.set_display_aspect, ops->set_display_aspect, k_defaults.set_display_aspect);
    keep(s_ops.set_scanlines, ops->set_scanlines, k_defaults.set_scanlines);
    keep(s_ops.present_probe_take, ops->present_probe_take, k_defaults.present_probe_take);
    keep(s_ops.present_rect_dirty, ops->present_rect_dirty, k_defaults.present_rect_dirty);
    keep(s_ops.upload_diag, ops->upload_diag, k_defaults.upload_diag);
}
