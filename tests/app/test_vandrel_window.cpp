// The program in a window, under a virtual X display: the demo from its disc,
// driven through the scripted test driver (VANDREL_TEST_SCRIPT) with pushed
// key events and an SDL virtual controller, its sound written by SDL's file
// audio driver, its picture read back from the window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <memory>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "guest/demo/demo_input.h"
#include "guest/demo/demo_results.h"
#include "app/value_inventory.h"
#include "mods/mod_packages.h"
#include "tests/app/demo_game_folder.h"
#include "tests/app/demo_text_image.h"
#include "tests/app/png_image.h"
#include "tests/app/presented_window.h"
#include "tests/app/window_manager.h"
#include "tests/app/process_marks.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"
#include "tests/testkit/png_grey.h"
#include "tests/testkit/process_end.h"

namespace {

constexpr uint32_t k_pad_right = 0x0020, k_pad_cross = 0x4000;

// Words of the result block the log shows: from `frame` on.
constexpr uint32_t k_log_addr = DEMO_RESULTS_ADDR + offsetof(DemoResults, frame);
constexpr int k_log_words = 10;
struct LogLine {
    uint64_t ms;
    uint32_t frame, pad_id, pad_frames, held, sticks, x, y, notes, cross_notes, changes;
    double pace;  // the period the frame's pacer wait used, 0: none
    int shown;    // the frame was presented
};

const char* k_settings =
    "[video]\nrenderer = \"software\"\nwindow_width = 640\nantialiasing = false\nsupersampling = 1\n";

struct WindowRun {
    ChildRun r;
    std::map<uint64_t, LogLine> log;  // by host frame
};

class VandrelWindow : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(v.inst() + "/assets");
        fs::copy_file(VANDREL_ICON, v.inst() + "/assets/vandrel.png");
        write_file(v.in_inst("settings.toml"), k_settings);
    }
    std::string out(const std::string& name) const { return v.logs() + "/" + name; }

    // The demo with `script` (the log command is added), in the window of `display`.
    // `meanwhile` runs while the program does.
    WindowRun run(const std::string& display, const std::string& script, std::vector<std::string> env = {},
                  const std::vector<std::string>& args = {}, const std::function<void()>& meanwhile = {}) {
        const std::string path = out("script.txt");
        // A run that never ends by itself is closed after about 30 s.
        write_file(path, "0 log " + out("log.txt") + " " + hex(k_log_addr) + " " + std::to_string(k_log_words) +
                             "\n" + script + "1800 quit\n");
        bool audio_given = false;
        for (const std::string& e : env) audio_given |= e.rfind("SDL_AUDIODRIVER=", 0) == 0;
        if (!audio_given) env.push_back("SDL_AUDIODRIVER=dummy");
        env.insert(env.begin(), {"DISPLAY=" + display, "VANDREL_TEST_SCRIPT=" + path});
        WindowRun w;
        std::vector<std::string> argv{"--game", DEMO_GAME_TOML};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildProcess c = child_start(v.work(), v.logs(), v.exe(), argv, env);
        if (meanwhile) meanwhile();
        w.r = child_finish(&c);
        std::istringstream in(read_file(out("log.txt")));
        for (std::string line; std::getline(in, line);) {
            unsigned long long f = 0, ms = 0;
            LogLine l{};
            if (std::sscanf(line.c_str(), "%llu %llu: %x %x %x %x %x %x %x %x %x %x", &f, &ms, &l.frame, &l.pad_id,
                            &l.pad_frames, &l.held, &l.sticks, &l.x, &l.y, &l.notes, &l.cross_notes,
                            &l.changes) == 12) {
                l.ms = ms;
                const size_t tail = line.find(" | ");
                if (tail != std::string::npos) std::sscanf(line.c_str() + tail, " | pace=%lf shown=%d", &l.pace, &l.shown);
                w.log[f] = l;
            }
        }
        return w;
    }
    static std::string hex(uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", v);
        return b;
    }
    VandrelInstall v;
};

// Pixels of the display image that do not show the attract run's prompt.
int prompt_mismatches(const PngImage& display) {
    auto pixel = [&](unsigned x, unsigned y) { return display.rgb5(int(x), int(y)); };
    return demo_text_mismatches(pixel, DEMO_PROMPT_X, DEMO_PROMPT_Y, DEMO_PROMPT_TEXT, 16, 0xF8F8F8u);
}

// The 640 x 480 window frame and the 320 x 240 picture the guest displays.
::testing::AssertionResult window_and_display_sizes(const PngImage& shot, const PngImage& display) {
    if (shot.w == 640 && shot.h == 480 && display.w == 320 && display.h == 240)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shot " << shot.w << "x" << shot.h << ", display " << display.w << "x"
                                         << display.h;
}

std::vector<int16_t> pcm_of(const std::string& bytes, size_t offset) {
    std::vector<int16_t> s((bytes.size() - std::min(bytes.size(), offset)) / 2);
    if (!s.empty()) std::memcpy(s.data(), bytes.data() + offset, s.size() * 2);
    return s;
}

// Samples of a WAV file written by the audio trace (data after its 44-byte header).
std::vector<int16_t> wav_samples(const std::string& path) {
    const std::string bytes = read_file(path);
    return bytes.size() < 44 ? std::vector<int16_t>{} : pcm_of(bytes, 44);
}

std::vector<int16_t> without_silent_frames(const std::vector<int16_t>& s) {
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        if (s[i] || s[i + 1]) out.insert(out.end(), {s[i], s[i + 1]});
    return out;
}

double energy(const std::vector<int16_t>& s) {
    double e = 0;
    for (int16_t x : s) e += double(x) * x;
    return e;
}

TEST_F(VandrelWindow, OpensAtTheConfiguredSizeAndPresentsTheRasterizersPicture) {
    REQUIRE_XVFB_DISPLAY(display);
    WindowRun w = run(display, "170 shot " + out("shot.png") + "\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    EXPECT_TRUE(has_line(w.r.out, "vandrel runtime: execution completed, PC=0x00000000")) << w.r.out;
    EXPECT_FALSE(has_line(w.r.out, "vandrel: headless frontend enabled"));
    const PngImage shot = load_png(out("shot.png"));
    const PngImage display_image = load_png(out("shot.png.display.png"));
    // 640 wide as configured, 4:3; the 320 x 240 picture drawn at twice its size.
    ASSERT_TRUE(window_and_display_sizes(shot, display_image));
    int differing = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            for (int d = 0; d < 4; ++d)
                differing += shot.at(2 * x + (d & 1), 2 * y + (d >> 1)) != display_image.at(x, y);
    EXPECT_EQ(differing, 0);
    // The frame is the demo's, not a black one.
    std::map<uint32_t, int> colours;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) ++colours[display_image.at(x, y)];
    EXPECT_GT(colours.size(), 20u);
    EXPECT_EQ(prompt_mismatches(display_image), 0) << "the attract run asks for a press";
}

// The window's place as the script's "window" command wrote it, by frame.
struct WindowPlace {
    int x = 0, y = 0, w = 0, h = 0, dw = 0, dh = 0, full = -1;
    bool operator==(const WindowPlace&) const = default;
};
std::ostream& operator<<(std::ostream& o, const WindowPlace& p) {
    return o << p.x << "," << p.y << " " << p.w << "x" << p.h << " drawn " << p.dw << "x" << p.dh << " full "
             << p.full;
}
std::map<uint64_t, WindowPlace> window_places(const std::string& path) {
    std::map<uint64_t, WindowPlace> places;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) {
        unsigned long long f = 0;
        WindowPlace p;
        if (std::sscanf(line.c_str(), "%llu %d %d %d %d %d %d %d", &f, &p.x, &p.y, &p.w, &p.h, &p.dw, &p.dh,
                        &p.full) == 8)
            places[f] = p;
    }
    return places;
}

// How a shot shows the display image of its frame: the share of the display's
// pixels that differ (five bits a channel) from the shot at their centres, as
// the 4:3 picture fitted into the shot and centred lays them; and whether the
// shot is black outside that picture.
struct PictureFit {
    double mismatch = 1;
    bool black_outside = false;
};
PictureFit picture_fit(const PngImage& shot, const PngImage& display) {
    PictureFit fit;
    if (shot.w <= 0 || display.w <= 0) return fit;
    int vw = shot.w, vh = shot.w * 3 / 4;
    if (vh > shot.h) vh = shot.h, vw = shot.h * 4 / 3;
    const int x0 = (shot.w - vw) / 2, y0 = (shot.h - vh) / 2;
    int differing = 0;
    for (int y = 0; y < display.h; ++y)
        for (int x = 0; x < display.w; ++x) {
            const int sx = x0 + (2 * x + 1) * vw / (2 * display.w), sy = y0 + (2 * y + 1) * vh / (2 * display.h);
            differing += shot.rgb5(sx, sy) != display.rgb5(x, y);
        }
    fit.mismatch = double(differing) / double(display.w * display.h);
    fit.black_outside = true;
    for (int y = 0; y < shot.h; ++y)
        for (int x = 0; x < shot.w; ++x)
            if ((x < x0 || x >= x0 + vw || y < y0 || y >= y0 + vh) && shot.at(x, y) != 0) fit.black_outside = false;
    return fit;
}

// What the display shows now (empty when it cannot be read).
PngImage screen_now() {
    PngImage img;
    std::vector<uint32_t> px;
    if (!XvfbDisplay::screen(&img.w, &img.h, &px)) return PngImage{};
    img.rgba.resize(px.size() * 4);
    for (size_t i = 0; i < px.size(); ++i) {
        img.rgba[4 * i] = uint8_t(px[i] >> 16), img.rgba[4 * i + 1] = uint8_t(px[i] >> 8);
        img.rgba[4 * i + 2] = uint8_t(px[i]), img.rgba[4 * i + 3] = 0xFF;
    }
    return img;
}

// Alt+Return twice, with and without a window manager and with both renderers:
// full screen covers the whole display from its corner with the picture
// centred, as the display itself shows it, and leaving it gives back the
// window where it stood, at its size, with a picture that fills it.
TEST_F(VandrelWindow, FullScreenTwiceGivesTheWindowBack) {
    REQUIRE_XVFB_DISPLAY(display);
    // Alt+Return from frame f on, one key event a frame.
    auto toggle = [](int f) {
        return std::to_string(f) + " key down Left Alt\n" + std::to_string(f + 1) + " key down Return\n" +
               std::to_string(f + 2) + " key up Return\n" + std::to_string(f + 3) + " key up Left Alt\n";
    };
    for (const bool managed : {false, true}) {
        std::unique_ptr<WindowManager> wm;
        if (managed) {
            wm = std::make_unique<WindowManager>(display, out("wm-ready"));
            if (!wm->ready()) {
                const char* ci = std::getenv("CI");
                if (ci && std::string(ci) == "true") FAIL() << "openbox could not be started";
                GTEST_SKIP() << "no window manager (openbox is not installed)";
            }
        }
        for (const char* renderer : {"software", "opengl"}) {
            SCOPED_TRACE(std::string(managed ? "openbox, " : "no window manager, ") + renderer);
            std::string settings = k_settings;
            settings.replace(settings.find("\"software\""), 10, std::string("\"") + renderer + "\"");
            write_file(v.in_inst("settings.toml"), settings);
            fs::remove(out("window.txt"));
            std::string script;
            for (const auto& [frame, name] : {std::pair{100, "before"}, {200, "full"}, {300, "after"}})
                script += std::to_string(frame) + " window " + out("window.txt") + "\n" + std::to_string(frame) +
                          " shot " + out(std::string(name) + ".png") + "\n";
            // While the frame after the full-screen shot stalls, the display
            // shows that shot's picture: it is read from the screen.
            script += toggle(120) + "201 stall 4000\n" + toggle(220) + "301 quit\n";
            PngImage screen;
            PictureFit on_screen;
            auto read_screen = [&] {
                const std::string shot = out("full.png"), shown = shot + ".display.png";
                for (int i = 0; i < 600 && !(fs::exists(shot) && fs::exists(shown)); ++i) usleep(50000);
                const PngImage display_image = load_png(shown);
                // The display server may draw the last picture a moment later.
                for (int i = 0; i < 30; ++i, usleep(100000)) {
                    screen = screen_now();
                    on_screen = picture_fit(screen, display_image);
                    if (on_screen.mismatch < 0.02 && on_screen.black_outside) break;
                }
            };
            for (const char* name : {"full.png", "full.png.display.png"}) fs::remove(out(name));
            WindowRun w = run(display, script, {}, {}, read_screen);
            ASSERT_EQ(w.r.status, 0) << w.r.err;
            const auto places = window_places(out("window.txt"));
            ASSERT_EQ(places.size(), 3u) << read_file(out("window.txt"));
            const WindowPlace before = places.at(100), full = places.at(200), after = places.at(300);
            EXPECT_EQ(before.full, 0);
            EXPECT_EQ(before.w, 640) << before;
            EXPECT_EQ(full.full, 1);
            EXPECT_EQ(full, (WindowPlace{0, 0, 1280, 1024, 1280, 1024, 1})) << "the whole display";
            EXPECT_EQ(after, before) << "the window where and as it was";
            ASSERT_EQ(std::pair(screen.w, screen.h), std::pair(1280, 1024)) << "the display's screen is read";
            EXPECT_LT(on_screen.mismatch, 0.02) << "the display shows the full-screen picture";
            EXPECT_TRUE(on_screen.black_outside) << "and nothing else";
            // Each shot shows its frame's picture filling the window, or centred on the display.
            for (const char* name : {"before", "full", "after"}) {
                const PngImage shot = load_png(out(std::string(name) + ".png"));
                const PictureFit fit = picture_fit(shot, load_png(out(std::string(name) + ".png.display.png")));
                EXPECT_LT(fit.mismatch, 0.02) << name << " " << shot.w << "x" << shot.h;
                EXPECT_TRUE(fit.black_outside) << name;
            }
            EXPECT_EQ(std::pair(load_png(out("after.png")).w, load_png(out("after.png")).h),
                      std::pair(load_png(out("before.png")).w, load_png(out("before.png")).h));
        }
    }
}

// A press while the demo still loads from its disc, before its frame loop
// reads the pad, starts play as well: the demo then runs past its attract
// frames until Select + Start. The prompt shows from the demo's first picture
// on and goes once play has started.
TEST_F(VandrelWindow, APressWhileTheDemoLoadsStartsPlay) {
    REQUIRE_XVFB_DISPLAY(display);
    WindowRun w = run(display, "42 shot " + out("loading.png") + "\n42 key down X\n46 key up X\n180 shot " +
                                   out("play.png") + "\n300 key down Right Shift\n300 key down Return\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    ASSERT_TRUE(w.log.count(47) && w.log.count(280)) << w.log.size();
    EXPECT_EQ(w.log[47].pad_frames, 0u) << "the frame loop had not read the pad yet";
    EXPECT_GT(w.log[280].frame, DEMO_FRAMES) << "the demo plays on past its attract run";
    for (const auto& [f, l] : w.log) EXPECT_EQ(l.held & k_pad_cross, 0u) << "Cross was up in every frame loop, " << f;
    EXPECT_TRUE(has_line(w.r.out, "vandrel runtime: execution completed, PC=0x00000000")) << "Select + Start end it";
    const PngImage loading = load_png(out("loading.png.display.png")), play = load_png(out("play.png.display.png"));
    ASSERT_TRUE(loading.w == 320 && loading.h == 240 && play.w == 320 && play.h == 240);
    EXPECT_EQ(prompt_mismatches(loading), 0) << "the prompt while the demo loads";
    EXPECT_GT(prompt_mismatches(play), 40) << "no prompt in play";
}

TEST_F(VandrelWindow, KeysPressedShowInTheDemosResultsOnTheirFrames) {
    REQUIRE_XVFB_DISPLAY(display);
    // In the demo's frame loop (from about host frame 115, after its movie):
    // Right held for frames 130..149 and Cross for 140..144, then Select +
    // Start end the play.
    WindowRun w = run(display,
                      "130 key down Right\n140 key down X\n145 key up X\n150 key up Right\n"
                      "170 key down Right Shift\n170 key down Return\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    EXPECT_TRUE(has_line(w.r.out, "vandrel runtime: execution completed, PC=0x00000000")) << "Select + Start end the demo";
    ASSERT_TRUE(w.log.count(131) && w.log.count(151) && w.log.count(170)) << w.log.size();
    // A key pressed at the start of host frame N is sampled in frame N; the demo
    // reads it after that VBlank, so the log at the end of frame N + 1 shows it.
    for (uint64_t f = 125; f <= 160; ++f) {
        const bool right = f >= 131 && f <= 150, cross = f >= 141 && f <= 145;
        EXPECT_EQ((w.log[f].held & k_pad_right) != 0, right) << "frame " << f;
        EXPECT_EQ((w.log[f].held & k_pad_cross) != 0, cross) << "frame " << f;
    }
    EXPECT_EQ(w.log[131].pad_id, 0x41u) << "the keyboard drives a digital pad";
    EXPECT_EQ(w.log[151].x, uint32_t(DEMO_OBJ_START_X + 2 * 20)) << "two pixels a frame for 20 frames";
    EXPECT_EQ(w.log[131].y, uint32_t(DEMO_OBJ_START_Y));
    EXPECT_EQ(w.log[140].cross_notes, 0u);
    EXPECT_EQ(w.log[146].cross_notes, 1u) << "Cross played a note of its own";
    EXPECT_EQ(w.log.rbegin()->second.cross_notes, 1u);
}

TEST_F(VandrelWindow, AVirtualControllerDrivesThePadThroughHotPlugAndRemoval) {
    REQUIRE_XVFB_DISPLAY(display);
    write_file(v.in_inst("settings.toml"), std::string(k_settings) + "[controller]\np1_device = \"auto\"\n");
    WindowRun w = run(display,
                      "120 joy attach\n130 joy button a 1\n135 joy button a 0\n140 joy axis leftx 32767\n"
                      "150 joy axis leftx 0\n160 joy detach\n170 joy attach\n180 joy button dpright 1\n"
                      "190 joy button dpright 0\n200 joy button back 1\n200 joy button start 1\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    EXPECT_TRUE(has_line(w.r.out, "vandrel runtime: execution completed, PC=0x00000000")) << "Select + Start end the demo";
    ASSERT_TRUE(w.log.count(131) && w.log.count(191));
    EXPECT_EQ(w.log[131].pad_id, 0x73u) << "a controller drives an analog pad";
    for (uint64_t f = 128; f <= 138; ++f)
        EXPECT_EQ((w.log[f].held & k_pad_cross) != 0, f >= 131 && f <= 135) << "frame " << f;
    // The stick pushed right for ten frames moves the square, without a button.
    EXPECT_EQ(w.log[145].held, 0u);
    EXPECT_EQ(w.log[145].sticks & 0xFF, 0xFFu);
    EXPECT_GT(w.log[151].x, w.log[140].x + 40);
    // Unplugged and plugged in again, the controller drives the pad again.
    EXPECT_EQ(w.log[165].held, 0u);
    for (uint64_t f = 178; f <= 194; ++f)
        EXPECT_EQ((w.log[f].held & k_pad_right) != 0, f >= 181 && f <= 190) << "frame " << f;
}

TEST_F(VandrelWindow, AControllerOtherThanTheWantedOneIsTakenInItsPlace) {
    REQUIRE_XVFB_DISPLAY(display);
    write_file(v.in_inst("settings.toml"),
               std::string(k_settings) + "[controller]\np1_device = \"03000000deadbeef0000000000000000\"\n");
    // Select + Start (back and start) end the play that the button began.
    WindowRun w = run(display, "120 joy attach\n130 joy button a 1\n140 joy button a 0\n150 joy button back 1\n"
                               "150 joy button start 1\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    EXPECT_TRUE(has_line(w.r.out, "vandrel runtime: opened controller for slot: vandrel test pad")) << w.r.out;
    EXPECT_NE(w.log[135].held & k_pad_cross, 0u);
}

TEST_F(VandrelWindow, AJoystickOfNoKnownLayoutIsLeftAloneAndTheRunGoesOn) {
    REQUIRE_XVFB_DISPLAY(display);
    write_file(v.in_inst("settings.toml"), std::string(k_settings) + "[controller]\np1_device = \"auto\"\n");
    WindowRun w = run(display, "120 joy attach-plain\n130 joy button 0 1\n140 joy button 0 0\n160 joy detach\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    EXPECT_TRUE(has_line(w.r.out, "vandrel runtime: execution completed, PC=0x00000000"));
    EXPECT_EQ(w.r.out.find("opened controller"), std::string::npos);
    for (const auto& [f, l] : w.log) EXPECT_EQ(l.held, 0u) << "frame " << f;
}

// Misspelt and repeated keys, unknown sections and stray lines of input.ini
// and keybinds.ini are named in one line for each file, with their lines; the
// later of two lines for one key applies.
TEST_F(VandrelWindow, InputFileMistakesAreNamedAndTheLaterLineApplies) {
    REQUIRE_XVFB_DISPLAY(display);
    write_file(v.in_inst("input.ini"), "[controller]\nenabled = true\nenabeld = false\n[mapping]\ncrosss = a\n"
                                       "cross = a\ncross = b\n[mappings]\ncross = x\nnot a key\n");
    // A line of 300 characters is read whole: its second binding, past the
    // 255th, is there to be refused.
    write_file(v.in_inst("keybinds.ini"),
               "[player1]\ncross = Z\ncross = X\ncrosss = C\n[player9]\ncross = V\n[player1]\nstart = Return\n"
               "select = Right Shift," + std::string(270, ' ') + "Xylophone\n");
    // In the demo's frame loop: Z (the earlier binding) for frames 140..144,
    // then X (the later one) for 150..154.
    WindowRun w = run(display, "140 key down Z\n145 key up Z\n150 key down X\n155 key up X\n170 quit\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    for (const std::string& line :
         {"vandrel: " + v.in_inst("input.ini") +
              ": not known, so ignored (check the spelling), or given again (the later line applies): [controller] "
              "enabeld at line 3; [mapping] crosss at line 5; [mapping] cross again at line 7; [mappings] at line 8; "
              "line 10 (no section header, no key = value)",
          "vandrel: " + v.in_inst("keybinds.ini") +
              ": not known, so ignored (check the spelling), or given again (the later line applies): [player1] "
              "cross again at line 3; [player1] crosss at line 4; [player9] at line 5"})
        EXPECT_TRUE(has_line(w.r.err, line)) << line << "\n" << w.r.err;
    const std::string refused = "vandrel: " + v.in_inst("keybinds.ini") + ": values not taken: line 9: [player1] select = ";
    const size_t at = w.r.err.find(refused);
    ASSERT_NE(at, std::string::npos) << w.r.err;
    EXPECT_NE(w.r.err.substr(at, w.r.err.find('\n', at) - at).find(" names no key: \"Xylophone\""), std::string::npos)
        << w.r.err;
    ASSERT_TRUE(w.log.count(143) && w.log.count(153)) << w.log.size();
    EXPECT_EQ(w.log[143].held & k_pad_cross, 0u);
    EXPECT_NE(w.log[153].held & k_pad_cross, 0u);
}

// An input given more bindings than two is named with how many too many; the
// sections and keys of input.ini are named as the file writes them, a GUID's
// letters too, and told apart in any letter case.
TEST_F(VandrelWindow, InputFilesNameTheirLinesAsWritten) {
    REQUIRE_XVFB_DISPLAY(display);
    write_file(v.in_inst("keybinds.ini"), "[player1]\ncross = X, Z, C\nsquare = A, S, D, F\n");
    write_file(v.in_inst("input.ini"), "[mapping.ZZZZ]\ncross = nosuchcontrol\n[Mapping.AbCd]\nCircle = b\n"
                                       "CIRCLE = x\n[Controler]\nenabled = true\n");
    WindowRun w = run(display, "60 quit\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err.substr(0, 4000);
    const std::string keys = v.in_inst("keybinds.ini"), pads = v.in_inst("input.ini");
    for (const std::string& line :
         {"vandrel: " + keys + ": values not taken: line 2: [player1] cross = \"X, Z, C\" gives 3 bindings, 1 too many "
                               "(an input takes at most two, the second after a comma); the input keeps the binding it "
                               "had; line 3: [player1] square = \"A, S, D, F\" gives 4 bindings, 2 too many (an input "
                               "takes at most two, the second after a comma); the input keeps the binding it had",
          "vandrel: " + pads + ": values not taken: line 2: [mapping.ZZZZ] cross = \"nosuchcontrol\" names no "
                               "control: \"nosuchcontrol\" (SDL controller names such as a, start, dpup, lefty-, or "
                               "none); the input keeps the binding it had",
          "vandrel: " + pads + ": not known, so ignored (check the spelling), or given again (the later line applies): "
                               "[Mapping.AbCd] CIRCLE again at line 5; [Controler] at line 6"})
        EXPECT_TRUE(has_line(w.r.err, line)) << line << "\n" << w.r.err.substr(0, 4000);
}

// The inventory's values of input.ini and keybinds.ini, all in one windowed
// run (the files are read when the window opens): each bad name is refused
// with its line and the input keeps its binding; a key or control bound to two
// inputs is named; a file of a hundred thousand bad lines gives lines of the
// first ten mistakes and how many more.
TEST_F(VandrelWindow, InputFileValuesAreRefusedWithTheirLines) {
    REQUIRE_XVFB_DISPLAY(display);
    size_t count = 0;
    const ValueEntry* all = value_inventory(&count);
    std::map<ValueSource, std::string> files = {{VALUE_SRC_INPUT_INI, ""}, {VALUE_SRC_KEYBINDS_INI, ""}};
    std::vector<const ValueEntry*> walked;
    for (size_t i = 0; i < count; ++i) {
        const ValueEntry& e = all[i];
        if (!files.count(e.source) || !e.bad) continue;
        files[e.source] += "[" + std::string(e.section) + "]\n" + e.name + " = " + e.bad + "\n";
        walked.push_back(&e);
    }
    ASSERT_GE(walked.size(), 48u);
    // Cross on Z (X's default) and on X: X presses cross and circle.
    write_file(v.in_inst("keybinds.ini"), files[VALUE_SRC_KEYBINDS_INI] + "[player2]\ncross = X\ncircle = X\n");
    std::string input = files[VALUE_SRC_INPUT_INI] + "[mapping]\ncross = a\ncircle = a, b\n";
    for (int i = 0; i < 100000; ++i) input += "[mapping]\ntriangle = nothing" + std::to_string(i) + "\n";
    write_file(v.in_inst("input.ini"), input);
    WindowRun w = run(display, "140 key down S\n145 key up S\n170 quit\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err.substr(0, 4000);
    // Every line of the files names one mistake: the first ten of each kind are
    // shown, the rest counted.
    const std::string keys = v.in_inst("keybinds.ini"), pads = v.in_inst("input.ini");
    std::string refused_keys, refused_pads, shared_keys, shared_pads;
    for (const std::string& l : lines_of(w.r.err)) {
        if (l.rfind("vandrel: " + keys + ": values not taken: ", 0) == 0) refused_keys = l;
        if (l.rfind("vandrel: " + pads + ": values not taken: ", 0) == 0) refused_pads = l;
        if (l.rfind("vandrel: " + keys + ": bound to more than one input", 0) == 0) shared_keys = l;
        if (l.rfind("vandrel: " + pads + ": bound to more than one input", 0) == 0) shared_pads = l;
    }
    int shown = 0;
    for (const ValueEntry* e : walked) {
        const std::string& line = e->source == VALUE_SRC_KEYBINDS_INI ? refused_keys : refused_pads;
        if (line.find(e->says) != std::string::npos) ++shown;
    }
    EXPECT_EQ(shown, 20) << refused_keys << "\n" << refused_pads;  // ten of each file
    EXPECT_NE(refused_keys.find("line 2: [player1] up = \"Xylophone\" names no key: \"Xylophone\" (SDL key names "
                                "such as X, Space or Left Shift, Mouse1 to Mouse5, or None); the input keeps the "
                                "binding it had"),
              std::string::npos)
        << refused_keys;
    EXPECT_NE(refused_keys.find("; and 14 more"), std::string::npos) << refused_keys;
    EXPECT_LT(refused_pads.size(), 4000u);
    EXPECT_NE(refused_pads.find("; and " + std::to_string(walked.size() - 24 + 100000 - 10) + " more"),
              std::string::npos)
        << refused_pads.substr(0, 4000);
    EXPECT_EQ(shared_keys, "vandrel: " + keys + ": bound to more than one input (it presses each of them): [player2] "
                                                "X: cross (line 50), circle (line 51)");
    EXPECT_EQ(shared_pads.rfind("vandrel: " + pads + ": bound to more than one input (it presses each of them): "
                                "[mapping] a: cross (line ", 0),
              0u)
        << shared_pads;
    // A refused name leaves the default: S still presses circle.
    ASSERT_TRUE(w.log.count(143)) << w.log.size();
    EXPECT_NE(w.log[143].held & 0x2000u, 0u);  // circle
}

// input.ini and keybinds.ini as FIFOs would hold the start-up until someone
// wrote to them: each is named and left as it is, and the run goes on with
// the default controls.
TEST_F(VandrelWindow, InputFilesThatAreFifosAreNamedAndLeftAlone) {
    REQUIRE_XVFB_DISPLAY(display);
    for (const char* name : {"input.ini", "keybinds.ini"})
        ASSERT_EQ(mkfifo(v.in_inst(name).c_str(), 0600), 0) << name;
    WindowRun w = run(display, "30 quit\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    for (const char* name : {"input.ini", "keybinds.ini"}) {
        EXPECT_TRUE(has_line(w.r.err, "vandrel: " + v.in_inst(name) +
                                          " not read (a FIFO (named pipe), not a regular file); the defaults apply "
                                          "and the file is left as it is"))
            << name << "\n" << w.r.err;
        struct stat st {};
        EXPECT_TRUE(stat(v.in_inst(name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << name;
    }
}

TEST_F(VandrelWindow, FastForwardRaisesGuestFramesPerSecond) {
    REQUIRE_XVFB_DISPLAY(display);
    WindowRun w = run(display, "1 focus\n100 key down Tab\n140 key up Tab\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    ASSERT_TRUE(w.log.count(90) && w.log.count(150));
    // Paced frames wait one display period on the pacer and are all shown;
    // with Tab held each frame waits a quarter of it and every second one is
    // shown: four guest frames and two pictures per period. What the pacer
    // was asked for, not how long it took, so a busy machine cannot fail it.
    const double period = w.log[90].pace;
    EXPECT_GT(period, 5.0);
    for (uint64_t f = 90; f <= 150; ++f) {
        const LogLine& l = w.log[f];
        const bool fast = f >= 100 && f < 140;
        EXPECT_NEAR(l.pace, fast ? period / 4 : period, 1e-3) << "frame " << f;
        EXPECT_EQ(l.shown, fast ? f % 2 : 1) << "frame " << f;
    }
}

TEST_F(VandrelWindow, TheSaveStateMenuPausesGuestTime) {
    REQUIRE_XVFB_DISPLAY(display);
    // F7 opens the menu in frame 130 (the demo's frame loop); 1.5 s later,
    // inside the menu, Escape closes it.
    WindowRun w = run(display, "130 key down F7\n130+1500 key down Escape\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    ASSERT_TRUE(w.log.count(129) && w.log.count(130) && w.log.count(131));
    EXPECT_GE(w.log[130].ms - w.log[129].ms, 1400u) << "the host frame waited in the menu";
    EXPECT_EQ(w.log[131].frame, w.log[129].frame + 2) << "no guest frame ran while the menu was open";
}

// A slot that holds a state whose picture cannot be read is not shown as
// the empty slots are ("NEW"): its placeholder says there is no picture.
TEST_F(VandrelWindow, TheSaveStateMenuTellsAStateWithoutAPictureFromAnEmptySlot) {
    REQUIRE_XVFB_DISPLAY(display);
    // Saved from the menu ("s" on slot 01) in one run ...
    WindowRun saved = run(display, "130 key down F7\n130+300 key down s\n200 quit\n");
    ASSERT_EQ(saved.r.status, 0) << saved.r.err;
    std::string thumb;
    for (const auto& e : fs::recursive_directory_iterator(v.inst()))
        if (e.path().extension() == ".thumb") thumb = e.path().string();
    ASSERT_FALSE(thumb.empty()) << saved.r.err;
    ASSERT_TRUE(write_file(thumb, "not a picture"));
    // ... and shown in the next, its picture now unreadable.
    WindowRun shown = run(display, "130 key down F7\n130+500 shot " + out("menu.png") + "\n130+1500 key down Escape\n");
    ASSERT_EQ(shown.r.status, 0) << shown.r.err;
    const PngImage shot = load_png(out("menu.png"));
    ASSERT_EQ(shot.w, 640);
    ASSERT_EQ(shot.h, 480);
    // The placeholder's text in the picture area of a card (card y0 + 46):
    // "NO PICTURE" begins at x 174, "NEW" at 197.
    auto text_pixels = [&](int x0, int x1, int y0) {
        int n = 0;
        for (int y = y0; y < y0 + 8; ++y)
            for (int x = x0; x < x1; ++x) n += (shot.at(x, y) & 0xFFFFFFu) == 0x707887u;
        return n;
    };
    EXPECT_GT(text_pixels(174, 197, 58 + 46), 0) << "slot 01 holds a state: NO PICTURE";
    EXPECT_EQ(text_pixels(174, 197, 172 + 46), 0) << "slot 02 is empty: NEW only";
    EXPECT_GT(text_pixels(197, 221, 172 + 46), 0) << "slot 02 is empty: NEW";
}

// A termination while the save-state menu holds the game ends the run in
// order from the menu, which the player may keep open as long as they like.
TEST_F(VandrelWindow, ATerminationWhileTheSaveStateMenuIsOpenEndsTheRun) {
    REQUIRE_XVFB_DISPLAY(display);
    const std::string script = out("script.txt");
    write_file(script, "130 key down F7\n130+300 shot " + out("menu.png") + "\n");
    ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", DEMO_GAME_TOML},
                                 {"DISPLAY=" + display, "VANDREL_TEST_SCRIPT=" + script, "SDL_AUDIODRIVER=dummy"});
    for (int i = 0; i < 600 && !fs::exists(out("menu.png")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(out("menu.png"))) << "the menu never showed";
    ASSERT_EQ(kill(c.pid, SIGTERM), 0);
    int ended = 0;
    for (int i = 0; i < 200 && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        siginfo_t info{};
        ended = waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == c.pid;
    }
    if (!ended) kill(c.pid, SIGKILL);
    const ChildRun r = child_finish(&c);
    ASSERT_TRUE(ended) << "the program went on with the menu open after SIGTERM";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(v.in_work("psx_last_run_report.json")).find("\"exit_origin\": \"sigterm\""),
              std::string::npos);
}

// The freeze dumps a run left in its working folder, and whether standard
// error named each one with its size.
struct FreezeDump {
    std::string name, kind;
    uint64_t frame = 0;
    bool said = false;
};
std::vector<FreezeDump> freeze_dumps(const std::string& folder, const std::string& err) {
    std::vector<FreezeDump> dumps;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("psx_freeze_dump_", 0) != 0) continue;
        const std::string text = read_file(e.path().string());
        // The header's members, one a line: "frame_count":N, "wedge_kind_name":"NAME".
        auto value = [&](const std::string& key) {
            const size_t at = text.find("\"" + key + "\":");
            if (at == std::string::npos) return std::string();
            const size_t from = at + key.size() + 3;
            std::string v = text.substr(from, text.find_first_of(",\n", from) - from);
            if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
            return v;
        };
        FreezeDump d;
        d.name = name;
        d.frame = std::strtoull(value("frame_count").c_str(), nullptr, 10);
        d.kind = value("wedge_kind_name");
        d.said = has_line(err, "vandrel: freeze dump (" + d.kind + ") written to " + name + " in the working folder, " +
                                   std::to_string(text.size()) + " bytes");
        dumps.push_back(d);
    }
    return dumps;
}

// The menu stops the game on purpose, and the start-up before the first frame
// takes what it takes: neither is a freeze. Five seconds in the menu (the
// heartbeat calls 1.9 s without a frame a hard freeze) leave no dump of the
// menu's frame nor of frame 0; a dump a busy machine may still cause later is
// named on standard error.
TEST_F(VandrelWindow, TheSaveStateMenuHeldOpenIsNoFreeze) {
    REQUIRE_XVFB_DISPLAY(display);
    WindowRun w = run(display, "130 key down F7\n130+100 key up F7\n130+5000 key down Escape\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    ASSERT_TRUE(w.log.count(129) && w.log.count(130));
    ASSERT_GE(w.log[130].ms - w.log[129].ms, 4900u) << "the menu was open five seconds";
    EXPECT_TRUE(fs::exists(v.in_work("psx_freeze_heartbeat.json"))) << "the heartbeat ran";
    for (const FreezeDump& d : freeze_dumps(v.work(), w.r.err)) {
        EXPECT_FALSE(d.frame >= 129 && d.frame <= 131) << d.name << ": a " << d.kind << " dump of the menu";
        EXPECT_NE(d.frame, 0u) << d.name << ": a " << d.kind << " dump of the start-up";
        EXPECT_TRUE(d.said) << d.name << "\n" << w.r.err;
    }
}

// A host frame that hangs for four seconds is a freeze: its hard-freeze dump
// is written and named on standard error with its size, as every dump is.
TEST_F(VandrelWindow, AHungHostFrameIsDumpedAndTheDumpIsNamed) {
    REQUIRE_XVFB_DISPLAY(display);
    WindowRun w = run(display, "100 stall 4000\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    const std::vector<FreezeDump> dumps = freeze_dumps(v.work(), w.r.err);
    bool hard = false;
    for (const FreezeDump& d : dumps) {
        EXPECT_TRUE(d.said) << d.name << "\n" << w.r.err;
        hard |= d.kind == "hard_freeze" && d.frame >= 100 && d.frame <= 101;
    }
    EXPECT_TRUE(hard) << dumps.size() << " dumps\n" << w.r.err;
}

TEST_F(VandrelWindow, TheSaveStateMenuSavesAndLoadsTheChosenSlot) {
    REQUIRE_XVFB_DISPLAY(display);
    // Frame 130 (the demo's frame loop): F7, "3" picks slot 3, S saves it.
    // Frame 170: F7 again, "1" picks the empty slot 1, where L only says so;
    // Right twice moves to slot 3, L loads it.
    WindowRun w = run(display,
                      "130 key down F7\n130+100 key up F7\n130+200 key down 3\n130+250 key up 3\n"
                      "130+300 key down S\n130+350 key up S\n"
                      "170 key down F7\n170+100 key up F7\n170+200 key down 1\n170+250 key up 1\n"
                      "170+300 key down L\n170+350 key up L\n170+400 key down Right\n170+450 key up Right\n"
                      "170+500 key down Right\n170+550 key up Right\n170+600 key down L\n170+650 key up L\n");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    EXPECT_NE(w.r.err.find("savestate: SAVED slot 2 "), std::string::npos) << w.r.err;
    EXPECT_NE(w.r.err.find("savestate: LOADED slot 2 "), std::string::npos) << w.r.err;
    EXPECT_EQ(w.r.err.find("savestate: LOADED slot 0"), std::string::npos) << "the empty slot was not loaded";
    EXPECT_TRUE(has_line(w.r.out, "vandrel runtime: execution completed, PC=0x00000000")) << w.r.out;
    ASSERT_TRUE(w.log.count(131) && w.log.count(171) && w.log.count(172));
    // The load took the game back to the frame it was saved in.
    EXPECT_NE(w.log[132].frame, 0u) << "saved in the frame loop";
    EXPECT_EQ(w.log[172].frame, w.log[132].frame);
    for (const auto& [f, l] : w.log) EXPECT_EQ(l.held, 0u) << "the menu's keys stayed out of the game, frame " << f;
}

// The pc a "savestate: SAVED" line names, 0 when there is none.
uint32_t saved_at_pc(const std::string& err) {
    const size_t at = err.find("savestate: SAVED slot 0 @ pc=0x");
    return at == std::string::npos ? 0 : uint32_t(std::strtoul(err.c_str() + at + 31, nullptr, 16));
}

// Slot 1 saved in frame 26, while our BIOS still loads the demo from its disc,
// and loaded in frame 150, once the demo shows its greeting: the BIOS loads the
// demo again and the greeting is drawn translated, as in a run without the
// load (TheDemosTableTranslatesItsCaptionAndRepaintsItsBanner), with the
// drive's catch-up after the load and without it.
TEST_F(VandrelWindow, AStateSavedWhileTheBiosLoadsTheGameKeepsTheTranslation) {
    REQUIRE_XVFB_DISPLAY(display);
    for (const char* boost : {"PSX_SAVESTATE_CD_BOOST=1", "PSX_SAVESTATE_CD_BOOST=0"}) {
        SCOPED_TRACE(boost);
        const std::string vram_path = out("vram.bin");
        fs::remove(vram_path);
        WindowRun w = run(display,
                          "26 key down F7\n26+100 key up F7\n26+200 key down S\n26+250 key up S\n"
                          "150 key down F7\n150+100 key up F7\n150+200 key down L\n150+250 key up L\n"
                          "300 vram " + vram_path + "\n",
                          {boost});
        ASSERT_EQ(w.r.status, 0) << w.r.err;
        EXPECT_EQ(saved_at_pc(w.r.err) & 0xFFF00000u, 0xBFC00000u) << "saved inside the BIOS ROM\n" << w.r.err;
        EXPECT_NE(w.r.err.find("savestate: LOADED slot 0 "), std::string::npos) << w.r.err;
        const std::string bytes = read_file(vram_path);
        ASSERT_EQ(bytes.size(), 1024u * 512u * 2u);
        auto pixel = [&](unsigned x, unsigned y) {
            const size_t i = (size_t(y) * 1024u + x) * 2u;
            return uint32_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
        };
        for (unsigned buffer_y : {0u, 256u}) {
            EXPECT_EQ(demo_text_mismatches(pixel, DEMO_CAPTION_X, buffer_y + DEMO_CAPTION_Y, DEMO_CAPTION_EN, 8,
                                           DEMO_CAPTION_BGR555),
                      0)
                << "the greeting drawn from the translation, buffer at line " << buffer_y;
        }
    }
}

#ifdef DEMO_MODS_DIR
// The word of the demo's face colour table that demo-tint's default feature
// writes (its first face), logged in every frame: with the mod chosen, a run
// that loads in frame 150 the state saved in frame 26, while our BIOS still
// loads the demo, holds in frame 280 (the demo booted again and drawing) the
// word a plain run ends with, and that word is the mod's, not the stock one.
TEST_F(VandrelWindow, AStateSavedWhileTheBiosLoadsTheGameKeepsTheModsWrites) {
    REQUIRE_XVFB_DISPLAY(display);
    {
        VandrelV4::ModPackageManager catalogue(fs::path(v.inst()) / "mods");
        std::string id, version, error;
        ASSERT_TRUE(catalogue.install_archive(fs::path(DEMO_MODS_DIR) / "demo-tint.zip", &id, &version, &error))
            << error;
        ASSERT_TRUE(catalogue.scan(&error)) << error;
        ASSERT_TRUE(catalogue.set_feature_enabled("demo-tint", "tint", true, &error)) << error;
        ASSERT_TRUE(catalogue.save_state(&error)) << error;
    }
    const std::string manifest = read_file(v.inst() + "/mods/packages/demo-tint/1.0.0/manifest.toml");
    const size_t at = manifest.find("\naddress = 0x");
    ASSERT_NE(at, std::string::npos) << manifest;
    const uint32_t face0 = uint32_t(std::strtoul(manifest.c_str() + at + 11, nullptr, 16)) & ~3u;
    // Frame and word of each logged line.
    auto tint_words = [&](const std::string& script, std::vector<std::string> env) {
        const std::string path = out("tint.txt");
        fs::remove(path);
        WindowRun w = run(display, "0 log " + path + " " + hex(face0) + " 1\n" + script + "300 quit\n", env);
        EXPECT_EQ(w.r.status, 0) << w.r.err;
        std::map<uint64_t, uint32_t> words;
        std::istringstream in(read_file(path));
        for (std::string line; std::getline(in, line);) {
            unsigned long long f = 0, ms = 0;
            unsigned word = 0;
            if (std::sscanf(line.c_str(), "%llu %llu: %x", &f, &ms, &word) == 3) words[f] = word;
        }
        return std::make_pair(words, w.r);
    };
    const auto [plain, plain_run] = tint_words("", {});
    ASSERT_FALSE(plain.empty()) << plain_run.err;
    const uint32_t tinted = plain.rbegin()->second;
    EXPECT_NE(tinted, 0x00808080u) << "the stock colour of the first face";
    for (const char* boost : {"PSX_SAVESTATE_CD_BOOST=1", "PSX_SAVESTATE_CD_BOOST=0"}) {
        SCOPED_TRACE(boost);
        const auto [loaded, r] = tint_words("26 key down F7\n26+100 key up F7\n26+200 key down S\n26+250 key up S\n"
                                            "150 key down F7\n150+100 key up F7\n150+200 key down L\n150+250 key up L\n",
                                            {boost});
        EXPECT_EQ(saved_at_pc(r.err) & 0xFFF00000u, 0xBFC00000u) << "saved inside the BIOS ROM\n" << r.err;
        EXPECT_NE(r.err.find("savestate: LOADED slot 0 "), std::string::npos) << r.err;
        // The demo boots again after the load and runs on past frame 280.
        ASSERT_TRUE(loaded.count(280)) << r.err;
        EXPECT_EQ(loaded.at(280), tinted) << r.out;
    }
}
#endif

TEST_F(VandrelWindow, ClosingTheWindowRunsTheOrderedShutDown) {
    REQUIRE_XVFB_DISPLAY(display);
    WindowRun w = run(display, "80 quit\n");
    EXPECT_EQ(w.r.status, 0) << w.r.err;
    EXPECT_FALSE(has_line(w.r.out, "vandrel runtime: execution completed, PC=0x00000000"));
    EXPECT_EQ(w.log.rbegin()->first, 79u) << "the process ended inside frame 80";
    const std::string report = read_file(v.in_work("psx_last_run_report.json"));
    EXPECT_NE(report.find("sdl_window_close"), std::string::npos) << report;
    // The memory cards were written out before the process ended.
    for (const char* card : {"card1.mcd", "card2.mcd"}) EXPECT_EQ(fs::file_size(v.in_inst(card)), 131072u) << card;
}

// What a command prints, "" when it cannot be run.
std::string command_output(const std::string& command) {
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char chunk[256];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;) text.append(chunk, n);
        pclose(p);
    }
    return text;
}

// The window destroyed from outside the program (a tool's "window close"), or
// killed with its connection to the display (xkill), with either renderer:
// the run ends in order, status 0, the cards written and the report's way out
// naming it, with a line that says why and none of Xlib's.
TEST_F(VandrelWindow, AWindowDestroyedOrKilledFromOutsideEndsTheRunInOrder) {
    REQUIRE_XVFB_DISPLAY(display);
    if (command_output("command -v xdotool && command -v xkill").find("xkill") == std::string::npos) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "xdotool or xkill is not installed";
        GTEST_SKIP() << "no xdotool and xkill to end the window with";
    }
    const struct {
        const char* command;  // given the window's id
        const char* line;
    } ends[] = {
        {"xdotool windowclose ", "vandrel: the window was destroyed from outside (the display answered "},
        {"xkill -id ",
         "vandrel: the connection to the display was lost (the window was killed from outside, or the display "
         "ended)"},
    };
    for (const auto& end : ends)
        for (const char* renderer : {"software", "opengl"}) {
            SCOPED_TRACE(std::string(end.command) + renderer);
            std::string settings = k_settings;
            settings.replace(settings.find("\"software\""), 10, std::string("\"") + renderer + "\"");
            write_file(v.in_inst("settings.toml"), settings);
            for (const char* card : {"card1.mcd", "card2.mcd"}) fs::remove(v.in_inst(card));
            fs::remove(v.in_work("psx_last_run_report.json"));
            write_file(out("script.txt"), "1800 quit\n");
            ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", DEMO_GAME_TOML},
                                         {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy",
                                          "VANDREL_TEST_SCRIPT=" + out("script.txt")});
            // The window it presents into, as the program names it: SDL may
            // make its window anew as the renderer is set up, so a search by
            // the process may find one that is already gone.
            const std::string window = presented_window(&c);
            ASSERT_FALSE(window.empty()) << "the window never showed";
            usleep(500000);  // frames presented into it
            EXPECT_EQ(std::system(("DISPLAY=" + display + " " + end.command + window + " >/dev/null").c_str()), 0);
            const ChildRun r = child_finish(&c);
            EXPECT_EQ(r.status, 0) << r.err;
            const size_t line = r.err.find(end.line);
            ASSERT_NE(line, std::string::npos) << r.err;
            EXPECT_TRUE(r.err.substr(line, r.err.find('\n', line) - line).ends_with("; the run ends in order"))
                << r.err;
            EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("X connection"), std::string::npos) << r.err;
            EXPECT_EQ(report_field(read_file(v.in_work("psx_last_run_report.json")), "exit_origin"),
                      "\"window_lost\"");
            for (const char* card : {"card1.mcd", "card2.mcd"})
                EXPECT_EQ(fs::file_size(v.in_inst(card)), 131072u) << card;
        }
}

// The window killed from outside while the ordered end it asks for hangs (the
// exit writes the sound taps into a FIFO whose reader never reads): no further
// request can come, so the end's own deadline ends the program three seconds
// on, with a line, the report of the stop and status 1.
TEST_F(VandrelWindow, AWindowLostWhoseOrderedEndHangsEndsAtItsDeadline) {
    REQUIRE_XVFB_DISPLAY(display);
    if (command_output("command -v xkill").find("xkill") == std::string::npos) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "xkill is not installed";
        GTEST_SKIP() << "no xkill to end the window with";
    }
    const std::string tap = out("taps.spu.wav");
    ASSERT_EQ(mkfifo(tap.c_str(), 0600), 0);
    const int reader = open(tap.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    write_file(out("script.txt"), "1800 quit\n");
    ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", DEMO_GAME_TOML},
                                 {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "VANDREL_AUDIO_TAPS=" + out("taps"),
                                  "VANDREL_TEST_SCRIPT=" + out("script.txt")});
    const std::string window = presented_window(&c);
    ASSERT_FALSE(window.empty()) << "the window never showed";
    usleep(1500000);  // more sound recorded than the FIFO holds
    EXPECT_EQ(std::system(("DISPLAY=" + display + " xkill -id " + window + " >/dev/null").c_str()), 0);
    auto ended = [&c] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == c.pid;
    };
    bool gone = false;
    for (int i = 0; i < 2000 && !(gone = ended()); ++i) usleep(10000);
    if (!gone) kill(c.pid, SIGKILL);
    const ChildRun r = child_finish(&c);
    close(reader);
    ASSERT_TRUE(gone) << "the hung end of a lost window never ended";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: the connection to the display was lost (the window was killed from outside, "
                                "or the display ended); the run ends in order"))
        << r.err;
    EXPECT_TRUE(has_line(r.err, "vandrel: the ordered end did not finish within 3000 ms of the stop (window_lost); "
                                "ending now, status 1"))
        << r.err;
    EXPECT_EQ(report_field(read_file(v.in_work("psx_last_run_report.json")), "reason"), "\"window_lost\"") << r.err;
}

TEST_F(VandrelWindow, SoundReachesTheDeviceAsTheSoundChipMixedIt) {
    REQUIRE_XVFB_DISPLAY(display);
    // Queued straight to the device: every frame the chip mixed is written out,
    // with silence where the device ran dry.
    WindowRun w = run(display, "", {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + out("audio.raw"),
                                    "VANDREL_AUDIO_TAPS=" + out("taps"), "VANDREL_AUDIO_LEGACY=1"});
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    const std::vector<int16_t> spu = wav_samples(out("taps.spu.wav"));
    const std::vector<int16_t> device = pcm_of(read_file(out("audio.raw")), 0);
    ASSERT_GT(spu.size(), 44100u * 2u);
    // Silent through the boot until the movie's sound (its first XA sector,
    // about a second in), then sound.
    size_t first = 0;
    while (first < spu.size() && spu[first] == 0) ++first;
    ASSERT_LT(first, spu.size());
    EXPECT_GT(first, 44100u * 2u * 30u / 60u) << "the first half second is silent";
    const std::vector<int16_t> mixed = without_silent_frames(spu), played = without_silent_frames(device);
    ASSERT_GT(played.size(), 1000u);
    ASSERT_LE(played.size(), mixed.size());
    // What played is what was mixed, sample for sample and in order. Pieces may
    // be missing: one the pump dropped because the queue already held 200 ms
    // (after a stall the guest catches up faster than real time), and what the
    // queue still held when the device was closed at the end. A busy host
    // stalls now and then over the seconds of sound (the movie's, then the
    // tune's): at most one piece missing per 50 ms played.
    size_t i = 0, j = 0, gaps = 0;
    while (i < mixed.size() && j < played.size()) {
        if (mixed[i] == played[j]) {
            ++i, ++j;
            continue;
        }
        ++gaps;
        while (i < mixed.size() && mixed[i] != played[j]) ++i;
    }
    EXPECT_EQ(j, played.size()) << "every played sample was mixed, in order";
    EXPECT_LE(gaps, played.size() / 2 / (44100 / 20)) << played.size() / 2 << " frames played";
    EXPECT_GT(played.size(), mixed.size() * 3 / 4) << mixed.size() << " mixed, " << played.size();
}

TEST_F(VandrelWindow, TheResamplingRingHandsTheDeviceWhatItRecorded) {
    REQUIRE_XVFB_DISPLAY(display);
    WindowRun w = run(display, "", {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + out("audio.raw"),
                                    "VANDREL_AUDIO_TAPS=" + out("taps")});
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    const std::vector<int16_t> spu = wav_samples(out("taps.spu.wav"));
    const std::vector<int16_t> host = wav_samples(out("taps.host.wav"));
    const std::vector<int16_t> device = pcm_of(read_file(out("audio.raw")), 0);
    // The device got exactly what the ring's pull produced, sample for sample,
    // after the silence SDL writes while the device is still paused.
    ASSERT_GE(device.size(), host.size());
    const size_t paused = device.size() - host.size();
    EXPECT_TRUE(std::all_of(device.begin(), device.begin() + long(paused), [](int16_t x) { return x == 0; }));
    EXPECT_TRUE(std::equal(host.begin(), host.end(), device.begin() + long(paused)));
    // The ring resamples the chip's 44.1 kHz output to the device's rate: the
    // sound comes through with its energy, after a silent start.
    ASSERT_FALSE(spu.empty());
    EXPECT_EQ(host.empty() ? 1 : host[0], 0);
    const double e_spu = energy(spu), e_host = energy(host);
    ASSERT_GT(e_spu, 0.0);
    EXPECT_GT(e_host, 0.5 * e_spu);
    EXPECT_LT(e_host, 1.5 * e_spu);
}

TEST_F(VandrelWindow, BadHostSetUpsKeepTheRunGoing) {
    REQUIRE_XVFB_DISPLAY(display);
    // No icon, an audio driver that does not exist, and a config.ini with damaged
    // lines whose good line still binds fast-forward to P.
    fs::remove_all(v.inst() + "/assets");
    write_file(v.in_inst("config.ini"), "[KeyMap]\nthis is not a line\nTurbo = \nTurbo = P\n= F\nScanlines = NoSuchKey\n");
    WindowRun w = run(display, "1 focus\n20 key down P\n140 key up P\n", {"SDL_AUDIODRIVER=no-such-driver"});
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    EXPECT_TRUE(has_line(w.r.out, "vandrel runtime: execution completed, PC=0x00000000"));
    EXPECT_EQ(w.r.err.find("icon"), std::string::npos) << w.r.err;
    ASSERT_TRUE(w.log.count(20) && w.log.count(139) && w.log.count(141));
    EXPECT_NEAR(w.log[139].pace * 4, w.log[141].pace, 1e-3) << "P fast-forwards";
}

// A first start where the sound card named is not there (the ALSA library is
// made to ask for a card this machine does not have, whatever cards it has):
// one line says that the run has no sound, why, and what the library said,
// and none of the library's own lines is printed; the input.ini written for
// the user offers only settings that act, and reads back without a word.
TEST_F(VandrelWindow, AMissingSoundCardIsOneLineAndTheWrittenInputFileOnlyOffersWhatActs) {
    REQUIRE_XVFB_DISPLAY(display);
    const std::string alsa_conf = out("alsa.conf");
    write_file(alsa_conf, "pcm.!default { type hw card \"nosuchcard\" }\n");
    WindowRun w = run(display, "60 quit\n", {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + alsa_conf});
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    std::vector<std::string> sound;
    for (const std::string& l : lines_of(w.r.err)) {
        EXPECT_NE(l.rfind("ALSA lib", 0), 0u) << l;
        if (l.find("sound") != std::string::npos) sound.push_back(l);
    }
    ASSERT_EQ(sound.size(), 1u) << w.r.err;
    EXPECT_EQ(sound[0].rfind("vandrel: running without sound: no audio device could be opened (ALSA: ", 0), 0u)
        << sound[0];
    EXPECT_NE(sound[0].find("; the ALSA library said \"Cannot get card index for nosuchcard\""), std::string::npos)
        << sound[0];

    const std::string input = read_file(v.in_inst("input.ini"));
    EXPECT_NE(input.find("\n[controller]\nenabled = true\n\n[mapping]\n"), std::string::npos) << input;
    EXPECT_EQ(input.find("device"), std::string::npos) << input;
    EXPECT_EQ(input.find("deadzone ="), std::string::npos) << input;
    EXPECT_EQ(w.r.err.find("input.ini"), std::string::npos) << w.r.err;
}

// An icon file of 249 KB whose pixels would take 977 MiB, and one of 356 bytes
// whose data chunk claims 1.5 GB, are refused before anything is decoded, with
// the reason, and the window opens without them.
TEST_F(VandrelWindow, IconsThatWouldTakeGigabytesAreRefusedUndecoded) {
    REQUIRE_XVFB_DISPLAY(display);
    const std::string icon = v.inst() + "/assets/vandrel.png";
    struct Case {
        std::string png, why;
    } cases[] = {
        {png_grey(16000, 16000), "16000x16000 pixels, more than an image may have (33554432 pixels, 16384 a side)"},
        {png_data_chunk_claiming_1_5_gb(),
         "chunk IDAT at byte 33 declares 1500000000 bytes, more than the 315 left in the file"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(write_file(icon, c.png));
        WindowRun w = run(display, "5 quit\n");
        EXPECT_EQ(w.r.status, 0) << w.r.err;
        EXPECT_TRUE(has_line(w.r.err, "vandrel: window icon not used: " + icon + ": " + c.why)) << w.r.err;
    }
}

// The children of a process, from every thread's list.
std::vector<int> children_of(int pid) {
    std::vector<int> out;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream in(read_file(t.path().string() + "/children"));
        for (int child = 0; in >> child;) out.push_back(child);
    }
    return out;
}

// The first-run disc step shows its message from a child the window library
// forks, and waits for it: whatever ends the program then, termination (the
// ordered end at the stop's deadline) or a kill, the child ends with it, and
// the child does not catch termination as the program does.
TEST_F(VandrelWindow, TheDiscStepsMessageEndsWithTheProgram) {
    REQUIRE_XVFB_DISPLAY(display);
    const std::string path = game_without_its_disc(v);
    ASSERT_FALSE(path.empty());
    for (int signo : {SIGTERM, SIGKILL}) {
        // No file dialog program on the path: the message comes first anyway.
        ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", path},
                                     {"DISPLAY=" + display, "PATH=/nonexistent", "SDL_AUDIODRIVER=dummy"});
        int message = 0;
        for (int i = 0; i < 2000 && !message && !c.ended; ++i) {
            const std::vector<int> kids = children_of(c.pid);
            if (!kids.empty()) message = kids.front();
            else usleep(10000);
        }
        ASSERT_GT(message, 0) << "no message child appeared";
        usleep(300000);  // let it reach its window
        // Bit 15 of the caught signals: the child does not handle SIGTERM.
        const std::string status = read_file("/proc/" + std::to_string(message) + "/status");
        const size_t caught = status.find("SigCgt:\t");
        ASSERT_NE(caught, std::string::npos) << status;
        EXPECT_EQ(std::stoull(status.substr(caught + 8, 16), nullptr, 16) & (1ull << (SIGTERM - 1)), 0u) << signo;
        EXPECT_EQ(kill(c.pid, signo), 0);
        ChildRun r = child_finish(&c);
        if (signo == SIGTERM) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(has_line(r.err, "vandrel: start-up did not reach a stop within 500 ms of signal 15; ending now"))
                << r.err;
        }
        EXPECT_TRUE(process_ends_soon(message)) << "signal " << signo;
        if (!process_ended(message)) kill(message, SIGKILL);
    }
}

// The desktop's file dialog helper may run the dialog as a child of its own
// (here a script whose dialog is a `sleep`), which is no child of the program
// and in no process group of its. Once the message before it is closed, the
// dialog is up: whatever ends the program then, termination (the ordered end
// at the stop's deadline) or a kill, nothing the dialog step started is left
// a second later.
TEST_F(VandrelWindow, TheDiscDialogAndWhatItStartedEndWithTheProgram) {
    REQUIRE_XVFB_DISPLAY(display);
    const std::string path = game_without_its_disc(v);
    ASSERT_FALSE(path.empty());
    const std::string bin = out("bin");
    fs::create_directories(bin);
    ASSERT_TRUE(write_file(bin + "/zenity",
                           "#!/bin/sh\ncase \"$*\" in *--file-selection*) sleep 300; echo picked;; esac\nexit 0\n"));
    fs::permissions(bin + "/zenity", fs::perms::owner_all);
    for (int signo : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signo);
        const std::string mark = "VANDREL_TEST_TREE=" + out(std::to_string(signo));
        ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", path},
                                     {"DISPLAY=" + display, "PATH=" + bin + ":/usr/bin:/bin", "SDL_AUDIODRIVER=dummy",
                                      mark});
        // The message comes first, from a child the window library forks.
        int message = 0;
        for (int i = 0; i < 2000 && !message && !c.ended; ++i) {
            const std::vector<int> kids = children_of(c.pid);
            if (!kids.empty()) message = kids.front();
            else usleep(10000);
        }
        ASSERT_GT(message, 0) << "no message child appeared";
        kill(message, SIGTERM);  // closed: the dialog follows
        EXPECT_GT(wait_for_marked(mark, "sleep", 20000), 0) << "the dialog never opened";
        EXPECT_EQ(kill(c.pid, signo), 0);
        const ChildRun r = child_finish(&c);
        if (signo == SIGTERM) {
            EXPECT_EQ(r.status, 0) << r.err;
        }
        const std::vector<MarkedProcess> left = marked_left_after(mark, 1000);
        EXPECT_TRUE(left.empty()) << marked_names(left);
    }
}

// A stop whose ordered end hangs: here the exit writes the sound taps into a
// FIFO whose reader never reads, as a card written to a stalled disk would
// hang. A further termination ends the program half a second later, with the
// report of the signal and its default action.
TEST_F(VandrelWindow, AFurtherTerminationEndsAStopThatHangsInItsEnd) {
    REQUIRE_XVFB_DISPLAY(display);
    const std::string tap = out("taps.spu.wav"), shot = out("running.png");
    ASSERT_EQ(mkfifo(tap.c_str(), 0600), 0);
    const int reader = open(tap.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int capacity = fcntl(reader, F_GETPIPE_SZ);
    // A second of sound recorded, more than the FIFO holds.
    write_file(out("script.txt"), "60 shot " + shot + "\n");
    ChildProcess c = child_start(v.work(), v.logs(), v.exe(), {"--game", DEMO_GAME_TOML},
                                 {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "VANDREL_AUDIO_TAPS=" + out("taps"),
                                  "VANDREL_TEST_SCRIPT=" + out("script.txt")});
    for (int i = 0; i < 600 && !fs::exists(shot) && !c.ended; ++i) usleep(50000);
    EXPECT_TRUE(fs::exists(shot)) << "the run never reached frame 60";
    EXPECT_EQ(kill(c.pid, SIGTERM), 0);
    auto ended = [&c] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == c.pid;
    };
    int held = 0;
    for (int i = 0; i < 1000 && held < capacity && !ended(); ++i) {
        usleep(10000);
        ioctl(reader, FIONREAD, &held);
    }
    EXPECT_EQ(held, capacity) << "the end did not reach the FIFO";
    usleep(100000);
    EXPECT_FALSE(ended()) << "the end did not hang";
    EXPECT_EQ(kill(c.pid, SIGTERM), 0);
    bool gone = false;
    for (int i = 0; i < 500 && !(gone = ended()); ++i) usleep(10000);
    if (!gone) kill(c.pid, SIGKILL);
    const ChildRun r = child_finish(&c);
    close(reader);
    ASSERT_TRUE(gone) << "a further termination did not end the hung stop";
    EXPECT_TRUE(WIFSIGNALED(c.wait_status) && WTERMSIG(c.wait_status) == SIGTERM) << c.wait_status << r.err;
    EXPECT_NE(read_file(v.in_work("psx_last_run_report.json")).find("\"reason\": \"signal_15\""), std::string::npos);
    EXPECT_EQ(fs::status(tap).type(), fs::file_type::fifo) << "the FIFO stays";
}

TEST_F(VandrelWindow, WithoutADisplayTheRunGoesHeadless) {
    WindowRun w = run("", "");
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    EXPECT_TRUE(has_line(w.r.out, "vandrel: no display (DISPLAY and WAYLAND_DISPLAY are unset); running headless"));
    EXPECT_TRUE(has_line(w.r.out, "vandrel: headless frontend enabled"));
    EXPECT_TRUE(has_line(w.r.out, "vandrel runtime: execution completed, PC=0x00000000"));
}

TEST_F(VandrelWindow, ADisplayThatCannotBeOpenedStopsTheStartUp) {
    WindowRun w = run(":4093", "", {"SDL_VIDEODRIVER=x11"});
    EXPECT_EQ(w.r.status, 1);
    EXPECT_NE(w.r.err.find("SDL_Init failed: "), std::string::npos) << w.r.err;
}

}  // namespace

// The demo on the OpenGL renderer against the same run on the software one.
// The guest sees the same machine: its results block matches frame by frame.
// VRAM read back through the renderer matches except where the two
// rasterizers are defined differently: GL keeps bit 15 of textured texels
// (the software one stores them without it), interpolates colours in 8 bits
// across the plane (the software walk truncates 5-bit channels per edge and
// span), and samples each pixel 1/64 inside its corner, which moves texture
// lookups across a texel boundary here and there.
TEST_F(VandrelWindow, TheOpenGLRendererRunsTheDemoAsTheSoftwareOneDoes) {
    REQUIRE_XVFB_DISPLAY(display);
    const std::string script = "60 key down Right\n80 key up Right\n100 vram " + out("vram.bin") + "\n100 shot " +
                               out("shot.png") + "\n101 quit\n";
    WindowRun sw = run(display, script);
    ASSERT_EQ(sw.r.status, 0) << sw.r.err;
    const std::string sw_vram = read_file(out("vram.bin"));
    fs::remove(out("log.txt"));
    std::string gl_settings = k_settings;
    gl_settings.replace(gl_settings.find("\"software\""), 10, "\"opengl\"");
    write_file(v.in_inst("settings.toml"), gl_settings);
    WindowRun gl = run(display, script);
    ASSERT_EQ(gl.r.status, 0) << gl.r.err;
    EXPECT_TRUE(has_line(gl.r.out, "vandrel: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture "
                                   "window, GPU copy/upload)"))
        << gl.r.out;
    const std::string gl_vram = read_file(out("vram.bin"));

    ASSERT_TRUE(sw.log.count(100) && gl.log.count(100));
    for (const auto& [frame, l] : sw.log) {
        if (!gl.log.count(frame)) continue;
        const LogLine& g = gl.log[frame];
        EXPECT_TRUE(l.frame == g.frame && l.held == g.held && l.x == g.x && l.y == g.y && l.notes == g.notes &&
                    l.changes == g.changes)
            << "results differ at host frame " << frame;
    }

    ASSERT_EQ(sw_vram.size(), size_t(1024 * 512 * 2));
    ASSERT_EQ(gl_vram.size(), sw_vram.size());
    int bit15 = 0, near = 0, far = 0;
    for (size_t i = 0; i < sw_vram.size(); i += 2) {
        const uint16_t a = uint16_t(uint8_t(sw_vram[i]) | uint8_t(sw_vram[i + 1]) << 8);
        const uint16_t b = uint16_t(uint8_t(gl_vram[i]) | uint8_t(gl_vram[i + 1]) << 8);
        if (a == b) continue;
        if ((a ^ b) == 0x8000) {
            ++bit15;
            continue;
        }
        int worst = 0;
        for (int s = 0; s < 15; s += 5) worst = std::max(worst, std::abs(((a >> s) & 31) - ((b >> s) & 31)));
        ++(worst <= 2 ? near : far);
    }
    // Of the two 320 x 240 pictures (153,600 pixels): the sampling moves stay
    // under 1%, the colour rounding (shading steps of at most two) under 10%.
    EXPECT_LE(far, 1536) << "bit 15 only: " << bit15 << ", within two steps: " << near;
    EXPECT_LE(near, 15360);
    EXPECT_GT(bit15 + near + far, 0) << "the GL picture is drawn by GL";
    const PngImage display_image = load_png(out("shot.png.display.png"));
    std::map<uint32_t, int> colours;
    for (int y = 0; y < display_image.h; ++y)
        for (int x = 0; x < display_image.w; ++x) ++colours[display_image.at(x, y)];
    EXPECT_GT(colours.size(), 20u) << "the demo's frame, not a black one";
}

namespace {

// The settings of the window tests with `renderer` and extra [video] lines.
std::string settings_with(const std::string& renderer) {
    std::string s = k_settings;
    s.replace(s.find("\"software\""), 10, "\"" + renderer + "\"");
    return s;
}

}  // namespace

// A Vulkan request ends on OpenGL, whose presenter shows the picture: the
// screenshot is the window's frame, the 320 x 240 picture magnified twice with
// nearest filtering from the centre of its first texel to the centre of its
// last, in the colours of the guest's display image.
TEST_F(VandrelWindow, VulkanEndsOnTheOpenGLPresenterWhichShowsThePicture) {
    REQUIRE_XVFB_DISPLAY(display);
    write_file(v.in_inst("settings.toml"), settings_with("opengl"));
    WindowRun w = run(display, "100 shot " + out("shot.png") + "\n101 quit\n", {}, {"--renderer", "vulkan"});
    ASSERT_EQ(w.r.status, 0) << w.r.err;
    EXPECT_TRUE(has_line(w.r.out, "vandrel: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); "
                                  "using OpenGL instead."))
        << w.r.out;
    EXPECT_TRUE(has_line(w.r.out, "vandrel: renderer backend requested: opengl")) << w.r.out;
    const PngImage shot = load_png(out("shot.png"));
    const PngImage display_image = load_png(out("shot.png.display.png"));
    ASSERT_TRUE(window_and_display_sizes(shot, display_image));
    auto texel = [](int i, int n_out, int n_in) { return int(0.5 + (n_in - 1) * (i + 0.5) / n_out); };
    int differing = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint32_t a = shot.at(x, y), b = display_image.at(texel(x, 640, 320), texel(y, 480, 240));
            int worst = 0;
            for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
            differing += worst > 8;
        }
    // The display image comes from the CPU copy; the two rasterizers differ
    // in rounding here and there (see the test above).
    EXPECT_LE(differing, 640 * 480 / 10);
}

// Blending at 120 presents per second over the demo's 60 guest frames leaves
// guest time alone: the results block frame by frame and VRAM after 170
// frames (the movie, then the frame loop) equal those of the same run without
// blending.
TEST_F(VandrelWindow, FrameBlendingLeavesGuestTimeAlone) {
    REQUIRE_XVFB_DISPLAY(display);
    const std::string script = "130 key down Right\n150 key up Right\n170 vram " + out("vram.bin") + "\n171 quit\n";
    write_file(v.in_inst("settings.toml"), settings_with("opengl"));
    WindowRun plain = run(display, script);
    ASSERT_EQ(plain.r.status, 0) << plain.r.err;
    const std::string plain_vram = read_file(out("vram.bin"));
    fs::remove(out("log.txt"));
    WindowRun blended = run(display, script, {"PSX_FRAME_INTERPOLATION=1", "PSX_FRAME_INTERPOLATION_FPS=120"});
    ASSERT_EQ(blended.r.status, 0) << blended.r.err;
    EXPECT_NE(blended.r.out.find("vandrel: GL temporal frame blending enabled: 120.0 presents/s"), std::string::npos)
        << blended.r.out;
    EXPECT_EQ(read_file(out("vram.bin")), plain_vram);
    ASSERT_TRUE(plain.log.count(170) && blended.log.count(170));
    for (const auto& [frame, p] : plain.log) {
        if (!blended.log.count(frame)) continue;
        const LogLine& b = blended.log[frame];
        EXPECT_EQ(std::tie(b.frame, b.held, b.x, b.y, b.changes), std::tie(p.frame, p.held, p.x, p.y, p.changes))
            << "host frame " << frame;
    }
}
