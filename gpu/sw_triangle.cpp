// Software triangles: not drawn yet.
#include "gpu/sw_renderer.h"

void sw_draw_flat_triangle(int, int, int, int, int, int, uint16_t) {}
void sw_draw_gouraud_triangle(int, int, uint16_t, int, int, uint16_t, int, int, uint16_t) {}
void sw_draw_textured_triangle(int, int, int, int, int, int, int, int, int, int, int, int, uint16_t, uint16_t,
                               uint16_t) {}
void sw_draw_shaded_textured_triangle(int, int, int, int, uint32_t, int, int, int, int, uint32_t, int, int, int, int,
                                      uint32_t, uint16_t, uint16_t, uint16_t, int) {}
