// The OpenGL renderer's diagnostics through the real program's debug server:
// the demo in a window under a virtual X display, presented by the OpenGL
// presenter with frame blending at 120 presents a second, while a client asks
// for the present ring, the blending state, the frame timing, the widescreen
// ablation switch, the GPU copy of VRAM and the presenter's own screenshot.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/app/debug_line_client.h"
#include "tests/app/png_image.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"

namespace {

// The text of a member's value as it stands in a reply ("" when absent).
std::string reply_member(const std::string& reply, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    const size_t at = reply.find(k);
    if (at == std::string::npos) return "";
    const size_t from = at + k.size();
    return reply.substr(from, reply.find_first_of(",}]", from) - from);
}

// A member's number, or the first number of an array member; -1 when absent.
double gl_reply_number(const std::string& reply, const std::string& key) {
    std::string v = reply_member(reply, key);
    if (!v.empty() && v[0] == '[') v = v.substr(1);
    return v.empty() ? -1 : std::stod(v);
}

class VandrelGlDebug : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(v.in_inst("settings.toml"),
                   "[video]\nrenderer = \"opengl\"\nwindow_width = 640\nantialiasing = false\nsupersampling = 1\n");
        // A button puts the demo in play mode, so it runs until the client ends it;
        // the quit stands later than the longest wait of a test (60 s) on a slow machine.
        write_file(v.logs() + "/script.txt", "60 key down X\n70 key up X\n5400 quit\n");
    }
    // Starts the demo with the debug server on a free port; false when none could be had.
    bool start(const std::string& display, const std::vector<std::string>& extra_env = {}) {
        std::mt19937 pick(static_cast<unsigned>(getpid()));
        std::vector<std::string> env{"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy",
                                     "VANDREL_TEST_SCRIPT=" + v.logs() + "/script.txt", "PSX_FRAME_INTERPOLATION=1",
                                     "PSX_FRAME_INTERPOLATION_FPS=120"};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        for (int attempt = 0; attempt < 4; ++attempt) {
            const int port = 20000 + static_cast<int>(pick() % 30000);
            child = child_start(v.work(), v.logs(), v.exe(),
                                {"--game", DEMO_GAME_TOML, "--debug-port", std::to_string(port)}, env);
            if (child_wait_for_output(&child, "vandrel: debug server LISTENING on 127.0.0.1:" + std::to_string(port),
                                      30000)) {
                this->port = port;
                return true;
            }
            kill(child.pid, SIGKILL);
            child_finish(&child);  // the port was taken: try another
        }
        return false;
    }
    void TearDown() override {
        if (child.pid > 0 && !child.ended) {
            kill(child.pid, SIGKILL);
            child_finish(&child);
        }
    }
    std::string ask(const std::string& request) { return debug_line_request(port, request); }
    VandrelInstall v;
    ChildProcess child;
    int port = 0;
};

TEST_F(VandrelGlDebug, TheRenderersReadersAnswerWithWhatItDid) {
    REQUIRE_XVFB_DISPLAY(display);
    ASSERT_TRUE(start(display)) << "no free port for the debug server";

    // About two seconds of blended presents after the movie, whose frames are
    // shown unblended. Mesa's software OpenGL shares the processors with the
    // other tests, so the wait allows for a slow machine.
    std::string blend;
    for (int i = 0; i < 1200 && gl_reply_number(blend, "swaps") < 240; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        blend = ask("{\"cmd\":\"gl_interp\",\"id\":1}");
    }
    ASSERT_GE(gl_reply_number(blend, "swaps"), 240) << blend;
    const std::string ring = ask("{\"cmd\":\"gl_present_ring\",\"id\":1,\"n\":4}");
    ASSERT_GE(gl_reply_number(ring, "total"), 240) << ring;
    // Each blended present of the 320 x 240 picture fills the 640 x 480 window.
    size_t events = 0;
    for (size_t at = ring.find("\"interp\","); at != std::string::npos; at = ring.find("\"interp\",", at + 1)) {
        ++events;
        EXPECT_EQ(ring.find("[0,0,320,240],[0,0,640,480]", at), ring.find(",[", at) + 1) << ring;
    }
    EXPECT_EQ(events, 4u) << ring;
    EXPECT_GT(gl_reply_number(ring, "now_ms"), 0) << ring;

    const std::string interp = ask("{\"cmd\":\"gl_interp\",\"id\":2}");
    EXPECT_EQ(reply_member(interp, "enabled"), "1") << interp;
    EXPECT_EQ(reply_member(interp, "suspended"), "0") << interp;
    EXPECT_EQ(reply_member(interp, "history"), "2") << "two guest frames held: " << interp;
    EXPECT_EQ(reply_member(interp, "target_hz"), "120.000") << interp;
    EXPECT_GE(gl_reply_number(interp, "swaps"), 240) << interp;

    // The ablation mode is the renderer's: it keeps 0..3 and takes anything else as 0.
    EXPECT_EQ(reply_member(ask("{\"cmd\":\"gl_ws_ablate\",\"id\":3,\"mode\":2}"), "mode"), "2");
    EXPECT_EQ(reply_member(ask("{\"cmd\":\"gl_ws_ablate\",\"id\":4}"), "mode"), "2");

    // Frame timing of the presents so far, all of a 4:3 picture.
    const std::string perf = ask("{\"cmd\":\"frame_perf\",\"id\":5}");
    EXPECT_EQ(reply_member(perf, "ok"), "true") << perf;
    EXPECT_GT(gl_reply_number(perf, "samples"), 60) << perf;
    EXPECT_EQ(reply_member(perf, "frames_4_3"), reply_member(perf, "samples")) << perf;
    EXPECT_EQ(reply_member(perf, "wide_frames"), "0") << perf;
    EXPECT_EQ(reply_member(perf, "ws_ablate"), "2") << perf;
    EXPECT_GT(gl_reply_number(perf, "batch_diag"), 0) << "textured batches were flushed: " << perf;
    EXPECT_GT(gl_reply_number(perf, "tex_frac"), 0) << perf;
    EXPECT_GT(gl_reply_number(perf, "total_ms_avg"), 8) << perf;
    EXPECT_GT(gl_reply_number(perf, "prims_avg"), 0) << perf;
    EXPECT_GT(gl_reply_number(perf, "present_gpu_ms_avg"), 0) << perf;

    EXPECT_EQ(reply_member(ask("{\"cmd\":\"gl_ws_ablate\",\"id\":6,\"mode\":7}"), "mode"), "0");

    // The GPU copy of VRAM, read back and compared with the CPU copy.
    const std::string peek = ask("{\"cmd\":\"gl_fbo_peek\",\"id\":7,\"w\":8}");
    EXPECT_EQ(reply_member(peek, "ok"), "true") << peek;
    EXPECT_EQ(reply_member(peek, "hex").size(), 2u + 8u * 4u) << peek;
    const std::string diff = ask("{\"cmd\":\"gl_vram_diff\",\"id\":8}");
    EXPECT_EQ(reply_member(diff, "ok"), "true") << diff;
    if (reply_member(diff, "mismatches") == "0") {
        EXPECT_NE(diff.find("\"bbox\":[1024,512,-1,-1],"), std::string::npos) << diff;
    }

    // The presenter writes the next frame it shows: the whole 640 x 480 window.
    const std::string staged = ask("{\"cmd\":\"present_shot\",\"id\":9,\"path\":\"present.png\"}");
    EXPECT_EQ(reply_member(staged, "staged"), "true") << staged;
    const double seq = gl_reply_number(staged, "seq");
    std::string shot;
    for (int i = 0; i < 100 && gl_reply_number(shot, "seq") <= seq; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        shot = ask("{\"cmd\":\"present_shot_seq\",\"id\":10}");
    }
    EXPECT_EQ(reply_member(shot, "wrote"), "1") << shot;
    const PngImage present = load_png(v.in_work("present.png"));
    EXPECT_EQ(present.w, 640);
    EXPECT_EQ(present.h, 480);

    // Scan lines at full strength reach the presenter: at twice the guest's
    // height every row of the next present is darkened by about 0.3.
    EXPECT_EQ(reply_member(ask("{\"cmd\":\"scanline\",\"id\":12,\"on\":1,\"pct\":100}"), "scanlines"), "1");
    const std::string lined = ask("{\"cmd\":\"present_shot\",\"id\":13,\"path\":\"lines.png\"}");
    const double lined_seq = gl_reply_number(lined, "seq");
    for (int i = 0; i < 100 && gl_reply_number(shot, "seq") <= lined_seq; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        shot = ask("{\"cmd\":\"present_shot_seq\",\"id\":14}");
    }
    EXPECT_EQ(reply_member(shot, "wrote"), "1") << shot;
    EXPECT_EQ(reply_member(ask("{\"cmd\":\"scanline\",\"id\":15,\"on\":0}"), "strength_pct"), "100");
    const PngImage lines = load_png(v.in_work("lines.png"));
    ASSERT_EQ(lines.w, 640);
    ASSERT_EQ(lines.h, 480);
    const auto brightness = [](const PngImage& img) {
        double sum = 0;
        for (size_t i = 0; i < img.rgba.size(); i += 4) sum += img.rgba[i] + img.rgba[i + 1] + img.rgba[i + 2];
        return sum;
    };
    EXPECT_LT(brightness(lines), 0.85 * brightness(present));
    const std::string hires = ask("{\"cmd\":\"screenshot_hires\",\"id\":11,\"path\":\"hires.png\"}");
    EXPECT_NE(hires.find("\"width\":320,\"height\":240,\"scale\":1}"), std::string::npos) << hires;
    // Ended as a user ends it, in order.
    kill(child.pid, SIGTERM);
    const ChildRun r = child_finish(&child);
    EXPECT_EQ(r.status, 0) << r.err;
}

// Supersampled twice, the OpenGL pipeline draws at twice the size, and the
// run report names the scale it draws at.
TEST_F(VandrelGlDebug, TheRunReportNamesTheScaleTheRendererDrawsAt) {
    REQUIRE_XVFB_DISPLAY(display);
    write_file(v.in_inst("settings.toml"),
               "[video]\nrenderer = \"opengl\"\nwindow_width = 640\nantialiasing = false\nsupersampling = 2\n");
    write_file(v.logs() + "/script.txt", "30 quit\n");
    const std::string report = v.logs() + "/report.json";
    child = child_start(v.work(), v.logs(), v.exe(), {"--game", DEMO_GAME_TOML},
                        {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "VANDREL_TEST_SCRIPT=" + v.logs() + "/script.txt",
                         "PSX_RUN_REPORT=" + report});
    const ChildRun r = child_finish(&child);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string ready = "vandrel: GL GPU pipeline ready (internal scale ";
    const size_t at = r.out.find(ready);
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t from = at + ready.size();
    const std::string drawn = r.out.substr(from, r.out.find('x', from) - from);
    EXPECT_EQ(drawn, "2") << r.out;
    EXPECT_EQ(report_field(read_file(report), "scale"), drawn) << read_file(report).substr(0, 600);
}

}  // namespace
