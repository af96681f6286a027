// Values as their files, variables and options write them, through the real
// program: game.toml and settings.toml name a key's value out of range in one
// form, with its line and the rule the inventory holds; each value is shown as
// written; a load that fails still names its clamps and unknown keys; a value
// the files clamp is clamped from the environment too; the options file names
// each line it does not use; an empty --memcard-dir is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/value_check.h"
#include "app/value_inventory.h"
#include "tests/app/vandrel_install.h"

// Named, so that its helpers stand beside those of the other test files of one unit.
namespace values_as_written {

void put(const std::string& path, const std::string& text) { ASSERT_TRUE(write_file(path, text)) << path; }

// A game.toml whose program needs no executable: a headless run with it stops
// at the disc, after every file of the start-up was read. `game_keys` start
// at line 8; `tables` follow [recompiler] (at line 11 when no key is added).
std::string game_toml(const std::string& game_keys, const std::string& tables = "") {
    return "[game]\nname = \"Test Game\"\nid = \"SLUS-00001\"\nexe = \"main.exe\"\nload_address = \"80010000\"\n"
           "entry_pc = \"80010000\"\ntext_size = \"1000\"\n" +
           game_keys + "\n[recompiler]\nseeds = \"seeds.toml\"\n" + tables;
}

size_t line_count(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The line of `err` that starts with `head`, or "".
std::string line_starting(const std::string& err, const std::string& head) {
    for (const std::string& l : lines_of(err))
        if (l.rfind(head, 0) == 0) return l;
    return "";
}

// The whole numbers settings.toml refuses past their range that game.toml
// reads too: one value, one rule.
std::vector<ValueEntry> shared_counts() {
    size_t count = 0;
    const ValueEntry* all = value_inventory(&count);
    std::vector<ValueEntry> shared;
    for (size_t i = 0; i < count; ++i) {
        const ValueEntry& s = all[i];
        if (s.source != VALUE_SRC_SETTINGS_TOML || s.kind != VALUE_KIND_COUNT || s.clamp || s.rule) continue;
        for (size_t j = 0; j < count; ++j)
            if (all[j].source == VALUE_SRC_GAME_TOML && all[j].kind == VALUE_KIND_COUNT &&
                std::string(all[j].section) == s.section && std::string(all[j].name) == s.name)
                shared.push_back(s);
    }
    return shared;
}

// Each key past the top of its range, written in hexadecimal: game.toml and
// settings.toml each name it in the same words, "line N: [table] key = 0x...
// (its rule)", the rule as the inventory holds it, and by the same rule
// neither file stops the start for it: the key keeps its default.
TEST(VandrelValuesAsWritten, GameTomlAndSettingsNameAValueOutOfRangeInOneForm) {
    const VandrelInstall v;
    const std::vector<ValueEntry> keys = shared_counts();
    ASSERT_GE(keys.size(), 5u);
    ASSERT_LE(keys.size(), 10u);  // the settings' line names its first ten
    std::map<std::string, std::vector<const ValueEntry*>> by_table;
    for (const ValueEntry& e : keys) by_table[e.section].push_back(&e);
    const auto document = [&by_table](size_t first_line, std::vector<std::string>* items) {
        std::string text;
        size_t line = first_line;
        for (const auto& [table, entries] : by_table) {
            text += "[" + table + "]\n";
            ++line;
            for (const ValueEntry* e : entries) {
                char literal[32];
                std::snprintf(literal, sizeof literal, "0x%llX", static_cast<unsigned long long>(e->hi + 1));
                text += std::string(e->name) + " = " + literal + "\n";
                items->push_back("line " + std::to_string(line++) + ": [" + table + "] " + e->name + " = " + literal +
                                 " (" + value_entry_rule(*e, true) + ")");
            }
        }
        return text;
    };
    std::vector<std::string> game_items, settings_items;
    const std::string game = game_toml("");
    put(v.in_work("game.toml"), game + document(line_count(game) + 1, &game_items));
    const ChildRun kept = v.run({"--headless"});
    EXPECT_NE(kept.out.find("vandrel: loaded game config " + v.in_work("game.toml")), std::string::npos) << kept.err;
    EXPECT_EQ(kept.err.find("failed to load"), std::string::npos) << kept.err;
    for (const std::string& item : game_items)
        EXPECT_TRUE(has_line(kept.err, "vandrel: " + v.in_work("game.toml") +
                                           ": not taken, the key keeps its default (the rest applies): " + item))
            << item << "\n" << kept.err;

    put(v.in_work("game.toml"), game);
    put(v.in_inst("settings.toml"), document(1, &settings_items));
    const ChildRun r = v.run({"--headless"});
    const std::string line = line_starting(r.err, "vandrel: " + v.in_inst("settings.toml") + ": not taken, ");
    for (const std::string& item : settings_items) EXPECT_NE(line.find(item), std::string::npos) << item << "\n" << line;
}

// One start-up and the whole lines of standard error it must give.
struct Written {
    const char* name;
    std::function<void(const VandrelInstall&)> setup;  // after the sound game.toml is laid
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::function<std::vector<std::string>(const VandrelInstall&)> lines;
};

const char* const k_notation = ": 0x hexadecimal, a leading 0 octal, else decimal)";

TEST(VandrelValuesAsWritten, EachValueIsNamedAsWrittenWithItsLine) {
    const Written cases[] = {
        {"players past 32 bits",
         [](const VandrelInstall& v) { put(v.in_work("game.toml"), game_toml("players = 0x7FFFFFFFFFFFFFFF")); },
         {}, {},
         [](const VandrelInstall& v) {
             return std::vector<std::string>{
                 "vandrel: " + v.in_work("game.toml") +
                 ": not taken as written (each key's rule says what is taken): line 8: [game] players = "
                 "0x7FFFFFFFFFFFFFFF taken as 2 (1 or 2 pads; a whole number outside is taken as the nearer)"};
         }},
        {"a strength just past 1, in both files",
         [](const VandrelInstall& v) {
             put(v.in_work("game.toml"), game_toml("", "[video]\nscanline_strength = 1.00000000001\n"));
             put(v.in_inst("settings.toml"), "[video]\nscanline_strength = 1.00000000001\n");
         },
         {}, {},
         [](const VandrelInstall& v) {
             return std::vector<std::string>{
                 "vandrel: " + v.in_work("game.toml") +
                     ": not taken as written (each key's rule says what is taken): line 12: [video] scanline_strength "
                     "= 1.00000000001 taken as 1 (a decimal number from 0 to 1; one outside is taken as the nearer "
                     "bound)",
                 "vandrel: " + v.in_inst("settings.toml") +
                     ": taken as the nearest value the program has: line 2: [video] scanline_strength = 1.00000000001 "
                     "taken as 1 (a decimal number from 0 to 1; one outside is taken as the nearer bound)"};
         }},
        {"a failed load names its clamps, its values not taken and unknown keys",
         [](const VandrelInstall& v) {
             put(v.in_work("game.toml"),
                 game_toml("players = 0\nnmae = \"x\"", "[video]\nwindow_width = 7681\n[runtme]\nfast_boot = true\n"
                                                       "[widescreen]\nnw_textured_edge_scale = 1\n"));
         },
         {}, {},
         [](const VandrelInstall& v) {
             const std::string game = v.in_work("game.toml");
             return std::vector<std::string>{
                 "vandrel: " + game + ": not known, so ignored (check the spelling): [game] nmae; [runtme]",
                 "vandrel: " + game + ": not taken as written (each key's rule says what is taken): line 8: [game] "
                                      "players = 0 taken as 1 (1 or 2 pads; a whole number outside is taken as the "
                                      "nearer)",
                 "vandrel: " + game + ": not taken, the key keeps its default (the rest applies): line 13: [video] "
                                      "window_width = 7681 (a whole number from 640 to 7680)",
                 "vandrel: failed to load --game " + game + ": line 17: [widescreen] nw_textured_edge_scale = 1 (0 or a "
                                      "whole number from 100 to 400)"};
         }},
        {"a strength past 1 in the environment is clamped as the files clamp it", nullptr, {},
         {"PSX_SCANLINE_STRENGTH=1.5"},
         [](const VandrelInstall&) {
             return std::vector<std::string>{"vandrel: PSX_SCANLINE_STRENGTH: \"1.5\" is clamped to 1 (the range is 0 to 1)"};
         }},
        {"the options file's values as written, its option's range, and its lines of no option",
         [](const VandrelInstall& v) {
             put(v.in_work("game_options.toml"),
                 "[[option]]\nname = \"vol\"\naddr = \"80090100\"\nsize = 1\nmin = 0\nmax = 10\n");
             put(v.in_inst("SLUS-00001.options"), "format_version=1\nvol=0x10\nvol=ten\nvolume=3\ngarbage\n");
         },
         {}, {},
         [](const VandrelInstall& v) {
             const std::string file = v.in_inst("SLUS-00001.options");
             return std::vector<std::string>{
                 "vandrel: game options " + file + ": values not taken (those options keep the game's own): line 2: "
                     "vol = \"0x10\" (a whole number from 0 to 10" + k_notation + "; line 3: vol = \"ten\" (a whole "
                     "number from 0 to 10" + k_notation,
                 "vandrel: game options " + file + ": not known, so ignored (game_options.toml names the options; "
                     "the file is written at exit without these lines): line 4: \"volume\"; line 5: \"garbage\" (no "
                     "name=value)"};
         }},
        {"an empty --memcard-dir", nullptr, {"--memcard-dir", ""}, {},
         [](const VandrelInstall&) {
             return std::vector<std::string>{"vandrel: --memcard-dir \"\" names no folder; the option is ignored"};
         }},
    };
    for (const Written& c : cases) {
        const VandrelInstall v;
        put(v.in_work("game.toml"), game_toml(""));
        if (c.setup) c.setup(v);
        std::vector<std::string> args = c.args;
        args.push_back("--headless");
        const ChildRun r = v.run(args, c.env);
        for (const std::string& line : c.lines(v)) EXPECT_TRUE(has_line(r.err, line)) << c.name << ": " << line << "\n" << r.err;
        if (!c.args.empty()) {
            EXPECT_EQ(r.out.find("writable-state directory"), std::string::npos) << c.name << "\n" << r.out;
        }
    }
}

// One rule for a value whichever file or variable gives it, each line with
// its line, the value as written and the key's own rule, and what is done: a
// strength written as a whole number is a number in both files and the
// environment, taken as the nearer bound; game.toml's bad values of the keys
// settings.toml takes too are not taken and stop nothing, nor does players of
// another type; players past 64 bits' worth of pads is taken as 2; a saved
// option's range is what its size holds.
TEST(VandrelValuesAsWritten, OneRuleTakesAValueWhicheverFileGivesIt) {
    const char* const strength = "(a decimal number from 0 to 1; one outside is taken as the nearer bound)";
    const char* const players = "(1 or 2 pads; a whole number outside is taken as the nearer)";
    const struct {
        const char* name;
        std::function<void(const VandrelInstall&)> setup;
        std::vector<std::string> env;
        std::function<std::vector<std::string>(const std::string& game, const std::string& settings)> lines;
    } cases[] = {
        {"a strength of 2 in both files and the environment",
         [](const VandrelInstall& v) {
             put(v.in_work("game.toml"), game_toml("", "[video]\nscanline_strength = 2\n"));
             put(v.in_inst("settings.toml"), "[video]\nscanline_strength = -1\n");
         },
         {"PSX_SCANLINE_STRENGTH=2"},
         [strength](const std::string& game, const std::string& settings) {
             return std::vector<std::string>{
                 "vandrel: " + game + ": not taken as written (each key's rule says what is taken): line 12: [video] "
                     "scanline_strength = 2 taken as 1 " + strength,
                 "vandrel: " + settings + ": taken as the nearest value the program has: line 2: [video] "
                     "scanline_strength = -1 taken as 0 " + strength,
                 "vandrel: PSX_SCANLINE_STRENGTH: \"2\" is clamped to 1 (the range is 0 to 1)"};
         }},
        {"game.toml's values of another type or word",
         [](const VandrelInstall& v) {
             put(v.in_work("game.toml"), game_toml("players = \"2\"", "[video]\nsupersampling = 2.0\nvsync = \"ON\"\n"
                                                                      "[runtime]\ndisc_speed = \"3x\"\n"));
         },
         {},
         [players](const std::string& game, const std::string&) {
             const std::string kept = "vandrel: " + game + ": not taken, the key keeps its default (the rest applies): ";
             return std::vector<std::string>{
                 kept + "line 8: [game] players = \"2\" " + players,
                 kept + "line 12: [video] supersampling = 2.0 (a whole number from 1 to 4)",
                 kept + "line 13: [video] vsync = \"ON\" (one of on, vsync, off, immediate, adaptive)",
                 "vandrel: " + game + ": not taken as written (each key's rule says what is taken): line 15: [runtime] "
                     "disc_speed = \"3x\" taken as \"1x\" (one of instant, 4x, 2x, 1x; another word is taken as 1x, "
                     "the native speed)"};
         }},
        {"players of a fraction and past 64 bits",
         [](const VandrelInstall& v) {
             put(v.in_work("game.toml"), game_toml("players = 2.5", "[video]\nwindow_width = -9223372036854775808\n"));
         },
         {},
         [players](const std::string& game, const std::string&) {
             const std::string kept = "vandrel: " + game + ": not taken, the key keeps its default (the rest applies): ";
             return std::vector<std::string>{kept + "line 8: [game] players = 2.5 " + players,
                                             kept + "line 12: [video] window_width = -9223372036854775808 (a whole number "
                                                    "from 640 to 7680)"};
         }},
        {"players far past 2",
         [](const VandrelInstall& v) { put(v.in_work("game.toml"), game_toml("players = -9223372036854775808")); },
         {},
         [players](const std::string& game, const std::string&) {
             return std::vector<std::string>{"vandrel: " + game + ": not taken as written (each key's rule says what is "
                                             "taken): line 8: [game] players = -9223372036854775808 taken as 1 " +
                                             players};
         }},
        {"saved options past what their size holds",
         [](const VandrelInstall& v) {
             put(v.in_work("game_options.toml"), "[[option]]\nname = \"vol\"\naddr = \"80090100\"\nsize = 1\n"
                                                 "[[option]]\nname = \"wide\"\naddr = \"80090104\"\nsize = 2\n");
             put(v.in_inst("SLUS-00001.options"), "format_version=1\nvol=256\nvol=257\nvol=-1\nvol=255\n"
                                                  "wide=65536\nwide=0xFFFF\n");
         },
         {},
         [](const std::string&, const std::string& settings) {
             const std::string file = fs::path(settings).parent_path().string() + "/SLUS-00001.options";
             const std::string byte = " (a whole number from 0 to 255" + std::string(k_notation);
             return std::vector<std::string>{
                 "vandrel: game options " + file + ": values not taken (those options keep the game's own): line 2: "
                     "vol = \"256\"" + byte + "; line 3: vol = \"257\"" + byte + "; line 4: vol = \"-1\"" + byte +
                     "; line 6: wide = \"65536\" (a whole number from 0 to 65535" + k_notation};
         }},
    };
    for (const auto& c : cases) {
        const VandrelInstall v;
        put(v.in_work("game.toml"), game_toml(""));
        c.setup(v);
        const ChildRun r = v.run({"--headless"}, c.env);
        for (const std::string& line : c.lines(v.in_work("game.toml"), v.in_inst("settings.toml")))
            EXPECT_TRUE(has_line(r.err, line)) << c.name << ": " << line << "\n" << r.err;
        // Each value is named; none stops the start.
        EXPECT_NE(r.out.find("vandrel: loaded game config"), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.find("failed to load"), std::string::npos) << c.name << "\n" << r.err;
    }
}

}  // namespace values_as_written
