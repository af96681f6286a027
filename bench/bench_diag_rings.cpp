// Cost of recording into the always-on event ring and the armed device trace,
// with the machine probe in place as the runtime has it.
#include <benchmark/benchmark.h>

#include "diag/device_trace.h"
#include "diag/machine_probe.h"
#include "diag/trace_hooks.h"

static uint64_t s_cycle = 0;
static uint64_t cycle() { return s_cycle; }
static uint32_t zero32() { return 0; }
static int zero() { return 0; }

static void install_probe() {
    DiagMachineProbe p{};
    p.cycle_count = cycle;
    p.i_stat = zero32;
    p.i_mask = zero32;
    p.overlay_inprogress = zero32;
    p.interp_active = zero;
    diag_probe_set(&p);
}

static void BM_EventRingRecord(benchmark::State& state) {
    install_probe();
    uint32_t detail = 0;
    for (auto _ : state) {
        ++s_cycle;
        event_ring_record_aux(EVENT_RING_ENQ, detail++ & 15, 0);
    }
}
BENCHMARK(BM_EventRingRecord);

static void BM_DeviceTraceNote(benchmark::State& state) {
    install_probe();
    device_trace_arm(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ++s_cycle;
        device_trace_note(2, 1);
    }
}
BENCHMARK(BM_DeviceTraceNote)->Arg(0)->Arg(1);
