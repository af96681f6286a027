// Values of the program's files, through the real program: each value of the
// wrong kind is refused with the file, its line and the value as written;
// nothing is cut to 32 bits or defaulted in silence; the rest of the file
// applies, and the line that names a file's mistakes stays short however
// many there are.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tests/app/demo_game_folder.h"
#include "tests/app/vandrel_install.h"

namespace {

// What an option of one byte holds.
const std::string k_not_saved = " (a whole number from 0 to 255: 0x hexadecimal, a leading 0 octal, else decimal)";

void put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(write_file(path, text)) << path;
}

// The raw frames of a track file as the cue sheet lines give them: "315
// frames (00:04:15)".
std::string frames_text(const std::string& bin) {
    const uint64_t frames = fs::file_size(bin) / 2352;
    char msf[32];
    std::snprintf(msf, sizeof msf, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(frames / 4500),
                  static_cast<unsigned long long>(frames / 75 % 60), static_cast<unsigned long long>(frames % 75));
    return std::to_string(frames) + " frames (" + msf + ")";
}

// The line of `text` that starts with `head`, or "" when none does.
std::string line_starting(const std::string& text, const std::string& head) {
    for (const std::string& l : lines_of(text))
        if (l.rfind(head, 0) == 0) return l;
    return {};
}

// Translation tables, game_options.toml, the game's options file, settings.toml,
// game.toml's disc speed, mods/state.toml and config.ini, each with values of
// the wrong kind and entries given twice, in one run.
TEST(VandrelFileValues, EachMistakeIsNamedWithItsFileLineAndValue) {
    VandrelInstall v;
    std::string game = read_file(DEMO_GAME_TOML);
    const size_t speed = game.find("disc_speed = \"1x\"");
    ASSERT_NE(speed, std::string::npos);
    const std::string config = write_demo_game_folder(v, "game.toml", game.replace(speed, 17, "disc_speed = \"4X\""));
    const std::string first = v.in_work("translations/a_first.toml"), table = v.in_work("translations/values.toml");
    put(first, "[[entry]]\nsrc_hex = \"8141\"\nen = \"First\"\n");
    put(table,
        "[[glyph_label]]\naddr = 0x180010000\nsrc_hex = \"82a0\"\nen = \"Go\"\n"       // 1
        "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"82a0\"\nen = \"Go\"\nwidth = -1\n"  // 5
        "[[vram_patch]]\nx = \"ten\"\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0200\"\n"  // 10
        "[[msg_sep]]\naddr = -4294967296\n"  // 17
        "[[entry]]\nsrc_hex = \"8141\"\nen = \"Second\"\n"  // 19
        "[[entry]]\nsrc_hex = \"814\"\nen = \"Half\"\n"  // 22
        "[[entry]]\nsrc_hex = \"8143\"\nen = 7\n");  // 25
    const std::string options = v.in_work("game_options.toml");
    // Two names that differ past their 31st character are two options.
    const std::string long_a = std::string(40, 'o') + "_easy", long_b = std::string(40, 'o') + "_hard";
    put(options,
        "[[option]]\nname = \"level\"\naddr = \"180090100\"\nsize = 1\n"
        "[[option]]\nname = \"sound\"\naddr = \"80090104\"\nsize = 1\n"
        "[[option]]\nname = \"sound\"\naddr = \"80090108\"\nsize = 1\n"
        "[[option]]\nname = \"wide\"\naddr = \"8009010C\"\nsize = 1\nmax = 4294967295\n"  // 13
        "[[option]]\nname = \"" + long_a + "\"\naddr = \"80090110\"\nsize = 1\n"
        "[[option]]\nname = \"" + long_b + "\"\naddr = \"80090114\"\nsize = 1\n");
    // The options a run before this one kept: values of no number or past 32 bits.
    const std::string saved = v.in_inst("VNDR-00001.options");
    put(saved, "format_version=1\nsound=3abc\n" + long_a + "=99999999999\n" + long_b + "=0x5\n");
    const std::string settings = v.in_inst("settings.toml");
    put(settings, "[localization]\nlanguage = \"fr \"\n");
    const std::string state = v.in_inst("mods/state.toml");
    put(state, "format_version = 2\n[[package]]\nid = \"alpha\"\nenabled = true\n[[package]]\nid = \"alpha\"\n"
               "enabled = false\n");
    const std::string keys = v.in_inst("config.ini");
    // A modifier given twice is a slip, named; a key name is shown as written.
    put(keys, "[keymap]\nTurbo = Xylophone\nFullscreen = F11\nRewind = Ctrl+ctrl+Return, F12\nKqZ = F1\n");

    const ChildRun r = v.run_then_signal({"--headless"}, SIGTERM);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vandrel runtime: executing from PC"), std::string::npos) << r.out;
    const std::string t = "[xlate] " + table + ": ";
    for (const std::string& line : {
             t + "[[glyph_label]] at line 1 left out: its addr: \"0x180010000\" is not a whole number from 0 to "
                 "4294967295",
             t + "[[glyph_label]] at line 5 left out: its width: \"-1\" is not a whole number from 1 to 4294967295",
             t + "[[vram_patch]] at line 10 left out: its x: \"ten\" is not a whole number from 0 to 4294967295",
             t + "[[msg_sep]] at line 17 left out: its addr: \"-4294967296\" is not a whole number from 0 to "
                 "4294967295",
             t + "[[entry]] at line 19: its src_hex \"8141\" was given before (" + first +
                 ", line 1); this one applies (the later entry of a file, and of two files the one whose name sorts "
                 "later)",
             t + "[[entry]] at line 22 left out: its src_hex \"814\" has an odd number of digits (3): two digits a "
                 "byte",
             t + "[[entry]] at line 25 left out: its en: a whole number is not a text",
             "vandrel: " + options + ": options left out or replaced (the rest apply): line 1: [[option]] 'level' "
                 "addr: \"180090100\" is not a hexadecimal number of at most 32 bits; line 5: [[option]] 'sound' "
                 "given again at line 9 with other values (the later one applies); line 13: [[option]] 'wide' max = "
                 "4294967295 (a whole number from 0 to 255, what 1 byte holds)",
             "vandrel: game options " + saved + ": values not taken (those options keep the game's own): line 2: "
                 "sound = \"3abc\"" + k_not_saved + "; line 3: " + long_a + " = \"99999999999\"" + k_not_saved,
             "vandrel: " + settings + ": not taken, each value with its key's rule (the rest applies): "
                 "line 2: [localization] language = \"fr \" (one of en, ja, jp, fr, de, es, it, off)",
             "vandrel: " + config + ": not taken as written (each key's rule says what is taken): line " +
                 std::to_string(std::count(game.begin(), game.begin() + static_cast<std::ptrdiff_t>(speed), '\n') + 1) +
                 ": [runtime] disc_speed = \"4X\" taken as \"1x\" (one of instant, 4x, 2x, 1x; another word is taken "
                 "as 1x, the native speed)",
             "vandrel: " + state + ": given again (the later entry applies): [[package]] \"alpha\" at line 2 given "
                 "again at line 5 with other values",
             "vandrel: " + keys + ": values not taken: line 2: [keymap] Turbo = \"Xylophone\" names no key: "
                 "\"Xylophone\" (SDL key names such as F6, Tab or Return, with Shift+, Ctrl+ or Alt+); the other "
                 "keys of the line apply; line 4: [keymap] Rewind = \"Ctrl+ctrl+Return, F12\" gives the modifier "
                 "\"ctrl+\" twice in \"Ctrl+ctrl+Return\" (each of Shift+, Ctrl+ and Alt+ at most once); the other "
                 "keys of the line apply",
             "vandrel: " + keys + ": not known, so ignored (check the spelling), or given again (the later line "
                 "applies): [keymap] KqZ at line 5"})
        EXPECT_TRUE(has_line(r.err, line)) << line << "\n" << r.err;
    // The sound option of the file still applies, and the two long names; at
    // the end each is written back under its own whole name.
    EXPECT_TRUE(has_line(r.out, "vandrel: game options persistence armed (3 field(s)) -> " + saved)) << r.out;
    const std::vector<std::string> written = lines_of(read_file(saved));
    ASSERT_EQ(written.size(), 5u) << read_file(saved);
    EXPECT_EQ(written[0].find("issue"), std::string::npos) << written[0];
    EXPECT_EQ(written[3].rfind(long_a + "=", 0), 0u) << written[3];
    EXPECT_EQ(written[4].rfind(long_b + "=", 0), 0u) << written[4];
}

// Malformed TRACK and INDEX lines and a line of no command are named with
// their lines; the sound tracks of the sheet are mounted.
TEST(VandrelFileValues, MalformedCueLinesAreNamedAndTheDiscStillMounts) {
    VandrelInstall v;
    const std::string bin = (fs::path(DEMO_CUE).parent_path() / "demo.bin").string();
    const std::string cue = v.in_work("named.cue");
    put(cue, "FILE \"" + bin + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIOX\n"
             "  TRAK 03 AUDIO\n  TRACK 04 MODE9/2352\n    INDEX 01 00:02\n");
    const ChildRun r = v.run_then_signal({"--disc", cue, "--headless"}, SIGTERM);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vandrel runtime: executing from PC"), std::string::npos) << r.out;
    const std::string types = "AUDIO, CDG, MODE1/2048, MODE1/2352, MODE2/2336, MODE2/2352, CDI/2336 or CDI/2352";
    EXPECT_TRUE(has_line(r.err, "vandrel: the cue sheet \"" + cue + "\": line 4: TRACK type: \"AUDIOX\" is not " +
                                    types + "; the track is left out; line 5: \"  TRAK 03 AUDIO\" starts with no cue "
                                    "command (FILE, TRACK, INDEX, PREGAP, POSTGAP, FLAGS, REM and the like); the line "
                                    "is not read; line 6: TRACK type: \"MODE9/2352\" is not " + types +
                                    "; the track is left out; line 7: INDEX \"01 00:02\" is not a number and a "
                                    "position MM:SS:FF; the line is not read"))
        << r.err;
}

// Numbers of a cue sheet are decimal and whole, a track number is given once,
// a line with a NUL byte is not read, and a track file that is not there is
// named with its line: the sheet then falls back to its data file and says so.
TEST(VandrelFileValues, CueNumbersAreWholeAndAMissingTrackFileIsNamed) {
    VandrelInstall v;
    const std::string bin = (fs::path(DEMO_CUE).parent_path() / "demo.bin").string();
    const std::string cue = v.in_work("numbers.cue");
    put(cue, "FILE \"" + bin + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n  TRACK 0x2 AUDIO\n"
             "  TRACK 01 AUDIO\n  TRACK 02 AUDIO\n    INDEX 4294967296 00:01:15\n    INDEX 00 00:-2:00\n"
             "    INDEX 00 00:01:75\n    INDEX 01 00:60:15\n" + std::string("REM a NUL\0 here\n", 16) +
             "FILE \"missing.bin\" BINARY\n");
    const ChildRun r = v.run_then_signal({"--disc", cue, "--headless"}, SIGTERM);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vandrel runtime: executing from PC"), std::string::npos) << r.out;
    EXPECT_TRUE(has_line(r.err, "vandrel: the cue sheet \"" + cue + "\": line 4: TRACK number: \"0x2\" is not a decimal "
                                "number from 1 to 99; the track is left out; line 5: TRACK 01: track 1 was given "
                                "before, at line 2; the track is left out; line 7: INDEX number: \"4294967296\" is not "
                                "a decimal number from 0 to 99; the line is not read; line 8: INDEX position: "
                                "\"00:-2:00\" is not minutes, seconds and frames MM:SS:FF, each a decimal number from 0 "
                                "to 99; the line is not read; line 9: INDEX position: \"00:01:75\" has a frame past 74; "
                                "it is taken as 150 frames (00:02:00); line 10: INDEX position: \"00:60:15\" has seconds "
                                "past 59; it is taken as 4515 frames (01:00:15); line 11: \"REM a NUL\\x00 here\" holds a "
                                "NUL byte; the line is not read; line 12: FILE \"missing.bin\" is not there (" +
                                v.in_work("missing.bin") + "); line 10: INDEX 01 01:00:15 of track 2 starts past the "
                                "end of its track file \"" + bin + "\", which holds " + frames_text(bin) + "; track 2 is "
                                "left out"))
        << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: The cue sheet \"numbers.cue\" does not resolve to a usable BINARY payload; "
                                "falling back to \"demo.bin\". CD audio tracks described by the cue will not be "
                                "available."))
        << r.err;
}

// The lines of a cue sheet the reader does not use are named with their line
// where the user meets them; a sheet left with no track says what is mounted.
TEST(VandrelFileValues, CueLinesNotUsedAreNamedAndATracklessSheetSaysWhatIsMounted) {
    VandrelInstall v;
    const std::string bin = (fs::path(DEMO_CUE).parent_path() / "demo.bin").string();
    const std::string cue = v.in_work("lines.cue");
    put(cue, "FILE \"" + bin + "\" BINARY\n  INDEX 01 00:00:00\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
             "    INDEX 01 00:00:10\n    INDEX 00 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:02:00\n");
    const ChildRun r = v.run_then_signal({"--disc", cue, "--headless"}, SIGTERM);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: the cue sheet \"" + cue + "\": line 2: INDEX 01 stands before any TRACK; the "
                                "line is not read; line 5: INDEX 01 of track 1 is given again (INDEX 01 at line 4); "
                                "the line is not read; line 6: INDEX 00 of track 1 comes after its INDEX 01 (INDEX 01 "
                                "at line 4); the line is not read; line 7: TRACK 2 has no INDEX 01, so it has no "
                                "start; the track is left out"))
        << r.err;

    const std::string trackless = v.in_work("trackless.cue");
    put(trackless, "TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\nFILE \"" + bin + "\" BINARY\n");
    const ChildRun t = v.run_then_signal({"--disc", trackless, "--headless"}, SIGTERM);
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_NE(t.out.find("vandrel runtime: executing from PC"), std::string::npos) << t.out;
    EXPECT_TRUE(has_line(t.err, "vandrel: The cue sheet \"trackless.cue\" has no usable track, so its track file "
                                "\"demo.bin\" is mounted as one data track."))
        << t.err;
    EXPECT_TRUE(has_line(t.err, "vandrel: the cue sheet \"" + trackless + "\": line 1: TRACK 01 stands before any "
                                "FILE, so it has no track file; the track is left out"))
        << t.err;
}

// Starts of a cue sheet out of their place (an INDEX 00 given twice, a pregap
// past its start, a start that goes back, one past the end of the image) are
// named with their line and what is mounted, and the game starts from the
// tracks kept.
TEST(VandrelFileValues, CueStartsOutOfPlaceAreNamedWithWhatIsMounted) {
    VandrelInstall v;
    const std::string bin = (fs::path(DEMO_CUE).parent_path() / "demo.bin").string();
    const std::string cue = v.in_work("starts.cue");
    put(cue, "FILE \"" + bin + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
             "    INDEX 00 00:02:00\n    INDEX 00 00:02:10\n    INDEX 01 00:01:00\n  TRACK 03 AUDIO\n"
             "    INDEX 01 00:00:50\n  TRACK 04 AUDIO\n    INDEX 01 00:05:00\n");
    const ChildRun r = v.run_then_signal({"--disc", cue, "--headless"}, SIGTERM);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vandrel runtime: executing from PC"), std::string::npos) << r.out;
    EXPECT_TRUE(has_line(r.err, "vandrel: the cue sheet \"" + cue + "\": line 6: INDEX 00 of track 2 is given again "
                                "(INDEX 00 at line 5); the line is not read; line 5: INDEX 00 00:02:00 of track 2 lies "
                                "past its INDEX 01 00:01:00 (line 7); track 2 is mounted from 00:01:00 with no pregap; "
                                "line 9: INDEX 01 00:00:50 of track 3 does not come after the start of track 2 at "
                                "00:01:00 (line 7) in the same file; track 3 is left out; line 11: INDEX 01 00:05:00 "
                                "of track 4 starts past the end of its track file \"" + bin + "\", which holds " +
                                frames_text(bin) + "; track 4 is left out"))
        << r.err;
}

// An exe that names a folder is said to be one, whether game.toml gives the
// layout the header would have given or not.
TEST(VandrelFileValues, AnExeThatIsAFolderIsNamedAsOne) {
    VandrelInstall v;
    fs::create_directories(v.in_work("program"));
    std::string game = read_file(DEMO_GAME_TOML);
    const size_t exe = game.find("\nexe = ");
    ASSERT_NE(exe, std::string::npos);
    game.replace(exe, game.find('\n', exe + 1) - exe, "\nexe = \"program\"");
    const std::string config = write_demo_game_folder(v, "game.toml", game);
    const ChildRun failed = v.run({"--headless"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(has_line(failed.err, "vandrel: failed to load --game " + config + ": " + config +
                                         ": [game] has no load_address and its exe \"program\" (" +
                                         v.in_work("program") +
                                         ") gives no header to take it from: it is a folder, not an executable file"))
        << failed.err;

    write_demo_game_folder(v, "game.toml",
                           std::string(game).replace(game.find("\nexe = "), 1,
                                                     "\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
                                                     "text_size = \"5800\"\n"));
    const ChildRun r = v.run_then_signal({"--headless"}, SIGTERM);
    EXPECT_TRUE(has_line(r.err, "vandrel: " + config + ": [game] exe \"" + v.in_work("program") +
                                    "\" is a folder, not an executable file; what it would give (the text image "
                                    "guard, the executable's hash for mods) is left out"))
        << r.err;
}

// A config.ini of a hundred thousand bad lines and a settings.toml near its
// cap of unknown keys: each file's line names the first ten mistakes and how
// many more there were.
TEST(VandrelFileValues, TheLineOfAFilesMistakesNamesTheFirstTenAndHowManyMore) {
    VandrelInstall v;
    write_demo_game_folder(v, "game.toml", read_file(DEMO_GAME_TOML));
    std::string config = "[keymap]\n", settings = "[video]\n";
    for (int i = 0; i < 100000; ++i) config += "Turbo = NoKey" + std::to_string(i) + "\n";
    for (int i = 0; settings.size() < (size_t{4} << 20) - 64; ++i) settings += "key" + std::to_string(i) + " = 1\n";
    put(v.in_inst("config.ini"), config);
    put(v.in_inst("settings.toml"), settings);
    const ChildRun r = v.run_then_signal({"--headless"}, SIGTERM);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
    const std::string keys = line_starting(r.err, "vandrel: " + v.in_inst("config.ini") + ": values not taken: ");
    EXPECT_LT(keys.size(), 3000u);
    EXPECT_NE(keys.find("line 11: [keymap] Turbo = \"NoKey9\" names no key"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("NoKey10\""), std::string::npos) << keys;
    EXPECT_EQ(keys.substr(keys.size() - 16), "; and 99990 more") << keys;
    const std::string again = line_starting(r.err, "vandrel: " + v.in_inst("config.ini") + ": not known");
    EXPECT_LT(again.size(), 1000u);
    EXPECT_NE(again.find("; and 99989 more"), std::string::npos) << again;
    const std::string unknown = line_starting(r.err, "vandrel: " + v.in_inst("settings.toml") + ": not known");
    EXPECT_LT(unknown.size(), 1000u);
    EXPECT_NE(unknown.find("[video] key0; [video] key1; "), std::string::npos) << unknown;
    EXPECT_NE(unknown.find(" more"), std::string::npos) << unknown;
}

}  // namespace

namespace {

// A game.toml whose headless run stops at the disc, after every file of the
// start-up was read, with `more` added to [game] and `tables` after it.
std::string game_toml(const std::string& more, const std::string& tables = "") {
    return "[game]\nname = \"Test Game\"\nid = \"SLUS-00001\"\nexe = \"main.exe\"\nload_address = \"80010000\"\n"
           "entry_pc = \"80010000\"\ntext_size = \"1000\"\n" +
           more + "\n[recompiler]\nseeds = \"seeds.toml\"\n" + tables;
}

}  // namespace

// A key read only where another is not given (rom beside exe, disc beside
// discs, the label of a language passed over) is no unknown key: its type is
// checked, and a line says it is left unread.
TEST(VandrelFileValues, AKeyAnotherKeyOverridesIsCheckedAndSaidUnread) {
    VandrelInstall v;
    const std::string path = v.in_work("game.toml");
    const std::string languages = "\n[localization]\nlanguages = [{ label = \"No code\" }]\n";
    put(path, game_toml("rom = \"old.exe\"\ndiscs = [\"a.cue\"]\ndisc = \"b.cue\"\n", languages));
    ChildRun r = v.run({"--headless"});
    EXPECT_EQ(line_starting(r.err, "vandrel: " + path + ": not known"), "") << r.err;
    EXPECT_EQ(line_starting(r.err, "vandrel: " + path + ": not taken as written"),
              "vandrel: " + path + ": not taken as written (each key's rule says what is taken): [game] rom = "
              "\"old.exe\" is left unread: exe is given, and exe names the executable; [game] disc = \"b.cue\" is "
              "left unread: discs is given, and discs lists the discs; [localization] languages: an element "
              "without a code is passed over")
        << r.err;
    // A value of the wrong type is a mistake where it is not read too.
    put(path, game_toml("rom = 7\ndiscs = [\"a.cue\"]\ndisc = 8\n", "\n[localization]\nlanguages = [{ label = 9 }]\n"));
    r = v.run({"--headless"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string failed = "vandrel: failed to load --game " + path + ": ";
    for (const char* mistake : {"line 8: [game] rom = 7 (a text in quotes)", "line 10: [game] disc = 8 (a text in quotes)"})
        EXPECT_NE(r.err.find(failed + mistake + "\n"), std::string::npos) << mistake << "\n" << r.err;
    // A key settings.toml could hold too is not taken, and stops nothing.
    EXPECT_TRUE(has_line(r.err, "vandrel: " + path + ": not taken, the key keeps its default (the rest applies): line 16: "
                                "[localization.languages] label = 9 (a text in quotes)"))
        << r.err;
}

// A variable only the debug server reads does nothing in a run without it,
// and a line says so: for each such variable, whether or not the port given
// was one.
TEST(VandrelFileValues, AVariableOnlyTheDebugServerReadsIsSaidToDoNothingWithoutIt) {
    VandrelInstall v;
    write_demo_game_folder(v, "game.toml", read_file(DEMO_GAME_TOML));
    const std::vector<std::string> env = {"PSX_PC_PROBE=0x80010000",  "PSX_FNTRACE_ARM=all", "PSX_QZ_INTRO_PROBE=1",
                                          "PSX_READ_WATCH=0x100,0x200", "PSX_RECORD_FRAME=5", "PSX_FN_FILTER=10,20"};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless"}, std::vector<std::string>{"--headless", "--debug-port", " 4371"}}) {
        const ChildRun r = v.run_then_signal(args, SIGTERM, env);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& setting : env) {
            const std::string name = setting.substr(0, setting.find('='));
            EXPECT_TRUE(has_line(r.err, "vandrel: " + name + " is set, but only the debug server reads it, and it runs "
                                        "only with --debug-port <port>: the variable does nothing this run"))
                << name << "\n" << r.err;
        }
    }
}
