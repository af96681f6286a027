// Guest seconds per host second for the demo run headless from the reset
// vector through our BIOS until it returns: all generated code; the game
// interpreted (the runner without game code); the game and the kernel in RAM
// interpreted. Each iteration starts a runner as a child process (environment
// switches are read once per process); the counter "guest_s_per_host_s" is the
// guest clock's seconds over the wall time, process start included.
#include <benchmark/benchmark.h>
#include <spawn.h>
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

// Runs the demo once; the guest cycles it reports, or 0 on failure.
uint64_t run_demo(const char* runner, const std::vector<std::string>& extra_env) {
    const std::string summary = "/tmp/vandrel_bench_guestrun_" + std::to_string(getpid()) + ".json";
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.insert(envs.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {runner, "--bios", BIOS_ROM, "--exe", DEMO_EXE, "--frames", "36000",
                                     "--summary", summary};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, runner, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc) return 0;
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) return 0;
    FILE* f = std::fopen(summary.c_str(), "rb");
    if (!f) return 0;
    char text[4096] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    std::remove(summary.c_str());
    text[n] = 0;
    const char* c = std::strstr(text, "\"cycles\": ");
    return c ? std::strtoull(c + 10, nullptr, 10) : 0;
}

void demo(benchmark::State& state, const char* runner, const std::vector<std::string>& extra_env) {
    double guest_s = 0, host_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        uint64_t cycles = run_demo(runner, extra_env);
        auto t1 = std::chrono::steady_clock::now();
        if (!cycles) {
            state.SkipWithError("the runner did not finish the demo");
            return;
        }
        guest_s += static_cast<double>(cycles) / k_cpu_hz;
        host_s += std::chrono::duration<double>(t1 - t0).count();
    }
    state.counters["guest_s"] = guest_s / static_cast<double>(state.iterations());
    state.counters["guest_s_per_host_s"] = host_s > 0 ? guest_s / host_s : 0;
}

void BM_DemoGenerated(benchmark::State& state) { demo(state, GUESTRUN, {}); }
void BM_DemoGameInterpreted(benchmark::State& state) { demo(state, GUESTRUN_NOGAME, {"PSX_FORCE_INTERP=1"}); }
void BM_DemoAllInterpreted(benchmark::State& state) {
    demo(state, GUESTRUN_NOGAME, {"PSX_FORCE_INTERP=1", "PSX_KERNEL_BLESS=0"});
}

}  // namespace

BENCHMARK(BM_DemoGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DemoGameInterpreted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DemoAllInterpreted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
