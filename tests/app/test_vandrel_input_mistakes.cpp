// Files and arguments with mistakes in them, through the real program: a TOML
// file nested thousands deep takes its own file's failure path instead of
// overflowing the parser's stack, a misspelt key, table or option is named,
// and nothing an earlier run left is lost or left lying.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/app/demo_game_folder.h"
#include "tests/app/vandrel_install.h"

namespace {

const std::string k_deep_arrays = "x = " + std::string(10000, '[') + std::string(10000, ']') + "\n";

std::string deep_inline_text() {
    std::string text = "x = ";
    for (int i = 0; i < 10000; ++i) text += "{a = ";
    return text + "1" + std::string(10000, '}') + "\n";
}

const std::string k_nesting_refusal =
    "nested deeper than 64 levels at line 1 (arrays, inline tables, table names and dotted keys together)";

std::string nested_too_deep(const std::string& path) { return path + ": " + k_nesting_refusal; }

void put_file(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(write_file(path, text)) << path;
}

void age_an_hour(const std::string& path) {
    const time_t hour_ago = time(nullptr) - 3600;
    const timespec times[2] = {{hour_ago, 0}, {hour_ago, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// settings.toml, game_options.toml, a translation table, a mod package's
// manifest and the mods' selection, each nested 10,000 deep: each is left out
// with a line that names it and the rule, and the game starts. The broken
// settings file goes beside the one an earlier run moved aside, which stays.
TEST(VandrelInputMistakes, DeepFilesTakeTheirOwnFailurePaths) {
    VandrelInstall v;
    write_demo_game_folder(v, "game.toml", read_file(DEMO_GAME_TOML));
    const std::string settings = v.in_inst("settings.toml"), options = v.in_work("game_options.toml");
    const std::string table = v.in_work("translations/deep.toml");
    const std::string manifest = v.in_inst("mods/packages/deep/1.0.0/manifest.toml");
    const std::string state = v.in_inst("mods/state.toml");
    put_file(settings, deep_inline_text());
    put_file(settings + ".bad", "[video\nrenderer = \"from an earlier run\"\n");
    put_file(options, k_deep_arrays);
    put_file(table, deep_inline_text());
    put_file(manifest, k_deep_arrays);
    put_file(state, k_deep_arrays);

    const ChildRun r = v.run_then_signal({"--headless"}, SIGTERM);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vandrel runtime: executing from PC"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Settings file ignored: The broken file was preserved as:\nSettings file ignored: " +
                         settings + ".bad.2\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\nSettings file ignored: settings.toml is nested deeper than 64 levels at line 1"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(settings + ".bad"), "[video\nrenderer = \"from an earlier run\"\n");
    EXPECT_EQ(read_file(settings + ".bad.2"), deep_inline_text());
    for (const std::string& line : {"vandrel: game_options.toml ignored: " + nested_too_deep(options),
                                    "[xlate] " + table + " left out: " + k_nesting_refusal,
                                    "vandrel: mod package skipped: " + nested_too_deep(manifest),
                                    "vandrel: mods unavailable: " + nested_too_deep(state)})
        EXPECT_TRUE(has_line(r.err, line)) << line << "\n" << r.err;
}

// A mods selection just under the 4 MiB its reader takes, written tersely:
// the start-up's rewrite keeps it as written, byte for byte, so it never
// grows past what the next start reads; the game starts with the selection.
TEST(VandrelInputMistakes, AStateFileTheWriterWouldGrowPastTheCapIsKept) {
    VandrelInstall v;
    write_demo_game_folder(v, "game.toml", read_file(DEMO_GAME_TOML));
    const std::string state = v.in_inst("mods/state.toml");
    std::string text = "format_version = 2\n";
    char entry[64];
    for (int i = 0; text.size() + sizeof entry < (size_t{4} << 20); ++i) {
        std::snprintf(entry, sizeof entry, "[[feature]]\npackage_id=\"p\"\nid=\"f%07d\"\nenabled=true\n", i);
        text += entry;
    }
    ASSERT_GT(text.size(), (size_t{4} << 20) - 64);
    put_file(state, text);
    for (int start = 0; start < 2; ++start) {
        const ChildRun r = v.run_then_signal({"--headless"}, SIGTERM);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("vandrel runtime: executing from PC"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("mods unavailable"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("vandrel: mods: "), std::string::npos) << r.err.substr(0, 2000);
        EXPECT_TRUE(read_file(state) == text) << start;
    }
}

// A misspelt table and key of game.toml and settings.toml, options the program
// does not have, and a translation entry whose source is not hexadecimal: each
// is named in a line, and the game starts as the rest of the files say.
TEST(VandrelInputMistakes, MistakesAreNamedAndTheRestApplies) {
    VandrelInstall v;
    std::string game = read_file(DEMO_GAME_TOML);
    const size_t runtime = game.find("\n[runtime]\n");
    ASSERT_NE(runtime, std::string::npos);
    game.replace(runtime, 11, "\n[runtme]\n");
    game.replace(game.find("\nname = "), 1, "\nnmae = \"Demo\"\n");
    const std::string config = write_demo_game_folder(v, "game.toml", game);
    put_file(v.in_work("translations/spaced.toml"), "[[entry]]\nsrc_hex = \"82 a0\"\nen = \"Spaced\"\n");
    put_file(v.in_inst("settings.toml"),
        "[videoo]\nrenderer = \"opengl\"\n[video]\nrendrer = \"opengl\"\nrenderer = \"OpenGL\"\nfullscreen = 0\n");

    const ChildRun r = v.run_then_signal({"--headless", "--rendrer=software"}, SIGTERM);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("vandrel runtime: executing from PC"), std::string::npos) << r.out;
    const std::string options =
        "the options are: --bios <path>, --game <path>, --disc <path>, --debug-port <port>, --memcard-dir <dir>, "
        "--renderer software|opengl|vulkan, --window-title <text>, --launcher, --no-launcher, --headless, --netplay, "
        "--net-slot <n>, --net-input-player <n>, --net-bind <address>, --net-peer <address>, --net-delay <frames>, "
        "--net-session-id <n>, and a BIOS image path";
    for (const std::string& line :
         {"vandrel: unknown option \"--rendrer=software\" is ignored; " + options,
          "vandrel: " + config + ": not known, so ignored (check the spelling): [game] nmae; [runtme]",
          "vandrel: " + v.in_inst("settings.toml") +
              ": not known, so ignored (check the spelling; the rest applies): [videoo]; [video] rendrer",
          "vandrel: " + v.in_inst("settings.toml") +
              ": not taken, each value with its key's rule (the rest applies): line 5: [video] renderer = \"OpenGL\" "
              "(one of software, opengl, vulkan)",
          "[xlate] " + v.in_work("translations/spaced.toml") +
              ": [[entry]] at line 1 left out: its src_hex \"82 a0\" is not hexadecimal (two digits a byte, nothing "
              "between)"})
        EXPECT_TRUE(has_line(r.err, line)) << line << "\n" << r.err;
    // Without its [runtime] the demo takes the high-level BIOS path, as the
    // defaults say; the line above is what tells the user why.
    EXPECT_NE(r.out.find("bios_backend=HLE"), std::string::npos) << r.out;
}

// A misspelt key that the reader needs stops the load: the key is named before
// the error that its absence gives. game_options.toml's unknown keys and
// tables are named as game.toml's are, and its options still apply.
TEST(VandrelInputMistakes, ASlipForANeededKeyIsNamedBeforeTheError) {
    VandrelInstall v;
    std::string game = read_file(DEMO_GAME_TOML);
    const size_t name = game.find("\nname = ");
    ASSERT_NE(name, std::string::npos);
    game.replace(name, 6, "\nnmae");
    const std::string config = write_demo_game_folder(v, "game.toml", game);
    const ChildRun failed = v.run({"--headless"});
    EXPECT_EQ(failed.status, 1);
    const std::string named = "vandrel: " + config + ": not known, so ignored (check the spelling): [game] nmae";
    const size_t at = failed.err.find(named + "\nvandrel: failed to load --game " + config + ": ");
    EXPECT_NE(at, std::string::npos) << failed.err;

    write_demo_game_folder(v, "game.toml", read_file(DEMO_GAME_TOML));
    put_file(v.in_work("game_options.toml"), "[[option]]\nname = \"level\"\naddr = \"80090100\"\nsize = 1\n"
                                             "mxa = 3\n[[options]]\nname = \"sound\"\n");
    const ChildRun r = v.run_then_signal({"--headless"}, SIGTERM);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: " + v.in_work("game_options.toml") +
                                    ": not known, so ignored (check the spelling): [option] mxa; [options]"))
        << r.err;
    EXPECT_NE(r.out.find("vandrel: game options persistence armed (1 field(s))"), std::string::npos) << r.out;
}

// A run killed between writing a slot's thumbnail (or state) temporary and
// renaming it leaves the temporary: the next start removes it and says so.
// Temporaries of other files in the folder are not the save states' to take.
TEST(VandrelInputMistakes, SlotTemporariesOfAKilledRunGoAtTheNextStart) {
    VandrelInstall v;
    write_demo_game_folder(v, "game.toml", read_file(DEMO_GAME_TOML));
    const std::string dir = v.in_inst("openbios");
    const std::string thumb = dir + "/state_80010000_slot00.thumb.tmp0123abcd";
    const std::string pst = dir + "/state_80010000_disc2_slot11.pst.tmp89abcdef";
    const std::string other = dir + "/notes.txt.tmp0123abcd";
    for (const std::string& path : {thumb, pst, other}) {
        put_file(path, "partial");
        age_an_hour(path);
    }
    const ChildRun r = v.run_then_signal({"--headless"}, SIGTERM);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(file_exists(thumb));
    EXPECT_FALSE(file_exists(pst));
    EXPECT_TRUE(file_exists(other));
    EXPECT_TRUE(has_line(r.out, "vandrel: removed 2 unfinished save-state file(s) left in " + dir + " by an earlier run"))
        << r.out;
}

}  // namespace
