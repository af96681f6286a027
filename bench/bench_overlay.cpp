// Guest instructions per host second of the demo's code overlay routine, run
// by the interpreter and as its compiled-overlay library through the loader's
// dispatch (the on-the-spot RAM proof included). The guest instruction count
// of one call is the interpreter's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/cpu_state.h"
#include "exec/dirty_ram_interp.h"
#include "overlays/overlay_abi.h"
#include "overlays/overlay_loader.h"

namespace {

constexpr uint32_t k_entry = 0x80100000u;
constexpr uint32_t k_return = 0x80001000u;

std::string read_all(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

// The bus with the overlay's code in RAM, and the loader over a cache that
// holds its compiled library. Once per process.
bool boot() {
    static int s_booted = -1;
    if (s_booted >= 0) return s_booted != 0;
    const std::string dir = "/tmp/vandrel_bench_overlay_" + std::to_string(getpid());
    std::string zero(PSX_BIOS_SIZE, '\0');
    const std::string bios = dir + "_bios.bin";
    FILE* f = std::fopen(bios.c_str(), "wb");
    std::fwrite(zero.data(), 1, zero.size(), f);
    std::fclose(f);
    memory_init(bios.c_str());
    std::remove(bios.c_str());
    const std::string code = read_all(DEMO_OVERLAY_BIN);
    std::memcpy(memory_get_ram_ptr() + (k_entry & 0x1FFFFF), code.data(), code.size());
    char folder[1024];
    overlay_cache_folder(dir.c_str(), "bench", "gcc", 0, folder, sizeof folder);
    const std::string copy = "mkdir -p '" + std::string(folder) + "' && cp " DEMO_OVERLAY_SHARD_DIR "/*.so " DEMO_OVERLAY_SHARD_DIR
                             "/*.ranges '" + folder + "'";
    s_booted = !code.empty() && std::system(copy.c_str()) == 0;
    overlay_loader_init(dir.c_str(), "bench", 0);
    return s_booted != 0;
}

void prepare(CPUState* ctx, uint32_t frame) {
    ctx->gpr[4] = frame;
    ctx->gpr[5] = 0x1234u;
    ctx->gpr[31] = k_return;
    ctx->pc = 0;
}

// Guest instructions of one call, counted by the interpreter; *result gets v0.
double insns_per_call(CPUState* ctx, uint32_t* result) {
    const int native = overlay_loader_get_native_exec();
    overlay_loader_set_native_exec(0);
    prepare(ctx, 7);
    const uint64_t before = g_dirty_ram_insns_run;
    dirty_ram_dispatch(ctx, k_entry, k_return);
    overlay_loader_set_native_exec(native);
    *result = ctx->gpr[2];
    return static_cast<double>(g_dirty_ram_insns_run - before);
}

void report(benchmark::State& state, double insns) {
    state.counters["guest_insns_per_s"] = benchmark::Counter(insns, benchmark::Counter::kIsRate);
}

void BM_OverlayInterpreted(benchmark::State& state) {
    CPUState ctx;
    cpu_state_init(&ctx);
    if (!boot()) return state.SkipWithError("no demo overlay");
    overlay_loader_set_native_exec(0);
    uint32_t v0 = 0;
    const double per_call = insns_per_call(&ctx, &v0);
    double insns = 0;
    uint32_t frame = 0;
    for (auto _ : state) {
        prepare(&ctx, frame++);
        dirty_ram_dispatch(&ctx, k_entry, k_return);
        insns += per_call;
    }
    report(state, insns);
}
BENCHMARK(BM_OverlayInterpreted);

void BM_OverlayNative(benchmark::State& state) {
    CPUState ctx;
    cpu_state_init(&ctx);
    if (!boot()) return state.SkipWithError("no demo overlay");
    overlay_loader_set_native_exec(1);
    uint32_t v0 = 0;
    const double per_call = insns_per_call(&ctx, &v0);
    prepare(&ctx, 7);
    if (!overlay_loader_dispatch(&ctx, k_entry)) return state.SkipWithError(overlay_loader_last_msg());
    if (ctx.gpr[2] != v0) return state.SkipWithError("the native routine computed another result");
    double insns = 0;
    uint32_t frame = 0;
    for (auto _ : state) {
        prepare(&ctx, frame++);
        overlay_loader_dispatch(&ctx, k_entry);
        insns += per_call;
    }
    report(state, insns);
}
BENCHMARK(BM_OverlayNative);

}  // namespace
