// The demo's Japanese texts through the real program: with the demo's
// translation table beside its game.toml the caption is replaced when the demo
// hands it to its text routine, and the banner picture is repainted after the
// demo uploads it to VRAM; without the table both stay as the demo holds them.
// The demo's folder as the build leaves it is a game project of its own, so it
// plays translated wherever the build folder lies.
#include <gtest/gtest.h>

#include <cstdio>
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

// The demo headless from its game.toml; the script's lines come before the
// VRAM read-back at host frame vram_frame.
TextRun play_texts(const VandrelInstall& v, const std::string& game, std::vector<std::string> env = {},
                   const std::string& lines = "", unsigned vram_frame = 150) {
    const std::string vram = v.logs() + "/vram.bin", script = v.logs() + "/script.txt";
    std::remove(vram.c_str());
    EXPECT_TRUE(write_file(script, lines + std::to_string(vram_frame) + " vram " + vram + "\n"));
    env.push_back("VANDREL_TEST_SCRIPT=" + script);
    TextRun t;
    t.r = v.run({"--game", game, "--headless"}, env);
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

// The language words as the README names them: "ja" (Japanese by its code)
// and "jp" show the game's own texts; a language the table has no text for
// shows its English one.
TEST(VandrelText, EachLanguageWordShowsTheTextsItNames) {
    VandrelInstall v;
    const std::string game = write_demo_game_folder(v, "game.toml", read_file(DEMO_GAME_TOML));
    const struct {
        const char *lang, *caption, *banner, *apply;
    } cases[] = {{"ja", DEMO_CAPTION_SJIS, DEMO_BANNER_SJIS, "off"},
                 {"jp", DEMO_CAPTION_SJIS, DEMO_BANNER_SJIS, "off"},
                 {"fr", DEMO_CAPTION_EN, DEMO_BANNER_EN, "on"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        const TextRun t = play_texts(v, game, {std::string("PSX_LANG=") + c.lang});
        ASSERT_EQ(t.r.status, 0) << t.r.err;
        ASSERT_EQ(t.vram.size(), 1024u * 512u) << t.r.err;
        const Shown s = shown(t, c.caption, c.banner);
        EXPECT_EQ(s.caption, 0) << "the caption";
        EXPECT_EQ(s.banner, 0) << "the banner on screen";
        EXPECT_EQ(s.banner_picture, 0) << "the banner's picture in VRAM";
        EXPECT_NE(t.r.err.find(std::string("(lang=") + c.lang + " apply=" + c.apply + ")"), std::string::npos)
            << t.r.err;
    }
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

// A state saved under one language and loaded under the other: the caption
// the demo draws each frame and the banner picture it uploaded before the save
// both show the language of the run that loaded it, on screen and in VRAM.
TEST(VandrelText, AStateLoadedUnderTheOtherLanguageShowsThatLanguageEverywhere) {
    VandrelInstall v;
    const std::string game = write_demo_game_folder(v, "game.toml", read_file(DEMO_GAME_TOML));
    const struct {
        const char *saved_lang, *loaded_lang, *caption, *banner, *line;
    } cases[] = {{"off", "en", DEMO_CAPTION_EN, DEMO_BANNER_EN,
                  "0 text(s) and 0 picture(s) of another language put back, 1 picture(s) repainted"},
                 {"en", "off", DEMO_CAPTION_SJIS, DEMO_BANNER_SJIS,
                  "0 text(s) and 1 picture(s) of another language put back, 0 picture(s) repainted"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("saved with ") + c.saved_lang + ", loaded with " + c.loaded_lang);
        const TextRun saved = play_texts(v, game, {std::string("PSX_LANG=") + c.saved_lang}, "100 save 1\n");
        ASSERT_EQ(saved.r.status, 0) << saved.r.err;
        ASSERT_NE(saved.r.err.find("savestate: SAVED slot 1 "), std::string::npos) << saved.r.err;
        const TextRun loaded =
            play_texts(v, game, {std::string("PSX_LANG=") + c.loaded_lang}, "10 load 1\n", 40);
        ASSERT_EQ(loaded.r.status, 0) << loaded.r.err;
        ASSERT_NE(loaded.r.err.find("savestate: LOADED slot 1 "), std::string::npos) << loaded.r.err;
        ASSERT_EQ(loaded.vram.size(), 1024u * 512u) << loaded.r.err;
        const Shown s = shown(loaded, c.caption, c.banner);
        EXPECT_EQ(s.caption, 0) << "the caption";
        EXPECT_EQ(s.banner, 0) << "the banner on screen";
        EXPECT_EQ(s.banner_picture, 0) << "the banner's picture in VRAM";
        EXPECT_NE(loaded.r.err.find(std::string("[xlate] after the load: ") + c.line), std::string::npos)
            << loaded.r.err;
    }
}

}  // namespace
