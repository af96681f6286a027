// Background compilation of the demo's code overlay: the wall time from a
// capture store written to the first native dispatch of the routine (the
// recompiler run as a child, its library prepared and committed), per tier;
// and the time of a guest "frame" (the routine interpreted 16 times and the
// main-thread step) while the compiler keeps running beside it, against none.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "config/game_config.h"
#include "config/overlay_codegen_hash.h"
#include "core/memory.h"
#include "core/cpu_state.h"
#include "exec/dirty_ram_interp.h"
#include "overlays/autocompile.h"
#include "overlays/capture_internal.h"
#include "overlays/overlay_loader.h"
#include "platform/file_atomic.h"
#include "platform/text_file.h"

namespace {

constexpr uint32_t k_entry = 0x80100000u;
constexpr uint32_t k_return = 0x80001000u;

std::string s_dir, s_game_id;
uint32_t s_hash = 0;

// The bus with the overlay's code in RAM, and the capture store of it, as
// the runtime writes it. Once per process.
bool boot() {
    static int s_booted = -1;
    if (s_booted >= 0) return s_booted != 0;
    s_dir = "/tmp/vandrel_bench_autocompile_" + std::to_string(getpid());
    std::system(("mkdir -p " + s_dir).c_str());
    const std::string bios = s_dir + "/bios.bin";
    const std::string zero(PSX_BIOS_SIZE, '\0');
    platform_write_file_atomic(bios.c_str(), zero.data(), zero.size());
    memory_init(bios.c_str());
    std::string code, error;
    platform_read_file(DEMO_OVERLAY_BIN, 1u << 20, code, error);
    uint8_t* ram = memory_get_ram_ptr();
    std::memcpy(ram + (k_entry & 0x1FFFFF), code.data(), code.size());
    static uint8_t exec_bits[CAPTURE_BITMAP_BYTES], dispatch_bits[CAPTURE_BITMAP_BYTES];
    for (uint32_t off = 0; off < code.size(); off += 4) {
        const uint32_t a = (k_entry & 0x1FFFFF) + off;
        exec_bits[a >> 5] |= uint8_t(1u << ((a >> 2) & 7));
    }
    dispatch_bits[(k_entry & 0x1FFFFF) >> 5] |= uint8_t(1u << (((k_entry & 0x1FFFFF) >> 2) & 7));
    uint32_t pages[CAPTURE_PAGE_WORDS] = {};
    capture_all_executed_pages(exec_bits, pages);
    const std::string json = capture_json(CAPTURE_PAGE_WORDS, pages, dispatch_bits, exec_bits, ram, 0x14000);
    const std::string captures = s_dir + "/overlay_captures.json";
    platform_write_file_atomic(captures.c_str(), json.data(), json.size());
    const VandrelV4::GameConfig g = VandrelV4::load_game_config(DEMO_GAME_TOML);
    s_game_id = g.id;
    s_hash = VandrelV4::overlay_codegen_config_hash(g);
    s_booted = !code.empty();
    return s_booted != 0;
}

void prepare(CPUState* ctx) {
    ctx->gpr[4] = 7;
    ctx->gpr[5] = 0x1234u;
    ctx->gpr[31] = k_return;
    ctx->pc = 0;
}

void configure(const std::vector<std::string>& argv, const std::string& cache) {
    autocompile_set_cache_paths(cache.c_str(), (s_dir + "/overlay_captures.json").c_str());
    autocompile_configure_argv(argv, s_dir.c_str());
}

void wait_idle() {
    while (autocompile_busy()) {
        autocompile_poll_main();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// From the request to the first native dispatch; one VBlank step per millisecond.
void BM_CaptureToNativeDispatch(benchmark::State& state, const char* tier) {
    CPUState ctx;
    cpu_state_init(&ctx);
    if (!boot()) return state.SkipWithError("no demo overlay");
    overlay_loader_set_native_exec(1);
    int round = 0;
    for (auto _ : state) {
        const std::string cache = s_dir + "/cache_" + tier + std::to_string(round++);
        overlay_loader_init(cache.c_str(), s_game_id.c_str(), s_hash);
        configure({OVERLAY_RECOMPILER, "--game-toml", DEMO_GAME_TOML, "--compiler", tier}, cache);
        const auto t0 = std::chrono::steady_clock::now();
        if (!autocompile_request()) return state.SkipWithError("the run did not start");
        bool native = false;
        while (!native && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30)) {
            autocompile_poll_main();
            prepare(&ctx);
            native = overlay_loader_dispatch(&ctx, k_entry) != 0;
            if (!native) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        wait_idle();
        if (!native) return state.SkipWithError("never dispatched natively");
    }
}
BENCHMARK_CAPTURE(BM_CaptureToNativeDispatch, gcc, "gcc")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CaptureToNativeDispatch, tcc, "tcc")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Frame time with the compiler running without end beside the guest (1) and without (0).
void BM_GuestFrameWhileCompiling(benchmark::State& state) {
    CPUState ctx;
    cpu_state_init(&ctx);
    if (!boot()) return state.SkipWithError("no demo overlay");
    overlay_loader_set_native_exec(0);
    const bool compiling = state.range(0) != 0;
    if (compiling) {
        const std::string out = s_dir + "/busy";
        configure({"/bin/sh", "-c",
                   "while :; do rm -rf '" + out + "'; '" OVERLAY_RECOMPILER "' --game-toml '" DEMO_GAME_TOML
                   "' --out-dir '" + out + "' --compiler gcc; done"},
                  s_dir + "/busy");
        if (!autocompile_request()) return state.SkipWithError("the run did not start");
    }
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i) {
            prepare(&ctx);
            dirty_ram_dispatch(&ctx, k_entry, k_return);
        }
        autocompile_poll_main();
    }
    if (compiling) autocompile_shutdown();
}
BENCHMARK(BM_GuestFrameWhileCompiling)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
