// The points a machine state may resume at: where the dispatcher can run code
// (its own rule), but not where only an exception delivery enters.
#pragma once
#include <cstdint>

// Why a state may not resume at pc ("in the scratchpad, where no code runs"),
// or null when it may. Saving picks its point by it, loading and the
// self-check's snapshots are held to it.
const char* savestate_resume_refusal(uint32_t pc);
