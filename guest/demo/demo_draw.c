/*
 * Builds one frame's GPU commands as a linked list sorted by depth. draw_begin_frame must come
 * first, since it empties the table, the pool and the count that both objects share. Each object
 * sets its transform, projects its faces through the GTE, folds the results into a checksum and
 * links the visible faces into the table, which draw_list_head then hands to the GPU DMA.
 */
#include "demo/demo_draw.h"

#include "demo/demo_gte.h"
#include "demo/demo_results.h"
#include "lib/hw.h"

static unsigned s_ot[DEMO_OT_LEN];
static unsigned s_pool[DEMO_POOL_WORDS];
static unsigned s_pool_used;
static unsigned s_prims;

void draw_begin_frame(void) {
    hw_dma_clear_ot(s_ot, DEMO_OT_LEN);
    s_pool_used = 0;
    s_prims = 0;
}

/* The cleared table chains each slot to the one below it, so the list starts at the last slot and
   runs from far to near. */
const unsigned *draw_list_head(void) {
    return &s_ot[DEMO_OT_LEN - 1u];
}

unsigned draw_prim_count(void) {
    return s_prims;
}

/* A node of n command words linked in at depth z (larger: drawn earlier).
   Returns its first command word, or 0 when the pool is full. */
static unsigned *link_prim(unsigned z, unsigned n) {
    /* The extra word is the node's header. A full pool leaves the list as it was and only records
       the error. */
    if (s_pool_used + n + 1u > DEMO_POOL_WORDS) {
        ((volatile DemoResults *)DEMO_RESULTS_ADDR)->error = DEMO_ERR_PRIM_POOL;
        return 0;
    }
    if (z >= DEMO_OT_LEN) z = DEMO_OT_LEN - 1u;
    unsigned *node = &s_pool[s_pool_used];
    s_pool_used += n + 1u;
    /* The header holds the word count in its top byte and the address of the slot's former first
       node in the low 24 bits. The slot then points here, so within one slot the node linked last
       is drawn first. */
    node[0] = (n << 24) | (s_ot[z] & 0x00FFFFFFu);
    s_ot[z] = (s_ot[z] & 0xFF000000u) | ((unsigned)node & 0x00FFFFFFu);
    s_prims++;
    return node + 1;
}

/* Halving lets the 256 slots cover depths up to 511: 300 goes to slot 150, and link_prim puts
   anything deeper into slot 255. */
static unsigned depth_slot(unsigned otz) {
    return otz >> 1;
}

/* A cube of side 2 * 96 and its faces, each in the order of a GPU quad. */
#define CUBE_S 96
/* The bits of an index give the signs of x, y and z, lowest bit first: vertex 5 (binary 101) is
   +x, -y, +z. */
static const DemoVertex k_cube[8] = {
    {-CUBE_S, -CUBE_S, -CUBE_S, 0}, {CUBE_S, -CUBE_S, -CUBE_S, 0}, {-CUBE_S, CUBE_S, -CUBE_S, 0},
    {CUBE_S, CUBE_S, -CUBE_S, 0},   {-CUBE_S, -CUBE_S, CUBE_S, 0}, {CUBE_S, -CUBE_S, CUBE_S, 0},
    {-CUBE_S, CUBE_S, CUBE_S, 0},   {CUBE_S, CUBE_S, CUBE_S, 0},
};
/* The first three corners decide whether a face is seen, so their winding must stay the same as
   seen from outside on every face. */
static const unsigned char k_cube_faces[6][4] = {
    {0, 2, 4, 6}, {1, 5, 3, 7}, {0, 4, 1, 5}, {2, 3, 6, 7}, {0, 1, 2, 3}, {4, 6, 5, 7},
};
static const unsigned k_face_tint[6] = {0x808080u, 0x6080A0u, 0xA08060u, 0x80A080u, 0x9090B0u, 0xB09090u};

#define FLOOR_OVERHANG 96

static void add_floor(unsigned frame) {
    unsigned *p = link_prim(DEMO_OT_LEN - 1u, 5u);
    if (!p) return;
    unsigned shade = 0x20u + (frame & 31u);
    /* The floor runs past both screen edges, as a world does: the drawing
       area clips it to the frame, and a wider picture shows more of it. */
    p[0] = 0x28000000u | (shade << 16) | (0x18u << 8) | 0x10u; /* flat quad */
    p[1] = GP0_XY(-FLOOR_OVERHANG, 150);
    p[2] = GP0_XY(DEMO_SCREEN_W - 1 + FLOOR_OVERHANG, 150);
    p[3] = GP0_XY(-FLOOR_OVERHANG, DEMO_SCREEN_H - 1u);
    p[4] = GP0_XY(DEMO_SCREEN_W - 1 + FLOOR_OVERHANG, DEMO_SCREEN_H - 1u);
}

static void add_sprite(unsigned frame) {
    /* Bounces across the top of the screen; drawn last, over everything. */
    unsigned t = frame % 128u;
    /* A triangle wave: x climbs from 8 at t = 0 to 260 at t = 63, stays there for t = 64 and is
       back at 8 at t = 127, so the 32-pixel sprite never leaves the screen. */
    unsigned x = 8u + (t < 64u ? t : 127u - t) * 4u;
    unsigned *p = link_prim(0, 5u);
    if (!p) return;
    /* A textured rectangle carries no texture page of its own, so the draw mode that selects it
       travels in the same node, ahead of the rectangle. */
    p[0] = GP0_DRAW_MODE(DEMO_TEX_X / 64u, DEMO_TEX_Y / 256u, 0, 0, 1);
    p[1] = 0x64808080u; /* textured rectangle, neutral tint */
    p[2] = GP0_XY(x, 12u);
    p[3] = (GP0_CLUT(DEMO_CLUT_X, DEMO_CLUT_Y) << 16) | ((frame & 15u) << 8) | (frame & 15u);
    p[4] = GP0_XY(32u, 32u);
}

unsigned draw_cube_scene(unsigned frame, unsigned checksum, unsigned *prims) {
    DemoMatrix m;
    demo_rotation(frame * 3u, frame * 2u, &m);
    gte_set_transform(&m, -70, -10, 640);
    unsigned before = s_prims;
    add_floor(frame);
    for (unsigned f = 0; f < 6u; f++) {
        DemoProjected q;
        gte_project_quad(k_cube, k_cube_faces[f], &q);
        /* Mixed in before the facing test, so faces that are not drawn count in the checksum too. */
        for (unsigned i = 0; i < 4u; i++) checksum = demo_mix(checksum, q.sxy[i]);
        checksum = demo_mix(checksum, q.otz);
        if (q.nclip <= 0) continue;
        unsigned *p = link_prim(depth_slot(q.otz), 9u);
        if (!p) break;
        p[0] = 0x2C000000u | k_face_tint[f]; /* textured quad */
        p[1] = q.sxy[0];
        p[2] = (GP0_CLUT(DEMO_CLUT_X, DEMO_CLUT_Y) << 16) | 0x0000u;
        p[3] = q.sxy[1];
        /* The colour table rides with the first corner's texture coordinates and the texture page
           with the second's. The corners span texels 0 to 63 both ways. */
        p[4] = (GP0_TPAGE(DEMO_TEX_X / 64u, DEMO_TEX_Y / 256u, 0, 0) << 16) | 0x003Fu;
        p[5] = q.sxy[2];
        p[6] = 0x3F00u;
        p[7] = q.sxy[3];
        p[8] = 0x3F3Fu;
    }
    add_sprite(frame);
    *prims += s_prims - before;
    return checksum;
}

/* An octahedron of radius 128: vertices on the axes, faces facing outwards. */
#define OCTA_R 128
static const DemoVertex k_octa[6] = {
    {OCTA_R, 0, 0, 0}, {-OCTA_R, 0, 0, 0}, {0, OCTA_R, 0, 0}, {0, -OCTA_R, 0, 0}, {0, 0, OCTA_R, 0}, {0, 0, -OCTA_R, 0},
};
static const unsigned char k_octa_faces[8][3] = {
    {0, 4, 2}, {0, 2, 5}, {0, 3, 4}, {0, 5, 3}, {1, 2, 4}, {1, 5, 2}, {1, 4, 3}, {1, 3, 5},
};
static const unsigned k_octa_colours[6] = {0x2020E0u, 0x20E020u, 0xE02020u, 0xE0E020u, 0x20E0E0u, 0xE020E0u};

unsigned draw_octahedron(unsigned frame, unsigned checksum, unsigned *prims) {
    DemoMatrix m;
    /* The second angle runs backwards from 256 in steps of 4: 252 at frame 1, 4 at frame 63 and
       256 again at frame 64. */
    demo_rotation(frame, 256u - ((frame * 4u) & 255u), &m);
    gte_set_transform(&m, 90, 0, 700);
    unsigned before = s_prims;
    for (unsigned f = 0; f < 8u; f++) {
        DemoProjected t;
        const unsigned char *idx = k_octa_faces[f];
        gte_project_tri(k_octa, idx, &t);
        for (unsigned i = 0; i < 3u; i++) checksum = demo_mix(checksum, t.sxy[i]);
        checksum = demo_mix(checksum, t.otz);
        if (t.nclip <= 0) continue;
        if (f & 1u) {
            unsigned *p = link_prim(depth_slot(t.otz), 4u);
            if (!p) break;
            /* The colour moves on every 16 frames: face 1 at frame 32 takes entry (1 + 2) % 6 = 3. */
            p[0] = 0x20000000u | k_octa_colours[(f + frame / 16u) % 6u]; /* flat triangle */
            p[1] = t.sxy[0];
            p[2] = t.sxy[1];
            p[3] = t.sxy[2];
        } else {
            unsigned *p = link_prim(depth_slot(t.otz), 6u);
            if (!p) break;
            /* Shaded faces take one colour per vertex, so faces that meet at a vertex agree there. */
            p[0] = 0x30000000u | k_octa_colours[idx[0]]; /* shaded triangle */
            p[1] = t.sxy[0];
            p[2] = k_octa_colours[idx[1]];
            p[3] = t.sxy[1];
            p[4] = k_octa_colours[idx[2]];
            p[5] = t.sxy[2];
        }
    }
    *prims += s_prims - before;
    return checksum;
}
