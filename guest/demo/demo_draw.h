/* The frame's ordering table and primitive pool, and the two objects. */
#pragma once

#define DEMO_OT_LEN 256u
#define DEMO_POOL_WORDS 4096u

/* Screen and VRAM layout: two 320 x 240 buffers at y = 0 and y = 256, the
   4-bit texture at x = 640 and its colour table below it. */
#define DEMO_SCREEN_W 320u
#define DEMO_SCREEN_H 240u
#define DEMO_BUFFER_Y(i) ((i) ? 256u : 0u)
#define DEMO_TEX_X 640u
#define DEMO_TEX_Y 0u
#define DEMO_CLUT_X 640u
#define DEMO_CLUT_Y 480u

/* Starts a frame: clears the ordering table (by DMA) and the pool. */
void draw_begin_frame(void);
/* The linked list's first node, for the GPU DMA. */
const unsigned *draw_list_head(void);
/* Primitives linked in since draw_begin_frame. */
unsigned draw_prim_count(void);

/* The boot thread's object: a textured cube, a floor and a sprite. Returns the
   checksum step over its projected vertices. */
unsigned draw_cube_scene(unsigned frame, unsigned checksum, unsigned *prims);
/* The worker's object: an octahedron of flat and shaded triangles. */
unsigned draw_octahedron(unsigned frame, unsigned checksum, unsigned *prims);
