/*
 * Writes small settings texts to a temporary folder, loads them through load_user_settings and
 * checks which values are taken, dropped or moved to a near one, then saves records with
 * save_user_settings and checks the text and what reads back. In the record a has_ flag tells
 * whether a key was taken, while the value beside it holds the default until then. Keys the reader
 * leaves out or changes are listed in ignored, refused or adjusted, depending on the cause. The
 * writer's tests start from a record filled by hand, and most of them load the saved file again,
 * so they lean on the reader's rules checked before them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "tests/testkit/temp_dir.h"

using namespace VandrelV4;
namespace fs = std::filesystem;

namespace {

// Each call overwrites the same settings.toml in dir, so a test can load many texts in turn, but
// only the last one is on disk. The write is checked with EXPECT because ASSERT returns without a
// value and does not compile in a function that returns a record.
UserSettings load_text(const TempDir& dir, const std::string& text) {
    const std::string path = dir.file("settings.toml");
    EXPECT_TRUE(write_file(path, text));
    return load_user_settings(path);
}

// Every presence flag of a record, for "nothing was taken" checks.
bool any_flag(const UserSettings& s) {
    // The flags are listed by hand. A flag added to UserSettings must be added here too, or the
    // checks that nothing was taken pass even when that key was.
    bool any = s.has_renderer || s.has_supersampling || s.has_window_width || s.has_antialiasing ||
               s.has_texture_filtering || s.has_fmv_filter || s.has_geometry_correction || s.has_perspective_texturing ||
               s.has_crt_filter || s.has_scanlines || s.has_scanline_strength || s.has_auto_skip_fmv ||
               s.has_turbo_loads || s.has_fast_boot || s.has_bios_hle || s.has_fullscreen ||
               s.has_low_latency_input || s.has_vsync || s.has_frame_interpolation || s.has_frame_interpolation_fps ||
               s.has_skip_launcher || s.has_player_name || s.has_lobby_url || s.has_aspect_ratio ||
               s.has_adaptive_view || s.has_rewind || s.has_rewind_depth || s.has_rewind_interval ||
               s.has_rewind_pad || s.has_save_state_menu_pad || s.has_spu_hq || s.has_frequency || s.has_bios_path ||
               s.has_disc_path || s.has_disc_selected || s.has_memcard_dir || s.has_card1 || s.has_card2 ||
               s.has_enable1 || s.has_enable2 || s.has_deadzone || s.has_multitap || s.has_multitap_analog ||
               s.has_language || s.has_tindle_mode || s.has_extra_early || s.has_extra_late;
    // The per-player flags are arrays, so one player's flag is enough to make the result true.
    for (int p = 0; p < k_settings_players; ++p)
        any = any || s.has_pad_device[p] || s.has_pad_mode[p] || s.has_pad_deadzone[p];
    return any;
}

TEST(UserSettingsRead, MissingEmptyAndBrokenFiles) {
    TempDir dir;
    // A file that does not exist is the normal state before any settings are saved: it gives the
    // defaults and is not a parse failure. The empty path a few lines down is held to the same
    // rule.
    UserSettings missing = load_user_settings(dir.file("absent.toml"));
    EXPECT_FALSE(missing.parse_failed);
    EXPECT_FALSE(any_flag(missing));
    EXPECT_FALSE(load_user_settings("").parse_failed);

    UserSettings empty = load_text(dir, "");
    EXPECT_FALSE(empty.parse_failed);
    EXPECT_FALSE(any_flag(empty));
    // Defaults differ by player: the first has the keyboard and the fifth has no device. Both must
    // hold without any presence flag being set.
    EXPECT_EQ(empty.pad_device[0], "keyboard");
    EXPECT_EQ(empty.pad_device[4], "none");

    // Keys before the syntax error do not count either.
    UserSettings broken = load_text(dir, "[video]\nsupersampling = 2\nrenderer = \"opengl\nvsync = \"on\"\n");
    // The string opened on the third line has no closing quote, so the whole text is refused. The
    // supersampling = 2 above it is valid by itself, yet the record must still show the default 1
    // and no flag.
    EXPECT_TRUE(broken.parse_failed);
    // One line in the program's words, naming the line.
    EXPECT_EQ(broken.parse_error.rfind("line 3: ", 0), 0u) << broken.parse_error;
    // The message must hold no line break, so that it can be shown as a single line.
    EXPECT_EQ(broken.parse_error.find('\n'), std::string::npos) << broken.parse_error;
    EXPECT_FALSE(any_flag(broken));
    EXPECT_EQ(broken.supersampling, 1);

    // What is not a regular file is named, not read (a FIFO would wait for a writer).
    fs::create_directory(dir.file("dir.toml"));
    // Without the FIFO the loop below would test nothing of that kind, so a failure here ends the
    // test.
    ASSERT_EQ(mkfifo(dir.file("fifo.toml").c_str(), 0600), 0);
    for (const auto& [name, kind] :
         {std::pair{"dir.toml", "a folder"}, std::pair{"fifo.toml", "a FIFO (named pipe)"}}) {
        // Something other than a regular file is neither a parse failure nor a missing file:
        // not_regular carries the words for its kind, and stays empty for the missing and the
        // broken file checked after the loop.
        const UserSettings odd = load_user_settings(dir.file(name));
        EXPECT_FALSE(odd.parse_failed) << name;
        EXPECT_EQ(odd.not_regular, kind);
        EXPECT_FALSE(any_flag(odd)) << name;
    }
    EXPECT_EQ(missing.not_regular, "");
    EXPECT_EQ(broken.not_regular, "");
}

// A known table name used as a plain key costs only that table; [audio] after it is still read.
TEST(UserSettingsRead, SectionThatIsNotATableIsIgnored) {
    TempDir dir;
    UserSettings s = load_text(dir, "video = 3\n[audio]\nfrequency = 48000\n");
    EXPECT_FALSE(s.parse_failed);
    EXPECT_FALSE(s.has_renderer);
    EXPECT_TRUE(s.has_frequency);
    EXPECT_EQ(s.frequency, 48000);
    EXPECT_TRUE(s.ignored.empty());
    // The name video is known but its value has the wrong shape, so it goes to refused and not to
    // ignored. The table part is empty because the key stands at the top level; then come the key,
    // its line and the value as written.
    EXPECT_EQ(s.refused, (std::vector<UserSettingsRefusal>{{"", "video", 1, "3"}}));
}

// What the reader does not know is named, in file order, and the rest counts.
TEST(UserSettingsRead, UnknownTablesAndKeysAreNamed) {
    TempDir dir;
    UserSettings s = load_text(dir,
                               "volume = 3\n"
                               "[videoo]\nrenderer = \"opengl\"\n"
                               "[video]\nrendrer = \"opengl\"\nwindow_width = 1920\n"
                               "[controller]\np6_device = \"pad\"\np1_device = \"pad\"\n"
                               "[audio.extra]\nx = 1\n");
    EXPECT_TRUE(s.has_window_width);
    EXPECT_TRUE(s.has_pad_device[0]);
    // The form of each entry tells where the name stood: bare for a top-level key, in brackets for
    // an unknown table, and the table followed by the key inside a known one. An unknown table is
    // named once, without its keys. [audio.extra] counts as a key extra of audio, and p6_device is
    // unknown because the players end at five.
    EXPECT_EQ(s.ignored, (std::vector<std::string>{"volume", "[videoo]", "[video] rendrer", "[controller] p6_device",
                                                   "[audio] extra"}));
    // A known table with no keys in it is not reported.
    EXPECT_TRUE(load_text(dir, "[video]\nrenderer = \"opengl\"\n[audio]\n").ignored.empty());
}

// Valid and invalid keys are mixed in the same tables, to show that a bad value neither stops the
// reading nor takes its neighbours with it.
TEST(UserSettingsRead, BadKeysAreDroppedOneByOne) {
    TempDir dir;
    UserSettings s = load_text(dir,
                               "[video]\n"
                               "supersampling = 5\n"
                               "window_width = 1920\n"
                               "renderer = \"OpenGL\"\n"
                               "antialiasing = 1\n"
                               "scanlines = true\n"
                               "scanline_strength = 1\n"
                               "aspect_ratio = \"16:10\"\n"
                               "[audio]\nfrequency = 22050\nspu_hq = true\n"
                               "[netplay]\nplayer_name = \"\"\nlobby_url = 5\n"
                               "[localization]\nlanguage = \"de\"\n");
    EXPECT_FALSE(s.parse_failed);
    EXPECT_FALSE(s.has_supersampling);
    // A refused value leaves the default in place; 5 is not moved to the nearest supersampling
    // factor.
    EXPECT_EQ(s.supersampling, 1);
    EXPECT_TRUE(s.has_window_width);
    EXPECT_EQ(s.window_width, 1920);
    EXPECT_FALSE(s.has_renderer);
    EXPECT_FALSE(s.has_antialiasing);
    EXPECT_TRUE(s.has_scanlines);
    EXPECT_TRUE(s.has_scanline_strength);  // a whole number is a number too
    EXPECT_EQ(s.scanline_strength, 1.0);
    EXPECT_TRUE(s.has_aspect_ratio);
    // The ratio is kept as written and not reduced: 16:10 stays 16 and 10, not 8 and 5.
    EXPECT_EQ(s.aspect_num, 16);
    EXPECT_EQ(s.aspect_den, 10);
    EXPECT_FALSE(s.has_frequency);
    EXPECT_TRUE(s.has_spu_hq);
    EXPECT_FALSE(s.has_player_name);
    EXPECT_FALSE(s.has_lobby_url);
    EXPECT_EQ(s.language, "de");
    // Each value dropped is named with its key and what it held.
    EXPECT_TRUE(s.ignored.empty());
    EXPECT_EQ(s.refused, (std::vector<UserSettingsRefusal>{
                             {"video", "supersampling", 2, "5"},
                             {"video", "renderer", 4, "\"OpenGL\""},
                             {"video", "antialiasing", 5, "1"},
                             {"audio", "frequency", 10, "22050"},
                             {"netplay", "player_name", 13, "\"\""},
                             {"netplay", "lobby_url", 14, "5"}}));
}

// One key at a time: the text of its value, then whether it is taken and what
// it becomes.
struct IntCase {
    const char* table;
    const char* key;
    const char* value;
    bool taken;
    // For a value that is not taken this is the member's default, as with 1280 for a window_width
    // of 7681.
    int32_t expect;
};

// Finds the member that belongs to a key and returns its value, with its presence flag passed out
// through has. Pointers to members let one table serve any record. For a key not in the table the
// test fails, has is left as the caller set it and 0 is returned.
int32_t int_member(const UserSettings& s, const std::string& key, bool& has) {
    struct Member {
        const char* key;
        bool UserSettings::*has;
        int32_t UserSettings::*value;
    };
    // Only int32_t members fit this table. A key used in a new IntCase needs a row here first.
    static const Member members[] = {
        {"window_width", &UserSettings::has_window_width, &UserSettings::window_width},
        {"fullscreen", &UserSettings::has_fullscreen, &UserSettings::fullscreen},
        {"vsync", &UserSettings::has_vsync, &UserSettings::vsync},
        {"fmv_filter", &UserSettings::has_fmv_filter, &UserSettings::fmv_filter},
        {"frame_interpolation_fps", &UserSettings::has_frame_interpolation_fps, &UserSettings::frame_interpolation_fps},
        {"rewind_depth", &UserSettings::has_rewind_depth, &UserSettings::rewind_depth},
        {"rewind_interval", &UserSettings::has_rewind_interval, &UserSettings::rewind_interval},
        {"selected", &UserSettings::has_disc_selected, &UserSettings::disc_selected},
        {"rewind_pad", &UserSettings::has_rewind_pad, &UserSettings::rewind_pad},
        {"extra_late", &UserSettings::has_extra_late, &UserSettings::extra_late},
        {"deadzone", &UserSettings::has_deadzone, &UserSettings::deadzone},
    };
    for (const Member& m : members)
        if (key == m.key) {
            has = s.*m.has;
            return s.*m.value;
        }
    // Without this failure a mistyped key would return 0 with has unset, which can look just like
    // a refused value whose default is 0.
    ADD_FAILURE() << key;
    return 0;
}

// Three treatments are told apart here. Some keys refuse what is out of range: window_width takes
// 7680 but not 7681. Some move a number to the nearest step, a tie going to the lower one: a
// rewind_depth of 75 lies midway between 50 and 100 and becomes 50, while 76 becomes 100; a
// rewind_interval of 6 lies midway between 4 and 8 and becomes 4. Others fall back to a fixed
// value: a fullscreen of 3 becomes 0. Words must match exactly, so "On" is refused for vsync.
TEST(UserSettingsRead, RangesWordsAndSnapping) {
    const IntCase cases[] = {
        {"video", "window_width", "3840", true, 3840},
        {"video", "window_width", "7680", true, 7680},
        {"video", "window_width", "7681", false, 1280},
        {"video", "window_width", "639", false, 1280},
        {"video", "fullscreen", "true", true, 1},
        {"video", "fullscreen", "false", true, 0},
        {"video", "fullscreen", "2", true, 2},
        {"video", "fullscreen", "3", true, 0},
        {"video", "fullscreen", "-1", true, 0},
        {"video", "fullscreen", "\"yes\"", false, 0},
        {"video", "vsync", "\"adaptive\"", true, -1},
        {"video", "vsync", "\"immediate\"", true, 0},
        {"video", "vsync", "\"vsync\"", true, 1},
        {"video", "vsync", "\"On\"", false, 1},
        {"video", "fmv_filter", "\"bicubic\"", true, 3},
        {"video", "frame_interpolation_fps", "0", true, 0},
        {"video", "frame_interpolation_fps", "89", false, 0},
        {"video", "frame_interpolation_fps", "90", true, 90},
        {"video", "rewind_depth", "75", true, 50},
        {"video", "rewind_depth", "76", true, 100},
        {"video", "rewind_depth", "125", true, 100},
        {"video", "rewind_depth", "175", true, 150},
        {"video", "rewind_depth", "-9", true, 50},
        {"video", "rewind_depth", "9000", true, 200},
        {"video", "rewind_interval", "2", true, 1},
        {"video", "rewind_interval", "3", true, 4},
        {"video", "rewind_interval", "6", true, 4},
        {"video", "rewind_interval", "10", true, 8},
        {"video", "rewind_interval", "13", true, 12},
        {"video", "rewind_interval", "14", true, 15},
        {"video", "rewind_interval", "100", true, 15},
        {"video", "rewind_interval", "-5", true, 1},
        {"disc", "selected", "0", true, 1},
        {"disc", "selected", "-3", true, 1},
        {"disc", "selected", "2", true, 2},
        {"hotkeys", "rewind_pad", "2098151", true, 2098151},
        {"hotkeys", "rewind_pad", "2098152", false, 1272},
        {"tindle_timing", "extra_late", "60", true, 60},
        {"tindle_timing", "extra_late", "61", false, 0},
        {"controller", "deadzone", "-1", false, 3277},
    };
    TempDir dir;
    for (const IntCase& c : cases) {
        // The file holds this one key only, so no other key can affect the result. The value is
        // pasted in as TOML source, which is why words in the cases carry their own quotes.
        UserSettings s =
            load_text(dir, std::string("[") + c.table + "]\n" + c.key + " = " + c.value + "\n");
        bool has = false;
        const int32_t v = int_member(s, c.key, has);
        // The flag and the value are checked apart, since a value equal to the default, such as 0
        // for frame_interpolation_fps, shows only through its flag that it was taken.
        EXPECT_EQ(has, c.taken) << c.key << " = " << c.value;
        EXPECT_EQ(v, c.expect) << c.key << " = " << c.value;
    }
}

// A value the reader moves to the nearest it has is named with what it became,
// in file order; a value it has as written is not.
TEST(UserSettingsRead, ValuesTakenAsTheNearestAreNamed) {
    TempDir dir;
    const UserSettings s = load_text(dir,
        "[video]\nfullscreen = 3\nscanline_strength = 1.5\nrewind_depth = 75\nrewind_interval = 8\n"
        "[disc]\nselected = -3\n[controller]\np2_mode = \"Analogue\"\np3_mode = \"Digital\"\n");
    // Two keys of the text are left out on purpose: rewind_interval = 8 is a step of its own, and
    // "Digital" differs from the known word only in case. "Analogue" is no known word, so it is
    // listed with the analog it falls back to. The comparison covers the full wording, so a
    // changed message in the reader must be changed here too.
    EXPECT_EQ(s.adjusted, (std::vector<std::string>{"line 2: [video] fullscreen = 3 taken as 0 (windowed)",
                                                    "line 3: [video] scanline_strength = 1.5 taken as 1 (a decimal "
                                                    "number from 0 to 1; one outside is taken as the nearer bound)",
                                                    "line 4: [video] rewind_depth = 75 taken as 50 (of 50, 100, 150, 200)",
                                                    "line 7: [disc] selected = -3 taken as 1 (the first disc)",
                                                    "line 9: [controller] p2_mode = \"Analogue\" taken as analog"}));
    // An adjusted key is still a known one, so it must not appear in ignored as well.
    EXPECT_TRUE(s.ignored.empty());
}

TEST(UserSettingsRead, ScanlineStrengthIsClamped) {
    TempDir dir;
    EXPECT_EQ(load_text(dir, "[video]\nscanline_strength = 1.5\n").scanline_strength, 1.0);
    EXPECT_EQ(load_text(dir, "[video]\nscanline_strength = -0.25\n").scanline_strength, 0.0);
    // NaN is neither above nor below a bound, so there is no nearer one to take and the key is
    // dropped.
    EXPECT_FALSE(load_text(dir, "[video]\nscanline_strength = nan\n").has_scanline_strength);
}

// Case is forgiven for this key, unlike for renderer, and the record holds the lower-case word. A
// word that is not a mode leaves "stock" and no flag.
TEST(UserSettingsRead, TimingModeIsLowerCasedAndChecked) {
    TempDir dir;
    UserSettings medium = load_text(dir, "[tindle_timing]\nmode = \"Medium\"\n");
    EXPECT_TRUE(medium.has_tindle_mode);
    EXPECT_EQ(medium.tindle_mode, "medium");
    UserSettings hard = load_text(dir, "[tindle_timing]\nmode = \"hard\"\n");
    EXPECT_FALSE(hard.has_tindle_mode);
    EXPECT_EQ(hard.tindle_mode, "stock");
}

TEST(UserSettingsRead, PathsStayAsWritten) {
    TempDir dir;
    UserSettings s = load_text(dir, "[bios]\npath = \"roms/b.bin\"\n[memcard]\ndir = \"\"\ncard2 = \"/m/2.mcd\"\n");
    EXPECT_TRUE(s.has_bios_path);
    // The relative path comes back unchanged, not joined to the folder of the settings file. An
    // empty string counts as no path, so dir leaves its flag unset.
    EXPECT_EQ(s.bios_path, fs::path("roms/b.bin"));
    EXPECT_FALSE(s.has_memcard_dir);
    EXPECT_EQ(s.card2, fs::path("/m/2.mcd"));
}

TEST(UserSettingsRead, ControllerModesAndDeadzones) {
    TempDir dir;
    UserSettings s = load_text(dir,
                               "[controller]\n"
                               "deadzone = 5000\n"  // before the per-player key, still loses to it
                               "p1_analog = false\n"
                               "p2_mode = \"Digital\"\n"
                               "p3_mode = \"turbo\"\n"
                               "p4_analog = false\n"
                               "p4_mode = \"hybrid\"\n"
                               "p5_analog = false\n"
                               "p2_deadzone = 1000\n"
                               "p3_deadzone = 40000\n"
                               "p2_device = \"gamepad\"\n"
                               "p3_device = \"\"\n");
    // Modes by player: p1_analog = false gives 2 (digital), as does "Digital" in any case; the
    // unknown "turbo" falls back to 1 (analog); for the fourth player the mode key wins over
    // p4_analog = false and "hybrid" gives 1; p5_analog = false gives 2.
    const int32_t modes[] = {2, 2, 1, 1, 2};
    // Only the second player has a valid deadzone of its own. The third player's 40000 is out of
    // range and dropped, so that player gets the shared 5000 like the rest.
    const int32_t dz[] = {5000, 1000, 5000, 5000, 5000};
    for (int p = 0; p < k_settings_players; ++p) {
        // All five flags are set, although not every player has a deadzone key: the shared key
        // counts as set for each player it fills.
        EXPECT_TRUE(s.has_pad_mode[p]) << p;
        EXPECT_EQ(s.pad_mode[p], modes[p]) << p;
        EXPECT_TRUE(s.has_pad_deadzone[p]) << p;
        EXPECT_EQ(s.pad_deadzone[p], dz[p]) << p;
    }
    EXPECT_TRUE(s.has_deadzone);
    EXPECT_EQ(s.pad_device[1], "gamepad");
    EXPECT_FALSE(s.has_pad_device[2]);
    // An empty device name is dropped, so the third player keeps the default.
    EXPECT_EQ(s.pad_device[2], "none");
}

// Writer

std::string saved_text(const TempDir& dir, const UserSettings& s) {
    // Nothing here creates the out folder, so saving must make the parent folder itself. Tests
    // that read the record back load this same path.
    const std::string path = dir.file("out/settings.toml");
    EXPECT_TRUE(save_user_settings(path, s));
    return read_file(path);
}

// The header is compared letter by letter, with the blank line that ends it; new wording in the
// writer must be copied here.
constexpr const char* k_head =
    "# vandrel user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n\n";

TEST(UserSettingsWrite, EmptyRecordWritesOnlyVideoAndAudio) {
    TempDir dir;
    // The [video] and [audio] headers are written even with no keys under them, while the other
    // tables appear only when they have a line to hold.
    EXPECT_EQ(saved_text(dir, UserSettings{}), std::string(k_head) + "[video]\n\n[audio]\n");
}

TEST(UserSettingsWrite, ExactLinesOfSomeTables) {
    TempDir dir;
    UserSettings s;
    s.has_renderer = true;
    // Numbers beyond the known range are still written as a word the reader accepts: 7 becomes
    // "software" here, and the fmv_filter of 9 below becomes "bicubic", the word for 3.
    s.renderer = 7;
    s.has_fmv_filter = true;
    s.fmv_filter = 9;
    s.has_scanline_strength = true;
    // A whole number must keep its decimal point, 1.0 and not 1, so that it stays a TOML float.
    s.scanline_strength = 1.0;
    s.has_vsync = true;
    s.vsync = -1;
    s.has_aspect_ratio = true;
    s.aspect_num = 16;
    s.aspect_den = 9;
    s.has_turbo_loads = true;  // never written
    s.has_frequency = true;
    s.frequency = 48000;
    s.has_pad_mode[1] = true;
    s.pad_mode[1] = 2;
    s.has_pad_deadzone[0] = true;
    // This one member yields two lines: p1_deadzone, and the shared deadzone with the same 1000,
    // although has_deadzone is not set.
    s.pad_deadzone[0] = 1000;
    s.has_player_name = true;  // empty: no line, no table
    s.has_bios_path = true;
    s.bios_path = "roms/b.bin";
    // Lines come in the writer's own order, not in the order the members were set above, and the
    // padding before each equals sign is part of the comparison.
    EXPECT_EQ(saved_text(dir, s), std::string(k_head) +
                                      "[video]\n"
                                      "renderer          = \"software\"\n"
                                      "fmv_filter        = \"bicubic\"\n"
                                      "scanline_strength = 1.0\n"
                                      "vsync             = \"adaptive\"\n"
                                      "aspect_ratio      = \"16:9\"\n"
                                      "\n[audio]\n"
                                      "frequency = 48000\n"
                                      "\n[bios]\n"
                                      "path = \"roms/b.bin\"\n"
                                      "\n[controller]\n"
                                      "p1_deadzone = 1000\n"
                                      "p2_mode   = \"digital\"\n"
                                      "deadzone  = 1000\n");
}

TEST(UserSettingsWrite, EverySetMemberReadsBack) {
    TempDir dir;
    UserSettings s;
    s.has_renderer = true, s.renderer = 2;
    s.has_supersampling = true, s.supersampling = 3;
    s.has_window_width = true, s.window_width = 1920;
    // A flag that is set with a false value must still be written; a writer that looked only at
    // the value would lose the user's choice to turn something off. The same goes for enable2,
    // multitap_analog and a vsync of 0.
    s.has_antialiasing = true, s.antialiasing = false;
    s.has_texture_filtering = true, s.texture_filtering = 1;
    s.has_crt_filter = true, s.crt_filter = 3;
    s.has_scanline_strength = true, s.scanline_strength = 0.5;
    s.has_fullscreen = true, s.fullscreen = 2;
    s.has_vsync = true, s.vsync = 0;
    s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
    s.has_rewind_depth = true, s.rewind_depth = 150;
    s.has_rewind_pad = true, s.rewind_pad = 1001;
    s.has_skip_launcher = true, s.skip_launcher = true;
    // Quotes, a backslash, a control character and a tab all need escaping in a TOML string. If
    // one were written raw, the file would fail to parse or the name would come back changed.
    s.has_player_name = true, s.player_name = "Ann \"Q\" \\ \x01 tab\t";
    s.has_disc_path = true, s.disc_path = "/games/disc one.cue";
    s.has_disc_selected = true, s.disc_selected = 2;
    s.has_card1 = true, s.card1 = "cards/a.mcd";
    s.has_enable2 = true, s.enable2 = false;
    s.has_pad_device[2] = true, s.pad_device[2] = "03000000-abc";
    s.has_multitap_analog = true, s.multitap_analog = false;
    // Only the shared deadzone is set, with no player's own, so the loop at the end can check that
    // loading gives 4000 to every player.
    s.has_deadzone = true, s.deadzone = 4000;
    s.has_language = true, s.language = "fr";
    s.has_tindle_mode = true, s.tindle_mode = "easy";
    s.has_extra_early = true, s.extra_early = 12;

    saved_text(dir, s);
    UserSettings r = load_user_settings(dir.file("out/settings.toml"));
    // After a parse failure the record holds only defaults and each check below would fail for the
    // same reason, so the test stops here.
    ASSERT_FALSE(r.parse_failed);
    EXPECT_EQ(r.renderer, 2);
    EXPECT_EQ(r.supersampling, 3);
    EXPECT_EQ(r.window_width, 1920);
    EXPECT_TRUE(r.has_antialiasing);
    EXPECT_FALSE(r.antialiasing);
    EXPECT_EQ(r.texture_filtering, 1);
    EXPECT_EQ(r.crt_filter, 3);
    // An exact comparison works because 0.5 has an exact binary form and a short decimal one.
    EXPECT_EQ(r.scanline_strength, 0.5);
    EXPECT_EQ(r.fullscreen, 2);
    EXPECT_TRUE(r.has_vsync);
    EXPECT_EQ(r.vsync, 0);
    EXPECT_EQ(r.frame_interpolation_fps, 120);
    EXPECT_EQ(r.rewind_depth, 150);
    EXPECT_EQ(r.rewind_pad, 1001);
    EXPECT_TRUE(r.skip_launcher);
    EXPECT_EQ(r.player_name, s.player_name);
    EXPECT_EQ(r.disc_path, s.disc_path);
    EXPECT_EQ(r.disc_selected, 2);
    EXPECT_EQ(r.card1, s.card1);
    EXPECT_TRUE(r.has_enable2);
    EXPECT_FALSE(r.enable2);
    EXPECT_EQ(r.pad_device[2], "03000000-abc");
    EXPECT_FALSE(r.multitap_analog);
    EXPECT_EQ(r.language, "fr");
    EXPECT_EQ(r.tindle_mode, "easy");
    EXPECT_EQ(r.extra_early, 12);
    for (int p = 0; p < k_settings_players; ++p) EXPECT_EQ(r.pad_deadzone[p], 4000) << p;
}

// Follows from the two lines written for the first player: on loading, the shared deadzone = 1000
// fills the players that have no key of their own. Saving and loading is therefore not neutral
// here: one flag goes in and all five players come back with 1000.
TEST(UserSettingsWrite, PlayerOneDeadzoneAloneSpreadsOnReadBack) {
    TempDir dir;
    UserSettings s;
    s.has_pad_deadzone[0] = true;
    s.pad_deadzone[0] = 1000;
    saved_text(dir, s);
    UserSettings r = load_user_settings(dir.file("out/settings.toml"));
    for (int p = 0; p < k_settings_players; ++p) EXPECT_EQ(r.pad_deadzone[p], 1000) << p;
}

TEST(UserSettingsWrite, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    // The parent "directory" is a file: nothing can be written under it.
    ASSERT_TRUE(write_file(dir.file("blocker"), "x"));
    // The blocker is a regular file, so the parent folder can be neither found nor created. The
    // failure must come back as false and not as an exception.
    EXPECT_FALSE(save_user_settings(dir.file("blocker/settings.toml"), UserSettings{}));
    // A directory in the way of the file itself.
    fs::create_directory(dir.file("settings.toml"));
    // Here the parent is usable but the target name is taken by a folder, which a file cannot
    // replace. The check after it makes sure the failed save did not remove what stood there.
    EXPECT_FALSE(save_user_settings(dir.file("settings.toml"), UserSettings{}));
    EXPECT_TRUE(fs::is_directory(dir.file("settings.toml")));
}

}  // namespace
