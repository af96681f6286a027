// The demo at a wide display aspect in the real program's window: its mod
// package switches on the demo's widescreen plug-in, the demo's game.toml keeps
// native-wide mode on, and the renderer's wide surface of the displayed frame
// is read back through the scripted test driver (VANDREL_TEST_SCRIPT).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "mods/mod_packages.h"
#include "tests/app/debug_line_client.h"
#include "tests/app/png_image.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"

namespace {

#ifdef DEMO_MODS_DIR

// 16:9 over the demo's 320-pixel display: (36 + 12 * 320) / 72 = 53 pixels a side.
constexpr int k_margin = 53, k_wide_w = 320 + 2 * k_margin;

class VandrelWidescreen : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(v.inst() + "/assets");
        fs::copy_file(VANDREL_ICON, v.inst() + "/assets/vandrel.png");
        VandrelV4::ModPackageManager catalogue(fs::path(v.inst()) / "mods");
        std::string id, version, error;
        ASSERT_TRUE(catalogue.install_archive(fs::path(DEMO_MODS_DIR) / "demo-wide.zip", &id, &version, &error))
            << error;
    }
    void choose_wide(bool on) {
        VandrelV4::ModPackageManager catalogue(fs::path(v.inst()) / "mods");
        std::string error;
        ASSERT_TRUE(catalogue.scan(&error)) << error;
        ASSERT_TRUE(catalogue.set_feature_enabled("demo-wide", "widescreen", on, &error)) << error;
        ASSERT_TRUE(catalogue.save_state(&error)) << error;
    }
    std::string out(const std::string& name) const { return v.logs() + "/" + name; }

    // The demo in the window on `renderer`, running `script`.
    ChildProcess start(const std::string& display, const std::string& renderer, const std::string& script,
                       const std::vector<std::string>& args = {}) {
        write_file(v.in_inst("settings.toml"), "[video]\nrenderer = \"" + renderer +
                                                   "\"\nwindow_width = 640\nantialiasing = false\nsupersampling = 1\n");
        const std::string path = out("script.txt");
        write_file(path, script);
        std::vector<std::string> argv{"--game", DEMO_GAME_TOML};
        argv.insert(argv.end(), args.begin(), args.end());
        return child_start(v.work(), v.logs(), v.exe(), argv,
                           {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "VANDREL_TEST_SCRIPT=" + path});
    }
    // The demo on OpenGL until frame 1800 with its debug server on a port of
    // its own; the port, or 0 when none could be had.
    int start_with_debug_server(const std::string& display, ChildProcess* c) {
        std::mt19937 pick(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(std::rand()));
        for (int attempt = 0; attempt < 4; ++attempt) {
            const int port = 20000 + static_cast<int>(pick() % 30000);
            *c = start(display, "opengl", "1800 quit\n", {"--debug-port", std::to_string(port)});
            if (child_wait_for_output(c, "vandrel: debug server LISTENING on 127.0.0.1:" + std::to_string(port), 30000))
                return port;
            kill(c->pid, SIGKILL);
            child_finish(c);  // the port was taken: try another
        }
        return 0;
    }
    // Until frame 171; at frame 170 (in the demo's frame loop, past its movie)
    // the displayed picture and, when there is one, its wide surface are
    // written to <tag>.png.display.png and <tag>.wide.png.
    ChildRun play(const std::string& display, const std::string& renderer, const std::string& tag) {
        ChildProcess c = start(display, renderer,
                               "170 wide " + out(tag + ".wide.png") + "\n170 shot " + out(tag + ".png") + "\n171 quit\n");
        return child_finish(&c);
    }
    VandrelInstall v;
};

// The 4:3 centre of a wide image against a 320 x 240 picture: pixels that differ.
int centre_differences(const PngImage& wide, const PngImage& picture) {
    int n = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) n += wide.rgb5(k_margin + x, y) != picture.rgb5(x, y);
    return n;
}

// Distinct colours in columns [x0, x1) of an image.
size_t colours_in(const PngImage& img, int x0, int x1) {
    std::set<uint32_t> seen;
    for (int y = 0; y < img.h; ++y)
        for (int x = x0; x < x1; ++x) seen.insert(img.rgb5(x, y));
    return seen.size();
}

TEST_F(VandrelWidescreen, TheDemoDrawsIntoTheMarginsAroundTheUnchangedPicture) {
    REQUIRE_XVFB_DISPLAY(display);
    choose_wide(false);
    const ChildRun narrow = play(display, "opengl", "narrow");
    ASSERT_EQ(narrow.status, 0) << narrow.err;
    EXPECT_EQ(narrow.out.find("fixed display aspect"), std::string::npos);
    EXPECT_NE(narrow.err.find("no wide surface"), std::string::npos) << "4:3: the renderer keeps none";

    choose_wide(true);
    const ChildRun gl = play(display, "opengl", "gl");
    ASSERT_EQ(gl.status, 0) << gl.err;
    EXPECT_TRUE(has_line(gl.out, "vandrel: mod selected fixed display aspect 16:9")) << gl.out;
    const ChildRun sw = play(display, "software", "sw");
    ASSERT_EQ(sw.status, 0) << sw.err;

    const PngImage picture = load_png(out("narrow.png.display.png"));
    const PngImage gl_wide = load_png(out("gl.wide.png")), sw_wide = load_png(out("sw.wide.png"));
    ASSERT_EQ(picture.w, 320);
    ASSERT_EQ(picture.h, 240);
    ASSERT_EQ(std::tie(gl_wide.w, gl_wide.h), std::tie(k_wide_w, picture.h)) << gl.out << gl.err;
    ASSERT_EQ(std::tie(sw_wide.w, sw_wide.h), std::tie(k_wide_w, picture.h));

    // The guest's geometry reaches past the 4:3 frame on both sides.
    EXPECT_GT(colours_in(gl_wide, 0, k_margin), 1u);
    EXPECT_GT(colours_in(gl_wide, k_wide_w - k_margin, k_wide_w), 1u);
    // The centre is the picture the demo shows at 4:3.
    EXPECT_EQ(centre_differences(gl_wide, picture), 0);
    // The window opens at 16:9 and the presenter fills it with the wide
    // target, the floor's margin at the left edge.
    const PngImage shot = load_png(out("gl.png"));
    ASSERT_EQ(shot.w, 640);
    ASSERT_EQ(shot.h, 360);
    EXPECT_NE(gl_wide.rgb5(10, 220), 0u);
    EXPECT_EQ(shot.rgb5(15, 330), gl_wide.rgb5(10, 220));
    // The software renderer's wide surface holds the same centre, within the
    // two rasterizers' rounding (see the window tests).
    EXPECT_LE(centre_differences(sw_wide, picture), 320 * 240 / 10);
}

// The debug server's backdrop-stretch command reads the wide target the
// presenter published and sets the stretch settings the renderer reads.
TEST_F(VandrelWidescreen, TheDebugServerSeesTheWideTarget) {
    REQUIRE_XVFB_DISPLAY(display);
    choose_wide(true);
    ChildProcess c;
    const int port = start_with_debug_server(display, &c);
    ASSERT_NE(port, 0) << "no free port for the debug server";
    {
        // Once the game has started, the displayed buffer has its wide target.
        std::string reply;
        for (int i = 0; i < 200 && reply.find("\"wide_w\":426") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            reply = debug_line_request(port, "{\"cmd\":\"ws_backdrop_stretch\",\"id\":1}");
        }
        EXPECT_NE(reply.find("\"wide_cur\":1,\"base\":0,\"wide_w\":426,\"off\":53,"), std::string::npos) << reply;
        reply = debug_line_request(port, "{\"cmd\":\"ws_backdrop_stretch\",\"id\":2,\"thresh\":40,\"mode\":0}");
        EXPECT_NE(reply.find("\"thresh\":40,\"mode\":0,"), std::string::npos) << reply;
        reply = debug_line_request(port, "{\"cmd\":\"ws_dbg_stretch\",\"id\":3,\"mode\":1}");
        EXPECT_NE(reply.find("\"mode\":1,\"on\":1,"), std::string::npos) << reply;
        reply = debug_line_request(port, "{\"cmd\":\"ws_backdrop_stretch\",\"id\":4}");
        EXPECT_NE(reply.find("\"thresh\":40,\"mode\":1,"), std::string::npos) << "the phase mode back on: " << reply;
        // Native wide off and on again: the projection follows at once.
        reply = debug_line_request(port, "{\"cmd\":\"ws_nw\",\"id\":5,\"on\":0}");
        EXPECT_NE(reply.find("\"native_wide\":0,\"mode\":1,\"nw_extra\":0}"), std::string::npos) << reply;
        reply = debug_line_request(port, "{\"cmd\":\"ws_nw\",\"id\":6,\"on\":1}");
        EXPECT_NE(reply.find("\"native_wide\":1,\"mode\":2,\"nw_extra\":106}"), std::string::npos) << reply;
        // The renderer timed wide frames, with passes into the wide target.
        // Requests are answered between the guest's slices, so the ones
        // above may all fall in one frame: wait for wide frames to be timed
        // (their GL timer queries are read back frames later).
        for (int i = 0; i < 100; ++i) {
            reply = debug_line_request(port, "{\"cmd\":\"frame_perf\",\"id\":7}");
            if (reply.find("\"wide_frames\":0,") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(reply.rfind("{\"id\":7,\"ok\":true,\"samples\":", 0), 0u) << reply;
        EXPECT_EQ(reply.find("\"wide_frames\":0,"), std::string::npos) << reply;
        EXPECT_EQ(reply.find("\"mirror_passes_avg\":0.0,"), std::string::npos) << reply;
        // The widescreen composite of the displayed buffer, from the wide target.
        reply = debug_line_request(port, "{\"cmd\":\"wide_shot\",\"id\":8,\"path\":\"wide.png\"}");
        EXPECT_EQ(reply, "{\"id\":8,\"ok\":true,\"path\":\"wide.png\",\"width\":426,\"height\":240}\n");
        kill(c.pid, SIGTERM);  // ended in order
        const ChildRun r = child_finish(&c);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// The kinds of the presented frames with a sequence number of at least
// `from`, in order, from the debug server's present ring.
std::vector<std::string> presented_since(int port, uint64_t from) {
    const std::string reply = debug_line_request(port, "{\"cmd\":\"present_ring\",\"id\":5,\"n\":200}");
    std::vector<std::string> kinds;
    for (size_t at = reply.find("[", reply.find("\"events\":")); at != std::string::npos;
         at = reply.find(",[", at + 1)) {
        const size_t open = reply[at] == '[' ? at : at + 1;
        const uint64_t seq = std::strtoull(reply.c_str() + open + 1, nullptr, 10);
        const size_t q = reply.find('"', open);
        if (q == std::string::npos) break;
        if (seq >= from) kinds.push_back(reply.substr(q + 1, reply.find('"', q + 1) - q - 1));
    }
    return kinds;
}

uint64_t presented_total(int port) {
    const std::string reply = debug_line_request(port, "{\"cmd\":\"present_ring\",\"id\":6,\"n\":1}");
    const size_t at = reply.find("\"total\":");
    return at == std::string::npos ? 0 : std::strtoull(reply.c_str() + at + 8, nullptr, 10);
}

// Polls savestate_status until the operation of generation `gen` is over.
std::string savestate_done(int port, int gen) {
    std::string reply;
    const std::string want = "\"generation\":" + std::to_string(gen) + ",\"pending\":0";
    for (int i = 0; i < 200 && reply.find(want) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reply = debug_line_request(port, "{\"cmd\":\"savestate_status\",\"id\":7}");
    }
    return reply;
}

// A state saved in the wide 3D world, long after the demo's movie, and loaded
// again: the frames after the load are drawn wide as those before it; the
// load is not taken for a movie that has just played. (A decoder that never
// decoded, saved and loaded, is MdecSnapshotTest.ColourDecodeAgeCarriesOver.)
TEST_F(VandrelWidescreen, AStateSavedInTheWidePictureLoadsBackIntoIt) {
    REQUIRE_XVFB_DISPLAY(display);
    choose_wide(true);
    ChildProcess c;
    const int port = start_with_debug_server(display, &c);
    ASSERT_NE(port, 0) << "no free port for the debug server";
    {
        // The game's 3D world is on screen: ten wide frames in a row.
        std::vector<std::string> last;
        for (int i = 0; i < 300; ++i) {
            const uint64_t total = presented_total(port);
            last = total >= 10 ? presented_since(port, total - 10) : std::vector<std::string>{};
            if (last.size() == 10 && std::count(last.begin(), last.end(), "wide") == 10) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(std::count(last.begin(), last.end(), "wide"), 10);
        std::string reply = debug_line_request(port, "{\"cmd\":\"savestate\",\"id\":1,\"op\":\"save\",\"slot\":0}");
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
        reply = savestate_done(port, 1);
        ASSERT_NE(reply.find("\"last_ok\":1,\"last_op\":\"save\""), std::string::npos) << reply;
        reply = debug_line_request(port, "{\"cmd\":\"savestate\",\"id\":2,\"op\":\"load\",\"slot\":0}");
        ASSERT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
        reply = savestate_done(port, 2);
        ASSERT_NE(reply.find("\"last_ok\":1,\"last_op\":\"load\""), std::string::npos) << reply;
        // A movie would hold the 4:3 picture for 30 of its periods (about 18
        // frames): 40 frames after the load, every one of them wide.
        const uint64_t loaded = presented_total(port);
        std::vector<std::string> after;
        for (int i = 0; i < 300 && after.size() < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            after = presented_since(port, loaded);
        }
        ASSERT_GE(after.size(), 40u);
        EXPECT_EQ(std::count(after.begin(), after.end(), "wide"), static_cast<long>(after.size()))
            << ::testing::PrintToString(after);
        debug_line_request(port, "{\"cmd\":\"quit\"}");
        const ChildRun r = child_finish(&c);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

#endif

}  // namespace
