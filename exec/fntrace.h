// Function-entry trace and game-start detection. fntrace_record is called by
// the dispatcher at the top of every dispatch: it feeds the mod runtime's entry
// hook, text translation, the parity trace and the bail ledger, keeps a short
// ring of the latest dispatches and an armable entry trace, and detects the
// moment the game's own code first runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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
// A snapshot brought the flag of the machine it was taken from: the restored
// machine is started or not as that one was, and nothing of the start is done
// again. A started machine tells the drive, whose game speed is this run's.
void fntrace_game_start_restored(int started);
// A save state without that flag replaced the machine, which may come from
// before the game's start: the start is detected again from the restored
// machine, as after a load at start-up (or, where only the entry can show it,
// taken again at the entry's next dispatch).
void fntrace_game_start_after_restore();

// Arming: 0 disarms all, 0xFFFFFFFF records every entry, other values add a
// target (at most 32, duplicates ignored). Targets compare all 32 bits.
void fntrace_arm(uint32_t target);
void fntrace_arm_clear();
uint32_t fntrace_arm_count();
uint32_t fntrace_arm_get(uint32_t index);
void fntrace_clear();
// An arming list in the one list grammar (value_list_read): each item "all"
// (any case; taken as 0xFFFFFFFF) or a number of at most 32 bits, in the
// text's order.
// False with *why and *out as it was when an item is neither (anywhere in the
// text) or when applying the items would arm more than FNTRACE_MAX_TARGETS
// distinct targets at once. Arms nothing: the start-up checks the variable
// with it.
bool fntrace_arm_list_parse(const char* text, std::vector<uint32_t>* out, std::string* why);
// Arms from an environment variable read by fntrace_arm_list_parse, each item
// applied as fntrace_arm applies it; a list with a bad item arms nothing.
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
// Whether entries of address are recorded (armed for it, or for every target).
int fntrace_is_armed_for(uint32_t address);
// Set while any target (or every target) is armed: the interpreter tests it
// before it reports the calls it makes without the dispatcher.
extern uint8_t g_fntrace_any_armed;
// A call the interpreter makes to target: reported to the diagnostics' call
// entry hook when armed for it. A dispatch of that target that the call then
// makes is not reported again; fntrace_interp_call_done ends the call.
void fntrace_interp_call(CPUState* ctx, uint32_t target);
void fntrace_interp_call_done();

// Changes of stack region: a dispatch whose sp differs in its upper 16 bits
// from the sp remembered (once one is remembered) records both and the
// running thread's control block.
enum : uint32_t { FNTRACE_SPDOM_SIZE = 512 };
struct SpDomainRecord {
    uint64_t seq, cycle;
    uint32_t prev_sp, new_sp, target, ra, tcb, frame;
};
extern TraceRing<SpDomainRecord, FNTRACE_SPDOM_SIZE> g_spdom_ring;
// Forgets the remembered sp (start-up and tests).
void fntrace_spdom_reset();

// Host-time accessors and the guest-word reader of the parity and device tracers.
uint32_t parity_host_frame();
uint64_t parity_host_cycle();
uint32_t parity_rw_cb(void* ctx, uint32_t address);
