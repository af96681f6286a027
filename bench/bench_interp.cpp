// Interpreted guest instructions per host second on a CPU-bound guest loop in
// modified RAM (ALU work, a load and a store per iteration, a taken branch),
// driven through the modified-RAM dispatch as the dispatcher drives it. The
// console's CPU runs 33,868,800 instructions per second at most; the
// "x_console" counter is the interpreter's speed relative to that. The same
// loop and a CPU mix of our own also run as generated code.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/cpu_state.h"
#include "core/diag_hooks.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_connect.h"
#include "platform/psx_env.h"
#include "tests/testkit/spy.h"
#ifdef BENCH_LOOP_ELF
#include "exec/psx_game_table.h"
#include "tools/gencode/elf_image.h"
#endif

namespace {

constexpr uint32_t k_loop = 0x80100000u;

uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }

void boot(CPUState* ctx) {
    static bool s_booted = false;
    if (!s_booted) {
        // One file per process: two runs at once (an instruction counter's
        // pair of runs, say) must not write or remove each other's.
        std::string path = "/tmp/vandrel_bench_interp_bios_" + std::to_string(getpid()) + ".bin";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::string zero(PSX_BIOS_SIZE, '\0');
        std::fwrite(zero.data(), 1, zero.size(), f);
        std::fclose(f);
        memory_init(path.c_str());
        psx_exec_connect();
        // Stores take the real bus; the fakes behind its hooks keep no call log,
        // which would be measured instead of the store path.
        spy_set_enabled(0);
        std::remove(path.c_str());
        s_booted = true;
    }
    psx_cycles_reset_for_boot();
    cpu_state_init(ctx);
    ctx->cop0[PSX_COP0_SR] = 0;
    // t0 = data pointer; the loop never ends by itself (t2 counts up to t6 = 0).
    const uint32_t t0 = 8, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14;
    const uint32_t prog[] = {
        i_type(9, t2, t2, 1),          // addiu t2, t2, 1
        r_type(0, t2, t3, 2, 0x00),    // sll t3, t2, 2
        r_type(t4, t3, t4, 0, 0x26),   // xor t4, t4, t3
        i_type(0x23, t0, t5, 0),       // lw t5, 0(t0)
        r_type(t4, t5, t4, 0, 0x21),   // addu t4, t4, t5
        i_type(0x2B, t0, t4, 4),       // sw t4, 4(t0)
        i_type(5, t2, t6, 0xFFF9),     // bne t2, t6, loop
        i_type(12, t4, t3, 0xFF),      // andi t3, t4, 0xFF (delay slot)
    };
    std::memcpy(memory_get_ram_ptr() + (k_loop & 0x1FFFFF), prog, sizeof prog);
    ctx->gpr[t0] = k_loop + 0x400;
}

// VANDREL_BENCH_PASSES=n runs exactly n passes, so that two runs under an
// instruction counter give the host instructions of n2 - n1 passes.
void fixed_passes(benchmark::internal::Benchmark* b) {
    static int s_state = -1;
    static int64_t s_value = 0;
    int64_t n = psx_env_number(&s_state, &s_value, "VANDREL_BENCH_PASSES", 0);
    if (n > 0) b->Iterations(n);
}

void BM_InterpretedLoop(benchmark::State& state) {
    CPUState ctx;
    boot(&ctx);
    uint64_t first = g_dirty_ram_insns_run;
    uint32_t at = k_loop;
    for (auto _ : state) {
        dirty_ram_dispatch(&ctx, at, 0);  // one run: up to the instruction guard
        at = ctx.pc ? ctx.pc : k_loop;
    }
    double insns = (double)(g_dirty_ram_insns_run - first);
    state.counters["guest_insns_per_s"] = benchmark::Counter(insns, benchmark::Counter::kIsRate);
    state.counters["x_console"] = benchmark::Counter(insns / (double)PSX_CPU_HZ, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretedLoop)->Unit(benchmark::kMillisecond)->Apply(fixed_passes);

#ifdef BENCH_LOOP_ELF
const PsxGameDispatchEntry* generated_row(uint32_t address) {
    for (uint32_t i = 0; i < k_psx_game_dispatch_count; i++)
        if (k_psx_game_dispatch[i].address == address) return &k_psx_game_dispatch[i];
    return nullptr;
}

// Boots, puts the guest program in RAM and returns the generated function of
// the named symbol (null when there is none).
const PsxGameDispatchEntry* load_generated(CPUState* ctx, const char* name) {
    boot(ctx);
    gencode::ElfImage elf = gencode::load_elf(BENCH_LOOP_ELF);
    for (const gencode::ElfSegment& s : elf.segments)
        std::memcpy(memory_get_ram_ptr() + (s.vaddr & 0x1FFFFF), s.data.data(), s.data.size());
    const gencode::ElfSymbol* fn = elf.find(name);
    return fn ? generated_row(fn->value) : nullptr;
}

// The same loop as generated code (its guest function returns after 2^20
// iterations); the guest instruction count is the interpreted one's.
void BM_GeneratedLoop(benchmark::State& state) {
    CPUState ctx;
    const PsxGameDispatchEntry* row = load_generated(&ctx, "test_main");
    if (!row) {
        state.SkipWithError("no generated function for the loop");
        return;
    }
    constexpr uint32_t k_iterations = 1u << 20;
    double insns = 0;
    for (auto _ : state) {
        ctx.gpr[10] = 0;                 // t2
        ctx.gpr[14] = k_iterations;      // t6
        ctx.gpr[31] = 0;
        ctx.pc = 0;
        row->fn(&ctx);
        insns += 8.0 * k_iterations + 2;
    }
    if (ctx.gpr[10] != k_iterations || ctx.pc != 0) state.SkipWithError("the loop did not run to its end");
    state.counters["guest_insns_per_s"] = benchmark::Counter(insns, benchmark::Counter::kIsRate);
    state.counters["x_console"] = benchmark::Counter(insns / (double)PSX_CPU_HZ, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GeneratedLoop)->Unit(benchmark::kMillisecond);

// The CPU mix (multiplies, an insertion sort, a called bitwise CRC-32): run
// generated where the ELF puts it, and interpreted from a copy of the text at
// k_mix_copy, where no generated function exists. The interpreter counts the
// guest instructions of one pass; the generated pass runs the same ones.
constexpr uint32_t k_mix_copy = 0x80120000u, k_mix_buffer = 0x80140000u;

struct CpuMix {
    const PsxGameDispatchEntry* row = nullptr;
    uint32_t copy_entry = 0;
};

CpuMix load_cpu_mix(CPUState* ctx) {
    boot(ctx);
    gencode::ElfImage elf = gencode::load_elf(BENCH_LOOP_ELF);
    const gencode::ElfSymbol* fn = elf.find("cpu_mix");
    CpuMix mix;
    if (!fn) return mix;
    for (const gencode::ElfSegment& s : elf.segments) {
        std::memcpy(memory_get_ram_ptr() + (s.vaddr & 0x1FFFFF), s.data.data(), s.data.size());
        if (fn->value >= s.vaddr && fn->value < s.vaddr + s.data.size()) {
            std::memcpy(memory_get_ram_ptr() + (k_mix_copy & 0x1FFFFF), s.data.data(), s.data.size());
            mix.copy_entry = k_mix_copy + (fn->value - s.vaddr);
        }
    }
    mix.row = generated_row(fn->value);
    return mix;
}

void mix_args(CPUState* ctx) {
    ctx->gpr[4] = k_mix_buffer;  // a0
    ctx->gpr[31] = 0;
    ctx->pc = 0;
}

// One interpreted pass; the guest instructions it ran, 0 when it did not return.
uint64_t mix_interpreted(CPUState* ctx, uint32_t entry) {
    const uint64_t first = g_dirty_ram_insns_run;
    mix_args(ctx);
    uint32_t at = entry;
    while (dirty_ram_dispatch(ctx, at, 0) && ctx->pc) at = ctx->pc;
    return ctx->pc == 0 ? g_dirty_ram_insns_run - first : 0;
}

void report_rate(benchmark::State& state, double insns) {
    state.counters["guest_insns_per_s"] = benchmark::Counter(insns, benchmark::Counter::kIsRate);
    state.counters["x_console"] = benchmark::Counter(insns / (double)PSX_CPU_HZ, benchmark::Counter::kIsRate);
    // The exact count, for dividing an instruction counter's difference of two runs.
    state.counters["guest_insns"] = insns;
}

void BM_InterpretedCpuMix(benchmark::State& state) {
    CPUState ctx;
    CpuMix mix = load_cpu_mix(&ctx);
    if (!mix.copy_entry) {
        state.SkipWithError("no cpu_mix in the guest program");
        return;
    }
    double insns = 0;
    const uint64_t first_cycle = psx_cycle_count;
    for (auto _ : state) insns += (double)mix_interpreted(&ctx, mix.copy_entry);
    report_rate(state, insns);
    // Guest cycles per pass: a change of the interpreter's speed leaves it as it was.
    state.counters["guest_cycles_per_pass"] =
        benchmark::Counter((double)(psx_cycle_count - first_cycle), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_InterpretedCpuMix)->Unit(benchmark::kMillisecond)->Apply(fixed_passes);

void BM_GeneratedCpuMix(benchmark::State& state) {
    CPUState ctx;
    CpuMix mix = load_cpu_mix(&ctx);
    const uint64_t per_pass = mix.copy_entry ? mix_interpreted(&ctx, mix.copy_entry) : 0;
    const uint32_t expected = ctx.gpr[2];
    if (!mix.row || !per_pass) {
        state.SkipWithError("the CPU mix has no generated function or does not return interpreted");
        return;
    }
    double insns = 0;
    for (auto _ : state) {
        mix_args(&ctx);
        // A linked branch leaves its function with pc = target, as the
        // dispatcher's loop would see it.
        for (const PsxGameDispatchEntry* row = mix.row; row; row = ctx.pc ? generated_row(ctx.pc) : nullptr)
            row->fn(&ctx);
        insns += (double)per_pass;
    }
    if (ctx.pc != 0 || ctx.gpr[2] != expected) state.SkipWithError("generated and interpreted results differ");
    report_rate(state, insns);
}
BENCHMARK(BM_GeneratedCpuMix)->Unit(benchmark::kMillisecond)->Apply(fixed_passes);

// The VBlank wait loop as generated code: a load, a branch and the block-end
// check per iteration. Nothing in the machine changes the word here, so the
// host poll, which the check makes every PSX_IRQ_HOST_POLL_PERIOD iterations,
// changes it after k_wait_polls polls; every iteration makes one check.
constexpr uint32_t k_wait_word = 0x80140400u, k_wait_polls = 8;
uint32_t s_wait_polls_left = 0;

void wait_poll() {
    if (s_wait_polls_left && --s_wait_polls_left == 0) memory_get_ram_ptr()[k_wait_word & 0x1FFFFF] ^= 1;
}

void BM_GeneratedWaitLoop(benchmark::State& state) {
    CPUState ctx;
    const PsxGameDispatchEntry* row = load_generated(&ctx, "wait_loop");
    if (!row) {
        state.SkipWithError("no generated function for the wait loop");
        return;
    }
    PsxDiagHooks hooks;
    hooks.poll = wait_poll;
    psx_diag_hooks_install(&hooks);
    double insns = 0;
    for (auto _ : state) {
        const uint32_t checks = (uint32_t)psx_interrupt_fast_maintenance();
        s_wait_polls_left = k_wait_polls;
        ctx.gpr[4] = k_wait_word;  // a0
        std::memcpy(&ctx.gpr[5], memory_get_ram_ptr() + (k_wait_word & 0x1FFFFF), 4);  // a1
        ctx.gpr[31] = 0;
        ctx.pc = 0;
        row->fn(&ctx);
        insns += 4.0 * ((uint32_t)psx_interrupt_fast_maintenance() - checks) + 2;
    }
    psx_diag_hooks_install(nullptr);
    if (ctx.pc != 0 || s_wait_polls_left) state.SkipWithError("the wait loop did not end on its poll");
    report_rate(state, insns);
}
BENCHMARK(BM_GeneratedWaitLoop)->Unit(benchmark::kMillisecond)->Apply(fixed_passes);
#endif

}  // namespace
