// Software triangles: flat, Gouraud, textured and shaded textured, scan
// converted with 32.32 fixed-point edges. Rows cover y_top .. y_bottom - 1 and
// each row the columns from its left edge up to, not including, its right edge.
#include <algorithm>
#include <cmath>

#include "gpu/sw_raster.h"

namespace {

enum : int { k_max_attrs = 8, k_chunk = 256 };
static_assert(k_chunk % 4 == 0, "row buffers hold whole groups of four points");

struct TriVertex {
    int32_t x, y;
    float a[k_max_attrs];
};

// One visible row: unclipped ends, clipped columns [x0, x1) and the attributes
// at the left and right edges.
struct TriRow {
    uint16_t* pixels;  // row start in the target
    int32_t y;
    int32_t xl, xr, x0, x1;
    float aL[k_max_attrs], aR[k_max_attrs];
};

// 32.32 slope of an edge with dy > 0, rounded away from zero.
inline int64_t edge_slope(int32_t dx, int32_t dy) {
    const int64_t r = dx > 0 ? dy - 1 : dx < 0 ? -(dy - 1) : 0;
    return ((static_cast<int64_t>(dx) << 32) + r) / dy;
}

inline int32_t edge_column(int32_t xa, int64_t slope, int32_t rows) {
    return static_cast<int32_t>(((static_cast<int64_t>(xa) << 32) + slope * rows + (int64_t{1} << 32) - 2048) >> 32);
}

// Attribute on the edge P -> Q, `rows` of `span` rows below P. The difference is
// scaled before dividing, so a value that is exactly whole comes out whole
// (multiplying by a rounded k / span can land just below it and truncate wrong).
inline float edge_attr(float p, float q, float rows, float span, bool whole) {
    const float d = ((q - p) * rows) / span;
    return p + (whole ? std::trunc(d) : d);
}

// Walks the rows of a triangle in target T and hands each non-empty, clipped row
// to row_fn. Vertices are sorted here (ties in either order give the same rows).
template <typename RowFn>
void walk_triangle(const RasterTarget* T, TriVertex v0, TriVertex v1, TriVertex v2, int nattr, bool whole_edges,
                   RowFn&& row_fn) {
    if (v1.y < v0.y) std::swap(v0, v1);
    if (v2.y < v1.y) std::swap(v1, v2);
    if (v1.y < v0.y) std::swap(v0, v1);
    const TriVertex &top = v0, &mid = v1, &bot = v2;
    if (top.y == bot.y) return;

    const int32_t y_first = std::max({top.y, T->clip_y1, 0});
    const int32_t y_last = std::min({bot.y - 1, T->clip_y2, T->height - 1});
    const int64_t s_long = edge_slope(bot.x - top.x, bot.y - top.y);
    const int64_t s_upper = mid.y > top.y ? edge_slope(mid.x - top.x, mid.y - top.y) : 0;
    const int64_t s_lower = bot.y > mid.y ? edge_slope(bot.x - mid.x, bot.y - mid.y) : 0;
    const int32_t col_lo = std::max(T->clip_x1, 0);
    const int32_t col_hi = std::min(T->clip_x2 + 1, T->width);
    const float long_span = static_cast<float>(bot.y - top.y);

    TriRow row;
    for (int32_t y = y_first; y <= y_last; y++) {
        const bool upper = y < mid.y;
        const int32_t c_long = edge_column(top.x, s_long, y - top.y);
        const int32_t c_short =
            upper ? edge_column(top.x, s_upper, y - top.y) : edge_column(mid.x, s_lower, y - mid.y);
        const int32_t xl = std::min(c_long, c_short), xr = std::max(c_long, c_short);
        if (xl >= xr) continue;
        row.x0 = std::max(xl, col_lo);
        row.x1 = std::min(xr, col_hi);
        if (row.x0 >= row.x1) continue;
        row.xl = xl;
        row.xr = xr;
        row.y = y;
        row.pixels = T->pixels + static_cast<size_t>(y) * static_cast<size_t>(T->width);
        if (nattr > 0) {
            const float rows_long = static_cast<float>(y - top.y);
            const TriVertex& sp = upper ? top : mid;
            const TriVertex& sq = upper ? mid : bot;
            const float rows_short = static_cast<float>(y - sp.y), short_span = static_cast<float>(sq.y - sp.y);
            float* al = c_long < c_short ? row.aL : row.aR;
            float* as = c_long < c_short ? row.aR : row.aL;
            for (int k = 0; k < nattr; k++) {
                al[k] = edge_attr(top.a[k], bot.a[k], rows_long, long_span, whole_edges);
                as[k] = edge_attr(sp.a[k], sq.a[k], rows_short, short_span, whole_edges);
            }
        }
        row_fn(row);
    }
}

// Runs span(x, n) over a row in chunks of at most k_chunk pixels; span stores
// them and says whether any pixel was written.
template <typename Span>
void span_row(const RasterTarget* T, const TriRow& row, Span&& span) {
    bool wrote = false;
    for (int32_t x = row.x0; x < row.x1; x += k_chunk) wrote |= span(x, std::min<int32_t>(k_chunk, row.x1 - x));
    if (wrote) sw_note_row_written(T, row.y);
}

// Runs a span kernel over a row in chunks and writes each chunk.
template <bool Textured, typename Kernel>
void shade_row(const RasterTarget* T, const TriRow& row, Kernel&& kernel) {
    uint32_t src[k_chunk];
    span_row(T, row, [&](int32_t x, int n) {
        kernel(x, n, src);
        return sw_write_span<Textured>(row.pixels + x, n, src);
    });
}

inline int32_t clamp31(int32_t v) { return v < 0 ? 0 : v > 31 ? 31 : v; }

TriVertex vtx(int32_t x, int32_t y) {
    TriVertex v{};
    v.x = x;
    v.y = y;
    return v;
}

void raster_flat_triangle(const RasterTarget* T, const int32_t* x, const int32_t* y, uint16_t color) {
    walk_triangle(T, vtx(x[0], y[0]), vtx(x[1], y[1]), vtx(x[2], y[2]), 0, false, [&](const TriRow& row) {
        if (sw_fill_span(row.pixels + row.x0, row.x1 - row.x0, color)) sw_note_row_written(T, row.y);
    });
}

void raster_gouraud_triangle(const RasterTarget* T, const int32_t* x, const int32_t* y, const uint16_t* c) {
    TriVertex v[3];
    for (int i = 0; i < 3; i++) {
        v[i] = vtx(x[i], y[i]);
        v[i].a[0] = static_cast<float>(c[i] & 31);
        v[i].a[1] = static_cast<float>((c[i] >> 5) & 31);
        v[i].a[2] = static_cast<float>((c[i] >> 10) & 31);
    }
    walk_triangle(T, v[0], v[1], v[2], 3, true, [&](const TriRow& row) {
        const int32_t rl = static_cast<int32_t>(row.aL[0]), gl = static_cast<int32_t>(row.aL[1]),
                      bl = static_cast<int32_t>(row.aL[2]);
        const float dr = static_cast<float>(static_cast<int32_t>(row.aR[0]) - rl);
        const float dg = static_cast<float>(static_cast<int32_t>(row.aR[1]) - gl);
        const float db = static_cast<float>(static_cast<int32_t>(row.aR[2]) - bl);
        const float w = static_cast<float>(row.xr - row.xl);
        shade_row<false>(T, row, [&](int32_t x, int n, uint32_t* src) {
            // Whole groups of four (src holds k_chunk entries): no scalar tail.
            const int n4 = (n + 3) & ~3;
            for (int i = 0; i < n4; i++) {
                const float k = static_cast<float>(x + i - row.xl);
                const int32_t r = clamp31(rl + static_cast<int32_t>((dr * k) / w));
                const int32_t g = clamp31(gl + static_cast<int32_t>((dg * k) / w));
                const int32_t b = clamp31(bl + static_cast<int32_t>((db * k) / w));
                src[i] = static_cast<uint32_t>(r | (g << 5) | (b << 10));
            }
        });
    });
}

// Attribute slots of textured triangles.
enum : int { A_U, A_V, A_Q, A_UQ, A_VQ, A_R, A_G, A_B };

struct TexParams {
    SwTexture tex;
    bool perspective;
    bool shaded;
    int raw;
    uint32_t mod_r, mod_g, mod_b;
    float bilinear_offset;
};

// Texture coordinates of n pixels of a row (affine, or perspective where q allows).
template <bool Perspective>
inline void row_uv(const TriRow& row, int32_t x, int n, float* u, float* v) {
    const float w = static_cast<float>(std::max(row.xr - row.xl, 1));
    const float du = row.aR[A_U] - row.aL[A_U], dv = row.aR[A_V] - row.aL[A_V];
    const float dq = row.aR[A_Q] - row.aL[A_Q], duq = row.aR[A_UQ] - row.aL[A_UQ],
                dvq = row.aR[A_VQ] - row.aL[A_VQ];
    for (int i = 0; i < n; i++) {
        const float k = static_cast<float>(x + i - row.xl);
        u[i] = row.aL[A_U] + (du * k) / w;
        v[i] = row.aL[A_V] + (dv * k) / w;
        if constexpr (Perspective) {
            const float q = row.aL[A_Q] + (dq * k) / w;
            if (q > 1e-12f) {
                u[i] = (row.aL[A_UQ] + (duq * k) / w) / q;
                v[i] = (row.aL[A_VQ] + (dvq * k) / w) / q;
            }
        }
    }
}

// Per-pixel shade (0-31 per channel) of a shaded textured row.
inline void row_shade(const TriRow& row, int32_t x, int n, uint32_t* r, uint32_t* g, uint32_t* b) {
    const float w = static_cast<float>(std::max(row.xr - row.xl, 1));
    const float dr = row.aR[A_R] - row.aL[A_R], dg = row.aR[A_G] - row.aL[A_G], db = row.aR[A_B] - row.aL[A_B];
    for (int i = 0; i < n; i++) {
        const float k = static_cast<float>(x + i - row.xl);
        r[i] = static_cast<uint32_t>(clamp31(static_cast<int32_t>(row.aL[A_R] + (dr * k) / w)));
        g[i] = static_cast<uint32_t>(clamp31(static_cast<int32_t>(row.aL[A_G] + (dg * k) / w)));
        b[i] = static_cast<uint32_t>(clamp31(static_cast<int32_t>(row.aL[A_B] + (db * k) / w)));
    }
}

// Fetches n texels at the given coordinates; local copies keep the sampler out
// of memory that the output might alias.
template <int Depth, bool Bilinear>
inline void fetch_texels(const SwTexture& tex_in, float offset, const float* u, const float* v, int n,
                         uint16_t* out) {
    const SwTexture tex = tex_in;
    if constexpr (Bilinear) {
        for (int i = 0; i < n; i++) out[i] = sw_texel_bilinear(tex, u[i] + offset, v[i] + offset);
    } else {
        uint32_t index[k_chunk], shift[k_chunk];
        sw_texels<Depth>(tex, u, v, n, index, shift, out);
    }
}

// sw_texel_addresses<0> of row_uv<false>, in one pass over whole groups of
// four points so that no scalar tail is left; the points past n (k_chunk is
// a multiple of four) are worked out but never used.
inline void affine_clut4_addresses(const TriRow& row, const SwTexture& t, int32_t x, int n, uint32_t* index,
                                   uint32_t* shift) {
    const float w = static_cast<float>(std::max(row.xr - row.xl, 1));
    const float u0 = row.aL[A_U], v0 = row.aL[A_V];
    const float du = row.aR[A_U] - u0, dv = row.aR[A_V] - v0;
    const uint8_t and_u = t.and_u, or_u = t.or_u, and_v = t.and_v, or_v = t.or_v;
    const uint32_t page_x = static_cast<uint32_t>(t.page_x), page_y = static_cast<uint32_t>(t.page_y);
    const int32_t k0 = x - row.xl;
    const int n4 = (n + 3) & ~3;
    for (int i = 0; i < n4; i++) {
        const float k = static_cast<float>(k0 + i);
        const uint32_t u = sw_window_coord(u0 + (du * k) / w, and_u, or_u);
        const uint32_t v = sw_window_coord(v0 + (dv * k) / w, and_v, or_v);
        sw_texel_address<0>(page_x, page_y, u, v, &index[i], &shift[i]);
    }
}

// Rows of an unshaded, unfiltered 4-bit triangle: one lookup per pixel in the
// span entries of its colour table. A span that overwrites the colour table
// makes the next span read the table again, as a per-pixel fetch would.
template <bool Perspective>
void clut4_rows(const RasterTarget* T, const TriVertex* v, const TexParams& p) {
    const SwTexture tex = p.tex;
    SwClut4 lut;
    sw_clut4_build(tex, p.raw, p.mod_r, p.mod_g, p.mod_b, &lut);
    bool stale = false;
    walk_triangle(T, v[0], v[1], v[2], Perspective ? 5 : 2, false, [&](const TriRow& row) __attribute__((always_inline)) {
        span_row(T, row, [&](int32_t x, int n) {
            if (stale) sw_clut4_build(tex, p.raw, p.mod_r, p.mod_g, p.mod_b, &lut);
            uint32_t index[k_chunk], shift[k_chunk], src[k_chunk];
            if constexpr (Perspective) {
                float u[k_chunk], vv[k_chunk];
                row_uv<true>(row, x, n, u, vv);
                sw_texel_addresses<0>(tex, u, vv, n, index, shift);
            } else {
                affine_clut4_addresses(row, tex, x, n, index, shift);
            }
            const bool wrote = sw_clut4_span(tex, lut, index, shift, n, row.pixels + x, src);
            stale = sw_span_hits_clut(tex, row.pixels + x, n);
            return wrote;
        });
    });
}

template <int Depth, bool Perspective, bool Shaded, bool Bilinear>
void textured_rows(const RasterTarget* T, const TriVertex* v, const TexParams& p) {
    if constexpr (Depth == 0 && !Shaded && !Bilinear) {
        clut4_rows<Perspective>(T, v, p);
    } else {
        uint32_t mod[3][Shaded ? k_chunk : 1];
        walk_triangle(T, v[0], v[1], v[2], Shaded ? 8 : Perspective ? 5 : 2, false, [&](const TriRow& row) {
            shade_row<true>(T, row, [&](int32_t x, int n, uint32_t* src) {
                float u[k_chunk], vv[k_chunk];
                uint16_t texel[k_chunk];
                row_uv<Perspective>(row, x, n, u, vv);
                if constexpr (Shaded) row_shade(row, x, n, mod[0], mod[1], mod[2]);
                fetch_texels<Depth, Bilinear>(p.tex, p.bilinear_offset, u, vv, n, texel);
                if constexpr (Shaded) sw_texel_entries(texel, n, p.raw, mod[0], mod[1], mod[2], src);
                else sw_texel_entries_uniform(texel, n, p.raw, p.mod_r, p.mod_g, p.mod_b, src);
            });
        });
    }
}

template <int Depth, bool Shaded>
void textured_depth(const RasterTarget* T, const TriVertex* v, const TexParams& p) {
    const bool bilinear = g_texture_filter != 0;
    if (p.perspective) {
        if (bilinear) textured_rows<Depth, true, Shaded, true>(T, v, p);
        else textured_rows<Depth, true, Shaded, false>(T, v, p);
    } else {
        if (bilinear) textured_rows<Depth, false, Shaded, true>(T, v, p);
        else textured_rows<Depth, false, Shaded, false>(T, v, p);
    }
}

void raster_textured(const RasterTarget* T, const TriVertex* v, TexParams p) {
    p.bilinear_offset = sw_bilinear_offset(T->pixel_scale);
    if (p.shaded) {
        switch (p.tex.depth) {
        case 0: textured_depth<0, true>(T, v, p); break;
        case 1: textured_depth<1, true>(T, v, p); break;
        default: textured_depth<2, true>(T, v, p); break;
        }
    } else {
        switch (p.tex.depth) {
        case 0: textured_depth<0, false>(T, v, p); break;
        case 1: textured_depth<1, false>(T, v, p); break;
        default: textured_depth<2, false>(T, v, p); break;
        }
    }
}

// Vertex positions of one triangle in each of the three targets.
struct TargetVerts {
    int32_t x[3], y[3];
};

// Fans a triangle out to VRAM, the high-resolution copy and the wide surface,
// calling draw(target, positions) for each that exists.
template <typename Draw>
void fan_out(const int32_t* x, const int32_t* y, Draw&& draw) {
    const RasterTarget vram_t = sw_target_vram();
    TargetVerts tv;
    for (int i = 0; i < 3; i++) tv.x[i] = x[i], tv.y[i] = y[i];
    draw(&vram_t, tv);

    const int32_t s = g_scale;
    const bool precise = g_precise_valid != 0;
    auto scaled = [&](int32_t shift_x) {
        for (int i = 0; i < 3; i++) {
            tv.x[i] = (precise ? sw_precise_scaled(g_precise_x16[i], s) : s * x[i]) + shift_x;
            tv.y[i] = precise ? sw_precise_scaled(g_precise_y16[i], s) : s * y[i];
        }
    };
    RasterTarget t;
    if (sw_target_hires(&t)) {
        scaled(0);
        draw(&t, tv);
    }
    if (sw_target_wide(&t)) {
        const SwStretch st = sw_backdrop_stretch();
        scaled(s * (g_wide_off - g_wide_cur_base));
        if (st.on && !precise) {
            for (int i = 0; i < 3; i++) tv.x[i] = s * (sw_stretch_x(st, x[i]) + g_wide_off - g_wide_cur_base);
        }
        draw(&t, tv);
    }
}

void clear_latches() {
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

bool zero_area(const int32_t* x, const int32_t* y) {
    return static_cast<int64_t>(x[1] - x[0]) * (y[2] - y[0]) == static_cast<int64_t>(x[2] - x[0]) * (y[1] - y[0]);
}

// Shared body of the two textured slots; vertex attributes except positions
// are already in v.
void draw_textured(TriVertex* v, const int32_t* x, const int32_t* y, const int32_t* u, const int32_t* vv,
                   TexParams p) {
    if (zero_area(x, y)) {
        clear_latches();
        return;
    }
    if (g_texture_filter) sw_uv_clamp_box_triangle(x, y, u, vv);
    p.perspective = g_perspective_valid != 0;
    for (int i = 0; i < 3; i++) {
        v[i].a[A_U] = static_cast<float>(u[i]);
        v[i].a[A_V] = static_cast<float>(vv[i]);
        v[i].a[A_Q] = g_perspective_q[i];
        v[i].a[A_UQ] = static_cast<float>(u[i]) * g_perspective_q[i];
        v[i].a[A_VQ] = static_cast<float>(vv[i]) * g_perspective_q[i];
    }
    fan_out(x, y, [&](const RasterTarget* T, const TargetVerts& tv) {
        TriVertex tvx[3];
        for (int i = 0; i < 3; i++) {
            tvx[i] = v[i];
            tvx[i].x = tv.x[i];
            tvx[i].y = tv.y[i];
        }
        raster_textured(T, tvx, p);
    });
    clear_latches();
}

}  // namespace

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color) {
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    fan_out(x, y, [&](const RasterTarget* T, const TargetVerts& tv) { raster_flat_triangle(T, tv.x, tv.y, color); });
    clear_latches();
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2) {
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    const uint16_t c[3] = {c0, c1, c2};
    fan_out(x, y, [&](const RasterTarget* T, const TargetVerts& tv) { raster_gouraud_triangle(T, tv.x, tv.y, c); });
    clear_latches();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    TriVertex tv[3] = {};
    TexParams p{};
    p.tex = sw_texture_setup(clut_x, clut_y, texpage);
    p.raw = g_raw_texture;
    p.mod_r = g_mod_r, p.mod_g = g_mod_g, p.mod_b = g_mod_b;
    draw_textured(tv, x, y, u, v, p);
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw) {
    const int32_t x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    const uint32_t c[3] = {c0, c1, c2};
    TriVertex tv[3] = {};
    for (int i = 0; i < 3; i++) {
        tv[i].a[A_R] = static_cast<float>((c[i] >> 3) & 31u);
        tv[i].a[A_G] = static_cast<float>((c[i] >> 11) & 31u);
        tv[i].a[A_B] = static_cast<float>((c[i] >> 19) & 31u);
    }
    TexParams p{};
    p.tex = sw_texture_setup(clut_x, clut_y, texpage);
    p.shaded = true;
    p.raw = raw;
    draw_textured(tv, x, y, u, v, p);
}
