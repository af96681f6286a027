// The OpenGL presenter's settings that the start-up hands over.
#pragma once

void gl_renderer_set_cpu_auth_dual(int on);
void gl_renderer_set_scanlines(int on, float strength);
// 4:3 when either term is not positive.
void gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_set_wide_fast(int on);
void gl_renderer_shutdown();
