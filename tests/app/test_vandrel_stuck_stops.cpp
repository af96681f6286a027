// A stop ends the run in order whatever the guest does. Each guest is a real
// state the demo saved at frame 200, altered so that the machine never ends a
// frame again: an exception loop at the ROM's vector (the status register
// with BEV set and interrupts on) and an interrupt handler that waits, with
// interrupts off, for a VBlank that cannot come. SIGTERM, SIGINT, the debug
// server's "quit" and a window lost from outside each end such a run within a
// few seconds: status 0, the cards in place, the run report with its end, and
// no freeze dump.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/app/demo_debug_run.h"
#include "tests/app/demo_slot_file.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/window_manager.h"
#include "tests/app/xvfb_display.h"
#include "tests/testkit/process_end.h"
#include "tools/gencode/elf_image.h"

// Named apart: the test files of this folder may share a translation unit.
namespace stuck_stops {

using namespace demo_slot;

constexpr uint32_t k_sr_word = 35 + 12;  // the status register in the CPU section, after gpr, pc, hi, lo

uint32_t demo_symbol(const char* name) {
    static const gencode::ElfImage elf = gencode::load_elf(DEMO_ELF);
    const gencode::ElfSymbol* s = elf.find(name);
    EXPECT_NE(s, nullptr) << name;
    return s ? s->value : 0;
}

// The RAM exception vector's first two words load the handler's address
// (LUI/ADDIU into k0, then JR k0): here it is the demo's VBlank wait.
void vector_to(SlotFile& f, uint32_t handler) {
    std::vector<uint8_t>& ram = f.find(2)->bytes;
    put32(&ram[0x80], 0x3C1A0000u | ((handler + 0x8000u) >> 16));
    put32(&ram[0x84], 0x275A0000u | (handler & 0xFFFFu));
}

struct StuckGuest {
    const char* name;
    std::function<void(SlotFile&)> alter;
};

const std::vector<StuckGuest>& stuck_guests() {
    static const std::vector<StuckGuest> table = {
        {"an exception loop at the ROM vector",
         [](SlotFile& f) { put32(&f.find(1)->bytes[k_sr_word * 4], 0x40400401u); }},
        {"a handler spinning with interrupts off", [](SlotFile& f) { vector_to(f, demo_symbol("wait_vblank")); }},
    };
    return table;
}

enum class Stop { term, interrupt, quit };
struct StopWay {
    Stop way;
    const char* name;
    const char* origin;  // the run report's exit_origin
};
constexpr StopWay k_stops[] = {
    {Stop::term, "SIGTERM", "\"sigterm\""},
    {Stop::interrupt, "SIGINT", "\"sigint\""},
    {Stop::quit, "quit", "\"tcp_quit\""},
};

std::vector<std::string> dumps_in(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) found.push_back(e.path().filename());
    return found;
}

// Whether the process ends within ms.
bool ends_within(int pid, int ms) {
    for (int waited = 0; waited < ms && !process_ended(pid); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return process_ended(pid);
}

// One installation: a plain run saves slot 0 at frame 200; each stuck guest
// is that state altered, in slots 1 and up.
class VandrelStuckStops : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_v = new VandrelInstall;
        write_file(v().logs() + "/save.txt", "200 save 0\n");
        const ChildRun saving =
            v().run({"--game", DEMO_GAME_TOML, "--headless"}, {"VANDREL_TEST_SCRIPT=" + v().logs() + "/save.txt"});
        s_setup_error = saving.err;
        if (saving.status != 0 || saving.err.find("savestate: SAVED slot 0 ") == std::string::npos) return;
        s_ready = write_altered_slots(v(), stuck_guests());
    }
    static void TearDownTestSuite() {
        delete s_v;
        s_v = nullptr;
        s_ready = false;
    }
    void SetUp() override { ASSERT_TRUE(s_ready) << "the state to alter was not saved:\n" << s_setup_error; }

    static const VandrelInstall& v() { return *s_v; }
    static inline VandrelInstall* s_v = nullptr;
    static inline bool s_ready = false;
    static inline std::string s_setup_error;
};

// Starts the program with its debug server on a stuck guest's slot (with
// env), asks for the stop half a second after the state loaded, and checks
// the ordered end: within five seconds (on a loaded machine), status 0, no
// frame ended since the load, the run report's end and origin, the cards in
// place, no freeze dump once the stop is asked.
void expect_ordered_end(const VandrelInstall& v, int slot, std::vector<std::string> args,
                        std::vector<std::string> env, const std::function<void(DemoDebugRun&)>& stop,
                        const char* origin) {
    const std::string report = v.logs() + "/report.json";
    for (const char* file : {"card1.mcd", "card2.mcd"}) std::filesystem::remove(v.in_inst(file));
    std::filesystem::remove(report);
    std::filesystem::remove(v.in_work("psx_last_run_report.json"));
    env.insert(env.end(), {"PSX_LOAD_SLOT=" + std::to_string(slot), "PSX_RUN_REPORT=" + report});
    args.insert(args.begin(), {"--game", DEMO_GAME_TOML});
    DemoDebugRun run(v, args, env);
    ASSERT_NE(run.port(), 0);
    ASSERT_TRUE(run.wait_for_error_output("savestate: LOADED slot " + std::to_string(slot) + " ", 30000))
        << read_file(run.child().err_path);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_FALSE(process_ended(run.child().pid)) << read_file(run.child().err_path);
    const std::vector<std::string> before_stop = dumps_in(v.work());
    stop(run);
    const bool ended = ends_within(run.child().pid, 5000);
    EXPECT_TRUE(ended) << "the stop was not acted on";
    if (!ended) kill(run.child().pid, SIGKILL);
    // Seen to end, so that finishing asks nothing of a port another program may hold by now.
    run.wait_for_output("\x01 (never printed)", 5000);
    const ChildRun r = run.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("vandrel runtime: execution completed"), std::string::npos) << "the guest ended";
    const std::string text = read_file(report);
    // No frame ended since the load: the stop was taken where the guest's work is sliced.
    EXPECT_NE(text.find("\"end\": {\"frames\": 0, "), std::string::npos) << text;
    EXPECT_EQ(report_field(read_file(v.in_work("psx_last_run_report.json")), "exit_origin"), origin);
    for (const char* card : {"card1.mcd", "card2.mcd"}) EXPECT_EQ(read_file(v.in_inst(card)).size(), 131072u) << card;
    for (const std::string& dump : dumps_in(v.work()))
        if (std::find(before_stop.begin(), before_stop.end(), dump) == before_stop.end())
            ADD_FAILURE() << "a freeze dump written after the stop: " << dump;
}

// Every stuck guest, headless, stopped every way.
TEST_F(VandrelStuckStops, EveryStopEndsARunWhoseGuestNeverEndsAFrame) {
    for (size_t g = 0; g < stuck_guests().size(); ++g)
        for (const StopWay& stop : k_stops) {
            SCOPED_TRACE(std::string(stuck_guests()[g].name) + ", " + stop.name);
            expect_ordered_end(
                v(), int(g) + 1, {"--headless"}, {},
                [&](DemoDebugRun& run) {
                    if (stop.way == Stop::quit)
                        EXPECT_EQ(run.ask("quit"), "{\"id\":1,\"ok\":true}\n");
                    else
                        EXPECT_EQ(kill(run.child().pid, stop.way == Stop::term ? SIGTERM : SIGINT), 0);
                },
                stop.origin);
        }
}

// In a window under Xvfb: the window destroyed from outside, and its client
// killed from outside (the connection lost), end a stuck guest's run as they
// end a playing one, with the line that says why.
TEST_F(VandrelStuckStops, AWindowLostFromOutsideEndsARunWhoseGuestNeverEndsAFrame) {
    REQUIRE_XVFB_DISPLAY(display);
    const struct {
        const char* command;  // given the window's id
        const char* line;
    } ends[] = {
        {"xdotool windowclose ", "vandrel: the window was destroyed from outside (the display answered "},
        {"xkill -id ", "vandrel: the connection to the display was lost ("},
    };
    write_file(v().in_inst("settings.toml"), "[video]\nrenderer = \"software\"\nwindow_width = 640\n");
    for (size_t g = 0; g < stuck_guests().size(); ++g)
        for (const auto& end : ends) {
            SCOPED_TRACE(std::string(stuck_guests()[g].name) + ", " + end.command);
            std::string err_path;
            expect_ordered_end(
                v(), int(g) + 1, {}, {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy"},
                [&](DemoDebugRun& run) {
                    err_path = run.child().err_path;
                    const std::string on_display = "DISPLAY=" + display + " ";
                    const std::string window = run.presented_window();
                    ASSERT_FALSE(window.empty()) << "the run named no window";
                    EXPECT_EQ(std::system((on_display + end.command + window + " >/dev/null").c_str()), 0);
                },
                "\"window_lost\"");
            const std::string err = read_file(err_path);
            const size_t line = err.find(end.line);
            if (line == std::string::npos) {
                ADD_FAILURE() << "no line says why the run ended:\n" << err;
                continue;
            }
            EXPECT_TRUE(err.substr(line, err.find('\n', line) - line).ends_with("; the run ends in order")) << err;
        }
    std::filesystem::remove(v().in_inst("settings.toml"));
}

// Closed through the window manager (its close key, Alt+F4 under openbox): the
// close request reaches the program as the window's own close, and a stuck
// guest's run ends as a playing one does.
TEST_F(VandrelStuckStops, AWindowClosedThroughTheWindowManagerEndsARunWhoseGuestNeverEndsAFrame) {
    REQUIRE_XVFB_DISPLAY(display);
    WindowManager wm(display, v().logs() + "/wm-ready");
    if (!wm.ready()) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "openbox could not be started";
        GTEST_SKIP() << "no window manager (openbox is not installed)";
    }
    write_file(v().in_inst("settings.toml"), "[video]\nrenderer = \"software\"\nwindow_width = 640\n");
    for (size_t g = 0; g < stuck_guests().size(); ++g) {
        SCOPED_TRACE(stuck_guests()[g].name);
        expect_ordered_end(
            v(), int(g) + 1, {}, {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy"},
            [&](DemoDebugRun& run) {
                const std::string window = run.presented_window();
                ASSERT_FALSE(window.empty()) << "the run named no window";
                const std::string close =
                    "DISPLAY=" + display + " xdotool windowactivate --sync " + window + " key alt+F4 >/dev/null";
                EXPECT_EQ(std::system(close.c_str()), 0);
            },
            "\"sdl_window_close\"");
    }
    std::filesystem::remove(v().in_inst("settings.toml"));
}

}  // namespace stuck_stops
