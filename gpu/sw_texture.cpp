// Texel fetch through texture page, colour table and window; the bilinear
// filter and its clamp boxes.
#include <cmath>

#include "gpu/sw_raster.h"

// Turns texture coordinates into texels read from VRAM. sw_texture_setup captures the page, depth,
// colour table and window in an SwTexture, which must be built again when any of them changes. The
// bilinear filter mixes the texel under the sample with three neighbours and, without a texture
// window, holds them inside g_uv_lim. The sw_uv_clamp_box_ functions compute that box per
// primitive, so one of them has to run before its filtered texels are fetched.
SwTexture sw_texture_setup(uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    SwTexture t;
    t.vram = g_vram;
    t.clut = g_vram + (clut_y & 511u) * 1024u;
    // Pages start every 64 VRAM pixels across and every 256 rows down: low bits 0x1F give x = 960,
    // y = 256.
    t.page_x = (texpage & 15) * 64;
    t.page_y = ((texpage >> 4) & 1) * 256;
    const int depth = (texpage >> 7) & 3;
    // The two-bit field can hold 3, which is handled as depth 2.
    t.depth = depth > 2 ? 2 : depth;
    t.clut_x = clut_x;
    // Masked bits of the coordinate are cleared and replaced by the offset's bits. Mask 1 with
    // offset 1 gives and_u = 0xF7 and or_u = 8; offset bits outside the mask are dropped.
    t.and_u = static_cast<uint8_t>(~(g_tw_mask_x * 8u));
    t.or_u = static_cast<uint8_t>((g_tw_mask_x & g_tw_off_x) * 8u);
    t.and_v = static_cast<uint8_t>(~(g_tw_mask_y * 8u));
    t.or_v = static_cast<uint8_t>((g_tw_mask_y & g_tw_off_y) * 8u);
    return t;
}

uint16_t texel_fetch(int u, int v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y) {
    // The setup is repeated for each call, so loops over many texels should keep one SwTexture
    // instead.
    return sw_texel_any(sw_texture_setup(clut_x, clut_y, texpage), static_cast<uint32_t>(u) & 255u,
                        static_cast<uint32_t>(v) & 255u);
}

uint16_t texel_fetch_bilinear(float u, float v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y) {
    return sw_texel_bilinear(sw_texture_setup(clut_x, clut_y, texpage), u, v);
}

static inline int clamp_to(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Weight towards the neighbour (0-128) and its side, from a 0-255 fraction.
static inline void neighbour_side(int frac, int* weight, int* step) {
    // A texel's centre lies at fraction 128, where the weight is 0. Fraction 192 gives weight 64
    // towards the next texel, and fraction 64 gives weight 64 towards the previous one.
    if (frac >= 128) {
        *weight = frac - 128;
        *step = 1;
    } else {
        *weight = 128 - frac;
        *step = -1;
    }
}

uint16_t sw_texel_bilinear(const SwTexture& t, float u, float v) {
    // Floor, not truncation, keeps the fraction positive below zero: u = -0.25 gives texel -1,
    // wrapped to 255, with fraction 192.
    const float fu = std::floor(u), fv = std::floor(v);
    const int iu = static_cast<int>(fu), iv = static_cast<int>(fv);
    int wx, wy, su, sv;
    neighbour_side(static_cast<int>((u - fu) * 256.0f), &wx, &su);
    neighbour_side(static_cast<int>((v - fv) * 256.0f), &wy, &sv);
    int ua = iu & 255, va = iv & 255, ub = (iu + su) & 255, vb = (iv + sv) & 255;
    if (g_tw_mask_x == 0 && g_tw_mask_y == 0) {
        ua = clamp_to(ua, g_uv_lim[0], g_uv_lim[2]);
        ub = clamp_to(ub, g_uv_lim[0], g_uv_lim[2]);
        va = clamp_to(va, g_uv_lim[1], g_uv_lim[3]);
        vb = clamp_to(vb, g_uv_lim[1], g_uv_lim[3]);
    }
    const uint16_t a = sw_texel_any(t, ua, va);
    // A zero texel is transparent, and the one under the sample alone decides that, so filtering
    // does not grow the shape. It also keeps total above zero, since this texel's weight is at
    // least 128 * 128.
    if (a == 0) return 0;
    const uint16_t texels[4] = {a, sw_texel_any(t, ub, va), sw_texel_any(t, ua, vb), sw_texel_any(t, ub, vb)};
    // The four weights sum to 65536, so a channel sum of at most 31 * 65536 fits in an int.
    const int weights[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
    int total = 0, masked = 0, r = 0, g = 0, b = 0;
    for (int i = 0; i < 4; i++) {
        const uint16_t tx = texels[i];
        // Transparent neighbours add neither colour nor weight, which keeps edges from darkening
        // towards black.
        if (tx == 0) continue;
        const int w = weights[i];
        total += w;
        r += (tx & 31) * w;
        g += ((tx >> 5) & 31) * w;
        b += ((tx >> 10) & 31) * w;
        if (tx & 0x8000u) masked += w;
    }
    // Dividing by the weight actually used makes up for skipped texels. Bit 15 is set when at
    // least half of that weight carries it.
    return static_cast<uint16_t>((r / total) | ((g / total) << 5) | ((b / total) << 10) |
                                 (2 * masked >= total ? 0x8000 : 0));
}

// One axis of a clamp box: the span from a towards b (b exclusive when the
// direction is known), then whole 0-255 unless both ends share a 256 block.
static void clamp_axis(int lo, int hi, int dir, int32_t* out_lo, int32_t* out_hi) {
    // The excluded end depends on direction: 0 towards 16 keeps 0..15, while 16 towards 0 keeps
    // 1..16.
    if (dir > 0 && lo < hi) hi--;
    else if (dir < 0 && lo < hi) lo++;
    // A span that crosses a multiple of 256 wraps into two pieces, which one box cannot hold:
    // 250..266 therefore opens the full range. The span -8..-1 lies in one block and becomes
    // 248..255.
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & 255;
        *out_hi = hi & 255;
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

static inline int sign_of(int v) { return (v > 0) - (v < 0); }

void sw_uv_clamp_box_span(int u0, int u1, int v0, int v1) {
    // Equal ends give direction 0, so the box is that single texel.
    clamp_axis(u0 < u1 ? u0 : u1, u0 < u1 ? u1 : u0, sign_of(u1 - u0), &g_uv_lim[0], &g_uv_lim[2]);
    clamp_axis(v0 < v1 ? v0 : v1, v0 < v1 ? v1 : v0, sign_of(v1 - v0), &g_uv_lim[1], &g_uv_lim[3]);
}

void sw_uv_clamp_box_rect(int u, int w, int v, int h) { sw_uv_clamp_box_span(u, u + w, v, v + h); }

// Direction in which t grows along the one screen axis it depends on (0 when
// it depends on both or on neither).
static int axis_direction(int32_t gx, int32_t gy, int32_t area) {
    // The gradient is g divided by the area, so its sign is the product of both signs and no
    // division is needed.
    if (gx == 0) return sign_of(gy) * sign_of(area);
    if (gy == 0) return sign_of(gx) * sign_of(area);
    return 0;
}

void sw_uv_clamp_box_triangle(const int* x, const int* y, const int* u, const int* v) {
    const int* t[2] = {u, v};
    // Twice the signed area. Unsigned arithmetic makes an overflow wrap instead of being
    // undefined.
    const uint32_t area = static_cast<uint32_t>(x[1] - x[0]) * static_cast<uint32_t>(y[2] - y[0]) -
                          static_cast<uint32_t>(x[2] - x[0]) * static_cast<uint32_t>(y[1] - y[0]);
    for (int k = 0; k < 2; k++) {
        const int* a = t[k];
        int lo = a[0], hi = a[0];
        for (int i = 1; i < 3; i++) lo = a[i] < lo ? a[i] : lo, hi = a[i] > hi ? a[i] : hi;
        int dir = 0;
        // A triangle without area has no gradient, so both ends of its range are kept.
        if (area != 0) {
            // Numerators of the change of t per x and per y. For corners (0, 0), (16, 0), (0, 16)
            // with u = 0, 16, 0, gx is 256, gy is 0 and the area is 256, so the direction is 1 and
            // the box becomes 0..15.
            const uint32_t gx = static_cast<uint32_t>(a[0]) * static_cast<uint32_t>(y[1] - y[2]) +
                                static_cast<uint32_t>(a[1]) * static_cast<uint32_t>(y[2] - y[0]) +
                                static_cast<uint32_t>(a[2]) * static_cast<uint32_t>(y[0] - y[1]);
            const uint32_t gy = static_cast<uint32_t>(a[0]) * static_cast<uint32_t>(x[2] - x[1]) +
                                static_cast<uint32_t>(a[1]) * static_cast<uint32_t>(x[0] - x[2]) +
                                static_cast<uint32_t>(a[2]) * static_cast<uint32_t>(x[1] - x[0]);
            dir = axis_direction(static_cast<int32_t>(gx), static_cast<int32_t>(gy), static_cast<int32_t>(area));
        }
        // Index k is the minimum and k + 2 the maximum of the same axis, u for k = 0 and v for k =
        // 1.
        clamp_axis(lo, hi, lo < hi ? dir : 0, &g_uv_lim[k], &g_uv_lim[k + 2]);
    }
}
