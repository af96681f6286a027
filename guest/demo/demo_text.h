/* The demo's texts: a Japanese caption drawn each frame through one text
   routine that takes Shift-JIS, a Japanese word uploaded to VRAM as a picture
   (the banner) and drawn from there, and the attract run's prompt. The
   glyphs come from the demo's font (demo_font.h), uploaded once as a sheet.
   The English the build's translation table gives for the two Japanese texts
   stands here beside them. */
#pragma once

/* Shift-JIS, as the demo holds them in RAM. */
#define DEMO_CAPTION_SJIS "\x82\xE6\x82\xA4\x82\xB1\x82\xBB" /* "yokoso": welcome */
#define DEMO_BANNER_SJIS "\x83\x66\x83\x82"                 /* "demo" in katakana */
#define DEMO_PROMPT_TEXT "PRESS ANY BUTTON"
/* Their translations in the demo's table. */
#define DEMO_CAPTION_EN "Welcome!"
#define DEMO_BANNER_EN "DEMO"

/* VRAM, in halfwords: the sheet and the banner in the demo's texture page,
   beside its texture; one colour table per colour on the tables' row. */
#define DEMO_FONT_X 656u
#define DEMO_FONT_Y 0u
#define DEMO_BANNER_X 688u
#define DEMO_BANNER_Y 0u
#define DEMO_BANNER_CELLS 4u
#define DEMO_TEXT_CLUT_Y 480u
#define DEMO_CAPTION_CLUT_X 656u
#define DEMO_BANNER_CLUT_X 672u
#define DEMO_PROMPT_CLUT_X 688u

/* Colours (15-bit BGR) and places on the screen. */
#define DEMO_CAPTION_BGR555 0x23FFu /* yellow */
#define DEMO_BANNER_BGR555 0x7FE8u  /* light cyan */
#define DEMO_PROMPT_BGR555 0x7FFFu  /* white */
#define DEMO_CAPTION_X 240u
#define DEMO_CAPTION_Y 208u
#define DEMO_BANNER_SCREEN_X 240u
#define DEMO_BANNER_SCREEN_Y 220u
#define DEMO_PROMPT_X 96u
#define DEMO_PROMPT_Y 184u

/* The sheet, the colour tables and the banner into VRAM (the banner by its
   own upload, as a picture). */
void text_setup(void);
/* Draws a Shift-JIS text from the sheet at (x, y) in the colour of the table
   at clut_x, through the port into the buffer being drawn. Answers the
   characters it took. Never inlined: games hand their texts to a routine
   like this one, and translations are put in place where it is called. */
unsigned text_draw(const char *sjis, unsigned x, unsigned y, unsigned clut_x);
/* The frame's texts: caption and banner, and the prompt while `attract`. */
void text_frame(int attract);
