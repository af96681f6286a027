// Software rectangles and lines: not drawn yet.
#include "gpu/sw_renderer.h"

void sw_draw_flat_rect(int, int, int, int, uint16_t) {}
void sw_draw_textured_rect(int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void sw_draw_textured_rect_scaled(int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void sw_draw_line(int, int, int, int, uint16_t) {}
void sw_draw_shaded_line(int, int, uint16_t, int, int, uint16_t) {}
