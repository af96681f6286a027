// The aspect cone's geometry: whether a point lies in a view cone widened
// horizontally by a margin, and the widening of a Q12 half-angle.
#pragma once
#include <cstdint>

// (a, b, c) is the point relative to the camera; (fa, fb) the horizontal and fc
// the vertical part of the forward vector; T the cosine of the half-angle in
// 1024ths (1..1023). The horizontal limit is widened by (160 + margin) / 160.
int psx_ws_aspect_cone_contains(int32_t a, int32_t b, int32_t c, int32_t fa, int32_t fb, int32_t fc, int32_t T,
                                int32_t margin);
// A half-angle in 4096-per-turn units widened for margin pixels per side;
// 1..1023 for a widened angle, the angle itself without a margin.
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin);
