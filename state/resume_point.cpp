// The points a machine state may resume at (see resume_point.h).
#include "state/resume_point.h"

#include "exec/dispatch_reach.h"

const char* savestate_resume_refusal(uint32_t pc) {
    if (const char* why = psx_dispatch_why_not(pc)) return why;
    // A mirror resumes as the RAM it mirrors, and so is what it stands for.
    const uint32_t phys = psx_dispatch_home(pc) & 0x1FFFFFFFu;
    if (phys == 0 || phys == 0x80u || phys == 0x1FC00180u) return "an exception vector, entered only by a delivery";
    return nullptr;
}
