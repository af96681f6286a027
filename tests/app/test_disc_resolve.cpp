/*
 * Checks how a disc image is found and vetted before launch. A command-line path is tried first
 * and ends the search if it is missing; otherwise the configured path, the one cached in disc.cfg
 * and the picker follow in turn. The image found is searched for the expected game ID, and a
 * mismatch warns but does not stop the launch. FirstRunRig supplies the picks and records the
 * boxes shown. The serial table is a process-wide global, so the fixture clears it before and
 * after a test.
 */
#include "app/disc_resolve.h"
#include "tests/app/first_run_rig.h"
#include "tests/disc/disc_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(NormalizeDiscPath, CueSheetsBecomeTheirDataFile) {
    // The files hold a mere x, so the data file is found by its name beside the sheet, not by
    // reading the sheet. .bin is preferred to .BIN, and a sheet with neither is returned itself.
    struct Case {
        std::vector<std::string> files;
        std::string given;
        std::string result;
    } cases[] = {
        {{"game.cue", "game.bin", "game.BIN"}, "game.cue", "game.bin"},
        {{"game.cue", "game.BIN"}, "game.cue", "game.BIN"},
        {{"game.cue"}, "game.cue", "game.cue"},
        {{"game.Cue", "game.bin"}, "game.Cue", "game.bin"},
        {{"game.iso", "game.bin"}, "game.iso", "game.iso"},
        {{"game.chd", "game.bin"}, "game.chd", "game.chd"},
        {{"game.bin", "game.cue"}, "game.bin", "game.bin"},
    };
    for (const Case& c : cases) {
        // The true makes the folder the working directory, so the relative given path comes back
        // as an absolute one inside it.
        TempDir dir(true);
        for (const std::string& f : c.files) ASSERT_TRUE(write_file(dir.file(f), "x"));
        EXPECT_EQ(normalize_disc_path_for_launch(c.given), fs::path(dir.file(c.result))) << c.given;
    }
}

class DiscResolve : public testing::Test {
protected:
    void SetUp() override {
        g_disc_serials.clear();
        m_iso = make_fixture_iso(m_dir, {{"SYSTEM.CNF", "BOOT = cdrom:\\ZKQT_904.83;1\r\n"}, {"ZKQT_904.83", "exe"}});
        ASSERT_FALSE(m_iso.empty());
    }
    void TearDown() override { g_disc_serials.clear(); }
    // Joins the titles in the order shown, so one comparison checks the number, kind and order of
    // the boxes.
    std::string titles() const {
        std::string t;
        for (const ShownBox& b : g_rig_boxes) t += b.title + ";";
        return t;
    }

    TempDir m_cwd{true};
    FirstRunRig m_rig;
    TempDir m_dir;
    std::string m_iso;
};

TEST_F(DiscResolve, MatchingDiscFromTheCommandLineIsSilent) {
    EXPECT_EQ(resolve_disc_for_runtime("", m_iso.c_str(), "ZKQT-90483", nullptr), fs::path(m_iso));
    EXPECT_EQ(titles(), "");
}

TEST_F(DiscResolve, MissingCommandLineDiscEndsWithoutCacheOrPicker) {
    // The cache, the pick and the configured path all hold a usable image, so the empty result
    // shows that none of them was used.
    ASSERT_TRUE(write_file(m_rig.exe().file("disc.cfg"), m_iso + "\n"));
    g_rig_picks = {m_iso};
    EXPECT_TRUE(resolve_disc_for_runtime(m_iso, "missing.cue", "", nullptr).empty());
    ASSERT_EQ(titles(), "Disc Image Not Found;");
    EXPECT_NE(g_rig_boxes[0].text.find("\n\nSelected path:\n" + m_cwd.file("missing.cue")), std::string::npos)
        << g_rig_boxes[0].text;
    EXPECT_TRUE(g_rig_dialog_titles.empty());
}

TEST_F(DiscResolve, OtherGameWarnsAndIsUsedAndAPickIsRemembered) {
    EXPECT_EQ(resolve_disc_for_runtime("", m_iso.c_str(), "abcd-12345", nullptr), fs::path(m_iso));
    ASSERT_EQ(titles(), "Disc Image Warning;");
    EXPECT_EQ(g_rig_boxes[0].text,
              "The disc header is readable, but it does not contain the expected game ID ABCD-12345 in the early disc "
              "metadata.\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.");

    g_rig_boxes.clear();
    // The missing pick brings a box and a second dialog; the existing one is used despite its
    // other ID and is what disc.cfg keeps.
    g_rig_picks = {m_cwd.file("gone.iso"), m_iso};
    EXPECT_EQ(resolve_disc_for_runtime("", nullptr, "ABCD-12345", nullptr), fs::path(m_iso));
    EXPECT_EQ(titles(), "Vandrel — game disc image needed;Disc Image Not Found;Disc Image Warning;");
    EXPECT_NE(g_rig_boxes[0].text.find("select your Vandrel (ABCD-12345) disc image"), std::string::npos);
    EXPECT_EQ(read_file(m_rig.exe().file("disc.cfg")), m_iso + "\n");
}

TEST_F(DiscResolve, SerialsByDiscStemReplaceTheDefault) {
    g_disc_serials = {{"DISC", "ZKQT-90483"}, {"OTHER", "ABCD-12345"}};
    EXPECT_EQ(expected_serial_for_disc(m_iso, "ABCD-12345"), "ZKQT-90483");
    EXPECT_TRUE(validate_disc_for_launch(m_iso, "ABCD-12345"));
    fs::copy_file(m_iso, m_dir.file("Other.iso"));
    EXPECT_TRUE(validate_disc_for_launch(m_dir.file("Other.iso"), ""));
    EXPECT_EQ(titles(), "Disc Image Warning;");
    fs::copy_file(m_iso, m_dir.file("unlisted.iso"));
    // Once the table has entries, a stem it lacks yields no serial instead of the default, so the
    // image is accepted without an ID check.
    EXPECT_EQ(expected_serial_for_disc(m_dir.file("unlisted.iso"), "ABCD-12345"), "");
    EXPECT_TRUE(validate_disc_for_launch(m_dir.file("unlisted.iso"), "ABCD-12345"));
    EXPECT_EQ(titles(), "Disc Image Warning;");
}

TEST_F(DiscResolve, ImageWithoutFileSystemWarnsEvenWithoutAnId) {
    ASSERT_TRUE(write_file(m_cwd.file("junk.bin"), pattern_bytes(2352 * 40, 3)));
    EXPECT_EQ(resolve_disc_for_runtime("", "junk.bin", "", nullptr), fs::path(m_cwd.file("junk.bin")));
    EXPECT_EQ(titles(), "Disc Image Warning;");
}

TEST_F(DiscResolve, ConfiguredDiscBesideTheExecutableThenCacheThenPicker) {
    fs::copy_file(m_iso, m_rig.exe().file("game.iso"));
    EXPECT_EQ(resolve_disc_for_runtime("game.iso", nullptr, "", nullptr), fs::path(m_rig.exe().file("game.iso")));

    // A configured disc that is missing and a cached one that was deleted lead to the picker.
    ASSERT_TRUE(write_file(m_rig.exe().file("disc.cfg"), m_cwd.file("deleted.iso") + "\n"));
    // An empty pick is a cancel; the stale cache entry stays on disk.
    g_rig_picks = {""};
    EXPECT_TRUE(resolve_disc_for_runtime("nowhere.iso", nullptr, "", nullptr).empty());
    EXPECT_EQ(titles(), "Vandrel — game disc image needed;");
    EXPECT_EQ(read_file(m_rig.exe().file("disc.cfg")), m_cwd.file("deleted.iso") + "\n");

    // A cached disc that exists is used and the file is left as it is.
    ASSERT_TRUE(write_file(m_rig.exe().file("disc.cfg"), m_iso + "\r\n"));
    EXPECT_EQ(resolve_disc_for_runtime("nowhere.iso", nullptr, "", nullptr), fs::path(m_iso));
    // The cache is written with a bare line feed, so the surviving carriage return shows that the
    // file was not rewritten.
    EXPECT_EQ(read_file(m_rig.exe().file("disc.cfg")), m_iso + "\r\n");
}

} // namespace
