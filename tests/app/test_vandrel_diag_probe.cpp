// What the diagnostics read of the running program through their probe table:
// every reader connected by the real start-up with either renderer; the
// overlay loader's status, the overlay entry running natively and the stack
// profile as the debug server and the run report show them; and the display
// ring reading the OpenGL renderer's copy of VRAM.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

// A client that asks for 2 MiB of RAM and leaves the reply unread for a
// while: the server's send waits that long. The reply's size, or 0.
size_t read_slowly(int port, int wait_ms) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    const int window = 4096;  // the reply cannot vanish into the kernel's buffers
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string req = "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"0x80000000\",\"len\":2097152}\n";
    size_t got = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        got = debug_line_read_all(fd, 30000).size();
    }
    close(fd);
    return got;
}

// A header member of a dump or heartbeat file ("key":value, one a line).
long long file_number(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n  \"" + key + "\":");
    return at == std::string::npos ? -1 : std::strtoll(text.c_str() + at + key.size() + 6, nullptr, 10);
}

// The "tcp_ms" of the newest sample of a heartbeat ring in text.
long long newest_tcp_ms(const std::string& text, const std::string& ring) {
    const size_t open = text.find("\"" + ring + "\":[");
    const size_t close = text.find("\n  ]", open);
    const size_t at = open == std::string::npos ? open : text.rfind("\"tcp_ms\":", close);
    return at == std::string::npos || at < open ? -1 : std::strtoll(text.c_str() + at + 9, nullptr, 10);
}

std::string newest_freeze_dump(const std::string& folder) {
    std::string found;
    std::filesystem::file_time_type when{};
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0 &&
            (found.empty() || e.last_write_time() > when)) {
            found = e.path().string();
            when = e.last_write_time();
        }
    return found;
}

// The demo in a window on the software presenter, three of whose presents are
// slow, with a client that reads its reply slowly while the demo plays. At
// the demo's end the fatal halt's freeze dump holds the server's send-stall
// time in its header and in its heartbeat samples, and the presenter's
// slow-present accounting; the present ring's widescreen record of the last
// frame is what "gpu_state" answers of the adaptation; and after the quit the
// heartbeat file holds the send-stall time too.
TEST(VandrelDiagProbe, DumpsHeartbeatAndPresentRingReadTheirSources) {
    REQUIRE_XVFB_DISPLAY(display);
    VandrelInstall v;
    write_file(v.in_inst("settings.toml"), "[video]\nrenderer = \"software\"\n");
    const std::string script = v.logs() + "/script.txt";
    write_file(script, "150 slow-present 300\n151 slow-present 300\n152 slow-present 300\n");
    DemoDebugRun run(v, {"--game", DEMO_GAME_TOML},
                     {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "PSX_EXIT_HALT=1", "VANDREL_TEST_SCRIPT=" + script});
    ASSERT_NE(run.port(), 0) << "the program never listened";
    ASSERT_EQ(read_slowly(run.port(), 1500), 2u * 2097152u + 62u);
    const long long read_at = reply_number(run.ask("frame"), "frame");
    ASSERT_TRUE(run.wait_for_halt());
    ASSERT_GT(reply_number(run.ask("frame"), "frame"), read_at) << "the slow read ended before the demo";

    const std::string dump_path = newest_freeze_dump(v.work());
    ASSERT_NE(dump_path, "");
    const std::string dump = read_file(dump_path);
    // The held end is the game's own, no fault.
    EXPECT_NE(dump.find("\n  \"wedge_kind_name\":\"run_end\","), std::string::npos) << dump.substr(0, 2000);
    EXPECT_GE(file_number(dump, "tcp_send_stall_ms"), 1000) << dump.substr(0, 2000);
    EXPECT_GE(newest_tcp_ms(dump, "heartbeat_ring"), 1000) << dump.substr(0, 2000);
    EXPECT_EQ(file_number(dump, "present_slow_count"), 3) << dump.substr(0, 2000);
    EXPECT_EQ(file_number(dump, "present_vsync_disabled"), 1) << "the third slow present turned vsync off";

    // The newest present record against the adaptation's state, which stands still once halted.
    const std::string ring = run.ask("present_ring", "\"n\":1");
    const size_t rec = ring.find("\"events\":[[");
    ASSERT_NE(rec, std::string::npos) << ring;
    long long f[13] = {};
    ASSERT_EQ(std::sscanf(ring.c_str() + rec + 11, "%lld,%lld,\"%*[a-z0-9]\",%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld,%lld",
                          &f[0], &f[1], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11], &f[12]),
              12)
        << ring;
    const std::string gpu = run.ask("gpu_state");
    const size_t ws = gpu.find("\"ws\":{");
    ASSERT_NE(ws, std::string::npos) << gpu;
    EXPECT_EQ(f[6], reply_number(gpu, "game_mode", ws)) << ring << "\n" << gpu;
    EXPECT_EQ(f[7], reply_number(gpu, "present_native_43", ws)) << ring << "\n" << gpu;
    EXPECT_EQ(f[9], f[1] - reply_number(gpu, "last_tag_frame", ws)) << "frames since the tag stamp\n" << ring << "\n" << gpu;
    EXPECT_EQ(f[10] * 2, reply_number(gpu, "nw_extra", ws)) << ring << "\n" << gpu;
    EXPECT_EQ(f[11], reply_number(gpu, "gte_verts", ws)) << ring << "\n" << gpu;
    EXPECT_EQ(f[12], reply_number(gpu, "ovh_prims", ws)) << ring << "\n" << gpu;
    EXPECT_GT(f[11], 0) << "the demo projects vertices every frame";

    EXPECT_EQ(run.finish().status, 0);
    const std::string heartbeat = read_file(v.in_work("psx_freeze_heartbeat.json"));
    EXPECT_GE(file_number(heartbeat, "tcp_send_stall_ms"), 1000) << heartbeat.substr(0, 3000);
    EXPECT_GE(newest_tcp_ms(heartbeat, "ring"), 1000) << heartbeat.substr(0, 3000);
}

}  // namespace
