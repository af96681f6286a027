// Software wide surfaces: none are made yet, so drawing never reaches one.
#include <cstdlib>

#include "gpu/sw_renderer.h"

int32_t g_wide_w = 0, g_wide_off = 0;
int32_t g_wide_base[SW_WIDE_SURFACES] = {-1, -1, -1, -1};
uint16_t* g_wide_surf[SW_WIDE_SURFACES];
uint16_t* g_wide_cur = nullptr;
int32_t g_wide_cur_base = 0;

void sw_wide_free_all() {
    for (int i = 0; i < SW_WIDE_SURFACES; i++) {
        std::free(g_wide_surf[i]);
        g_wide_surf[i] = nullptr;
        g_wide_base[i] = -1;
    }
    g_wide_cur = nullptr;
}

void sw_wide_configure(int, int) {}
void sw_wide_set_target(int) {}
void sw_wide_disable_target() { g_wide_cur = nullptr; }
void sw_wide_clear(int, int, int, uint16_t) {}
void sw_wide_clear_margins(int, int, int, uint16_t, int) {}
int sw_render_wide_display(uint32_t*, int, int, int, int) { return 0; }
int sw_wide_dump_full(uint32_t*, int, int*, int*, int) { return 0; }
