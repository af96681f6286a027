// Frame timing of the OpenGL renderer and its aggregates for diagnostics.
// GPU times come from timestamp queries: each frame slot holds the present's
// begin and end stamps and up to k_perf_mirror_timed pairs around widescreen
// passes. A slot is read once its stamps are available, oldest first, so the
// renderer never waits for the GPU (except when every slot is still in
// flight, which costs one wait for the oldest).
#include "video/gl_perf.h"

#include <initializer_list>

#include "core/trace_ring.h"
#include "video/gl_internal.h"
#include "video/gl_renderer.h"

namespace {

constexpr int k_perf_slots = 8;
constexpr int k_perf_mirror_timed = 256;  // passes timed per frame; later ones are counted only
constexpr uint32_t k_perf_samples = 1024;

struct GlPerfSample {
    uint8_t wide;
    uint32_t prims, mirror_passes, batches, wide_sets, targets_made;
    double total_ms, emu_cpu_ms, present_wall_ms, scene_gpu_ms, present_gpu_ms, mirror_gpu_ms, cpu_flush_ms,
        cpu_wide_ms;
};

// What the CPU measured of a frame, kept in its slot until its stamps are read.
struct GlPerfSlot {
    GLuint q[2 + 2 * k_perf_mirror_timed];  // present begin, present end, pass begin/end pairs
    int pairs;                         // pass pairs stamped
    int pending;                       // closed, stamps not read yet
    GlPerfSample cpu;
};

struct GlPerfFrame {
    uint64_t last_end_ns;  // end of the previous present (0: none yet)
    uint64_t begin_ns;
    uint64_t prims_at_end;
    uint64_t flush_ns, wide_ns;
    uint32_t passes, batches, wide_sets, targets_made;
    int wide;
};

int s_perf_ready = 0;  // queries made for the live context
GlPerfSlot s_perf_slot[k_perf_slots];
uint64_t s_perf_frames = 0;        // frames closed; the open frame's slot is s_perf_frames % k_perf_slots
uint64_t s_perf_read = 0;          // frames whose stamps were read
uint64_t s_perf_prev_end_gpu = 0;  // GPU stamp of the previous frame's present end (0: unknown)
GlPerfFrame s_perf_frame{};
TraceRing<GlPerfSample, k_perf_samples> s_perf_samples;

bool perf_timer_queries() {
    return p_glGenQueries && p_glDeleteQueries && p_glQueryCounter && p_glGetQueryObjectiv && p_glGetQueryObjectui64v;
}

GlPerfSlot& perf_open_slot() { return s_perf_slot[s_perf_frames % k_perf_slots]; }

double perf_ms(uint64_t ns) { return static_cast<double>(ns) / 1e6; }
double perf_gpu_ms(uint64_t a, uint64_t b) { return b > a ? perf_ms(b - a) : 0.0; }

void perf_stamp(GLuint q) { p_glQueryCounter(q, GL_TIMESTAMP); }

uint64_t perf_stamp_value(GLuint q) {
    GLuint64 v = 0;
    p_glGetQueryObjectui64v(q, GL_QUERY_RESULT, &v);
    return v;
}

bool perf_slot_available(const GlPerfSlot& s) {
    GLint done = 0;
    p_glGetQueryObjectiv(s.q[1], GL_QUERY_RESULT_AVAILABLE, &done);
    return done != 0;  // the last stamp of the slot; earlier ones finished before it
}

// Reads the oldest pending slot's stamps into its sample and records it.
void perf_read_oldest() {
    GlPerfSlot& s = s_perf_slot[s_perf_read % k_perf_slots];
    GlPerfSample r = s.cpu;
    const uint64_t begin = perf_stamp_value(s.q[0]), end = perf_stamp_value(s.q[1]);
    r.scene_gpu_ms = s_perf_prev_end_gpu ? perf_gpu_ms(s_perf_prev_end_gpu, begin) : 0.0;
    r.present_gpu_ms = perf_gpu_ms(begin, end);
    double mirror = 0;
    for (int i = 0; i < s.pairs; ++i)
        mirror += perf_gpu_ms(perf_stamp_value(s.q[2 + 2 * i]), perf_stamp_value(s.q[3 + 2 * i]));
    // Passes past the timed ones are taken at the timed passes' mean.
    if (s.pairs > 0 && r.mirror_passes > static_cast<uint32_t>(s.pairs)) mirror *= double(r.mirror_passes) / s.pairs;
    r.mirror_gpu_ms = mirror;
    s_perf_prev_end_gpu = end;
    s.pending = 0;
    ++s_perf_read;
    trace_ring_put(s_perf_samples, r);
}

void perf_read_available() {
    while (s_perf_read < s_perf_frames && perf_slot_available(s_perf_slot[s_perf_read % k_perf_slots]))
        perf_read_oldest();
}

void perf_make_queries() {
    if (s_perf_ready || !perf_timer_queries() || !g_glr.ctx) return;
    for (GlPerfSlot& s : s_perf_slot) {
        p_glGenQueries(static_cast<GLsizei>(sizeof s.q / sizeof s.q[0]), s.q);
        s.pairs = s.pending = 0;
    }
    s_perf_ready = 1;
}

}  // namespace

void gl_perf_context_reset() {
    // The context that owned the queries is gone, or is the one being made.
    s_perf_ready = 0;
    s_perf_frames = s_perf_read = 0;
    s_perf_prev_end_gpu = 0;
    s_perf_frame = GlPerfFrame{};
    for (GlPerfSlot& s : s_perf_slot) s = GlPerfSlot{};
}

void gl_perf_present_begin(int wide) {
    perf_make_queries();
    if (!s_perf_ready) return;
    s_perf_frame.begin_ns = gl_perf_now_ns();
    s_perf_frame.wide = wide ? 1 : 0;
    perf_stamp(perf_open_slot().q[0]);
}

void gl_perf_present_end() {
    if (!s_perf_ready) return;
    const uint64_t now = gl_perf_now_ns();
    GlPerfSlot& s = perf_open_slot();
    perf_stamp(s.q[1]);
    if (s_perf_frame.last_end_ns) {
        GlPerfSample& c = s.cpu;
        c = GlPerfSample{};
        c.wide = static_cast<uint8_t>(s_perf_frame.wide);
        c.total_ms = perf_ms(now - s_perf_frame.last_end_ns);
        c.present_wall_ms = perf_ms(now - s_perf_frame.begin_ns);
        c.emu_cpu_ms = perf_ms(s_perf_frame.begin_ns - s_perf_frame.last_end_ns);
        c.prims = static_cast<uint32_t>(g_gl_scene_prims - s_perf_frame.prims_at_end);
        c.mirror_passes = s_perf_frame.passes;
        c.batches = s_perf_frame.batches;
        c.wide_sets = s_perf_frame.wide_sets;
        c.targets_made = s_perf_frame.targets_made;
        c.cpu_flush_ms = perf_ms(s_perf_frame.flush_ns);
        c.cpu_wide_ms = perf_ms(s_perf_frame.wide_ns);
        s.pending = 1;
        ++s_perf_frames;
    } else {
        // The first frame has no start: its end only begins the next one.
        s.pairs = 0;
        s_perf_prev_end_gpu = 0;
    }
    s_perf_frame.last_end_ns = now;
    s_perf_frame.prims_at_end = g_gl_scene_prims;
    s_perf_frame.flush_ns = s_perf_frame.wide_ns = 0;
    s_perf_frame.passes = s_perf_frame.batches = s_perf_frame.wide_sets = s_perf_frame.targets_made = 0;
    perf_read_available();
    // Every slot in flight: the oldest is waited for, so the open one is free.
    if (s_perf_frames - s_perf_read >= k_perf_slots) perf_read_oldest();
    perf_open_slot().pairs = 0;
}

void gl_perf_batch_done(uint64_t t0_ns) {
    s_perf_frame.flush_ns += gl_perf_now_ns() - t0_ns;
    s_perf_frame.batches++;
}

uint64_t gl_perf_wide_pass_begin() {
    GlPerfSlot& s = perf_open_slot();
    if (s_perf_ready && s.pairs < k_perf_mirror_timed) perf_stamp(s.q[2 + 2 * s.pairs]);
    return gl_perf_now_ns();
}

void gl_perf_wide_pass_end(uint64_t t0_ns) {
    GlPerfSlot& s = perf_open_slot();
    if (s_perf_ready && s.pairs < k_perf_mirror_timed) {
        perf_stamp(s.q[3 + 2 * s.pairs]);
        s.pairs++;
    }
    s_perf_frame.wide_ns += gl_perf_now_ns() - t0_ns;
    s_perf_frame.passes++;
}

void gl_perf_count_wide_set() { s_perf_frame.wide_sets++; }
void gl_perf_count_target_made() { s_perf_frame.targets_made++; }

int gl_renderer_perf_aggregate(int selector, GlPerfAggregate* out) {
    *out = GlPerfAggregate{};
    double n = 0;
    trace_ring_each(s_perf_samples, trace_ring_oldest(s_perf_samples), trace_ring_total(s_perf_samples),
                    [&](uint64_t, const GlPerfSample& r) {
                        if (selector >= 0 && r.wide != selector) return true;
                        n += 1;
                        out->total_ms_avg += r.total_ms;
                        out->total_ms_max = r.total_ms > out->total_ms_max ? r.total_ms : out->total_ms_max;
                        out->emu_cpu_ms_avg += r.emu_cpu_ms;
                        out->present_wall_ms_avg += r.present_wall_ms;
                        out->scene_gpu_ms_avg += r.scene_gpu_ms;
                        out->scene_gpu_ms_max =
                            r.scene_gpu_ms > out->scene_gpu_ms_max ? r.scene_gpu_ms : out->scene_gpu_ms_max;
                        out->present_gpu_ms_avg += r.present_gpu_ms;
                        out->present_gpu_ms_max =
                            r.present_gpu_ms > out->present_gpu_ms_max ? r.present_gpu_ms : out->present_gpu_ms_max;
                        out->prims_avg += r.prims;
                        out->mirror_gpu_ms_avg += r.mirror_gpu_ms;
                        out->mirror_gpu_ms_max =
                            r.mirror_gpu_ms > out->mirror_gpu_ms_max ? r.mirror_gpu_ms : out->mirror_gpu_ms_max;
                        out->mirror_passes_avg += r.mirror_passes;
                        out->cpu_flush_ms_avg += r.cpu_flush_ms;
                        out->cpu_wide_ms_avg += r.cpu_wide_ms;
                        out->batches_avg += r.batches;
                        out->wide_sets_avg += r.wide_sets;
                        out->fbo_creates_avg += r.targets_made;
                        return true;
                    });
    out->n = n;
    if (n > 0) {
        for (double* avg : {&out->total_ms_avg, &out->emu_cpu_ms_avg, &out->present_wall_ms_avg,
                            &out->scene_gpu_ms_avg, &out->present_gpu_ms_avg, &out->prims_avg, &out->mirror_gpu_ms_avg,
                            &out->mirror_passes_avg, &out->cpu_flush_ms_avg, &out->cpu_wide_ms_avg, &out->batches_avg,
                            &out->wide_sets_avg, &out->fbo_creates_avg})
            *avg /= n;
    }
    return static_cast<int>(n);
}
