// The program's native overlays: the set-up at start-up reads game.toml's
// [runtime] overlay keys and starts the loader on the cache beside the
// executable; the demo's overlay runs natively from a prepared cache, and is
// compiled in the background while the game runs, with the results of the
// interpreted run.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <map>
#include <random>

#include "config/game_config.h"
#include "config/overlay_codegen_hash.h"
#include "overlays/overlay_abi.h"
#include "guest/demo/demo_results.h"
#include "tests/app/debug_line_client.h"
#include "tests/app/demo_debug_run.h"
#include "tests/app/demo_overlay_cache.h"
#include "tests/app/process_marks.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"

namespace {

struct Played {
    ChildRun run;
    std::string report;
};

Played play(const VandrelInstall& v, const std::string& game_toml, const std::vector<std::string>& env = {}) {
    const std::string report = v.logs() + "/report.json";
    std::vector<std::string> e = env;
    e.push_back("PSX_RUN_REPORT=" + report);
    Played p;
    p.run = v.run({"--game", game_toml, "--headless"}, e);
    p.report = read_file(report);
    return p;
}

TEST(VandrelOverlays, TheDemosOverlayRunsNativelyFromAPreparedCache) {
    VandrelInstall plain;
    const Played interpreted = play(plain, DEMO_GAME_TOML);
    ASSERT_EQ(interpreted.run.status, 0) << interpreted.run.err;
    EXPECT_EQ(report_field(interpreted.report, "native"), "0");

    for (const char* backend : {"gcc", "tcc"}) {
        SCOPED_TRACE(backend);
        VandrelInstall v;
        const std::string toml = write_game_toml(v, "overlay_cache = true\n");
        prepare_cache(v, toml, backend);
        const Played native = play(v, toml, {"PSX_RUNTIME_PERF_DIAG=1", "PSX_BENCH_WINDOW=130:190"});
        ASSERT_EQ(native.run.status, 0) << native.run.err;
        // The bench window (in the demo's frame loop, past its movie) counts
        // the overlay's native calls, one a frame.
        const size_t bench = native.run.out.find("[BENCH] window=130:190 frames=60 ");
        ASSERT_NE(bench, std::string::npos) << native.run.out;
        const std::string line = native.run.out.substr(bench, native.run.out.find('\n', bench) - bench);
        EXPECT_NE(line.find(" overlay_native=+60 overlay_interp=+0 "), std::string::npos) << line;
        EXPECT_TRUE(has_line(native.run.out, "vandrel: additive overlay capture store = " +
                                                 v.in_inst("overlay_captures.json") + " (+ .d history)"))
            << native.run.out;
        EXPECT_EQ(report_field(native.report, "valid"), "1") << native.report;
        EXPECT_GE(std::stoull(report_field(native.report, "native")), 120u) << native.report;
        for (const char* key : {"frames", "vram_crc32", "ram_crc32"})
            EXPECT_EQ(report_field(native.report, key), report_field(interpreted.report, key)) << key;
    }
}

TEST(VandrelOverlays, AMissingCompilerIsReportedAndTheGameRunsInterpreted) {
    VandrelInstall plain;
    const Played ref = play(plain, DEMO_GAME_TOML);
    VandrelInstall v;
    const std::string toml =
        write_game_toml(v, "overlay_cache = true\noverlay_autocompile_cmd = \"/nonexistent/recompiler --x\"\n");
    const Played p = play(v, toml);
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_TRUE(has_line(p.run.out, "vandrel: overlay autocompile interpreter \"/nonexistent/recompiler\" does not "
                                    "resolve on PATH \xE2\x80\x94 every compile run will fail."))
        << p.run.out;
    EXPECT_EQ(report_field(p.report, "native"), "0");
    for (const char* key : {"frames", "vram_crc32", "ram_crc32"})
        EXPECT_EQ(report_field(p.report, key), report_field(ref.report, key)) << key;
}

// Durable capture history with a persist folder, the game's project root in
// a folder below the working folder: the folder is made under the root and
// the copies the addendum's records name are written there.
TEST(VandrelOverlays, CaptureHistoryPersistsUnderTheProjectRootFromAnotherWorkingFolder) {
    VandrelInstall v;
    const fs::path root = fs::path(v.work()) / "game";
    fs::create_directories(root);
    fs::copy_file(fs::path(DEMO_GAME_TOML).parent_path() / ".gitignore", root / ".gitignore");
    std::string text = read_file(DEMO_GAME_TOML);
    text.insert(text.find("[runtime]\n") + 10,
                "overlay_cache = true\noverlay_capture_history = true\n"
                "overlay_capture_persist_dir = \"captures/persist\"\n");
    ASSERT_TRUE(write_file((root / "game.toml").string(), text));
    const Played p = play(v, (root / "game.toml").string());
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    const fs::path history = root / "captures/persist";
    EXPECT_TRUE(has_line(p.run.out, "vandrel: durable overlay capture history enabled (" + v.inst() +
                                        "/overlay_captures.addendum.jsonl; immutable dir=" + history.string() + ")"))
        << p.run.out;
    EXPECT_EQ(p.run.err.find("failed to persist overlay capture snapshot"), std::string::npos) << p.run.err;
    const std::vector<std::string> records = lines_of(read_file(v.in_inst("overlay_captures.addendum.jsonl")));
    ASSERT_FALSE(records.empty()) << p.run.out;
    for (const std::string& r : records) {
        EXPECT_NE(r.find("\"schema\":\"vandrel overlay capture addendum v2\""), std::string::npos) << r;
        const size_t at = r.find("\"snapshot\":\"");
        ASSERT_NE(at, std::string::npos) << r;
        const std::string copy = r.substr(at + 12, r.find('"', at + 12) - at - 12);
        EXPECT_EQ(fs::path(copy).parent_path(), history) << r;
        EXPECT_FALSE(read_file(copy).empty()) << copy;
    }
    EXPECT_FALSE(fs::exists(v.in_work("captures"))) << "nothing written relative to the working folder";
}

// The demo in its window, paced at 60 frames a second: a button puts it in
// play mode so that it runs on; the script logs the result block every frame,
// reads VRAM back at frame 470 and closes the window.
struct WindowPlay {
    ChildRun run;
    std::string results_end;  // the result block's words after frame 470
    std::string vram;
    std::string report;
};

WindowPlay play_in_window(const VandrelInstall& v, const std::string& display, const std::string& game_toml) {
    const std::string script = v.logs() + "/script.txt", log = v.logs() + "/log.txt", vram = v.logs() + "/vram.bin";
    char addr[16];
    std::snprintf(addr, sizeof addr, "%08X", DEMO_RESULTS_ADDR);
    write_file(script, "0 log " + log + " " + addr + " 64\n130 key down X\n140 key up X\n470 vram " + vram +
                           "\n471 quit\n");
    write_file(v.in_inst("settings.toml"), "[video]\nrenderer = \"software\"\n");
    const std::string report = v.logs() + "/report.json";
    WindowPlay w;
    ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", game_toml},
                                 {"DISPLAY=" + display, "VANDREL_TEST_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy",
                                  "PSX_RUN_REPORT=" + report});
    w.run = child_finish(&c);
    for (const std::string& line : lines_of(read_file(log))) {
        if (line.rfind("470 ", 0) != 0) continue;
        const size_t colon = line.find(':'), bar = line.find(" | ");
        w.results_end = line.substr(colon + 1, bar - colon - 1);
    }
    w.vram = read_file(vram);
    w.report = read_file(report);
    return w;
}

// Captured while interpreted, compiled by the recompiler command as a child
// (gcc, and the tcc tier), committed at a VBlank, then run natively: after 470
// frames the game is where the all-interpreted run is. The next start finds
// the cache warm and runs the overlay natively from its first call.
TEST(VandrelOverlays, TheDemosOverlayIsCompiledInTheBackgroundWhileItRuns) {
    REQUIRE_XVFB_DISPLAY(display);
    VandrelInstall plain;
    const WindowPlay ref = play_in_window(plain, display, DEMO_GAME_TOML);
    ASSERT_EQ(ref.run.status, 0) << ref.run.err;
    ASSERT_FALSE(ref.results_end.empty()) << ref.run.err;
    ASSERT_EQ(ref.vram.size(), 1024u * 512u * 2u);
    struct Tier {
        const char* name;
        const char* keys;
    } tiers[] = {{"gcc", "overlay_autocompile_cmd = \"%s --game-toml %s --compiler gcc\"\n"},
                 {"tcc", "overlay_backend = \"tcc\"\n"
                         "overlay_autocompile_cmd_tcc = \"%s --game-toml %s --compiler tcc\"\n"}};
    for (const Tier& t : tiers) {
        SCOPED_TRACE(t.name);
        VandrelInstall v;
        char keys[2048];
        std::snprintf(keys, sizeof keys, t.keys, OVERLAY_RECOMPILER, v.in_work("game.toml").c_str());
        const std::string toml = write_game_toml(v, std::string("overlay_cache = true\n") + keys);
        const WindowPlay w = play_in_window(v, display, toml);
        ASSERT_EQ(w.run.status, 0) << w.run.err;
        EXPECT_TRUE(has_line(w.run.out, std::string("vandrel: overlay autocompile enabled (") + t.name + "); cache=" +
                                            v.in_inst("cache") + "; captures=" + v.in_inst("overlay_captures.json")))
            << w.run.out;
        EXPECT_GT(std::stoull(report_field(w.report, "native")), 0u) << w.report;
        EXPECT_GT(std::stoull(report_field(w.report, "interpreted")), 0u) << "interpreted until compiled";
        EXPECT_EQ(w.results_end, ref.results_end);
        EXPECT_TRUE(w.vram == ref.vram) << "VRAM after 470 frames";

        const Played warm = play(v, toml);
        ASSERT_EQ(warm.run.status, 0) << warm.run.err;
        EXPECT_EQ(report_field(warm.report, "interpreted"), "0") << warm.report;
        EXPECT_EQ(report_field(warm.report, "native"), std::to_string(DEMO_FRAMES));
    }
}

// The recompiler command runs where no C compiler is on PATH: its only library
// fails and it ends with status 1, which the program prints, records as its
// degraded reason and reports in the debug server's compile status, and the
// overlay stays interpreted.
TEST(VandrelOverlays, AFailedCompileIsPrintedRecordedAndReported) {
    REQUIRE_XVFB_DISPLAY(display);
    VandrelInstall v;
    char keys[2048];
    std::snprintf(keys, sizeof keys,
                  "overlay_cache = true\noverlay_backend = \"gcc\"\n"
                  "overlay_autocompile_cmd = \"%s --game-toml %s --compiler gcc\"\n",
                  OVERLAY_RECOMPILER, v.in_work("game.toml").c_str());
    const std::string toml = write_game_toml(v, keys);
    write_file(v.in_inst("settings.toml"), "[video]\nrenderer = \"software\"\n");
    // A button puts the demo in play mode, so that it runs on until the capture policy asks for a run.
    write_file(v.logs() + "/script.txt", "60 key down X\n70 key up X\n1800 quit\n");
    std::mt19937 pick(static_cast<unsigned>(getpid()));
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int port = 20000 + static_cast<int>(pick() % 30000);
        ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", toml, "--debug-port", std::to_string(port)},
                                     {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "PATH=/nonexistent",
                                      "VANDREL_TEST_SCRIPT=" + v.logs() + "/script.txt"});
        if (!child_wait_for_output(&c, "vandrel: debug server LISTENING on 127.0.0.1:" + std::to_string(port), 30000)) {
            kill(c.pid, SIGKILL);
            child_finish(&c);  // the port was taken: try another
            continue;
        }
        const std::string line = "vandrel: overlay autocompile run 1 failed (exit 1, 1 of 1 libraries failed, 0 not "
                                 "taken); retrying in 1 s. Last output: \"vandrel-ovlc: cannot run gcc (error 2)\"";
        EXPECT_TRUE(child_wait_for_output(&c, line + "\n", 20000)) << "the failed run is printed";
        const std::string status = debug_line_request(port, "{\"cmd\":\"autocompile_status\",\"id\":1}");
        const std::string overlays = debug_line_request(port, "{\"cmd\":\"overlay_loader_status\",\"id\":2}");
        kill(c.pid, SIGTERM);  // ended in order
        const ChildRun r = child_finish(&c);
        EXPECT_EQ(r.status, 0) << r.err;
        const size_t compile = status.find("\"compile\":{\"degraded\":1,\"degraded_reason\":\"overlay autocompile run "
                                           "failed (exit 1, 1 of 1 libraries failed, 0 not taken); overlay execution "
                                           "stays in the interpreter until a run succeeds. Last output: \\\"vandrel-ovlc: "
                                           "cannot run gcc (error 2)\\\"\",\"configured\":1,");
        EXPECT_NE(compile, std::string::npos) << status;
        EXPECT_NE(status.find("\"runs\":1,\"fails\":1,", compile), std::string::npos) << status;
        EXPECT_NE(status.find("\"shard_ok\":0,\"shard_fail\":1,", compile), std::string::npos) << status;
        EXPECT_NE(overlays.find("\"dispatch_native\":0,"), std::string::npos) << overlays;
        return;
    }
    FAIL() << "no free port for the debug server";
}

// The recompiler command may start programs of its own (its shell runs the
// compiler, which runs its passes): here `sleep 300; echo done`, whose shell
// forks the sleep. The program killed while the command runs, none of them is
// left a second later.
TEST(VandrelOverlays, AKilledProgramLeavesNothingTheCompilerCommandStarted) {
    REQUIRE_XVFB_DISPLAY(display);
    VandrelInstall v;
    const std::string toml =
        write_game_toml(v, "overlay_cache = true\noverlay_autocompile_cmd = \"sleep 300; echo done\"\n");
    write_file(v.in_inst("settings.toml"), "[video]\nrenderer = \"software\"\n");
    // A button puts the demo in play mode, so that it runs on until the capture policy asks for a run.
    write_file(v.logs() + "/script.txt", "60 key down X\n70 key up X\n1800 quit\n");
    const std::string mark = "VANDREL_TEST_TREE=" + v.logs();
    ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", toml},
                                 {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy",
                                  "VANDREL_TEST_SCRIPT=" + v.logs() + "/script.txt", mark});
    EXPECT_GT(wait_for_marked(mark, "sleep", 30000), 0) << "the command never ran";
    EXPECT_EQ(kill(c.pid, SIGKILL), 0);
    child_finish(&c);
    const std::vector<MarkedProcess> left = marked_left_after(mark, 1000);
    EXPECT_TRUE(left.empty()) << marked_names(left);
}

// The Base64 bytes of every capture window in a capture file or addendum,
// with the window's load address.
std::vector<std::pair<std::string, std::string>> capture_windows(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    auto quoted_after = [&](size_t at) {
        const size_t open = text.find('"', text.find(':', at) + 1);
        return text.substr(open + 1, text.find('"', open + 1) - open - 1);
    };
    for (size_t at = text.find("\"load_addr\""); at != std::string::npos; at = text.find("\"load_addr\"", at + 1))
        out.emplace_back(quoted_after(at), quoted_after(text.find("\"bytes_b64\"", at)));
    return out;
}

// A state saved in frame 26, while our BIOS still loads the demo, and loaded
// in frame 150, after the demo's overlay has run: the evidence of the overlay
// is preserved before the load, and the overlay's DMA after the load preserves
// nothing of the restored RAM, which did not hold it yet. Every snapshot holds
// the overlay's bytes as a plain run captures them.
TEST(VandrelOverlays, AStateLoadPreservesTheOutgoingEvidenceAndNoneOfTheRestoredRam) {
    REQUIRE_XVFB_DISPLAY(display);
    VandrelInstall plain;
    const Played ref = play(plain, write_game_toml(plain, "overlay_cache = true\n"));
    ASSERT_EQ(ref.run.status, 0) << ref.run.err;
    std::map<std::string, std::string> stock;
    for (const auto& [addr, bytes] : capture_windows(read_file(plain.in_inst("overlay_captures.json"))))
        stock[addr] = bytes;
    ASSERT_TRUE(stock.count("0x80100000")) << read_file(plain.in_inst("overlay_captures.json"));

    VandrelInstall v;
    const std::string toml = write_game_toml(v, "overlay_cache = true\noverlay_capture_history = true\n");
    const std::string script = v.logs() + "/script.txt";
    write_file(script, "26 key down F7\n26+100 key up F7\n26+200 key down S\n26+250 key up S\n"
                       "150 key down F7\n150+100 key up F7\n150+200 key down L\n150+250 key up L\n400 quit\n");
    write_file(v.in_inst("settings.toml"), "[video]\nrenderer = \"software\"\n");
    ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", toml},
                                 {"DISPLAY=" + display, "VANDREL_TEST_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy"});
    const ChildRun r = child_finish(&c);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.err.find("savestate: LOADED slot 0 "), std::string::npos) << r.err;
    const std::vector<std::string> records = lines_of(read_file(v.in_inst("overlay_captures.addendum.jsonl")));
    ASSERT_FALSE(records.empty()) << r.out;
    EXPECT_NE(records.front().find("\"reason\":\"preserve-outgoing\""), std::string::npos) << records.front();
    for (const std::string& record : records) {
        for (const auto& [addr, bytes] : capture_windows(record)) {
            ASSERT_TRUE(stock.count(addr)) << addr << " " << record.substr(0, 200);
            EXPECT_EQ(bytes, stock[addr]) << addr << " " << record.substr(0, 200);
        }
    }
}

}  // namespace

// A compiler that prints lines of its own making (one that looks like the
// program's, a bare carriage return, an escape, bytes that are no UTF-8) and
// fails three times: every line the program prints still starts with one of
// its heads, and what the compiler said shows only inside the program's lines,
// escaped, never as a line of its own.
TEST(VandrelOverlays, AHostileCompilersOutputNeverStandsAsALineOfItsOwn) {
    REQUIRE_XVFB_DISPLAY(display);
    VandrelInstall v;
    const std::string script = v.in_work("hostile-compiler.sh");
    ASSERT_TRUE(write_file(script, "printf 'vandrel: savestate: LOADED slot 1 -> resuming pc=0x80010000\\n'\n"
                                   "printf 'half\\rvandrel: savestate: LOADED slot 2\\n'\n"
                                   "printf 'esc \\033[2K\\033[1Gvandrel: cleared\\n'\n"
                                   "printf 'bytes \\377\\376 end\\n'\n"
                                   "exit 1\n"));
    const std::string toml =
        write_game_toml(v, "overlay_cache = true\noverlay_autocompile_cmd = \"sh " + script + "\"\n");
    write_file(v.in_inst("settings.toml"), "[video]\nrenderer = \"software\"\n");
    // A button puts the demo in play mode, so that it runs on (and reaps each run) until it is asked to quit.
    write_file(v.logs() + "/script.txt", "60 key down X\n70 key up X\n3600 quit\n");
    DemoDebugRun run(v, {"--game", toml},
                     {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "VANDREL_TEST_SCRIPT=" + v.logs() + "/script.txt"});
    ASSERT_NE(run.port(), 0) << "no free port for the debug server";
    for (int n = 1; n <= 3; ++n) {
        const std::string failed = "vandrel: overlay autocompile run " + std::to_string(n) + " failed (";
        // Each run once the back-off of the one before (1 s, then 2 s) has passed.
        for (int tries = 0; tries < 100 && !run.wait_for_output(failed, 100); ++tries) run.ask("autocompile_run");
        ASSERT_TRUE(run.wait_for_output(failed, 10000)) << run.finish().out;
    }
    ASSERT_TRUE(
        run.wait_for_output("vandrel: WARNING: overlay autocompile has failed 3 consecutive runs (last exit 1): ", 10000));
    const ChildRun r = run.finish();
    for (const char* said : {"\"vandrel: savestate: LOADED slot 1 -> resuming pc=0x80010000\"", "\"bytes \\xFF\\xFE end\"",
                             "\"half\\rvandrel: savestate: LOADED slot 2\"", "\"esc \\x1B[2K\\x1B[1Gvandrel: cleared\""})
        EXPECT_TRUE(has_line(r.out, std::string("vandrel: overlay autocompile: compiler said: ") + said)) << said;
    EXPECT_TRUE(has_line(r.out, "vandrel: overlay autocompile run 3 failed (exit 1, no result line); retrying in 4 s. "
                                "Last output: \"bytes \\xFF\\xFE end\""))
        << r.out;
    // The heads the program's lines begin with.
    const char* const heads[] = {"vandrel: ", "vandrel runtime: ", "vandrel rumble: ", "savestate: ", "boot_state: ",
                                 "cdrom: ", "overlay cache scan: ", "post_load_probe ", "[Keybinds] ", "[xlate] ",
                                 "[FPS]", "[BENCH]", "[DEBUG]", "[spu_shadow]"};
    for (const std::string* stream : {&r.out, &r.err})
        for (const std::string& line : lines_of(*stream)) {
            bool headed = false;
            for (const char* h : heads) headed = headed || line.rfind(h, 0) == 0;
            EXPECT_TRUE(headed) << "a line with no head: " << line;
            EXPECT_EQ(line.find_first_of("\r\x1b"), std::string::npos) << line;
            // What the compiler printed stands only inside the program's lines about it.
            if (line.find("savestate: LOADED slot") != std::string::npos ||
                line.find("vandrel: cleared") != std::string::npos || line.find("\xFE end") != std::string::npos ||
                line.find("\\xFE end") != std::string::npos) {
                EXPECT_EQ(line.rfind("vandrel: overlay autocompile", 0), 0u) << "a forged line: " << line;
            }
        }
}
