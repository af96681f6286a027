// Cadence and [BENCH] lines of the host frame, and the post-load probe.
#include "video/runtime_perf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/frame_counters.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "gpu/gpu_debug.h"
#include "host/audio/audio_trace.h"
#include "host/audio/sdl_audio.h"
#include "overlays/overlay_capture.h"
#include "platform/psx_env.h"
#include "video/host_clock.h"

namespace {

constexpr uint32_t k_default_interval_ms = 5000;
constexpr uint32_t k_min_interval_ms = 250;
constexpr uint32_t k_max_interval_ms = 600000;
constexpr int k_probe_vblanks = 300;
constexpr int k_probe_every_line = 32;
constexpr int k_probe_stride = 15;

struct RuntimePerf {
    int initialised;
    int enabled;
    uint32_t interval_ms;
    uint64_t freq;
    uint64_t guest_start;
    uint64_t ticks[4];  // guest, pacer, autocapture, provider
    int bench_armed, bench_started, bench_done;
    uint64_t bench_start, bench_end;
    RuntimePerfSnapshot bench_snap;
    int have_baseline;
    RuntimePerfSnapshot baseline;
    AudioTraceStats audio_base;
    double audio_underruns_base, audio_overflows_base;
} g_runtime_perf{};

double ms(uint64_t ticks) { return g_runtime_perf.freq ? double(ticks) * 1000.0 / double(g_runtime_perf.freq) : 0.0; }

void init_once() {
    RuntimePerf& p = g_runtime_perf;
    if (p.initialised) return;
    p.initialised = 1;
    p.interval_ms = k_default_interval_ms;
    const char* on = psx_env_get("PSX_RUNTIME_PERF_DIAG");
    if (!on || !*on || on[0] == '0') return;
    p.enabled = 1;
    p.freq = psx_host_counter_freq();
    if (const char* v = psx_env_get("PSX_RUNTIME_PERF_DIAG_MS")) {
        const uint32_t iv = runtime_perf_parse_interval(v);
        if (iv) p.interval_ms = iv;
        else std::fprintf(stderr, "vandrel: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", v);
    }
    if (const char* v = psx_env_get("PSX_BENCH_WINDOW")) {
        if (runtime_perf_parse_window(v, &p.bench_start, &p.bench_end))
            p.bench_armed = 1;
        else
            std::fprintf(stderr,
                         "vandrel: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > "
                         "start)\n",
                         v);
    }
    std::printf("vandrel: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench_armed)
        std::printf(", bench=%llu:%llu", (unsigned long long)p.bench_start, (unsigned long long)p.bench_end);
    std::printf("\n");
}

void print_bench(const RuntimePerfSnapshot& a, const RuntimePerfSnapshot& b) {
    std::printf(
        "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f autocapture_main_ms=%.3f "
        "provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu overlay_native=+%llu overlay_interp=+%llu "
        "overlay_loads=+%u overlay_invalidations=+%u overlay_unregistered=+%u overlay_stale=+%llu "
        "overlay_revalidations=+%u capture_triggers=+%u capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
        (unsigned long long)g_runtime_perf.bench_start, (unsigned long long)g_runtime_perf.bench_end,
        (unsigned long long)(b.frame - a.frame), ms(b.now - a.now), ms(b.guest_ticks - a.guest_ticks),
        ms(b.pacer_ticks - a.pacer_ticks), ms(b.autocapture_ticks - a.autocapture_ticks),
        ms(b.provider_ticks - a.provider_ticks), (unsigned long long)(b.dirty_insns - a.dirty_insns),
        (unsigned long long)(b.dirty_dispatches - a.dirty_dispatches), 0ull, 0ull, 0u, 0u, 0u, 0ull, 0u,
        b.capture_triggers - a.capture_triggers, b.capture_overlays - a.capture_overlays,
        (unsigned long long)b.capture_last_dispatch_delta);
    std::fflush(stdout);
}

void print_cadence(const RuntimePerfSnapshot& a, const RuntimePerfSnapshot& b) {
    const double r = ms(b.now - a.now) / 1000.0;
    if (r <= 0) return;
    AudioTraceStats st{};
    audio_trace_get_stats(&st);
    double fill = 0, corr = 0;
    uint64_t under = 0, over = 0;
    psx_audio_out_stats(&fill, nullptr, &under, &over, &corr, nullptr, nullptr);
    const double spu = double(st.total[AUDIO_TAP_SPU_OUT] - g_runtime_perf.audio_base.total[AUDIO_TAP_SPU_OUT]) / r;
    std::printf(
        "vandrel: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, overflows=+%llu, "
        "corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s; work "
        "guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; overlay "
        "native=+%llu interp=+%llu hot_native=0x%08X/+%llu shadow=+%llu div=+%llu first_div=0x%08X loads=+%u "
        "revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d "
        "last_dispatch_delta=%llu\n",
        double(b.frame - a.frame) / r, spu, fill,
        (unsigned long long)(under - uint64_t(g_runtime_perf.audio_underruns_base)),
        (unsigned long long)(over - uint64_t(g_runtime_perf.audio_overflows_base)), corr, 0.0, 0.0, 0.0, 0.0, 0.0,
        0.0, ms(b.guest_ticks - a.guest_ticks) / r, ms(b.pacer_ticks - a.pacer_ticks) / r,
        ms(b.autocapture_ticks - a.autocapture_ticks) / r, ms(b.provider_ticks - a.provider_ticks) / r,
        double(b.dirty_insns - a.dirty_insns) / r, double(b.dirty_dispatches - a.dirty_dispatches) / r, 0ull, 0ull,
        0u, 0ull, 0ull, 0ull, 0u, 0u, 0u, 0.0, 0.0, 0.0, b.capture_triggers - a.capture_triggers,
        b.capture_overlays - a.capture_overlays, (unsigned long long)b.capture_last_dispatch_delta);
    std::fflush(stdout);
    g_runtime_perf.audio_base = st;
    g_runtime_perf.audio_underruns_base = double(under);
    g_runtime_perf.audio_overflows_base = double(over);
}

// Post-load probe.
int s_post_load_probe_enabled = -1;
int s_post_load_probe_left = 0;
int s_post_load_probe_i = 0;
uint64_t s_probe_gp0_base = 0, s_probe_cycles_base = 0, s_probe_ms_base = 0, s_probe_gp0_tot = 0;

}  // namespace

uint32_t runtime_perf_parse_interval(const char* v) {
    if (!v || !*v) return 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (*end != '\0' || v[0] == '-' || v[0] == '+') return 0;
    if (n < k_min_interval_ms) return k_min_interval_ms;
    return n > k_max_interval_ms ? k_max_interval_ms : uint32_t(n);
}

int runtime_perf_parse_window(const char* v, uint64_t* start, uint64_t* end) {
    unsigned long long a = 0, b = 0;
    int used = 0;
    if (!v || std::sscanf(v, "%llu:%llu%n", &a, &b, &used) != 2 || v[used] != '\0' || a < 1 || b <= a) return 0;
    *start = a;
    *end = b;
    return 1;
}

int runtime_perf_enabled() {
    init_once();
    return g_runtime_perf.enabled;
}

void runtime_perf_snapshot(RuntimePerfSnapshot* out, uint64_t now) {
    const RuntimePerf& p = g_runtime_perf;
    RuntimePerfSnapshot s{};
    s.now = now;
    s.frame = s_frame_count;
    s.guest_ticks = p.ticks[0];
    s.pacer_ticks = p.ticks[1];
    s.autocapture_ticks = p.ticks[2];
    s.provider_ticks = p.ticks[3];
    s.dirty_insns = g_dirty_ram_insns_run;
    s.dirty_dispatches = g_dirty_window_dispatches;
    int enabled = 0;
    overlay_autocapture_get_status(&enabled, &s.capture_triggers, &s.capture_last_dispatch_delta);
    s.capture_overlays = overlay_capture_count();
    *out = s;
}

void runtime_perf_frame_begin() {
    if (!runtime_perf_enabled()) return;
    RuntimePerf& p = g_runtime_perf;
    const uint64_t now = psx_host_counter();
    if (p.guest_start && now >= p.guest_start) p.ticks[0] += now - p.guest_start;
    p.guest_start = 0;
}

void runtime_perf_add(RuntimePerfPart part, uint64_t start) {
    if (!g_runtime_perf.enabled) return;
    const uint64_t now = psx_host_counter();
    if (now >= start) g_runtime_perf.ticks[1 + int(part)] += now - start;
}

void runtime_perf_frame_end() {
    if (g_runtime_perf.enabled) g_runtime_perf.guest_start = psx_host_counter();
}

void runtime_perf_diag_tick() {
    RuntimePerf& p = g_runtime_perf;
    if (!p.enabled) return;
    const uint64_t now = psx_host_counter();
    if (p.bench_armed && !p.bench_started && s_frame_count >= p.bench_start) {
        runtime_perf_snapshot(&p.bench_snap, now);
        p.bench_started = 1;
    }
    if (p.bench_started && !p.bench_done && s_frame_count >= p.bench_end) {
        RuntimePerfSnapshot end{};
        runtime_perf_snapshot(&end, now);
        print_bench(p.bench_snap, end);
        p.bench_done = 1;
    }
    if (!p.have_baseline) {
        runtime_perf_snapshot(&p.baseline, now);
        audio_trace_get_stats(&p.audio_base);
        p.have_baseline = 1;
        return;
    }
    if (ms(now - p.baseline.now) < p.interval_ms) return;
    RuntimePerfSnapshot cur{};
    runtime_perf_snapshot(&cur, now);
    print_cadence(p.baseline, cur);
    p.baseline = cur;
}

void post_load_probe_arm() {
    if (s_post_load_probe_enabled < 0) {
        const char* v = psx_env_get("PSX_POST_LOAD_PROBE");
        s_post_load_probe_enabled = v && v[0] == '1' ? 1 : 0;
    }
    if (!s_post_load_probe_enabled) {
        s_post_load_probe_left = 0;
        return;
    }
    s_post_load_probe_left = k_probe_vblanks;
    s_post_load_probe_i = 0;
    s_probe_gp0_base = gpu_get_gp0_count();
    s_probe_cycles_base = psx_get_cycle_count();
    s_probe_ms_base = psx_host_mono_ms();
    s_probe_gp0_tot = 0;
    std::printf("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void post_load_probe_on_vblank(int turbo, int presented) {
    if (s_post_load_probe_left <= 0) return;
    --s_post_load_probe_left;
    const int i = ++s_post_load_probe_i;
    const uint64_t gp0 = gpu_get_gp0_count();
    const uint64_t cyc = psx_get_cycle_count();
    const uint64_t now = psx_host_mono_ms();
    const uint64_t dgp0 = gp0 - s_probe_gp0_base;
    s_probe_gp0_tot += dgp0;
    const bool last = s_post_load_probe_left == 0;
    if (i <= k_probe_every_line || i % k_probe_stride == 0 || last || dgp0 == 0)
        std::fprintf(stderr, "post_load_probe #%d: turbo=%d reached=%d gp0=%llu istat=0x%X imask=0x%X cyc=%llu host_ms=%.2f\n",
                     i, turbo, presented, (unsigned long long)dgp0, i_stat, i_mask,
                     (unsigned long long)(cyc - s_probe_cycles_base), double(now - s_probe_ms_base));
    s_probe_gp0_base = gp0;
    s_probe_cycles_base = cyc;
    s_probe_ms_base = now;
    if (last)
        std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", i,
                     0ull, 0ull, 0ull, (unsigned long long)s_probe_gp0_tot);
}
