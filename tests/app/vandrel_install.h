// The real vandrel executable in a folder of its own: a copy of the program
// and its BIOS ROM (so settings, mods and memory cards beside it are the
// test's), an empty working folder with no game.toml above it, and the runs
// of the program as a child process.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/guestrun/guestrun_child.h"
#include "tests/testkit/temp_dir.h"

namespace fs = std::filesystem;

// Files a run leaves by design wherever it ends: the process report and the
// freeze heartbeat of the diagnostics.
inline bool diagnostic_file(const fs::path& p) {
    const std::string name = p.filename().string();
    return name == "psx_last_run_report.json" || name == "psx_freeze_heartbeat.json";
}

// Every file and folder under root with its size and modification time.
inline std::map<std::string, std::string> tree_state(const std::string& root) {
    std::map<std::string, std::string> state;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (diagnostic_file(it->path())) continue;
        const bool dir = it->is_directory(ec);
        std::string what = dir ? "dir" : std::to_string(it->file_size(ec));
        if (!dir) {
            what += '@';
            what += std::to_string(it->last_write_time(ec).time_since_epoch().count());
        }
        state[fs::relative(it->path(), root).string()] = what;
    }
    return state;
}

class VandrelInstall {
public:
    VandrelInstall() {
        fs::create_directories(inst() + "/bios");
        fs::create_directories(work());
        fs::create_directories(logs());
        fs::copy_file(VANDREL_EXE, exe());
        fs::copy_file(VANDREL_BIOS_ROM, inst() + "/bios/openbios.bin");
        for (fs::path p = work(); !p.empty(); p = p.parent_path()) {
            EXPECT_FALSE(fs::exists(p / "game.toml")) << "a game.toml above the test folder: " << p;
            if (p == p.parent_path()) break;
        }
    }
    std::string inst() const { return m_root.file("inst"); }
    std::string work() const { return m_root.file("work"); }
    std::string logs() const { return m_root.file("logs"); }
    std::string exe() const { return inst() + "/vandrel"; }
    std::string in_work(const std::string& name) const { return work() + "/" + name; }
    std::string in_inst(const std::string& name) const { return inst() + "/" + name; }
    // Both the installation and the working folder, diagnostics aside.
    std::map<std::string, std::string> disk() const { return tree_state_all(); }

    // Runs to the end by itself.
    ChildRun run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
        ChildProcess c = child_start(work(), logs(), exe(), args, env);
        return child_finish(&c);
    }
    // Runs until the guest has started, then sends signo unless the run ended
    // by itself before.
    ChildRun run_then_signal(const std::vector<std::string>& args, int signo,
                             const std::vector<std::string>& env = {}) const {
        ChildProcess c = child_start(work(), logs(), exe(), args, env);
        if (child_wait_for_output(&c, "vandrel runtime: executing from PC", 20000) && !c.ended) kill(c.pid, signo);
        return child_finish(&c);
    }

private:
    std::map<std::string, std::string> tree_state_all() const {
        std::map<std::string, std::string> all;
        for (const auto& [k, v] : tree_state(inst())) all["inst/" + k] = v;
        for (const auto& [k, v] : tree_state(work())) all["work/" + k] = v;
        return all;
    }
    TempDir m_root;
};

// The lines of a text.
// Eight upper-case hex digits, as the program prints addresses and checksums.
inline std::string hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text))
        if (l == line) return true;
    return false;
}

// The value after "key": in a report text, up to the next comma or brace.
inline std::string report_field(const std::string& report, const std::string& key) {
    const std::string k = "\"" + key + "\": ";
    const size_t at = report.find(k);
    if (at == std::string::npos) return "(missing " + key + ")";
    const size_t from = at + k.size();
    return report.substr(from, report.find_first_of(",}]\n", from) - from);
}
