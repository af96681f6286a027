// Precise slices: a generated block that would run past a deliverable interrupt
// or a due device event is interpreted instead, one instruction at a time with an
// interrupt check after each, until control reaches an address where the
// dispatcher can take over. Interrupts then land on exact instruction boundaries.
#pragma once
#include <cstdint>

#include "core/cpu_flags.h"
#include "core/run_state.h"

struct CPUState;


// Why the last slice ended (g_slice_exit_reason).
enum PsxSliceExit : int32_t {
    PSX_SLICE_EXIT_NONE = 0,
    PSX_SLICE_EXIT_DISPATCHABLE = 1,
    PSX_SLICE_EXIT_UNSUPPORTED = 2,
    PSX_SLICE_EXIT_BAIL = 3,
    PSX_SLICE_EXIT_GUARD = 4,
};
enum : uint32_t { PSX_SLICE_MAX_ITER = 200000u, PSX_SLICE_PUMP_SITE = 7u };

// Diagnostics for the debug server and the crash report.
extern uint64_t g_slice_fired;
extern uint64_t g_slice_irq_taken;
extern int32_t g_slice_entry_deliverable;
extern uint32_t g_slice_last_block;
extern uint32_t g_slice_last_first_pc;
extern uint32_t g_slice_last_first_insn;
extern uint32_t g_slice_last_committed;  // address at the last delivery
extern uint32_t g_slice_last_sr;
extern uint32_t g_slice_last_imask;
extern uint32_t g_slice_last_istat;
extern uint32_t g_slice_exit_pc;
extern int32_t g_slice_exit_reason;
extern uint32_t g_slice_exit_iter;
extern int32_t g_slice_exit_want;        // the exit came from the address test
extern int32_t g_slice_exit_dispatchable;
extern int32_t g_slice_exit_dirty;
extern int32_t g_slice_exit_in_text;

// Offered by every generated block before it runs. 0: run the block natively.
// 1: a slice ran; the pc word holds the continuation and the caller returns to
// the dispatcher without running the block. force takes the slice even when
// nothing is due.
int psx_slice_block_impl(CPUState* ctx, uint32_t block_address, uint32_t instruction_count, int force);

// A thread switch made by a handler delivered inside a slice leaves for the run
// loop by a non-local jump, past the slice's own restore: the run loop calls
// this when it catches an escape, so precise mode does not stay on.
void psx_precise_slice_forget_after_escape();

// Sets g_psx_precise_slice from PSX_PRECISE_SLICE ("1..." on) and returns it.
int psx_precise_slice_init_from_env();

// What a slice calls to run one instruction and to take an interrupt: the
// interpreter and the interrupt check. Tests put stand-ins here; null restores.
struct PsxSliceOps {
    int (*step)(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out);
    void (*check)(CPUState* ctx);
};
void psx_precise_slice_set_ops(const PsxSliceOps* ops);
