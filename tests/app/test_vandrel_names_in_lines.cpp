// Names of keys, tables and values that would break a line or hide what was
// written (an escape sequence, a line feed that would start a forged line, a
// right-to-left override), in every file the program reads at start-up, all
// through the real program: each reader's line about an unknown key, table or
// value stays one line, shows the name escaped, and no byte of it reaches the
// terminal raw.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/value_text.h"
#include "tests/app/demo_game_folder.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"

namespace names_in_lines {

void put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(write_file(path, text)) << path;
}

const char* const k_forged = "vandrel: FORGED";

// The name as a TOML basic string writes it, quotes included.
std::string toml_string(const std::string& name) {
    std::string out = "\"";
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '\n') out += "\\n";
        else if (c == 0x1B) out += "\\u001B";
        else if (name.compare(i, 3, "\xE2\x80\xAE") == 0) out += "\\u202E", i += 2;
        else out += static_cast<char>(c);
    }
    return out + "\"";
}

// One file the program reads: where it lies, its text holding the name as an
// unknown key, an unknown table and a value its key does not take (in
// mods/state.toml, options the package does not have, one holding the name as
// its value), and the pieces its lines must show. A file of lines cannot hold a line feed in a
// name; the window's files are read only as the window opens.
struct NamedFile {
    const char* kind;
    bool lines;
    bool window;
    std::function<std::string(const VandrelInstall&)> path;
    std::function<std::string(const std::string& name)> text;  // the table's name is "t" and the name
    std::function<std::vector<std::string>(const std::string& shown)> pieces;
};

std::string demo_game(const std::string& toml, const std::string& table) {
    std::string game = read_file(DEMO_GAME_TOML);
    const size_t runtime = game.find("\n[runtime]\n");
    const size_t speed = game.find("disc_speed = \"1x\"");
    EXPECT_TRUE(runtime != std::string::npos && speed != std::string::npos && speed > runtime) << game;
    // A disc speed of no word is taken as 1x and named: the start goes on.
    game.replace(speed, 17, "disc_speed = " + toml);
    game.insert(runtime + 11, toml + " = 1\n");
    return game + "\n[" + table + "]\nx = 1\n";
}

const std::vector<NamedFile>& named_files() {
    static const std::vector<NamedFile> files = {
        {"settings.toml", false, false, [](const VandrelInstall& v) { return v.in_inst("settings.toml"); },
         [](const std::string& n) {
             const std::string t = toml_string(n), tt = toml_string("t" + n);
             return t + " = 1\n[" + tt + "]\nx = 1\n[video]\n" + t + " = 1\nrenderer = " + t + "\n";
         },
         [](const std::string& s) {
             return std::vector<std::string>{": " + s + "; ", "; [t" + s + "]", "[video] " + s,
                                             "[video] renderer = \"" + s + "\""};
         }},
        {"game.toml", false, false, [](const VandrelInstall& v) { return v.in_work("game.toml"); },
         [](const std::string& n) {
             return demo_game(toml_string(n), toml_string("t" + n));
         },
         [](const std::string& s) {
             return std::vector<std::string>{"[runtime] " + s, "[t" + s + "]", "disc_speed = \"" + s + "\""};
         }},
        {"game_options.toml", false, false, [](const VandrelInstall& v) { return v.in_work("game_options.toml"); },
         [](const std::string& n) {
             const std::string t = toml_string(n), tt = toml_string("t" + n);
             return "[[option]]\nname = \"lv\"\naddr = \"80090100\"\nsize = 1\n" + t + " = 1\n[[option]]\nname = "
                    "\"bad\"\naddr = " + t + "\nsize = 1\n[" + tt + "]\nx = 1\n";
         },
         [](const std::string& s) {
             return std::vector<std::string>{"[option] " + s, "[t" + s + "]", "addr: \"" + s + "\""};
         }},
        {"the game's options file", true, false, [](const VandrelInstall& v) { return v.in_inst("VNDR-00001.options"); },
         [](const std::string& n) { return "format_version=1\n" + n + "=3\nlv=" + n + "\n"; },
         [](const std::string& s) { return std::vector<std::string>{"line 2: \"" + s + "\"", "lv = \"" + s + "\""}; }},
        {"a mod manifest", false, false,
         [](const VandrelInstall& v) { return v.in_inst("mods/packages/t.pkg/1.0.0/manifest.toml"); },
         [](const std::string& n) {
             const std::string t = toml_string(n), tt = toml_string("t" + n);
             return "format_version = 1\nid = \"t.pkg\"\nversion = \"1.0.0\"\nname = \"N\"\n" + t +
                    " = 1\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = " + t +
                    "\n[" + tt + "]\nx = 1\n";
         },
         [](const std::string& s) {
             return std::vector<std::string>{"manifest." + s + "; ", "manifest.t" + s, "default_enabled = \"" + s + "\""};
         }},
        {"mods/state.toml", false, false, [](const VandrelInstall& v) { return v.in_inst("mods/state.toml"); },
         [](const std::string& n) {
             const std::string t = toml_string(n), tt = toml_string("t" + n);
             return "format_version = 2\n[[feature]]\npackage_id = \"t.pkg\"\nid = \"f\"\nenabled = true\n"
                    "[feature.values]\n" + t + " = 3\n" + tt + " = " + t + "\n";
         },
         [](const std::string& s) {
             return std::vector<std::string>{"has no option \"" + s + "\"", "\"t" + s + "\" = \"" + s + "\""};
         }},
        {"config.ini", true, false, [](const VandrelInstall& v) { return v.in_inst("config.ini"); },
         [](const std::string& n) {
             return "[keymap]\n" + n + " = F1\nFullscreen = " + n + "\n[t" + n + "]\nx = 1\n";
         },
         [](const std::string& s) {
             return std::vector<std::string>{"[keymap] " + s + " at line 2", "[t" + s + "] at line 4",
                                             "Fullscreen = \"" + s + "\" names no key: \"" + s + "\""};
         }},
        {"keybinds.ini", true, true, [](const VandrelInstall& v) { return v.in_inst("keybinds.ini"); },
         [](const std::string& n) {
             return "[player1]\n" + n + " = X\ncross = " + n + "\n[t" + n + "]\nx = 1\n";
         },
         [](const std::string& s) {
             return std::vector<std::string>{"[player1] " + s + " at line 2", "[t" + s + "] at line 4",
                                             "cross = \"" + s + "\" names no key: \"" + s + "\""};
         }},
        {"input.ini", true, true, [](const VandrelInstall& v) { return v.in_inst("input.ini"); },
         [](const std::string& n) {
             return "[mapping]\n" + n + " = a\ncross = " + n + "\n[t" + n + "]\nx = 1\n";
         },
         [](const std::string& s) {
             return std::vector<std::string>{"[mapping] " + s + " at line 2", "[t" + s + "] at line 4",
                                             "cross = \"" + s + "\" names no control: \"" + s + "\""};
         }},
    };
    return files;
}

// Every piece in a line of the file's own, every line one line, no raw byte
// of the name.
void expect_named(const ChildRun& r, const VandrelInstall& v, const NamedFile& f, const std::string& name,
                  const std::string& what) {
    const std::string all = r.out + r.err;
    const std::string path = f.path(v);
    for (const std::string& piece : f.pieces(value_shown(name))) {
        bool found = false;
        for (const std::string& line : lines_of(r.err)) found |= line.find(path) != std::string::npos && line.find(piece) != std::string::npos;
        EXPECT_TRUE(found) << what << ": no line of " << f.kind << " shows " << piece << "\n" << r.err.substr(0, 6000);
    }
    for (const std::string& line : lines_of(all)) EXPECT_NE(line.rfind(k_forged, 0), 0u) << what << "\n" << all;
    EXPECT_EQ(all.find('\x1B'), std::string::npos) << what;
    EXPECT_EQ(all.find("\xE2\x80\xAE"), std::string::npos) << what;
}

const std::vector<std::string>& hostile_names() {
    static const std::vector<std::string> names = {"e\x1B[2Jz", std::string("n\n") + k_forged + "-key", "r\xE2\x80\xAEz"};
    return names;
}

// The files read before the disc, all in one run of the demo, a run for each name.
TEST(VandrelNamesInLines, EveryStartUpFileNamesItsUnknownKeysTablesAndValuesEscaped) {
    for (const std::string& name : hostile_names()) {
        const VandrelInstall v;
        write_demo_game_folder(v, "game.toml", read_file(DEMO_GAME_TOML));
        std::vector<const NamedFile*> written;
        for (const NamedFile& f : named_files()) {
            if (f.window || (f.lines && name.find('\n') != std::string::npos)) continue;
            put(f.path(v), f.text(name));
            written.push_back(&f);
        }
        const ChildRun r = v.run_then_signal({"--headless"}, SIGTERM);
        EXPECT_EQ(r.status, 0) << value_shown(name) << "\n" << r.err.substr(0, 6000);
        for (const NamedFile* f : written) expect_named(r, v, *f, name, std::string(f->kind) + " " + value_shown(name));
    }
}

// The input files, read as the window opens: the demo in a window of the
// test display, closed by its script a few frames in.
TEST(VandrelNamesInLines, TheWindowsInputFilesNameTheirUnknownKeysTablesAndValuesEscaped) {
    const std::string display = XvfbDisplay::name();
    if (display.empty()) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") ADD_FAILURE() << "no X display could be started (Xvfb)";
        GTEST_SKIP() << "no Xvfb";
    }
    for (const std::string& name : hostile_names()) {
        if (name.find('\n') != std::string::npos) continue;  // no line of these files holds one
        const VandrelInstall v;
        for (const NamedFile& f : named_files())
            if (f.window) put(f.path(v), f.text(name));
        const std::string script = v.logs() + "/script.txt";
        put(script, "10 quit\n");
        const ChildRun r = v.run({"--game", DEMO_GAME_TOML, "--renderer", "software"},
                                 {"DISPLAY=" + display, "VANDREL_TEST_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy"});
        EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
        for (const NamedFile& f : named_files())
            if (f.window) expect_named(r, v, f, name, std::string(f.kind) + " " + value_shown(name));
    }
}

}  // namespace names_in_lines
