// The debug server on the demo while it runs in its window: its pad commands
// reach the guest, a state it saves loads back, and a state loaded at start
// arms the post-load probe; the runtime diagnostics count the work they name.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "guest/demo/demo_input.h"
#include "guest/demo/demo_results.h"
#include "tests/app/debug_line_client.h"
#include "tests/app/vandrel_install.h"
#include "tests/app/xvfb_display.h"

// Named apart: the test files of this folder may share a translation unit.
namespace served_demo {

constexpr uint32_t k_pad_right = 0x0020;
constexpr int k_block_words = offsetof(DemoResults, overlay_checksum) / 4 + 1;
constexpr int k_word_flags = offsetof(DemoResults, flags) / 4, k_word_frame = offsetof(DemoResults, frame) / 4,
              k_word_held = offsetof(DemoResults, pad_held) / 4, k_word_x = offsetof(DemoResults, obj_x) / 4,
              k_word_y = offsetof(DemoResults, obj_y) / 4;

using Block = std::vector<uint32_t>;

std::string request(const std::string& cmd, const std::string& extra = "") {
    return "{\"cmd\":\"" + cmd + "\",\"id\":1" + (extra.empty() ? "" : "," + extra) + "}";
}

// The text of a member's value as it stands in the reply ("" when absent).
std::string member(const std::string& reply, const std::string& key) {
    const std::string k = "\"" + key + "\":";
    const size_t at = reply.find(k);
    if (at == std::string::npos) return "";
    const size_t from = at + k.size();
    return reply.substr(from, reply.find_first_of(",}", from) - from);
}

std::vector<std::string> match_all(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

// The demo in the window of `display` on the OpenGL renderer, logging its
// result block at the end of every host frame, with the debug server on a
// port of its own.
class ServedDemo {
public:
    ServedDemo(const VandrelInstall& v, const std::string& display, const std::vector<std::string>& env = {})
        : m_log(v.logs() + "/log.txt") {
        write_file(v.in_inst("settings.toml"),
                   "[video]\nrenderer = \"opengl\"\nwindow_width = 640\nantialiasing = false\nsupersampling = 1\n");
        char addr[16];
        std::snprintf(addr, sizeof addr, "%08X", DEMO_RESULTS_ADDR);
        const std::string script = v.logs() + "/script.txt";
        // A run the test loses track of is closed after about a minute.
        write_file(script, "0 log " + m_log + " " + addr + " " + std::to_string(k_block_words) + "\n3600 quit\n");
        std::vector<std::string> child_env = {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy",
                                              "VANDREL_TEST_SCRIPT=" + script};
        child_env.insert(child_env.end(), env.begin(), env.end());
        std::mt19937 pick(static_cast<unsigned>(getpid()));
        for (int attempt = 0; attempt < 4 && !m_port; ++attempt) {
            const int port = 20000 + static_cast<int>(pick() % 30000);
            m_child = child_start(v.work(), v.logs(), v.exe(),
                                  {"--game", DEMO_GAME_TOML, "--debug-port", std::to_string(port)}, child_env);
            if (child_wait_for_output(&m_child, "vandrel: debug server LISTENING on 127.0.0.1:" + std::to_string(port),
                                      30000)) {
                m_port = port;
                break;
            }
            kill(m_child.pid, SIGKILL);
            child_finish(&m_child);  // the port was taken: try another
        }
    }
    ~ServedDemo() {
        if (!m_child.ended) kill(m_child.pid, SIGKILL);
        child_finish(&m_child);
    }
    int port() const { return m_port; }
    std::string ask(const std::string& line) { return debug_line_request(m_port, line); }
    // The result block as the guest holds it now (empty when unreadable).
    Block block() {
        const std::string reply =
            ask(request("mem_words", "\"addr\":\"0x801F0000\",\"count\":" + std::to_string(k_block_words)));
        Block b;
        for (const std::string& w : match_all(reply, "\"0x([0-9A-F]{8})\"")) b.push_back(std::stoul(w, nullptr, 16));
        if (!b.empty()) b.erase(b.begin());  // the address
        return b.size() == size_t(k_block_words) ? b : Block{};
    }
    // Polls the block until `done` holds (at most about 20 s).
    Block wait_for(const std::function<bool(const Block&)>& done) {
        for (int i = 0; i < 400; ++i) {
            const Block b = block();
            if (!b.empty() && done(b)) return b;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }
    // Host frames pass: the guest's frame word moves on by at least n.
    Block wait_frames(uint32_t n) {
        const Block now = block();
        if (now.empty()) return {};
        const uint32_t until = now[k_word_frame] + n;
        return wait_for([&](const Block& b) { return b[k_word_frame] >= until; });
    }
    // Sends a save or load of slot and waits for its outcome: the status reply.
    std::string state(const char* op, int slot) {
        const std::string before = member(ask(request("savestate_status")), "generation");
        const std::string queued =
            ask(request("savestate", "\"slot\":" + std::to_string(slot) + ",\"op\":\"" + op + "\""));
        if (member(queued, "ok") != "true") return queued;
        for (int i = 0; i < 200; ++i) {
            const std::string status = ask(request("savestate_status"));
            if (member(status, "generation") != before && member(status, "pending") == "0") return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "<no outcome>";
    }
    // Waits until the program's standard error holds text (at most about 20 s).
    bool wait_for_error(const std::string& text) {
        for (int i = 0; i < 400; ++i) {
            if (read_file(m_child.err_path).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ChildRun quit() {
        ask(request("quit"));
        return child_finish(&m_child);
    }
    // The log: one block per host frame, in order.
    std::vector<Block> log() const {
        std::vector<Block> frames;
        std::istringstream in(read_file(m_log));
        for (std::string line; std::getline(in, line);) {
            const size_t colon = line.find(": "), bar = line.find(" | ");
            if (colon == std::string::npos || bar == std::string::npos) continue;
            std::istringstream words(line.substr(colon + 2, bar - colon - 2));
            Block b;
            for (std::string w; words >> w;) b.push_back(static_cast<uint32_t>(std::stoul(w, nullptr, 16)));
            if (b.size() == size_t(k_block_words)) frames.push_back(b);
        }
        return frames;
    }

private:
    std::string m_log;
    ChildProcess m_child;
    int m_port = 0;
};

// Per guest frame, the block the log showed last for it, for the host frames [from, to).
std::map<uint32_t, Block> by_guest_frame(const std::vector<Block>& log, size_t from, size_t to) {
    std::map<uint32_t, Block> frames;
    for (size_t i = from; i < to && i < log.size(); ++i) frames[log[i][k_word_frame]] = log[i];
    return frames;
}

// Set-up of the installation: the window's icon.
void install_icon(const VandrelInstall& v) {
    fs::create_directories(v.inst() + "/assets");
    fs::copy_file(VANDREL_ICON, v.inst() + "/assets/vandrel.png");
}

// The pad commands drive pad 1: a held button keeps the demo playing and
// moves its square, a timed press lasts its count of pad reads (the host frame
// samples the pads once a frame). A state saved through the server loads back
// through it: the guest resumes at the saved frame and runs that stretch
// again word for word. A state loaded at start arms the post-load probe, whose
// totals count the presenter's work.
TEST(VandrelStateAndInput, TheServerDrivesThePadAndSavesAndLoadsTheRunningDemo) {
    REQUIRE_XVFB_DISPLAY(display);
    VandrelInstall v;
    install_icon(v);
    std::vector<Block> log;
    std::string out;
    {
        ServedDemo demo(v, display, {"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=250"});
        ASSERT_NE(demo.port(), 0) << "the program never listened";
        // Right held from the first pad read on: the demo leaves its attract run.
        EXPECT_EQ(member(demo.ask(request("set_input", "\"buttons\":\"0x0020\"")), "ok"), "true");
        const Block moving = demo.wait_for([](const Block& b) {
            return (b[k_word_flags] & DEMO_FLAG_PLAY) && b[k_word_x] >= DEMO_OBJ_START_X + 20;
        });
        ASSERT_FALSE(moving.empty()) << "the square never moved right";
        EXPECT_EQ(moving[k_word_held], k_pad_right);
        const std::string pads = demo.ask(request("pad_status"));
        EXPECT_EQ(member(pads, "pad"), "\"0xFFDF\"") << pads;
        EXPECT_EQ(member(pads, "override"), "32") << pads;

        // Released: the square stands; Down for 10 reads: 10 steps of 2 pixels.
        EXPECT_EQ(member(demo.ask(request("clear_input")), "ok"), "true");
        demo.wait_frames(3);
        const Block still = demo.block();
        ASSERT_FALSE(still.empty());
        EXPECT_EQ(still[k_word_held], 0u);
        EXPECT_EQ(member(demo.ask(request("press", "\"buttons\":64,\"frames\":10")), "ok"), "true");
        const Block released = demo.wait_for(
            [&](const Block& b) { return b[k_word_y] != still[k_word_y] && b[k_word_held] == 0; });
        ASSERT_FALSE(released.empty()) << "Down never reached the demo";
        EXPECT_EQ(released[k_word_y], still[k_word_y] + 20);
        EXPECT_EQ(released[k_word_x], still[k_word_x]);
        const Block after = demo.wait_frames(5);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after[k_word_y], released[k_word_y]);
        EXPECT_EQ(member(demo.ask(request("pad_status")), "override"), "-1") << "the press ran out";

        // Saved, a second of play, loaded: the square is back where it was saved.
        const std::string saved = demo.state("save", 1);
        EXPECT_EQ(member(saved, "last_ok"), "1") << saved;
        EXPECT_EQ(member(saved, "last_op"), "\"save\"") << saved;
        const Block at_save = demo.block();
        demo.wait_frames(30);
        EXPECT_EQ(member(demo.ask(request("press", "\"buttons\":16,\"frames\":5")), "ok"), "true");  // Up
        const Block later = demo.wait_frames(30);
        ASSERT_FALSE(later.empty());
        EXPECT_EQ(later[k_word_y], at_save[k_word_y] - 10);
        const std::string loaded = demo.state("load", 1);
        EXPECT_EQ(member(loaded, "last_ok"), "1") << loaded;
        EXPECT_EQ(member(loaded, "last_op"), "\"load\"") << loaded;
        const Block back = demo.block();
        ASSERT_FALSE(back.empty());
        EXPECT_LT(back[k_word_frame], later[k_word_frame]);
        EXPECT_EQ(back[k_word_y], at_save[k_word_y]);
        demo.wait_frames(30);
        const ChildRun end = demo.quit();
        EXPECT_EQ(end.status, 0) << end.err;
        EXPECT_NE(end.err.find("savestate: LOADED slot 1"), std::string::npos) << end.err;
        log = demo.log();
        out = end.out;
    }

    // The frames after the load repeat the ones after the save, every word
    // of the block alike, until the stretch the Up press changed.
    size_t load_at = 0;
    for (size_t i = 1; i < log.size(); ++i)
        if (log[i][k_word_frame] + 10 < log[i - 1][k_word_frame]) load_at = i;
    ASSERT_GT(load_at, 0u) << "no jump back in the log";
    const std::map<uint32_t, Block> first = by_guest_frame(log, 0, load_at),
                                    again = by_guest_frame(log, load_at + 1, log.size());
    int compared = 0;
    for (const auto& [frame, b] : again) {
        const auto it = first.find(frame);
        if (it == first.end() || it->second[k_word_y] != b[k_word_y] || compared >= 20) continue;
        EXPECT_EQ(it->second, b) << "guest frame " << frame;
        ++compared;
    }
    EXPECT_GE(compared, 5) << "too few frames of the saved stretch ran again";

    // The runtime lines: the load's restage of VRAM is upload work of the GL copy.
    bool uploads = false;
    for (const std::string& rate : match_all(out, "GL upload=[0-9.]+ calls/s [0-9.]+ rect/s ([0-9.]+) Mpix/s"))
        uploads |= std::stod(rate) > 0;
    EXPECT_TRUE(uploads) << out;

    // The state loaded again at start: the probe follows 300 frames and counts the presents.
    ServedDemo probed(v, display, {"PSX_LOAD_SLOT=1", "PSX_POST_LOAD_PROBE=1"});
    ASSERT_NE(probed.port(), 0);
    EXPECT_TRUE(probed.wait_for_error("post_load_probe DONE: n=300 "));
    const ChildRun r = probed.quit();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.out, "vandrel: PSX_LOAD_SLOT=1 staged")) << r.out;
    EXPECT_TRUE(has_line(r.out, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
                                "live_pc/ci/adv diag on)"))
        << r.out;
    EXPECT_NE(r.err.find("post_load_probe #1: live=0x"), std::string::npos) << r.err.substr(0, 2000);
    const std::vector<std::string> totals =
        match_all(r.err, "post_load_probe DONE: n=300 swap_tot=([0-9]+) skip_tot=[0-9]+ dirty_tot=[1-9][0-9]* "
                         "gp0_tot=[1-9][0-9]*\n");
    ASSERT_EQ(totals.size(), 1u) << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
    EXPECT_GE(std::stoi(totals[0]), 200) << "the presents of the probed frames";
}

}  // namespace served_demo
