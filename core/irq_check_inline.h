// The interrupt check that generated code makes before every transfer of
// control, decided inline in its common case: nothing in the "something is
// due" word (an interrupt line pending, an exception handler running, a
// deferred thread switch, idle-loop skipping watching the checks, a stand-in
// for the check, load/store suppression to lower), no software interrupt, no
// charges left to fold and no host poll due. Then the check only counts
// itself, as the full check's quickest path does; otherwise it runs in full.
#pragma once
#include <cstdint>

#include "core/cpu_flags.h"
#include "core/cpu_state.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_force_inline.h"

// Reasons the check must run in full whatever the interrupt lines say.
enum : uint32_t {
    PSX_IRQ_DUE_EXCEPTION = 1u << 0,        // a handler runs: the nested gate decides
    PSX_IRQ_DUE_DEFERRED_SWITCH = 1u << 1,  // a thread switch waits for a check point
    PSX_IRQ_DUE_IDLE_WATCH = 1u << 2,       // idle-loop skipping sees every check (set until asked)
    PSX_IRQ_DUE_STAND_IN = 1u << 3,         // a stand-in replaces the check
    PSX_IRQ_DUE_LS_SUPPRESS = 1u << 4,      // g_ls_suppress_record is not 0: the check lowers it
    PSX_IRQ_DUE_LINES = 1u << 5,            // an interrupt line is pending and enabled (I_STAT & I_MASK)
};
extern uint32_t g_irq_check_due;

// Whoever writes i_stat or i_mask calls this afterwards; so does
// psx_irq_refresh_cause_ip2, which the writers call for CAUSE's mirror of the
// same lines.
static PSX_FORCE_INLINE void psx_irq_lines_note() {
    g_irq_check_due = (g_irq_check_due & ~PSX_IRQ_DUE_LINES) | ((i_stat & i_mask) != 0 ? PSX_IRQ_DUE_LINES : 0u);
}

// Whoever writes g_ls_suppress_record calls this afterwards.
static PSX_FORCE_INLINE void psx_irq_due_note_suppress() {
    g_irq_check_due = (g_irq_check_due & ~PSX_IRQ_DUE_LS_SUPPRESS) |
                      (g_ls_suppress_record != 0 ? PSX_IRQ_DUE_LS_SUPPRESS : 0u);
}
// One level more or less of load/store recording suppression (never below 0).
static inline void psx_ls_suppress_raise() {
    ++g_ls_suppress_record;
    psx_irq_due_note_suppress();
}
static inline void psx_ls_suppress_lower() {
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
    psx_irq_due_note_suppress();
}
// Checks that found nothing to do, inline or in full, are counted; every
// HOST_POLL_PERIOD-th runs the host polls (in full). The inline checks keep
// only the count's low bits, (count mod HOST_POLL_PERIOD) << 18: one add
// advances them, and they come back to 0 exactly when the count reaches a
// multiple of the period. The full check brings the count up to date from
// them (psx_interrupt_fast_maintenance).
extern uint32_t g_irq_poll_phase;

enum : uint32_t { PSX_IRQ_HOST_POLL_PERIOD = 16384u, PSX_IRQ_POLL_PHASE_STEP = 1u << 18 };
static_assert(uint64_t{PSX_IRQ_HOST_POLL_PERIOD} * PSX_IRQ_POLL_PHASE_STEP == uint64_t{1} << 32);

void psx_check_interrupts_at(CPUState* ctx, uint32_t pc);

// Where and when the last check that recorded itself ran (the full check's
// quick and slow paths): a second check at that pc in that cycle is skipped.
extern uint32_t s_last_interrupt_check_pc;
extern uint64_t s_last_interrupt_check_cycle;

// The words whose any bit makes the check run in full.
static PSX_FORCE_INLINE uint32_t psx_irq_check_busy_words(const CPUState* ctx) {
    return g_irq_check_due | (ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & 0x300u) | g_psx_cyc_batch;
}

// True when the check must run in full, the host poll aside.
static PSX_FORCE_INLINE bool psx_irq_check_busy(const CPUState* ctx) {
    // The words are or-ed; the pointer is a separate test, which costs less
    // than turning it into a bit.
    return psx_irq_check_busy_words(ctx) != 0 || g_psx_cyc_local_acc != nullptr;
}

// The same for generated code, where the fold just before has the charge
// state in a register: an unusual state (a local counter among them) sends
// the check in full. With nothing else due, the full check's own fold finds
// nothing to fold then and it ends as the inline count does.
static PSX_FORCE_INLINE bool psx_irq_check_busy_generated(const CPUState* ctx) {
    return (psx_irq_check_busy_words(ctx) | static_cast<uint32_t>(g_psx_cyc_unusual)) != 0;
}

// Counts a check that found nothing to do, as the full check counts it; false
// (and nothing counted) when this one is due to run the host polls, which the
// full check does.
static PSX_FORCE_INLINE bool psx_irq_check_count_fast() {
    if (__builtin_expect((g_irq_poll_phase += PSX_IRQ_POLL_PHASE_STEP) != 0, 1)) return true;
    g_irq_poll_phase -= PSX_IRQ_POLL_PHASE_STEP;
    return false;
}

// The full check from a cold call site, so that the compiler works the pc
// out only on the way there.
[[gnu::cold, gnu::noinline]] static inline void psx_check_interrupts_cold(CPUState* ctx, uint32_t pc) {
    psx_check_interrupts_at(ctx, pc);
}

// A statement, so that the target (in generated code often "taken ? a : b")
// is only worked out on the way to the full check.
#define PSX_CHECK_INTERRUPTS_INLINE(ctx, pc)                                                       \
    do {                                                                                           \
        if (__builtin_expect(psx_irq_check_busy_generated(ctx), 0) || !psx_irq_check_count_fast()) \
            psx_check_interrupts_cold((ctx), (pc));                                                \
    } while (0)

static PSX_FORCE_INLINE void psx_check_interrupts_inline(CPUState* ctx, uint32_t pc) {
    PSX_CHECK_INTERRUPTS_INLINE(ctx, pc);
}

// The interpreter's check at a boundary pc, in its common case: nothing busy
// (so the clock is psx_cycle_count alone). True when it was decided here,
// either as already made at pc in this cycle or as a check that found nothing.
static PSX_FORCE_INLINE bool psx_check_interrupts_boundary_quiet(const CPUState* ctx, uint32_t pc) {
    if (__builtin_expect(psx_irq_check_busy(ctx), 0)) return false;
    if (psx_cycle_count == s_last_interrupt_check_cycle && ((pc ^ s_last_interrupt_check_pc) & 0x1FFFFFFFu) == 0)
        return true;
    return psx_irq_check_count_fast();
}
