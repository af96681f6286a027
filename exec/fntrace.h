// Function-entry trace and game-start detection. fntrace_record is called by
// the dispatcher at the top of every dispatch: it feeds the mod runtime's entry
// hook, text translation, the parity trace and the bail ledger, keeps a short
// ring of the latest dispatches and an armable entry trace, and detects the
// moment the game's own code first runs.
#pragma once
#include <cstdint>

#include "core/run_state.h"  // fntrace_is_game_started
#include "core/trace_ring.h"

struct CPUState;

void fntrace_record(CPUState* ctx, uint32_t address);

// Sets the game's entry (0 = none) and clears the started flag (start-up).
void fntrace_set_game_range(uint32_t entry_address);
// The game-start test on its own (modified-RAM dispatch calls it at every entry).
void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t address);
// Marks the game as started (when not yet started) with the consequences of a start.
void fntrace_mark_game_started(CPUState* ctx);

// Arming: 0 disarms all, 0xFFFFFFFF records every entry, other values add a
// target (at most 32, duplicates ignored). Targets compare all 32 bits.
void fntrace_arm(uint32_t target);
void fntrace_arm_clear();
uint32_t fntrace_arm_count();
uint32_t fntrace_arm_get(uint32_t index);
void fntrace_clear();
// Arms from an environment variable: items separated by blanks, "," or ";",
// each "all" or a number in C notation applied as fntrace_arm applies it.
void fntrace_arm_from_env(const char* name);

// The latest dispatches.
enum : uint32_t { FNTRACE_TAIL_SIZE = 128, FNTRACE_RING_SIZE = 1u << 22, FNTRACE_MAX_TARGETS = 32 };

struct DispTailEntry {
    uint64_t cycle;
    uint32_t target;
    uint32_t ra;
    uint32_t sp;
};
extern TraceRing<DispTailEntry, FNTRACE_TAIL_SIZE> g_disp_tail;

struct FntraceEntry {
    uint32_t frame;
    uint32_t target;
    uint32_t ra, a0, a1, a2, a3, s3, sp;
};
// Dispatches to the armed targets.
extern TraceRing<FntraceEntry, FNTRACE_RING_SIZE> g_fntrace_ring;

// Host-time accessors and the guest-word reader of the parity and device tracers.
uint32_t parity_host_frame();
uint64_t parity_host_cycle();
uint32_t parity_rw_cb(void* ctx, uint32_t address);
