// The menu's 8 x 8 bitmap font: the characters 32 (space) to 90 ("Z"), eight
// rows per glyph from the top, bit 0 of a row being its leftmost pixel.
#pragma once
#include <cstdint>

enum : int { FONT8_FIRST = 32, FONT8_LAST = 90, FONT8_GLYPHS = 59 };
extern const uint8_t FONT8[FONT8_GLYPHS][8];
