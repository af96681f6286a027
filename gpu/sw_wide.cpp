// Software wide surfaces for native-wide output: up to four surfaces, one per
// display buffer (VRAM x base), wider than the picture by a margin per side.
#include <algorithm>
#include <cstdlib>

#include "gpu/sw_raster.h"

// Manages extra pixel surfaces, each tied to a base x: clears them, draws tiles into one and
// converts them for display. sw_wide_configure has to set a positive width first, since lookup and
// creation return null without it. sw_wide_set_target then selects the surface held in g_wide_cur,
// which tile drawing uses, while the clear and readout calls find theirs by base.
int32_t g_wide_w = 0, g_wide_off = 0;
int32_t g_wide_base[SW_WIDE_SURFACES] = {-1, -1, -1, -1};
uint16_t* g_wide_surf[SW_WIDE_SURFACES];
// Points at a surface owned by g_wide_surf, so sw_wide_free_all must null it too.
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

// Allocation and row indexing both derive from g_scale here, so surfaces must be freed before
// g_scale changes.
static inline int32_t surf_w() { return g_scale * g_wide_w; }
static inline int32_t surf_h() { return g_scale * 512; }

static uint16_t* find_surface(int base) {
    if (g_wide_w <= 0) return nullptr;
    for (int i = 0; i < SW_WIDE_SURFACES; i++)
        if (g_wide_surf[i] && g_wide_base[i] == base) return g_wide_surf[i];
    return nullptr;
}

// Finds the surface of base or makes a black one in the first free slot; a
// fifth base gets none (nothing is evicted).
static uint16_t* find_or_create(int base) {
    if (g_wide_w <= 0) return nullptr;
    if (uint16_t* s = find_surface(base)) return s;
    for (int i = 0; i < SW_WIDE_SURFACES; i++) {
        if (g_wide_surf[i]) continue;
        g_wide_surf[i] =
            static_cast<uint16_t*>(std::calloc(static_cast<size_t>(surf_w()) * static_cast<size_t>(surf_h()), 2));
        if (!g_wide_surf[i]) return nullptr;
        g_wide_base[i] = base;
        return g_wide_surf[i];
    }
    return nullptr;
}

void sw_wide_configure(int width, int margin) {
    if (width <= 0) {
        sw_wide_free_all();
        g_wide_w = g_wide_off = 0;
        return;
    }
    // The width fixes the surface size, so a change drops all surfaces and the current target; a
    // new margin alone keeps the pixels.
    if (width != g_wide_w) {
        sw_wide_free_all();
        g_wide_w = width;
    }
    g_wide_off = margin;
}

void sw_wide_set_target(int x_base) {
    g_wide_cur = find_or_create(x_base);
    g_wide_cur_base = x_base;
}

void sw_wide_disable_target() { g_wide_cur = nullptr; }

int sw_wide_width() { return g_wide_w; }

// Fills columns [c0, c1) of the rows of VRAM rows y .. y + h - 1.
static void fill_rows(uint16_t* surf, int y, int h, int32_t c0, int32_t c1, uint16_t color) {
    const int32_t s = g_scale;
    // Rows are clipped, columns are not: callers keep c0 and c1 within the surface. At scale 2, y
    // 500 and h 20 ask for rows 1000 to 1039 and fill 1000 to 1023.
    const int32_t r0 = std::max(s * y, 0), r1 = std::min(s * (y + h), surf_h());
    for (int32_t r = r0; r < r1; r++) {
        uint16_t* row = surf + static_cast<size_t>(r) * surf_w();
        std::fill(row + c0, row + c1, color);
    }
}

void sw_wide_clear(int x_base, int y, int h, uint16_t color) {
    if (uint16_t* surf = find_or_create(x_base)) fill_rows(surf, y, h, 0, surf_w(), color);
}

void sw_wide_clear_margins(int x_base, int y, int h, uint16_t color, int sides) {
    uint16_t* surf = find_or_create(x_base);
    // With scale 2, margin 40 and width 400, e is 80 and g is 800, so the strips are columns 0 to
    // 79 and 720 to 799. Strips that would meet or overlap are not drawn.
    const int32_t e = g_scale * g_wide_off, g = surf_w();
    if (!surf || e <= 0 || 2 * e >= g) return;
    if (sides & 1) fill_rows(surf, y, h, 0, e, color);
    if (sides & 2) fill_rows(surf, y, h, g - e, g, color);
}

static void convert_row(uint32_t* out, const uint16_t* in, int32_t n) {
    for (int32_t j = 0; j < n; j++) out[j] = sw_display_pixel(in[j]);
}

int sw_render_wide_display(uint32_t* dst, int stride, int x_base, int y, int h) {
    const uint16_t* surf = find_surface(x_base);
    const int32_t s = g_scale, rows = h * s;
    if (!surf || rows <= 0) return 0;
    for (int32_t k = 0; k < rows; k++) {
        // Rows outside the surface repeat its edge row, where the VRAM readout wraps.
        const int32_t r = std::clamp(s * y + k, 0, surf_h() - 1);
        convert_row(sw_dst_row(dst, stride, k), surf + static_cast<size_t>(r) * surf_w(), surf_w());
    }
    return surf_w() * rows;
}

int sw_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int x_base) {
    const uint16_t* surf = find_surface(x_base);
    if (!surf) return 0;
    // capacity counts pixels, and the product is 64-bit so that a large surface cannot overflow
    // before the check.
    const int64_t total = int64_t{surf_w()} * surf_h();
    if (capacity < total) return 0;
    convert_row(dst, surf, static_cast<int32_t>(total));
    if (width) *width = surf_w();
    if (height) *height = surf_h();
    return static_cast<int>(total);
}

void sw_wide_emit_tile(int row_base, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                       uint32_t color, int semi, int semi_mode, int raw) {
    if (!g_wide_cur) return;
    // These globals stay set after the call. Each colour byte keeps its top five bits, so 0x80
    // gives 16.
    g_mod_r = static_cast<uint8_t>((color >> 3) & 31u);
    g_mod_g = static_cast<uint8_t>((color >> 11) & 31u);
    g_mod_b = static_cast<uint8_t>((color >> 19) & 31u);
    g_raw_texture = raw ? 1 : 0;
    g_semi_trans_enabled = semi ? 1 : 0;
    g_semi_trans_mode = semi_mode & 3;
    const int32_t s = g_scale;
    RasterTarget t;
    sw_target_wide(&t);
    t.clip_x1 = 0;
    t.clip_x2 = t.width - 1;
    t.clip_y1 = s * row_base;
    t.clip_y2 = s * (row_base + 240) - 1;
    // Moves x from VRAM to surface columns: at scale 2, x 330 with base 320 and margin 40 starts
    // at column 100.
    raster_textured_rect(&t, s * (x + g_wide_off - g_wide_cur_base), s * y, 16 * s, 16 * s, u, v, clut_x, clut_y,
                         texpage);
}
