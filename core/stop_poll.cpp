#include "core/stop_poll.h"

static PsxStopTake s_take = nullptr;

void psx_stop_poll_set_take(PsxStopTake take) { s_take = take; }

// Lowered before the take: what is raised while it runs is seen at the next
// slice. Before the start-up installs the take it stays raised for it.
void psx_stop_poll_take() {
    if (s_take && platform_attention_take()) s_take();
}
