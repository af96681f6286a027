/* Geometry through the GTE (demo_gte.S). */
#pragma once
#include "demo/demo_math.h"

/* Loaded by word into the GTE: 4-byte aligned. */
typedef struct DemoVertex {
    short x, y, z, pad;
} __attribute__((aligned(8))) DemoVertex;

typedef struct DemoProjected {
    unsigned sxy[4]; /* screen positions, y << 16 | x */
    int nclip;       /* > 0: the first three face the viewer */
    unsigned otz;    /* average depth, scaled */
} DemoProjected;

/* Screen centre, projection distance and the depth averaging scales. */
void gte_set_screen(int ofx, int ofy, unsigned h);
void gte_set_transform(const DemoMatrix *m, int tx, int ty, int tz);
/* Projects verts[idx[0..2]] (sxy[0..2], nclip, otz of the three). */
void gte_project_tri(const DemoVertex *verts, const unsigned char *idx, DemoProjected *out);
/* Projects verts[idx[0..3]] (nclip of the first three, otz of all four). */
void gte_project_quad(const DemoVertex *verts, const unsigned char *idx, DemoProjected *out);
