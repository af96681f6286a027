// One textured triangle as the GL backend queues it (private to video/).
#pragma once
#include <cstdint>

#include "video/gl_api.h"

struct GlTexPrim {
    float x[3], y[3];  // positions (precise ones when given)
    float u[3], v[3];  // texture coordinates, limits rule applied
    float col[9];      // vertex colours, 0..1
    int lim[4];        // u min, v min, u max, v max
    int texpage, clut_x, clut_y, raw;
    int mode;  // semi-transparency mode, -1 opaque
};

// Limits of one texture coordinate over a triangle; bumps c by one where the
// coordinate falls across the screen.
void gl_tri_uv_limits(const int* x, const int* y, int* c, int* lim_lo, int* lim_hi);
// Limits and vertex coordinates of a rectangle's texture span.
void gl_rect_uv(int u0, int v0, int u1, int v1, int lim[4], float uv[4]);
void gpu_textured_triangle(const GlTexPrim& t);
int gl_tex_batch_vertices();
int gl_flat_batch_vertices();
void gl_geo_triangle(const float* xs, const float* ys, const float* cols);
void gl_geo_line(const float* xs, const float* ys, uint16_t c0, uint16_t c1);
// Streams n flat vertices (x, y, r, g, b, a) with the flat program bound;
// returns the first vertex's index.
GLint gl_geo_stream(const float* v, int n);
void gl_color15(uint16_t c, float* out);
void gl_fill(int x, int y, int w, int h, uint16_t c);
void gl_copy(int sx, int sy, int dx, int dy, int w, int h);
