/* Fixed-point helpers of the demo (1.0 = 4096), free of hardware access so
   that they build for the host as well. Angles: 256 steps per turn. */
#pragma once

typedef struct DemoMatrix {
    short m[3][3];
} DemoMatrix;

int demo_sin(unsigned angle);
int demo_cos(unsigned angle);
/* Rotation about X by ax, then about Y by ay: R = Ry(ay) * Rx(ax). */
void demo_rotation(unsigned ax, unsigned ay, DemoMatrix *out);

/* The demo texture: 64 x 64 texels of 4 bits (512 words), and its 16-colour table (8 words). */
#define DEMO_TEX_W 64u
#define DEMO_TEX_H 64u
#define DEMO_TEX_WORDS (DEMO_TEX_W * DEMO_TEX_H / 8u)
#define DEMO_CLUT_WORDS 8u
void demo_make_texture(unsigned *texels);
void demo_make_clut(unsigned *clut);

/* Checksum step over one projected word. */
unsigned demo_mix(unsigned sum, unsigned word);
