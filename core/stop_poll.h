// Where the guest's work is sliced (the dispatcher's loop, the full interrupt
// check, exception delivery) the main thread looks for what the host raised
// (platform/host_attention.h): a stop is carried out there whatever the guest
// does, as it is at a host frame. Nothing raised costs one relaxed load.
//
// The take may end the process from inside the guest's frames, as the host
// frame's stop does: the frames between a slice point and the run loop hold
// no objects with destructors.
#pragma once
#include "platform/host_attention.h"

// What the start-up installs: carries out what was raised (the ordered end of
// a stop, the end of a run whose window went, a waiting debug request) and
// returns when none of it ends the run.
using PsxStopTake = void (*)();
void psx_stop_poll_set_take(PsxStopTake take);

[[gnu::cold, gnu::noinline]] void psx_stop_poll_take();

inline void psx_stop_poll() {
    if (__builtin_expect(platform_attention_raised(), 0)) psx_stop_poll_take();
}
