// The scan-line switch and strength of the OpenGL presenter as the debug
// server reads and changes them: the presenter's settings (g_video_scanlines,
// g_video_scanline_strength) and the presenter itself kept in step.
#pragma once

// Switch = on != 0; the strength is kept only when within 0..1, otherwise the
// stored one stays. Returns what the presenter answers (0 while no OpenGL
// presenter is up).
int psx_video_set_scanlines(int on, float strength);
// The switch (0/1); the strength goes to out_strength when it is not null.
int psx_video_get_scanlines(float* out_strength);
