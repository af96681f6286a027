// The run: the program's start-up, the run loop, the budgets checked at every
// VBlank after the program's host frame, and the reports at the end. A budget
// spent inside the guest ends the process from the VBlank callback (ordered
// shut-down, then exit), as closing the window does in the program, so no guest
// state is unwound or faked; a fatal stop reports through an exit handler.
#include <cstdio>
#include <cstdlib>

#include "app/value_check.h"
#include "app/shutdown.h"
#include "app/startup_internal.h"
#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/psx_scheduler.h"
#include "gpu/gpu.h"
#include "host/audio/audio_trace.h"
#include "overlays/overlay_loader.h"
#include "platform/file_atomic.h"
#include "platform/value_text.h"
#include "state/savestate.h"
#include "tools/guestrun/guestrun.h"
#include "tools/guestrun/guestrun_internal.h"
#include "video/host_frame.h"

enum RunState : int { RUN_IDLE = 0, RUN_RUNNING, RUN_DONE };

static GuestRunOptions s_opts;
static int s_state = RUN_IDLE;
static uint64_t s_vblanks = 0;
static uint64_t s_resume_frame = 0;
static bool s_thread_save_armed = false;   // from the VBlank save_at on
static bool s_thread_save_queued = false;  // requested, not yet carried out

// The BIOS thread the guest runs in: 0 when the kernel has no thread table
// yet, else the current TCB's index in the table (0 = the boot thread).
static int current_thread(CPUState* ctx, uint32_t* tcb) {
    *tcb = psx_sched_current_tcb(ctx);
    if (!psx_sched_tcb_valid(ctx, *tcb)) return 0;
    return static_cast<int>((*tcb - ctx->mem_read_word(PSX_KT_TCB_ARRAY)) / PSX_TCB_SIZE);
}

// The save-state poll of the interrupt checks, with the armed save requested
// at the first one that finds a thread other than the boot thread current.
// The run reports the thread the save then landed in.
static void poll_in_thread(CPUState* ctx, uint32_t pc) {
    uint32_t tcb = 0;
    if (s_thread_save_armed && current_thread(ctx, &tcb) > 0 && savestate_request_save(0)) {
        s_thread_save_armed = false;
        s_thread_save_queued = true;
        std::fprintf(stderr, "guestrun: save requested in thread TCB 0x%08X at VBlank %llu\n", tcb,
                     static_cast<unsigned long long>(s_vblanks));
    }
    savestate_poll(ctx, pc);
    if (s_thread_save_queued && !savestate_pending()) {
        s_thread_save_queued = false;
        const int thread = current_thread(ctx, &tcb);
        std::fprintf(stderr, "guestrun: save landed in thread %d (TCB 0x%08X) at VBlank %llu\n", thread, tcb,
                     static_cast<unsigned long long>(s_vblanks));
        if (!s_opts.resume_frame) s_resume_frame = s_vblanks;
    }
}

// What the runner writes is read by whoever started it: nothing waits for the disk.
static bool write_file(const std::string& path, const void* data, size_t size, const char* what) {
    if (path.empty()) return true;
    if (platform_write_file_replace(path.c_str(), data, size, PLATFORM_FLUSH_NONE)) return true;
    std::fprintf(stderr, "guestrun: cannot write the %s to %s\n", what, value_shown(path).c_str());
    return false;
}

// Dumps and the summary; false when one of them could not be written.
static bool report(GuestRunEnd end) {
    s_state = RUN_DONE;
    bool ok = write_file(s_opts.dump_ram_path, memory_get_ram_ptr(), PSX_RAM_SIZE, "RAM dump");
    ok = write_file(s_opts.dump_vram_path, gpu_get_vram(), gpu_get_vram_bytes(), "VRAM dump") && ok;
    if (!s_opts.dump_audio_path.empty() &&
        audio_trace_dump_wav(AUDIO_TAP_SPU_OUT, s_opts.dump_audio_path.c_str(), -1, 0) < 0) {
        std::fprintf(stderr, "guestrun: cannot write the sound dump to %s%s\n",
                     value_shown(s_opts.dump_audio_path).c_str(),
                     audio_trace_tap_total(AUDIO_TAP_SPU_OUT) ? "" : " (the sound chip mixed nothing)");
        ok = false;
    }
    std::string json = guestrun_summary_json(end, s_vblanks);
    ok = write_file(s_opts.summary_path, json.data(), json.size(), "summary") && ok;
    std::fputs(json.c_str(), stdout);
    std::fflush(stdout);
    std::fflush(stderr);
    return ok;
}

static void finish_in_guest(GuestRunEnd end) {
    const bool ok = report(end);
    shutdown_runtime();
    std::exit(ok ? GUESTRUN_EXIT_OK : GUESTRUN_EXIT_FATAL);
}

// The program's host frame, then the budgets.
static void on_vblank() {
    sdl_vblank_present();
    ++s_vblanks;
    // The first VBlank after a load follows the one after which the state was taken.
    if (savestate_take_load_completed()) s_frame_count = s_vblanks = s_resume_frame + 1;
    if (s_opts.save_at && s_vblanks == s_opts.save_at) {
        if (s_opts.save_in_thread)
            s_thread_save_armed = true;
        else
            savestate_request_save(0);
    }
    if (s_opts.load_at && s_vblanks == s_opts.load_at) {
        savestate_request_load(0);
        s_opts.load_at = 0;
    }
    if (s_opts.frames && s_vblanks >= s_opts.frames) finish_in_guest(GUESTRUN_END_FRAMES);
    if (s_opts.max_cycles && psx_get_cycle_count() >= s_opts.max_cycles) finish_in_guest(GUESTRUN_END_MAX_CYCLES);
}

// The fatal halt exits the process; what the run did so far is still reported.
static void on_exit() {
    if (s_state == RUN_RUNNING) report(GUESTRUN_END_FATAL);
}

int guestrun_main(int argc, char** argv) {
    // The PSX_ variables apply as in the program: checked before any reads them.
    value_check_environment();
    std::string error;
    if (!guestrun_parse_args(argc, argv, &s_opts, &error)) {
        std::fprintf(stderr, "guestrun: %s\n%s", error.c_str(), k_guestrun_usage);
        return GUESTRUN_EXIT_USAGE;
    }
    const PsxBiosBackend* backend = guestrun_match_bios(s_opts.bios_path.c_str(), &error);
    if (!backend) {
        std::fprintf(stderr, "guestrun: %s\n", error.c_str());
        return GUESTRUN_EXIT_USAGE;
    }
    // The game: the side-loaded executable, else the one the disc boots.
    Vandrel::PS1Executable exe;
    bool side_load = !s_opts.exe_path.empty(), have_game = side_load;
    if (side_load && !guestrun_read_exe(s_opts.exe_path.c_str(), &exe, &error)) {
        std::fprintf(stderr, "guestrun: %s\n", error.c_str());
        return GUESTRUN_EXIT_USAGE;
    }
    Vandrel::PS1Executable disc_exe;
    bool disc_boots = false;
    if (!s_opts.disc_path.empty() && !guestrun_read_disc(s_opts.disc_path.c_str(), &disc_exe, &disc_boots, &error)) {
        std::fprintf(stderr, "guestrun: %s\n", error.c_str());
        return GUESTRUN_EXIT_USAGE;
    }
    if (!have_game && disc_boots) {
        exe = std::move(disc_exe);
        have_game = true;
    }
    // As in the program: the exit handlers' report reads the CPU record after
    // this frame has returned.
    static CPUState s_ctx;
    guestrun_boot(&s_ctx, s_opts.bios_path.c_str(), backend, have_game ? &exe : nullptr, side_load,
                  s_opts.disc_path.empty() ? nullptr : s_opts.disc_path.c_str(), on_vblank,
                  s_opts.state_dir.empty() ? nullptr : s_opts.state_dir.c_str());
    s_resume_frame = s_opts.resume_frame ? s_opts.resume_frame : s_opts.save_at;
    if (s_opts.save_in_thread) psx_irq_set_savestate_poll(poll_in_thread);
    std::atexit(on_exit);
    if (!s_opts.overlay_cache.empty())
        overlay_loader_init(s_opts.overlay_cache.c_str(), GUESTRUN_OVERLAY_GAME_ID, GUESTRUN_OVERLAY_CONFIG_HASH);
    s_state = RUN_RUNNING;
    int r = psx_scheduler_run(&s_ctx);
    GuestRunEnd end = GUESTRUN_END_RETURNED;
    if (r == SCHED_ESC_LOBBY || psx_return_to_lobby_requested()) {
        end = GUESTRUN_END_LOBBY;
        psx_clear_return_to_lobby();
    }
    startup_report_run_end(s_ctx);
    const bool ok = report(end);
    shutdown_after_run();
    return ok ? GUESTRUN_EXIT_OK : GUESTRUN_EXIT_FATAL;
}
