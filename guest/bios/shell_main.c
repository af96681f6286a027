/* The shell: a short start-up picture through the GPU ports, then back to the
   boot. Copied to RAM 0x30000 and entered there. */
#include <stdint.h>

#define GP0 (*(volatile uint32_t*)0x1F801810)
#define GP1 (*(volatile uint32_t*)0x1F801814)

#define XY(x, y) ((uint32_t)(y) << 16 | (uint32_t)(x))

static void set_up_display(void) {
    GP1 = 0x00000000;                  /* reset */
    GP1 = 0x08000001;                  /* 320x240, NTSC, 15-bit */
    GP1 = 0x05000000;                  /* display area at VRAM (0, 0) */
    GP1 = 0x06000000 | 0xC60 << 12 | 0x260;  /* horizontal range */
    GP1 = 0x07000000 | 0x100 << 10 | 0x010;  /* vertical range */
    GP0 = 0xE1000400;                  /* drawing to the displayed area allowed */
    GP0 = 0xE3000000;                  /* drawing area (0, 0) .. (319, 239) */
    GP0 = 0xE4000000 | 239 << 10 | 319;
    GP0 = 0xE5000000;                  /* drawing offset (0, 0) */
}

static void fill(uint32_t bgr, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    GP0 = 0x02000000 | bgr;
    GP0 = XY(x, y);
    GP0 = XY(w, h);
}

static void flat_triangle(uint32_t bgr, uint32_t v0, uint32_t v1, uint32_t v2) {
    GP0 = 0x20000000 | bgr;
    GP0 = v0;
    GP0 = v1;
    GP0 = v2;
}

static void shaded_quad(const uint32_t bgr[4], const uint32_t v[4]) {
    for (int i = 0; i < 4; i++) {
        GP0 = (i == 0 ? 0x38000000 : 0) | bgr[i];
        GP0 = v[i];
    }
}

__attribute__((section(".text.shell_entry"))) void shell_main(void) {
    set_up_display();
    fill(0x401808, 0, 0, 320, 240);
    fill(0x603010, 16, 200, 288, 24);
    static const uint32_t colours[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
    static const uint32_t corners[4] = {XY(96, 40), XY(224, 40), XY(96, 168), XY(224, 168)};
    shaded_quad(colours, corners);
    flat_triangle(0x20C0F0, XY(160, 56), XY(120, 150), XY(200, 150));
    flat_triangle(0x102040, XY(160, 80), XY(140, 136), XY(180, 136));
    GP1 = 0x03000000;                  /* display on */
}
