// Inner pieces shared by the software primitives: drawing targets, the span
// write with mask and semi-transparency rules, and texel sampling. Everything
// here is inline so that the per-pixel loops compile without calls.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "gpu/gpu_vram_dirty.h"
#include "gpu/sw_renderer.h"

// ---- targets ---------------------------------------------------------------

RasterTarget sw_target_vram();
// False when the target does not exist.
bool sw_target_hires(RasterTarget* t);
bool sw_target_wide(RasterTarget* t);

// Nearest integer of a 16.16 position times s, halves away from zero.
static inline int32_t sw_precise_scaled(int32_t p16, int32_t s) {
    const int64_t sp = static_cast<int64_t>(s) * p16;
    return sp >= 0 ? static_cast<int32_t>((sp + 32768) >> 16) : -static_cast<int32_t>((32768 - sp) >> 16);
}

// Backdrop stretch of the wide target: whether it applies to this primitive
// (asks the widescreen classifier once), and the stretched VRAM x.
struct SwStretch {
    bool on;
    float factor;
    float centre;
};
SwStretch sw_backdrop_stretch();
int32_t sw_stretch_x(const SwStretch& st, int32_t x);

// ---- span write ------------------------------------------------------------

// Span sources hold one entry per pixel: bits 0-15 the colour, for textured
// spans bit 15 = "texel asks for blending" and SW_SKIP = transparent texel.
enum : uint32_t { SW_SKIP = 0x10000u };

template <int Mode>
static inline uint16_t sw_blend(uint16_t back, uint16_t front) {
    const int br = back & 31, bg = (back >> 5) & 31, bb = (back >> 10) & 31;
    const int fr = front & 31, fg = (front >> 5) & 31, fb = (front >> 10) & 31;
    int r, g, b;
    if constexpr (Mode == 0) {
        r = (br + fr) >> 1, g = (bg + fg) >> 1, b = (bb + fb) >> 1;
    } else if constexpr (Mode == 1) {
        r = br + fr, g = bg + fg, b = bb + fb;
        r = r > 31 ? 31 : r, g = g > 31 ? 31 : g, b = b > 31 ? 31 : b;
    } else if constexpr (Mode == 2) {
        r = br - fr, g = bg - fg, b = bb - fb;
        r = r < 0 ? 0 : r, g = g < 0 ? 0 : g, b = b < 0 ? 0 : b;
    } else {
        r = br + (fr >> 2), g = bg + (fg >> 2), b = bb + (fb >> 2);
        r = r > 31 ? 31 : r, g = g > 31 ? 31 : g, b = b > 31 ? 31 : b;
    }
    return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

// Writes n pixels from src into dst. Mode -1 = no blending. Textured spans skip
// transparent entries, blend only entries with bit 15 and never store bit 15 of
// the source; untextured spans store the colour as given unless blended.
// Returns whether any pixel was stored.
template <int Mode, bool Textured>
static inline bool sw_write_span_mode(uint16_t* dst, int n, const uint32_t* src, uint16_t check, uint16_t set) {
    if (Mode < 0 && !check) {
        // Plain stores: branch-free so that the loop vectorizes.
        uint32_t any = Textured ? 0u : 1u;
        for (int i = 0; i < n; i++) {
            const uint32_t s = src[i];
            if (Textured) {
                // Entries are below 0x20000: keep is all ones for a transparent one.
                const uint32_t keep = 0u - (s >> 16);
                dst[i] = static_cast<uint16_t>((dst[i] & keep) | (((s & 0x7FFFu) | set) & ~keep));
                any |= (s >> 16) ^ 1u;
            } else {
                dst[i] = static_cast<uint16_t>(s | set);
            }
        }
        return n > 0 && any != 0;
    }
    bool wrote = false;
    for (int i = 0; i < n; i++) {
        const uint32_t s = src[i];
        if (Textured && (s & SW_SKIP)) continue;
        const uint16_t d = dst[i];
        if (d & check) continue;
        uint16_t c = static_cast<uint16_t>(Textured ? (s & 0x7FFFu) : s);
        if constexpr (Mode >= 0) {
            if (!Textured || (s & 0x8000u)) c = sw_blend<Mode>(d, static_cast<uint16_t>(s & 0x7FFFu));
        }
        dst[i] = static_cast<uint16_t>(c | set);
        wrote = true;
    }
    return wrote;
}

// Spans under blending or the mask check: out of line, so that the plain case
// below stays small enough to sit inside every row loop.
template <bool Textured>
[[gnu::noinline]] bool sw_write_span_ruled(uint16_t* dst, int n, const uint32_t* src, uint16_t check,
                                           uint16_t set) {
    if (!g_semi_trans_enabled) return sw_write_span_mode<-1, Textured>(dst, n, src, check, set);
    switch (g_semi_trans_mode & 3) {
    case 0: return sw_write_span_mode<0, Textured>(dst, n, src, check, set);
    case 1: return sw_write_span_mode<1, Textured>(dst, n, src, check, set);
    case 2: return sw_write_span_mode<2, Textured>(dst, n, src, check, set);
    default: return sw_write_span_mode<3, Textured>(dst, n, src, check, set);
    }
}

template <bool Textured>
[[gnu::always_inline]] inline bool sw_write_span(uint16_t* dst, int n, const uint32_t* src) {
    const uint16_t check = g_mask_check_bit ? 0x8000u : 0u;
    const uint16_t set = g_mask_set_bit ? 0x8000u : 0u;
    if (!g_semi_trans_enabled && !check) return sw_write_span_mode<-1, Textured>(dst, n, src, 0, set);
    return sw_write_span_ruled<Textured>(dst, n, src, check, set);
}

// Stores v into n pixels: the plain part of fills, unrolled so that the
// loop's own counting stays small next to the stores.
static inline void sw_fill_pixels(uint16_t* dst, int n, uint16_t v) {
#pragma GCC unroll 4
    for (int i = 0; i < n; i++) dst[i] = v;
}

// Fills n pixels with one untextured colour under the current rules.
bool sw_fill_span(uint16_t* dst, int n, uint16_t color);

static inline void sw_note_row_written(const RasterTarget* t, int y) {
    if (t->pixels == g_vram) gpu_vram_dirty_note_row(y);
}

// ---- rectangles ------------------------------------------------------------

// Rectangles in target pixels, clipped to the target; textured ones take one
// texel per pixel_scale pixels, stretched ones the span (u0, v0)-(u1, v1).
void raster_flat_rect(const RasterTarget* T, int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color);
void raster_textured_rect(const RasterTarget* T, int32_t x, int32_t y, int32_t w, int32_t h, int u, int v,
                          uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void raster_textured_rect_scaled(const RasterTarget* T, int32_t x, int32_t y, int32_t w, int32_t h, int u0, int v0,
                                 int u1, int v1, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);

// ---- texels ----------------------------------------------------------------

// Everything a textured primitive needs to fetch texels from VRAM quickly.
struct SwTexture {
    const uint16_t* vram;
    const uint16_t* clut;  // colour table row
    int32_t page_x;        // in pixels
    int32_t page_y;        // 0 or 256
    int32_t depth;         // 0 4-bit, 1 8-bit, 2 15-bit
    int32_t clut_x;
    uint8_t and_u, or_u, and_v, or_v;  // texture window
};

SwTexture sw_texture_setup(uint16_t clut_x, uint16_t clut_y, uint16_t texpage);

// Texel at (u, v), both 0-255, through window, page and colour table.
template <int Depth>
static inline uint16_t sw_texel(const SwTexture& t, uint32_t u, uint32_t v) {
    u = (u & t.and_u) | t.or_u;
    v = (v & t.and_v) | t.or_v;
    const uint16_t* row = t.vram + ((v + t.page_y) & 511u) * 1024u;
    if constexpr (Depth == 0) {
        const uint32_t word = row[(t.page_x + (u >> 2)) & 1023];
        return t.clut[(t.clut_x + ((word >> ((u & 3u) * 4u)) & 15u)) & 1023];
    } else if constexpr (Depth == 1) {
        const uint32_t word = row[(t.page_x + (u >> 1)) & 1023];
        return t.clut[(t.clut_x + ((word >> ((u & 1u) * 8u)) & 255u)) & 1023];
    } else {
        return row[(t.page_x + u) & 1023];
    }
}

// Texel coordinate (0-255) through the texture window of a point given whole
// or as an interpolated float (its whole part). The window's masks are 8 bits
// wide, so the AND also takes the whole part modulo 256.
static inline uint32_t sw_window_coord(uint32_t c, uint8_t and_mask, uint8_t or_mask) {
    return (c & and_mask) | or_mask;
}
static inline uint32_t sw_window_coord(float c, uint8_t and_mask, uint8_t or_mask) {
    return (static_cast<uint32_t>(static_cast<int32_t>(c)) & and_mask) | or_mask;
}

// The VRAM word index and bit shift of texel (u, v), both 0-255 with the
// window applied, of a page at (page_x, page_y). No shift at 15 bits.
template <int Depth>
static inline void sw_texel_address(uint32_t page_x, uint32_t page_y, uint32_t u, uint32_t v, uint32_t* index,
                                    uint32_t* shift) {
    const uint32_t row = ((v + page_y) & 511u) * 1024u;
    if constexpr (Depth == 0) {
        *index = row + ((page_x + (u >> 2)) & 1023u);
        *shift = (u & 3u) * 4u;
    } else if constexpr (Depth == 1) {
        *index = row + ((page_x + (u >> 1)) & 1023u);
        *shift = (u & 1u) * 8u;
    } else {
        *index = row + ((page_x + u) & 1023u);
    }
}

// Texels of n points (coordinates 0-255, or floats whose whole part is taken):
// the VRAM word index and bit shift of each point are worked out for the whole
// run first, in straight loops the compiler vectorises, so that the per-point
// loop is left with the two loads. Same results as sw_texel<Depth> point by point.
template <int Depth, typename Coord>
static inline void sw_texel_addresses(const SwTexture& t, const Coord* u_in, const Coord* v_in, int n,
                                      uint32_t* scratch_index, uint32_t* scratch_shift) {
    const uint8_t and_u = t.and_u, or_u = t.or_u, and_v = t.and_v, or_v = t.or_v;
    const uint32_t page_x = static_cast<uint32_t>(t.page_x), page_y = static_cast<uint32_t>(t.page_y);
    for (int i = 0; i < n; i++) {
        const uint32_t u = sw_window_coord(u_in[i], and_u, or_u), v = sw_window_coord(v_in[i], and_v, or_v);
        sw_texel_address<Depth>(page_x, page_y, u, v, &scratch_index[i], &scratch_shift[i]);
    }
}

template <int Depth, typename Coord>
static inline void sw_texels(const SwTexture& t, const Coord* u_in, const Coord* v_in, int n,
                             uint32_t* scratch_index, uint32_t* scratch_shift, uint16_t* out) {
    sw_texel_addresses<Depth>(t, u_in, v_in, n, scratch_index, scratch_shift);
    const uint16_t* vram = t.vram;
    if constexpr (Depth == 2) {
        for (int i = 0; i < n; i++) out[i] = vram[scratch_index[i]];
    } else {
        const uint16_t* clut = t.clut;
        const uint32_t clut_x = static_cast<uint32_t>(t.clut_x);
        const uint32_t mask = Depth == 0 ? 15u : 255u;
        for (int i = 0; i < n; i++) {
            const uint32_t word = vram[scratch_index[i]];
            out[i] = clut[(clut_x + ((word >> scratch_shift[i]) & mask)) & 1023u];
        }
    }
}

static inline void sw_texels_any(const SwTexture& t, const uint32_t* u, const uint32_t* v, int n,
                                 uint32_t* scratch_index, uint32_t* scratch_shift, uint16_t* out) {
    switch (t.depth) {
    case 0: sw_texels<0>(t, u, v, n, scratch_index, scratch_shift, out); break;
    case 1: sw_texels<1>(t, u, v, n, scratch_index, scratch_shift, out); break;
    default: sw_texels<2>(t, u, v, n, scratch_index, scratch_shift, out); break;
    }
}

static inline uint16_t sw_texel_any(const SwTexture& t, uint32_t u, uint32_t v) {
    switch (t.depth) {
    case 0: return sw_texel<0>(t, u, v);
    case 1: return sw_texel<1>(t, u, v);
    default: return sw_texel<2>(t, u, v);
    }
}

// Four-texel filter at float (u, v), clamped to g_uv_lim without a window.
uint16_t sw_texel_bilinear(const SwTexture& t, float u, float v);

// Offset of bilinear sample points in a target of the given pixel scale.
static inline float sw_bilinear_offset(int32_t scale) {
    const float s = static_cast<float>(scale < 1 ? 1 : scale);
    return 0.5f / s - 0.015625f;
}

// Span entries from n texels: transparent, raw (texel as is), or modulated per
// channel by m (0-31, 16 = unchanged, result at most 31); bit 15 carries the
// texel's blend request.
static inline void sw_texel_entries(const uint16_t* texel, int n, int raw, const uint32_t* mr, const uint32_t* mg,
                                    const uint32_t* mb, uint32_t* src) {
    if (raw) {
        for (int i = 0; i < n; i++) src[i] = texel[i] ? uint32_t{texel[i]} : uint32_t{SW_SKIP};
        return;
    }
    for (int i = 0; i < n; i++) {
        const uint32_t t = texel[i];
        const uint32_t r = ((t & 31u) * mr[i]) >> 4, g = (((t >> 5) & 31u) * mg[i]) >> 4,
                       b = (((t >> 10) & 31u) * mb[i]) >> 4;
        const uint32_t c = (r > 31u ? 31u : r) | ((g > 31u ? 31u : g) << 5) | ((b > 31u ? 31u : b) << 10);
        src[i] = t ? (c | (t & 0x8000u)) : uint32_t{SW_SKIP};
    }
}

// sw_texel_entries with one modulation for the whole run (m 0-255, so every
// product fits 16 bits and the loop works on 16-bit lanes).
static inline void sw_texel_entries_uniform(const uint16_t* texel, int n, int raw, uint32_t mr, uint32_t mg,
                                            uint32_t mb, uint32_t* src) {
    if (raw) {
        for (int i = 0; i < n; i++) src[i] = texel[i] ? uint32_t{texel[i]} : uint32_t{SW_SKIP};
        return;
    }
    const uint16_t m_r = static_cast<uint16_t>(mr), m_g = static_cast<uint16_t>(mg), m_b = static_cast<uint16_t>(mb);
    for (int i = 0; i < n; i++) {
        const uint16_t t = texel[i];
        const uint16_t r = static_cast<uint16_t>(static_cast<uint16_t>((t & 31u) * m_r) >> 4);
        const uint16_t g = static_cast<uint16_t>(static_cast<uint16_t>(((t >> 5) & 31u) * m_g) >> 4);
        const uint16_t b = static_cast<uint16_t>(static_cast<uint16_t>(((t >> 10) & 31u) * m_b) >> 4);
        const uint16_t c = static_cast<uint16_t>((r > 31u ? 31u : r) | ((g > 31u ? 31u : g) << 5) |
                                                 ((b > 31u ? 31u : b) << 10) | (t & 0x8000u));
        src[i] = t ? uint32_t{c} : uint32_t{SW_SKIP};
    }
}

// A 4-bit texture under one modulation shows at most 16 span entries: those
// of its colour-table entries. Built once per primitive, they turn texel
// fetch, colour table and modulation into one lookup per point. Each entry
// also comes as what a plain span write does with it: the part of the pixel
// underneath that stays (all or nothing) and the bits stored over it.
struct SwClut4 {
    uint32_t entry[16];
    uint16_t keep[16];
    uint16_t value[16];
};

static inline void sw_clut4_build(const SwTexture& t, int raw, uint32_t mr, uint32_t mg, uint32_t mb,
                                  SwClut4* out) {
    uint16_t texel[16];
    for (uint32_t i = 0; i < 16; i++) texel[i] = t.clut[(static_cast<uint32_t>(t.clut_x) + i) & 1023u];
    sw_texel_entries_uniform(texel, 16, raw, mr, mg, mb, out->entry);
    const uint16_t set = g_mask_set_bit ? 0x8000u : 0u;
    for (uint32_t i = 0; i < 16; i++) {
        const uint32_t e = out->entry[i];
        out->keep[i] = (e & SW_SKIP) ? 0xFFFFu : 0u;
        out->value[i] = (e & SW_SKIP) ? 0u : static_cast<uint16_t>((e & 0x7FFFu) | set);
    }
}

// A span written at dst over n pixels changes the colour table (the table's
// entries must then be read again before the next span is fetched).
static inline bool sw_span_hits_clut(const SwTexture& t, const uint16_t* dst, int n) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(dst), c = reinterpret_cast<uintptr_t>(t.clut);
    return a < c + 1024u * sizeof(uint16_t) && a + static_cast<uintptr_t>(n) * sizeof(uint16_t) > c;
}

// A span written at dst over n pixels lies in the 4-bit texture page itself,
// so its texels must all be read before the first pixel is stored.
static inline bool sw_span_in_clut4_page(const SwTexture& t, const uint16_t* dst, int n) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(dst), base = reinterpret_cast<uintptr_t>(t.vram);
    if (a < base || a >= base + 1024u * 512u * sizeof(uint16_t)) return false;
    const uint32_t at = static_cast<uint32_t>((a - base) / sizeof(uint16_t));
    const uint32_t y = at / 1024u, x = at % 1024u, page_x = static_cast<uint32_t>(t.page_x);
    return y - static_cast<uint32_t>(t.page_y) < 256u && x < page_x + 64u && x + static_cast<uint32_t>(n) > page_x;
}

// Fetches the texels of n points of a 4-bit texture, given their VRAM word
// indices and nibble shifts (sw_texel_addresses<0>), and writes them at dst;
// returns whether any pixel was stored. Without blending or the mask check,
// and with the page apart from dst, each texel goes straight to its pixel;
// otherwise through the span entries in src and sw_write_span.
// Whether a 4-bit span of n points at dst may store each texel straight to
// its pixel: no blending, no mask check, the page apart from dst.
static inline bool sw_clut4_direct(const SwTexture& t, const uint16_t* dst, int n) {
    return !g_semi_trans_enabled && !g_mask_check_bit && !sw_span_in_clut4_page(t, dst, n);
}

// The plain write of colour-table entry e over *px; kept gathers what stayed
// of the pixels underneath (0 once any pixel was stored).
static inline void sw_clut4_put(const SwClut4& lut, uint32_t e, uint16_t* px, uint32_t* kept) {
    const uint16_t keep = lut.keep[e];
    *px = static_cast<uint16_t>((*px & keep) | lut.value[e]);
    *kept &= keep;
}

static inline bool sw_clut4_span(const SwTexture& t, const SwClut4& lut, const uint32_t* index,
                                 const uint32_t* shift, int n, uint16_t* dst, uint32_t* src) {
    const uint16_t* vram = t.vram;
    if (!sw_clut4_direct(t, dst, n)) {
#pragma GCC unroll 4
        for (int i = 0; i < n; i++) src[i] = lut.entry[(vram[index[i]] >> shift[i]) & 15u];
        return sw_write_span<true>(dst, n, src);
    }
    uint32_t kept = 0xFFFFu;
#pragma GCC unroll 4
    for (int i = 0; i < n; i++) sw_clut4_put(lut, (vram[index[i]] >> shift[i]) & 15u, &dst[i], &kept);
    return n > 0 && kept == 0;
}

// Whether a 4-bit span of n points at dst may go through sw_clut4_run: stored
// directly, with no horizontal texture window.
static inline bool sw_clut4_run_fits(const SwTexture& t, const uint16_t* dst, int n) {
    return t.and_u == 0xFFu && t.or_u == 0u && sw_clut4_direct(t, dst, n);
}

// sw_clut4_span of the texels u, u + 1, ... (wrapping at 256) on texture
// row v (0-255, window applied) where sw_clut4_run_fits: each VRAM word is
// read once for the four texels it holds.
static inline bool sw_clut4_run(const SwTexture& t, const SwClut4& lut, uint32_t u, uint32_t v, int n,
                                uint16_t* dst) {
    const uint16_t* row = t.vram + ((v + static_cast<uint32_t>(t.page_y)) & 511u) * 1024u;
    const uint32_t page_x = static_cast<uint32_t>(t.page_x);
    uint32_t kept = 0xFFFFu;
    auto put = [&](int i, uint32_t e) { sw_clut4_put(lut, e, &dst[i], &kept); };
    auto one = [&](int i) {
        put(i, (row[(page_x + (u >> 2)) & 1023u] >> ((u & 3u) * 4u)) & 15u);
        u = (u + 1u) & 255u;
    };
    u &= 255u;
    int i = 0;
    for (; i < n && (u & 3u) != 0; i++) one(i);
    for (; i + 4 <= n; i += 4) {
        const uint32_t word = row[(page_x + (u >> 2)) & 1023u];
        put(i, word & 15u);
        put(i + 1, (word >> 4) & 15u);
        put(i + 2, (word >> 8) & 15u);
        put(i + 3, word >> 12);
        u = (u + 4u) & 255u;
    }
    for (; i < n; i++) one(i);
    return n > 0 && kept == 0;
}

// Clamp boxes of bilinear filtering (into g_uv_lim).
void sw_uv_clamp_box_rect(int u, int w, int v, int h);
void sw_uv_clamp_box_span(int u0, int u1, int v0, int v1);
void sw_uv_clamp_box_triangle(const int* x, const int* y, const int* u, const int* v);

// ---- readout ---------------------------------------------------------------

// A VRAM pixel as a host pixel 0xFFRRGGBB (5-bit channels widened by copying
// their top bits into the low ones; bit 15 dropped).
static inline uint32_t sw_display_pixel(uint16_t p) {
    const uint32_t r = p & 31u, g = (p >> 5) & 31u, b = (p >> 10) & 31u;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

// Row i of a host image with a stride in bytes.
static inline uint32_t* sw_dst_row(uint32_t* dst, int stride, int i) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(i) * stride);
}
