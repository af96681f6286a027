// The points a machine state may resume at: where the dispatcher, asked about
// the state's own RAM and written pages, runs code (its whole decision), and
// from where the run goes on by itself only into words where code runs; but
// not where only an exception delivery enters.
#pragma once
#include <cstddef>
#include <cstdint>

#include "exec/dispatch_reach.h"

// The machine a state resumes on: a save state's as the load stages it, or the
// live one for a save and the self-check's snapshots.
struct ResumeMachine {
    PsxDispatchView view;
    int game_started;  // 1 or 0; -1 when the state does not say
};
ResumeMachine savestate_live_machine();

// Why a state of machine m may not resume at pc ("in the scratchpad, where no
// code runs"), or null when it may. Where the modified-RAM dispatch takes pc,
// every word the run goes on to by itself, up to its first jump or branch and
// that one's delay slot, is asked too ("it runs straight on into 0x80008000,
// on a RAM page never written ..."; the text stands until the next call).
// Saving picks its point by it, loading and the self-check's snapshots are
// held to it.
const char* savestate_resume_refusal(const ResumeMachine& m, uint32_t pc);

// Why the threads of a state of machine m cannot go on: a waiting thread
// (psx_sched_find_waiting_thread) whose resume pc the rule above refuses.
// Writes one line into why; 0 when every thread can go on.
int savestate_threads_refusal(const ResumeMachine& m, char* why, size_t why_size);
