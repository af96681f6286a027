#include "diag/freeze_heartbeat.h"

#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/frame_counters.h"
#include "core/trace_ring.h"
#include "diag/crash_trace.h"
#include "diag/debug_server.h"
#include "diag/freeze_dump.h"
#include "diag/guest_peeks.h"
#include "diag/machine_probe.h"
#include "platform/file_atomic.h"
#include "platform/host_attention.h"
#include "platform/host_clock.h"
#include "platform/thread_sample.h"
#include "platform/thread_setup.h"

static constexpr uint32_t k_ring_size = 64;
static constexpr uint32_t k_window = 19;  // samples between the two compared (1.9 s)
static constexpr size_t k_text_bytes = 65536;
static constexpr const char* k_heartbeat_path = "psx_freeze_heartbeat.json";

static char s_backend[32] = "psx-runtime";
static std::atomic<int> s_started{0};
static std::atomic<int> s_start_called{0};
static TraceRing<FreezeSample, k_ring_size> s_ring;
static uint32_t s_last_wedge_kind = 0;
static std::atomic<int> s_fatal_dumped{0};
static char s_text[k_text_bytes];
// The error of the last heartbeat write, 0 when it went through.
static int s_heartbeat_error = 0;
// The process is ending: no file is begun any more, and the end waits for the
// one being written, so that no temporary of it is left behind. A writer sets
// s_writing before it looks at s_stopping, the end the other way round: one of
// the two always sees the other.
static std::atomic<bool> s_stopping{false};
static std::atomic<bool> s_writing{false};
// Program-held stops: how many are open, and how many began or ended in all
// (so that one begun and ended between two samples is still seen).
static std::atomic<uint32_t> s_holds{0};
static std::atomic<uint32_t> s_hold_changes{0};
// Set once the ordered stop has begun; never cleared.
static std::atomic<bool> s_ordered_stop{false};
// The start-up's hold: set at the start, ended by the first frame after it.
static std::atomic<int> s_startup_held{0};
static uint64_t s_startup_frame = 0;
// Heartbeat thread only: the hold changes seen, and the sequence number of the
// first sample a classification may compare with.
static uint32_t s_seen_hold_changes = 0;
static uint64_t s_window_first = 0;

const char* freeze_class_name(uint32_t kind) {
    switch (kind) {
    case FREEZE_HARD: return "hard_freeze";
    case FREEZE_REENTRY_STORM: return "reentry_storm";
    case FREEZE_SLOW_FRAMES: return "slow_frames";
    case FREEZE_FATAL: return "fatal";
    case FREEZE_SPIN: return "spin_freeze";
    case FREEZE_RUN_END: return "run_end";
    default: return "unknown";
    }
}

static bool same_place(const FreezeSample& a, const FreezeSample& b) {
    return a.cur_fn == b.cur_fn && a.store_pc == b.store_pc && a.dirty_insns == b.dirty_insns;
}

uint32_t freeze_classify(const FreezeSample& n, const FreezeSample& o) {
    if (n.frame <= o.frame) return FREEZE_HARD;
    uint64_t df = n.frame - o.frame;
    // A re-entry counter that went down was reset: no storm test.
    if (n.exc_re >= o.exc_re && (n.exc_re - o.exc_re) / df > 20000) return FREEZE_REENTRY_STORM;
    if (df < 10) return FREEZE_SLOW_FRAMES;
    if (same_place(n, o)) return FREEZE_SPIN;
    return FREEZE_NONE;
}

uint32_t freeze_classify_window(const FreezeSample* const* samples, size_t count) {
    if (count < 2) return FREEZE_NONE;
    const uint32_t kind = freeze_classify(*samples[count - 1], *samples[0]);
    if (kind != FREEZE_SPIN) return kind;
    for (size_t i = 1; i + 1 < count; ++i)
        if (!same_place(*samples[i], *samples[0])) return FREEZE_NONE;
    return FREEZE_SPIN;
}

const char* freeze_heartbeat_backend() { return s_backend; }
int freeze_heartbeat_started() { return s_started.load(); }
uint32_t freeze_heartbeat_last_wedge_kind() { return s_last_wedge_kind; }
void freeze_heartbeat_set_last_wedge_kind(uint32_t kind) { s_last_wedge_kind = kind; }

void freeze_heartbeat_reset() {
    trace_ring_clear(s_ring);
    s_window_first = 0;
    s_seen_hold_changes = s_hold_changes.load();
    s_heartbeat_error = 0;
}

void freeze_heartbeat_hold_begin() {
    s_holds.fetch_add(1);
    s_hold_changes.fetch_add(1);
}

void freeze_heartbeat_hold_end() {
    s_hold_changes.fetch_add(1);
    s_holds.fetch_sub(1);
}

void freeze_heartbeat_ordered_stop() { s_ordered_stop.store(true); }

// Whether the sample `seq` just taken lies in or right after a held stop; if so
// the window restarts: with this sample when the stop is over, after it when not.
static bool held_at(uint64_t seq, uint64_t frame) {
    if (s_startup_held.load() && frame != s_startup_frame) {
        s_startup_held = 0;
        s_hold_changes.fetch_add(1);
    }
    const bool holding = s_holds.load() != 0 || s_startup_held.load() || s_ordered_stop.load();
    const uint32_t changes = s_hold_changes.load();
    if (!holding && changes == s_seen_hold_changes) return false;
    s_seen_hold_changes = changes;
    s_window_first = holding ? seq + 1 : seq;
    return true;
}

// The frame count moves on the emulation thread; the heartbeat's thread only
// reads it, once a sample.
static uint64_t frame_now() { return __atomic_load_n(&s_frame_count, __ATOMIC_RELAXED); }

void freeze_heartbeat_sample(FreezeSample* s) {
    DiagMachineCounters c;
    diag_counters(&c);
    std::memset(s, 0, sizeof *s);
    s->frame = frame_now();
    s->cyc = diag_cycle_count();
    s->exc_re = c.exception_reentry_blocks;
    s->dirty_insns = c.dirty_insns;
    s->cur_fn = g_debug_current_func_addr;
    s->store_pc = g_debug_last_store_pc;
    s->i_stat = diag_i_stat();
    s->sio_stat = c.sio_stat;
    s->sio_ctrl = c.sio_ctrl;
    s->in_exc = static_cast<uint8_t>(c.in_exception);
    s->mc_max = static_cast<uint8_t>(c.mc_max_state);
    s->wall = platform_wall_seconds();
    s->tcp_ms = debug_server_get_tcp_stall_ms();
    s->t1_count = c.t1_count;
    s->t1_irq_fired = c.t1_irq_fired;
}

void freeze_heartbeat_ring_json(DiagText* t) {
    const uint64_t first = trace_ring_oldest(s_ring);
    trace_ring_each(s_ring, first, trace_ring_total(s_ring), [&](uint64_t seq, const FreezeSample& s) {
        const uint64_t i = seq - first;
        size_t before = t->pos;
        diag_text_printf(t,
                         "%s    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,"
                         "\"cur_fn\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\","
                         "\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,"
                         "\"tcp_ms\":%llu}",
                         i ? ",\n" : "\n", static_cast<long long>(s.wall), static_cast<unsigned long long>(s.frame),
                         static_cast<unsigned long long>(s.cyc), static_cast<unsigned long long>(s.exc_re),
                         static_cast<unsigned long long>(s.dirty_insns), s.cur_fn, s.store_pc, s.i_stat, s.sio_stat,
                         s.sio_ctrl, s.in_exc, s.mc_max, s.t1_count, static_cast<unsigned long long>(s.t1_irq_fired),
                         static_cast<unsigned long long>(s.tcp_ms));
        return t->pos != before;  // samples that no longer fit are left out
    });
}

static FreezeDumpValues dump_values(const DiagMachineCounters& c) {
    FreezeDumpValues v{};
    v.wall_clock = platform_wall_seconds();
    v.frame_count = frame_now();
    v.cycle_count = diag_cycle_count();
    v.exception_reentry_blocks = c.exception_reentry_blocks;
    v.current_func = g_debug_current_func_addr;
    v.last_store_pc = g_debug_last_store_pc;
    v.i_stat = diag_i_stat();
    v.i_mask = diag_i_mask();
    v.in_exception = c.in_exception;
    v.total_checks = c.total_checks;
    v.dispatch_count = static_cast<uint32_t>(c.dispatch_count);
    v.exception_entries = c.exception_entries;
    v.sio_stat = c.sio_stat;
    v.sio_ctrl = c.sio_ctrl;
    v.sio_card_active = c.sio_card_active;
    v.mc_max_state = c.mc_max_state;
    v.tx_writes = c.tx_writes;
    return v;
}

static void build_text(DiagText* t, const DiagMachineCounters& c, int64_t wall) {
    const FreezeDumpPolicy* p = freeze_dump_policy();
    diag_text_printf(t, "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n", s_backend,
                     static_cast<long long>(wall), static_cast<unsigned long long>(frame_now()));
    diag_text_printf(t,
                     "  \"psx_cycle_count\":%llu,\n  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n"
                     "  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n"
                     "  \"post_exception_cooldown\":%d,\n  \"exception_entries\":%llu,\n"
                     "  \"exception_reentry_blocks\":%llu,\n",
                     static_cast<unsigned long long>(diag_cycle_count()), g_debug_current_func_addr,
                     g_debug_last_store_pc, static_cast<unsigned long long>(c.total_checks),
                     static_cast<uint32_t>(c.dispatch_count), c.in_exception, static_cast<int>(c.cooldown_left),
                     static_cast<unsigned long long>(c.exception_entries),
                     static_cast<unsigned long long>(c.exception_reentry_blocks));
    diag_text_printf(t,
                     "  \"sio_irq_pending\":%d,\n  \"sio_irq_countdown\":%d,\n  \"sio_stat\":\"0x%04X\",\n"
                     "  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n"
                     "  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n",
                     c.sio_irq_pending, c.sio_irq_countdown, c.sio_stat, c.sio_ctrl, c.sio_card_active, diag_i_stat(),
                     diag_i_mask(), c.mc_max_state, c.tx_writes);
    diag_text_printf(t,
                     "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
                     "  \"dirty_pump_count\":%llu,\n",
                     static_cast<unsigned long long>(c.dirty_blocks), static_cast<unsigned long long>(c.dirty_insns),
                     static_cast<unsigned long long>(c.dirty_pump_max_gap),
                     static_cast<unsigned long long>(c.dirty_pump_count));
    diag_text_printf(t,
                     "  \"t1_count\":%u,\n  \"t1_target\":%u,\n  \"t1_mode\":\"0x%04X\",\n  \"t1_clock_src\":%u,\n"
                     "  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n",
                     c.t1_count, c.t1_target, c.t1_mode & 0xFFFFu, (c.t1_mode >> 8) & 3u, (c.t1_mode >> 4) & 1u,
                     static_cast<unsigned long long>(c.t1_irq_fired));
    diag_text_printf(t,
                     "  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n"
                     "  \"bail_top_site_sp\":\"0x%08X\",\n  \"bail_top_guest_sp\":\"0x%08X\",\n"
                     "  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n  \"bail_first_site_ra\":\"0x%08X\",\n"
                     "  \"bail_first_wild_pc\":\"0x%08X\",\n  \"bail_first_frame\":%u,\n  \"bail_first_in_exc\":%u,\n",
                     c.bail_top_site_ra, c.bail_top_wild_pc, c.bail_top_site_sp, c.bail_top_guest_sp,
                     static_cast<unsigned long long>(c.bail_top_count), c.bail_unique_keys, c.bail_first_site_ra,
                     c.bail_first_wild_pc, c.bail_first_frame, c.bail_first_in_exc);
    diag_text_printf(t,
                     "  \"ra_tw_latched\":%u,\n  \"ra_tw_site\":%u,\n  \"ra_tw_pc\":\"0x%08X\",\n"
                     "  \"ra_tw_prev_ra\":\"0x%08X\",\n  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%u,\n"
                     "  \"ra_tw_sp\":\"0x%08X\",\n",
                     c.ra_tw_latched, c.ra_tw_site, c.ra_tw_pc, c.ra_tw_prev_ra, c.ra_tw_frame, c.ra_tw_in_exc,
                     c.ra_tw_sp);
    diag_text_printf(t,
                     "  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n  \"vblank_ack_count\":%llu,\n"
                     "  \"irq_deliver_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n",
                     static_cast<unsigned long long>(c.vblank_raise_count),
                     static_cast<unsigned long long>(c.vblank_deliver_count),
                     static_cast<unsigned long long>(c.vblank_ack_count),
                     static_cast<unsigned long long>(c.irq_deliver_count),
                     static_cast<unsigned long long>(debug_server_get_tcp_stall_ms()),
                     static_cast<unsigned>(debug_server_get_tcp_drops()));
    diag_text_printf(t,
                     "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n"
                     "  \"bail_anomaly\":%llu,\n",
                     static_cast<unsigned long long>(c.bail_first), static_cast<unsigned long long>(c.bail_resolved),
                     static_cast<unsigned long long>(c.bail_flattened),
                     static_cast<unsigned long long>(c.bail_anomaly));
    diag_text_printf(t,
                     "  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n"
                     "  \"suppressed_freeze_events\":%u,\n  \"automatic_freeze_dump_limit\":2,\n",
                     p->dumps_written, p->dump_failures, p->suppressed);
    const char* fatal = g_psx_fatal_reason;
    if (fatal) {
        char escaped[384];
        diag_escape(escaped, sizeof escaped, fatal, 1);
        diag_text_printf(t, "  \"fatal\":\"%s\",\n", escaped);
    } else {
        diag_text_put(t, "  \"fatal\":null,\n");
    }
    diag_text_put(t, "  \"ring\":[");
    freeze_heartbeat_ring_json(t);
    diag_text_put(t, "\n  ]");
    if (t->cap - t->pos >= 63) {
        diag_text_put(t, ",\n  \"cpu\":");
        diag_cpu_object(t, debug_cpu_ptr);
        diag_text_put(t, ",\n  \"scratchpad\":\"");
        uint8_t scratch[1024];
        uint32_t n = diag_guest_peek(0x1F800000u, sizeof scratch, scratch);
        diag_text_hex(t, scratch, n);
        diag_text_put(t, "\",\n  \"ram_peeks\":");
        diag_ram_peeks(t, debug_cpu_ptr, 0);
    }
    diag_text_put(t, "\n}\n");
}

// Ten writes a second: a failing file is named when it starts failing or
// fails for another reason, and once more when it is written again.
static void note_heartbeat_write(int error) {
    if (error == s_heartbeat_error) return;
    if (error)
        platform_say_not_written("freeze heartbeat", k_heartbeat_path, error);
    else
        std::fprintf(stderr, "vandrel: freeze heartbeat written to %s again\n", k_heartbeat_path);
    s_heartbeat_error = error;
}

static uint32_t heartbeat_write_with(PlatformFileFlush flush) {
    DiagMachineCounters c;
    diag_counters(&c);
    const uint64_t newest = trace_ring_total(s_ring);
    FreezeSample& n = trace_ring_push(s_ring);
    freeze_heartbeat_sample(&n);

    // A window that reaches back into a held stop is not classified, nor shown to the policy.
    uint32_t freeze_class = FREEZE_NONE;
    const bool held = held_at(newest, n.frame);
    const bool classified = !held && newest >= s_window_first + k_window;
    if (classified) {
        const FreezeSample* window[k_window + 1];
        for (uint32_t i = 0; i <= k_window; ++i) window[i] = trace_ring_at(s_ring, newest - k_window + i);
        freeze_class = freeze_classify_window(window, k_window + 1);
    }

    FreezeDumpPolicy* policy = freeze_dump_policy();
    if (classified && freeze_dump_policy_observe(policy, freeze_class, g_psx_fatal_reason != nullptr)) {
        s_last_wedge_kind = freeze_class;
        freeze_dump_policy_record_result(policy, freeze_dump_write(dump_values(c)));
    }

    DiagText t{s_text, k_text_bytes, 0};
    s_text[0] = 0;
    build_text(&t, c, n.wall);
    // A text cut short by the buffer is not written; the last good file stays.
    if (t.pos >= 3 && std::memcmp(s_text + t.pos - 3, "\n}\n", 3) == 0) {
        s_writing.store(true);
        if (!s_stopping.load())
            note_heartbeat_write(platform_write_file_replace(k_heartbeat_path, s_text, t.pos, flush) ? 0 : errno);
        s_writing.store(false);
    }
    return freeze_class;
}

// At exit: the file being written is finished (a second at the most), no
// other is begun.
static void heartbeat_stop_writing() {
    freeze_heartbeat_ordered_stop();
    s_stopping.store(true);
    for (int waited = 0; waited < 1000 && s_writing.load(); waited += 5) platform_sleep_ms(5);
    if (s_writing.load())
        std::fputs("vandrel: the freeze heartbeat's write has not ended 1000 ms after it was asked to; it is left\n",
                   stderr);
}

// The move is written through; the data is not waited for, ten times a second.
uint32_t heartbeat_write() { return heartbeat_write_with(PLATFORM_FLUSH_NAME); }

// A guest that ends no frame between two beats has the host's attention
// raised: its slices then look at the window, which only a frame looks at
// otherwise (platform/host_attention.h).
static void heartbeat_thread(int first_written) {
    uint64_t last_frame = frame_now();
    for (;;) {
        if (!first_written) heartbeat_write();
        first_written = 0;
        const uint64_t frame = frame_now();
        if (frame == last_frame) platform_attention_raise();
        last_frame = frame;
        platform_sleep_ms(100);
    }
}

void freeze_heartbeat_start(const char* backend_name) {
    if (s_start_called.exchange(1)) return;
    if (backend_name && *backend_name) std::snprintf(s_backend, sizeof s_backend, "%s", backend_name);
    // Until the game's first frame the program is still starting, however long that takes.
    s_startup_frame = s_frame_count;
    s_startup_held = 1;
    // The stack walks of the dumps sample the thread that starts the heartbeat.
    platform_thread_sample_register_self();
    // On one processor a new thread waits for the start-up to give up the
    // processor, which a short run does only when it ends: its first file would
    // come last and the exit would wait for the disk. So the start writes the
    // first file itself, without waiting for the disk (the thread's next beat
    // writes the name through); the work costs the processor the same.
    // Before the thread exists, nothing else touches the ring.
    std::atexit(heartbeat_stop_writing);
    const int first_written = platform_thread_processors() == 1;
    if (first_written) heartbeat_write_with(PLATFORM_FLUSH_NONE);
    try {
        std::thread(heartbeat_thread, first_written).detach();
        s_started = 1;
    } catch (...) {
        std::fputs("vandrel: the freeze heartbeat could not be started\n", stderr);
    }
}

// Reached from signal handlers: only reads counters and writes through the
// dump's async-signal-safe output.
static void write_final_dump(bool run_end) {
    if (s_fatal_dumped.exchange(1)) return;
    s_last_wedge_kind = run_end ? FREEZE_RUN_END : FREEZE_FATAL;
    DiagMachineCounters c;
    diag_counters(&c);
    FreezeDumpValues v = dump_values(c);
    v.fatal = 1;
    v.run_end = run_end ? 1 : 0;
    freeze_dump_write(v);
}

void freeze_heartbeat_fatal_dump(const char*) { write_final_dump(false); }

void freeze_heartbeat_run_end_dump() { write_final_dump(true); }
