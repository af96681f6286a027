// Save-state requests: queued by the host frame, the menu and the debug
// server, carried out by savestate_poll at an interrupt check. A load restarts
// the run loop at the restored PC and abandons the caller's stack, so the poll
// keeps everything in file-static storage and holds no object with a destructor.
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/overlay_hooks.h"
#include "core/psx_cycles.h"
#include "diag/freeze_heartbeat.h"
#include "disc/cdrom.h"
#include "exec/psx_scheduler.h"
#include "exec/traps.h"
#include "platform/diag_text.h"
#include "platform/host_clock.h"
#include "platform/psx_env.h"
#include "state/boot_state.h"
#include "state/machine_marks.h"
#include "state/netplay_inert.h"
#include "state/resume_point.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"
#include "state/state_frontend.h"
#include "state/state_hooks.h"
#include "platform/value_text.h"

namespace {

// A slot number from 0, or -1 for none. The third names the slot whose save is waiting for a
// resume point, so that its wait is timed once.
int s_save_pending = -1, s_load_pending = -1, s_save_defer_slot = -1;
uint64_t s_save_defer_t0 = 0;
uint32_t s_last_save_pc = 0;
int s_save_failed = 0, s_load_failed = 0, s_load_completed = 0;
// A malloc'd state owned here; when set, the next load takes it instead of the slot's file.
uint8_t* s_load_blob = nullptr;
size_t s_load_blob_len = 0;
// Goes up by one for each finished outcome, so a reader polling the status can tell a new result
// from the old one.
uint32_t s_status_generation = 0;
int s_status_pending = 0, s_status_last_ok = 0, s_status_last_load = 0, s_status_last_slot = -1;
// Requests are numbered as they are queued; the status names the one its
// outcome belongs to, and why it failed.
uint32_t s_request_count = 0, s_save_request = 0, s_load_request = 0, s_status_last_request = 0;
char s_status_error[1024];
// Kept apart from s_status_error because finish formats into that buffer, and snprintf must not
// read from the buffer it writes.
char s_outcome_error[sizeof s_status_error];  // the outcome's text while it is put together

CPUState s_save_copy;
char s_path[600];
char s_reason[320];

// The drive's catch-up after a load shortens its pending delays, so a run
// loaded while the disc is busy no longer repeats the run it was saved from;
// PSX_SAVESTATE_CD_BOOST=0 keeps the drive's timing as saved.
int cd_boost_enabled() {
    static int s_cache = -1;
    return psx_env_flag(&s_cache, "PSX_SAVESTATE_CD_BOOST", PSX_ENV_DEFAULT_ON);
}

double now_ms() { return static_cast<double>(platform_monotonic_ns()) / 1e6; }

bool refused_by_netplay() {
    if (!psx_netplay_active()) return false;
    std::fputs(psx_netplay_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                     : "savestate: netplay guest cannot save/load (host-only)\n",
               stderr);
    return true;
}

// The outcome of request `request`; `error` (the file and the reason) when it failed.
void finish(int ok, uint32_t request, const char* error) {
    s_status_generation += 1;
    s_status_pending = 0;
    s_status_last_ok = ok;
    s_status_last_request = request;
    std::snprintf(s_status_error, sizeof s_status_error, "%s", ok || !error ? "" : error);
}

bool resume_pc_ok(uint32_t pc) { return savestate_resume_refusal(savestate_live_machine(), pc) == nullptr; }

void save_failed_outcome(int slot, const char* error) {
    s_last_save_pc = 0;
    s_save_failed = 1;
    finish(0, s_save_request, error);
    g_state_frontend.savestate_notify(0, slot, 0);
}

// The save part; false while the save is deferred (a queued load then waits too).
bool poll_save(CPUState* cpu, uint32_t hint) {
    const int slot = s_save_pending;
    const uint32_t site = psx_irq_resume_context_snapshot_site();
    const uint32_t cpu_pc = cpu ? cpu->pc : 0, ra = cpu ? cpu->gpr[31] : 0;
    const uint32_t compiled = psx_compiled_irq_resume_pc(), last = psx_last_irq_check_pc();
    const uint32_t sticky = psx_netplay_rb_sticky_bb_pc();
    uint32_t candidates[7];
    int n = 0;
    if (site) candidates[n++] = psx_irq_resume_context_snapshot_pc();
    // Order is preference: the loop below keeps the first address that resume_pc_ok accepts. A
    // recorded snapshot beats the hint, the hint beats the CPU's own PC, and the return address
    // comes last.
    for (uint32_t c : {hint, cpu_pc, compiled, last, sticky, ra}) candidates[n++] = c;
    uint32_t pc = 0;
    for (int i = 0; i < n && !pc; ++i)
        if (resume_pc_ok(candidates[i])) pc = candidates[i];
    const int safe = psx_irq_resume_context_snapshot_safe_at(pc);
    // Without a hint the address must be the CPU's own PC. Masking with 0x1FFFFFFF drops the
    // segment bits, so 0x80012340 and 0xA0012340 both compare as 0x00012340. A null cpu or no
    // accepted candidate (pc 0) defers the save.
    const bool go = cpu && pc && (hint || ((pc & 0x1FFFFFFFu) == (cpu_pc & 0x1FFFFFFFu) && cpu_pc)) && safe;
    if (go) {
        s_save_pending = -1;
        s_save_defer_slot = -1;
        if (!savestate_slot_path(slot, s_path, sizeof s_path)) {
            save_failed_outcome(slot, "no file for the slot (save states not set up)");
            return true;
        }
        if (!hint) std::fprintf(stderr, "savestate: slot %d resume_pc was 0 \xE2\x80\x94 using fallback pc=0x%08X\n", slot, pc);
        // The chosen PC goes into a copy, leaving the running CPU's registers as they are.
        s_save_copy = *cpu;
        s_save_copy.pc = pc;
        uint8_t* data = nullptr;
        size_t len = 0;
        const int made =
            boot_state_save_buffer(&s_save_copy, g_savestate_cfg.bios_checksum, g_savestate_cfg.entry_pc, &data, &len);
        if (!made) std::snprintf(s_reason, sizeof s_reason, "%s", "the machine's state could not be captured");
        int ok = made && savestate_write_slot(slot, data, len, s_status_error, sizeof s_status_error);
        std::free(data);
        if (ok) {
            s_last_save_pc = pc;
            s_save_failed = 0;
            savestate_capture_thumb(slot);  // reports its own failure; the state stands
        } else {
            s_last_save_pc = 0;
            s_save_failed = 1;
        }
        // The writer's reason names the file; one from before the write does not.
        char* error = s_outcome_error;
        if (made) std::snprintf(error, sizeof s_outcome_error, "%s", s_status_error);
        else std::snprintf(error, sizeof s_outcome_error, "%s: %s", s_path, s_reason);
        finish(ok, s_save_request, error);
        std::fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, pc,
                     value_shown(s_path).c_str());
        g_state_frontend.savestate_notify(0, slot, ok);
        return true;
    }
    const uint64_t t = static_cast<uint64_t>(now_ms());
    const char* fields =
        "(hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n";
    char detail[200];
    std::snprintf(detail, sizeof detail, fields, hint, cpu_pc, compiled, last, sticky, ra, safe,
                  static_cast<int>(site));
    // The first deferral of a slot starts its clock and logs once; later checks just measure
    // against it. queue_save resets the slot to -1, so a repeated request for the same slot gets a
    // fresh wait.
    if (s_save_defer_slot != slot) {
        s_save_defer_slot = slot;
        s_save_defer_t0 = t;
        std::fprintf(stderr, "savestate: deferring slot %d \xE2\x80\x94 no safe resume PC %s", slot, detail);
    }
    // With a start at 5000 ms, a check at 6999 returns false and keeps the request queued, while
    // one at 7000 gives up. The limit is tested at interrupt checks, so the failure can come later
    // than that.
    if (t - s_save_defer_t0 < 2000) return false;
    s_save_pending = -1;
    s_save_defer_slot = -1;
    std::fprintf(stderr, "savestate: SAVE FAILED slot %d \xE2\x80\x94 no safe resume PC %s", slot, detail);
    save_failed_outcome(slot, "no point to resume from was safe to save at within 2 s");
    // True here means the save is over, though it failed, so a queued load may go ahead.
    return true;
}

// A state is taken only when the machine can go on from it: the point it
// resumes at and every waiting thread's, asked of the dispatcher on the
// state's own RAM and written pages. That is checked with the file's own
// rules, before anything is applied, so a refused state leaves the game
// running as it was.
uint32_t s_refused_pc = 0;
// Set by the gate and read by poll_load, which then reports the gate's reason instead of the
// general failure line.
int s_pc_refused = 0, s_thread_refused = 0;
char s_refused_why[200];
char s_refused_thread[256];

// Returns 1 to accept the state. On refusal it leaves the reason both in why, for the loader, and
// in the statics that poll_load prints from.
int accept_resume_point(const BootStateStaged& state, char* why, size_t why_size) {
    // The dispatcher view is built on the incoming state's RAM, not the live machine's, as that is
    // the memory the resumed code would run from.
    const ResumeMachine machine{PsxDispatchView{state.ram, state.written}, state.game_started};
    const uint32_t pc = state.registers->pc;
    if (const char* refusal = savestate_resume_refusal(machine, pc)) {
        s_pc_refused = 1;
        s_refused_pc = pc;
        std::snprintf(s_refused_why, sizeof s_refused_why, "%s", refusal);
        std::snprintf(why, why_size, "the state resumes at 0x%08X, where nothing can run (%s)", pc, refusal);
        return 0;
    }
    if (!savestate_threads_refusal(machine, s_refused_thread, sizeof s_refused_thread)) return 1;
    s_thread_refused = 1;
    std::snprintf(why, why_size, "%s", s_refused_thread);
    return 0;
}

// The overlay capture keeps the evidence of the outgoing RAM only for a load that goes in.
void before_state_applied() { g_psx_overlay_capture.before_state_load(); }

const BootStateLoadGate k_load_gate{accept_resume_point, before_state_applied};

void load_failed(int slot, const char* error) {
    s_load_failed = 1;
    g_state_frontend.savestate_notify(1, slot, 0);
    finish(0, s_load_request, error);
}

void poll_load(CPUState* cpu) {
    const int slot = s_load_pending;
    // Cleared first because a successful load does not return to the caller; left set, the same
    // load would run again at the next check.
    s_load_pending = -1;
    freeze_heartbeat_hold_begin();
    const double t0 = now_ms();
    const bool blob = s_load_blob != nullptr;
    int ok = 0;
    char* error = s_outcome_error;
    constexpr size_t k_error_size = sizeof s_outcome_error;
    // Default text for the two paths below that have no CPU to load into or no file path; the
    // others overwrite it.
    std::snprintf(error, k_error_size, "%s", "no file for the slot (save states not set up)");
    // The gate does not clear these, so a refusal from an earlier load would otherwise be reported
    // for this one.
    s_pc_refused = s_thread_refused = 0;
    if (!cpu) {
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
    } else if (blob) {
        std::snprintf(error, k_error_size, "the state sent (%zu bytes) was refused", s_load_blob_len);
        ok = boot_state_load_buffer_gated(s_load_blob, s_load_blob_len, g_savestate_cfg.bios_checksum,
                                          g_savestate_cfg.entry_pc, cpu, &k_load_gate, s_reason, sizeof s_reason);
        if (!ok && !s_pc_refused && !s_thread_refused) {
            std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", s_load_blob_len,
                         g_savestate_cfg.entry_pc);
            if (s_reason[0])
                std::snprintf(error, k_error_size, "the state sent (%zu bytes) was refused: %s", s_load_blob_len,
                              s_reason);
        }
        // Freed on success and refusal alike, before the resume at the end that would skip any
        // later cleanup.
        std::free(s_load_blob);
        s_load_blob = nullptr;
        s_load_blob_len = 0;
    } else if (!savestate_slot_path(slot, s_path, sizeof s_path)) {
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
    } else {
        ok = savestate_load_slot_file(slot, cpu, &k_load_gate, s_reason, sizeof s_reason);
        if (!ok && !s_pc_refused && !s_thread_refused)
            std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s (%s)\n", slot, value_shown(s_path).c_str(), s_reason);
        std::snprintf(error, k_error_size, "%s: %s", s_path, s_reason);
    }
    if (s_pc_refused)
        std::fprintf(stderr,
                     "savestate: LOAD FAILED slot %d \xE2\x80\x94 resume pc=0x%08X (null/undispatchable)%s: %s\n", slot,
                     s_refused_pc, blob ? " [blob]" : "", s_refused_why);
    if (s_thread_refused)
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d \xE2\x80\x94 %s%s\n", slot, s_refused_thread,
                     blob ? " [blob]" : "");
    // The gate's own words, without the file's name.
    if (s_pc_refused || s_thread_refused) std::snprintf(error, k_error_size, "%s", s_reason);
    if (!ok) {
        freeze_heartbeat_hold_end();
        load_failed(slot, error);
        return;
    }
    const double t_boot = now_ms();
    // These follow-ups work on the restored machine, so they come after the load, and they must be
    // done before the scheduler resumes.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    machine_marks_after_load();
    g_psx_overlay_capture.after_state_load();
    if (cd_boost_enabled()) cdrom_accelerate_after_savestate();
    s_load_completed = 1;
    finish(1, s_load_request, nullptr);
    g_state_frontend.savestate_loaded();
    const double t_front = now_ms();
    const uint32_t pc = cpu->pc;
    std::fprintf(stderr,
                 "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
                 slot, pc, t_boot - t0, t_front - t_boot, t_front - t0, blob ? " [blob]" : "");
    g_state_frontend.savestate_notify(1, slot, 1);
    // Ended by hand on each way out: resuming abandons this stack, so neither a destructor nor
    // code after the call would end the hold.
    freeze_heartbeat_hold_end();
    psx_sched_forget_return_thread();
    psx_scheduler_resume_at(pc);
}

// Replaces a save still waiting, since there is one place for each kind of request; the newer
// number then owns the outcome.
int queue_save(int slot) {
    if (!g_savestate_cfg.configured) {
        std::fputs("savestate: not configured\n", stderr);
        return 0;
    }
    if (slot < 0 || slot >= SAVESTATE_SLOTS) return 0;
    s_save_failed = 0;
    s_last_save_pc = 0;
    s_save_defer_slot = -1;
    s_save_pending = s_status_last_slot = slot;
    s_status_pending = 1;
    s_status_last_load = 0;
    s_save_request = ++s_request_count;
    return 1;
}

int queue_load(int slot) {
    if (!g_savestate_cfg.configured) {
        std::fputs("savestate: not configured\n", stderr);
        return 0;
    }
    if (slot < 0 || slot >= SAVESTATE_SLOTS) return 0;
    // Resuming after a load goes through the scheduler, so a load is refused at queueing when it
    // is off.
    if (!psx_hle_scheduler_enabled()) {
        std::fputs("savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load "
                   "states.\n",
                   stderr);
        return 0;
    }
    s_load_pending = s_status_last_slot = slot;
    s_load_failed = s_load_completed = 0;
    s_status_pending = 1;
    s_status_last_load = 1;
    s_load_request = ++s_request_count;
    return 1;
}

}  // namespace

int savestate_request_save(int slot) { return refused_by_netplay() ? 0 : queue_save(slot); }
int savestate_request_load(int slot) { return refused_by_netplay() ? 0 : queue_load(slot); }
// Skips the netplay refusal that the plain request makes; the other checks in queue_save still
// hold.
int savestate_request_save_protocol(int slot) { return queue_save(slot); }

int savestate_request_load_protocol(int slot) {
    int ok = queue_load(slot);
    if (ok) {
        // The slot's file is wanted now, so a blob still waiting is dropped; poll_load would
        // prefer it. A refused request leaves the blob in place.
        std::free(s_load_blob);
        s_load_blob = nullptr;
        s_load_blob_len = 0;
    }
    return ok;
}

// Queues a state held in memory. The bytes are copied, so the caller keeps its buffer and may free
// it on return.
int savestate_request_load_blob_protocol(const uint8_t* data, size_t len) {
    if (!g_savestate_cfg.configured) {
        std::fputs("savestate: load_blob \xE2\x80\x94 not configured\n", stderr);
        return 0;
    }
    if (!data || len == 0 || len > BOOT_STATE_MAX_BYTES) return 0;
    if (!psx_hle_scheduler_enabled()) {
        std::fputs("savestate: load_blob requires the HLE scheduler\n", stderr);
        return 0;
    }
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(len));
    if (!copy) {
        std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", len);
        return 0;
    }
    std::memcpy(copy, data, len);
    // The earlier blob goes after the new copy exists, so a failed malloc leaves a queued load
    // intact.
    std::free(s_load_blob);
    s_load_blob = copy;
    s_load_blob_len = len;
    s_load_failed = s_load_completed = 0;
    // Slot 0 just marks a load as queued, since -1 means none; poll_load picks the blob over the
    // slot's file. The front end is told slot 0.
    s_load_pending = 0;
    s_load_request = ++s_request_count;
    return 1;
}

int savestate_pending() { return s_save_pending >= 0 || s_load_pending >= 0; }

// No outcome is recorded: the generation and last result stay as they were, and the front end is
// not called.
void savestate_requests_drop() {
    s_save_pending = s_load_pending = s_save_defer_slot = -1;
    std::free(s_load_blob);
    s_load_blob = nullptr;
    s_load_blob_len = 0;
    s_status_pending = 0;
}

void savestate_poll(CPUState* cpu, uint32_t hint_pc) {
    if (s_save_pending < 0 && s_load_pending < 0) return;
    // Writing or restoring a state stops the game for as long as it takes: no
    // freeze. A load resumes the run loop elsewhere, so the stop ends first.
    freeze_heartbeat_hold_begin();
    // No save queued counts as done. A deferred save gives false and holds the load back, so a
    // load cannot replace the machine that was to be saved.
    const bool saved = s_save_pending < 0 || poll_save(cpu, hint_pc);
    freeze_heartbeat_hold_end();
    if (saved && s_load_pending >= 0) poll_load(cpu);
}

// Reads and clears, so an outcome is reported to one caller; a later call gives 0 until another
// load completes.
int savestate_take_load_completed() {
    int v = s_load_completed;
    s_load_completed = 0;
    return v;
}
int savestate_take_load_failed() {
    int v = s_load_failed;
    s_load_failed = 0;
    return v;
}
int savestate_take_save_failed() {
    int v = s_save_failed;
    s_save_failed = 0;
    return v;
}
uint32_t savestate_last_save_pc() { return s_last_save_pc; }

uint32_t savestate_last_request() { return s_request_count; }

// Writes the members without the enclosing braces, for the caller to place in an object. Returns
// the characters stored, not counting the terminator, or 0 on failure.
size_t savestate_status_json(char* out, size_t size) {
    if (!out || size == 0) return 0;
    int n = std::snprintf(out, size,
                          "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d,"
                          "\"last_request\":%u",
                          s_status_generation, s_status_pending, s_status_last_ok, s_status_last_load ? "load" : "save",
                          s_status_last_slot, s_status_last_request);
    // The error is added just when the first part fit whole, the last outcome failed and it left a
    // text.
    if (n >= 0 && static_cast<size_t>(n) < size && !s_status_last_ok && s_status_error[0]) {
        static char escaped[2 * sizeof s_status_error];
        diag_escape(escaped, sizeof escaped, s_status_error, 1);
        const int more = std::snprintf(out + n, size - static_cast<size_t>(n), ",\"last_error\":\"%s\"", escaped);
        n = more < 0 ? -1 : n + more;
    }
    if (n < 0) return 0;
    // snprintf reports the length it wanted: with size 100 and n 120 the buffer holds 99
    // characters, and that is returned.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}
