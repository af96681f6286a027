// The command line, the writable-state directory option and the quarantine of
// a broken settings.toml.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/value_text.h"
#include "app/launcher_report.h"
#include "app/runtime_paths.h"
#include "app/settings_quarantine.h"
#include "tests/testkit/temp_dir.h"

namespace {

// The options a command line produced, with the stderr text beside them so that a test can show
// that nothing else was reported.
struct Parsed {
    LaunchOptions o;
    std::string err;
};

Parsed parse(std::vector<std::string> args) {
    // The program name goes in before the pointers are taken: inserting may move the strings and
    // leave earlier pointers dangling. argv has no closing null entry here, so the parser has to
    // go by argc.
    args.insert(args.begin(), "vandrel");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Parsed p;
    testing::internal::CaptureStderr();
    parse_launch_command_line(static_cast<int>(argv.size()), argv.data(), &p.o);
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

const char* k_second_bin = "vandrel: ignoring unexpected positional argument after BIOS selection: \"b.bin\"\n";

// The message lists the whole set of options, so adding or renaming one means changing this text
// too.
std::string unknown(const std::string& option) {
    return "vandrel: unknown option \"" + option + "\"" +
           " is ignored; the options are: --bios <path>, --game <path>, --disc <path>, --debug-port <port>, "
           "--memcard-dir <dir>, --renderer software|opengl|vulkan, --window-title <text>, --launcher, "
           "--no-launcher, --headless, --netplay, --net-slot <n>, --net-input-player <n>, --net-bind <address>, "
           "--net-peer <address>, --net-delay <frames>, --net-session-id <n>, and a BIOS image path\n";
}

std::string last(const std::string& option) {
    return "vandrel: " + option + " stands last with no value after it; the option is ignored\n";
}

TEST(LaunchCommandLine, BiosFromOptionOrFirstPositional) {
    // --bios wins over a bare path wherever it stands. A bare path before it is replaced silently,
    // while one that follows a choice already made is reported and ignored. bios_chosen tells a
    // path that was given from the default. Option names are matched by case, so --Bios is
    // unknown.
    struct Case {
        std::vector<std::string> args;
        std::string bios;
        bool chosen;
        std::string err;
    } cases[] = {
        {{}, "bios/SCPH1001.BIN", false, ""},
        {{"--bios", "a.bin", "b.bin"}, "a.bin", true, k_second_bin},
        {{"b.bin", "--bios", "a.bin"}, "a.bin", true, ""},
        {{"a.bin", "b.bin"}, "a.bin", true, k_second_bin},
        {{"--bios"}, "bios/SCPH1001.BIN", false, last("--bios")},  // a lone path option is named and ignored
        {{"--launcher", "--no-launcher"}, "bios/SCPH1001.BIN", false, ""},
        // An option the program does not have is named, with the ones it has.
        {{"-x", "--Bios", "--help"}, "bios/SCPH1001.BIN", false, unknown("-x") + unknown("--Bios")},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.o.bios_path, c.bios) << c.args.size();
        EXPECT_EQ(p.o.bios_chosen, c.chosen);
        EXPECT_EQ(p.err, c.err);
    }
}

TEST(LaunchCommandLine, RendererAndValueOptions) {
    const std::string metal =
        "vandrel: --renderer \"metal\" is not software, opengl or vulkan; the renderer is left as it was\n";
    // -1 means that no renderer was asked for. A refused name does not reset an earlier choice:
    // software followed by metal stays 0.
    struct Case {
        std::vector<std::string> args;
        int renderer;
        std::string err;
    } cases[] = {
        {{"--renderer"}, -1, last("--renderer")},
        {{"--renderer", "metal"}, -1, metal},
        {{"--renderer", "software"}, 0, ""},
        {{"--renderer", "opengl"}, 1, ""},
        {{"--renderer", "vulkan"}, 2, ""},
        {{"--renderer", "software", "--renderer", "metal"}, 0, metal},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.o.renderer, c.renderer) << c.args.back();
        EXPECT_EQ(p.err, c.err);
    }
    // The second --window-title stands last without a value, so it is reported and the T given
    // before is kept.
    Parsed p = parse({"--window-title", "T", "--game", "g.toml", "--disc", "d.cue", "--memcard-dir", "m",
                      "--debug-port", "4370", "--window-title"});
    EXPECT_EQ(p.o.window_title, "T");
    EXPECT_EQ(p.o.game_config, "g.toml");
    EXPECT_EQ(p.o.disc, "d.cue");
    EXPECT_EQ(p.o.memcard_dir, "m");
    EXPECT_EQ(p.o.debug_port, 4370);
    EXPECT_FALSE(p.o.netplay.enabled);
    EXPECT_EQ(p.err, last("--window-title"));
    for (const char* option : {"--game", "--debug-port", "--disc", "--memcard-dir", "--net-slot"})
        EXPECT_EQ(parse({option}).err, last(option)) << option;
    // A port outside 1..65535 asks for no debug server.
    for (const char* port : {"0", "-5", "65536", "abc", "43x", " 4371"}) {
        // The whole text has to be a number: 43x has a trailing letter and " 4371" a leading
        // space, both of which strtol would let through. 65536 is one past the highest port.
        const Parsed bad = parse({"--debug-port", port});
        EXPECT_EQ(bad.o.debug_port, 0) << port;
        EXPECT_EQ(bad.err, std::string("vandrel: --debug-port \"") + port +
                               "\" is not a port from 1 to 65535; the debug server stays off\n");
    }
}

TEST(LaunchCommandLine, NetplayOptionsEnableTheRequest) {
    const std::string long_addr(100, 'h');
    // --netplay is not on the line; the --net options switch it on by themselves. 4000000000 is
    // above the signed 32-bit maximum of 2147483647, so the session id has to be held unsigned. A
    // refused option does not stop the ones after it.
    Parsed p = parse({"--net-bind", long_addr, "--net-peer", "10.0.0.2:7000", "--net-slot", "1",
                      "--net-input-player", "x2", "--net-delay", "3", "--net-session-id", "4000000000"});
    EXPECT_EQ(p.o.netplay.enabled, 1);
    EXPECT_EQ(std::string(p.o.netplay.bind_address), "");  // refused whole, never cut
    EXPECT_EQ(std::string(p.o.netplay.peer_address), "10.0.0.2:7000");
    EXPECT_EQ(p.o.netplay.local_slot, 1);
    EXPECT_EQ(p.o.netplay.input_player, 0);  // "x2" refused: the value before stays
    EXPECT_EQ(p.o.netplay.delay_frames, 3);
    EXPECT_EQ(p.o.netplay.session_id, 4000000000u);
    EXPECT_EQ(p.err, "vandrel: --net-bind: " + value_quote(long_addr) +
                         " is longer than 63 characters; the option is ignored\n"
                         "vandrel: --net-input-player: \"x2\" is not a whole number from -1 to 8; the option is "
                         "ignored\n");
    // 4294967296 is 2 to the power 32, one more than 32 bits can hold.
    EXPECT_EQ(parse({"--net-session-id", "4294967296"}).err,
              "vandrel: --net-session-id: \"4294967296\" is not a number of at most 32 bits; the option is ignored\n");
    // For --net-delay the 2 is its value; --netplay takes none, so there the 2 is a separate
    // argument.
    for (const char* flag : {"--netplay", "--net-delay"}) {
        Parsed q = parse({flag, "2"});
        EXPECT_EQ(q.o.netplay.enabled, 1) << flag;
    }
    EXPECT_EQ(parse({"--net-delay"}).o.netplay.enabled, 0);  // lone: named, not taken
}

TEST(LaunchCommandLine, HeadlessFromOptionOrEnvironment) {
    // Parsing sets this global directly, so it is not part of the returned options and has to be
    // reset by hand before a check.
    g_headless = 0;
    parse({"--headless"});
    EXPECT_EQ(g_headless, 1);
    // Empty text and text that begins with 0 leave headless off; yes turns it on, so the value is
    // not simply read as a number.
    for (const char* value : {"", "0", "0yes"}) {
        g_headless = 0;
        setenv("PSX_HEADLESS", value, 1);
        apply_headless_environment();
        EXPECT_EQ(g_headless, 0) << value;
    }
    setenv("PSX_HEADLESS", "yes", 1);
    apply_headless_environment();
    EXPECT_EQ(g_headless, 1);
    unsetenv("PSX_HEADLESS");
}

TEST(MemcardDirOption, RelativeToTheExecutableAndClearsCardPaths) {
    // Two separate folders, so a path taken from the working directory instead of the executable's
    // would show.
    TempDir exe, cwd(true);
    app_set_exe_dir_override(exe.path());
    LaunchOptions o;
    // The path is normalised: cards/../saves ends as saves, with no cards folder needed.
    o.memcard_dir = "cards/../saves";
    LaunchValues v;
    // Card paths set earlier give way to the directory, so both are expected empty afterwards.
    v.card_path = {"a.mcd", "b.mcd"};
    testing::internal::CaptureStdout();
    ASSERT_TRUE(apply_memcard_dir_option(o, "vandrel", &v));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vandrel: CLI writable-state directory = " + exe.file("saves") + "\n");
    EXPECT_EQ(v.state_dir, exe.file("saves"));
    EXPECT_TRUE(std::filesystem::is_directory(exe.file("saves")));
    EXPECT_FALSE(std::filesystem::exists(cwd.file("saves")));
    EXPECT_EQ(v.card_path[0], "");
    EXPECT_EQ(v.card_path[1], "");
    app_set_exe_dir_override("");
}

TEST(SettingsQuarantine, MovesTheFileAsideOrSaysWhereItStayed) {
    TempDir dir;
    // Headless mode sends the box to stderr, where the test can read it.
    g_headless = 1;
    const std::string settings = dir.file("settings.toml");
    ASSERT_TRUE(write_file(settings, "[video\n"));
    testing::internal::CaptureStderr();
    quarantine_settings(settings, "line 1: the table's name is not closed");
    std::string err = testing::internal::GetCapturedStderr();
    // Each line of the box on standard error carries its title; the box's blank lines are left out there.
    EXPECT_EQ(err, "Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were "
                   "ignored this run (renderer, BIOS/disc paths, everything).\nSettings file ignored: The broken file "
                   "was preserved as:\nSettings file ignored: " + settings + ".bad\nSettings file ignored: Fix the "
                   "syntax error and restore the file, or set your options again in a new settings.toml at " +
                       settings +
                       " (the program has no options page; settings.example.toml lists them).\nSettings file "
                       "ignored: What was wrong with it: line 1: the table's name is not closed\n");
    EXPECT_FALSE(file_exists(settings));
    EXPECT_EQ(read_file(settings + ".bad"), "[video\n");

    // Files moved aside before, or anything else at those names, stay: the
    // next free name is taken.
    std::filesystem::create_directories(settings + ".bad.2");
    // The first run took settings.toml.bad and the folder holds .bad.2, so this copy goes to
    // .bad.3. A rename onto a used name could destroy the copy kept there.
    ASSERT_TRUE(write_file(settings, "[audio\n"));
    testing::internal::CaptureStderr();
    quarantine_settings(settings);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Settings file ignored: The broken file was preserved as:\nSettings file ignored: " + settings +
                       ".bad.3\n"), std::string::npos) << err;
    EXPECT_EQ(read_file(settings + ".bad"), "[video\n");
    EXPECT_EQ(read_file(settings + ".bad.3"), "[audio\n");
    EXPECT_TRUE(std::filesystem::is_directory(settings + ".bad.2"));

    // A name that cannot take the suffix (too long) makes the rename fail.
    const std::string longest = dir.file(std::string(247, 's') + ".toml");
    // 247 + 5 characters make a name of 252, within the usual limit of 255; adding .bad makes 256,
    // so the rename fails and the file has to stay where it was.
    ASSERT_TRUE(write_file(longest, "[video\n"));
    testing::internal::CaptureStderr();
    quarantine_settings(longest);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Settings file ignored: The broken file was left at:\nSettings file ignored: " +
                       value_shown(longest) + "\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(file_exists(longest));
}

}  // namespace
