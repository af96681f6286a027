// How fast holding Tab runs the game: the real vandrel plays the demo in a
// window of a virtual X display (Xvfb), its scripted test driver holding X
// (Cross, so the attract run keeps playing) and, from frame 200 to frame
// 1400, Tab. The program's frame log gives each host frame's end and the
// time its pacer waited for; "speed" is the frame rate while Tab is held
// (frames 250 to 1350) over the game's own rate (one frame per pacing period
// of the frames after it), the multiplier the player sees.
//
// Fast-forward waits a quarter of the frame time per frame (by default) and
// shows every second frame, so it reaches 4 only where a picture takes less
// than half a frame's time to draw. The argument picks the picture: 0 the
// software renderer in a 640-pixel window, 1 OpenGL in a 640-pixel window, 2
// OpenGL in the maximised window (the defaults), 3 the same with
// PSX_FAST_FORWARD_SPEED=8 (every fourth frame shown). Under Xvfb OpenGL is
// drawn by the processor too, so its larger pictures cost what a graphics
// card would not, and more so while other work takes the processors. Counter
// "shown_ms": the average time of a frame that is shown while Tab is held.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/app/xvfb_display.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const k_settings[] = {
    "[video]\nrenderer = \"software\"\nwindow_width = 640\nantialiasing = false\nsupersampling = 1\n",
    "[video]\nrenderer = \"opengl\"\nwindow_width = 640\nantialiasing = false\nsupersampling = 1\n",
    "",
    "",
};

const char* k_script = "1 focus\n5 key down X\n200 key down Tab\n1400 key up Tab\n1500 quit\n";

bool write_text(const fs::path& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    const bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return (f && std::fclose(f) == 0) && ok;
}

// Frame -> SDL milliseconds at its end, and whether it was shown, from the frame log.
struct FrameLog {
    std::map<long long, long long> end_ms;
    std::map<long long, int> shown;
    std::map<long long, double> pace_ms;  // the period the frame's pacer wait used, 0 for none
};

FrameLog read_log(const fs::path& path) {
    FrameLog log;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return log;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        long long frame = 0, ms = 0;
        if (std::sscanf(line, "%lld %lld:", &frame, &ms) != 2) continue;
        log.end_ms[frame] = ms;
        const char* shown = std::strstr(line, "shown=");
        log.shown[frame] = shown ? std::atoi(shown + 6) : 0;
        const char* pace = std::strstr(line, "pace=");
        log.pace_ms[frame] = pace ? std::atof(pace + 5) : 0;
    }
    std::fclose(f);
    return log;
}

// One run of the demo; false when it did not start or left no log.
bool run_once(int picture, const std::string& display, FrameLog* log) {
    const fs::path dir = fs::temp_directory_path() / ("vandrel_bench_fast_forward_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "bios");
    const char* other = std::getenv("VANDREL_BENCH_EXE");
    const fs::path exe = other && *other ? fs::path(other) : fs::path(VANDREL_EXE);
    fs::copy_file(exe, dir / "vandrel");
    fs::copy_file(exe.parent_path() / "bios" / "openbios.bin", dir / "bios" / "openbios.bin");
    const fs::path log_path = dir / "frames.txt";
    if ((*k_settings[picture] && !write_text(dir / "settings.toml", k_settings[picture])) ||
        !write_text(dir / "script.txt", "0 log " + log_path.string() + " 80010000 1\n" + k_script))
        return false;
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.emplace_back("DISPLAY=" + display);
    envs.emplace_back("SDL_AUDIODRIVER=disk");
    envs.emplace_back("VANDREL_TEST_SCRIPT=" + (dir / "script.txt").string());
    if (picture == 3) envs.emplace_back("PSX_FAST_FORWARD_SPEED=8");
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {(dir / "vandrel").string(), "--game", DEMO_GAME_TOML};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc) return false;
    waitpid(pid, nullptr, 0);
    *log = read_log(log_path);
    fs::remove_all(dir);
    return log->end_ms.count(250) && log->end_ms.count(1350) && log->pace_ms[1450] > 0;
}

void BM_FastForwardSpeed(benchmark::State& state) {
    const std::string& display = XvfbDisplay::name();
    if (display.empty()) {
        state.SkipWithError("no X display (Xvfb is not installed)");
        return;
    }
    const int picture = static_cast<int>(state.range(0));
    double fast_ms = 0, paced_ms = 0, shown_ms = 0, shown = 0;
    for (auto _ : state) {
        FrameLog log;
        if (!run_once(picture, display, &log)) {
            state.SkipWithError("the demo did not run its 1,500 frames");
            return;
        }
        const double fast = double(log.end_ms[1350] - log.end_ms[250]);
        state.SetIterationTime(fast / 1000.0);
        fast_ms += fast / 1100.0;
        paced_ms += log.pace_ms[1450];
        for (long long f = 251; f <= 1350; ++f)
            if (log.shown[f] && log.end_ms.count(f - 1)) {
                shown_ms += double(log.end_ms[f] - log.end_ms[f - 1]);
                ++shown;
            }
    }
    state.counters["speed"] = fast_ms > 0 ? paced_ms / fast_ms : 0;
    state.counters["shown_ms"] = shown > 0 ? shown_ms / shown : 0;
}

}  // namespace

BENCHMARK(BM_FastForwardSpeed)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(2);
