// The points a machine state may resume at (see resume_point.h).
#include "state/resume_point.h"

#include <cstdio>

#include "core/memory.h"
#include "exec/dirty_ram_interp.h"
#include "exec/fntrace.h"
#include "exec/psx_scheduler.h"

ResumeMachine savestate_live_machine() { return ResumeMachine{psx_dispatch_live_view(), fntrace_is_game_started()}; }

namespace {

// Why the run, going on from pc word by word, reaches a word where nothing can
// run before its first jump or branch and that one's delay slot, or null. It
// stops too where another back-end than the modified-RAM dispatch takes a
// word (a compiled function, a stub): that one's own course is the guest's.
// A mirror runs as the RAM it mirrors, so each step goes on from the word
// after the home of the last: past the last word of RAM, its first mirror.
const char* straight_line_refusal(const ResumeMachine& m, uint32_t pc) {
    static char why[200];
    PsxDispatchDecision d = psx_dispatch_decide(m.view, pc);
    // Round all of RAM without a jump, the run goes on for ever: every word of
    // it runs.
    for (uint32_t words = 0; d.by == PSX_RUN_MODIFIED_RAM && words < PSX_RAM_SIZE / 4; ++words) {
        const bool transfers = interp_word_transfers(psx_dispatch_view_word(m.view, d.home));
        const uint32_t at = d.home + 4;
        d = psx_dispatch_decide(m.view, at);
        if (d.why) {
            std::snprintf(why, sizeof why, "it runs straight on into 0x%08X, %s", at, d.why);
            return why;
        }
        if (transfers) break;  // the delay slot runs; where the jump or branch goes is the guest's
    }
    return nullptr;
}

}  // namespace

const char* savestate_resume_refusal(const ResumeMachine& m, uint32_t pc) {
    if (const char* why = psx_dispatch_refusal(m.view, pc)) return why;
    // A mirror resumes as the RAM it mirrors, and so is what it stands for.
    const uint32_t home = psx_dispatch_home(pc), phys = home & 0x1FFFFFFFu;
    if (phys == 0 || phys == 0x80u || phys == 0x1FC00180u) return "an exception vector, entered only by a delivery";
    // The ROM's code is the boot's, which hands over to the game for good.
    if (phys >= 0x1FC00000u && m.game_started == 1) return "in the BIOS ROM, whose boot a started game has left";
    return straight_line_refusal(m, pc);
}

namespace {

struct StuckThread {
    const ResumeMachine* machine;
    uint32_t pc;
    const char* why;
};

int thread_cannot_resume(uint32_t, uint32_t pc, void* env) {
    StuckThread* stuck = static_cast<StuckThread*>(env);
    stuck->pc = pc;
    stuck->why = savestate_resume_refusal(*stuck->machine, pc);
    return stuck->why != nullptr;
}

}  // namespace

int savestate_threads_refusal(const ResumeMachine& m, char* why, size_t why_size) {
    StuckThread stuck{&m, 0, nullptr};
    const uint32_t tcb = psx_sched_find_waiting_thread(m.view, thread_cannot_resume, &stuck);
    if (!tcb) return 0;
    std::snprintf(why, why_size, "the waiting thread of TCB 0x%08X resumes at 0x%08X, where nothing can run (%s)", tcb,
                  stuck.pc, stuck.why);
    return 1;
}
