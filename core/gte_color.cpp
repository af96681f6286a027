// GTE colour and lighting commands, built from the console's shared stages:
// light transform, light colour, vertex-colour multiply, interpolation toward
// the far colour, and the colour FIFO push.
#include "core/gte_state.h"

namespace Vandrel::GTE {

static inline uint32_t colour_byte(GTEState& s, int i, int32_t v) {
    if (v < 0) {
        s.FLAG |= 1u << (22 - i);
        return 0;
    }
    if (v > 0xFF) {
        s.FLAG |= 1u << (22 - i);
        return 0xFF;
    }
    return uint32_t(v);
}

// Pushes (MAC1..3 >> 4) with CODE from RGBC.
static void push_colour(GTEState& s) {
    const uint32_t r = colour_byte(s, 1, s.MAC[1] >> 4);
    const uint32_t g = colour_byte(s, 2, s.MAC[2] >> 4);
    const uint32_t b = colour_byte(s, 3, s.MAC[3] >> 4);
    s.RGB0 = s.RGB1;
    s.RGB1 = s.RGB2;
    s.RGB2 = r | g << 8 | b << 16 | (s.RGBC & 0xFF000000u);
}

static inline int64_t colour_component(uint32_t rgb, int i) { return (rgb >> (8 * (i - 1))) & 0xFF; }

// IR := MAC := (L · v) >> sh.
static void light_transform(GTEState& s, const GteCmd& c, const int16_t v[3]) {
    int64_t sum[3];
    mat_vec(s, s.L, nullptr, v, sum);
    for (int i = 0; i < 3; i++) set_mac_ir(s, i + 1, sum[i], c);
}

// IR := MAC := (BK·0x1000 + LCM · IR) >> sh.
static void light_colour(GTEState& s, const GteCmd& c) {
    const int16_t ir[3] = {s.IR[1], s.IR[2], s.IR[3]};
    int64_t sum[3];
    mat_vec(s, s.LCM, s.BK, ir, sum);
    for (int i = 0; i < 3; i++) set_mac_ir(s, i + 1, sum[i], c);
}

// Moves the unshifted values m toward the far colour by IR0:
// IR := sat((FC·0x1000 - m) >> sh) ignoring lm; MAC := (IR·IR0 + m) >> sh.
static void interpolate(GTEState& s, const GteCmd& c, const int64_t m[3]) {
    for (int i = 1; i <= 3; i++) {
        const int64_t diff = mac_acc(s, i, int64_t(s.FC[i - 1]) * 0x1000 - m[i - 1]);
        s.IR[i] = ir_sat(s, i, mac_word(diff, c.sh), false);
    }
    for (int i = 1; i <= 3; i++) set_mac_ir(s, i, mac_acc(s, i, int64_t(s.IR[i]) * s.IR[0] + m[i - 1]), c);
}

// The vertex colour times the light intensities, unshifted: (C·IR) << 4.
static void colour_times_ir(const GTEState& s, int64_t m[3]) {
    for (int i = 1; i <= 3; i++) m[i - 1] = colour_component(s.RGBC, i) * s.IR[i] * 16;
}

static void colour_multiply_push(GTEState& s, const GteCmd& c) {
    int64_t m[3];
    colour_times_ir(s, m);
    for (int i = 1; i <= 3; i++) set_mac_ir(s, i, m[i - 1], c);
    push_colour(s);
}

static void colour_depth_cue_push(GTEState& s, const GteCmd& c) {
    int64_t m[3];
    colour_times_ir(s, m);
    interpolate(s, c, m);
    push_colour(s);
}

void gte_ncs(GTEState& s, const GteCmd& c, const int16_t v[3]) {
    light_transform(s, c, v);
    light_colour(s, c);
    push_colour(s);
}

void gte_nccs(GTEState& s, const GteCmd& c, const int16_t v[3]) {
    light_transform(s, c, v);
    light_colour(s, c);
    colour_multiply_push(s, c);
}

void gte_ncds(GTEState& s, const GteCmd& c, const int16_t v[3]) {
    light_transform(s, c, v);
    light_colour(s, c);
    colour_depth_cue_push(s, c);
}

void gte_cc(GTEState& s, const GteCmd& c) {
    light_colour(s, c);
    colour_multiply_push(s, c);
}

void gte_cdp(GTEState& s, const GteCmd& c) {
    light_colour(s, c);
    colour_depth_cue_push(s, c);
}

void gte_dpcs(GTEState& s, const GteCmd& c, uint32_t rgb) {
    int64_t m[3];
    for (int i = 1; i <= 3; i++) m[i - 1] = colour_component(rgb, i) << 16;
    interpolate(s, c, m);
    push_colour(s);
}

void gte_dpcl(GTEState& s, const GteCmd& c) { colour_depth_cue_push(s, c); }

void gte_intpl(GTEState& s, const GteCmd& c) {
    int64_t m[3];
    for (int i = 1; i <= 3; i++) m[i - 1] = int64_t(s.IR[i]) * 0x1000;
    interpolate(s, c, m);
    push_colour(s);
}

void gte_gpf(GTEState& s, const GteCmd& c) {
    for (int i = 1; i <= 3; i++) set_mac_ir(s, i, mac_acc(s, i, int64_t(s.IR[i]) * s.IR[0]), c);
    push_colour(s);
}

void gte_gpl(GTEState& s, const GteCmd& c) {
    for (int i = 1; i <= 3; i++) {
        const int64_t acc = mac_acc(s, i, int64_t(s.MAC[i]) * (int64_t(1) << c.sh));
        set_mac_ir(s, i, mac_acc(s, i, acc + int64_t(s.IR[i]) * s.IR[0]), c);
    }
    push_colour(s);
}

}  // namespace Vandrel::GTE
