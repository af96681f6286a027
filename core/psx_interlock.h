// Multiply/divide and GTE interlocks. Results are computed at once; only the
// time is kept: the unit's ready cycle is recorded, and an instruction that
// needs the result charges the cycles still to run. "Now" is the clock as the
// running code sees it, charges not yet folded included: generated code folds
// at block ends and the interpreter every few dozen cycles, so the folded
// clock alone would make the same instructions wait differently in each.
#pragma once
#include <bit>
#include <cstdint>

#include "core/cpu_state.h"
#include "core/psx_force_inline.h"
#include "core/psx_cycles.h"

// MULT latency by the count of leading zeros of (operand | 0x400).
extern const uint8_t PSX_MULT_TAB24[24];
// GTE command latency by command number (bits 0-5 of the command word).
extern const uint8_t PSX_GTE_LAT_M1[64];

enum : uint8_t { PSX_DIV_LATENCY = 37 };

PSX_FORCE_INLINE uint8_t psx_mult_latency_u(uint32_t x) { return PSX_MULT_TAB24[std::countl_zero(x | 0x400u)]; }

// A negative operand -k counts as k - 1.
PSX_FORCE_INLINE uint8_t psx_mult_latency_s(int32_t x) {
    uint32_t folded = (uint32_t)(x ^ (x >> 31));
    return psx_mult_latency_u(folded);
}

PSX_FORCE_INLINE uint8_t psx_gte_cmd_latency(uint32_t cmd) { return PSX_GTE_LAT_M1[cmd & 0x3F]; }

// The clock with the pending batch and the running function's own counter
// (psx_get_cycle_count, inline).
PSX_FORCE_INLINE uint64_t psx_interlock_now() {
    const uint32_t* acc = g_psx_cyc_local_acc;
    return psx_cycle_count + g_psx_cyc_batch + (acc ? *acc : 0u);
}

// After MULT/MULTU (latency of rs) and DIV/DIVU (37) have written HI and LO.
PSX_FORCE_INLINE void psx_muldiv_set(CPUState* ctx, uint32_t latency) {
    ctx->muldiv_ready_cycle = psx_interlock_now() + latency;
}

// Out-of-line waits; the inline checks below keep the ready case to one compare.
void psx_muldiv_wait(CPUState* ctx);
void psx_gte_wait(CPUState* ctx);
void psx_gte_read_wait(CPUState* ctx);

// Before MFHI/MFLO read HI or LO.
PSX_FORCE_INLINE void psx_muldiv_stall(CPUState* ctx) {
    if (psx_interlock_now() < ctx->muldiv_ready_cycle) psx_muldiv_wait(ctx);
}

// Before MTC2, CTC2, LWC2 and SWC2.
PSX_FORCE_INLINE void psx_gte_stall(CPUState* ctx) {
    if (psx_interlock_now() < ctx->gte_ready_cycle) psx_gte_wait(ctx);
}

// Before MFC2/CFC2 into register r: the register becomes the pending load
// destination, with the wait as its latency.
PSX_FORCE_INLINE void psx_gte_read(CPUState* ctx, uint32_t r) {
    if (psx_interlock_now() < ctx->gte_ready_cycle)
        psx_gte_read_wait(ctx);
    else
        ctx->ld_pending_lat = 0;
    ctx->ld_pending_reg = (uint8_t)r;
}

// After a GTE command: waits for the previous command, then records its own latency.
PSX_FORCE_INLINE void psx_gte_set(CPUState* ctx, uint32_t latency) {
    psx_gte_stall(ctx);
    ctx->gte_ready_cycle = psx_interlock_now() + latency;
}
