// Idle-loop skipping: a guest loop that only polls memory until the next
// interrupt changes nothing but the clock, so once it has turned at a constant
// period a few times the clock jumps ahead by whole turns to just past the next
// interrupt the guest can observe. The devices step through the jump as usual.
#pragma once
#include <cstdint>

struct CPUState;

extern int32_t g_idle_skip_enabled;   // cached PSX_IDLE_SKIP: -1 unread
extern int32_t g_idle_note_suppress;  // nonzero: no detection (native overlay checks)
extern uint64_t g_idle_skip_count;    // fast-forwards made
extern uint64_t g_idle_skip_cycles;   // cycles skipped in total
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;

enum : uint32_t {
    PSX_IDLE_MAX_PERIOD = 0x8000u,
    PSX_IDLE_MAX_SKIP = 1200000u,
    PSX_IDLE_MIN_STREAK = 4u,
    PSX_IDLE_MAX_STREAK = 1000000u,
};

// One observation at interrupt check point pc, made when nothing is pending.
void psx_idle_note_check(CPUState* ctx, uint32_t pc);
// 0 under netplay or the rollback self-check, else PSX_IDLE_SKIP ("1..." on).
int psx_idle_skip_is_enabled();
// Cycles to the next event that can raise an interrupt the guest enabled (>= 1).
uint32_t psx_idle_cycles_to_next_observable_event();
// Forget the candidate loop (after a machine-state load).
void psx_idle_forget_after_restore();
