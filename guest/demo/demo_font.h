/* The demo's font: 8 x 8 glyphs of our own for the characters its texts use,
   found by their Shift-JIS code, and the 4-bit pictures made of them: the
   sheet the demo uploads to VRAM and draws its texts from, and a line of text
   drawn into a picture of its own. Free of hardware access, so that it builds
   for the host as well (the build's translation table and the tests draw
   with it too). */
#pragma once

#define DEMO_FONT_CELL 8u        /* pixels per glyph, both ways */
#define DEMO_FONT_GLYPHS 48u
#define DEMO_FONT_SHEET_COLS 16u /* glyphs per row of the sheet */
#define DEMO_FONT_SHEET_ROWS ((DEMO_FONT_GLYPHS + DEMO_FONT_SHEET_COLS - 1u) / DEMO_FONT_SHEET_COLS)
/* One word per row of a glyph: 8 texels of 4 bits, the leftmost lowest. */
#define DEMO_FONT_SHEET_WORDS (DEMO_FONT_SHEET_COLS * DEMO_FONT_SHEET_ROWS * DEMO_FONT_CELL)
#define DEMO_FONT_NONE 0xFFFFu   /* no glyph (a space, or a character the font lacks): a blank cell */
#define DEMO_FONT_SPACE 0x8140u  /* the full-width space */

/* One character of the text at s: answers the bytes it takes (0 at the
   terminating NUL) and puts its code in *code. A lead byte with its trail
   byte gives the two-byte Shift-JIS code, full-width lower case folded to
   upper case; a single byte gives the full-width code of that ASCII
   character (upper case too; the space or anything else without one gives
   the full-width space). */
unsigned demo_font_next(const unsigned char *s, unsigned *code);
/* The glyph of a code, or DEMO_FONT_NONE. */
unsigned demo_font_glyph(unsigned code);
/* The eight rows of glyph g, the leftmost pixel in the top bit of each. */
const unsigned char *demo_font_rows(unsigned g);
/* The glyph's place on the sheet, in texels from the sheet's corner. */
unsigned demo_font_sheet_u(unsigned g);
unsigned demo_font_sheet_v(unsigned g);
/* The sheet: DEMO_FONT_SHEET_COLS glyphs a row, ink texel 1, the rest 0;
   words[(row * DEMO_FONT_CELL + y) * DEMO_FONT_SHEET_COLS + col]. */
void demo_font_sheet(unsigned *words);
/* The text drawn into a picture `cells` glyphs wide and one glyph high, as
   the sheet's words: words[y * cells + cell]. Characters past the width are
   left out, cells past the text stay blank. */
void demo_font_line(const unsigned char *text, unsigned *words, unsigned cells);
