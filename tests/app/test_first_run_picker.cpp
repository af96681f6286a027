/*
 * Checks the one-line files that remember a chosen path and the first-run step that fills them. A
 * step explains what is needed, opens the file dialog until the accept callback agrees or the user
 * cancels, and writes an accepted pick to bios.cfg or disc.cfg. FirstRunRig feeds the dialogs from
 * g_rig_picks and records what was shown. In headless mode or without a dialog, the step prints
 * the command-line option to use instead.
 */
#include "app/cached_choice.h"
#include "tests/app/first_run_rig.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(CachedChoice, FirstLineOnlyAndDamageIgnored) {
    // An empty first line means no choice, even with a path on the next one. A control character,
    // a NUL or an overlong line counts as damage: the path comes back empty and stderr says so.
    // The explicit length keeps the bytes after the embedded NUL, which a plain literal would
    // drop.
    struct Case {
        std::string bytes;
        std::string path;
        bool damage_reported;
    } cases[] = {
        {"/roms/scph.bin\r\nsecond line\nthird\n", "/roms/scph.bin", false},
        {"/roms/no line end", "/roms/no line end", false},
        {"\n", "", false},
        {"\r\n/roms/after.bin\n", "", false},
        {std::string("/roms/a\0b.bin\n", 15), "", true},
        {"/roms/\x1b[2Jx.bin\n", "", true},
        {std::string(5000, 'a') + "\n", "", true},
    };
    for (const Case& c : cases) {
        FirstRunRig rig;
        ASSERT_TRUE(write_file(rig.exe().file("bios.cfg"), c.bytes));
        testing::internal::CaptureStderr();
        fs::path got = read_cached_path(nullptr, "bios.cfg");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, fs::path(c.path)) << c.bytes.substr(0, 40);
        // Intact files must stay silent too, so the report is compared in both directions.
        EXPECT_EQ(err.find("damaged") != std::string::npos, c.damage_reported) << err;
    }
}

TEST(CachedChoice, MissingFileIsNoChoiceAndWriteRoundTrips) {
    FirstRunRig rig;
    EXPECT_TRUE(read_cached_path(nullptr, "disc.cfg").empty());
    write_cached_path(nullptr, "disc.cfg", "/discs/My Game (v1.1).cue");
    EXPECT_EQ(read_file(rig.exe().file("disc.cfg")), "/discs/My Game (v1.1).cue\n");
    EXPECT_EQ(read_cached_path(nullptr, "disc.cfg"), fs::path("/discs/My Game (v1.1).cue"));
}

// Rejects without a box of its own, so the boxes the tests count come from the step itself.
bool accept_only_good(fs::path& pick, const std::string&) { return pick.filename() == "good.bin"; }

TEST(FirstRunStep, RejectedPickReopensDialogAndCancelKeepsCache) {
    FirstRunRig rig;
    ASSERT_TRUE(write_file(rig.exe().file("bios.cfg"), "/old.bin\n"));
    // One rejected pick, then an empty one as the cancel: two dialogs.
    g_rig_picks = {"/x/bad.bin", ""};
    EXPECT_TRUE(run_first_run_step(FirstRunStep::Bios, nullptr, "", accept_only_good).empty());
    EXPECT_EQ(g_rig_dialog_titles.size(), 2u);
    EXPECT_EQ(g_rig_boxes.size(), 1u); // the explanation is shown once
    EXPECT_EQ(read_file(rig.exe().file("bios.cfg")), "/old.bin\n");
}

TEST(FirstRunStep, AcceptedPickIsRemembered) {
    FirstRunRig rig;
    s_picker_game_name = "Orbit";
    g_rig_picks = {"/x/bad.bin", "/x/good.bin"};
    EXPECT_EQ(run_first_run_step(FirstRunStep::Disc, nullptr, "ABCD-12345", accept_only_good), fs::path("/x/good.bin"));
    EXPECT_EQ(read_file(rig.exe().file("disc.cfg")), "/x/good.bin\n");
    ASSERT_EQ(g_rig_boxes.size(), 1u);
    EXPECT_EQ(g_rig_boxes[0].title, "Orbit — game disc image needed");
    EXPECT_EQ(g_rig_boxes[0].icon, LauncherIcon::Information);
    EXPECT_NE(g_rig_boxes[0].text.find("select your Orbit (ABCD-12345) disc image"), std::string::npos);
    EXPECT_EQ(g_rig_dialog_titles[0],
              "Orbit — Step 2 of 2: select Orbit disc image (.cue / .bin / .img / .iso / .car / .chd)");
}

TEST(FirstRunStep, HeadlessPrintsMessageAndRefusalWithoutDialogs) {
    FirstRunRig rig;
    g_headless = true;
    // A good pick is ready, so the empty result shows that headless mode does not reach the
    // dialog.
    g_rig_picks = {"/x/good.bin"};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run_first_run_step(FirstRunStep::Bios, nullptr, "", accept_only_good).empty());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_rig_boxes.empty());
    EXPECT_TRUE(g_rig_dialog_titles.empty());
    std::string title = first_run_dialog_title(FirstRunStep::Bios);
    size_t msg = err.find("Vandrel — PlayStation BIOS needed: Vandrel requires a PlayStation BIOS.");
    size_t refusal = err.find("vandrel: headless — cannot prompt for '" + title +
                              "'.\nvandrel:   Supply it on the command line:  --bios <path>");
    EXPECT_NE(msg, std::string::npos) << err;
    EXPECT_NE(refusal, std::string::npos) << err;
    EXPECT_LT(msg, refusal);
    EXPECT_FALSE(file_exists(rig.exe().file("bios.cfg")));
}

// -1 reports that no dialog could be opened, unlike an empty pick, which is a cancel.
int no_dialog(const char*, const char*, std::string&) { return -1; }

TEST(FirstRunStep, NoDesktopDialogTellsUserTheOption) {
    FirstRunRig rig;
    g_launcher_file_dialog = no_dialog;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run_first_run_step(FirstRunStep::Disc, nullptr, "", accept_only_good).empty());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Supply it on the command line:  --disc <path>"), std::string::npos) << err;
}

TEST(FirstRunStep, DiscTextWithoutIdNamesTheGameDirectly) {
    s_picker_game_name = "Orbit";
    // Without an ID the parentheses go as well.
    EXPECT_NE(first_run_message(FirstRunStep::Disc, "").find("select your Orbit disc image ripped from your own disc."),
              std::string::npos);
    // No rig is built here, so the name is put back by hand for the tests that expect Vandrel.
    s_picker_game_name = "Vandrel";
}

} // namespace
