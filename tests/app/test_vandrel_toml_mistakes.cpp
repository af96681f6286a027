// Mistakes in the TOML files the start-up reads, through the real program: each
// is named in the program's words, with its line, key and value as written,
// before the TOML library reads the file. A letter outside quotes took the
// library into undefined behaviour, which a sanitizer build ends the run at
// with no line, and a table's name left open stopped a build with assertions;
// run in those builds, this table shows that neither does now. A game.toml
// with a mistake ends the start; a settings.toml is set aside and the run goes
// on.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/app/vandrel_install.h"

namespace {

struct TomlMistake {
    const char* name;
    std::string text;
    std::string line;  // what the program says of it
};

const std::string k_outside = " stands outside quotes and comments, where TOML takes only ASCII";

const std::vector<TomlMistake> k_mistakes = {
    {"a letter in a key", "cl\xC3\xA9 = 1\n", "line 1: cl\xC3\xA9: \"\xC3\xA9\" (U+00E9) at column 3" + k_outside},
    {"a letter after a value", "x = 1\nplayers = 1 \xC3\xA9\n",
     "line 2: players = 1: \"\xC3\xA9\" (U+00E9) at column 13" + k_outside},
    {"a letter in a table's name", "[a \xC3\xA9]\n", "line 1: [a: \"\xC3\xA9\" (U+00E9) at column 4" + k_outside},
    {"a letter in an array", "a = [1 \xD2\x99]\n", "line 1: a: \"\xD2\x99\" (U+0499) at column 8" + k_outside},
    // Every kind of mistake names its column; a key under a table is named as
    // the lines about values name it, and a text left open as it was written.
    {"a table's name left open", "[\n",
     "line 1: [ has no name and no closing \"]\" on its line: the line ends at column 2"},
    {"a table's name not closed", "[video\n",
     "line 1: [video has no closing \"]\" on its line: the line ends at column 7"},
    {"0x then a line end", "x = 0x\n", "line 1: x = 0x at column 5 is not a number: 0x with no digit after it"},
    {"a leading zero", "[video]\nwindow_width = 01\n",
     "line 2: [video] window_width = 01 at column 16 has a leading zero, which TOML does not take (0x, 0o and 0b "
     "begin other bases)"},
    {"not a value", "[video]\nrenderer = vulkan\n",
     "line 2: [video] renderer = vulkan at column 12 is not a value: a text is written in quotes; true, false, "
     "numbers and dates bare"},
    {"no value", "[video]\nrenderer =\n", "line 2: [video] renderer = has no value: the line ends at column 11"},
    {"a text left open", "[video]\nrenderer = \"gl\n",
     "line 2: [video] renderer = \"gl at column 12 is a text left open: no \" closes it on its line"},
    {"a bad date", "when = 2023-02-29\n",
     "line 1: when = 2023-02-29 at column 8 is not a date or time: month 2 of 2023 has no day 29"},
    {"a fraction of a second past the bound", "when = 07:32:00." + std::string(65, '1') + "\n",
     "line 1: when = 07:32:00." + std::string(55, '1') +
         "... at column 8 has a fraction of a second of 65 digits, more than the 64 this program reads (the clock "
         "keeps 9)"},
    {"a key given twice", "x = 1\nx = 2\n", "line 2: x at column 1 is given twice (first on line 1)"},
    {"a key of a table given twice", "[game]\nplayers = 1\n  players = 2\n",
     "line 3: [game] players at column 3 is given twice (first on line 2)"},
    {"a table given twice", "[video]\n[video]\n", "line 2: [video] at column 1 names a table defined on line 1 already"},
    {"past 64 bits", "[game]\nplayers = 0x8000000000000000\n",
     "line 2: [game] players = 0x8000000000000000 at column 11 does not fit in 64 bits (-9223372036854775808 to "
     "9223372036854775807)"},
    {"a float out of range", "[video]\nscanline_strength = 1e309\n",
     "line 2: [video] scanline_strength = 1e309 at column 21 is not a decimal number a 64-bit float holds"},
    {"a number too long", "x = 1." + std::string(130, '5') + "\n",
     "line 1: x = 1." + std::string(62, '5') +
         "... at column 5 is longer than a number may be written (127 characters)"},
};

}  // namespace

TEST(VandrelTomlMistakes, AMistakeInGameTomlEndsTheStartWithItsLine) {
    for (const TomlMistake& m : k_mistakes) {
        VandrelInstall v;
        const std::string game = v.in_work("game.toml");
        ASSERT_TRUE(write_file(game, m.text));
        const ChildRun r = v.run({"--headless"});
        EXPECT_EQ(r.status, 1) << m.name << "\n" << r.err;
        EXPECT_TRUE(has_line(r.err, "vandrel: failed to load --game " + game + ": TOML syntax error in " + game + ": " +
                                        m.line))
            << m.name << "\n" << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << m.name << "\n" << r.err;
    }
}

TEST(VandrelTomlMistakes, AMistakeInTheSettingsIsNamedAndTheRunGoesOn) {
    for (const TomlMistake& m : k_mistakes) {
        VandrelInstall v;
        const std::string settings = v.in_inst("settings.toml");
        ASSERT_TRUE(write_file(settings, m.text));
        const ChildRun r = v.run_then_signal({"--disc", DEMO_CUE, "--headless"}, SIGTERM);
        EXPECT_TRUE(has_line(r.err, "Settings file ignored: What was wrong with it: " + m.line)) << m.name << "\n" << r.err;
        EXPECT_NE(r.out.find("vandrel runtime: executing from PC"), std::string::npos) << m.name << "\n" << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << m.name << "\n" << r.err;
    }
}
