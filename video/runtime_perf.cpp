// Cadence and [BENCH] lines of the host frame.
#include "video/runtime_perf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/frame_counters.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "gpu/gpu_debug.h"
#include "host/audio/audio_trace.h"
#include "host/audio/sdl_audio.h"
#include "overlays/overlay_capture.h"
#include "overlays/overlay_loader.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"
#include "video/gl_presenter.h"
#include "video/host_clock.h"

namespace {

// Stays in force when PSX_RUNTIME_PERF_DIAG_MS is absent or rejected.
constexpr uint32_t k_default_interval_ms = 5000;

// State of both reports. The tick totals only grow, and each report subtracts an earlier snapshot
// from a later one: bench_snap is taken once at the window's start, while baseline moves forward
// after each cadence line. A guest_start of 0 means no guest span is open.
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
    uint64_t gl_upload_base[GL_UPLOAD_DIAG_COUNT];
    uint64_t load_us_base;
} g_runtime_perf{};

// Converts counter ticks to milliseconds: 3000000 ticks at 1 GHz give 3.0. The frequency is 0
// until the diagnostics are enabled, and the result is then 0 instead of a division by zero.
double ms(uint64_t ticks) { return g_runtime_perf.freq ? double(ticks) * 1000.0 / double(g_runtime_perf.freq) : 0.0; }

// Reads the environment a single time. The flag is set before the first return, so a disabled
// result is remembered as well and later changes to the variables have no effect.
void init_once() {
    RuntimePerf& p = g_runtime_perf;
    if (p.initialised) return;
    p.initialised = 1;
    p.interval_ms = k_default_interval_ms;
    const char* on = psx_env_get("PSX_RUNTIME_PERF_DIAG");
    // Unset, empty, or anything beginning with 0 leaves the diagnostics off, and the interval and
    // bench variables are then not read at all.
    if (!on || !*on || on[0] == '0') return;
    p.enabled = 1;
    p.freq = psx_host_counter_freq();
    if (const char* v = psx_env_get("PSX_RUNTIME_PERF_DIAG_MS")) {
        // Zero is the parser's mark for a rejected value, so the default interval survives it.
        const uint32_t iv = runtime_perf_parse_interval(v);
        if (iv) p.interval_ms = iv;
        else std::fprintf(stderr, "vandrel: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS=%s\n", value_quote(v).c_str());
    }
    if (const char* v = psx_env_get("PSX_BENCH_WINDOW")) {
        std::string why;
        if (runtime_perf_parse_window(v, &p.bench_start, &p.bench_end, &why))
            p.bench_armed = 1;
        else
            std::fprintf(stderr, "vandrel: PSX_BENCH_WINDOW: %s; no bench window is set\n", why.c_str());
    }
    std::printf("vandrel: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
    if (p.bench_armed)
        std::printf(", bench=%llu:%llu", (unsigned long long)p.bench_start, (unsigned long long)p.bench_end);
    std::printf("\n");
}

// Prints the differences between the two snapshots. The window shows the configured bounds, while
// frames is what was really covered; capture_last_dispatch_delta is printed as read at the end,
// without subtraction.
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
        (unsigned long long)(b.dirty_dispatches - a.dirty_dispatches),
        (unsigned long long)(b.overlay_native - a.overlay_native), (unsigned long long)(b.overlay_interp - a.overlay_interp),
        b.overlay_loads - a.overlay_loads, unsigned(b.overlay_invalidations - a.overlay_invalidations),
        unsigned(b.overlay_unregistered - a.overlay_unregistered), (unsigned long long)(b.overlay_stale - a.overlay_stale),
        unsigned(b.overlay_revalidations - a.overlay_revalidations), b.capture_triggers - a.capture_triggers,
        b.capture_overlays - a.capture_overlays,
        (unsigned long long)b.capture_last_dispatch_delta);
    std::fflush(stdout);
}

// Turns the differences into rates by dividing by the elapsed seconds r: 2400 ms of guest work
// over 5 s prints as 480.0 ms/s. The hot native count, the load maximum, the last load and the
// last dispatch delta are current values, not differences.
void print_cadence(const RuntimePerfSnapshot& a, const RuntimePerfSnapshot& b) {
    const double r = ms(b.now - a.now) / 1000.0;
    // Without elapsed time the divisions below would have no meaning.
    if (r <= 0) return;
    AudioTraceStats st{};
    audio_trace_get_stats(&st);
    double fill = 0, corr = 0;
    uint64_t under = 0, over = 0;
    psx_audio_out_stats(&fill, nullptr, &under, &over, &corr, nullptr, nullptr);
    const double spu = double(st.total[AUDIO_TAP_SPU_OUT] - g_runtime_perf.audio_base.total[AUDIO_TAP_SPU_OUT]) / r;
    uint64_t up[GL_UPLOAD_DIAG_COUNT];
    gl_presenter().upload_diag(up);
    const uint64_t* up0 = g_runtime_perf.gl_upload_base;
    uint64_t load_total = 0, load_max = 0, load_last = 0;
    overlay_loader_get_load_timing(&load_total, &load_max, &load_last);
    std::printf(
        "vandrel: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, overflows=+%llu, "
        "corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s; work "
        "guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; overlay "
        "native=+%llu interp=+%llu hot_native=0x%08X/+%llu shadow=+%llu div=+%llu first_div=0x%08X loads=+%u "
        "revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture triggers=+%u overlays=+%d "
        "last_dispatch_delta=%llu\n",
        double(b.frame - a.frame) / r, spu, fill,
        (unsigned long long)(under - uint64_t(g_runtime_perf.audio_underruns_base)),
        (unsigned long long)(over - uint64_t(g_runtime_perf.audio_overflows_base)), corr,
        double(up[GL_UPLOAD_FLUSHES] - up0[GL_UPLOAD_FLUSHES]) / r,
        double(up[GL_UPLOAD_RECTS] - up0[GL_UPLOAD_RECTS]) / r,
        double(up[GL_UPLOAD_PIXELS] - up0[GL_UPLOAD_PIXELS]) / r / 1e6,
        ms(up[GL_UPLOAD_CONVERT_TICKS] - up0[GL_UPLOAD_CONVERT_TICKS]) / r,
        ms(up[GL_UPLOAD_TEXTURE_TICKS] - up0[GL_UPLOAD_TEXTURE_TICKS]) / r,
        ms(up[GL_UPLOAD_DRAW_TICKS] - up0[GL_UPLOAD_DRAW_TICKS]) / r, ms(b.guest_ticks - a.guest_ticks) / r,
        ms(b.pacer_ticks - a.pacer_ticks) / r, ms(b.autocapture_ticks - a.autocapture_ticks) / r,
        ms(b.provider_ticks - a.provider_ticks) / r, double(b.dirty_insns - a.dirty_insns) / r,
        double(b.dirty_dispatches - a.dirty_dispatches) / r, (unsigned long long)(b.overlay_native - a.overlay_native),
        (unsigned long long)(b.overlay_interp - a.overlay_interp), b.hot_native,
        (unsigned long long)b.hot_native_count, (unsigned long long)(b.shadow_calls - a.shadow_calls),
        (unsigned long long)(b.shadow_divergences - a.shadow_divergences), b.first_divergence,
        b.overlay_loads - a.overlay_loads, unsigned(b.overlay_revalidations - a.overlay_revalidations),
        double(load_total - g_runtime_perf.load_us_base) / 1000.0, double(load_max) / 1000.0,
        double(load_last) / 1000.0, b.capture_triggers - a.capture_triggers, b.capture_overlays - a.capture_overlays,
        (unsigned long long)b.capture_last_dispatch_delta);
    std::fflush(stdout);
    // These bases live outside the snapshot, so they move here while the caller replaces baseline.
    // Both must advance for the same line, or the next one would mix two different intervals.
    std::copy(up, up + GL_UPLOAD_DIAG_COUNT, g_runtime_perf.gl_upload_base);
    g_runtime_perf.load_us_base = load_total;
    g_runtime_perf.audio_base = st;
    g_runtime_perf.audio_underruns_base = double(under);
    g_runtime_perf.audio_overflows_base = double(over);
}

}  // namespace

// Returns 0 for text that value_count_clamped refuses. The clamped flag is not looked at, so this
// function says nothing when a limit was applied.
uint32_t runtime_perf_parse_interval(const char* v) {
    int64_t n = 0;
    bool clamped = false;
    if (!value_count_clamped(v, "", RUNTIME_PERF_INTERVAL_MIN_MS, RUNTIME_PERF_INTERVAL_MAX_MS, &n, &clamped, nullptr))
        return 0;
    return static_cast<uint32_t>(n);
}

// Reads exactly two whole numbers and writes start and end only on success, so a rejected window
// leaves the caller's values alone.
int runtime_perf_parse_window(const char* v, uint64_t* start, uint64_t* end, std::string* why) {
    static const ValueListRule k_rule = {PSX_NUMBER_WHOLE, INT64_MAX, "a whole frame number", nullptr, false, 2, 2,
                                         true};
    std::vector<ValueListItem> items;
    if (!value_list_read(v, k_rule, &items, why)) return 0;
    // 100:400 passes; 0:400 fails because of its start, and 400:400 because the end must lie after
    // the start.
    if (items[0].number < 1 || items[1].number <= items[0].number) {
        if (why) *why = value_quote(v) + " is not start:end (whole frame numbers, start at least 1, end after start)";
        return 0;
    }
    *start = items[0].number;
    *end = items[1].number;
    return 1;
}

// The gate that triggers the set-up. The add, end and tick functions test the flag directly, so
// they do nothing until this has been called once, normally through runtime_perf_frame_begin.
int runtime_perf_enabled() {
    init_once();
    return g_runtime_perf.enabled;
}

// Gathers the running totals at one moment. The caller passes the time, so a bench snapshot and a
// cadence snapshot from the same tick carry the same clock value. A guest span still open is not
// included, since ticks[0] grows only in runtime_perf_frame_begin.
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
    // One dummy receives the four loader counters that neither report uses.
    uint32_t loads = 0, unused32 = 0;
    overlay_loader_get_counters(&loads, &s.overlay_invalidations, &s.overlay_unregistered, &s.overlay_native,
                                &s.overlay_interp, &s.overlay_stale, &unused32, &unused32, &unused32, &unused32,
                                &s.overlay_revalidations);
    s.overlay_loads = loads;
    overlay_loader_take_hot_native(&s.hot_native, &s.hot_native_count);
    overlay_loader_get_shadow_summary(&s.shadow_calls, &s.shadow_divergences, &s.first_divergence);
    int enabled = 0;
    overlay_autocapture_get_status(&enabled, &s.capture_triggers, &s.capture_last_dispatch_delta);
    s.capture_overlays = overlay_capture_count();
    *out = s;
}

// Guest time is what passes between the end of one host frame's work and the beginning of the
// next: an end at 1000 and a begin at 1800 add 800 ticks. The first frame has no open span and
// adds nothing.
void runtime_perf_frame_begin() {
    if (!runtime_perf_enabled()) return;
    RuntimePerf& p = g_runtime_perf;
    const uint64_t now = psx_host_counter();
    if (p.guest_start && now >= p.guest_start) p.ticks[0] += now - p.guest_start;
    // Closes the span, so a second begin without an end in between does not count the same time
    // twice.
    p.guest_start = 0;
}

// The caller reads the counter before the work and passes it as start. Entry 0 of ticks belongs to
// the guest, so part 0 lands in entry 1; the enum's order has to match the order of that array.
void runtime_perf_add(RuntimePerfPart part, uint64_t start) {
    if (!g_runtime_perf.enabled) return;
    const uint64_t now = psx_host_counter();
    // A start later than now is dropped, because the unsigned difference would wrap to a huge
    // total.
    if (now >= start) g_runtime_perf.ticks[1 + int(part)] += now - start;
}

void runtime_perf_frame_end() {
    if (g_runtime_perf.enabled) g_runtime_perf.guest_start = psx_host_counter();
}

// One clock reading serves the bench window and the cadence line alike. The bench part comes first
// because the baseline branch returns early, and a window starting on that tick would otherwise be
// opened late.
void runtime_perf_diag_tick() {
    RuntimePerf& p = g_runtime_perf;
    if (!p.enabled) return;
    const uint64_t now = psx_host_counter();
    // The comparison is at-or-after, so a window whose start has already passed opens on the first
    // tick that sees it.
    if (p.bench_armed && !p.bench_started && s_frame_count >= p.bench_start) {
        runtime_perf_snapshot(&p.bench_snap, now);
        p.bench_started = 1;
    }
    // Printed once. If the end has passed by the time the window opens, both snapshots fall on the
    // same tick and the line reports zero frames.
    if (p.bench_started && !p.bench_done && s_frame_count >= p.bench_end) {
        RuntimePerfSnapshot end{};
        runtime_perf_snapshot(&end, now);
        print_bench(p.bench_snap, end);
        p.bench_done = 1;
    }
    // The first tick only records starting values; a cadence line needs an earlier point to
    // compare with.
    if (!p.have_baseline) {
        runtime_perf_snapshot(&p.baseline, now);
        audio_trace_get_stats(&p.audio_base);
        gl_presenter().upload_diag(p.gl_upload_base);
        overlay_loader_get_load_timing(&p.load_us_base, nullptr, nullptr);
        p.have_baseline = 1;
        return;
    }
    // The interval is a minimum. A tick arriving after 5010 ms prints rates over 5010 ms, not over
    // the nominal 5000.
    if (ms(now - p.baseline.now) < p.interval_ms) return;
    RuntimePerfSnapshot cur{};
    runtime_perf_snapshot(&cur, now);
    print_cadence(p.baseline, cur);
    // Reusing the printed snapshot makes the next interval begin exactly where this one ended, so
    // the time spent printing is counted there.
    p.baseline = cur;
}
