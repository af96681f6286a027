// The demo's texts as its font draws them, to find them in VRAM and in
// screenshots of the program's window.
#pragma once
#include <cstdint>
#include <vector>

extern "C" {
#include "demo/demo_font.h"
}
#include "guest/demo/demo_text.h"

// A line of `cells` glyphs of text as the demo's pictures hold it: one word
// per glyph row, 4-bit texels, ink 1.
inline std::vector<unsigned> demo_text_line(const char* text, unsigned cells) {
    std::vector<unsigned> words(cells * DEMO_FONT_CELL);
    demo_font_line(reinterpret_cast<const unsigned char*>(text), words.data(), cells);
    return words;
}

// Pixels of the line at (x, y) that do not show `text` drawn in `ink`: an ink
// pixel of another colour, or a blank one in the ink colour. pixel(x, y) is
// the colour there, in the form `ink` is given in.
template <class Pixel>
int demo_text_mismatches(Pixel pixel, unsigned x, unsigned y, const char* text, unsigned cells, uint32_t ink) {
    const std::vector<unsigned> words = demo_text_line(text, cells);
    int wrong = 0;
    for (unsigned row = 0; row < DEMO_FONT_CELL; ++row)
        for (unsigned col = 0; col < cells * DEMO_FONT_CELL; ++col) {
            const bool is_ink = (words[row * cells + col / 8] >> (4 * (col % 8)) & 15u) != 0;
            wrong += (pixel(x + col, y + row) == ink) != is_ink;
        }
    return wrong;
}
