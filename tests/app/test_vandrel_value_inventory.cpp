// The inventory of the values the program takes, walked through the real
// program: each entry's bad value is given where the entry says it comes from
// (an option, a variable, a line of a file, a debug request) and the line or
// reply that refuses it is looked for.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/value_check.h"
#include "platform/value_text.h"
#include "app/value_inventory.h"
#include "tests/app/demo_debug_run.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"

namespace {

// A game.toml whose program needs no executable: a run with it stops at the
// BIOS or the disc, after every value of the start-up was read.
const char* const k_inventory_game_toml =
    "[game]\nname = \"Test Game\"\nid = \"SLUS-00001\"\nexe = \"main.exe\"\nload_address = \"80010000\"\n"
    "entry_pc = \"80010000\"\ntext_size = \"1000\"\n\n[recompiler]\nseeds = \"seeds.toml\"\n";

// The text with `key = value` in [table] ("" the top level), in place of the
// key's line when the table has one.
std::string with_key(std::string text, const std::string& table, const std::string& key, const std::string& value) {
    const std::string line = key + " = " + value + "\n";
    if (table.empty()) return line + text;
    const std::string header = "[" + table + "]\n";
    size_t at = text.find(header);
    if (at == std::string::npos) return text + "\n" + header + line;
    at += header.size();
    const size_t end = text.find("\n[", at);
    const size_t stop = end == std::string::npos ? text.size() : end + 1;
    for (size_t p = at; p < stop;) {
        const size_t nl = text.find('\n', p);
        const size_t next = nl == std::string::npos ? text.size() : nl + 1;
        if (text.compare(p, key.size() + 1, key + " ") == 0 || text.compare(p, key.size() + 1, key + "=") == 0)
            return text.replace(p, next - p, line);
        p = next;
    }
    return text.insert(at, line);
}

void put_text(const std::string& path, const std::string& text) { ASSERT_TRUE(write_file(path, text)) << path; }

// How one source's entry is given to the program: the file written with the
// bad value and the command line of the run that reads it. A source without
// one has no entries yet; an entry of it fails the walk until one is added.
struct Fixture {
    void (*write)(const VandrelInstall& v, const ValueEntry& e, std::vector<std::string>* args);
    bool window;  // the file is read only when the program opens its window
};

const std::vector<std::string> k_demo_run = {"--disc", DEMO_CUE, "--headless"};

void write_game_toml(const VandrelInstall& v, const ValueEntry& e, std::vector<std::string>* args) {
    put_text(v.in_work("game.toml"), with_key(k_inventory_game_toml, e.section, e.name, e.bad));
    *args = {"--headless"};
}
// A file read at start-up beside the program, in an ini or TOML of one key.
void write_beside_program(const VandrelInstall& v, const char* file, const ValueEntry& e, std::vector<std::string>* args) {
    std::string text = e.section && *e.section ? "[" + std::string(e.section) + "]\n" : std::string();
    put_text(v.in_inst(file), text + e.name + " = " + e.bad + "\n");
    *args = k_demo_run;
}
// settings.toml is read before the disc: a game of no disc ends the run
// there, at once.
void write_settings(const VandrelInstall& v, const ValueEntry& e, std::vector<std::string>* args) {
    write_beside_program(v, "settings.toml", e, args);
    put_text(v.in_work("game.toml"), k_inventory_game_toml);
    *args = {"--headless"};
}
// The input files are read as the window opens: the demo in a window of
// the test display, closed by its script a few frames in.
void write_keybinds(const VandrelInstall& v, const ValueEntry& e, std::vector<std::string>* args) {
    write_beside_program(v, "keybinds.ini", e, args);
    *args = {"--game", DEMO_GAME_TOML, "--renderer", "software"};
}
void write_input_ini(const VandrelInstall& v, const ValueEntry& e, std::vector<std::string>* args) {
    write_beside_program(v, "input.ini", e, args);
    *args = {"--game", DEMO_GAME_TOML, "--renderer", "software"};
}
void write_config_ini(const VandrelInstall& v, const ValueEntry& e, std::vector<std::string>* args) {
    write_beside_program(v, "config.ini", e, args);
}
// A cue sheet of one data track: the entry's name is the command whose line
// carries the bad value ("TRACK" with "01 MODE9/2352").
void write_cue_sheet(const VandrelInstall& v, const ValueEntry& e, std::vector<std::string>* args) {
    std::map<std::string, std::string> lines = {
        {"FILE", "\"track.bin\" BINARY"}, {"TRACK", "01 MODE2/2352"}, {"INDEX", "01 00:00:00"}};
    lines[e.name] = e.bad;
    put_text(v.in_work("track.bin"), std::string(2352 * 16, '\0'));
    put_text(v.in_work("bad.cue"), "FILE " + lines["FILE"] + "\n  TRACK " + lines["TRACK"] + "\n    INDEX " +
                                       lines["INDEX"] + "\n");
    *args = {"--disc", v.in_work("bad.cue"), "--headless"};
}

// n distinct addresses from 0x80020000 on, each followed by ",".
std::string distinct_targets(int n) {
    std::string list;
    char item[16];
    for (int i = 0; i < n; ++i) {
        std::snprintf(item, sizeof item, "0x%08X,", 0x80020000u + 4u * static_cast<uint32_t>(i));
        list += item;
    }
    return list;
}

// The sound lines of an array table ([[section]]) that an entry's key is put
// in, so that the table is refused only for the entry's value. A table of no
// row here gets the entry's line alone.
struct SoundTable {
    ValueSource source;
    const char* section;
    const char* lines;
};
const SoundTable k_sound_tables[] = {
    {VALUE_SRC_GAME_OPTIONS_TOML, "option", "name = \"lives\"\naddr = \"80010000\"\nsize = 1\n"},
    {VALUE_SRC_TRANSLATION_TABLE, "entry", "src_hex = \"82e682a4\"\nen = \"Hi\"\n"},
    {VALUE_SRC_TRANSLATION_TABLE, "glyph_label", "addr = 0x80011000\nsrc_hex = \"82a082a2\"\nen = \"OK\"\nwidth = 6\n"},
    {VALUE_SRC_TRANSLATION_TABLE, "msg_sep", "addr = 0x80010004\n"},
    {VALUE_SRC_TRANSLATION_TABLE, "vram_patch", "x = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0000\"\nen_hex = \"0000\"\n"},
    {VALUE_SRC_MOD_STATE_TOML, "package", "id = \"test.pkg\"\nversion = \"1.0.0\"\n"},
    {VALUE_SRC_MOD_STATE_TOML, "feature", "package_id = \"test.pkg\"\nid = \"music\"\nenabled = true\n"},
    {VALUE_SRC_MOD_MANIFEST, "target", "game_id = \"*\"\n"},
};

// "[[section]]" with its sound lines and the entry's key set to its bad value.
std::string array_table(const ValueEntry& e) {
    std::string lines;
    for (const SoundTable& t : k_sound_tables)
        if (t.source == e.source && std::string(t.section) == e.section) lines = t.lines;
    const std::string body = with_key("[x]\n" + lines, "x", e.name, e.bad).substr(4);
    return "[[" + std::string(e.section) + "]]\n" + body;
}

// The entry's line in a TOML document: in [section] of `base` (the top level
// when section is ""), or in an array table [[section]] when `arrays`.
std::string toml_with_entry(const std::string& base, const ValueEntry& e, bool arrays) {
    if (arrays && e.section && *e.section) return base + "\n" + array_table(e);
    return with_key(base, e.section ? e.section : "", e.name, e.bad);
}

void write_game_options(const VandrelInstall& v, const ValueEntry& e, std::vector<std::string>* args) {
    put_text(v.in_work("game.toml"), k_inventory_game_toml);
    put_text(v.in_work("game_options.toml"), toml_with_entry("", e, true));
    *args = {"--headless"};
}
// The tables of the project root: the working folder, marked by its .gitignore.
void write_translation(const VandrelInstall& v, const ValueEntry& e, std::vector<std::string>* args) {
    put_text(v.in_work("game.toml"), k_inventory_game_toml);
    put_text(v.in_work(".gitignore"), "");
    fs::create_directories(v.in_work("translations"));
    put_text(v.in_work("translations/t.toml"), toml_with_entry("", e, true));
    *args = {"--headless"};
}
void write_mod_state(const VandrelInstall& v, const ValueEntry& e, std::vector<std::string>* args) {
    put_text(v.in_work("game.toml"), k_inventory_game_toml);
    fs::create_directories(v.in_inst("mods"));
    put_text(v.in_inst("mods/state.toml"), toml_with_entry("format_version = 2\n", e, true));
    *args = {"--headless"};
}
// One package, test.pkg 1.0.0, for any game.
void write_manifest(const VandrelInstall& v, const ValueEntry& e, std::vector<std::string>* args) {
    put_text(v.in_work("game.toml"), k_inventory_game_toml);
    const std::string dir = v.in_inst("mods/packages/test.pkg/1.0.0");
    fs::create_directories(dir);
    const std::string head = "format_version = 1\nid = \"test.pkg\"\nversion = \"1.0.0\"\nname = \"N\"\n";
    const bool top = !e.section || !*e.section;
    put_text(dir + "/manifest.toml", top ? with_key(head, "", e.name, e.bad) + "[[target]]\ngame_id = \"*\"\n"
                                         : head + (std::string(e.section) == "target" ? "" : "[[target]]\ngame_id = \"*\"\n") +
                                               array_table(e));
    *args = {"--headless"};
}

Fixture fixture_of(ValueSource source) {
    switch (source) {
    case VALUE_SRC_GAME_TOML: return {write_game_toml, false};
    case VALUE_SRC_SETTINGS_TOML: return {write_settings, false};
    case VALUE_SRC_KEYBINDS_INI: return {write_keybinds, true};
    case VALUE_SRC_INPUT_INI: return {write_input_ini, true};
    case VALUE_SRC_CONFIG_INI: return {write_config_ini, false};
    case VALUE_SRC_CUE_SHEET: return {write_cue_sheet, false};
    case VALUE_SRC_GAME_OPTIONS_TOML: return {write_game_options, false};
    case VALUE_SRC_TRANSLATION_TABLE: return {write_translation, false};
    case VALUE_SRC_MOD_STATE_TOML: return {write_mod_state, false};
    case VALUE_SRC_MOD_MANIFEST: return {write_manifest, false};
    default: return {nullptr, false};
    }
}

// Entries whose value is free text or a path of any name have no bad value.
bool has_bad_value(const ValueEntry& e) { return e.bad != nullptr; }

std::vector<ValueEntry> entries_of(bool (*pick)(ValueSource)) {
    size_t count = 0;
    const ValueEntry* all = value_inventory(&count);
    std::vector<ValueEntry> picked;
    for (size_t i = 0; i < count; ++i)
        if (pick(all[i].source) && has_bad_value(all[i])) picked.push_back(all[i]);
    return picked;
}

std::string where_of(const ValueEntry& e) {
    return std::string(value_source_name(e.source)) + " " + (e.section && *e.section ? e.section + std::string(".") : "") +
           e.name + " = " + e.bad;
}

TEST(ValueInventory, EveryEntryNamesItsKindReaderAndABadValueItsReaderRefuses) {
    size_t count = 0;
    const ValueEntry* all = value_inventory(&count);
    ASSERT_GT(count, 0u);
    std::set<std::string> seen;
    std::map<std::string, int> by_source, by_kind;
    for (size_t i = 0; i < count; ++i) {
        const ValueEntry& e = all[i];
        const std::string key = std::string(value_source_name(e.source)) + "/" + (e.section ? e.section : "") + "/" + e.name;
        EXPECT_TRUE(seen.insert(key).second) << "twice in the inventory: " << key;
        EXPECT_NE(std::string(value_kind_name(e.kind)), "?") << key;
        EXPECT_TRUE(e.reader && *e.reader) << key;
        EXPECT_EQ(e.bad == nullptr, e.says == nullptr) << key << ": a bad value needs the line that refuses it";
        ++by_source[value_source_name(e.source)];
        ++by_kind[value_kind_name(e.kind)];
        // The values read by this module's checker: the bad one is refused
        // with the line the entry names.
        // A list in the environment is checked by its feature's own reader,
        // never by a grammar of the check's: the two refuse the same texts.
        if (e.source == VALUE_SRC_ENVIRONMENT && e.kind == VALUE_KIND_LIST) {
            EXPECT_NE(e.parse, nullptr) << key << ": a list needs the reader its feature reads it with";
        }
        if (e.bad && (e.source == VALUE_SRC_ENVIRONMENT)) {
            std::string why;
            EXPECT_FALSE(value_entry_check(e, e.bad, e.name, &why)) << key;
            EXPECT_NE(why.find(e.says), std::string::npos) << key << ": " << why;
        }
    }
    std::string sizes = "inventory: " + std::to_string(count) + " entries;";
    for (const auto& [source, n] : by_source) sizes += " " + source + " " + std::to_string(n) + ",";
    sizes += " by kind:";
    for (const auto& [kind, n] : by_kind) sizes += " " + kind + " " + std::to_string(n) + ",";
    std::printf("%s\n", sizes.c_str());
}

TEST(ValueInventory, CommandLineAndEnvironmentValuesAreRefusedThroughTheProgram) {
    const VandrelInstall v;
    const std::vector<ValueEntry> options = entries_of([](ValueSource s) { return s == VALUE_SRC_COMMAND_LINE; });
    for (const ValueEntry& e : options) {
        const ChildRun r = v.run_then_signal({e.name, e.bad}, SIGTERM, {"PSX_HEADLESS=1"});
        EXPECT_NE(r.err.find(e.says), std::string::npos) << where_of(e) << "\n" << r.err;
    }
    // A damaged game.toml ends each run right after the start-up read the
    // command line and the environment.
    put_text(v.in_work("game.toml"), "[game\n");
    for (const ValueEntry& e : options) {
        // Standing last, an option that takes a value is named.
        const ChildRun alone = v.run({e.name}, {"PSX_HEADLESS=1"});
        EXPECT_NE(alone.err.find("vandrel: " + std::string(e.name) + " stands last with no value after it"),
                  std::string::npos)
            << e.name << "\n" << alone.err;
    }
    // PSX_HEADLESS is among them: the damaged game.toml ends the run before
    // any window would open.
    std::vector<std::string> env;
    const std::vector<ValueEntry> vars = entries_of([](ValueSource s) { return s == VALUE_SRC_ENVIRONMENT; });
    for (const ValueEntry& e : vars) env.push_back(std::string(e.name) + "=" + e.bad);
    // All of them in one run: each is checked at start-up, before any feature.
    const ChildRun r = v.run({}, env);
    EXPECT_EQ(r.status, 1) << r.err;
    for (const ValueEntry& e : vars)
        EXPECT_TRUE(has_line(r.err, "vandrel: " + std::string(e.name) + ": " + e.says +
                                        "; not taken (the variable counts as unset)"))
            << where_of(e) << "\n" << r.err;
}

// Runs of the program with a damaged game.toml, which ends each right after
// the start-up's check: the settings are spread over as few runs as there
// are settings of one variable, so that each run sets a variable once.
std::vector<ChildRun> check_runs(const VandrelInstall& v, const std::vector<std::string>& settings) {
    std::vector<std::vector<std::string>> runs;
    std::vector<std::set<std::string>> names;
    for (const std::string& setting : settings) {
        const std::string name = setting.substr(0, setting.find('='));
        size_t at = 0;
        while (at < runs.size() && names[at].count(name)) ++at;
        if (at == runs.size()) runs.push_back({"PSX_HEADLESS=1"}), names.emplace_back();
        runs[at].push_back(setting);
        names[at].insert(name);
    }
    put_text(v.in_work("game.toml"), "[game\n");
    std::vector<ChildRun> done;
    for (const auto& env : runs) done.push_back(v.run({}, env));
    return done;
}

std::string all_errors(const std::vector<ChildRun>& runs) {
    std::string err;
    for (const ChildRun& r : runs) err += r.err;
    return err;
}

TEST(ValueInventory, AVariableOfNoNameTheProgramReadsIsNamedAndSoundValuesSayNothing) {
    const VandrelInstall v;
    // The name is quoted as values are: a name of 3,000 characters gives a short line.
    const std::string long_name = "PSX_" + std::string(3000, 'Q');
    const std::string named = all_errors(check_runs(v, {"PSX_LAOD_SLOT=1", long_name + "=1"}));
    EXPECT_TRUE(has_line(named, "vandrel: \"PSX_LAOD_SLOT\" is set, but the program reads no variable of that name "
                                "(check the spelling)"))
        << named;
    EXPECT_TRUE(has_line(named, "vandrel: " + value_quote(long_name) + " is set, but the program reads no "
                                "variable of that name (check the spelling)"))
        << named.substr(0, 600);
    for (const std::string& line : lines_of(named)) EXPECT_LE(line.size(), 300u) << line.substr(0, 300);

    // Every list in every form of the one list grammar, and numbers in the
    // one notation (decimal, or hexadecimal after 0x; "010" is ten).
    const std::string sound = all_errors(check_runs(
        v, {"PSX_LOAD_SLOT=11", "PSX_LOAD_SLOT=010", "PSX_LANG=off", "PSX_RB_SELFCHECK_SPAN=8",
            "PSX_RB_SELFCHECK_SPAN=0x10", "PSX_SCANLINE_STRENGTH=.5", "PSX_SCANLINE_STRENGTH=0.7",
            "PSX_SCANLINE_STRENGTH=1.000", "PSX_FAST_FORWARD_SPEED=max", "PSX_VSYNC=-1", "PSX_EXIT_HALT=",
            "PSX_NET_SESSION_ID=010", "PSX_PRECISE_MARGIN=4294967295", "PSX_RECORD_FRAME=9223372036854775807",
            "PSX_FNTRACE_ARM=all,0x10", "PSX_FNTRACE_ARM=ALL;0x10 16", "PSX_FNTRACE_ARM=0x10:0x20",
            "PSX_XPROBE_WATCH=0x8001A954; 0x80046264,16", "PSX_XPROBE_WATCH=0x8001A954:0x80046264",
            // At its cap: 64 distinct addresses (a zero and the same physical
            // address again are not counted).
            "PSX_NATIVE_BLOCK=0x80010000, 0x80010010," + distinct_targets(62) + "0,0x00010000",
            "PSX_NATIVE_BLOCK=0x80010000;0x80010010", "PSX_BENCH_WINDOW=10:20", "PSX_BENCH_WINDOW=10,20",
            "PSX_FN_FILTER=10,20", "PSX_FN_FILTER=0x10 - 0x20", "PSX_FN_FILTER=10;20", "PSX_BENCH_WINDOW=10-20",
            "PSX_PARITY_WATCH= 0x80001000,,0x80001004,", "PSX_PARITY_WATCH=1:2", "PSX_READ_WATCH=0x100,0x200",
            "PSX_READ_WATCH=0x100;0x200", "PSX_READ_WATCH=0x100-0x200", "PSX_PC_PROBE=0x80010000\t65540,020", "PSX_PC_PROBE=0x80010000:0x80010010",
            "PSX_RUN_REPORT=" + v.in_work("r.json")}));
    EXPECT_EQ(sound.find("not taken"), std::string::npos) << sound;
    EXPECT_EQ(sound.find("reads no variable"), std::string::npos) << sound;
    EXPECT_EQ(sound.find("clamped"), std::string::npos) << sound;
}

// The entries of the files a window reads, ten to a run (a file names its
// first ten mistakes): each file holds the entries' lines at once.
void walk_window_entries(const std::vector<ValueEntry>& entries) {
    const std::string display = XvfbDisplay::name();
    if (display.empty()) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") ADD_FAILURE() << "no X display could be started (Xvfb)";
        return;  // no Xvfb here: the window's files are walked where there is one
    }
    for (size_t from = 0; from < entries.size(); from += 10) {
        const VandrelInstall v;
        std::map<ValueSource, std::string> files;
        for (size_t i = from; i < std::min(entries.size(), from + 10); ++i)
            files[entries[i].source] += "[" + std::string(entries[i].section) + "]\n" + entries[i].name + " = " +
                                        entries[i].bad + "\n";
        for (const auto& [source, text] : files)
            put_text(v.in_inst(source == VALUE_SRC_KEYBINDS_INI ? "keybinds.ini" : "input.ini"), text);
        const std::string script = v.logs() + "/script.txt";
        put_text(script, "10 quit\n");
        const ChildRun r = v.run({"--game", DEMO_GAME_TOML, "--renderer", "software"},
                                 {"DISPLAY=" + display, "VANDREL_TEST_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy"});
        for (size_t i = from; i < std::min(entries.size(), from + 10); ++i)
            EXPECT_NE(r.err.find(entries[i].says), std::string::npos) << where_of(entries[i]) << "\n" << r.err;
    }
}

void walk_file_entries(const std::vector<ValueEntry>& entries) {
    std::vector<ValueEntry> keybinds, input;
    for (const ValueEntry& e : entries) {
        if (e.source == VALUE_SRC_KEYBINDS_INI || e.source == VALUE_SRC_INPUT_INI) {
            (e.source == VALUE_SRC_KEYBINDS_INI ? keybinds : input).push_back(e);
            continue;
        }
        const Fixture f = fixture_of(e.source);
        if (!f.write) {
            ADD_FAILURE() << where_of(e) << ": no fixture writes a " << value_source_name(e.source)
                          << " for the walk (add one to fixture_of)";
            continue;
        }
        const VandrelInstall v;
        std::vector<std::string> args;
        f.write(v, e, &args);
        ChildRun r;
        if (f.window) {
            const std::string display = XvfbDisplay::name();
            if (display.empty()) {
                const char* ci = std::getenv("CI");
                if (ci && std::string(ci) == "true") ADD_FAILURE() << "no X display could be started (Xvfb)";
                continue;  // no Xvfb here: the window's files are walked where there is one
            }
            const std::string script = v.logs() + "/script.txt";
            put_text(script, "10 quit\n");
            r = v.run(args, {"DISPLAY=" + display, "VANDREL_TEST_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy"});
        } else {
            r = v.run_then_signal(args, SIGTERM, {"PSX_HEADLESS=1"});
        }
        EXPECT_NE(r.err.find(e.says), std::string::npos) << where_of(e) << "\n" << r.err;
    }
    walk_window_entries(keybinds);
    walk_window_entries(input);
}

TEST(ValueInventory, FileValuesAreRefusedThroughTheProgram) {
    walk_file_entries(entries_of([](ValueSource s) {
        return s != VALUE_SRC_COMMAND_LINE && s != VALUE_SRC_ENVIRONMENT && s != VALUE_SRC_DEBUG_ARGUMENT &&
               s != VALUE_SRC_GUESTRUN_COMMAND_LINE;
    }));
}

// The runner's options, each bad value refused by the runner with its line
// (before the runner looks at its BIOS image, which is not there).
TEST(ValueInventory, RunnerOptionsAreRefusedByTheRunner) {
    const VandrelInstall v;
    const std::vector<ValueEntry> options =
        entries_of([](ValueSource s) { return s == VALUE_SRC_GUESTRUN_COMMAND_LINE; });
    ASSERT_FALSE(options.empty());
    for (const ValueEntry& e : options) {
        ChildProcess c = child_start(v.work(), v.logs(), GUESTRUN, {"--bios", v.in_work("none.rom"), e.name, e.bad});
        const ChildRun r = child_finish(&c);
        EXPECT_EQ(r.status, 2) << where_of(e);
        EXPECT_TRUE(has_line(r.err, e.says)) << where_of(e) << "\n" << r.err;
    }
}

// Each file the walk writes reaches its reader: a key the reader does not
// know is named from there.
TEST(ValueInventory, EachFixtureIsReadByTheProgram) {
    auto probe = [](ValueSource source, const char* section, const char* says) {
        return value_rows(source, section, "", true).text("nosuchkey").refused("1", says);
    };
    ValueEntry spaced = probe(VALUE_SRC_TRANSLATION_TABLE, "entry", "its src_hex \"82 a0\" is not hexadecimal");
    spaced.name = "src_hex";
    spaced.bad = "\"82 a0\"";
    walk_file_entries({
        probe(VALUE_SRC_GAME_TOML, "game", "nosuchkey"),
        probe(VALUE_SRC_SETTINGS_TOML, "video", "nosuchkey"),
        probe(VALUE_SRC_GAME_OPTIONS_TOML, "option", "nosuchkey"),
        spaced,
        probe(VALUE_SRC_MOD_MANIFEST, "", "nosuchkey"),
        probe(VALUE_SRC_KEYBINDS_INI, "player1", "nosuchkey"),
        probe(VALUE_SRC_INPUT_INI, "controller", "nosuchkey"),
    });
}

TEST(ValueInventory, DebugArgumentsAreRefusedByTheServer) {
    std::vector<ValueEntry> entries = entries_of([](ValueSource s) { return s == VALUE_SRC_DEBUG_ARGUMENT; });
    // The request as the walk builds it reaches the server's reader.
    entries.push_back(value_rows(VALUE_SRC_DEBUG_ARGUMENT, "savestate", "")
                          .count("slot", 0, 11)
                          .given_with("\"op\":\"save\"")
                          .refused("12", "savestate request refused"));
    const VandrelInstall v;
    DemoDebugRun run(v, k_demo_run, {"PSX_EXIT_HALT=1"});
    ASSERT_NE(run.port(), 0);
    for (const ValueEntry& e : entries) {
        // `with` holds the request's other members, as JSON ("\"len\":4"). The
        // request's own number is the bad value of its entry.
        const bool is_id = std::string(e.name) == "id";
        std::string request = "{\"cmd\":\"" + std::string(e.section) + "\",\"" + e.name + "\":" + e.bad;
        if (!is_id) request += ",\"id\":1";
        if (e.with && *e.with) request += std::string(",") + e.with;
        const std::string reply = debug_line_request(run.port(), request + "}");
        EXPECT_NE(reply.find(e.says), std::string::npos) << where_of(e) << "\n" << reply;
        EXPECT_NE(reply.find("\"ok\":false"), std::string::npos) << where_of(e) << "\n" << reply;
    }
    run.finish();
}

// A bare JSON number given for a hexadecimal key is read as its decimal value:
// the reply stands, and standard error says so once a request.
TEST(ValueInventory, ABareNumberForAHexKeyIsReadAsDecimalAndNamedOnce) {
    const VandrelInstall v;
    DemoDebugRun run(v, k_demo_run, {"PSX_EXIT_HALT=1"});
    ASSERT_NE(run.port(), 0);
    const std::string bare = run.ask("mem_words", "\"addr\":2147549184,\"count\":1");  // 0x80010000
    EXPECT_NE(bare.find("\"ok\":true"), std::string::npos) << bare;
    EXPECT_EQ(reply_member(bare, "addr"), "\"0x80010000\"") << bare;
    const std::string quoted = run.ask("mem_words", "\"addr\":\"80010000\",\"count\":1");
    EXPECT_EQ(quoted.substr(quoted.find("\"words\"")), bare.substr(bare.find("\"words\""))) << quoted << "\n" << bare;
    // Two bare keys in one request: one line.
    EXPECT_NE(run.ask("fn_filter", "\"lo\":80010000,\"hi\":80020000").find("\"ok\":true"), std::string::npos);
    // Digits below 10 read the same either way; a number in C notation is
    // decimal when bare; a hexadecimal string is what it says.
    run.ask("mem_words", "\"addr\":0,\"count\":1");
    run.ask("spu_ram", "\"addr\":4096,\"len\":1");
    run.ask("mem_words", "\"addr\":\"0x80010010\",\"count\":1");
    const ChildRun r = run.finish();
    EXPECT_TRUE(has_line(r.err, "vandrel: debug server: mem_words \"addr\" 2147549184 is a bare JSON number, read as "
                                "decimal 0x80010000 (give hexadecimal as a string)"))
        << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: debug server: fn_filter \"lo\" 80010000 is a bare JSON number, read as "
                                "decimal 0x04C4DB10 (give hexadecimal as a string)"))
        << r.err;
    size_t lines = 0;
    for (size_t at = r.err.find("is a bare JSON number"); at != std::string::npos;
         at = r.err.find("is a bare JSON number", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << r.err;
}

// Values that passed in silence before: a plain run names each, the runs
// sharing the cases (a variable once a run).
TEST(ValueInventory, TheEnvironmentsSilentValuesAreNamedInAPlainRun) {
    const VandrelInstall v;
    const std::string unset = "; not taken (the variable counts as unset)";
    const std::string k_no_range =
        " has a \"-\", but its items are single values, not ranges (commas or blanks separate them)";
    // The list as a line shows it, cut at its bound.
    const auto shown = [](const std::string& text) { return value_quote(text); };
    const std::string over_32 = distinct_targets(33), over_64 = distinct_targets(65);
    const std::string nines = std::string(300, '9');
    const std::string whole_0_11 = " is not a whole number from 0 to 11" + unset;
    const struct {
        std::string var;
        std::string line;
    } cases[] = {
        // The lists of a fixed cap: longer is refused whole, with its count;
        // a bad item past the cap is found too.
        {"PSX_XPROBE_WATCH=" + over_32,
         "PSX_XPROBE_WATCH: " + shown(over_32) + " holds 33 targets, more than the 32 allowed" + unset},
        {"PSX_XPROBE_WATCH=" + over_32 + "zz",
         "PSX_XPROBE_WATCH: item \"zz\" of " + shown(over_32 + "zz") + " is not a number of at most 32 bits" + unset},
        {"PSX_FNTRACE_ARM=" + over_32,
         "PSX_FNTRACE_ARM: " + shown(over_32) + " holds 33 distinct targets, more than the 32 allowed" + unset},
        {"PSX_FNTRACE_ARM=" + over_32 + "zz",
         "PSX_FNTRACE_ARM: item \"zz\" of " + shown(over_32 + "zz") + " is not a number of at most 32 bits or all" + unset},
        {"PSX_NATIVE_BLOCK=" + over_64,
         "PSX_NATIVE_BLOCK: " + shown(over_64) + " holds 65 distinct addresses, more than the 64 allowed" + unset},
        {"PSX_NATIVE_BLOCK=" + over_64 + "zz",
         "PSX_NATIVE_BLOCK: item \"zz\" of " + shown(over_64 + "zz") + " is not a number of at most 32 bits" + unset},
        {"PSX_XPROBE_WATCH=0x8001A954,0x1zz",
         "PSX_XPROBE_WATCH: item \"0x1zz\" of \"0x8001A954,0x1zz\" is not a number of at most 32 bits" + unset},
        // The one list grammar: its own count and rules for each list, a '-'
        // only between two items, no sign, no item past 32 bits.
        {"PSX_FN_FILTER=0x10", "PSX_FN_FILTER: \"0x10\" is not 2 items (it has 1)" + unset},
        {"PSX_FN_FILTER=10,20,30", "PSX_FN_FILTER: \"10,20,30\" is not 2 items (it has 3)" + unset},
        {"PSX_FN_FILTER=20;10", "PSX_FN_FILTER: \"20;10\" is not lo,hi with lo below hi (the range would hold no byte)" + unset},
        {"PSX_FN_FILTER=0x10-", "PSX_FN_FILTER: \"0x10-\" has a \"-\" that does not stand between two items" + unset},
        // A '-' joins the two ends of a range, and a list of single values has none.
        {"PSX_NATIVE_BLOCK=0x80010000-0x80010100",
         "PSX_NATIVE_BLOCK: \"0x80010000-0x80010100\"" + k_no_range + unset},
        {"PSX_FNTRACE_ARM=0x10:0x20-0x30", "PSX_FNTRACE_ARM: \"0x10:0x20-0x30\"" + k_no_range + unset},
        {"PSX_XPROBE_WATCH=0x8001A954 - 0x80046264",
         "PSX_XPROBE_WATCH: \"0x8001A954 - 0x80046264\"" + k_no_range + unset},
        {"PSX_PARITY_WATCH=1-2", "PSX_PARITY_WATCH: \"1-2\"" + k_no_range + unset},
        {"PSX_PC_PROBE=0x80010000-0x80010010", "PSX_PC_PROBE: \"0x80010000-0x80010010\"" + k_no_range + unset},
        {"PSX_XPROBE_WATCH=0x8001A954,-1",
         "PSX_XPROBE_WATCH: item \"-1\" of \"0x8001A954,-1\" is not a number of at most 32 bits" + unset},
        {"PSX_READ_WATCH=0x100,0x100",
         "PSX_READ_WATCH: \"0x100,0x100\" is not lo,hi with lo below hi (the range would hold no byte)" + unset},
        {"PSX_PARITY_WATCH=,", "PSX_PARITY_WATCH: \",\" is not 1 to 6 items (it has 0)" + unset},
        {"PSX_PC_PROBE=0x80010000,1e3",
         "PSX_PC_PROBE: item \"1e3\" of \"0x80010000,1e3\" is not a number of at most 32 bits" + unset},
        {"PSX_NATIVE_BLOCK=0x80010000 +0x10",
         "PSX_NATIVE_BLOCK: item \"+0x10\" of \"0x80010000 +0x10\" is not a number of at most 32 bits" + unset},
        {"PSX_PC_PROBE=4294967296", "PSX_PC_PROBE: item \"4294967296\" of \"4294967296\" is not a number of at most 32 bits" + unset},
        {"PSX_FNTRACE_ARM=alle", "PSX_FNTRACE_ARM: item \"alle\" of \"alle\" is not a number of at most 32 bits or all" + unset},
        {"PSX_BENCH_WINDOW=5:3",
         "PSX_BENCH_WINDOW: \"5:3\" is not start:end (whole frame numbers, start at least 1, end after start)" + unset},
        {"PSX_BENCH_WINDOW=1:-1", "PSX_BENCH_WINDOW: item \"-1\" of \"1:-1\" is not a whole frame number" + unset},
        {"PSX_LANG=xx", "PSX_LANG: \"xx\" is not en, ja, jp, fr, de, es, it or off" + unset},
        // Counts: the whole text, no sign where the range has none, nothing
        // wrapped past 64 bits.
        {"PSX_LOAD_SLOT=12", "PSX_LOAD_SLOT: \"12\"" + whole_0_11},
        {"PSX_LOAD_SLOT=-1", "PSX_LOAD_SLOT: \"-1\"" + whole_0_11},
        {"PSX_LOAD_SLOT=-0", "PSX_LOAD_SLOT: \"-0\"" + whole_0_11},
        {"PSX_LOAD_SLOT=-0x0", "PSX_LOAD_SLOT: \"-0x0\"" + whole_0_11},
        {"PSX_LOAD_SLOT=18446744073709551616", "PSX_LOAD_SLOT: \"18446744073709551616\"" + whole_0_11},
        {"PSX_LOAD_SLOT=+7", "PSX_LOAD_SLOT: \"+7\"" + whole_0_11},
        {"PSX_LOAD_SLOT= 7", "PSX_LOAD_SLOT: \" 7\"" + whole_0_11},
        {"PSX_LOAD_SLOT=7 ", "PSX_LOAD_SLOT: \"7 \"" + whole_0_11},
        {"PSX_LOAD_SLOT=7\n", "PSX_LOAD_SLOT: \"7\\n\"" + whole_0_11},
        {"PSX_LOAD_SLOT=1e3", "PSX_LOAD_SLOT: \"1e3\"" + whole_0_11},
        {"PSX_LOAD_SLOT=0x", "PSX_LOAD_SLOT: \"0x\"" + whole_0_11},
        {"PSX_LOAD_SLOT=\xEF\xBC\x97", "PSX_LOAD_SLOT: \"\xEF\xBC\x97\"" + whole_0_11},
        {"PSX_LOAD_SLOT=" + nines, "PSX_LOAD_SLOT: " + shown(nines) + whole_0_11},
        {"PSX_PRECISE_MARGIN=4294967296",
         "PSX_PRECISE_MARGIN: \"4294967296\" is not a whole number from 0 to 4294967295" + unset},
        {"PSX_NET_SESSION_ID=18446744073709551617",
         "PSX_NET_SESSION_ID: \"18446744073709551617\" is not a number of at most 32 bits" + unset},
        {"PSX_RB_SELFCHECK_SPAN=8x",
         "PSX_RB_SELFCHECK_SPAN: \"8x\" is not a whole number of no sign (clamped to 4 to 120)" + unset},
        // Decimals: compared exactly with their bounds, and clamped into them as the files clamp them.
        {"PSX_SCANLINE_STRENGTH=-0",
         "PSX_SCANLINE_STRENGTH: \"-0\" is not a decimal number (clamped to 0 to 1)" + unset},
        {"PSX_SCANLINE_STRENGTH=1.0000000000000001",
         "PSX_SCANLINE_STRENGTH: \"1.0000000000000001\" is clamped to 1 (the range is 0 to 1)"},
        {"PSX_SCANLINE_STRENGTH=1.5", "PSX_SCANLINE_STRENGTH: \"1.5\" is clamped to 1 (the range is 0 to 1)"},
        {"PSX_SCANLINE_STRENGTH=-0.25", "PSX_SCANLINE_STRENGTH: \"-0.25\" is clamped to 0 (the range is 0 to 1)"},
        // Clamped where their features clamp them, and said.
        {"PSX_RB_SELFCHECK_INTERVAL=30",
         "PSX_RB_SELFCHECK_INTERVAL: \"30\" is clamped to 120 (the range is 120 to 1000000)"},
        {"PSX_RB_SELFCHECK_SPAN=0x10000000000000008",
         "PSX_RB_SELFCHECK_SPAN: \"0x10000000000000008\" is clamped to 120 (the range is 4 to 120)"},
        {"PSX_RB_SELFCHECK_PRIME=9", "PSX_RB_SELFCHECK_PRIME: \"9\" is clamped to 4 (the range is 0 to 4)"},
        {"PSX_RB_SELFCHECK_MASH_RATE=0", "PSX_RB_SELFCHECK_MASH_RATE: \"0\" is clamped to 1 (the range is 1 to 100)"},
        {"PSX_RB_SELFCHECK_MASH_SEED=0",
         "PSX_RB_SELFCHECK_MASH_SEED: \"0\" is clamped to 1 (the range is 1 to 4294967295)"},
        {"PSX_RUNTIME_PERF_DIAG_MS=100",
         "PSX_RUNTIME_PERF_DIAG_MS: \"100\" is clamped to 250 (the range is 250 to 600000)"},
        {"PSX_FIBER_STACK_KB=100", "PSX_FIBER_STACK_KB: \"100\" is clamped to 256 (the range is 256 to 2097152)"},
        {"PSX_MIXED_STACK_KB=10", "PSX_MIXED_STACK_KB: \"10\" is clamped to 64 (the range is 64 to 2097152)"},
        {"PSX_RECURSION_LIMIT=" + nines,
         "PSX_RECURSION_LIMIT: " + shown(nines) + " is clamped to 2147483647 (the range is 32 to 2147483647)"},
        {"PSX_OVERLAY_IRQ_RATELIMIT=0",
         "PSX_OVERLAY_IRQ_RATELIMIT: \"0\" is clamped to 1 (the range is 1 to 4294967295)"},
    };
    std::vector<std::string> settings;
    for (const auto& c : cases) settings.push_back(c.var);
    const std::vector<ChildRun> runs = check_runs(v, settings);
    EXPECT_LE(runs.size(), 13u) << "the cases share their runs";
    const std::string err = all_errors(runs);
    for (const auto& c : cases) EXPECT_TRUE(has_line(err, "vandrel: " + c.line)) << c.var << "\n" << err.substr(0, 3000);
}

// What the check takes the features read as it read it: the clamped
// settings of the self-check, numbers and lists in the one notation ("010" is
// ten), and a slot past 64 bits that loads no slot 0.
TEST(ValueInventory, TheFeaturesReadTheValuesAsTheCheckTookThem) {
    const VandrelInstall v;
    const ChildRun r = v.run_then_signal(
        {"--game", DEMO_GAME_TOML, "--headless"}, SIGTERM,
        {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_INTERVAL=30", "PSX_RB_SELFCHECK_SPAN=0x10000000000000008",
         "PSX_RB_SELFCHECK_PRIME=9", "PSX_RB_SELFCHECK_MASH_RATE=0", "PSX_RB_SELFCHECK_MASH_SEED=0",
         "PSX_PARITY_TRACE=1", "PSX_PARITY_TCB=010", "PSX_PARITY_TRIGGER=0x10", "PSX_PARITY_WATCH=010,,0x20,",
         "PSX_LOAD_SLOT=18446744073709551616"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: selfcheck enabled interval=120 span=120 fault=0 prime=4 mash=0 rate=1 seed=1"))
        << r.err;
    EXPECT_TRUE(has_line(r.out, "vandrel: parity trace ARMED tcb=0x0000000A trigger=0x00000010 (2 watch)")) << r.out;
    EXPECT_EQ(r.out.find("PSX_LOAD_SLOT="), std::string::npos) << r.out;
}

// The keybinds.ini the window writes when there is none says where the keys
// are set: in that file (the program has no controls page).
TEST(ValueInventory, TheWrittenKeybindsSayWhereTheKeysAreSet) {
    REQUIRE_XVFB_DISPLAY(display);
    const VandrelInstall v;
    const std::string script = v.logs() + "/script.txt";
    put_text(script, "10 quit\n");
    const ChildRun r = v.run({"--game", DEMO_GAME_TOML, "--renderer", "software"},
                             {"DISPLAY=" + display, "VANDREL_TEST_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string written = read_file(v.in_inst("keybinds.ini"));
    EXPECT_NE(written.find("# The keys are set here: edit values and restart (the program has no controls page)."),
              std::string::npos)
        << written;
    EXPECT_EQ(written.find("launcher"), std::string::npos) << written;
}

// The values a key's rule takes as others than written are named: game.toml's
// clamps and fallbacks, and a manifest's lenient keys of another type (the
// package still loads, with the key's default).
TEST(ValueInventory, ValuesTakenAsOthersThanWrittenAreNamed) {
    const VandrelInstall v;
    put_text(v.in_work("game.toml"), std::string(k_inventory_game_toml) +
                                         "[video]\nscanline_strength = 1e3\n[controller]\np1_mode = \"turbo\"\n");
    std::string game = read_file(v.in_work("game.toml"));
    game.replace(game.find("[game]\n"), 7, "[game]\nplayers = 0\n");
    put_text(v.in_work("game.toml"), game);
    const std::string dir = v.in_inst("mods/packages/t.pkg/1.0.0");
    fs::create_directories(dir);
    put_text(dir + "/manifest.toml", "format_version = 5\nid = \"t.pkg\"\nversion = \"1.0.0\"\nname = \"N\"\n"
                                     "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n"
                                     "default_enabled = \"true\"\nhidden = 1\n");
    const ChildRun r = v.run({"--headless"});
    const std::string config = v.in_work("game.toml");
    for (const std::string& line :
         {"vandrel: " + config + ": not taken as written (each key's rule says what is taken): line 2: [game] players = "
                                 "0 taken as 1 (1 or 2 pads; a whole number outside is taken as the nearer); line 13: "
                                 "[video] scanline_strength = 1e3 taken as 1 (a decimal number from 0 to 1; one outside "
                                 "is taken as the nearer bound); line 15: [controller] p1_mode = \"turbo\" taken as "
                                 "analog (analog or digital, any letter case; another word is taken as analog)",
          "vandrel: " + dir + "/manifest.toml: not taken as written (each key's rule says what is taken): line 10: "
                              "default_enabled = \"true\" is not true or false, so it is taken as false; line 11: "
                              "hidden = 1 is not true or false, so it is taken as false"})
        EXPECT_TRUE(has_line(r.err, line)) << line << "\n" << r.err;
    EXPECT_EQ(r.err.find("mod package skipped"), std::string::npos) << r.err;
}

TEST(ValueInventory, HelpPrintsTheUsageAndEnds) {
    const VandrelInstall v;
    const ChildRun r = v.run({"--help"}, {"PSX_HEADLESS=1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("usage: vandrel [options] [BIOS image]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  --debug-port <port>"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("main() entered"), std::string::npos) << r.err;
}

}  // namespace
