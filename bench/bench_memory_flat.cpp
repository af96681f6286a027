// Memory over a long session: the real vandrel plays the demo headless and
// unpaced for 210,000 frames (about an hour of play at 60 frames a second),
// and the resident set size is read at frame 10,000 and at the end. The
// argument 1 runs it with the debug server (pad 1's Cross held through
// "set_input", so the attract run turns into play); 0 runs it without, from
// a state saved in play by a short run with the server ("PSX_LOAD_SLOT"),
// counting frames from the "[FPS]" lines of "PSX_FPS_TELEMETRY".
//
// Counters: "rss_start_mb" (at frame 10,000), "rss_end_mb" (at frame 210,000),
// "growth_mb" (their difference; the goal is below 4), "peak_mb" (the highest
// reading in between), "fps". VANDREL_BENCH_EXE names another build's vandrel
// (its BIOS folder beside it) to measure in its place, for a figure before a change.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/debug_line_client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr long long k_settle_frames = 10000;
constexpr long long k_span_frames = 200000;

// One request line; the reply's first bytes.
std::string ask(int port, const std::string& line) {
    const int fd = debug_line_connect(port);
    if (fd < 0) return {};
    const std::string bytes = line + "\n";
    std::string reply;
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        shutdown(fd, SHUT_WR);
        char buf[4096];
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) < 0) break;
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            if (reply.size() < 65536) reply.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return reply;
}

long long member(const std::string& reply, const char* key) {
    const std::string k = std::string("\"") + key + "\":";
    const size_t at = reply.find(k);
    return at == std::string::npos ? -1 : std::strtoll(reply.c_str() + at + k.size(), nullptr, 10);
}

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The resident set of a process in MiB; negative once it is gone.
double rss_mb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1;
}

// The program in a folder of its own (memory cards and save states are made beside it).
struct Program {
    fs::path dir;
    pid_t pid = 0;
    int port = 0;  // 0: started without the debug server
};

fs::path program_exe() {
    const char* other = std::getenv("VANDREL_BENCH_EXE");
    return other && *other ? fs::path(other) : fs::path(VANDREL_EXE);
}

void make_folder(const fs::path& dir) {
    const fs::path exe = program_exe();
    fs::remove_all(dir);
    fs::create_directories(dir / "bios");
    fs::copy_file(exe, dir / "vandrel");
    fs::copy_file(exe.parent_path() / "bios" / "openbios.bin", dir / "bios" / "openbios.bin");
}

pid_t spawn(const fs::path& dir, const std::vector<std::string>& extra_args, const std::vector<std::string>& extra_env) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.emplace_back("PSX_EXIT_HALT=1");
    for (const std::string& e : extra_env) envs.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string exe_path = (dir / "vandrel").string(), out = (dir / "out.txt").string();
    std::vector<std::string> args = {exe_path, "--game", DEMO_GAME_TOML, "--headless"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe_path.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc ? 0 : pid;
}

bool exited(pid_t pid) {
    int ws = 0;
    return waitpid(pid, &ws, WNOHANG) == pid;
}

bool start_with_server(Program* p) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        p->port = 20000 + static_cast<int>((static_cast<unsigned>(getpid()) * 6151u + attempt * 104729u) % 30000u);
        p->pid = spawn(p->dir, {"--debug-port", std::to_string(p->port)}, {});
        if (!p->pid) return false;
        const std::string line = "debug server LISTENING on 127.0.0.1:" + std::to_string(p->port);
        for (int i = 0; i < 300; ++i) {
            if (read_file(p->dir / "out.txt").find(line) != std::string::npos) return true;
            if (exited(p->pid)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(p->pid, SIGKILL);
        waitpid(p->pid, nullptr, 0);
        p->pid = 0;
    }
    return false;
}

void stop_program(Program* p) {
    if (!p->pid) return;
    if (p->port) ask(p->port, "quit");
    else kill(p->pid, SIGTERM);
    for (int i = 0; i < 100 && p->pid; ++i) {
        if (exited(p->pid)) p->pid = 0;
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (p->pid) {
        kill(p->pid, SIGKILL);
        waitpid(p->pid, nullptr, 0);
        p->pid = 0;
    }
}

// The newest frame count of the "[FPS] ... | frames: N" lines; -1 before the first.
long long telemetry_frame(const fs::path& out) {
    const std::string text = read_file(out);
    const size_t at = text.rfind("| frames: ");
    return at == std::string::npos ? -1 : std::strtoll(text.c_str() + at + 10, nullptr, 10);
}

// A short run with the server that holds Cross until the demo is in play and
// saves slot 0 there; the run without the server starts from it.
bool save_play_state(const fs::path& dir) {
    Program p;
    p.dir = dir;
    if (!start_with_server(&p)) return false;
    ask(p.port, "{\"cmd\":\"set_input\",\"buttons\":\"0x4000\"}");
    bool saved = false;
    for (int i = 0; i < 600 && !saved; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (member(ask(p.port, "{\"cmd\":\"frame\"}"), "frame") < 600) continue;
        ask(p.port, "{\"cmd\":\"savestate\",\"slot\":0,\"op\":\"save\"}");
        for (int j = 0; j < 100 && !saved; ++j) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string s = ask(p.port, "{\"cmd\":\"savestate_status\"}");
            saved = member(s, "last_ok") == 1 && s.find("\"last_op\":\"save\"") != std::string::npos;
        }
        break;
    }
    stop_program(&p);
    return saved;
}

void BM_MemoryOverLongPlay(benchmark::State& state) {
    const bool server = state.range(0) != 0;
    double start_mb = 0, end_mb = 0, peak_mb = 0, fps = 0;
    for (auto _ : state) {
        Program program;
        program.dir = fs::temp_directory_path() / ("vandrel_bench_memory_flat_" + std::to_string(getpid()));
        make_folder(program.dir);
        if (server) {
            if (!start_with_server(&program)) {
                state.SkipWithError("the program did not start its debug server");
                return;
            }
            ask(program.port, "{\"cmd\":\"set_input\",\"buttons\":\"0x4000\"}");
        } else {
            if (!save_play_state(program.dir)) {
                state.SkipWithError("no state saved in play to start from");
                return;
            }
            program.pid = spawn(program.dir, {}, {"PSX_LOAD_SLOT=0", "PSX_FPS_TELEMETRY=1"});
            if (!program.pid) {
                state.SkipWithError("the program did not start");
                return;
            }
        }
        const auto frame_now = [&] {
            return server ? member(ask(program.port, "{\"cmd\":\"frame\"}"), "frame")
                          : telemetry_frame(program.dir / "out.txt");
        };
        long long f0 = -1, f = -1;
        auto t0 = std::chrono::steady_clock::now();
        const auto give_up = t0 + std::chrono::minutes(30);
        while (std::chrono::steady_clock::now() < give_up && !exited(program.pid)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            f = frame_now();
            const double mb = rss_mb(program.pid);
            if (f0 < 0 && f >= k_settle_frames) {
                f0 = f, start_mb = peak_mb = mb;
                t0 = std::chrono::steady_clock::now();
            }
            if (f0 < 0) continue;
            if (mb > peak_mb) peak_mb = mb;
            if (f >= f0 + k_span_frames) {
                end_mb = mb;
                break;
            }
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const bool whole = f0 >= 0 && f >= f0 + k_span_frames;
        stop_program(&program);
        fs::remove_all(program.dir);
        if (!whole) {
            state.SkipWithError("the run ended before it played 210,000 frames");
            return;
        }
        fps = static_cast<double>(f - f0) / s;
        state.SetIterationTime(s);
    }
    state.counters["rss_start_mb"] = start_mb;
    state.counters["rss_end_mb"] = end_mb;
    state.counters["growth_mb"] = end_mb - start_mb;
    state.counters["peak_mb"] = peak_mb;
    state.counters["fps"] = fps;
}

}  // namespace

BENCHMARK(BM_MemoryOverLongPlay)->ArgName("debug_server")->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
