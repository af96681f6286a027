/*
 * Switches on each shortcut that is both wanted and supported, and flags a wanted one the image
 * cannot provide.
 */
#include "exec/bios_hle_plan.h"

void psx_bios_hle_plan(PsxBiosHlePlan* out, const PsxBiosHlePlanInput* in) {
    *out = PsxBiosHlePlan{};
    if (in->requested) {
        out->calls_on = in->has_deliver_event_ret != 0;
        out->calls_unavailable = !in->has_deliver_event_ret;
    }
    const int skip_wanted = in->fast_boot || (in->requested && !in->keep_intro);
    // Without a known game entry neither boot-skip field is set.
    if (skip_wanted && in->has_entry) {
        out->boot_skip_on = in->has_shell_entry != 0;
        out->boot_skip_unavailable = !in->has_shell_entry;
    }
}
