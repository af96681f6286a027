// Periodic snapshots of the RAM pages where interpreted code ran: a gate machine
// ticked once per VBlank that writes on a worker thread and then asks the code
// provider to compile, backing off while that would produce nothing new.
#include <atomic>
#include <cstring>

#include "core/frame_counters.h"
#include "disc/cdrom.h"
#include "exec/dirty_ram_interp.h"
#include "overlays/capture_internal.h"
#include "overlays/code_provider.h"
#include "overlays/overlay_capture.h"
#include "platform/host_clock.h"
#include "platform/thread_bounded.h"
#include "platform/thread_setup.h"

// Where the latest tick stopped, numbered in the order the tick tests them. GATE_NONE means only
// that the interval test was passed: low activity, a disc load, a busy provider or the snapshot
// spacing may still have ended that tick.
enum AutocapGate : int {
    GATE_NONE = 0,
    GATE_WRITE_JOIN = 1,
    GATE_WRITE_RETRY = 2,
    GATE_PROVIDER_PENDING = 3,
    GATE_DISABLED = 4,
    GATE_WRITE_BUSY = 5,
    GATE_INTERVAL = 6,
};

// The tick's thread moves IDLE to RUNNING and, after the join, DONE to IDLE; the worker only moves
// RUNNING to DONE.
enum : int { WRITE_IDLE = 0, WRITE_RUNNING = 1, WRITE_DONE = 2 };

// Each frame count has a time limit beside it, and reaching either is enough, so a slow frame rate
// does not stretch the wait.
static constexpr uint64_t k_check_frames = 120, k_check_ms = 2000;
static constexpr uint64_t k_snapshot_frames = 300, k_snapshot_ms = 5000;
static constexpr uint64_t k_min_dispatches = 128, k_min_insns = 100000;
static constexpr uint32_t k_backoff_max = 64;

static int s_autocap_enabled = 0;
static std::atomic<int> s_autocap_write_state{WRITE_IDLE};
// Set while a snapshot is being written or waits for another write attempt; no new snapshot is
// taken until it is cleared.
static OverlayCaptureSnapshot* s_autocap_write_job = nullptr;
// Joined within a deadline.
static PlatformThread* s_autocap_write_thread = nullptr;
// A file write and its fsync of one snapshot.
static constexpr uint32_t k_writer_stop_ms = 2000;
// Set when a join ran out of time; from then on join_writer only looks at the write state and does
// not wait.
static bool s_autocap_writer_left = false;
static int s_autocap_gate_hit = GATE_NONE;
static uint64_t s_autocap_last_check = 0, s_autocap_last_check_ms = 0;
static uint64_t s_autocap_last_disp = 0, s_autocap_last_insns = 0;
static uint64_t s_autocap_last_delta = 0, s_autocap_last_insns_delta = 0;
static uint64_t s_autocap_last_sample_ms = 0;
// Earliest frame and time for the next snapshot; reaching either one opens the way.
static uint64_t s_autocap_next_ok = 0, s_autocap_next_ok_ms = 0;
// The nonzero result of a finished write, held until the provider accepts it or it proves futile;
// 0 means nothing is pending.
static uint64_t s_autocap_provider_sig_pending = 0;
static uint64_t s_autocap_provider_retry_frame = 0;
static uint32_t s_autocap_provider_attempts = 0;
// The signature and the count of registered overlays at the last accepted request. A repeat of
// both means that compiling again would bring nothing new.
static uint64_t s_autocap_sig_at_req = 0;
static int s_autocap_reg_at_req = -1;
static uint32_t s_autocap_backoff = 1;
static uint32_t s_autocap_futile = 0, s_autocap_triggers = 0;

static uint64_t autocap_now_ms() { return platform_monotonic_ns() / 1000000u; }

// Delay in frames, growing by 6 per attempt up to 60: attempt 1 waits 6, attempt 3 waits 18,
// attempt 10 and later wait 60.
static uint64_t retry_delay(uint32_t attempts) {
    if (attempts == 0) return 6;
    uint64_t d = 6ull * attempts;
    return d < 60 ? d : 60;
}

static void write_thread_main(OverlayCaptureSnapshot* job) {
    platform_thread_name_self("overlay-capture-write");
    platform_thread_lower_priority_self();
    job->commit_result = capture_snapshot_commit(job, "autocap");
    // This must stay the last step: the release store publishes commit_result to the thread that
    // reads DONE with acquire, and that thread may then free the job.
    s_autocap_write_state.store(WRITE_DONE, std::memory_order_release);
}

// Starts the writer on the current job; 0 when no thread could be had.
static int start_writer() {
    s_autocap_write_job->commit_result = 0;
    // RUNNING is stored before the thread exists. Stored afterwards, it could overwrite the DONE
    // of a fast worker, and the tick would wait for a result that had already come.
    s_autocap_write_state.store(WRITE_RUNNING, std::memory_order_release);
    // The worker gets its own copy of the pointer, so it does not depend on the global, which the
    // tick's thread changes.
    OverlayCaptureSnapshot* job = s_autocap_write_job;
    s_autocap_write_thread = platform_thread_start("the overlay capture writer", [job] { write_thread_main(job); });
    if (!s_autocap_write_thread) {
        s_autocap_write_state.store(WRITE_IDLE, std::memory_order_release);
        return 0;
    }
    return 1;
}

// 0 when the writer is still busy after its deadline: it is named and left,
// with its job, and not waited for again; the job stays this module's, to be
// taken or freed once the writer is done with it.
static int join_writer() {
    if (s_autocap_writer_left) {
        if (s_autocap_write_state.load(std::memory_order_acquire) != WRITE_DONE) return 0;
        s_autocap_writer_left = false;
        return 1;
    }
    if (platform_thread_join_within(&s_autocap_write_thread, k_writer_stop_ms)) return 1;
    s_autocap_writer_left = true;
    return 0;
}

// Clearing the signature is what lets the tick get past its provider gate and look for new
// activity again.
static void drop_pending(void) {
    s_autocap_provider_sig_pending = 0;
    s_autocap_provider_retry_frame = 0;
    s_autocap_provider_attempts = 0;
}

// Tries to hand the pending signature to the provider. A busy provider leaves everything as it is
// and costs no attempt; a refusal, or a provider without a request function, counts one and sets
// the next retry frame. An accepted or futile signature is dropped.
static void provider_request(const CodeProvider* provider, uint64_t frame) {
    if (s_autocap_provider_sig_pending == 0 || frame < s_autocap_provider_retry_frame) return;
    if (provider && provider->busy && provider->busy()) return;
    const int registered = overlay_loader_registered_count();
    if (s_autocap_provider_sig_pending == s_autocap_sig_at_req && registered == s_autocap_reg_at_req) {
        // The same capture again with nothing new loaded since: compiling it would be futile.
        ++s_autocap_futile;
        // Doubles from 1 up to 64 and then stays there. The first futile capture gives 2, so the
        // next snapshot waits for 600 frames or 10 seconds, whichever comes first.
        if (s_autocap_backoff <= k_backoff_max - 1) s_autocap_backoff *= 2;
        s_autocap_next_ok = frame + s_autocap_backoff * k_snapshot_frames;
        s_autocap_next_ok_ms = autocap_now_ms() + s_autocap_backoff * k_snapshot_ms;
        drop_pending();
        return;
    }
    if (provider && provider->request && provider->request() != 0) {
        ++s_autocap_triggers;
        s_autocap_backoff = 1;
        // Saved before drop_pending, which sets the pending signature to 0.
        s_autocap_sig_at_req = s_autocap_provider_sig_pending;
        s_autocap_reg_at_req = registered;
        drop_pending();
        return;
    }
    ++s_autocap_provider_attempts;
    s_autocap_provider_retry_frame = frame + retry_delay(s_autocap_provider_attempts);
}

// The job keeps its snapshot, so a retry writes the same data again; the number of attempts has no
// limit, only the delay has.
static void schedule_write_retry(uint64_t frame) {
    OverlayCaptureSnapshot* job = s_autocap_write_job;
    ++job->attempts;
    job->next_attempt_frame = frame + retry_delay(job->attempts);
}

// Runs one stage per call: collect a finished write, restart a failed one, hand a signature to the
// provider, or consider a new snapshot. Unfinished work comes before the enabled test, so a
// capture already taken is carried through even after capturing is switched off.
void overlay_autocapture_tick() {
    const CodeProvider* provider = code_provider_active();
    const uint64_t frame = s_frame_count;

    if (s_autocap_write_state.load(std::memory_order_acquire) == WRITE_DONE) {
        s_autocap_gate_hit = GATE_WRITE_JOIN;
        join_writer();
        // Back to IDLE before the result is judged, as the retry stage starts the writer only from
        // that state.
        s_autocap_write_state.store(WRITE_IDLE, std::memory_order_release);
        OverlayCaptureSnapshot* job = s_autocap_write_job;
        if (!job) return;
        if (job->commit_result == 0) {
            schedule_write_retry(frame);
            return;
        }
        s_autocap_write_job = nullptr;
        // The current frame as retry frame lets the request just below go out in this same tick.
        s_autocap_provider_retry_frame = frame;
        s_autocap_provider_sig_pending = job->commit_result;
        s_autocap_provider_attempts = 0;
        provider_request(provider, frame);
        capture_snapshot_free(job);
        return;
    }
    if (s_autocap_write_job) {
        s_autocap_gate_hit = GATE_WRITE_RETRY;
        // Also returns while the writer is still running; its result is picked up by the DONE test
        // at the top.
        if (s_autocap_write_state.load(std::memory_order_acquire) != WRITE_IDLE ||
            frame < s_autocap_write_job->next_attempt_frame)
            return;
        if (!start_writer()) schedule_write_retry(frame);
        return;
    }
    if (s_autocap_provider_sig_pending != 0) {
        s_autocap_gate_hit = GATE_PROVIDER_PENDING;
        provider_request(provider, frame);
        return;
    }
    if (!s_autocap_enabled || !capture_active()) {
        s_autocap_gate_hit = GATE_DISABLED;
        return;
    }
    if (s_autocap_write_state.load(std::memory_order_acquire) != WRITE_IDLE) {
        s_autocap_gate_hit = GATE_WRITE_BUSY;
        return;
    }
    const uint64_t now = autocap_now_ms();
    // A check happens once 120 frames or 2 seconds have passed, whichever comes first.
    if (frame - s_autocap_last_check < k_check_frames && now - s_autocap_last_check_ms < k_check_ms) {
        s_autocap_gate_hit = GATE_INTERVAL;
        return;
    }
    s_autocap_gate_hit = GATE_NONE;
    s_autocap_last_check = frame;
    // Growth since the previous check, not since the last snapshot. The baselines move at each
    // check, so activity must reach a threshold within one interval.
    s_autocap_last_delta = g_dirty_window_dispatches - s_autocap_last_disp;
    s_autocap_last_insns_delta = g_dirty_ram_insns_run - s_autocap_last_insns;
    s_autocap_last_disp = g_dirty_window_dispatches;
    s_autocap_last_insns = g_dirty_ram_insns_run;
    s_autocap_last_sample_ms = now;
    s_autocap_last_check_ms = now;

    // Either measure is enough: 10 dispatches with 200000 instructions pass, 100 dispatches with
    // 50000 instructions do not.
    if (s_autocap_last_delta < k_min_dispatches && s_autocap_last_insns_delta < k_min_insns) return;
    if (cdrom_load_in_progress()) return;
    if (provider && provider->busy && provider->busy()) return;
    if (frame < s_autocap_next_ok && now < s_autocap_next_ok_ms) return;
    // Set before the snapshot is attempted, so a failure to take it or to start the writer also
    // waits out the full spacing.
    s_autocap_next_ok = frame + k_snapshot_frames;
    s_autocap_next_ok_ms = now + k_snapshot_ms;

    OverlayCaptureSnapshot* job = capture_snapshot_take(0, CAPTURE_RAM_BYTES);
    if (!job) return;
    s_autocap_write_job = job;
    // Without a thread the snapshot is dropped, not retried. The return comes before the bitmaps
    // are cleared, so the recorded evidence remains for a later snapshot.
    if (!start_writer()) {
        s_autocap_write_job = nullptr;
        capture_snapshot_free(job);
        return;
    }
    // A new evidence epoch begins for every page.
    memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    dirty_ram_exec_run_forget();
}

// Switching off stops new snapshots only; a write or request under way is still finished by later
// ticks.
void overlay_autocapture_set_enabled(int enabled) { s_autocap_enabled = enabled != 0; }

void overlay_autocapture_shutdown() {
    if (s_autocap_write_state.load(std::memory_order_acquire) == WRITE_IDLE) return;
    // A writer past its deadline still uses the job, so neither the job nor the state may be
    // touched here.
    if (!join_writer()) return;
    capture_snapshot_free(s_autocap_write_job);
    s_autocap_write_job = nullptr;
    s_autocap_write_state.store(WRITE_IDLE, std::memory_order_release);
}

// The caller becomes the owner of the returned job, which may be written already or still be
// waiting for a retry. Null means either that there was no job or that the writer is still busy
// with it.
OverlayCaptureSnapshot* autocapture_take_job_for_shutdown() {
    if (!join_writer()) return nullptr;
    OverlayCaptureSnapshot* job = s_autocap_write_job;
    s_autocap_write_job = nullptr;
    s_autocap_write_state.store(WRITE_IDLE, std::memory_order_release);
    return job;
}

void overlay_autocapture_get_status(int* enabled, uint32_t* accepted, uint64_t* last_dispatch_growth) {
    if (enabled) *enabled = s_autocap_enabled;
    if (accepted) *accepted = s_autocap_triggers;
    if (last_dispatch_growth) *last_dispatch_growth = s_autocap_last_delta;
}

uint64_t overlay_autocapture_last_insns_delta() { return s_autocap_last_insns_delta; }

void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile) {
    if (backoff) *backoff = s_autocap_backoff;
    if (futile) *futile = s_autocap_futile;
}

const char* overlay_autocapture_gate_name() {
    switch (s_autocap_gate_hit) {
    case GATE_WRITE_JOIN: return "write-join";
    case GATE_WRITE_RETRY: return "write-retry";
    case GATE_PROVIDER_PENDING: return "provider-pending";
    case GATE_DISABLED: return "disabled";
    case GATE_WRITE_BUSY: return "write-busy";
    case GATE_INTERVAL: return "interval";
    default: return "none";
    }
}

// Returns 0 both before the first sample and when the clock has not advanced, so the unsigned
// subtraction cannot wrap.
uint64_t overlay_autocapture_ms_since_sample() {
    if (s_autocap_last_sample_ms == 0) return 0;
    uint64_t now = autocap_now_ms();
    return now > s_autocap_last_sample_ms ? now - s_autocap_last_sample_ms : 0;
}

// Each output may be null. job_pending is also set while the job is being written, so it takes
// write_state to tell a running write from one that waits for its retry.
void overlay_autocapture_get_gates(int* capture_active_out, int* write_state, int* job_pending, uint32_t* job_attempts,
                                   int* provider_pending, uint32_t* provider_attempts) {
    if (capture_active_out) *capture_active_out = capture_active();
    if (write_state) *write_state = s_autocap_write_state.load(std::memory_order_acquire);
    if (job_pending) *job_pending = s_autocap_write_job != nullptr;
    if (job_attempts) *job_attempts = s_autocap_write_job ? s_autocap_write_job->attempts : 0;
    if (provider_pending) *provider_pending = s_autocap_provider_sig_pending != 0;
    if (provider_attempts) *provider_attempts = s_autocap_provider_attempts;
}
