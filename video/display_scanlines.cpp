/*
 * Keeps the scanline switch and strength in shared video globals and hands both to the OpenGL
 * presenter, whose result the setter returns.
 */
#include "video/display_scanlines.h"

#include "video/gl_presenter.h"
#include "video/presenter_settings.h"

int psx_video_set_scanlines(int on, float strength) {
    g_video_scanlines = on != 0 ? 1 : 0;
    // A strength outside 0 to 1, or NaN, keeps the old one; the switch still takes effect.
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
    return gl_presenter().set_scanlines(g_video_scanlines, g_video_scanline_strength);
}

int psx_video_get_scanlines(float* out_strength) {
    if (out_strength) *out_strength = g_video_scanline_strength;
    return g_video_scanlines ? 1 : 0;
}
