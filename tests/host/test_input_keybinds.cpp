// Keyboard and mouse bindings: keybinds.ini, the per-frame queries and the editor interface.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "host/input/keybinds.h"
#include "tests/host/input_fake_host.h"
#include "tests/testkit/temp_dir.h"

namespace {

// Works on the module's global bindings, with the keyboard and mouse state supplied by the fake
// host. Buttons go by index, such as 0 up, 4 cross, 14 start and 15 select, and players count from
// 1.
class KeybindsTest : public ::testing::Test {
protected:
    // The bindings outlive a test, so the players go back to their defaults before the next one
    // starts.
    void SetUp() override {
        fake_input_install();
        for (int p = 1; p <= k_keybind_players; ++p) psx_keybinds_reset_player(p);
    }
    void TearDown() override { input_host_set_ops(nullptr); }
    // psx_keybinds_init() takes the path of the program, not of the ini file, and looks for
    // keybinds.ini beside it. The program itself need not exist.
    void load(const std::string& text) {
        ASSERT_TRUE(write_file(dir.file("keybinds.ini"), text));
        psx_keybinds_init(dir.file("vandrel").c_str());
    }
    uint8_t* keys() { return fake_input().keys; }
    TempDir dir{true};
};

TEST_F(KeybindsTest, PathFollowsTheProgramArgument) {
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    struct Case {
        const char* arg;
        std::string want;
    };
    // What follows the last slash or backslash is replaced by keybinds.ini. A bare "sub" would be
    // taken for a program name like "vandrel" if it weren't a folder, which is why the folder is
    // made first.
    const Case cases[] = {
        {nullptr, "keybinds.ini"},
        {"", "keybinds.ini"},
        {"vandrel", "keybinds.ini"},
        {"./bin.d/vandrel", "./bin.d/keybinds.ini"},
        {"sub/", "sub/keybinds.ini"},
        {"sub", "sub/keybinds.ini"},  // an existing folder
        {"sub\\vandrel.exe", "sub\\keybinds.ini"},
    };
    for (const Case& c : cases) {
        psx_keybinds_init(c.arg);
        EXPECT_EQ(psx_keybinds_ini_path(), c.want) << (c.arg ? c.arg : "(null)");
    }
    // A missing file is created with the defaults beside the program.
    EXPECT_TRUE(file_exists(dir.file("keybinds.ini")));
    EXPECT_TRUE(file_exists(dir.file("sub/keybinds.ini")));
}

TEST_F(KeybindsTest, FileBindsPrimaryAndAlternate) {
    // Codes below 512 are SDL scancodes and 513 to 517 are mouse buttons, so Mouse1 is 513 and the
    // right button 515. Lines under a header that names no valid player are dropped, not given to
    // the section before: player 1 keeps X for cross.
    load("# comment\n"
         "[player1]\n"
         "Cross = X, Mouse1\n"
         "circle = None\n"
         "select = lshift\n"
         "start = Left Shift\n"
         "square = Nonsense\n"
         "l1 =\n"
         "no equals\n"
         "unknown = A\n"
         "[Player2]\n"
         "cross = Q\n"
         "[player6]\n"
         "cross = Q\n"
         "[player0]\n"
         "cross = Q\n"
         "[player3]\n"
         "r1 = mouse right, rmb\n"
         "[player4]\n");
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 513);
    EXPECT_EQ(psx_keybinds_get_button(1, 5), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, 15), 225);
    EXPECT_EQ(psx_keybinds_get_button(1, 14), 225);
    EXPECT_EQ(psx_keybinds_get_button(1, 6), SDL_SCANCODE_Z);  // a name of no key is refused: the binding stays
    EXPECT_EQ(psx_keybinds_get_button(1, 8), 0);
    EXPECT_EQ(psx_keybinds_get_button(2, 4), SDL_SCANCODE_X);  // capital P: not a player section
    EXPECT_EQ(psx_keybinds_get_button(3, 9), 515);
    EXPECT_EQ(psx_keybinds_get_button_alt(3, 9), 515);
    EXPECT_EQ(psx_keybinds_get_button(4, 0), SDL_SCANCODE_UP);
}

TEST_F(KeybindsTest, AllUnboundPlayerGetsTheDefaultsBackAndLinesClearAlternates) {
    std::string text = "[player2]\n";
    for (int i = 0; i < 24; ++i) text += std::string(psx_keybinds_button_name(i)) + " = None\n";
    // This second cross line replaces the first. The primary stays 0, so the player is still
    // without any primary key, and the alternate becomes 44 (Space).
    text += "cross = None, Space\n";
    psx_keybinds_set_button_alt(1, 0, 44);
    load(text + "[player1]\nup = Up\n");
    EXPECT_EQ(psx_keybinds_get_button(2, 4), SDL_SCANCODE_X);  // primaries all 0: defaults back
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 4), 44);          // alternates untouched
    // "up = Up" names one key, which clears the alternate 44 set before the load.
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 0), 0);
}

TEST_F(KeybindsTest, PadWordSticksAndDpadFromHeldKeysAndMouse) {
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);
    EXPECT_EQ(psx_keybinds_pad_word(keys(), 0), -1);
    EXPECT_EQ(psx_keybinds_pad_word(keys(), 6), -1);
    // A pressed button is a 0 bit, so 0xFFFF means nothing held. Cross is bit 14, hence 0xFFFF -
    // 0x4000 = 0xBFFF below.
    EXPECT_EQ(psx_keybinds_pad_word(keys(), 1), 0xFFFF);

    psx_keybinds_set_button_alt(1, 4, 513);  // Mouse1 also presses Cross
    fake_input().mouse = SDL_BUTTON_LMASK;
    EXPECT_EQ(psx_keybinds_pad_word(keys(), 1), 0xBFFF);
    fake_input().mouse = 0;

    // Player 2 with the defaults: Up presses Up and drives the left stick up.
    keys()[SDL_SCANCODE_UP] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys(), 2), 0xFFEF);
    EXPECT_TRUE(psx_keybinds_dpad_active(keys(), 2));
    EXPECT_FALSE(psx_keybinds_dpad_active(keys(), 7));
    // The bytes are LX, LY, RX and RY. The call changes just the directions that are held, so the
    // other three keep the caller's values.
    uint8_t st[4] = {1, 2, 3, 4};
    psx_keybinds_sticks(keys(), 2, st);
    EXPECT_EQ(std::vector<uint8_t>(st, st + 4), (std::vector<uint8_t>{1, 0, 3, 4}));

    keys()[SDL_SCANCODE_UP] = 0;
    keys()[SDL_SCANCODE_LEFT] = keys()[SDL_SCANCODE_RIGHT] = 1;
    psx_keybinds_sticks(keys(), 2, st);
    EXPECT_EQ(st[0], 0xFF);  // right wins

    // Codes outside the key and mouse ranges never count.
    psx_keybinds_set_button(1, 14, 512);
    psx_keybinds_set_button(1, 15, 600);
    keys()[0] = 1;
    // 0x0008 is Start and 0x0001 is Select, and both must read as released. Entry 0 is held down
    // so that a bad code falling back to it would show.
    EXPECT_EQ(psx_keybinds_pad_word(keys(), 1) & 0x0009, 0x0009);
}

TEST_F(KeybindsTest, SaveWritesWhatLoadReads) {
    psx_keybinds_set_button(1, 4, SDL_SCANCODE_X);
    psx_keybinds_set_button_alt(1, 4, 513);
    psx_keybinds_set_button(5, 20, SDL_SCANCODE_KP_8);
    psx_keybinds_set_button(2, 15, 0);
    psx_keybinds_set_button(9, 0, 1);  // ignored
    // psx_keybinds_save() takes no path, so this call must come first to settle where the file
    // goes. Finding no file, it leaves the bindings set above in force.
    psx_keybinds_init(dir.file("vandrel").c_str());  // creates the file
    ASSERT_TRUE(psx_keybinds_save());
    const std::string text = read_file(dir.file("keybinds.ini"));
    EXPECT_EQ(text.rfind("# Vandrel Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(text.find("#\n# Every player slot defaults"), std::string::npos);
    // Names are padded to ten columns, and the leading newline ties the match to the start of a
    // line.
    EXPECT_NE(text.find("\n\n[player1]\nup        = Up\n"), std::string::npos);
    EXPECT_NE(text.find("\ncross     = X, Mouse1\n"), std::string::npos);
    EXPECT_NE(text.find("\nrs_up     = Keypad 8\n"), std::string::npos);
    EXPECT_NE(text.find("\nselect    = None\n"), std::string::npos);
    EXPECT_NE(text.find("[player5]"), std::string::npos);

    // Back to the defaults, so that the changed values checked below must come from the file.
    for (int p = 1; p <= 5; ++p) psx_keybinds_reset_player(p);
    psx_keybinds_init(dir.file("vandrel").c_str());
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 513);
    EXPECT_EQ(psx_keybinds_get_button(5, 20), SDL_SCANCODE_KP_8);
    // Stays unbound, because the defaults return only when a player's primaries are all 0, and
    // player 2 still has the others.
    EXPECT_EQ(psx_keybinds_get_button(2, 15), 0);
    EXPECT_EQ(psx_keybinds_get_button(2, 14), 40);
}

TEST_F(KeybindsTest, EditorInterfaceBounds) {
    EXPECT_EQ(psx_keybinds_button_count(), 24);
    EXPECT_STREQ(psx_keybinds_button_name(4), "cross");
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");
    EXPECT_STREQ(psx_keybinds_button_label(-1), "?");
    EXPECT_EQ(psx_keybinds_get_button(0, 0), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, 24), 0);
    psx_keybinds_set_button_alt(9, 3, 77);  // other players reach player 1's alternates
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 3), 77);
    EXPECT_EQ(psx_keybinds_get(), psx_keybinds_get());
    // The table counts players from 0, unlike the calls, so [0][14] is Start of player 1, on
    // Return (40).
    EXPECT_EQ(psx_keybinds_get()[0][14], 40);
}

TEST_F(KeybindsTest, UnreadableFileIsKeptNotOverwritten) {
    // A folder where the file should be cannot be read as bindings; nothing replaces it.
    ASSERT_EQ(mkdir(dir.file("keybinds.ini").c_str(), 0755), 0);
    psx_keybinds_init(dir.file("vandrel").c_str());
    struct stat st;
    ASSERT_EQ(stat(dir.file("keybinds.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_X);
}

TEST(KeybindNames, CodesAndTexts) {
    struct Case {
        const char* name;
        int32_t code;
    };
    // An unknown name gives 0 just as "none" does, so this result can't tell them apart. The
    // loader does: in the file test above "square = Nonsense" keeps its key while "circle = None"
    // loses it.
    const Case cases[] = {
        {"Left Shift", 225}, {"lshift", 225}, {"RSHIFT", 229}, {"enter", 40}, {"Return", 40},
        {"esc", 41},         {"mouse x2", 517}, {"MMB", 514},  {"Mouse5", 517}, {"none", 0},
        {"", 0},             {"bogus", 0},     {"A", 4},       {"Keypad 8", SDL_SCANCODE_KP_8},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_keybinds_code_from_name(c.name), c.code) << c.name;
    EXPECT_STREQ(psx_keybinds_code_text(0), "None");
    EXPECT_STREQ(psx_keybinds_code_text(515), "Mouse3");
    EXPECT_STREQ(psx_keybinds_code_text(229), "Right Shift");
    EXPECT_STREQ(psx_keybinds_code_text(512), "None");
}

}  // namespace
