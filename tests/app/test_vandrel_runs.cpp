// Runs of the real program that start the guest: what the command line, the
// environment and game.toml change, read back from the program's output and
// its PSX_RUN_REPORT.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "tests/app/demo_game_folder.h"
#include "tests/app/vandrel_install.h"
#include "tests/disc/disc_fixture.h"
#include "tests/testkit/process_end.h"

namespace {

const char* k_started = "vandrel runtime: executing from PC=0xBFC00000";

std::string quoted(const std::string& text) {
    std::string q = "\"";
    q += text;
    q += '"';
    return q;
}

// The "cpu" object of a last-run report, and its members as quoted text.
std::string report_cpu(const std::string& report) {
    const size_t at = report.find("\"cpu\": {");
    return at == std::string::npos ? std::string() : report.substr(at + 7, report.find('}', at) - at - 6);
}
std::string cpu_member(const std::string& cpu, const std::string& name) {
    const size_t at = cpu.find("\"" + name + "\":");
    return at == std::string::npos ? "(missing " + name + ")" : cpu.substr(at + name.size() + 3, 12);
}
std::string cpu_gpr(const std::string& cpu, int r) {
    const size_t at = cpu.find("\"gpr\":[");
    return at == std::string::npos ? "(missing gpr)" : cpu.substr(at + 7 + 13 * r, 12);
}

// Options the program does not have are named, with the ones it has, and
// passed over; a value option standing last is named and passed over.
TEST(VandrelRuns, UnknownOptionsAreNamedAndLoneOnesIgnored) {
    VandrelInstall v;
    const std::string report = v.logs() + "/report.json";
    ChildRun r = v.run_then_signal({"--frobnicate", "-x", "--launcher", "--debug-port", "9999", "--renderer"}, SIGTERM,
                                   {"PSX_RUN_REPORT=" + report});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.out, k_started)) << r.out;
    EXPECT_TRUE(has_line(r.out, "vandrel: headless frontend enabled"));
    const std::string options =
        " is ignored; the options are: --bios <path>, --game <path>, --disc <path>, --debug-port <port>, "
        "--memcard-dir <dir>, --renderer software|opengl|vulkan, --window-title <text>, --launcher, --no-launcher, "
        "--headless, --netplay, --net-slot <n>, --net-input-player <n>, --net-bind <address>, --net-peer <address>, "
        "--net-delay <frames>, --net-session-id <n>, and a BIOS image path\n";
    EXPECT_EQ(r.err, "vandrel: main() entered\nvandrel: unknown option \"--frobnicate\"" + options +
                         "vandrel: unknown option \"-x\"" + options +
                         "vandrel: --renderer stands last with no value after it; the option is ignored\n");
    const std::string text = read_file(report);
    EXPECT_EQ(report_field(text, "renderer"), "1");
    EXPECT_EQ(report_field(text, "headless"), "1");
    EXPECT_EQ(report_field(text, "vblank_cycles"), "564480");
}

TEST(VandrelRuns, ASecondPositionalArgumentIsReported) {
    VandrelInstall v;
    ChildRun r = v.run_then_signal({"a.bin", "b.bin", "--renderer", "metal"}, SIGTERM);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: ignoring unexpected positional argument after BIOS selection: \"b.bin\""));
    EXPECT_TRUE(has_line(r.err, "vandrel: --renderer \"metal\" is not software, opengl or vulkan; the renderer is left as it was"))
        << r.err;
    EXPECT_TRUE(has_line(r.out, k_started));
}

TEST(VandrelRuns, ExitHaltOnlyWhenSetAndNotZero) {
    struct Case {
        const char* value;
        int status;
    } cases[] = {{"0", 0}, {"", 0}, {"1", 1}, {"yes", 0}};  // "yes" is no switch: refused, it counts as unset
    for (const Case& c : cases) {
        VandrelInstall v;
        ChildRun r = v.run({"--disc", DEMO_CUE}, {std::string("PSX_EXIT_HALT=") + c.value});
        EXPECT_EQ(r.status, c.status) << c.value << "\n" << r.err;
        EXPECT_TRUE(file_exists(v.in_work("psx_cps_exit_trace.json"))) << c.value;
        // The game's own end is no fault: the halt names it, and no line says FATAL.
        const bool halted = has_line(
            r.err, "vandrel: the game's program ran to its end (top-level dispatch returned PC=0x00000000); "
                   "PSX_EXIT_HALT holds the machine for the debug server, which is not listening (--debug-port), so "
                   "the run ends as a halt, status 1");
        EXPECT_EQ(halted, c.status == 1) << c.value << "\n" << r.err;
        EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << c.value << "\n" << r.err;
        EXPECT_EQ(has_line(r.out, "vandrel runtime: execution completed, PC=0x00000000"), c.status == 0) << c.value;
        if (c.status != 0) continue;
        // The exit handlers' report, written after SDL_main returned, holds the
        // CPU record the run ended with, as the exit trace took it before.
        const std::string trace = read_file(v.in_work("psx_cps_exit_trace.json"));
        const std::string cpu = report_cpu(read_file(v.in_work("psx_last_run_report.json")));
        EXPECT_EQ(cpu_member(cpu, "pc"), report_field(trace, "final_pc")) << cpu;
        EXPECT_EQ(cpu_gpr(cpu, 31), report_field(trace, "final_ra")) << cpu;
        EXPECT_EQ(cpu_gpr(cpu, 29), report_field(trace, "final_sp")) << cpu;
    }
}

// The demo disc played by the program, from cue/bin and from CHD, ends where
// the runner ends on the same disc: same frames, same VRAM and RAM. The runner
// inserts no memory cards, so the program here runs without them too (with a
// card the demo would read it at start and note what it found); nor does it
// translate, so the demo's game.toml plays with translation off (PSX_LANG).
TEST(VandrelRuns, DemoDiscPlaysAsTheRunnerPlaysIt) {
    VandrelInstall v;
    ASSERT_TRUE(write_file(v.in_inst("settings.toml"), "[memcard]\nenable1 = false\nenable2 = false\n"));
    ChildProcess g = child_start(v.work(), v.logs(), GUESTRUN,
                                 {"--bios", VANDREL_BIOS_ROM, "--disc", DEMO_CUE, "--summary", v.logs() + "/sum.json"});
    ChildRun gr = child_finish(&g);
    ASSERT_EQ(gr.status, 0) << gr.err;
    const RunSummary sum = summary_read(v.logs() + "/sum.json");
    ASSERT_EQ(sum.string("exit_reason"), "returned");
    const std::vector<std::vector<std::string>> runs = {
        {"--game", DEMO_GAME_TOML, "--headless"}, {"--disc", DEMO_CUE}, {"--disc", DEMO_CHD}};
    for (const auto& args : runs) {
        const std::string report = v.logs() + "/report.json";
        ChildRun r = v.run(args, {"PSX_RUN_REPORT=" + report, "PSX_LANG=off"});
        EXPECT_EQ(r.status, 0) << args[1] << "\n" << r.err;
        EXPECT_TRUE(has_line(r.out, "vandrel runtime: execution completed, PC=0x00000000")) << r.out;
        const std::string text = read_file(report);
        EXPECT_EQ(report_field(text, "frames"), std::to_string(sum.number("vblanks"))) << args[1];
        EXPECT_EQ(report_field(text, "vram_crc32"), quoted(sum.string("vram_crc32"))) << args[1];
        EXPECT_EQ(report_field(text, "ram_crc32"), quoted(sum.string("ram_crc32"))) << args[1];
        EXPECT_EQ(report_field(text, "has_disc"), "1");
    }
}

// settings.example.toml copied whole beside the program changes nothing: the
// demo starts with the choices it makes without settings (the BIOS, the
// renderer, the disc, the memory cards beside the executable), makes the same
// files and ends alike.
TEST(VandrelRuns, TheSettingsExampleCopiedWholeChangesNothing) {
    struct Start {
        std::vector<std::string> lines;  // up to the guest's start, the install's folders as names
        std::string end;
        std::set<std::string> files;
    } starts[2];
    for (int copied = 0; copied < 2; ++copied) {
        VandrelInstall v;
        if (copied) {
            ASSERT_TRUE(write_file(v.in_inst("settings.toml"), read_file(VANDREL_SETTINGS_EXAMPLE)));
        }
        const std::string report = v.logs() + "/report.json";
        const ChildRun r = v.run({"--game", DEMO_GAME_TOML, "--headless"}, {"PSX_RUN_REPORT=" + report});
        ASSERT_EQ(r.status, 0) << r.err;
        Start& s = starts[copied];
        for (std::string line : lines_of(r.out)) {
            if (line == k_started) break;
            for (const auto& [folder, name] : {std::pair{v.inst(), "INST"}, std::pair{v.work(), "WORK"}})
                for (size_t at; (at = line.find(folder)) != std::string::npos;) line.replace(at, folder.size(), name);
            s.lines.push_back(line);
        }
        const std::string text = read_file(report);
        for (const char* key : {"frames", "vram_crc32", "ram_crc32"}) s.end += report_field(text, key) + " ";
        for (const auto& [path, what] : v.disk())
            if (path != "inst/settings.toml" && fs::path(path).filename().string().rfind("psx_", 0) != 0)
                s.files.insert(path);
    }
    EXPECT_EQ(starts[1].lines, starts[0].lines);
    EXPECT_EQ(starts[1].end, starts[0].end);
    EXPECT_EQ(starts[1].files, starts[0].files);
    EXPECT_TRUE(starts[1].files.count("inst/card1.mcd"));
}

// An interrupt or termination signal while the guest runs (the BIOS idles
// with an empty drive) ends the program in order: status 0, the cards in
// place, the end of the run reported.
TEST(VandrelRuns, InterruptAndTerminationEndTheRunInOrder) {
    for (int signo : {SIGINT, SIGTERM}) {
        VandrelInstall v;
        const std::string report = v.logs() + "/report.json";
        ChildRun r = v.run_then_signal({"--memcard-dir", v.in_work("saves")}, signo, {"PSX_RUN_REPORT=" + report});
        EXPECT_EQ(r.status, 0) << signo << "\n" << r.err;
        EXPECT_TRUE(has_line(r.out, k_started));
        EXPECT_EQ(read_file(v.in_work("saves/card1.mcd")).size(), 131072u);
        EXPECT_EQ(read_file(v.in_work("saves/card2.mcd")).size(), 131072u);
        EXPECT_NE(read_file(report).find("\"end\": {\"frames\": "), std::string::npos) << signo;
        EXPECT_NE(read_file(v.in_work("psx_last_run_report.json"))
                      .find(signo == SIGINT ? "\"exit_origin\": \"sigint\"" : "\"exit_origin\": \"sigterm\""),
                  std::string::npos);
    }
}

// A termination asked for while the start-up reads a large translation table
// (180,000 entries, 7.7 MB) ends the program in order before the guest starts:
// status 0, the report of the end, and nothing else in the working folder. A
// second request 0.2 s after the first is the same stop.
TEST(VandrelRuns, ATerminationDuringALongStartUpEndsItInOrder) {
    for (int requests : {1, 2}) {
        SCOPED_TRACE(requests);
        VandrelInstall v;
        const std::string game = write_demo_game_folder(v, "game.toml", read_file(DEMO_GAME_TOML), false);
        fs::create_directories(v.in_work("translations"));
        std::string table;
        table.reserve(size_t{8} << 20);
        char entry[96];
        for (int i = 0; i < 180000; ++i) {
            std::snprintf(entry, sizeof entry, "[[entry]]\nsrc_hex=\"82e6%06x\"\nen=\"L%d\"\n", i, i);
            table += entry;
        }
        ASSERT_LT(table.size(), size_t{8} << 20);  // under the tables' limit: read, for some seconds
        ASSERT_TRUE(write_file(v.in_work("translations/big.toml"), table));
        // The line about an unknown option comes after the handlers are in place
        // and before game.toml, whose project root holds the table, is read.
        ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--hold", "--game", game, "--headless"});
        EXPECT_TRUE(child_wait_for_error_output(&c, "vandrel: unknown option \"--hold\"", 20000));
        EXPECT_EQ(kill(c.pid, SIGTERM), 0);
        if (requests == 2) {
            usleep(200000);
            kill(c.pid, SIGTERM);
        }
        ChildRun r = child_finish(&c);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(has_line(r.out, k_started)) << r.out;
        EXPECT_NE(read_file(v.in_work("psx_last_run_report.json")).find("\"exit_origin\": \"sigterm\""),
                  std::string::npos)
            << r.err;
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(v.work())) left.insert(e.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{".gitignore", "game.toml", "psx_last_run_report.json", "translations"}))
            << r.err;
    }
}

// A termination while the start-up waits for the user in the first-run disc
// dialog (a stand-in zenity that never answers): the program ends half a
// second later with the report of its end, and the dialog goes with it.
TEST(VandrelRuns, ATerminationWhileTheDiscDialogIsOpenEndsProgramAndDialog) {
    VandrelInstall v;
    const std::string bin = v.logs() + "/bin";
    fs::create_directories(bin);
    // Only the file dialog waits; a message box shown the same way goes at once.
    ASSERT_TRUE(write_file(bin + "/zenity", "#!/bin/sh\ncase \"$*\" in *--file-selection*) echo $$ > " + v.logs() +
                                               "/zenity.pid; exec sleep 30;; esac\nexit 0\n"));
    fs::permissions(bin + "/zenity", fs::perms::owner_all);
    const std::string path = game_without_its_disc(v);
    ASSERT_FALSE(path.empty());
    ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", path},
                                 {"PATH=" + bin + ":/usr/bin:/bin", "DISPLAY=:99", "WAYLAND_DISPLAY="});
    auto running = [&c] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    int dialog = 0;
    for (int i = 0; i < 2000 && !dialog && running(); ++i) {
        dialog = std::atoi(read_file(v.logs() + "/zenity.pid").c_str());
        if (!dialog) usleep(10000);
    }
    EXPECT_GT(dialog, 0) << "the dialog never opened";
    EXPECT_EQ(kill(c.pid, SIGTERM), 0);
    ChildRun r = child_finish(&c);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: start-up did not reach a stop within 500 ms of signal 15; ending now"))
        << r.err;
    EXPECT_NE(read_file(v.in_work("psx_last_run_report.json")).find("\"exit_origin\": \"sigterm\""), std::string::npos);
    EXPECT_TRUE(dialog > 0 && process_ends_soon(dialog));
    if (dialog > 0 && !process_ended(dialog)) kill(dialog, SIGKILL);
}

// game.toml with widescreen tables, a disc speed and a budget, a PAL disc, and
// the memory cards in --memcard-dir (relative: beside the executable).
TEST(VandrelRuns, ConfigurationReachesTheModules) {
    VandrelInstall v;
    TempDir discs;
    const std::string iso = make_fixture_iso(discs, {{"SYSTEM.CNF", "BOOT = cdrom:\\SLES_000.01;1\r\n"}});
    ASSERT_FALSE(iso.empty());
    ASSERT_TRUE(write_file(v.in_work("game.toml"),
                           "[game]\nname = \"Test Game\"\nid = \"SLES-00001\"\nexe = \"main.exe\"\n"
                           "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"8000\"\n"
                           "discs = [\"" + iso + "\"]\n"
                           "[recompiler]\nseeds = \"seeds.toml\"\n"
                           "[runtime]\ndisc_speed = \"2x\"\ninstant_max_per_frame = 64\n"
                           "[[runtime.warm_cd_routes]]\narm_lba = 24\nlbas = [30, 31, 32]\n"
                           "[widescreen]\nnative_wide = false\nfull_2d = true\nauto_ui_squash = true\n"
                           "precise_nclip = true\ngameplay_state_addr = \"800A0000\"\n"
                           "gameplay_state_values = [\"1\", \"2\"]\n"
                           "[widescreen.cull]\nguard_pixels = 16\n"));
    const std::string report = v.logs() + "/report.json";
    ChildRun r = v.run_then_signal({"--memcard-dir", "cards"}, SIGTERM, {"PSX_RUN_REPORT=" + report});
    EXPECT_TRUE(has_line(r.out, "vandrel: loaded game config " + v.in_work("game.toml") + " (Test Game, SLES-00001)"))
        << r.out << r.err;
    EXPECT_TRUE(has_line(r.out, "vandrel: disc region PAL (serial SLES-00001)")) << r.out;
    EXPECT_TRUE(has_line(r.out, "vandrel: warm CD route armed at LBA 24 (3 entries, 32 sectors/frame)")) << r.out;
    EXPECT_TRUE(has_line(r.out, "vandrel: disc speed divisor=2 (applied post-BIOS, instant budget 64/frame)"));
    EXPECT_TRUE(has_line(r.out, "vandrel: CLI writable-state directory = " + v.in_inst("cards")));
    const std::string text = read_file(report);
    ASSERT_FALSE(text.empty()) << r.err;
    EXPECT_EQ(report_field(text, "vblank_cycles"), "677376");
    EXPECT_EQ(report_field(text, "guest_frame_period_us"), "20000");
    EXPECT_EQ(report_field(text, "has_disc"), "1");
    EXPECT_EQ(report_field(text, "game_divisor"), "2");
    EXPECT_EQ(report_field(text, "instant_rate"), "64");
    EXPECT_EQ(report_field(text, "native_wide"), "0");
    EXPECT_EQ(report_field(text, "full_2d"), "1");
    EXPECT_EQ(report_field(text, "auto_ui_squash"), "1");
    EXPECT_EQ(report_field(text, "precise_nclip"), "1");
    EXPECT_EQ(report_field(text, "gameplay_state_addr"), std::to_string(0x800A0000u));
    EXPECT_EQ(report_field(text, "gameplay_state_values"), "2");
    EXPECT_EQ(report_field(text, "cull_guard_pixels"), "16");
    EXPECT_EQ(report_field(text, "offline_pads"), "1");
    EXPECT_NE(text.find("{\"path\": \"" + v.in_inst("cards/card1.mcd") + "\", \"present\": 1}"), std::string::npos)
        << text;
    EXPECT_EQ(read_file(v.in_inst("cards/card2.mcd")).size(), 131072u);
}

// SDL is loaded only for a window, audio or a controller: a headless run of
// the demo to its end never opens it (the loader's own trace names every
// library it is asked for). With the runtime built in, nothing but the C
// library and libm is loaded at all.
TEST(VandrelRuns, AHeadlessRunNeverLoadsSdl) {
    VandrelInstall v;
    ChildRun r = v.run({"--disc", DEMO_CUE, "--headless"}, {"LD_DEBUG=files"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.out, "vandrel runtime: execution completed, PC=0x00000000")) << r.out;
    EXPECT_NE(r.err.find("libc.so"), std::string::npos) << "the loader's trace is missing";
    EXPECT_EQ(r.err.find("libSDL2"), std::string::npos) << r.err;
    if (VANDREL_STATIC_RUNTIME) {
        for (const char* lib : {"libstdc++", "libgcc_s", "libfmt", "libz.so", "liblzma", "libzstd", "libFLAC"}) {
            EXPECT_EQ(r.err.find(lib), std::string::npos) << lib << " is loaded:\n" << r.err;
        }
    }
}

// Without a usable SDL library a windowed start stops, naming the library.
TEST(VandrelRuns, AWindowWithoutTheSdlLibraryStopsNamingIt) {
    VandrelInstall v;
    const std::string shadow = v.logs() + "/lib";
    fs::create_directories(shadow);
    ASSERT_TRUE(write_file(shadow + "/libSDL2-2.0.so.0", ""));
    ChildRun r = v.run({"--disc", DEMO_CUE}, {"LD_LIBRARY_PATH=" + shadow, "DISPLAY=:7777"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("SDL_Init failed: cannot load the SDL library libSDL2-2.0.so.0: " + shadow), std::string::npos)
        << r.err;
}

}  // namespace
