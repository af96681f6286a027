// Host hotkeys: the KeyMap section of config.ini, key matching, labels and controller codes.
#include <gtest/gtest.h>

#include "host/input/host_keymap.h"
#include "host/input/player_input.h"
#include "tests/host/input_fake_host.h"
#include "tests/testkit/temp_dir.h"

namespace {

// Writes a config.ini into a temporary folder, loads it and reads the result back as bindings or a
// label. The key map belongs to the module, not to the fixture, so a test that relies on certain
// bindings loads them first.
class HotkeysTest : public ::testing::Test {
protected:
    void load(const char* text) {
        ASSERT_TRUE(write_file(dir.file("config.ini"), text));
        host_keymap_load(dir.file("config.ini").c_str());
    }
    // Returns a copy, so the result no longer depends on the pointer. An action without bindings
    // has n at 0, which makes an empty range even if b is still null.
    std::vector<HotkeyBinding> bindings(int action) {
        const HotkeyBinding* b = nullptr;
        int n = host_keymap_bindings(action, &b);
        return std::vector<HotkeyBinding>(b, b + n);
    }
    // The returned text may lie in buf, so it becomes a std::string before buf goes out of scope.
    std::string label(int action) {
        char buf[32];
        return host_keymap_label(action, buf, sizeof buf);
    }
    TempDir dir;
};

TEST_F(HotkeysTest, DefaultsWithoutAFile) {
    host_keymap_load(nullptr);
    // The fields are keycode, scancode and modifier mask. 0x0300 joins SDL's left and right Alt
    // bits and 0x00C0 the two Ctrl bits, which makes Alt+Return and Ctrl+F.
    EXPECT_EQ(bindings(HOTKEY_FULLSCREEN),
              (std::vector<HotkeyBinding>{{13, 40, 0x0300}, {0x66, 9, 0x00C0}}));
    EXPECT_EQ(bindings(HOTKEY_VOLUME_UP), (std::vector<HotkeyBinding>{{0x40000057, 87, 0}}));
    EXPECT_EQ(bindings(HOTKEY_SAVE_STATE_MENU), (std::vector<HotkeyBinding>{{0x40000040, 64, 0}}));
    EXPECT_TRUE(bindings(HOTKEY_REWIND).empty());
    host_keymap_load(dir.file("missing.ini").c_str());
    EXPECT_EQ(bindings(HOTKEY_TURBO), (std::vector<HotkeyBinding>{{9, 43, 0}}));
}

TEST_F(HotkeysTest, FileBindingsReplaceDefaults) {
    testing::internal::CaptureStderr();
    // The messages expected below quote line numbers counted over these strings, so adding or
    // removing one shifts them.
    load("Turbo = Q\n"  // before any header: not ours
         "[Other]\n"
         "Turbo = W\n"
         "  [keymap]\n"
         "  # comment\n"
         "fullscreen = None\n"
         "turbo = Shift+Tab\n"
         "Scanlines = ctrl+ALT+F9, Bogus Key, Shift+, F10, F11, F12, Home\n"
         "Rewind = R\n"
         "Rewind = (unbound)\n"
         "DisplayPerf = G\n"
         "DisplayPerf = H\n"
         "NotAnAction = J\n");
    const std::string err = testing::internal::GetCapturedStderr();
    // Each mistake is named with its file and line: the unknown key, the keys
    // past four, the lines of other sections and the action of no name, each
    // name as written.
    const std::string path = dir.file("config.ini");
    EXPECT_EQ(err,
              "vandrel: " + path + ": not known, so ignored (check the spelling), or given again (the later line "
              "applies): Turbo (before any section) at line 1; [Other] at line 2; [keymap] Rewind again at line 10; "
              "[keymap] DisplayPerf again at line 12; [keymap] NotAnAction at line 13\n"
              "vandrel: " + path + ": values not taken: line 8: [keymap] Scanlines = \"ctrl+ALT+F9, Bogus Key, "
              "Shift+, F10, F11, F12, Home\" names no key: \"Bogus Key\" (SDL key names such as F6, Tab or Return, "
              "with Shift+, Ctrl+ or Alt+); the other keys of the line apply; line 8: [keymap] Scanlines = "
              "\"ctrl+ALT+F9, Bogus Key, Shift+, F10, F11, F12, Home\" holds 5 keys; the first 4 apply\n");
    EXPECT_EQ(bindings(HOTKEY_FULLSCREEN).size(), 2u);  // "None" gives the defaults back
    EXPECT_EQ(bindings(HOTKEY_TURBO), (std::vector<HotkeyBinding>{{SDLK_TAB, SDL_SCANCODE_TAB, 0x0003}}));
    const auto scan = bindings(HOTKEY_SCANLINES);
    ASSERT_EQ(scan.size(), 4u);  // at most four; the unknown name and the empty rest add nothing
    EXPECT_EQ(scan[0], (HotkeyBinding{SDLK_F9, SDL_SCANCODE_F9, 0x00C0 | 0x0300}));
    EXPECT_EQ(scan[3].keycode, SDLK_F12);
    EXPECT_TRUE(bindings(HOTKEY_REWIND).empty());  // a later line replaces an earlier one
    EXPECT_EQ(bindings(HOTKEY_DISPLAY_PERF), (std::vector<HotkeyBinding>{{SDLK_h, SDL_SCANCODE_H, 0}}));
}

// F has two default uses, plain for HOTKEY_DISPLAY_PERF and with Ctrl for HOTKEY_FULLSCREEN, so
// without an exact match one press could trigger both. Either side of a modifier group will do,
// and Num Lock and Caps Lock are ignored.
TEST_F(HotkeysTest, EventMatchingNeedsExactlyTheModifierGroups) {
    host_keymap_load(nullptr);
    struct Case {
        int action;
        int32_t keycode, scancode;
        uint32_t mods;
        bool want;
    };
    // Keycode or scancode alone is enough for a match. An action without keys doesn't match an
    // event whose codes are 0, and the action numbers 8 and -1 are out of range and give false.
    const Case cases[] = {
        {HOTKEY_DISPLAY_PERF, SDLK_f, SDL_SCANCODE_F, KMOD_NONE, true},
        {HOTKEY_FULLSCREEN, SDLK_f, SDL_SCANCODE_F, KMOD_NONE, false},
        {HOTKEY_FULLSCREEN, SDLK_f, SDL_SCANCODE_F, KMOD_RCTRL, true},
        {HOTKEY_DISPLAY_PERF, SDLK_f, SDL_SCANCODE_F, KMOD_LCTRL, false},
        {HOTKEY_DISPLAY_PERF, SDLK_f, SDL_SCANCODE_F, KMOD_LALT, false},
        {HOTKEY_FULLSCREEN, SDLK_f, SDL_SCANCODE_F, KMOD_LALT, false},
        {HOTKEY_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_RALT | KMOD_NUM | KMOD_CAPS, true},
        {HOTKEY_DISPLAY_PERF, 'x', SDL_SCANCODE_F, KMOD_NONE, true},  // another layout: the scancode matches
        {HOTKEY_DISPLAY_PERF, SDLK_f, 0, KMOD_NONE, true},
        {HOTKEY_REWIND, 0, 0, KMOD_NONE, false},
        {8, SDLK_f, SDL_SCANCODE_F, KMOD_NONE, false},
        {-1, SDLK_f, SDL_SCANCODE_F, KMOD_NONE, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_keymap_match_event(c.action, c.keycode, c.scancode, c.mods), c.want)
            << c.action << " " << c.keycode << " " << c.mods;
    EXPECT_TRUE(host_keymap_match(HOTKEY_SCANLINES, SDLK_F6, KMOD_NONE));
    EXPECT_FALSE(host_keymap_match(HOTKEY_SCANLINES, SDLK_F6, KMOD_SHIFT));
}

TEST_F(HotkeysTest, HeldKeyNeedsItsModifiers) {
    load("[KeyMap]\nTurbo = Shift+Tab\n");
    // Indexed by scancode, as SDL's keyboard state is, with the modifiers passed separately: Tab
    // needs a Shift bit beside it, and an added Ctrl spoils the match again.
    uint8_t state[512] = {};
    state[SDL_SCANCODE_TAB] = 1;
    EXPECT_FALSE(host_keymap_down(HOTKEY_TURBO, state, KMOD_NONE));
    EXPECT_TRUE(host_keymap_down(HOTKEY_TURBO, state, KMOD_LSHIFT));
    EXPECT_TRUE(host_keymap_down(HOTKEY_TURBO, state, KMOD_RSHIFT | KMOD_NUM));
    EXPECT_FALSE(host_keymap_down(HOTKEY_TURBO, state, KMOD_LSHIFT | KMOD_LCTRL));
    EXPECT_FALSE(host_keymap_down(HOTKEY_TURBO, nullptr, KMOD_LSHIFT));
    EXPECT_FALSE(host_keymap_down(HOTKEY_REWIND, state, KMOD_NONE));
}

TEST_F(HotkeysTest, Labels) {
    char small[4];
    EXPECT_STREQ(host_keymap_label(HOTKEY_SCANLINES, nullptr, 8), "");
    EXPECT_STREQ(host_keymap_label(HOTKEY_SCANLINES, small, 0), "");
    host_keymap_load(nullptr);
    EXPECT_EQ(label(HOTKEY_SCANLINES), "F6");
    EXPECT_EQ(label(HOTKEY_FULLSCREEN), "Alt+RETURN");
    EXPECT_EQ(label(HOTKEY_REWIND), "");
    EXPECT_EQ(label(9), "");
    // The label puts Ctrl before Shift whatever the order in the file, and spells / and = as
    // words. In "Keypad +" the plus is part of the key's name and splits off no modifier.
    load("[KeyMap]\nVolumeUp = shift+ctrl+/\nVolumeDown = ;\nTurbo = Keypad +\nDisplayPerf = Alt+=\n");
    EXPECT_EQ(label(HOTKEY_VOLUME_UP), "Ctrl+Shift+SLASH");
    EXPECT_EQ(label(HOTKEY_TURBO), "KEYPAD +");
    EXPECT_EQ(label(HOTKEY_DISPLAY_PERF), "Alt+EQUAL");
    // Four bytes hold three characters and the terminator, so "Ctrl+Shift+SLASH" is cut to "Ctr".
    EXPECT_STREQ(host_keymap_label(HOTKEY_VOLUME_UP, small, sizeof small), "Ctr");
}

class HotkeyPadTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_input_install();
        fake_input().devices.push_back(fake_pad("g", 3));
        g_players[0].controller = fake_handle(0);
    }
    // g_players outlives the test, so the handle of the fake device must not stay in it.
    void TearDown() override {
        g_players[0].controller = nullptr;
        input_host_set_ops(nullptr);
    }
    FakePadDevice& pad() { return fake_input().devices[0]; }
};

TEST_F(HotkeyPadTest, CodesTestPlayerOnesController) {
    struct Case {
        int32_t code;
        std::vector<int> buttons;
        int axis, value;
        bool want;
    };
    // Codes 1 to 21 mean button code - 1 together with Back (button 4), so 7 is button 6. Codes
    // 100 to 111 mean half an axis with Back: 111 - 100 = 11 is axis 5, positive side, beyond
    // 16000. Above 1000 the rest is a mask of buttons held together: 2040 - 1000 = 1040 = 1024 +
    // 16, bits 10 and 4. The empty mask of 1000 doesn't fire.
    const Case cases[] = {
        {2040, {4, 10}, 0, 0, true},  // Back + right shoulder
        {2040, {4}, 0, 0, false},
        {2040, {10}, 0, 0, false},
        {1016, {4}, 0, 0, true},
        {1272, {4, 8}, 0, 0, true},
        {1000, {0, 1, 4}, 0, 0, false},
        {1000 + (1 << 21), {}, 0, 0, false},  // names no button 0..20
        {7, {4, 6}, 0, 0, true},              // Back + Start
        {7, {6}, 0, 0, false},
        {1, {4, 0}, 0, 0, true},
        {21, {4, 20}, 0, 0, true},
        {0, {4}, 0, 0, false},
        {101, {4}, 0, 16001, true},   // Back + left stick right
        {101, {4}, 0, 16000, false},
        {100, {4}, 0, -16001, true},  // Back + left stick left
        {111, {4}, 5, 20000, true},   // Back + right trigger
        {111, {}, 5, 20000, false},
        {50, {4}, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The cases share one device, so the input of the previous case is released first.
        for (bool& b : pad().buttons) b = false;
        for (int& a : pad().axes) a = 0;
        for (int b : c.buttons) pad().buttons[b] = true;
        pad().axes[c.axis] = c.value;
        EXPECT_EQ(hotkey_pad_binding_down(c.code), c.want) << c.code;
    }
    g_players[0].controller = nullptr;
    pad().buttons[4] = true;
    EXPECT_FALSE(hotkey_pad_binding_down(1016));
}

// Code 0 counts as valid although it doesn't fire in the table above. The ranges between the
// groups are refused, tested at their edges, and 1000 is refused as an empty mask.
TEST(HotkeyPadCodes, ValidCodes) {
    for (int32_t code : {0, 1, 21, 100, 111, 1001, 2040, 1272}) EXPECT_TRUE(hotkey_pad_code_valid(code)) << code;
    for (int32_t code : {-1, 22, 99, 112, 1000}) EXPECT_FALSE(hotkey_pad_code_valid(code)) << code;
    EXPECT_EQ(g_hotkey_pad_save_state_menu, 2040);
    EXPECT_EQ(g_hotkey_pad_rewind, 1272);
}

}  // namespace
