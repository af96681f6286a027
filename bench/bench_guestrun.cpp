// Guest seconds per host second for the demo run headless from the reset
// vector through our BIOS until it returns: all generated code; the game
// interpreted (the runner without game code); the game and the kernel in RAM
// interpreted. Each iteration starts a runner as a child process (environment
// switches are read once per process).
//
// BM_RunnerStartup is the runner's own cost: a child that starts, boots to the
// first VBlank and ends. The demo benches take that cost off every run, so
// "guest_s_per_host_s" is the guest clock's seconds over the wall time of the
// run alone. Most of the demo's guest time is its VBlank wait loop: a second
// run with idle skipping says how much ("wait_share", the skipped share of the
// guest clock) and how fast the rest goes ("busy_guest_s_per_host_s", the
// guest seconds not skipped over that run's wall time). The same three
// figures over the runner's processor time ("..._per_cpu_s", user and system
// time of the child) hold still when other work shares the machine.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double k_cpu_hz = 33868800.0;

struct RunResult {
    uint64_t cycles;       // 0: the run failed
    uint64_t idle_cycles;  // skipped by idle skipping
    double host_s;
    double cpu_s;  // the child's user and system time
};

// Start-up cost of the runner, wall and processor time.
struct Startup {
    double host_s, cpu_s;
};

uint64_t summary_number(const char* text, const char* key) {
    const char* c = std::strstr(text, key);
    return c ? std::strtoull(c + std::strlen(key), nullptr, 10) : 0;
}

// Runs the runner once with the demo, to its end or until max_cycles (0: no
// limit); what its summary reports and the wall time.
RunResult run_demo(const char* runner, const std::vector<std::string>& extra_env, uint64_t max_cycles = 0) {
    RunResult result{0, 0, 0, 0};
    const std::string summary = "/tmp/vandrel_bench_guestrun_" + std::to_string(getpid()) + ".json";
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.insert(envs.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {runner, "--bios", BIOS_ROM, "--exe", DEMO_EXE, "--frames", "36000",
                                     "--summary", summary};
    if (max_cycles) args.insert(args.end(), {"--max-cycles", std::to_string(max_cycles)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    int rc = posix_spawn(&pid, runner, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc) return result;
    int ws = 0;
    rusage usage{};
    while (wait4(pid, &ws, 0, &usage) < 0 && errno == EINTR) {
    }
    result.host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    result.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) return result;
    FILE* f = std::fopen(summary.c_str(), "rb");
    if (!f) return result;
    char text[4096] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    std::remove(summary.c_str());
    text[n] = 0;
    result.cycles = summary_number(text, "\"cycles\": ");
    const char* idle = std::strstr(text, "\"idle_skip\": ");
    result.idle_cycles = idle ? summary_number(idle, "\"cycles\": ") : 0;
    return result;
}

// The runner's start-up: the fastest of a few runs stopped at the first
// VBlank (start, boot, the first frame, shut-down), in seconds of wall and of
// processor time; host_s < 0 on failure.
Startup startup_s(const char* runner, const std::vector<std::string>& extra_env) {
    Startup best{-1, -1};
    for (int i = 0; i < 5; ++i) {
        const RunResult r = run_demo(runner, extra_env, 1);
        if (!r.cycles) return Startup{-1, -1};
        if (best.host_s < 0 || r.host_s < best.host_s) best.host_s = r.host_s;
        if (best.cpu_s < 0 || r.cpu_s < best.cpu_s) best.cpu_s = r.cpu_s;
    }
    return best;
}

void BM_RunnerStartup(benchmark::State& state) {
    for (auto _ : state) {
        const RunResult r = run_demo(GUESTRUN, {}, 1);
        if (!r.cycles) {
            state.SkipWithError("the runner did not start");
            return;
        }
    }
}

void demo(benchmark::State& state, const char* runner, std::vector<std::string> extra_env) {
    const Startup startup = startup_s(runner, extra_env);
    if (startup.host_s < 0) {
        state.SkipWithError("the runner did not start");
        return;
    }
    double guest_s = 0, host_s = 0, cpu_s = 0;
    for (auto _ : state) {
        const RunResult r = run_demo(runner, extra_env);
        if (!r.cycles) {
            state.SkipWithError("the runner did not finish the demo");
            return;
        }
        const double run_s = r.host_s > startup.host_s ? r.host_s - startup.host_s : 0;
        state.SetIterationTime(run_s);
        guest_s += static_cast<double>(r.cycles) / k_cpu_hz;
        host_s += run_s;
        cpu_s += r.cpu_s > startup.cpu_s ? r.cpu_s - startup.cpu_s : 0;
    }
    extra_env.push_back("PSX_IDLE_SKIP=1");
    const RunResult skipped = run_demo(runner, extra_env);
    state.counters["startup_ms"] = startup.host_s * 1e3;
    state.counters["startup_cpu_ms"] = startup.cpu_s * 1e3;
    state.counters["guest_s"] = guest_s / static_cast<double>(state.iterations());
    state.counters["guest_s_per_host_s"] = host_s > 0 ? guest_s / host_s : 0;
    state.counters["guest_s_per_cpu_s"] = cpu_s > 0 ? guest_s / cpu_s : 0;
    if (skipped.cycles && skipped.idle_cycles <= skipped.cycles) {
        const double busy_s = static_cast<double>(skipped.cycles - skipped.idle_cycles) / k_cpu_hz;
        const double run_s = skipped.host_s - startup.host_s, run_cpu_s = skipped.cpu_s - startup.cpu_s;
        state.counters["wait_share"] = static_cast<double>(skipped.idle_cycles) / static_cast<double>(skipped.cycles);
        state.counters["busy_guest_s_per_host_s"] = run_s > 0 ? busy_s / run_s : 0;
        state.counters["busy_guest_s_per_cpu_s"] = run_cpu_s > 0 ? busy_s / run_cpu_s : 0;
    }
}

void BM_DemoGenerated(benchmark::State& state) { demo(state, GUESTRUN, {}); }
void BM_DemoGameInterpreted(benchmark::State& state) { demo(state, GUESTRUN_NOGAME, {"PSX_FORCE_INTERP=1"}); }
void BM_DemoAllInterpreted(benchmark::State& state) {
    demo(state, GUESTRUN_NOGAME, {"PSX_FORCE_INTERP=1", "PSX_KERNEL_BLESS=0"});
}

}  // namespace

// Process start to exit, for a run that stops at its first VBlank.
BENCHMARK(BM_RunnerStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
// The demo's run alone: each iteration's time is its wall time less the start-up.
BENCHMARK(BM_DemoGenerated)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_DemoGameInterpreted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_DemoAllInterpreted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
