/*
 * Builds the demo's geometry and picture data with integers alone. Sine comes from a quarter-turn
 * table, cosine and the rotation matrix are derived from it, and products are shifted right by 12
 * to return to the 4096 scale. The texture and colour table are packed into words for upload,
 * while demo_mix folds words into a running checksum.
 */
#include "demo/demo_math.h"

/* 4096 * sin(i * 2pi / 256) for a quarter turn. */
static const short k_quarter_sine[65] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285, 1380, 1474, 1567,
    1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967,
    3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857,
    3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};

/* Any angle is accepted, as only its low 8 bits count. The top two of those pick the quarter, and
   odd quarters read the table backwards, which is why it has a 65th entry. Angle 100 gives quarter
   1 and q = 36, so entry 28: 2598. */
int demo_sin(unsigned angle) {
    unsigned a = angle & 255u;
    unsigned q = a & 63u;
    switch (a >> 6) {
    case 0: return k_quarter_sine[q];
    case 1: return k_quarter_sine[64u - q];
    case 2: return -k_quarter_sine[q];
    default: return -k_quarter_sine[64u - q];
    }
}

int demo_cos(unsigned angle) {
    return demo_sin(angle + 64u);
}

void demo_rotation(unsigned ax, unsigned ay, DemoMatrix *out) {
    int sx = demo_sin(ax), cx = demo_cos(ax);
    int sy = demo_sin(ay), cy = demo_cos(ay);
    /* Ry = [cy 0 sy; 0 1 0; -sy 0 cy], Rx = [1 0 0; 0 cx -sx; 0 sx cx] */
    out->m[0][0] = (short)cy;
    out->m[0][1] = (short)((sy * sx) >> 12);
    out->m[0][2] = (short)((sy * cx) >> 12);
    out->m[1][0] = 0;
    out->m[1][1] = (short)cx;
    out->m[1][2] = (short)-sx;
    out->m[2][0] = (short)-sy;
    out->m[2][1] = (short)((cy * sx) >> 12);
    out->m[2][2] = (short)((cy * cx) >> 12);
}

void demo_make_texture(unsigned *texels) {
    /* Eight rows of nibbles per word; a ring pattern of colour indices. */
    for (unsigned y = 0; y < DEMO_TEX_H; y++) {
        for (unsigned xw = 0; xw < DEMO_TEX_W / 8u; xw++) {
            unsigned word = 0;
            for (unsigned k = 0; k < 8u; k++) {
                unsigned x = xw * 8u + k;
                int dx = (int)x - 32, dy = (int)y - 32;
                unsigned r2 = (unsigned)(dx * dx + dy * dy);
                /* At x = 32, y = 0 the squared distance 1024 gives 16 and the XOR term 2; 18 wraps
                   to index 2. */
                unsigned index = ((r2 >> 6) + ((x ^ y) >> 4)) & 15u;
                /* The leftmost texel goes into the lowest nibble. */
                word |= index << (4u * k);
            }
            texels[y * (DEMO_TEX_W / 8u) + xw] = word;
        }
    }
}

static unsigned rgb15(unsigned r, unsigned g, unsigned b) {
    return (r & 31u) | ((g & 31u) << 5) | ((b & 31u) << 10);
}

void demo_make_clut(unsigned *clut) {
    for (unsigned i = 0; i < 16u; i += 2) {
        unsigned lo = rgb15(31u - i, i * 2u, 8u + i);
        unsigned hi = rgb15(30u - i, i * 2u + 2u, 9u + i);
        /* Index 0 is transparent black unless bit 15 is set; keep it opaque. */
        if (i == 0) lo |= 0x8000u;
        clut[i / 2u] = lo | (hi << 16);
    }
}

/* The rotation makes the result depend on the order of the words, and the added constant makes
   even a zero word change a zero sum. */
unsigned demo_mix(unsigned sum, unsigned word) {
    sum ^= word;
    sum = (sum << 5) | (sum >> 27);
    return sum + 0x9E3779B9u;
}
