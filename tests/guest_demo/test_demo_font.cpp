// The demo's font, built for the host: every character its texts and their
// translations hold has a glyph, and ASCII text and the full-width Shift-JIS
// the translation writes for it draw alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xlate/sjis.h"

extern "C" {
#include "demo/demo_font.h"
}
#include "demo/demo_text.h"

namespace {

// The codes of a text, as the demo's text routine reads it.
std::vector<unsigned> codes_of(const std::string& text) {
    std::vector<unsigned> codes;
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    unsigned code = 0;
    for (unsigned n; (n = demo_font_next(p, &code)) != 0; p += n) codes.push_back(code);
    return codes;
}

TEST(DemoFont, EveryCharacterOfTheDemosTextsHasAGlyph) {
    for (const char* text : {DEMO_CAPTION_SJIS, DEMO_BANNER_SJIS, DEMO_PROMPT_TEXT, DEMO_CAPTION_EN, DEMO_BANNER_EN,
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!?.,:-"}) {
        for (unsigned code : codes_of(text))
            EXPECT_TRUE(code == DEMO_FONT_SPACE || demo_font_glyph(code) != DEMO_FONT_NONE)
                << text << ": " << std::hex << code;
    }
    EXPECT_EQ(codes_of(DEMO_CAPTION_SJIS).size(), 4u) << "four kana";
    EXPECT_EQ(demo_font_glyph(0x8140u), DEMO_FONT_NONE) << "the space draws nothing";
    EXPECT_EQ(demo_font_glyph(0x889Fu), DEMO_FONT_NONE) << "a kanji the font lacks";
}

// The glyphs a text draws (DEMO_FONT_NONE for a blank cell).
std::vector<unsigned> glyphs_of(const std::string& text) {
    std::vector<unsigned> glyphs;
    for (unsigned code : codes_of(text)) glyphs.push_back(demo_font_glyph(code));
    return glyphs;
}

TEST(DemoFont, AsciiAndItsTranslationDrawTheSameGlyphs) {
    for (int c = 0x20; c < 0x7F; ++c) {
        const std::string ascii(1, char(c));
        std::vector<uint8_t> wide;
        sj_transcode(ascii, wide);
        EXPECT_EQ(glyphs_of(ascii), glyphs_of(std::string(wide.begin(), wide.end()))) << ascii;
    }
    EXPECT_EQ(codes_of("a"), codes_of("A")) << "lower case drawn as upper case";
    EXPECT_EQ(codes_of("\x82\x81"), codes_of("A")) << "full-width lower case too";
}

TEST(DemoFont, TheSheetAndALineHoldTheGlyphsRows) {
    std::vector<unsigned> sheet(DEMO_FONT_SHEET_WORDS);
    demo_font_sheet(sheet.data());
    const unsigned a = demo_font_glyph(0x8260u);
    ASSERT_NE(a, DEMO_FONT_NONE);
    const unsigned col = demo_font_sheet_u(a) / DEMO_FONT_CELL, top = demo_font_sheet_v(a);
    // The top row of A, .###...., as texels 1 in the nibbles of columns 1 to 3.
    EXPECT_EQ(demo_font_rows(a)[0], 0x70u);
    EXPECT_EQ(sheet[top * DEMO_FONT_SHEET_COLS + col], 0x00001110u);

    std::vector<unsigned> line(3 * DEMO_FONT_CELL, 0xFFFFFFFFu);
    demo_font_line(reinterpret_cast<const unsigned char*>("A"), line.data(), 3);
    EXPECT_EQ(line[0], 0x00001110u);
    EXPECT_EQ(line[1], 0u) << "cells past the text are blank";
    EXPECT_EQ(line[2], 0u);
    demo_font_line(reinterpret_cast<const unsigned char*>("AAAA"), line.data(), 3);
    EXPECT_EQ(line[2], 0x00001110u) << "characters past the width are left out";
}

}  // namespace
