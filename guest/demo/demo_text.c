/*
 * Puts the font sheet, a prebuilt banner and three colour tables into VRAM, then draws text from
 * them as textured rectangles. text_setup must run before text_frame, which selects the texture
 * page that its sprites rely on. Captions go glyph by glyph through text_draw, while the banner is
 * one rectangle.
 */
#include "demo/demo_text.h"

#include "demo/demo_draw.h"
#include "demo/demo_font.h"
#include "lib/hw.h"

#define TEXTURE_PAGE (DEMO_TEX_X / 64u)
/* Texel columns of the sheet and the banner within the texture page (4 a halfword). */
#define SHEET_U ((DEMO_FONT_X - DEMO_TEX_X) * 4u)
/* U counts from the start of the page, so DEMO_TEX_X has to be a multiple of 64. */
#define BANNER_U ((DEMO_BANNER_X - DEMO_TEX_X) * 4u)

/* Rectangles from the texture, colours as the table gives them (raw), opaque. */
#define GP0_SPRITE_8 0x75000000u
/* Takes a fourth word with the size, which the fixed 8 x 8 form does without. */
#define GP0_SPRITE 0x65000000u

static unsigned s_sheet[DEMO_FONT_SHEET_WORDS];
static unsigned s_banner[DEMO_BANNER_CELLS * DEMO_FONT_CELL];

/* A colour table: entry 0 clear (texels 0 are not drawn), entry 1 the ink. */
static void load_clut(unsigned x, unsigned bgr555) {
    /* The low halfword is entry 0, so the shift puts the ink in entry 1: 0x23FF becomes
       0x23FF0000. */
    const unsigned words[8] = {bgr555 << 16, 0, 0, 0, 0, 0, 0, 0};
    hw_gpu_load_image_port(x, DEMO_TEXT_CLUT_Y, 16u, 1u, words);
}

void text_setup(void) {
    demo_font_sheet(s_sheet);
    hw_gpu_load_image(DEMO_FONT_X, DEMO_FONT_Y, DEMO_FONT_SHEET_COLS * 2u, DEMO_FONT_SHEET_ROWS * DEMO_FONT_CELL,
                      s_sheet);
    load_clut(DEMO_CAPTION_CLUT_X, DEMO_CAPTION_BGR555);
    load_clut(DEMO_BANNER_CLUT_X, DEMO_BANNER_BGR555);
    load_clut(DEMO_PROMPT_CLUT_X, DEMO_PROMPT_BGR555);
    demo_font_line((const unsigned char *)DEMO_BANNER_SJIS, s_banner, DEMO_BANNER_CELLS);
    hw_gpu_load_image(DEMO_BANNER_X, DEMO_BANNER_Y, DEMO_BANNER_CELLS * 2u, DEMO_FONT_CELL, s_banner);
}

__attribute__((noinline)) unsigned text_draw(const char *sjis, unsigned x, unsigned y, unsigned clut_x) {
    const unsigned char *p = (const unsigned char *)sjis;
    unsigned clut = GP0_CLUT(clut_x, DEMO_TEXT_CLUT_Y) << 16;
    unsigned taken = 0, n, code;
    for (; (n = demo_font_next(p, &code)) != 0u; p += n, taken++, x += DEMO_FONT_CELL) {
        unsigned g = demo_font_glyph(code);
        /* A character without a glyph draws nothing, but the loop step still advances x and counts
           it, leaving a gap. */
        if (g == DEMO_FONT_NONE) continue;
        unsigned words[3];
        words[0] = GP0_SPRITE_8;
        words[1] = GP0_XY(x, y);
        /* U and V have 8 bits each; a larger value would spill into the field above. */
        words[2] = clut | (demo_font_sheet_v(g) + DEMO_FONT_Y) << 8 | (demo_font_sheet_u(g) + SHEET_U);
        hw_gp0_words(words, 3u);
    }
    return taken;
}

void text_frame(int attract) {
    /* Rectangle commands carry no texture page of their own, so this must come before the texts. */
    hw_gp0(GP0_DRAW_MODE(TEXTURE_PAGE, DEMO_TEX_Y / 256u, 0, 0, 1));
    text_draw(DEMO_CAPTION_SJIS, DEMO_CAPTION_X, DEMO_CAPTION_Y, DEMO_CAPTION_CLUT_X);
    unsigned banner[4];
    banner[0] = GP0_SPRITE;
    banner[1] = GP0_XY(DEMO_BANNER_SCREEN_X, DEMO_BANNER_SCREEN_Y);
    banner[2] = GP0_CLUT(DEMO_BANNER_CLUT_X, DEMO_TEXT_CLUT_Y) << 16 | DEMO_BANNER_Y << 8 | BANNER_U;
    banner[3] = GP0_XY(DEMO_BANNER_CELLS * DEMO_FONT_CELL, DEMO_FONT_CELL);
    hw_gp0_words(banner, 4u);
    if (attract) text_draw(DEMO_PROMPT_TEXT, DEMO_PROMPT_X, DEMO_PROMPT_Y, DEMO_PROMPT_CLUT_X);
}
