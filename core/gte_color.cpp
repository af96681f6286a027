// GTE colour and lighting commands, built from shared stages: light transform,
// light colour, vertex-colour multiply, depth cue toward the far colour, and
// the colour FIFO push. The light and vertex-colour stages always scale as with
// sf = 1; only the depth-cue stages and GPF/GPL follow bit 19. No MAC1..3
// overflow flag is raised here.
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

// Pushes (MAC1..3 >> 4) with CODE from RGBC; the colour flags come from these values alone.
static void push_colour(GTEState& s) {
    const uint32_t r = colour_byte(s, 1, s.MAC[1] >> 4);
    const uint32_t g = colour_byte(s, 2, s.MAC[2] >> 4);
    const uint32_t b = colour_byte(s, 3, s.MAC[3] >> 4);
    s.RGB0 = s.RGB1;
    s.RGB1 = s.RGB2;
    s.RGB2 = r | g << 8 | b << 16 | (s.RGBC & 0xFF000000u);
}

static inline int32_t colour_component(uint32_t rgb, int i) { return int32_t((rgb >> (8 * (i - 1))) & 0xFF); }

// Limit to the signed 16-bit range with the component's IR flag, whatever lm says.
static inline int32_t sat16(GTEState& s, int i, int32_t v) {
    if (v < -0x8000 || v > 0x7FFF) {
        s.FLAG |= 1u << (25 - i);
        return v < 0 ? -0x8000 : 0x7FFF;
    }
    return v;
}

// IR := MAC := (L · v) >> 12.
static void light_transform(GTEState& s, const GteCmd& c, const int16_t v[3]) {
    int64_t sum[3];
    mat_vec(s.L, nullptr, v, sum);
    for (int i = 1; i <= 3; i++) set_mac_ir(s, i, sum[i - 1], 12, c.lm);
}

// IR := MAC := (BK·0x1000 + LCM · IR) >> 12.
static void light_color(GTEState& s, const GteCmd& c) {
    const int16_t ir[3] = {s.IR[1], s.IR[2], s.IR[3]};
    int64_t sum[3];
    mat_vec(s.LCM, s.BK, ir, sum);
    for (int i = 1; i <= 3; i++) set_mac_ir(s, i, sum[i - 1], 12, c.lm);
}

// Moves the unshifted values m (in 1.12 units of a MAC >> 12) toward the far colour by IR0:
// t := sat16((FC·0x1000 - m) >> sh); MAC := (m + IR0·t) >> sh; IR := sat(MAC).
static void depth_cue(GTEState& s, const GteCmd& c, const int64_t m[3]) {
    for (int i = 1; i <= 3; i++) {
        const int32_t t = sat16(s, i, mac_word(int64_t(s.FC[i - 1]) * 0x1000 - m[i - 1], c.sh));
        set_mac_ir(s, i, m[i - 1] + int64_t(s.IR[0]) * t, c.sh, c.lm);
    }
}

// The light intensities IR1..3 cued toward the far colour.
static void depth_cue_from_ir(GTEState& s, const GteCmd& c) {
    const int64_t m[3] = {int64_t(s.IR[1]) * 0x1000, int64_t(s.IR[2]) * 0x1000, int64_t(s.IR[3]) * 0x1000};
    depth_cue(s, c, m);
}

// The vertex colour times the light intensities, (C·IR) >> 8 whatever sf says; with lm a
// negative product leaves IR at 0 with its flag. Then the push.
static void color_output(GTEState& s, const GteCmd& c) {
    for (int i = 1; i <= 3; i++) {
        s.MAC[i] = (colour_component(s.RGBC, i) * int32_t(s.IR[i])) >> 8;
        if (c.lm && s.MAC[i] < 0) {
            s.IR[i] = 0;
            s.FLAG |= 1u << (25 - i);
        } else {
            s.IR[i] = int16_t(s.MAC[i]);
        }
    }
    push_colour(s);
}

void gte_ncs(GTEState& s, const GteCmd& c, const int16_t v[3]) {
    light_transform(s, c, v);
    light_color(s, c);
    push_colour(s);
}

void gte_nccs(GTEState& s, const GteCmd& c, const int16_t v[3]) {
    light_transform(s, c, v);
    light_color(s, c);
    color_output(s, c);
}

// The light is cued toward the far colour before the vertex colour scales it.
void gte_ncds(GTEState& s, const GteCmd& c, const int16_t v[3]) {
    light_transform(s, c, v);
    light_color(s, c);
    depth_cue_from_ir(s, c);
    color_output(s, c);
}

void gte_cc(GTEState& s, const GteCmd& c) {
    light_color(s, c);
    color_output(s, c);
}

void gte_cdp(GTEState& s, const GteCmd& c) {
    light_color(s, c);
    depth_cue_from_ir(s, c);
    color_output(s, c);
}

void gte_dpcs(GTEState& s, const GteCmd& c, uint32_t rgb) {
    int64_t m[3];
    for (int i = 1; i <= 3; i++) m[i - 1] = int64_t(colour_component(rgb, i)) << 16;
    depth_cue(s, c, m);
    push_colour(s);
}

// DPCL scales by the vertex colour first, then cues the product toward the far colour.
void gte_dpcl(GTEState& s, const GteCmd& c) {
    int64_t m[3];
    for (int i = 1; i <= 3; i++) {
        const int32_t p = colour_component(s.RGBC, i) * int32_t(s.IR[i]);
        if (c.lm && p < 0) {
            s.FLAG |= 1u << (25 - i);
            m[i - 1] = 0;
        } else {
            m[i - 1] = int64_t(p >> 8) * 0x1000;
        }
    }
    depth_cue(s, c, m);
    push_colour(s);
}

void gte_intpl(GTEState& s, const GteCmd& c) {
    depth_cue_from_ir(s, c);
    push_colour(s);
}

void gte_gpf(GTEState& s, const GteCmd& c) {
    for (int i = 1; i <= 3; i++) set_mac_ir(s, i, int32_t(s.IR[i]) * int32_t(s.IR[0]), c.sh, c.lm);
    push_colour(s);
}

// MAC := MAC + ((IR·IR0) >> sh) in 32-bit arithmetic.
void gte_gpl(GTEState& s, const GteCmd& c) {
    for (int i = 1; i <= 3; i++) {
        const int32_t add = (int32_t(s.IR[i]) * int32_t(s.IR[0])) >> c.sh;
        s.MAC[i] = int32_t(uint32_t(s.MAC[i]) + uint32_t(add));
        s.IR[i] = ir_sat(s, i, s.MAC[i], c.lm);
    }
    push_colour(s);
}

}  // namespace Vandrel::GTE
