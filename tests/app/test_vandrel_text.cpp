// The demo's Japanese texts through the real program: with the demo's
// translation table beside its game.toml the caption is replaced when the demo
// hands it to its text routine, and the banner picture is repainted after the
// demo uploads it to VRAM; without the table both stay as the demo holds them.
// The demo's folder as the build leaves it is a game project of its own, so it
// plays translated wherever the build folder lies.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/app/demo_game_folder.h"
#include "tests/app/demo_text_image.h"
#include "tests/app/vandrel_install.h"

namespace {

struct TextRun {
    ChildRun r;
    std::vector<uint16_t> vram;  // 1024 x 512, read back at host frame 150
    uint16_t at(unsigned x, unsigned y) const { return vram[y * 1024u + x]; }
};

// The demo headless from its game.toml.
TextRun play_texts(const VandrelInstall& v, const std::string& game) {
    const std::string vram = v.logs() + "/vram.bin", script = v.logs() + "/script.txt";
    EXPECT_TRUE(write_file(script, "150 vram " + vram + "\n"));
    TextRun t;
    t.r = v.run({"--game", game, "--headless"}, {"VANDREL_TEST_SCRIPT=" + script});
    const std::string bytes = read_file(vram);
    if (bytes.size() == 1024u * 512u * 2u) {
        t.vram.resize(1024u * 512u);
        std::memcpy(t.vram.data(), bytes.data(), bytes.size());
    }
    return t;
}

// Mismatching pixels of the caption and of the banner on screen (both frame
// buffers), and of the banner picture where the demo uploaded it.
struct Shown {
    int caption = 0, banner = 0, banner_picture = 0;
};

Shown shown(const TextRun& t, const char* caption, const char* banner) {
    Shown s;
    auto pixel = [&](unsigned x, unsigned y) { return uint32_t(t.at(x, y)); };
    for (unsigned buffer_y : {0u, 256u}) {
        s.caption += demo_text_mismatches(pixel, DEMO_CAPTION_X, buffer_y + DEMO_CAPTION_Y, caption, 8,
                                          DEMO_CAPTION_BGR555);
        s.banner += demo_text_mismatches(pixel, DEMO_BANNER_SCREEN_X, buffer_y + DEMO_BANNER_SCREEN_Y, banner,
                                         DEMO_BANNER_CELLS, DEMO_BANNER_BGR555);
    }
    const std::vector<unsigned> words = demo_text_line(banner, DEMO_BANNER_CELLS);
    for (unsigned y = 0; y < DEMO_FONT_CELL; ++y)
        for (unsigned x = 0; x < DEMO_BANNER_CELLS * 2; ++x) {
            const unsigned word = words[y * DEMO_BANNER_CELLS + x / 2];
            s.banner_picture += t.at(DEMO_BANNER_X + x, DEMO_BANNER_Y + y) != uint16_t(word >> (16 * (x % 2)));
        }
    return s;
}

TEST(VandrelText, TheDemosTableTranslatesItsCaptionAndRepaintsItsBanner) {
    VandrelInstall translated;
    const TextRun en = play_texts(translated, write_demo_game_folder(translated, "game.toml", read_file(DEMO_GAME_TOML)));
    ASSERT_EQ(en.r.status, 0) << en.r.err;
    ASSERT_EQ(en.vram.size(), 1024u * 512u);
    EXPECT_TRUE(has_line(en.r.err, "[xlate] loaded 1 entries + 0 glyph-labels + 1 vram-patches + 0 msg-inplace from "
                                   "1 file(s) in " + translated.in_work("translations") + " (lang=en apply=on)"))
        << en.r.err;
    const Shown with_table = shown(en, DEMO_CAPTION_EN, DEMO_BANNER_EN);
    EXPECT_EQ(with_table.caption, 0) << "the caption drawn from the translation";
    EXPECT_EQ(with_table.banner, 0) << "the banner drawn from its repainted picture";
    EXPECT_EQ(with_table.banner_picture, 0);
    EXPECT_GT(shown(en, DEMO_CAPTION_SJIS, DEMO_BANNER_SJIS).caption, 0);

    VandrelInstall stock;
    const TextRun ja = play_texts(stock, write_demo_game_folder(stock, "game.toml", read_file(DEMO_GAME_TOML), false));
    ASSERT_EQ(ja.r.status, 0) << ja.r.err;
    ASSERT_EQ(ja.vram.size(), 1024u * 512u);
    EXPECT_EQ(ja.r.err.find("[xlate] loaded"), std::string::npos) << "no table, no load";
    const Shown without = shown(ja, DEMO_CAPTION_SJIS, DEMO_BANNER_SJIS);
    EXPECT_EQ(without.caption, 0) << "the demo's own caption";
    EXPECT_EQ(without.banner, 0);
    EXPECT_EQ(without.banner_picture, 0);
    const Shown english = shown(ja, DEMO_CAPTION_EN, DEMO_BANNER_EN);
    EXPECT_GT(english.caption, 0);
    EXPECT_GT(english.banner_picture, 0);
}

// The demo's game.toml where the build made it, played in place: its folder is
// its project root, whether the build folder lies inside a checkout or not, so
// its own table is read and the texts are the translated ones.
TEST(VandrelText, TheDemosOwnFolderPlaysTranslatedWhereverTheBuildLies) {
    VandrelInstall v;
    const TextRun t = play_texts(v, DEMO_GAME_TOML);
    ASSERT_EQ(t.r.status, 0) << t.r.err;
    ASSERT_EQ(t.vram.size(), 1024u * 512u);
    const std::string tables = (fs::path(DEMO_GAME_TOML).parent_path() / "translations").string();
    EXPECT_NE(t.r.err.find("[xlate] loaded 1 entries + 0 glyph-labels + 1 vram-patches + 0 msg-inplace from 1 file(s) in " +
                           tables + " (lang=en apply=on)"),
              std::string::npos)
        << t.r.err;
    const Shown s = shown(t, DEMO_CAPTION_EN, DEMO_BANNER_EN);
    EXPECT_EQ(s.caption, 0);
    EXPECT_EQ(s.banner, 0);
    EXPECT_EQ(s.banner_picture, 0);
}

}  // namespace
