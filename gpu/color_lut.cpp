// Screen colour tables: each screen kind's phosphor primaries, gamma, gain and
// black lift, converted to the target's primaries (both D65) and sRGB-encoded.
#include "gpu/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Precomputes an RGB byte triple for each 15-bit colour, so mapping a pixel is one indexed read
// without colour maths. Creation picks one of two fills: a plain widening of 5 bits to 8, or the
// screen model, which applies gamma and gain per channel, then a 3x3 matrix, the black lift and
// the sRGB curve. The byte after the last triple tells the two apart. The caller owns the table
// from color_lut_create until color_lut_destroy, and lookups do not change it.
enum : uint32_t { LUT_ENTRIES = 32768, LUT_BYTES = LUT_ENTRIES * 3 + 1 };

struct ColorLut {
    uint8_t bytes[LUT_BYTES];
};

using Mat3 = double[3][3];

// Layout shared with ScreenKind::chroma and read by rgb_to_xyz: x, y pairs for red, green and
// blue, then the white point.
static constexpr double kSrgb[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
static constexpr double kDisplayP3[8] = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};

struct ScreenKind {
    double chroma[8];
    double gamma_base;     // gamma = base + 0.4 * min(s, 1), or fixed when !uses_strength
    bool uses_strength;
    double default_strength;
    double gain;
    double lift;
};

// Indexed by kind - 1, so the rows must keep the order of ColorLutKind; the raw kind has no row.
static constexpr ScreenKind k_kinds[3] = {
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329}, 2.4, true, 0.0, 0.92, 0.004},
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329}, 2.4, true, 0.25, 0.90, 0.012},
    {{0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329}, 2.35, false, 0.0, 0.95, 0.002},
};

// Adjugate divided by the determinant, so the matrix must not be singular. out must be a different
// array from m, because m is still read after the first results are written.
static void mat_inverse(const Mat3 m, Mat3 out) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

static void mat_mul(const Mat3 a, const Mat3 b, Mat3 out) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

// RGB -> XYZ from primaries and white point.
static void rgb_to_xyz(const double c[8], Mat3 out) {
    Mat3 m, inv;
    for (int k = 0; k < 3; k++) {
        const double x = c[2 * k], y = c[2 * k + 1];
        m[0][k] = x / y;
        m[1][k] = 1.0;
        m[2][k] = (1.0 - x - y) / y;
    }
    // White point as XYZ with Y = 1. Solving for it below gives the scale of each primary's
    // column, so that RGB (1, 1, 1) lands exactly on white.
    const double w[3] = {c[6] / c[7], 1.0, (1.0 - c[6] - c[7]) / c[7]};
    mat_inverse(m, inv);
    for (int k = 0; k < 3; k++) {
        const double s = inv[k][0] * w[0] + inv[k][1] * w[1] + inv[k][2] * w[2];
        for (int r = 0; r < 3; r++) out[r][k] = m[r][k] * s;
    }
}

static double srgb_encode(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; }

static uint8_t to_byte(double x) {
    if (x < 0.0) return 0;
    return static_cast<uint8_t>(static_cast<int>(std::fmin(x, 1.0) * 255.0 + 0.5));
}

static void fill_passthrough(ColorLut* lut) {
    for (uint32_t i = 0; i < LUT_ENTRIES; i++) {
        for (int ch = 0; ch < 3; ch++) {
            const uint32_t c = (i >> (5 * ch)) & 31u;
            // Repeating the top three bits at the bottom stretches the range to its full width: 31
            // becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
            lut->bytes[i * 3 + ch] = static_cast<uint8_t>((c << 3) | (c >> 2));
        }
    }
    lut->bytes[LUT_BYTES - 1] = 1;
}

static void fill_screen(ColorLut* lut, const ScreenKind& k, double strength, int32_t target) {
    const double s = strength >= 0.0 ? strength : k.default_strength;
    // The composite row at its default strength of 0.25 gives 2.4 + 0.4 * 0.25 = 2.5; strengths
    // above 1 add no more than 0.4.
    const double gamma = k.uses_strength ? k.gamma_base + 0.4 * std::fmin(s, 1.0) : k.gamma_base;
    Mat3 ms, mt, mt_inv, conv;
    rgb_to_xyz(k.chroma, ms);
    rgb_to_xyz(target == COLOR_LUT_DISPLAY_P3 ? kDisplayP3 : kSrgb, mt);
    mat_inverse(mt, mt_inv);
    // Read right to left: screen RGB to XYZ, then XYZ to target RGB. This works on linear light,
    // so gamma is applied before it and the sRGB curve after it.
    mat_mul(mt_inv, ms, conv);
    for (uint32_t i = 0; i < LUT_ENTRIES; i++) {
        double v[3];
        for (int ch = 0; ch < 3; ch++) {
            const double c = static_cast<double>((i >> (5 * ch)) & 31u) / 31.0;
            v[ch] = std::fmin(1.0, k.gain * std::pow(c, gamma));
        }
        for (int r = 0; r < 3; r++) {
            double x = conv[r][0] * v[0] + conv[r][1] * v[1] + conv[r][2] * v[2];
            // Colours outside the target's gamut give values below 0 or above 1. Clamping before
            // the lift makes black come out at exactly the lift: 0.002 encodes to 0.02584, which
            // is byte 7.
            x = std::fmin(std::fmax(x, 0.0), 1.0);
            x = x * (1.0 - k.lift) + k.lift;
            lut->bytes[i * 3 + r] = to_byte(srgb_encode(x));
        }
    }
}

ColorLut* color_lut_create(const ColorLutParams* p) {
    // Zeroed memory matters: fill_screen never writes the flag byte and relies on it being 0.
    auto* lut = static_cast<ColorLut*>(std::calloc(1, sizeof(ColorLut)));
    if (!lut) return nullptr;
    // Kind 0 takes this branch too, and the range test keeps the k_kinds index below between 0 and
    // 2.
    if (!p || p->kind < COLOR_LUT_CRT || p->kind > COLOR_LUT_TRINITRON) {
        // Unknown kinds fall back to the plain widening.
        fill_passthrough(lut);
        return lut;
    }
    fill_screen(lut, k_kinds[p->kind - 1], p->strength, p->target);
    return lut;
}

void color_lut_destroy(ColorLut* lut) { std::free(lut); }

int color_lut_is_passthrough(const ColorLut* lut) { return lut ? lut->bytes[LUT_BYTES - 1] : 0; }

void color_lut_map555(const ColorLut* lut, uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b) {
    // Masking off bit 15 keeps the entry index at 32767 or less. Red comes from the lowest five
    // bits, matching the order used by both fills.
    const uint8_t* e = lut->bytes + (pixel & 0x7FFFu) * 3u;
    *r = e[0];
    *g = e[1];
    *b = e[2];
}

bool screen_kind_from_name(const char* name, int* kind) {
    // The position in this list is the ColorLutKind value handed back, so the two must stay in
    // step.
    static const char* const k_names[4] = {"raw", "crt", "composite", "trinitron"};
    if (!name || !kind) return false;
    for (int i = 0; i < 4; i++) {
        if (std::strcmp(name, k_names[i]) == 0) {
            *kind = i;
            return true;
        }
    }
    return false;
}
