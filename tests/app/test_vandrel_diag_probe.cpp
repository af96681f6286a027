// What the diagnostics read of the running program through their probe table:
// every reader connected by the real start-up with either renderer; the
// overlay loader's status, the overlay entry running natively and the stack
// profile as the debug server and the run report show them; and the display
// ring reading the OpenGL renderer's copy of VRAM.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "guest/demo/demo_results.h"
#include "tests/app/demo_debug_run.h"
#include "tests/app/demo_overlay_cache.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"

namespace {

// Asks which readers the start-up left empty: none may be.
void expect_every_reader_connected(const DemoDebugRun& run, const char* renderer) {
    SCOPED_TRACE(renderer);
    const std::string reply = run.ask("probe_readers");
    EXPECT_EQ(reply_member(reply, "ok"), "true") << reply;
    EXPECT_GT(reply_number(reply, "readers"), 20) << reply;
    EXPECT_EQ(reply_member(reply, "empty_count"), "0") << reply;
    EXPECT_NE(reply.find("\"empty\":[]}"), std::string::npos) << reply;
}

TEST(VandrelDiagProbe, TheStartUpConnectsEveryReaderWithEachRenderer) {
    {
        VandrelInstall v;
        write_file(v.in_inst("settings.toml"), "[video]\nrenderer = \"software\"\n");
        DemoDebugRun run(v, {"--game", DEMO_GAME_TOML, "--headless"}, {});
        ASSERT_NE(run.port(), 0) << "the program never listened";
        expect_every_reader_connected(run, "software");
        EXPECT_EQ(run.finish().status, 0);
    }
    REQUIRE_XVFB_DISPLAY(display);
    VandrelInstall v;
    write_file(v.in_inst("settings.toml"), "[video]\nrenderer = \"opengl\"\n");
    DemoDebugRun run(v, {"--game", DEMO_GAME_TOML}, {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy"});
    ASSERT_NE(run.port(), 0) << "the program never listened";
    expect_every_reader_connected(run, "opengl");
    EXPECT_EQ(run.finish().status, 0);
}

// The report's object named key: from its opening brace to its closing one.
std::string report_object(const std::string& report, const std::string& key) {
    const size_t at = report.find("\"" + key + "\": {");
    if (at == std::string::npos) return "";
    return report.substr(at, report.find('}', at) - at + 1);
}

// The demo's overlay runs natively from a prepared cache until the demo halts
// at its end; the loader's status, the event ring and the stack profile are
// then read live, and again in the report the quit writes.
TEST(VandrelDiagProbe, TheOverlayLoaderAndTheStackProfileReachTheReportsAndTheEventRing) {
    VandrelInstall v;
    const std::string toml = write_game_toml(v, "overlay_cache = true\n");
    prepare_cache(v, toml, "gcc");
    DemoDebugRun run(v, {"--game", toml, "--headless"}, {"PSX_EXIT_HALT=1"});
    ASSERT_NE(run.port(), 0) << "the program never listened";
    ASSERT_TRUE(run.wait_for_halt());

    const std::string status = run.ask("overlay_loader_status");
    ASSERT_EQ(reply_member(status, "active"), "1") << status;
    ASSERT_GE(reply_number(status, "dispatch_native"), static_cast<long long>(DEMO_FRAMES)) << status;

    // Records made while the overlay's native code ran (its restart of a root
    // counter, each call) name its entry as the loader keeps it (29 bits).
    const std::string dump = run.ask("event_ring_dump", "\"path\":\"events.json\"");
    ASSERT_EQ(reply_member(dump, "ok"), "true") << dump;
    size_t native = 0, other_ovl = 0;
    char entry[32];
    std::snprintf(entry, sizeof entry, "\"ovl\":\"0x%08X\"", DEMO_OVERLAY_ADDR & 0x1FFFFFFFu);
    for (const std::string& line : lines_of(read_file(v.in_work("events.json")))) {
        const bool in_overlay = line.find(entry) != std::string::npos;
        if (in_overlay) {
            ++native;
            EXPECT_NE(line.find("\"mode\":\"NATIVE_OVERLAY\""), std::string::npos) << line;
        } else if (line.find("\"ovl\":\"0x00000000\"") == std::string::npos && line.find("\"ovl\"") != std::string::npos) {
            ++other_ovl;
        }
    }
    EXPECT_GE(native, static_cast<size_t>(reply_number(status, "dispatch_native"))) << "one a call at least";
    EXPECT_EQ(other_ovl, 0u);

    const std::string profile = run.ask("stack_profile");
    const size_t sp = profile.find("\"sp\":{\"now\":{\"f\":");
    ASSERT_NE(sp, std::string::npos) << profile;
    EXPECT_GT(reply_number(profile, "kb"), 0) << profile;
    EXPECT_GE(reply_number(profile, "count"), 1) << "a sample every 128 frames: " << profile;

    const ChildRun end = run.finish();
    EXPECT_EQ(end.status, 0) << end.err;
    const std::string report = read_file(v.in_work("psx_last_run_report.json"));

    // Halted, the machine stands still: the report holds what the server answered.
    const std::string loader = report_object(report, "overlay_loader");
    ASSERT_NE(loader, "") << report.substr(0, 2000);
    const struct {
        const char* report_key;
        const char* status_key;
    } same[] = {{"active", "active"},
                {"valid_count", "registered"},
                {"registered", "registered"},
                {"regions_checked", "regions_checked"},
                {"last_crc", "last_crc"},
                {"last_file_found", "file_found"},
                {"loads", "loads"},
                {"invalidations", "invalidations"},
                {"revalidations", "revalidations"},
                {"stale_blocked", "stale_blocked"},
                {"disp_native", "dispatch_native"},
                {"disp_interp", "dispatch_interp_fallback"}};
    for (const auto& s : same)
        EXPECT_EQ(report_field(loader, s.report_key), reply_member(status, s.status_key)) << s.report_key << loader;
    EXPECT_EQ(report_field(loader, "inprogress"), "\"0x00000000\"") << "no overlay code runs at the quit";
    EXPECT_EQ(report_field(loader, "loads_allowed"), "1") << loader;

    const std::string sp_text = profile.substr(sp + 5, profile.size() - sp - 5 - 2);  // up to the reply's "}\n"
    EXPECT_NE(report.find("  \"stack_profile\": " + sp_text + ",\n"), std::string::npos)
        << sp_text << "\n" << report.substr(0, 4000);
}

// The frame history's display ring takes each frame's picture and VRAM from
// the OpenGL renderer's copy: each read is a "peek" in the renderer's
// coherence ring, at the frame it was taken for, which no client asked for.
TEST(VandrelDiagProbe, WithTheOpenGLRendererTheDisplayRingReadsTheRenderersCopy) {
    REQUIRE_XVFB_DISPLAY(display);
    VandrelInstall v;
    write_file(v.in_inst("settings.toml"), "[video]\nrenderer = \"opengl\"\n");
    DemoDebugRun run(v, {"--game", DEMO_GAME_TOML}, {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "PSX_EXIT_HALT=1"});
    ASSERT_NE(run.port(), 0) << "the program never listened";
    ASSERT_TRUE(run.wait_for_halt());

    const std::string stats = run.ask("display_ring_stats");
    ASSERT_GT(reply_number(stats, "valid"), 0) << stats;
    const long long newest = reply_number(stats, "newest_frame");
    const std::string frame = "," + std::to_string(newest) + ",\"peek\",";
    const std::string ring = run.ask("gl_coh_ring", "\"n\":8192");
    EXPECT_NE(ring.find(frame + "0,0,1024,512]"), std::string::npos) << "the whole VRAM of frame " << newest << ": "
                                                                       << ring.substr(ring.size() > 3000 ? ring.size() - 3000 : 0);
    // The picture: the display area of that frame, as the ring keeps it.
    const std::string info = run.ask("get_frame", "\"frame\":" + std::to_string(newest));
    const std::string area = reply_member(info, "x") + "," + reply_member(info, "y") + "," +
                             reply_member(info, "w") + "," + reply_member(info, "h") + "]";
    EXPECT_NE(ring.find(frame + area), std::string::npos) << area << " " << info;
    EXPECT_EQ(run.finish().status, 0);
}

}  // namespace
