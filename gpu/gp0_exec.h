// Decoding rules and hand-offs that the GP0 command interpreter shares with the
// quad and rectangle executors. Private to the GPU module.
#pragma once
#include <cstdint>

#include "gpu/gpu_regs.h"

static inline int32_t gp0_vx(uint32_t word) { return static_cast<int32_t>((word & 0x7FFu) ^ 0x400u) - 0x400; }
static inline int32_t gp0_vy(uint32_t word) { return gp0_vx(word >> 16); }
static inline uint16_t gp0_clut_x(uint32_t uv) { return static_cast<uint16_t>(((uv >> 16) & 0x3Fu) * 16u); }
static inline uint16_t gp0_clut_y(uint32_t uv) { return static_cast<uint16_t>((uv >> 22) & 0x1FFu); }
static inline int gp0_semi(uint32_t cmd_word) { return static_cast<int>((cmd_word >> 25) & 1u); }
static inline int gp0_raw(uint32_t cmd_word) { return static_cast<int>((cmd_word >> 24) & 1u); }

// The texpage attribute of a polygon's second texture word: stored into the
// drawing state at once (also for polygons dropped later) and returned.
uint16_t gp0_apply_texpage(uint32_t uv_word);
// The drawing state's texture page, for rectangles.
uint16_t gp0_state_texpage();

// Triangle kinds by their packet layout: vertex word i carries its colour at
// i - 1 (shaded) and its texture word at i + 1 (textured).
enum Gp0TriKind : int { GP0_TRI_FLAT, GP0_TRI_TEXTURED, GP0_TRI_SHADED, GP0_TRI_SHADED_TEXTURED };

// Precise-vertex and (textured kinds) perspective hand-off, then the backend
// call for the triangle of vertex word indices idx at final positions xs, ys.
void gp0_emit_triangle(int kind, const int idx[3], const int32_t xs[3], const int32_t ys[3], uint16_t clut_x,
                       uint16_t clut_y, uint16_t texpage);

void prepare_precise_triangle(int i0, int i1, int i2, const int32_t xs[3], const int32_t ys[3]);
void prepare_texture_triangle(int i0, int i1, int i2);
int draw_area_out_bbox(const int32_t xs[3], const int32_t ys[3]);
void draw_area_host_x_bounds(int32_t* left, int32_t* right);
// Inclusive box test of n points against the draw area (horizontal bounds
// from draw_area_host_x_bounds).
bool gp0_box_outside(const int32_t* xs, const int32_t* ys, int n);
// Half-open rectangle test [x, x + w) x [y, y + h).
bool gp0_rect_outside(int32_t x, int32_t y, int32_t w, int32_t h);
// 1 while native-wide drawing is active (mode 2 and not a 4:3 frame).
bool gp0_native_wide();

// Quad and rectangle executors.
void gp0_exec_mono_quad();
void gp0_exec_textured_quad();
void gp0_exec_shaded_quad();
void gp0_exec_shaded_textured_quad();
void gp0_exec_textured_rect();
void gp0_exec_rect(uint32_t cmd);
int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]);
