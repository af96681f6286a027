// The configuration, translation, mod-state, manifest and input readers over large
// files: 40,000 entries or keys each, and a file at the reader's size cap
// (8 MiB for a translation table, 4 MiB for the other TOML files; the input
// files have none, so 16 MiB of lines). Each read runs once in a forked child, so that its peak resident
// memory can be set against the file: "peak_rss_mb" is the child's peak
// (VmHWM, set back to the present size before the read) less the resident
// size it started with, "peak_rss_over_file" that over the file's size. The
// readers' own lines go to /dev/null.
//
// BM_StartWithTable is the real program's start over the demo with a large
// translation table beside its game.toml (40,000 entries, or one at the cap):
// the wall time until it runs the game, less the same start without the
// table ("added_s"), and the program's peak resident size with and without.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "config/game_options.h"
#include "config/user_settings.h"
#include "host/input/controller_map.h"
#include "mods/mod_packages.h"
#include "platform/toml_file.h"
#include "xlate/text_xlate.h"

extern char** environ;

size_t bench_parse_toml11(const std::string& text);
size_t bench_parse_tomlplusplus(const std::string& text);

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path dir;
    Scratch() {
        char tmpl[] = "/tmp/vandrel-bench-readers-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void put_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string get_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `count` pieces of make(i) after `head`; count 0: as many as keep the text
// and `besides` more bytes under the reader's cap.
std::string grow(const std::string& head, size_t count, const std::function<std::string(size_t)>& make,
                 size_t besides = 0, size_t cap = k_toml_config_max_bytes) {
    std::string text = head;
    for (size_t i = 0; count ? i < count : true; ++i) {
        std::string piece = make(i);
        if (!count && text.size() + piece.size() + besides > cap - 1024) break;
        text += piece;
    }
    return text;
}

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); 0 when absent.
long status_kb(const std::string& pid, const char* field) {
    std::ifstream in("/proc/" + pid + "/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

struct ChildResult {
    bool ok = false;
    double seconds = 0;
    double peak_over_start_mb = 0;
};

// Runs `read_once` in a forked child with its output lines discarded.
ChildResult in_child(const std::function<void()>& read_once) {
    int pipe_fds[2];
    ChildResult result;
    if (pipe(pipe_fds) != 0) return result;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        FILE* report = fdopen(dup(2), "w");
        dup2(null, 1);
        dup2(null, 2);
        // Heap the parent freed but kept would serve the reader without
        // growing the resident size: it goes back first.
        malloc_trim(0);
        // The peak is counted from here on ("5" sets it to the present size).
        std::ofstream("/proc/self/clear_refs") << "5";
        const double start_kb = static_cast<double>(status_kb("self", "VmRSS"));
        const auto t0 = std::chrono::steady_clock::now();
        try {
            read_once();
        } catch (const std::exception& e) {
            std::fprintf(report, "the reader threw: %s\n", e.what());
            std::fclose(report);
            _exit(3);
        }
        const double took[2] = {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                                (static_cast<double>(status_kb("self", "VmHWM")) - start_kb) / 1024.0};
        if (write(pipe_fds[1], took, sizeof took) != sizeof took) _exit(2);
        _exit(0);
    }
    close(pipe_fds[1]);
    double took[2] = {0, 0};
    const bool got = ::read(pipe_fds[0], took, sizeof took) == sizeof took;
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.seconds = took[0];
    result.peak_over_start_mb = took[1];
    return result;
}

void measure(benchmark::State& state, const fs::path& file, const std::function<void()>& read_once) {
    const double file_mb = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    ChildResult last;
    for (auto _ : state) {
        last = in_child(read_once);
        if (!last.ok) {
            state.SkipWithError("the reader's child failed");
            return;
        }
        state.SetIterationTime(last.seconds);
    }
    state.counters["file_mb"] = file_mb;
    state.counters["peak_rss_mb"] = last.peak_over_start_mb;
    state.counters["peak_rss_over_file"] = last.peak_over_start_mb / file_mb;
}

std::string entry(size_t i) {
    char text[96];
    std::snprintf(text, sizeof text, "[[entry]]\nsrc_hex = \"%08zx\"\nen = \"text %zu\"\n", 0x81400000 + i, i);
    return text;
}

std::string unknown_key(size_t i) { return "unknown_" + std::to_string(i) + " = " + std::to_string(i) + "\n"; }

void BM_TranslationTable(benchmark::State& state) {
    Scratch s;
    const fs::path file = s.dir / "translations/big.toml";
    put_file(file, grow("", static_cast<size_t>(state.range(0)), entry, 0, k_toml_table_max_bytes));
    measure(state, file, [&] { text_xlate_init(s.dir.c_str(), "en"); });
}

void BM_SettingsUnknownKeys(benchmark::State& state) {
    Scratch s;
    const fs::path file = s.dir / "settings.toml";
    put_file(file, grow("[video]\n", static_cast<size_t>(state.range(0)), unknown_key));
    measure(state, file, [&] { VandrelV4::load_user_settings(file); });
}

void BM_GameTomlUnknownKeys(benchmark::State& state) {
    Scratch s;
    const fs::path file = s.dir / "game.toml";
    std::string game = get_file(DEMO_GAME_TOML);
    game.insert(game.find("[recompiler]\n") + 13,
                grow("", static_cast<size_t>(state.range(0)), unknown_key, game.size()));
    put_file(file, game);
    put_file(s.dir / ".gitignore", "");
    measure(state, file, [&] { VandrelV4::load_game_config(file); });
}

void BM_GameOptionsUnknownKeys(benchmark::State& state) {
    Scratch s;
    const fs::path file = s.dir / "game_options.toml";
    put_file(file, grow("[[option]]\nname = \"level\"\naddr = \"80090100\"\nsize = 1\n", static_cast<size_t>(state.range(0)),
                     unknown_key));
    measure(state, file, [&] { VandrelV4::load_game_options(file); });
}

void BM_ModStatePackages(benchmark::State& state) {
    Scratch s;
    const fs::path file = s.dir / "state.toml";
    put_file(file, grow("format_version = 2\n", static_cast<size_t>(state.range(0)), [](size_t i) {
              return "\n[[package]]\nid = \"package_" + std::to_string(i) + "\"\nversion = \"1.0.0\"\n";
          }));
    measure(state, file, [&] {
        VandrelV4::ModPackageManager mods(s.dir);
        mods.load_state();
    });
}

// A mod package whose features each hold a switch and an option the switch
// turns off: every option names its feature, and every second one a switch.
void BM_ModManifestOptions(benchmark::State& state) {
    Scratch s;
    const fs::path file = s.dir / "manifest.toml";
    const size_t features = static_cast<size_t>(state.range(0)) / 2;
    put_file(file, grow("format_version = 5\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n[[target]]\n"
                        "game_id = \"*\"\n",
                        features, [](size_t i) {
                            char text[256];
                            std::snprintf(text, sizeof text,
                                          "[[feature]]\nid = \"f%zu\"\nname = \"F\"\n[[option]]\nfeature = \"f%zu\"\n"
                                          "id = \"on\"\nlabel = \"L\"\ntype = \"boolean\"\n[[option]]\nfeature = \"f%zu\"\n"
                                          "id = \"more\"\nlabel = \"L\"\ntype = \"boolean\"\ndisabled_by = \"on\"\n",
                                          i, i, i);
                            return std::string(text);
                        }));
    measure(state, file, [&] {
        VandrelV4::ModPackage package;
        std::string error;
        if (!VandrelV4::ModPackageManager::read_manifest(file, package, &error)) throw std::runtime_error(error);
    });
}

// The input files: every line a key the reader does not know, so each is
// named; count 0 gives 16 MiB of them.
std::string input_lines(const std::string& head, size_t count) {
    std::string text = head;
    for (size_t i = 0; count ? i < count : text.size() < (size_t{16} << 20); ++i) text += unknown_key(i);
    return text;
}

void BM_InputIniUnknownKeys(benchmark::State& state) {
    Scratch s;
    const fs::path file = s.dir / "input.ini";
    put_file(file, input_lines("[mapping]\n", static_cast<size_t>(state.range(0))));
    put_file(s.dir / "keybinds.ini", "[player1]\ncross = X\n");
    const std::string argv0 = (s.dir / "vandrel").string();
    measure(state, file, [&] { load_input_config_file(file.string(), argv0.c_str()); });
}

void BM_KeybindsIniUnknownKeys(benchmark::State& state) {
    Scratch s;
    const fs::path file = s.dir / "keybinds.ini";
    put_file(file, input_lines("[player1]\n", static_cast<size_t>(state.range(0))));
    put_file(s.dir / "input.ini", "[mapping]\ncross = a\n");
    const std::string argv0 = (s.dir / "vandrel").string();
    measure(state, file, [&] { load_input_config_file((s.dir / "input.ini").string(), argv0.c_str()); });
}

// The program from its start until it runs the game, in a folder of its own
// (program, BIOS, the demo's game folder); seconds, or < 0 on failure, and
// the program's peak resident size in MiB.
double start_seconds(const Scratch& s, double* peak_mb) {
    const std::string exe = (s.dir / "inst/vandrel").string(), game = (s.dir / "work/game.toml").string();
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> args = {exe, "--headless", "--game", game};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    double seconds = -1;
    if (rc == 0) {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
            text.append(buf, static_cast<size_t>(n));
            if (text.find("vandrel runtime: executing from PC") != std::string::npos) {
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                // The peak of the program itself: it starts again at exec.
                *peak_mb = static_cast<double>(status_kb(std::to_string(pid), "VmHWM")) / 1024.0;
                kill(pid, SIGTERM);
                break;
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    return seconds;
}

void BM_StartWithTable(benchmark::State& state) {
    Scratch s;
    fs::create_directories(s.dir / "inst/bios");
    fs::copy_file(VANDREL_EXE, s.dir / "inst/vandrel");
    fs::copy_file(VANDREL_BIOS_ROM, s.dir / "inst/bios/openbios.bin");
    // The demo's root marker makes the folder its own project root.
    put_file(s.dir / "work/.gitignore", get_file(fs::path(DEMO_GAME_TOML).parent_path() / ".gitignore"));
    put_file(s.dir / "work/game.toml", get_file(DEMO_GAME_TOML));
    put_file(s.dir / "work/translations/demo.toml", get_file(DEMO_TRANSLATION));
    double without = -1, peak_without = 0, peak = 0;
    for (int i = 0; i < 3; ++i) {
        const double t = start_seconds(s, &peak_without);
        if (t >= 0 && (without < 0 || t < without)) without = t;
    }
    const fs::path table = s.dir / "work/translations/big.toml";
    put_file(table, grow("", static_cast<size_t>(state.range(0)), entry, 0, k_toml_table_max_bytes));
    double added = 0;
    for (auto _ : state) {
        const double t = start_seconds(s, &peak);
        if (t < 0 || without < 0) {
            state.SkipWithError("the program did not start the game");
            return;
        }
        state.SetIterationTime(t);
        added = t - without;
    }
    state.counters["without_table_s"] = without;
    state.counters["added_s"] = added;
    state.counters["table_mb"] = static_cast<double>(fs::file_size(table)) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = peak;
    state.counters["peak_rss_without_mb"] = peak_without;
}

}  // namespace

// Arguments: entries or keys; 0 is a file at the size cap.
// The shapes any TOML file may take, each within the 4 MiB cap: one line of
// `count` items, `count` keys, `count` lines nested to the bound, one string
// of `count` characters.
enum TomlShape { k_shape_one_line, k_shape_keys, k_shape_nested, k_shape_long_string };

std::string toml_shape(int64_t shape, size_t count) {
    std::string text;
    switch (shape) {
    case k_shape_one_line:
        text = "items = [";
        for (size_t i = 0; i < count; ++i) text += std::to_string(i) + ", ";
        text += "]\n";
        break;
    case k_shape_keys:
        for (size_t i = 0; i < count; ++i) text += "key_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        break;
    case k_shape_nested: {
        const std::string open(k_toml_nesting_max - 1, '['), close(k_toml_nesting_max - 1, ']');
        for (size_t i = 0; i < count; ++i) text += "n" + std::to_string(i) + " = " + open + "1" + close + "\n";
        break;
    }
    case k_shape_long_string: text = "text = \"" + std::string(count, 'x') + "\"\n"; break;
    }
    return text;
}

// One shape through one parser (0: the library today's wrapper does not
// use, 1: the other, 2: the wrapper itself, as every reader reads).
void toml_shape_read(benchmark::State& state, int parser) {
    Scratch s;
    const fs::path file = s.dir / "shape.toml";
    const std::string text = toml_shape(state.range(0), static_cast<size_t>(state.range(1)));
    if (text.size() > k_toml_config_max_bytes) {
        state.SkipWithError("the shape is over the cap");
        return;
    }
    put_file(file, text);
    measure(state, file, [&] {
#ifdef VANDREL_BENCH_TOML11
        if (parser == 0) bench_parse_toml11(text);
#endif
        else if (parser == 1) bench_parse_tomlplusplus(text);
        else toml_parse_file(file);
    });
}

#ifdef VANDREL_BENCH_TOML11
void BM_TomlShapeToml11(benchmark::State& state) { toml_shape_read(state, 0); }
#endif
void BM_TomlShapeTomlPlusPlus(benchmark::State& state) { toml_shape_read(state, 1); }
void BM_TomlShapeWrapper(benchmark::State& state) { toml_shape_read(state, 2); }

// The whole shapes, the one-line list also at 10,000 and 20,000 items; toml11
// reads one line in the square of its length, so it meets only those two
// (300,000 items would take about an hour).
void toml_shapes_short_lines(benchmark::internal::Benchmark* b) {
    b->Args({k_shape_one_line, 10000})->Args({k_shape_one_line, 20000});
    b->Args({k_shape_keys, 100000})->Args({k_shape_nested, 30000})->Args({k_shape_long_string, 4000000});
    b->ArgNames({"shape", "count"})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
}

void toml_shapes(benchmark::internal::Benchmark* b) {
    b->Args({k_shape_one_line, 300000});
    toml_shapes_short_lines(b);
}

#ifdef VANDREL_BENCH_TOML11
BENCHMARK(BM_TomlShapeToml11)->Apply(toml_shapes_short_lines);
#endif
BENCHMARK(BM_TomlShapeTomlPlusPlus)->Apply(toml_shapes);
BENCHMARK(BM_TomlShapeWrapper)->Apply(toml_shapes);
BENCHMARK(BM_TranslationTable)->Arg(40000)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SettingsUnknownKeys)->Arg(40000)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_GameTomlUnknownKeys)->Arg(40000)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_GameOptionsUnknownKeys)->Arg(40000)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ModStatePackages)->Arg(40000)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ModManifestOptions)->Arg(40000)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_InputIniUnknownKeys)->Arg(40000)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_KeybindsIniUnknownKeys)->Arg(40000)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_StartWithTable)->Arg(40000)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
