// Software rectangles (flat, textured one texel per pixel, stretched) and
// lines (flat and Gouraud), drawn into VRAM, the high-resolution copy and the
// current wide surface.
#include <algorithm>
#include <cstdlib>

#include "gpu/sw_raster.h"

namespace {

// Draws rectangles and lines as horizontal spans of 16-bit pixels. Each sw_draw_ function takes
// VRAM coordinates and repeats the primitive for VRAM, for the high-resolution copy and for the
// wide surface, the last two multiplied by g_scale and only when their sw_target_ function reports
// one. Rectangles are clipped once per target and drawn row by row, textured rows in chunks of
// k_chunk pixels so that the work arrays fit on the stack. Lines are stepped in VRAM coordinates
// and each point becomes a block of target pixels. Modulation, blending, mask and filter settings
// are read from globals, so they must be set before the draw.
enum : int { k_chunk = 256 };

// Rows and columns of the rectangle inside the target's clip; false when empty.
struct Clipped {
    int32_t x0, x1, y0, y1;  // inclusive
};

// The far edges are computed in 64 bits because x + w - 1 can exceed int32_t. Ends are inclusive:
// x = -5 and w = 20 with a clip of 0..1023 give columns 0..14. On a false return c may be unset or
// inverted and must not be used.
bool clip_rect(const RasterTarget* T, int32_t x, int32_t y, int32_t w, int32_t h, Clipped* c) {
    if (w <= 0 || h <= 0) return false;
    c->x0 = std::max({x, T->clip_x1, 0});
    c->x1 = static_cast<int32_t>(std::min<int64_t>({int64_t{x} + w - 1, T->clip_x2, T->width - 1}));
    c->y0 = std::max({y, T->clip_y1, 0});
    c->y1 = static_cast<int32_t>(std::min<int64_t>({int64_t{y} + h - 1, T->clip_y2, T->height - 1}));
    return c->x0 <= c->x1 && c->y0 <= c->y1;
}

inline uint16_t* row_of(const RasterTarget* T, int32_t y) { return T->pixels + static_cast<size_t>(y) * T->width; }

}  // namespace

void raster_flat_rect(const RasterTarget* T, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {
    Clipped c;
    if (!clip_rect(T, x, y, w, h, &c)) return;
    // After a successful clip the span holds at least one pixel. The row is noted only if
    // sw_fill_span reports a write.
    for (int32_t r = c.y0; r <= c.y1; r++)
        if (sw_fill_span(row_of(T, r) + c.x0, c.x1 - c.x0 + 1, color)) sw_note_row_written(T, r);
}

namespace {

// Texture coordinate of target pixel k (from the rectangle's corner) along
// one axis: one texel per s pixels, or a span a..b stretched over n pixels.
struct UvAxis {
    // Selects which fields count: scale is used only when this is false, end and n only when it is
    // true. The divisor in use must not be zero.
    bool stretched;
    int32_t start, end, n, scale;
    int32_t point(int32_t k) const {
        // Each texel repeats over scale pixels and the result wraps at 256: with scale 2 and start
        // 10, k = 0..3 gives 10, 10, 11, 11. k must not be negative, which clipping ensures.
        if (!stretched) return (k / scale + start) & 255;
        // The product is 64-bit so that a long span cannot overflow it. end is exclusive because k
        // stops at n - 1: 0..64 over 128 pixels gives 1 at k = 3 and 63 at k = 127. A descending
        // span has a negative difference and counts down from start.
        return static_cast<int32_t>(start + (static_cast<int64_t>(k) * (end - start)) / n) & 255;
    }
    float filtered(int32_t k, float o) const {
        // Unlike point, this keeps the fraction and does not wrap; sw_texel_bilinear needs the
        // fraction for its weights and wraps the whole part itself.
        if (!stretched) return static_cast<float>(k) / static_cast<float>(scale) + static_cast<float>(start) + o;
        return static_cast<float>(end - start) * static_cast<float>(k) / static_cast<float>(n) +
               static_cast<float>(start) + o;
    }
};

void raster_tex_rect(const RasterTarget* T, int32_t x, int32_t y, int32_t w, int32_t h, const UvAxis& au,
                     const UvAxis& av, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    Clipped c;
    if (!clip_rect(T, x, y, w, h, &c)) return;
    const SwTexture tex = sw_texture_setup(clut_x, clut_y, texpage);
    const bool bilinear = g_texture_filter != 0;
    const float o = sw_bilinear_offset(T->pixel_scale);
    uint32_t src[k_chunk], iu[k_chunk], iv[k_chunk], index[k_chunk], shift[k_chunk];
    uint16_t texel[k_chunk];
    // 4-bit texels go straight to span entries (see SwClut4).
    const bool clut4 = !bilinear && tex.depth == 0;
    SwClut4 lut;
    // The lookup table is built at the first chunk that needs it, and again after a chunk whose
    // destination touched the colour table.
    bool stale = clut4;
    for (int32_t r = c.y0; r <= c.y1; r++) {
        // Rows and columns are counted from the unclipped corner, so cutting off the top or left
        // edge does not shift the texture.
        const int32_t i = r - y;
        bool wrote = false;
        for (int32_t col = c.x0; col <= c.x1; col += k_chunk) {
            const int n = std::min<int32_t>(k_chunk, c.x1 - col + 1);
            const int32_t k0 = col - x;
            if (bilinear) {
                for (int j = 0; j < n; j++)
                    texel[j] = sw_texel_bilinear(tex, au.filtered(k0 + j, o), av.filtered(i, o));
            } else {
                const uint32_t v = static_cast<uint32_t>(av.point(i));
                uint16_t* const dst = row_of(T, r) + col;
                // The direct run needs u to advance by exactly one texel per pixel, which rules
                // out stretching and scales above 1. If the run does not fit, the chunk goes
                // through the address arrays below.
                if (clut4 && !au.stretched && au.scale == 1 && sw_clut4_run_fits(tex, dst, n)) {
                    if (stale) sw_clut4_build(tex, g_raw_texture, g_mod_r, g_mod_g, g_mod_b, &lut);
                    // Tested for the span about to be drawn, but it takes effect at the next
                    // chunk: this one still uses the table as it was before its own writes.
                    stale = sw_span_hits_clut(tex, dst, n);
                    // One run stays on a single texture row, so the window is applied to v once
                    // here, while u is passed unwrapped.
                    wrote |= sw_clut4_run(tex, lut, static_cast<uint32_t>(k0 + au.start),
                                          sw_window_coord(v, tex.and_v, tex.or_v), n, dst);
                    continue;
                }
                for (int j = 0; j < n; j++) iv[j] = v;
                if (au.stretched) {
                    for (int j = 0; j < n; j++) iu[j] = static_cast<uint32_t>(au.point(k0 + j));
                } else if (au.scale == 1) {
                    for (int j = 0; j < n; j++) iu[j] = static_cast<uint32_t>((k0 + j + au.start) & 255);
                } else {
                    // k / scale counted up instead of divided (k >= 0).
                    int32_t q = k0 / au.scale, rest = k0 % au.scale;
                    // With scale 3 and k0 = 4, q and rest both start at 1, so the first three
                    // pixels use quotients 1, 1, 2, the same as 4/3, 5/3 and 6/3.
                    for (int j = 0; j < n; j++) {
                        iu[j] = static_cast<uint32_t>((q + au.start) & 255);
                        if (++rest == au.scale) rest = 0, ++q;
                    }
                }
                if (clut4) {
                    if (stale) sw_clut4_build(tex, g_raw_texture, g_mod_r, g_mod_g, g_mod_b, &lut);
                    stale = sw_span_hits_clut(tex, row_of(T, r) + col, n);
                    sw_texel_addresses<0>(tex, iu, iv, n, index, shift);
                    wrote |= sw_clut4_span(tex, lut, index, shift, n, row_of(T, r) + col, src);
                    continue;
                }
                sw_texels_any(tex, iu, iv, n, index, shift, texel);
            }
            // Bilinear and other point-sampled texels meet here as plain colours and get
            // modulation now; the 4-bit paths have it in their table already.
            sw_texel_entries_uniform(texel, n, g_raw_texture, g_mod_r, g_mod_g, g_mod_b, src);
            wrote |= sw_write_span<true>(row_of(T, r) + col, n, src);
        }
        // One note covers all chunks of the row, and is left out when no chunk stored a pixel.
        if (wrote) sw_note_row_written(T, r);
    }
}

}  // namespace

void raster_textured_rect(const RasterTarget* T, int32_t x, int32_t y, int32_t w, int32_t h, int u, int v,
                          uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    // The lower bound of 1 keeps UvAxis from dividing by zero.
    const int32_t s = std::max(T->pixel_scale, 1);
    raster_tex_rect(T, x, y, w, h, UvAxis{false, u, 0, 0, s}, UvAxis{false, v, 0, 0, s}, clut_x, clut_y, texpage);
}

void raster_textured_rect_scaled(const RasterTarget* T, int32_t x, int32_t y, int32_t w, int32_t h, int u0, int v0,
                                 int u1, int v1, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    // n is the full size before clipping, so the mapping does not depend on the clip. A zero size
    // is rejected by clip_rect before anything divides by it.
    raster_tex_rect(T, x, y, w, h, UvAxis{true, u0, u1, w, 1}, UvAxis{true, v0, v1, h, 1}, clut_x, clut_y, texpage);
}

namespace {

// Wide-surface column of VRAM column x.
inline int32_t wide_col(int32_t x) { return g_wide_off - g_wide_cur_base + x; }

}  // namespace

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t color) {
    const RasterTarget vram_t = sw_target_vram();
    raster_flat_rect(&vram_t, x, y, w, h, color);
    const int32_t s = g_scale;
    RasterTarget t;
    if (sw_target_hires(&t)) raster_flat_rect(&t, s * x, s * y, s * w, s * h, color);
    if (!sw_target_wide(&t)) return;
    const SwStretch st = sw_backdrop_stretch();
    // n is the width of the picture between the two margins.
    const int32_t n = g_wide_w - 2 * g_wide_off, b = g_wide_cur_base;
    // True when the rectangle covers columns b to b + n - 1. With a surface of 426, a margin of 53
    // and b = 0, a rectangle at 0 of width 320 fills all 426 columns.
    if (x <= b && n > 0 && x + w - b >= n) {
        // Spans the displayed picture: the margins are filled too.
        raster_flat_rect(&t, 0, s * y, s * g_wide_w, s * h, color);
    } else if (st.on) {
        // Both edges are stretched and the width taken from their difference, so rectangles that
        // share an edge still meet after rounding.
        const int32_t r1 = sw_stretch_x(st, x), r2 = sw_stretch_x(st, x + w);
        raster_flat_rect(&t, s * wide_col(r1), s * y, s * (r2 - r1), s * h, color);
    } else {
        raster_flat_rect(&t, s * wide_col(x), s * y, s * w, s * h, color);
    }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
    // The box goes into g_uv_lim, which every bilinear fetch below reads, so it must be set before
    // the first target. One box serves all targets because it is in texels.
    if (g_texture_filter) sw_uv_clamp_box_rect(u, w, v, h);
    const RasterTarget vram_t = sw_target_vram();
    raster_textured_rect(&vram_t, x, y, w, h, u, v, clut_x, clut_y, texpage);
    const int32_t s = g_scale;
    RasterTarget t;
    if (sw_target_hires(&t)) raster_textured_rect(&t, s * x, s * y, s * w, s * h, u, v, clut_x, clut_y, texpage);
    if (!sw_target_wide(&t)) return;
    const SwStretch st = sw_backdrop_stretch();
    if (!st.on) {
        raster_textured_rect(&t, s * wide_col(x), s * y, s * w, s * h, u, v, clut_x, clut_y, texpage);
        return;
    }
    const int32_t r1 = sw_stretch_x(st, x), r2 = sw_stretch_x(st, x + w);
    const int32_t W = s * (r2 - r1), H = s * h;
    // A stretch factor below 1 can round both edges to the same column, leaving nothing to draw.
    if (W <= 0 || H <= 0) return;
    // The end coordinates are exclusive, so the same w texels are spread over W pixels whatever
    // the factor.
    raster_textured_rect_scaled(&t, s * wide_col(r1), s * y, W, H, u, v, u + w, v + h, clut_x, clut_y, texpage);
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage) {
    // Tested before the clamp box is set, so an empty rectangle leaves g_uv_lim as it was.
    if (w < 1 || h < 1) return;
    if (g_texture_filter) sw_uv_clamp_box_span(u0, u1, v0, v1);
    const RasterTarget vram_t = sw_target_vram();
    raster_textured_rect_scaled(&vram_t, x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    const int32_t s = g_scale;
    RasterTarget t;
    if (sw_target_hires(&t) && s * w >= 1 && s * h >= 1)
        raster_textured_rect_scaled(&t, s * x, s * y, s * w, s * h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    if (!sw_target_wide(&t)) return;
    const SwStretch st = sw_backdrop_stretch();
    // Without a stretch the wide copy keeps the VRAM position and width.
    int32_t xw = x, ww = w;
    if (st.on) {
        xw = sw_stretch_x(st, x);
        ww = sw_stretch_x(st, x + w) - xw;
    }
    if (s * ww >= 1 && s * h >= 1)
        raster_textured_rect_scaled(&t, s * wide_col(xw), s * y, s * ww, s * h, u0, v0, u1, v1, clut_x, clut_y,
                                    texpage);
}

// ---- lines -----------------------------------------------------------------

namespace {

// The s x s block at (bx, by) of target T, pixel by pixel inside its clip.
void plot_block(const RasterTarget* T, int32_t bx, int32_t by, uint16_t color) {
    const int32_t s = T->pixel_scale;
    for (int32_t j = 0; j < s; j++) {
        const int32_t py = by + j;
        // Clipped per row and per pixel, since a block may straddle the clip edge.
        if (py < 0 || py >= T->height || py < T->clip_y1 || py > T->clip_y2) continue;
        bool wrote = false;
        for (int32_t l = 0; l < s; l++) {
            const int32_t px = bx + l;
            if (px < 0 || px >= T->width || px < T->clip_x1 || px > T->clip_x2) continue;
            // Going through sw_fill_span for a single pixel gives lines the same blending and mask
            // rules as flat rectangles.
            wrote |= sw_fill_span(row_of(T, py) + px, 1, color);
        }
        if (wrote) sw_note_row_written(T, py);
    }
}

void plot_point(int32_t x, int32_t y, uint16_t color) {
    const RasterTarget vram_t = sw_target_vram();
    plot_block(&vram_t, x, y, color);
    const int32_t s = g_scale;
    RasterTarget t;
    if (sw_target_hires(&t)) plot_block(&t, s * x, s * y, color);
    if (sw_target_wide(&t)) plot_block(&t, s * wide_col(x), s * y, color);
}

// Steps from (x0, y0) to (x1, y1), both ends included; calls plot(x, y, k)
// with k the number of steps taken so far.
template <typename Plot>
void walk_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Plot&& plot) {
    // Integer Bresenham stepping with dy held negative, so one error term serves both axes and all
    // directions. From (0, 0) to (3, 1) it visits (0, 0), (1, 0), (2, 1) and (3, 1).
    const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int32_t err = dx + dy;
    for (int32_t k = 0;; k++) {
        plot(x0, y0, k);
        // Tested after plotting, so a line of zero length still draws its one point.
        if (x0 == x1 && y0 == y1) return;
        // Doubled once before either step, so both tests see the same error and a diagonal move
        // can change x and y together.
        const int32_t e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

}  // namespace

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t color) {
    walk_line(x0, y0, x1, y1, [&](int32_t x, int32_t y, int32_t) { plot_point(x, y, color); });
}

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    // Equals the number of steps walk_line takes, so k = n lands exactly on c1. The minimum of 1
    // avoids dividing by zero for a single point.
    const int32_t n = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
    const int32_t a[3] = {c0 & 31, (c0 >> 5) & 31, (c0 >> 10) & 31};
    const int32_t d[3] = {(c1 & 31) - a[0], ((c1 >> 5) & 31) - a[1], ((c1 >> 10) & 31) - a[2]};
    walk_line(x0, y0, x1, y1, [&](int32_t x, int32_t y, int32_t k) {
        // Each channel stays between its two end values, so the fields cannot spill into each
        // other. From 31 to 0 over 4 steps, k = 1 gives 31 - 7 = 24. Bit 15 of the end colours is
        // dropped.
        const int32_t r = a[0] + k * d[0] / n, g = a[1] + k * d[1] / n, b = a[2] + k * d[2] / n;
        plot_point(x, y, static_cast<uint16_t>(r | (g << 5) | (b << 10)));
    });
}
