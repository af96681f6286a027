// The points a machine state may resume at (see resume_point.h).
#include "state/resume_point.h"

#include <cstdio>

#include "core/memory.h"
#include "exec/dirty_ram_interp.h"
#include "exec/fntrace.h"
#include "exec/psx_scheduler.h"

ResumeMachine savestate_live_machine() { return ResumeMachine{psx_dispatch_live_view(), fntrace_is_game_started()}; }

const char* savestate_resume_refusal(const ResumeMachine& m, uint32_t pc) {
    if (const char* why = psx_dispatch_refusal(m.view, pc)) return why;
    // A mirror resumes as the RAM it mirrors, and so is what it stands for.
    const uint32_t home = psx_dispatch_home(pc), phys = home & 0x1FFFFFFFu;
    if (phys == 0 || phys == 0x80u || phys == 0x1FC00180u) return "an exception vector, entered only by a delivery";
    // Past the last word, flow that is not a jump or branch goes on to the
    // word after RAM: in KUSEG a mirror of address 0.
    if (phys == PSX_RAM_SIZE - 4 && !interp_word_transfers(psx_dispatch_view_word(m.view, home))) {
        if (psx_dispatch_home(home + 4) == 0) return "the last word of RAM, which runs on into a mirror of address 0";
        if (psx_dispatch_refusal(m.view, home + 4))
            return "the last word of RAM, which runs on into its first word, where nothing can run";
    }
    // The ROM's code is the boot's, which hands over to the game for good.
    if (phys >= 0x1FC00000u && m.game_started == 1) return "in the BIOS ROM, whose boot a started game has left";
    return nullptr;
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
