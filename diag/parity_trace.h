// Parity trace: follows one guest BIOS thread through dispatches and system
// calls and records, at each step, the thread's saved exception pc and state
// word, up to six watched guest words and the last writer of each. Reaching
// the trigger address freezes the trace so the history leading up to it
// survives until a reset. Recording enters through diag/trace_hooks.h.
#pragma once
#include <cstdint>
#include <string>

#include "diag/trace_hooks.h"

struct ParityTraceEntry {
    uint64_t seq;
    uint32_t frame;  // host frame
    uint32_t kind;
    uint64_t cycle;  // guest cycle
    uint32_t cur_tcb;
    uint32_t pc, ra, sp;
    uint32_t epc, state;  // of the watched TCB
    uint32_t target;
    uint32_t w[6];  // watched words
    uint32_t wwpc[6];
    uint64_t wwcy[6];
    uint32_t wwf[6];
    uint32_t wwt[6];
};

enum : uint32_t {
    PARITY_TRACE_DISPATCH = 0,
    PARITY_TRACE_CHANGETHREAD = 1,
    PARITY_TRACE_RFE = 2,
    PARITY_TRACE_YIELD = 3,
    PARITY_TRACE_SAVE = 4,
    PARITY_TRACE_RESTORE = 5,
    PARITY_TRACE_TRIGGER = 6,
};

constexpr uint32_t k_parity_ring_size = 1u << 17;
constexpr int k_parity_watch_max = 6;

// Stores the configuration: n is clamped to 0..6, missing list entries are 0.
// Clears the last-writer tables and the read records; the event records and
// the armed and frozen flags stay.
void parity_trace_config(uint32_t tcb, uint32_t trigger, int32_t epc_offset, int32_t state_offset,
                         const uint32_t* watch, int n);
void parity_trace_arm(int on);
// Empties both rings and the last-writer tables and thaws the trace; the
// configuration and the armed state stay.
void parity_trace_reset();
int parity_trace_is_frozen();
uint64_t parity_trace_total();
const char* parity_kind_str(uint32_t kind);
// Copies the newest min(total, ring size, count) records into out, oldest
// first; returns how many (0 for a null out or a zero count).
uint32_t parity_trace_get(ParityTraceEntry* out, uint32_t count);

// A 4-byte read of a watched word (address, value, pc) into the read ring.
void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t pc);
uint64_t parity_trace_reads_total();
uint32_t parity_trace_reads_get(ParityTraceEntry* out, uint32_t count);

// Arms the trace when PSX_PARITY_TRACE is set, not empty and does not begin
// with "0": TCB from PSX_PARITY_TCB, trigger from PSX_PARITY_TRIGGER, watched
// words from PSX_PARITY_WATCH (read by parity_watch_list_parse), each with
// the game's defaults when unset. Says so on standard output; a malformed
// value is reported on standard error and its default is used. Returns the
// armed state.
int parity_trace_arm_from_environment();
// PSX_PARITY_WATCH: one to k_parity_watch_max numbers of at most 32 bits in
// the one list grammar (empty items count for nothing). Fills
// out[0..*n); false with *why and out, *n as they were. Arms nothing: the
// start-up checks the variable with it.
bool parity_watch_list_parse(const char* text, uint32_t* out, int* n, std::string* why);

// Reply members of "parity_ctl" after "id" and "ok": a reset that is not 0
// comes first, then arm 0 disarms, 1 arms, anything else leaves it.
std::string parity_trace_ctl_reply(int64_t reset, int64_t arm);
// Reply members of "parity_dump" after "id" and "ok": the newest count records
// (clamped to 1..131,072), oldest first; with transitions, runs of identical
// dispatch records print once, as their last record, with "reps" = the run's
// length. Returns 0 when the records could not be allocated ("oom").
int parity_trace_dump_reply(std::string* out, int64_t count, int64_t transitions);
