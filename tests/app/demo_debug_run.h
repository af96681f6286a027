// The real program playing the demo with its debug server on a port of its
// own: started as a child process, asked over the loopback socket while it
// runs, and (with PSX_EXIT_HALT=1) halted at the demo's end with the server
// still answering. Also small readers of the server's replies.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "guest/demo/demo_results.h"
#include "tests/app/debug_line_client.h"
#include "tests/app/presented_window.h"
#include "tests/app/vandrel_install.h"

// The text of a member's value as it stands in a reply ("" when absent), from `from` on.
inline std::string reply_member(const std::string& reply, const std::string& key, size_t from = 0) {
    const std::string k = "\"" + key + "\":";
    const size_t at = reply.find(k, from);
    if (at == std::string::npos) return "";
    const size_t v = at + k.size();
    return reply.substr(v, reply.find_first_of(",}", v) - v);
}
// A number member, written as a number or as a text in C notation ("0x6E4").
inline long long reply_number(const std::string& reply, const std::string& key, size_t from = 0) {
    std::string v = reply_member(reply, key, from);
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v.empty() ? -1 : std::strtoll(v.c_str(), nullptr, 0);
}

class DemoDebugRun {
public:
    // Starts the program in v with args (the port is added) and env.
    DemoDebugRun(const VandrelInstall& v, std::vector<std::string> args, const std::vector<std::string>& env)
        : m_v(v) {
        std::mt19937 pick(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(std::rand()));
        for (int attempt = 0; attempt < 8 && !m_port; ++attempt) {
            const int port = 20000 + static_cast<int>(pick() % 30000);
            std::vector<std::string> a = args;
            a.insert(a.end(), {"--debug-port", std::to_string(port)});
            m_child = child_start(v.work(), v.logs(), v.exe(), a, env);
            if (child_wait_for_output(&m_child, "vandrel: debug server LISTENING on 127.0.0.1:" + std::to_string(port),
                                      30000)) {
                m_port = port;
                break;
            }
            if (!m_child.ended) kill(m_child.pid, SIGKILL);
            child_finish(&m_child);  // the port was taken: try another
        }
    }
    ~DemoDebugRun() {
        if (m_port && !m_child.ended) finish();
    }
    int port() const { return m_port; }
    std::string ask(const std::string& cmd, const std::string& extra = "") const {
        return debug_line_request(m_port, "{\"cmd\":\"" + cmd + "\",\"id\":1" + (extra.empty() ? "" : "," + extra) + "}");
    }
    // Waits (up to 60 s) for the halt at the demo's end: its message on
    // standard error and a frame count that stands still.
    bool wait_for_halt() {
        for (int i = 0; i < 600; ++i) {
            if (read_file(m_child.err_path).find("top-level dispatch returned") != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::string last = ask("frame");
        for (int still = 0, tries = 0; tries < 120; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string now = ask("frame");
            if (now == last && ++still == 2) return reply_number(now, "frame") > 0;
            if (now != last) still = 0;
            last = now;
        }
        return false;
    }
    // Words of the demo's result block from byte offset `offset` on.
    std::vector<uint32_t> result_words(size_t offset, int count) const {
        const std::string reply = ask("mem_words", "\"addr\":\"0x" + hex8(uint32_t(DEMO_RESULTS_ADDR + offset)) +
                                                       "\",\"count\":" + std::to_string(count));
        std::vector<uint32_t> words;
        for (size_t at = reply.find("\"0x", reply.find("\"words\"")); at != std::string::npos;
             at = reply.find("\"0x", at + 1))
            words.push_back(uint32_t(std::strtoul(reply.c_str() + at + 1, nullptr, 16)));
        return words;
    }
    uint32_t result(size_t offset) const {
        const std::vector<uint32_t> w = result_words(offset, 1);
        return w.empty() ? 0xDEADBEEFu : w[0];
    }
    // Ends the run (asking the program to quit when it still runs, and
    // killing it when it does not within 20 s) and reads its output.
    ChildRun finish() {
        if (!m_child.ended && m_port) {
            ask("quit");
            child_wait_for_output(&m_child, "\x01 (never printed)", 20000);
            if (!m_child.ended) kill(m_child.pid, SIGKILL);
        }
        return child_finish(&m_child);
    }
    const ChildProcess& child() const { return m_child; }
    // The X window the run presents into, as it names it.
    std::string presented_window() { return ::presented_window(&m_child); }
    bool wait_for_output(const std::string& text, int timeout_ms) {
        return child_wait_for_output(&m_child, text, timeout_ms);
    }
    bool wait_for_error_output(const std::string& text, int timeout_ms) {
        return child_wait_for_error_output(&m_child, text, timeout_ms);
    }

private:
    const VandrelInstall& m_v;
    ChildProcess m_child;
    int m_port = 0;
};
