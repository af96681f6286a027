// Whole runs of the real program, and of the runner, from a folder whose name
// would forge a line and hide what was written: a line feed before a line of
// the program's own, an escape sequence, a C1 control, a right-to-left
// override, a zero-width space, format characters that show nothing (an
// Arabic number sign, an interlinear annotation, a hieroglyph joiner), a line
// separator and bytes that are no UTF-8. Every option and
// setting that names a path names one under it (the game, the disc, the BIOS,
// the memory cards and their folder, the state folder with old state files,
// mod packages and versions, the bezel artwork a mod selects, the capture
// store). The runs play to their end; every line of standard output and error
// begins with one of the program's heads, no line is forged, no byte that
// breaks, steers or hides a line reaches the terminal, and the lines that name
// the paths show them escaped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_packages.h"
#include "platform/value_text.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"

namespace hostile_runs {

namespace fs = std::filesystem;

const char* const k_forged = "vandrel: savestate: LOADED slot 3";
// What a TOML text can hold (settings name paths under it) ...
const std::string k_text_name = std::string("t\n") + k_forged +
                                " \x1B[2J \xC2\x85 \xE2\x80\xAE \xE2\x80\x8B \xD8\x80 \xEF\xBF\xBB \xF0\x93\x90\xB0 \xE2\x80\xA8";
// ... and the same with bytes that are no UTF-8 (the command line, the
// environment and the folder of the program take any bytes).
const std::string k_byte_name = std::string("b\n") + k_forged +
                                " \x1B[2J \xC2\x85 \xE2\x80\xAE \xE2\x80\x8B \xD8\x80 \xEF\xBF\xBB \xF0\x93\x90\xB0 \xE2\x80\xA8 \xFF\xFE";

// The heads the lines of the program and the runner begin with.
const char* const k_heads[] = {"vandrel: ",   "vandrel runtime: ", "[xlate] ",   "[Keybinds] ",
                               "savestate: ", "boot_state: ",      "guestrun: ", "usage: guestrun "};

// The first thing in `text` that would break, steer or hide a line, or "":
// a control character other than the line feed, DEL, a C1 control, a byte
// that is no UTF-8, a line or paragraph separator, a direction control or a
// zero-width character. Decoded here, not by the helper under test.
std::string first_unsafe(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const unsigned c = p[i];
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; n && k < n; ++k) {
            if (i + k >= text.size() || (p[i + k] & 0xC0) != 0x80) n = 0;
            else cp = cp << 6 | (p[i + k] & 0x3F);
        }
        const bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
        const auto at = [&] { return " at byte " + std::to_string(i) + " of\n" + text; };
        if (!n || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return "a byte that is no UTF-8" + at();
        if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp < 0xA0)) return "control " + std::to_string(cp) + at();
        if (cp == 0x2028 || cp == 0x2029 || cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) ||
            (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF ||
            (cp >= 0x0600 && cp <= 0x0605) || (cp >= 0xFFF9 && cp <= 0xFFFB) || (cp >= 0x13430 && cp <= 0x1343F))
            return "U+" + hex8(cp).substr(4) + at();
        i += n;
    }
    return "";
}

bool has_head(const std::string& line) {
    for (const char* head : k_heads)
        if (line.rfind(head, 0) == 0) return true;
    return false;
}

// Every line of the run: a head, no forged line, nothing unsafe; and each of
// `named` stands in a line (the paths in them as value_shown shows them).
void expect_lines(const ChildRun& r, const std::vector<std::string>& named, const std::string& what,
                  bool json_out = false) {
    for (const std::string* stream : {&r.out, &r.err}) {
        if (json_out && stream == &r.out) continue;  // the runner's summary: JSON, checked for bytes below
        for (const std::string& line : lines_of(*stream)) {
            EXPECT_TRUE(has_head(line)) << what << ": a line with no head: " << value_quote(line);
            EXPECT_NE(line.rfind(k_forged, 0), 0u) << what << ": a forged line";
        }
    }
    EXPECT_EQ(first_unsafe(r.out), "") << what << " (standard output)";
    EXPECT_EQ(first_unsafe(r.err), "") << what << " (standard error)";
    const std::string all = r.out + r.err;
    for (const std::string& text : named)
        EXPECT_NE(all.find(text), std::string::npos) << what << ": no line holds\n" << text << "\nin\n" << all;
}

std::string shown(const fs::path& p) { return value_shown(p); }

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(write_file(path.string(), text)) << value_shown(path);
}

// The TOML text of a path (under k_text_name: UTF-8 only).
std::string toml_text(const fs::path& p) {
    std::string t = "\"";
    for (const unsigned char c : p.string()) {
        if (c == '\n') t += "\\n";
        else if (c == 0x1B) t += "\\u001B";
        else if (c == '"' || c == '\\') t += std::string("\\") + static_cast<char>(c);
        else t += static_cast<char>(c);
    }
    return t + "\"";
}

// The value of `key = "..."` in a TOML text.
std::string toml_value(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + " = ");
    const size_t from = text.find_first_of("\"", at) + 1;
    return text.substr(from, text.find('"', from) - from);
}

// The program beside its BIOS and mods in <hostile>/inst, the demo's game
// folder with its executable and disc in <hostile>/work, the runs' state in
// <hostile>/state; settings name paths in the second folder, <text>.
class HostileFolders : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(inst() / "bios");
        fs::create_directories(m_logs.path());
        fs::copy_file(VANDREL_EXE, inst() / "vandrel");
        fs::copy_file(VANDREL_BIOS_ROM, inst() / "bios/openbios.bin");
        const std::string demo = read_file(DEMO_GAME_TOML);
        const fs::path demo_dir = fs::path(DEMO_GAME_TOML).parent_path();
        fs::create_directories(work() / "disc");
        fs::create_directories(work() / "translations");
        fs::copy_file(toml_value(demo, "exe"), work() / "demo.exe");
        for (const char* f : {"demo.cue", "demo.bin"})
            fs::copy_file(fs::path(DEMO_CUE).parent_path() / f, work() / "disc" / f);
        fs::copy_file(demo_dir / ".gitignore", work() / ".gitignore");
        fs::copy_file(DEMO_TRANSLATION, work() / "translations/demo.toml");
        // The demo's game.toml naming the copies, with the capture store and its history.
        std::string game = demo;
        const auto set_line = [&](const std::string& head, const std::string& line) {
            const size_t at = game.find("\n" + head) + 1;
            game.replace(at, game.find('\n', at) - at, line);
        };
        set_line("exe = ", "exe = \"demo.exe\"");
        set_line("discs = ", "discs = [\"disc/demo.cue\"]");
        set_line("[runtime]", "[runtime]\noverlay_cache = true\noverlay_capture_history = true\n"
                              "overlay_capture_persist_dir = \"hist\"");
        put(work() / "game.toml", game);
        put(work() / "game_options.toml", "[[option]]\nname = \"sound\"\naddr = \"80090104\"\nsize = 1\n");
        // Save states of the older flat layout, and a slot file a killed run left half written.
        put(state() / "state_80010000_slot01.pst", "BXSP");
        put(state() / "openbios/state_80010000_slot02.pst.tmp0000abcd", "x");
        const utimbuf old{1000000, 1000000};
        utime((state() / "openbios/state_80010000_slot02.pst.tmp0000abcd").c_str(), &old);
        // Artwork a mod's bezel shows, and the disc the settings name.
        fs::create_directories(text() / "art");
        fs::copy_file(VANDREL_ICON, text() / "art/frame.png");
        fs::create_directories(text() / "disc");
        for (const char* f : {"demo.cue", "demo.bin"}) fs::copy_file(work() / "disc" / f, text() / "disc" / f);
        fs::create_directories(text() / "cards");
    }

    // A mod that recolours the demo and one that frames it with the artwork.
    void install_mods() {
        put(inst() / "mods/packages/frame/1.0.0/manifest.toml",
            "format_version = 5\nid = \"frame\"\nversion = \"1.0.0\"\nname = \"Frame\"\n[[target]]\n"
            "game_id = \"VNDR-00001\"\n[[feature]]\nid = \"bezel\"\nname = \"Bezel\"\ndefault_enabled = true\n"
            "[[resource]]\nfeature = \"bezel\"\nid = \"artwork\"\nlabel = \"Artwork\"\n"
            "[[plugin]]\nfeature = \"bezel\"\nid = \"psx.bezel\"\n");
        VandrelV4::ModPackageManager catalogue(inst() / "mods");
        std::string id, version, error;
        ASSERT_TRUE(catalogue.install_archive(fs::path(DEMO_MODS_DIR) / "demo-tint.zip", &id, &version, &error))
            << error;
        ASSERT_TRUE(catalogue.scan(&error)) << error;
        ASSERT_TRUE(catalogue.set_feature_enabled("demo-tint", "tint", true, &error)) << error;
        ASSERT_TRUE(catalogue.set_feature_resource_path("frame", "bezel", "artwork", art(), &error)) << error;
        ASSERT_TRUE(catalogue.save_state(&error)) << error;
    }

    ChildRun run(const std::vector<std::string>& args, std::vector<std::string> env = {}) const {
        env.push_back("PSX_OVERLAY_CAPTURES=" + (base() / "caps/overlay_captures.json").string());
        ChildProcess c = child_start(work().string(), m_logs.path(), (inst() / "vandrel").string(), args, env);
        return child_finish(&c);
    }

    fs::path base() const { return fs::path(m_root.path()) / k_byte_name; }
    fs::path text() const { return fs::path(m_root.path()) / k_text_name; }
    fs::path inst() const { return base() / "inst"; }
    fs::path work() const { return base() / "work"; }
    fs::path state() const { return base() / "state"; }
    fs::path art() const { return text() / "art/frame.png"; }
    std::string logs() const { return m_logs.path(); }

    // The lines every run of the game folder has.
    std::vector<std::string> every_run() const {
        return {
            "vandrel: loaded game config " + shown(work() / "game.toml") + " (",
            "vandrel: additive overlay capture store = " + shown(base() / "caps/overlay_captures.json") + " (",
            "vandrel: durable overlay capture history enabled (" +
                shown(base() / "caps/overlay_captures.addendum.jsonl") + "; immutable dir=" + shown(work() / "hist") +
                ")\n",
            "vandrel: tcc tier active but no bundled toolchain at " + shown(inst() / "overlay_toolchain") + " (",
            "vandrel runtime: loading BIOS from " + shown(inst() / "bios/openbios.bin") + "\n",
            " file(s) in " + shown(work() / "translations") + " (lang=",
        };
    }

private:
    TempDir m_root, m_logs;
};

TEST_F(HostileFolders, EveryLineOfAWholeRunIsOneLineAndShowsTheNamesEscaped) {
    install_mods();
    // The command line names the paths.
    {
        const ChildRun r =
            run({"--game", (work() / "game.toml").string(), "--disc", (work() / "disc/demo.bin").string(),
                 "--memcard-dir", state().string(), "--bios", (work() / "no-bios.bin").string(), "--headless"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has_line(r.out, "vandrel runtime: execution completed, PC=0x00000000")) << r.out;
        std::vector<std::string> named = every_run();
        for (const std::string& line : std::vector<std::string>{
                 "vandrel: CLI writable-state directory = " + shown(state()) + "\n",
                 "vandrel: game options persistence armed (1 field(s)) -> " + shown(state() / "VNDR-00001.options") +
                     "\n",
                 "vandrel: BIOS path " + shown(work() / "no-bios.bin") + " is ignored",
                 "vandrel: memory card 1: created " + shown(state() / "card1.mcd") + "\n",
                 "vandrel: memory card 2: created " + shown(state() / "card2.mcd") + "\n",
                 "migrated 1 legacy .pst (skipped 0) under " + shown(state()) + "\n",
                 "vandrel: removed 1 unfinished save-state file(s) left in " + shown(state() / "openbios") + " by",
                 "vandrel: mod selected bezel artwork " + shown(art()) + "\n",
                 "vandrel: applied mod plan ",
             })
            named.push_back(line);
        expect_lines(r, named, "the command line's paths");
    }
    // A window (under a virtual display), with the bezel's artwork, the keys
    // and the test script that ends the run, all under the folder.
    const std::string display = XvfbDisplay::name();
    if (!display.empty()) {
        const fs::path script = base() / "script.txt";
        put(script, "30 quit\n");
        const ChildRun r =
            run({"--game", (work() / "game.toml").string(), "--memcard-dir", state().string()},
                {"DISPLAY=" + display, "VANDREL_TEST_SCRIPT=" + script.string(), "SDL_AUDIODRIVER=dummy"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> named = every_run();
        named.push_back("[Keybinds] Wrote " + shown(inst() / "keybinds.ini") + "\n");
        named.push_back("vandrel: bezel artwork 64x64 from " + shown(art()) + "\n");
        expect_lines(r, named, "a window");
    } else if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") {
        ADD_FAILURE() << "no X display could be started (Xvfb)";
    }
    // The settings name the paths; a package's version folder is not its version.
    {
        fs::rename(inst() / "mods/packages/demo-tint/1.0.0", inst() / "mods/packages/demo-tint/9.9.9");
        put(inst() / "settings.toml",
            "[memcard]\ndir = " + toml_text(text() / "state") + "\ncard1 = " + toml_text(text() / "cards/one.mcd") +
                "\ncard2 = " + toml_text(text() / "cards/two.mcd") + "\n[disc]\npath = " +
                toml_text(text() / "disc/demo.cue") + "\n[bios]\npath = " + toml_text(text() / "no-bios.bin") + "\n");
        const ChildRun r = run({"--game", (work() / "game.toml").string(), "--headless"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has_line(r.out, "vandrel runtime: execution completed, PC=0x00000000")) << r.out;
        std::vector<std::string> named = every_run();
        for (const std::string& line : std::vector<std::string>{
                 "vandrel: mods unavailable: package path does not match manifest id/version: " +
                     shown(inst() / "mods/packages/demo-tint/9.9.9/manifest.toml") + "\n",
                 "vandrel: game options persistence armed (1 field(s)) -> " +
                     shown(text() / "state/VNDR-00001.options") + "\n",
                 "vandrel: BIOS path " + shown(text() / "no-bios.bin") + " is ignored",
                 "vandrel: memory card 1: created " + shown(text() / "cards/one.mcd") + "\n",
                 "vandrel: memory card 2: created " + shown(text() / "cards/two.mcd") + "\n",
             })
            named.push_back(line);
        expect_lines(r, named, "the settings' paths");
    }
}

// The runner: a whole run whose files all lie under the folder, and the
// refusals that name them.
TEST_F(HostileFolders, EveryLineOfTheRunnerIsOneLineAndShowsTheNamesEscaped) {
    const fs::path rom = base() / "rom.bin", summary = base() / "out/summary.json";
    fs::copy_file(VANDREL_BIOS_ROM, rom);
    fs::create_directories(base() / "out");
    const auto runner = [&](const std::vector<std::string>& args) {
        ChildProcess c = child_start(work().string(), logs(), GUESTRUN, args);
        return child_finish(&c);
    };
    const ChildRun whole =
        runner({"--bios", rom.string(), "--disc", (work() / "disc/demo.cue").string(), "--summary", summary.string(),
                "--dump-ram", (base() / "out/ram.bin").string(), "--state-dir", state().string(), "--frames", "600"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_TRUE(file_exists(summary.string()));
    expect_lines(whole, {}, "a whole run of the runner", true);

    put(base() / "short.rom", std::string(1000, '\0'));
    const struct {
        std::vector<std::string> args;
        std::string says;
    } refused[] = {
        {{"--bios", rom.string(), k_byte_name}, "guestrun: unknown argument " + value_quote(k_byte_name) + "\n"},
        {{"--bios", (base() / "short.rom").string()},
         "guestrun: BIOS image " + shown(base() / "short.rom") + " is 1000 bytes, not 524288\n"},
        {{"--bios", (base() / "absent.rom").string()},
         "guestrun: cannot open BIOS image " + shown(base() / "absent.rom")},
        {{"--bios", rom.string(), "--disc", (base() / "absent.cue").string()},
         "guestrun: cannot mount disc image " + shown(base() / "absent.cue") + "\n"},
        {{"--bios", rom.string(), "--exe", (base() / "absent.exe").string()},
         "guestrun: cannot use executable " + shown(base() / "absent.exe") + ": "},
        {{"--bios", rom.string(), "--disc", (work() / "disc/demo.cue").string(), "--frames", "5", "--summary",
          (base() / "none/summary.json").string()},
         "guestrun: cannot write the summary to " + shown(base() / "none/summary.json") + "\n"},
    };
    for (const auto& c : refused) expect_lines(runner(c.args), {c.says}, c.says, true);
}

}  // namespace hostile_runs
