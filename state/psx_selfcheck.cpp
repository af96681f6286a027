// The rollback self-check's window: snapshot, record, then reload and replay
// (prime passes, then three counted ones) and judge. Reloads restart the run
// loop and abandon the caller's stack, so every bit of state is file-static
// and no frame on that path holds an object with a destructor.
#include "state/psx_selfcheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/frame_counters.h"
#include "core/idle_skip.h"
#include "core/interrupts.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "diag/freeze_heartbeat.h"
#include "exec/dirty_ram_interp.h"
#include "exec/fntrace.h"
#include "exec/ls_shadow.h"
#include "exec/psx_scheduler.h"
#include "exec/traps.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "overlays/overlay_loader.h"
#include "state/boot_state.h"
#include "state/input_hooks.h"
#include "state/netplay_inert.h"
#include "state/psx_selfcheck_internal.h"
#include "state/resume_point.h"
#include "state/savestate_queue.h"
#include "state/state_frontend.h"
#include "state/state_hooks.h"

namespace {

// Checks that replaying recorded input from one snapshot gives the same machine state every time,
// as a state machine driven from outside. psx_selfcheck_finish_frame counts frame boundaries,
// opens windows, records frames and judges replayed ones; psx_selfcheck_poll takes the snapshot
// between boundaries; psx_selfcheck_flush_load does the reload that starts a replay. A window then
// alternates between reload and replay until a verdict or an abort returns it to waiting.
// psx_selfcheck_init must run first. The phase values are ordered, because the query functions
// near the end compare them with >=, so a new phase has to be placed where those tests still hold.
enum Phase : int { SC_OFF = 0, SC_WAIT = 1, SC_SNAP_DUE = 2, SC_RECORD = 3, SC_LOAD_DUE = 4, SC_REPLAY = 5 };

SelfCheckSettings s_cfg{};
int s_phase = SC_OFF;
// s_boundary counts finished frames and is the clock for everything here: the next window, the
// deadlines and the index of a recorded frame are all derived from it. The first window opens at
// boundary 900 at the earliest.
uint32_t s_boundary = 0, s_next_window = 900, s_arm_deadline = 0, s_snap_boundary = 0;
uint32_t s_window_no = 0, s_windows_pass = 0, s_windows_fail = 0;

// The snapshot buffer is owned here: boot_state_save_buffer_raw fills in the pointer and length,
// and free_snapshot releases them. It must live through all the reloads of a window, since each
// pass starts from the same bytes.
uint8_t* s_blob = nullptr;
size_t s_blob_len = 0;
uint32_t s_snap_csv = 0;
uint64_t s_snap_host_frame = 0;
CPUState* s_cpu = nullptr;
// The host input the serial port held at the snapshot: the snapshot keeps the
// port's exchange but not the buttons and sticks the host feeds it.
PsxNetPad s_snap_input[2];
uint32_t s_bios_checksum = 0, s_entry_pc = 0;

// Pad input noted since the last boundary, one entry per pad. An entry whose valid field is 0 was
// not noted in that frame and is skipped when the input is fed back.
PsxNetPad s_staged[8];
// s_rec holds the live recording with its input. s_r1 holds the reference digests, which come from
// replay #1 at first and are overwritten by those of replay #2. The per-frame arrays have
// SC_MAX_SPAN entries, so the configured span must not exceed that.
SelfCheckFrameRecord s_rec[SC_MAX_SPAN], s_r1[SC_MAX_SPAN];
uint32_t s_r1_gpr[SC_MAX_SPAN][32];
uint64_t s_r1_cyc[SC_MAX_SPAN];
uint32_t s_r1_csv[SC_MAX_SPAN], s_r1_pc[SC_MAX_SPAN];

SelfCheckFrameRecord s_post_load_r1;
uint32_t s_post_gpr[32], s_post_pc = 0;
uint64_t s_post_cyc = 0, s_post_host_frame = 0;
int s_post_valid = 0;

// s_pass stays 0 during the prime passes and runs from 1 to 3 for the counted replays;
// s_replay_idx is the frame within the current pass.
uint32_t s_replay_idx = 0, s_pass = 0, s_prime_left = 0;
int s_warming = 0, s_load_after_present = 0;
// Three separate comparisons are counted: s_drift is recording against replay #1,
// s_cold_mismatches is #1 against #2, and s_mismatches is #2 against #3. Only the last decides the
// verdict; the other two are reported beside it.
uint32_t s_mismatches = 0, s_first_bad_idx = 0, s_cold_mismatches = 0, s_cold_first_idx = 0;
uint32_t s_drift = 0, s_drift_first_idx = 0;
char s_drift_parts[SC_PARTS_TEXT];
char s_drift_all_parts[SC_PARTS_TEXT];  // every part that drifted in any frame of replay #1

SelfCheckMash s_mash{};
// No 32-bit boundary widened to 64 bits can equal -1, so the first request after init draws a new
// word even at boundary 0.
int64_t s_mash_latched_boundary = -1;

void free_snapshot() {
    std::free(s_blob);
    s_blob = nullptr;
    s_blob_len = 0;
}

// Shared exit of a verdict and an abort: it drops the snapshot and lifts the overlay load freeze
// set when the window opened. The interval runs from the end of this window, not from its start:
// ending at boundary 1000 with an interval of 600 allows the next one from 1600.
void back_to_waiting() {
    free_snapshot();
    overlay_loader_set_load_freeze(0);
    s_load_after_present = 0;
    s_phase = SC_WAIT;
    s_next_window = s_boundary + s_cfg.interval;
}

// An aborted window stays in the count of opened windows but is added to neither passed nor
// failed, so those two need not sum to the first. The snapshot is gone afterwards, so a caller has
// to return without touching it.
void sc_abort(const char* reason) {
    std::fprintf(stderr, "vandrel: selfcheck win#%u aborted (%s)\n", s_window_no, reason);
    s_warming = 0;
    back_to_waiting();
}

// Only marks the reload as due; psx_selfcheck_flush_load carries it out. If that has not happened
// in time the window is given up: a request at boundary 1000 sets the deadline to 1010, and the
// abort comes at 1011.
void request_reload() {
    s_phase = SC_LOAD_DUE;
    s_load_after_present = 1;
    s_arm_deadline = s_boundary + 10;
}

void keep_snap_input() {
    for (int i = 0; i < 2; ++i) {
        uint8_t st[4];
        sio_get_pad_sticks(i, st);
        uint16_t buttons = static_cast<uint16_t>(sio_get_pad_buttons_slot(i));
        // The trailing 0 and 1 are the analog and valid fields. restore_snap_input reads neither;
        // it puts back only the buttons and sticks.
        s_snap_input[i] = PsxNetPad{buttons, st[0], st[1], st[2], st[3], 0, 1};
    }
}

// A game that reads its pad before the first replayed frame's input is fed
// must see what the live machine saw, not the last input of the previous pass.
void restore_snap_input() {
    for (int i = 0; i < 2; ++i) {
        const PsxNetPad& p = s_snap_input[i];
        sio_set_pad_state_slot(i, p.buttons);
        sio_set_pad_sticks(i, p.lx, p.ly, p.rx, p.ry);
    }
}

// Accepts a PC that the resume check does not refuse and that lies in the BIOS ROM or in main RAM
// above its first 4 KB. 0x80010000 masks to 0x00010000 and passes; 0x80000080, the exception
// vector, masks to 0x80 and does not. The ROM test uses the unmasked address, because 0xBFC00000
// masks to 0x1FC00000, far above the RAM limit.
bool snapshot_pc_ok(uint32_t pc) {
    if (savestate_resume_refusal(savestate_live_machine(), pc)) return false;
    uint32_t phys = pc & 0x1FFFFFFFu;
    return (pc >> 20) == 0xBFCu || (phys >= 0x1000u && phys <= 0x1FFFFFu);
}

// Clamps at 0, since the unsigned difference would wrap to a huge count once the deadline has
// passed.
uint64_t cycles_left(uint64_t until, uint64_t now) { return until > now ? until - now : 0; }

// A reload re-bases the CPU's interlocks (its restore sets them to charge
// nothing at the restored cycle) and drops the cooldown after a handler
// (its restore of the interrupt state clears it); neither is part of a
// snapshot. When the live machine has one of them running at the snapshot,
// replay #1 may run apart from the recording, and the line names the drift
// that explains:
// - an interlock: the restored CPU runs a few cycles ahead of the devices, so
//   what the guest starts in them (a counter reset, a drive command) is
//   timed that far apart: the clock, the root counters and the drive ("clk",
//   "tim", "cd"); and what the guest reads back from them in those cycles (a
//   drive's reply it polls for) can stand in its registers at a frame's end
//   ("cpu");
// - the cooldown: an interrupt pending or raised before it would have ended
//   is taken sooner, on another path, which can change any part ("all").
void note_rebased_timing(const CPUState* cpu) {
    const uint64_t now = psx_get_cycle_count();
    const uint32_t shadow = cpu->ld_stall[cpu->ld_timed_reg & 31u];
    const int load = cpu->ld_pending_reg != PSX_LD_NO_REG || cpu->ld_last_reg != PSX_LD_NO_REG;
    const uint64_t muldiv = cycles_left(cpu->muldiv_ready_cycle, now);
    const uint64_t gte = cycles_left(cpu->gte_ready_cycle, now);
    const uint64_t cooldown = cycles_left(post_exception_cooldown_until, now);
    // With nothing running at the snapshot no line is printed, so drift in such a window has no
    // explanation from here.
    if (!(shadow | load | muldiv | gte | cooldown)) return;
    std::fprintf(stderr,
                 "vandrel: selfcheck win#%u snap timing the reload re-bases: load_shadow=%u load_pending=%d "
                 "muldiv=%llu gte=%llu irq_cooldown=%llu; explains drift of %s\n",
                 s_window_no, shadow, load, static_cast<unsigned long long>(muldiv),
                 static_cast<unsigned long long>(gte), static_cast<unsigned long long>(cooldown),
                 cooldown ? "all" : "cpu,clk,tim,cd");
}

// The snapshot is taken only at the check's own resume point: the machine
// stands there, and the replays start there. Another candidate (the last
// check's PC, the return address) may lie behind the machine, and a replay
// from it runs code the recording did not run again. A check whose resume
// point cannot be a snapshot PC takes none; a later check of the window does.
void take_snapshot(CPUState* cpu, uint32_t hint) {
    if (!snapshot_pc_ok(hint)) return;
    const uint32_t pc = hint;
    // The PC is changed in a copy, so the live CPU goes on undisturbed while the snapshot starts
    // at the hinted address.
    CPUState copy = *cpu;
    copy.pc = pc;
    free_snapshot();
    if (!boot_state_save_buffer_raw(&copy, s_bios_checksum, s_entry_pc, &s_blob, &s_blob_len)) {
        sc_abort("snap save failed");
        return;
    }
    keep_snap_input();
    // Frame indexes count from here. A snapshot taken after boundary 900 makes the frame that ends
    // at boundary 901 the first recorded one.
    s_snap_boundary = s_boundary;
    // This count and the host frame count are kept beside the snapshot buffer, and sc_do_load puts
    // both back by hand after each restore.
    s_snap_csv = interrupts_get_cycles_since_vblank();
    s_snap_host_frame = s_frame_count;
    s_phase = SC_RECORD;
    std::fprintf(stderr, "vandrel: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu\n",
                 s_window_no, s_boundary, pc, s_blob_len, s_cfg.span, s_snap_csv,
                 static_cast<unsigned long long>(s_snap_host_frame));
    note_rebased_timing(cpu);
}

// Prints state around the reload before the restore changes it, so that passes can be told apart
// by what they started from. The pass shown is s_pass + 1, because sc_do_load raises the counter
// only later; prime passes show 0.
void print_load_line(const char* via) {
    KernelBlessStats kb{};
    psx_kernel_bless_stats(&kb);
    std::fprintf(stderr,
                 "vandrel: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
                 "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu "
                 "ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
                 s_window_no, s_warming ? 0 : static_cast<int>(s_pass + 1), via, g_dirty_safe_resume_pc,
                 psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
                 static_cast<unsigned long long>(psx_last_irq_check_cycle()),
                 static_cast<unsigned long long>(psx_interrupt_total_checks()),
                 static_cast<unsigned>(psx_interrupt_fast_maintenance()), g_dirty_ram_code_gen,
                 static_cast<unsigned long long>(g_guest_store_count), static_cast<unsigned long long>(trace_ring_total(g_irqctx_ring)),
                 g_ls_suppress_record, g_ls_mode, g_idle_skip_enabled, overlay_loader_registered_count(),
                 dirty_ram_text_diverged_pages(), static_cast<unsigned long long>(kb.blessed),
                 static_cast<unsigned long long>(kb.mismatched));
}

void reset_counters() {
    s_mismatches = s_first_bad_idx = s_cold_mismatches = s_cold_first_idx = 0;
    s_drift = s_drift_first_idx = 0;
    s_drift_parts[0] = '\0';
    s_drift_all_parts[0] = '\0';
    s_post_valid = 0;
}

// Digests right after a counted reload: replay #1 keeps them, later ones compare.
void post_load_check(CPUState* cpu, uint32_t pc) {
    SelfCheckFrameRecord now{};
    sc_frame_digests(cpu, &now);
    if (s_pass == 1) {
        s_post_load_r1 = now;
        std::memcpy(s_post_gpr, cpu->gpr, sizeof s_post_gpr);
        s_post_pc = cpu->pc;
        s_post_cyc = psx_cycle_count;
        s_post_host_frame = s_frame_count;
        s_post_valid = 1;
        std::fprintf(stderr,
                     "vandrel: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x "
                     "cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                     s_window_no, pc, s_cfg.span, now.core.total, now.core.ram, now.core.cpu, now.core.clk,
                     static_cast<unsigned long long>(s_post_cyc), static_cast<unsigned long long>(s_post_host_frame),
                     overlay_loader_registered_count(), overlay_loader_load_frozen());
        return;
    }
    char parts[SC_PARTS_TEXT];
    int n = sc_diff_parts(s_post_load_r1, now, parts, sizeof parts);
    const SelfCheckFrameRecord& ref = s_post_load_r1;
    std::fprintf(stderr,
                 "vandrel: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
                 "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
                 s_window_no, static_cast<int>(s_pass), pc, s_cfg.span, n ? "MISMATCH" : "MATCH", n ? parts : "-",
                 ref.core.total, now.core.total, ref.core.ram, now.core.ram, ref.core.cpu, now.core.cpu, ref.core.clk,
                 now.core.clk, static_cast<unsigned long long>(s_post_cyc),
                 static_cast<unsigned long long>(psx_cycle_count), static_cast<unsigned long long>(s_post_host_frame),
                 static_cast<unsigned long long>(s_frame_count), overlay_loader_registered_count(),
                 overlay_loader_load_frozen());
    char label[48];
    if (n) {
        std::snprintf(label, sizeof label, "win#%u post_load", s_window_no);
        sc_dump_gpr_diff(s_post_gpr, cpu, label);
    } else if (std::memcmp(s_post_gpr, cpu->gpr, sizeof s_post_gpr) != 0) {
        std::snprintf(label, sizeof label, "win#%u post_load_gpr", s_window_no);
        sc_dump_gpr_diff(s_post_gpr, cpu, label);
    }
    if (cpu->pc != s_post_pc)
        std::fprintf(stderr, "vandrel: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window_no, s_post_pc,
                     cpu->pc);
}

// Restores the snapshot, puts back what it does not carry, sets up the pass and restarts the run
// loop. If the restore fails, the window is aborted and the function returns normally; otherwise
// the scheduler call at the end abandons this stack.
void sc_do_load(CPUState* cpu, const char* via) {
    s_load_after_present = 0;
    print_load_line(via);
    if (!boot_state_load_buffer(s_blob, s_blob_len, s_bios_checksum, s_entry_pc, cpu)) {
        sc_abort("snap load failed");
        return;
    }
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    interrupts_set_cycles_since_vblank(s_snap_csv);
    restore_snap_input();
    // The host frame count goes back with the snapshot: a window to start again, not a freeze.
    freeze_heartbeat_hold_begin();
    s_frame_count = s_snap_host_frame;
    freeze_heartbeat_hold_end();
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    g_state_frontend.rb_snap_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s_replay_idx = 0;
    uint32_t pc = cpu->pc;
    if (s_warming) {
        s_phase = SC_REPLAY;
        std::fprintf(stderr, "vandrel: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window_no,
                     pc, s_cfg.span, via);
    } else {
        // The counters are cleared once per window, before the first counted replay, so that the
        // verdict can add up what all three found. s_pass must be raised before post_load_check,
        // which uses it to choose between keeping and comparing.
        if (s_pass == 0) reset_counters();
        ++s_pass;
        s_phase = SC_REPLAY;
        post_load_check(cpu, pc);
    }
    // Has to stay last: control does not come back here, so anything the new pass needs must
    // already be stored in the file's statics.
    psx_scheduler_resume_at(pc);
}

void feed_recorded_input(const SelfCheckFrameRecord& rec) {
    for (int i = 0; i < 8; ++i) {
        const PsxNetPad& p = rec.pads[i];
        if (!p.valid) continue;
        if (sio_pad_on_multitap(i)) sio_set_pad_config_capable(i, 0);
        sio_set_pad_state_slot(i, p.buttons);
        sio_set_pad_sticks(i, p.lx, p.ly, p.rx, p.ry);
        sio_request_pad_type(i, p.analog != 0);
    }
}

// Stores frame k of the current replay as the reference for the next one. The pads are copied from
// the recording, which is where the fed input came from.
void keep_reference(uint32_t k, const SelfCheckFrameRecord& now) {
    s_r1[k] = now;
    std::memcpy(s_r1[k].pads, s_rec[k].pads, sizeof s_r1[k].pads);
    std::memcpy(s_r1_gpr[k], s_cpu->gpr, sizeof s_r1_gpr[k]);
    s_r1_cyc[k] = psx_cycle_count;
    s_r1_csv[k] = interrupts_get_cycles_since_vblank();
    s_r1_pc[k] = s_cpu->pc;
}

// The pass number chooses the comparison. Replay #1 is held against the live recording and becomes
// the reference, #2 is held against #1 and replaces it, and #3 is held against #2. The last pair
// both follow an earlier counted replay, which is why the verdict calls it warm.
void compare_replay_frame(uint32_t k, const SelfCheckFrameRecord& now) {
    char parts[SC_PARTS_TEXT];
    char label[48];
    if (s_pass == 1) {
        keep_reference(k, now);
        if (sc_diff_parts(s_rec[k], now, parts, sizeof parts)) {
            // Counts every drifting frame but keeps the index and parts of the first alone; the
            // merged list gathers the parts of them all.
            if (s_drift++ == 0) {
                s_drift_first_idx = k;
                std::snprintf(s_drift_parts, sizeof s_drift_parts, "%s", parts);
            }
            sc_merge_parts(s_drift_all_parts, sizeof s_drift_all_parts, parts);
        }
    } else if (s_pass == 2) {
        // The counter is raised only when the digests differ, because && skips its right side
        // otherwise. Every differing frame is therefore counted, while the log lines are written
        // for the first one only.
        if (sc_diff_parts(s_r1[k], now, parts, sizeof parts) && s_cold_mismatches++ == 0) {
            s_cold_first_idx = k;
            std::fprintf(stderr, "vandrel: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window_no, k,
                         parts, s_r1_pc[k], s_cpu->pc);
            std::snprintf(label, sizeof label, "win#%u cold idx=%u", s_window_no, k);
            sc_dump_gpr_diff(s_r1_gpr[k], s_cpu, label);
            interrupts_log_last_vblank_irqctx(label);
        }
        keep_reference(k, now);  // replay #2 becomes the reference for #3
    } else if (sc_diff_parts(s_r1[k], now, parts, sizeof parts)) {
        const SelfCheckFrameRecord& ref = s_r1[k];
        if (s_mismatches++ == 0) s_first_bad_idx = k;
        uint64_t cyc = psx_cycle_count;
        // Each diverging frame gets this line. d_cyc is an unsigned difference read as signed, so
        // a replay that stands at cycle 100 where the reference stood at 103 shows -3.
        std::fprintf(stderr,
                     "vandrel: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
                     "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
                     "host_f=%llu raw_pc=%08x/%08x\n",
                     s_window_no, k, parts, ref.core.total, now.core.total, ref.core.ram, now.core.ram, ref.core.cpu,
                     now.core.cpu, ref.core.clk, now.core.clk, ref.av, now.av, ref.cd, now.cd, ref.sio.part[3],
                     now.sio.part[3], static_cast<unsigned long long>(s_r1_cyc[k]),
                     static_cast<unsigned long long>(cyc), static_cast<long long>(cyc - s_r1_cyc[k]), s_r1_csv[k],
                     interrupts_get_cycles_since_vblank(), static_cast<unsigned long long>(s_frame_count), s_r1_pc[k],
                     s_cpu->pc);
        // Registers and interrupt context are dumped for the first diverging frame only, as later
        // ones may merely follow from it.
        if (s_mismatches == 1) {
            std::snprintf(label, sizeof label, "win#%u idx=%u", s_window_no, k);
            sc_dump_gpr_diff(s_r1_gpr[k], s_cpu, label);
            interrupts_log_last_vblank_irqctx(label);
        }
    }
}

void verdict() {
    uint32_t span = s_cfg.span;
    char drift[200];
    if (s_drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, span,
                      s_drift_first_idx, s_drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", span);
    // The verdict names the first drifting frame's parts; a judge of the
    // window needs those of every frame.
    if (s_drift)
        std::fprintf(stderr, "vandrel: selfcheck win#%u restore-drift parts of all frames: %s\n", s_window_no,
                     s_drift_all_parts);
    // Cold mismatches and restore drift do not fail a window; one differing frame between replays
    // #2 and #3 does.
    if (s_mismatches > 0) {
        ++s_windows_fail;
        std::fprintf(stderr,
                     "vandrel: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                     "cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                     s_window_no, s_mismatches, span, s_first_bad_idx, s_cold_mismatches, span, s_cold_first_idx,
                     drift, s_windows_pass, s_windows_fail);
    } else {
        ++s_windows_pass;
        std::fprintf(stderr,
                     "vandrel: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                     "(pass=%u fail=%u)",
                     s_window_no, span, span, s_cold_mismatches, span, drift, s_windows_pass, s_windows_fail);
    }
    if (s_cfg.mash) std::fprintf(stderr, " mash_edges=%u", s_mash.edges);
    // The verdict texts carry no newline, so that the mash count can still join the same line.
    std::fputc('\n', stderr);
    back_to_waiting();
}

// Chooses what follows a finished pass. With prime = 2 the first pass leaves 1, the second leaves
// 0 and ends the priming, and three counted replays follow: five reloads in all. The test for 0
// before the decrement keeps the unsigned counter from wrapping.
void end_of_pass() {
    if (s_warming) {
        if (s_prime_left == 0 || --s_prime_left == 0) {
            std::fprintf(stderr, "vandrel: selfcheck win#%u ambient-prime done \xE2\x80\x94 starting counted resims\n",
                         s_window_no);
            s_warming = 0;
            s_pass = 0;
        } else {
            std::fprintf(stderr, "vandrel: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window_no,
                         s_prime_left);
        }
        request_reload();
        return;
    }
    if (s_pass == 1 && s_cfg.fault) {
        uint32_t idx = s_cfg.span / 2;
        s_r1[idx].core.ram ^= 1u;
        std::fprintf(stderr, "vandrel: selfcheck win#%u fault injected idx=%u\n", s_window_no, idx);
    }
    if (s_pass < 3) request_reload();
    else verdict();
}

// Handles the end of one replayed frame. The input goes in before the digests are taken, since in
// the recording the pads had been noted before that frame was digested; the guest therefore runs
// with it from the next frame on. Prime passes feed input too but compare nothing.
void replay_frame() {
    feed_recorded_input(s_rec[s_replay_idx]);
    SelfCheckFrameRecord now{};
    sc_frame_digests(s_cpu, &now);
    if (!s_warming) compare_replay_frame(s_replay_idx, now);
    if (++s_replay_idx >= s_cfg.span) end_of_pass();
}

void record_frame() {
    uint32_t n = s_boundary - s_snap_boundary;
    // Frames 1 to span go to entries 0 to span - 1. If n were 0, n - 1 would wrap to the largest
    // value and the test would keep it out of the array.
    if (n - 1 < s_cfg.span) {
        SelfCheckFrameRecord& rec = s_rec[n - 1];
        std::memcpy(rec.pads, s_staged, sizeof rec.pads);
        sc_frame_digests(s_cpu, &rec);
    }
    // Cleared after every frame, so a pad that is not noted in the next one is recorded as absent
    // rather than with old input.
    std::memset(s_staged, 0, sizeof s_staged);
    if (n >= s_cfg.span) {
        s_pass = 0;
        s_prime_left = s_cfg.prime;
        // With no prime passes configured, the first reload already starts counted replay #1.
        s_warming = s_cfg.prime != 0;
        request_reload();
    }
}

}  // namespace

void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    sc_read_settings(&s_cfg);
    if (!s_cfg.enabled) return;
    // Reloads restart the run loop through this scheduler, so without it the check returns before
    // it enters the waiting phase.
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "vandrel: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    s_cpu = cpu;
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    s_mash = SelfCheckMash{s_cfg.mash_rate, s_cfg.mash_seed, 0xFFFF, 0, 0};
    s_mash_latched_boundary = -1;
    // A run starts counting frames and windows afresh.
    free_snapshot();
    s_boundary = s_arm_deadline = s_snap_boundary = 0;
    s_window_no = s_windows_pass = s_windows_fail = 0;
    s_warming = s_load_after_present = 0;
    int idle_skip_was_on = psx_idle_skip_is_enabled();  // asked before the check counts as running
    s_phase = SC_WAIT;
    s_next_window = 900;
    if (idle_skip_was_on) {
        g_idle_skip_enabled = 0;
        std::fprintf(stderr, "vandrel: selfcheck \xE2\x80\x94 idle_skip forced off\n");
    }
    std::fprintf(stderr, "vandrel: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
                 s_cfg.interval, s_cfg.span, s_cfg.fault, s_cfg.prime, s_cfg.mash, s_cfg.mash_rate, s_cfg.mash_seed);
}

// Each pointer may be null when the caller does not want that count.
void psx_selfcheck_window_counts(uint32_t* opened, uint32_t* passed, uint32_t* failed) {
    if (opened) *opened = s_window_no;
    if (passed) *passed = s_windows_pass;
    if (failed) *failed = s_windows_fail;
}

// These queries differ only in the phase from which they answer yes. Presents are deferred from
// the moment a snapshot is due, input is locked from the recording on, and replay input applies
// from the first requested reload. psx_selfcheck_resim_active is also true while recording, before
// anything is replayed.
int psx_selfcheck_enabled() { return s_phase != SC_OFF; }
int psx_selfcheck_defer_present() { return s_phase >= SC_SNAP_DUE; }
int psx_selfcheck_resim_active() { return s_phase >= SC_RECORD; }
int psx_selfcheck_input_locked() { return s_phase >= SC_RECORD; }
int psx_selfcheck_replay_input() { return s_phase >= SC_LOAD_DUE; }

// Input is accepted while the snapshot is still due as well, because the snapshot may fall in the
// middle of a frame, and input noted earlier in that frame belongs to the first recorded entry. A
// pad number outside 0 to 7 is ignored.
void psx_selfcheck_note_pad(int pad, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int analog) {
    if (s_phase != SC_SNAP_DUE && s_phase != SC_RECORD) return;
    if (pad < 0 || pad > 7) return;
    s_staged[pad] = PsxNetPad{buttons, lx, ly, rx, ry, static_cast<uint8_t>(analog ? 1 : 0), 1};
}

// Supplies generated buttons, one word per boundary: repeated calls within a frame get the same
// word. It returns 0 and leaves the buttons alone once a reload is due, because from then on the
// recorded input is what has to be played.
int psx_selfcheck_mash_override(uint16_t* buttons) {
    if (!s_cfg.mash || !buttons || s_phase == SC_OFF || s_phase >= SC_LOAD_DUE) return 0;
    if (static_cast<int64_t>(s_boundary) != s_mash_latched_boundary) {
        s_mash_latched_boundary = s_boundary;
        sc_mash_next_frame(&s_mash);
    }
    *buttons = s_mash.word;
    return 1;
}

// Call once at the end of each host frame; the boundary is advanced before the phase is handled,
// so the code below sees the number of the frame just finished.
void psx_selfcheck_finish_frame(int blocker) {
    if (s_phase == SC_OFF) return;
    // Netplay ends the check for good: the phase goes to off, and only another psx_selfcheck_init
    // starts it again.
    if (psx_netplay_active()) {
        std::fprintf(stderr, "vandrel: selfcheck off (netplay active)\n");
        free_snapshot();
        overlay_loader_set_load_freeze(0);
        s_phase = SC_OFF;
        return;
    }
    if (s_phase == SC_REPLAY) psx_scheduler_top_level_resume_clear();
    ++s_boundary;
    switch (s_phase) {
    case SC_WAIT:
        // A window that cannot open now is postponed, not skipped, as the conditions are tested
        // again at every later boundary.
        if (s_boundary >= s_next_window && !blocker && fntrace_is_game_started() && !gpu_display_is_depth24() &&
            !savestate_pending()) {
            ++s_window_no;
            std::memset(s_staged, 0, sizeof s_staged);
            overlay_loader_set_load_freeze(1);
            s_phase = SC_SNAP_DUE;
            s_arm_deadline = s_boundary + 10;
        }
        break;
    case SC_SNAP_DUE:
        // No snapshot was taken during the frame just ended, so its input is dropped and the first
        // recorded entry holds only the frame the snapshot falls in.
        std::memset(s_staged, 0, sizeof s_staged);
        if (s_boundary > s_arm_deadline) sc_abort("no BB-edge save opportunity");
        break;
    case SC_RECORD:
        // A queued user save or load takes precedence. The window is dropped before this frame is
        // stored, because such a request could change the machine under the recording.
        if (savestate_pending()) sc_abort("user savestate during record");
        else record_frame();
        break;
    case SC_LOAD_DUE:
        if (s_boundary > s_arm_deadline) sc_abort("no BB-edge load opportunity");
        break;
    case SC_REPLAY:
        if (savestate_pending()) sc_abort("user savestate during replay");
        else replay_frame();
        break;
    default: break;
    }
}

// Does nothing unless a reload is due. When one succeeds, this call does not return to its caller,
// so the caller must have finished its own work for the frame.
void psx_selfcheck_flush_load() {
    if (s_phase != SC_LOAD_DUE || !s_load_after_present || psx_netplay_active()) return;
    if (!s_blob) sc_abort("no snap blob");
    else if (!s_cpu) sc_abort("load with null cpu");
    else sc_do_load(s_cpu, "present");
}

// Called with the CPU at a resume point, given in hint_pc. While a snapshot is due, each call is
// another chance to take it until the deadline passes.
void psx_selfcheck_poll(CPUState* cpu, uint32_t hint_pc) {
    if (!cpu || psx_netplay_active()) return;
    if (s_phase == SC_SNAP_DUE) {
        take_snapshot(cpu, hint_pc);
    } else if (s_phase == SC_LOAD_DUE && !s_load_after_present) {
        if (!s_blob) sc_abort("no snap blob");
        else sc_do_load(cpu, "poll");
    }
}
