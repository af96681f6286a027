// The game's speed while debug clients pull large replies: the real vandrel
// plays the demo (pad 1's Cross held through the debug server, so the attract
// run keeps playing) while client threads each ask, one connection after
// another, for "read_ram" replies of 2 MiB of RAM (4 MiB of hexadecimal
// text). Each iteration starts the program in a folder of its own, lets it
// run a second, then counts host frames over the measured window.
//
// BM_DemoUnderDebugLoad runs headless, unpaced: the frame rate is as high as
// the machine allows, so it shows what the replies cost in all.
// BM_PacedWindowUnderDebugLoad runs in a window of a virtual X display
// (Xvfb) with the software renderer, paced to the guest's frame rate: it
// shows whether the replies take the frames' time (real time is about 60).
// Its frames are counted from the program's own frame log (the scripted test
// driver's "log" line), not by a request that would wait behind the clients'.
//
// Counters: "fps" (host frames per second of the window), "replies_per_s"
// (whole replies the clients received), "fails" (requests without a whole
// reply), "main_busy" (the share of the window the emulation thread ran; in
// a paced window what is left of 1 is the frames' room, less the last 1-2 ms
// of each pacer wait, which it spins), and
// in the window "late_frames" (frames, over all the measured windows, that
// ended more than 25 ms after the one before, of the 16.7 ms they are paced
// to). The argument is the number of clients; 0 is the game alone.
// VANDREL_BENCH_EXE names another build's vandrel (its BIOS folder beside it)
// to measure in its place, for a figure before a change.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/debug_line_client.h"
#include "tests/app/xvfb_display.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int k_read_len = 2097152;
constexpr double k_window_s = 5.0;

// One request line; the bytes of the reply (everything until the server closes, at most 20 s).
size_t exchange(int port, const std::string& line, std::string* reply) {
    const int fd = debug_line_connect(port);
    if (fd < 0) return 0;
    const std::string bytes = line + "\n";
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
        close(fd);
        return 0;
    }
    shutdown(fd, SHUT_WR);
    static thread_local std::vector<char> buf(1 << 20);
    size_t total = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) < 0) break;
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        if (reply && reply->size() < 4096) reply->append(buf.data(), static_cast<size_t>(n));
        total += static_cast<size_t>(n);
    }
    close(fd);
    return total;
}

// Processor seconds the program's main thread (the emulation thread) used so far.
double main_thread_cpu_s(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    const char* after_name = std::strrchr(text, ')');
    unsigned long long utime = 0, stime = 0;
    // Fields 14 and 15 (user and system time) after the state, the name's end being field 2.
    if (!after_name || std::sscanf(after_name + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                                   &stime) != 2)
        return 0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

long long frame_now(int port) {
    std::string reply;
    exchange(port, "{\"cmd\":\"frame\",\"id\":1}", &reply);
    const size_t at = reply.find("\"frame\":");
    return at == std::string::npos ? -1 : std::strtoll(reply.c_str() + at + 8, nullptr, 10);
}

// The program in a folder of its own (its memory cards are made beside it).
struct Program {
    fs::path dir;
    pid_t pid = 0;
    int port = 0;
};

bool wait_listening(const fs::path& out, int port, pid_t pid) {
    const std::string line = "debug server LISTENING on 127.0.0.1:" + std::to_string(port);
    for (int i = 0; i < 300; ++i) {
        FILE* f = std::fopen(out.c_str(), "rb");
        if (f) {
            std::string text(1 << 16, '\0');
            text.resize(std::fread(text.data(), 1, text.size(), f));
            std::fclose(f);
            if (text.find(line) != std::string::npos) return true;
        }
        int ws = 0;
        if (waitpid(pid, &ws, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool write_text(const fs::path& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return (f && std::fclose(f) == 0) && ok;
}

// The program's frame log in a window: one line "FRAME MS: ..." per host frame.
fs::path frame_log(const Program& p) { return p.dir / "frames.txt"; }

// (frame, SDL milliseconds) of each line of the frame log.
std::vector<std::pair<long long, long long>> read_frame_log(const Program& p) {
    std::vector<std::pair<long long, long long>> lines;
    FILE* f = std::fopen(frame_log(p).c_str(), "rb");
    if (!f) return lines;
    char line[512];
    long long frame = 0, ms = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "%lld %lld:", &frame, &ms) == 2) lines.emplace_back(frame, ms);
    std::fclose(f);
    return lines;
}

long long last_logged_frame(const Program& p) {
    const auto lines = read_frame_log(p);
    return lines.empty() ? -1 : lines.back().first;
}

// In a window: the software renderer, paced as it is by default.
const char* k_window_settings =
    "[video]\nrenderer = \"software\"\nwindow_width = 640\nantialiasing = false\nsupersampling = 1\n";

// display: the X display of the window, or "" to run headless.
bool start_program(Program* p, const std::string& display) {
    const char* other = std::getenv("VANDREL_BENCH_EXE");
    const fs::path exe = other && *other ? fs::path(other) : fs::path(VANDREL_EXE);
    p->dir = fs::temp_directory_path() / ("vandrel_bench_debug_load_" + std::to_string(getpid()));
    fs::remove_all(p->dir);
    fs::create_directories(p->dir / "bios");
    fs::copy_file(exe, p->dir / "vandrel");
    fs::copy_file(exe.parent_path() / "bios" / "openbios.bin", p->dir / "bios" / "openbios.bin");
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.emplace_back("PSX_EXIT_HALT=1");
    if (!display.empty()) {
        envs.emplace_back("DISPLAY=" + display);
        envs.emplace_back("SDL_AUDIODRIVER=disk");
        envs.emplace_back("VANDREL_TEST_SCRIPT=" + (p->dir / "script.txt").string());
        if (!write_text(p->dir / "settings.toml", k_window_settings) ||
            !write_text(p->dir / "script.txt", "0 log " + frame_log(*p).string() + " 80010000 1\n"))
            return false;
    }
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (int attempt = 0; attempt < 8; ++attempt) {
        p->port = 20000 + static_cast<int>((static_cast<unsigned>(getpid()) * 7919u + attempt * 104729u) % 30000u);
        const std::string exe_path = (p->dir / "vandrel").string(), out = (p->dir / "out.txt").string();
        std::vector<std::string> args = {exe_path, "--game", DEMO_GAME_TOML, "--debug-port", std::to_string(p->port)};
        if (display.empty()) args.emplace_back("--headless");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&fa, p->dir.c_str());
        const int rc = posix_spawn(&p->pid, exe_path.c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc) return false;
        if (wait_listening(out, p->port, p->pid)) return true;
        kill(p->pid, SIGKILL);
        waitpid(p->pid, nullptr, 0);
    }
    return false;
}

void stop_program(Program* p) {
    exchange(p->port, "quit", nullptr);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(p->pid, nullptr, WNOHANG) == p->pid) {
            p->pid = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (p->pid) {
        kill(p->pid, SIGKILL);
        waitpid(p->pid, nullptr, 0);
    }
    fs::remove_all(p->dir);
}

void run_under_debug_load(benchmark::State& state, const std::string& display) {
    const int clients = static_cast<int>(state.range(0));
    double frames = 0, seconds = 0, replies = 0, fails = 0, late = 0, busy = 0;
    for (auto _ : state) {
        Program program;
        if (!start_program(&program, display)) {
            state.SkipWithError("the program did not start its debug server");
            return;
        }
        // Cross held: the attract run keeps playing instead of ending.
        exchange(program.port, "{\"cmd\":\"set_input\",\"buttons\":\"0x4000\"}", nullptr);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::atomic<bool> stop{false};
        std::atomic<long> whole{0}, bad{0};
        const size_t expect = 2u * k_read_len + 62u;
        std::vector<std::thread> pulls;
        for (int i = 0; i < clients; ++i)
            pulls.emplace_back([&] {
                const std::string line = "{\"cmd\":\"read_ram\",\"id\":1,\"addr\":\"0x80000000\",\"len\":" +
                                         std::to_string(k_read_len) + "}";
                while (!stop.load()) (exchange(program.port, line, nullptr) == expect ? whole : bad)++;
            });
        if (clients) std::this_thread::sleep_for(std::chrono::seconds(1));
        const long whole0 = whole.load(), bad0 = bad.load();
        const bool window = !display.empty();
        const long long f0 = window ? last_logged_frame(program) : frame_now(program.port);
        const auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = main_thread_cpu_s(program.pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(k_window_s));
        busy += main_thread_cpu_s(program.pid) - cpu0;
        const long long f1 = window ? last_logged_frame(program) : frame_now(program.port);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const long whole1 = whole.load(), bad1 = bad.load();
        if (window) {
            const auto lines = read_frame_log(program);
            for (size_t i = 1; i < lines.size(); ++i)
                if (lines[i].first > f0 && lines[i].first <= f1 && lines[i].second - lines[i - 1].second > 25) ++late;
        }
        stop = true;
        for (std::thread& t : pulls) t.join();
        stop_program(&program);
        if (f0 < 0 || f1 < f0) {
            state.SkipWithError("no frame count from the program");
            return;
        }
        state.SetIterationTime(s);
        frames += static_cast<double>(f1 - f0);
        seconds += s;
        replies += static_cast<double>(whole1 - whole0);
        fails += static_cast<double>(bad1 - bad0);
    }
    state.counters["fps"] = seconds > 0 ? frames / seconds : 0;
    state.counters["replies_per_s"] = seconds > 0 ? replies / seconds : 0;
    state.counters["fails"] = fails;
    state.counters["main_busy"] = seconds > 0 ? busy / seconds : 0;
    if (!display.empty()) state.counters["late_frames"] = late;
}

void BM_DemoUnderDebugLoad(benchmark::State& state) { run_under_debug_load(state, ""); }

void BM_PacedWindowUnderDebugLoad(benchmark::State& state) {
    const std::string& display = XvfbDisplay::name();
    if (display.empty()) {
        state.SkipWithError("no X display (Xvfb is not installed)");
        return;
    }
    run_under_debug_load(state, display);
}

}  // namespace

BENCHMARK(BM_DemoUnderDebugLoad)->Arg(0)->Arg(25)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PacedWindowUnderDebugLoad)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Arg(25)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(3);
