// The entry: start-up phases in order, the run, and the end after the run
// loop returned.
#include <cstdio>

#include "app/command_line.h"
#include "app/exit_trace.h"
#include "app/run_report.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "app/startup_internal.h"
#include "app/value_check.h"
#include "core/cpu_state.h"
#include "diag/crash_trace.h"
#include "exec/dirty_ram_interp.h"
#include "exec/precise_slice.h"
#include "exec/psx_scheduler.h"
#include "platform/psx_env.h"
#include "video/host_frame.h"

namespace {

// The guest CPU lives as long as the process: the exit handlers' crash trace
// and the debug server still read it after SDL_main has returned.
CPUState s_ctx;

// Line-buffered standard streams with buffers of their own.
void line_buffer_streams() {
    static char s_out[512], s_err[512];
    std::setvbuf(stdout, s_out, _IOLBF, sizeof s_out);
    std::setvbuf(stderr, s_err, _IOLBF, sizeof s_err);
}

}  // namespace

bool startup_stop_point() {
    psx_soft_exit_poll();
    return true;
}

void startup_report_run_end(const CPUState& ctx) {
    write_exit_trace(ctx);
    if (psx_env_rule_eval(psx_env_get("PSX_EXIT_HALT"), PSX_ENV_ON_WHEN_SET))
        crash_trace_run_end_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)",
                                 ctx.pc);
    std::printf("vandrel runtime: execution completed, PC=0x%08X\n", ctx.pc);
    std::printf("vandrel runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
                "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                static_cast<unsigned long long>(g_slice_fired), static_cast<unsigned long long>(g_slice_irq_taken),
                static_cast<unsigned long long>(g_dirty_ram_insns_run), g_slice_exit_pc,
                static_cast<unsigned>(g_slice_exit_reason), g_slice_exit_iter,
                static_cast<unsigned>(g_slice_exit_dispatchable), static_cast<unsigned>(g_slice_exit_dirty),
                static_cast<unsigned>(g_slice_exit_in_text), static_cast<unsigned>(g_slice_exit_want));
}

extern "C" int SDL_main(int argc, char** argv) {
    line_buffer_streams();
    if (launch_command_line_asks_help(argc, argv)) {
        print_launch_usage();
        return 0;
    }
    std::fputs("vandrel: main() entered\n", stderr);
    std::fflush(stderr);
    // Before any feature reads its variable: a value refused here is named
    // once and every reader then finds the variable unset.
    value_check_environment();
    psx_crash_trace_install_handlers();
    Startup s;
    s.argc = argc;
    s.argv = argv;
    s.argv0 = argc > 0 && argv[0] ? argv[0] : "";
    // A stop asked for meanwhile is taken between the phases (and between the
    // steps of the longest one), and before a phase that failed ends the run.
    const bool started = startup_configure(&s) && startup_stop_point() && startup_resolve(&s) &&
                         startup_stop_point() && startup_load_bios(s.bios) && startup_stop_point() &&
                         startup_init_machine(&s) && startup_stop_point() &&
                         startup_start_host(&s, sdl_vblank_present) && startup_stop_point();
    if (!started) {
        startup_stop_point();
        return 1;
    }
    psx_soft_exit_guest_started();
    run_report_begin();
    startup_prepare_guest(&s, &s_ctx);
    psx_scheduler_run(&s_ctx);
    startup_report_run_end(s_ctx);
    shutdown_after_run();
    return 0;
}
