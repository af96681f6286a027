#include "exec/fntrace.h"

#include "core/memory.h"
#include "disc/cdrom.h"
#include "state/state_hooks.h"

static int s_game_started = 0;

int fntrace_is_game_started() { return s_game_started; }

void fntrace_mark_game_started(CPUState* ctx) {
    if (s_game_started) return;
    s_game_started = 1;
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    boot_state_trigger_capture(ctx);
}

// Game-start detection is not built yet.
void fntrace_maybe_mark_game_started(CPUState*, uint32_t) {}
