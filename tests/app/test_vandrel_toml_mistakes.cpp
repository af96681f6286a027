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
    {"a table's name left open", "[\n", "line 1: [ has no name and no closing \"]\" on its line"},
    {"0x then a line end", "x = 0x\n", "line 1: x = 0x is not a number: 0x with no digit after it"},
    {"a leading zero", "[video]\nwindow_width = 01\n",
     "line 2: video.window_width = 01 has a leading zero, which TOML does not take (0x, 0o and 0b begin other "
     "bases)"},
    {"a key given twice", "x = 1\nx = 2\n", "line 2: x is given twice (first on line 1)"},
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
