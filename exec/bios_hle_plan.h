// Which BIOS high-level shortcuts to switch on, from what was asked and what
// the active BIOS image can support.
#pragma once
#include <cstdint>

struct PsxBiosHlePlanInput {
    int32_t requested;              // high-level BIOS requested
    int32_t keep_intro;
    int32_t fast_boot;
    int32_t has_deliver_event_ret;  // the image names DeliverEvent's handler return
    int32_t has_shell_entry;        // the image names the shell entry
    int32_t has_entry;              // the game's entry address is known
};

struct PsxBiosHlePlan {
    int32_t calls_on;                  // kernel-call tier on
    int32_t boot_skip_on;
    int32_t calls_unavailable;         // wanted, but the image cannot support it
    int32_t boot_skip_unavailable;
};

void psx_bios_hle_plan(PsxBiosHlePlan* out, const PsxBiosHlePlanInput* in);
