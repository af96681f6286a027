#include "core/psx_interlock.h"

#include "core/psx_inline.h"

const uint8_t PSX_MULT_TAB24[24] = {
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // operand >= 0x100000
    10, 10, 10, 10, 10, 10, 10, 10, 10,              // 0x800 .. 0xFFFFF
    7,  7,  7,                                       // below 0x800
};

// GTE command latencies; 0 for commands that take no time.
const uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14,  0,  0,  0,  0,  7,  0,  // 0x00
     0,  0,  0,  0,  5,  0,  0,  0,  // 0x08
     7,  7,  7, 18, 12,  0, 43,  0,  // 0x10
     0,  0,  7, 16, 10,  0, 13,  0,  // 0x18
    29,  0,  0,  0,  0,  0,  0,  0,  // 0x20
     4,  7, 16,  0,  0,  4,  4,  0,  // 0x28
    22,  0,  0,  0,  0,  0,  0,  0,  // 0x30
     0,  0,  0,  0,  0,  4,  4, 38,  // 0x38
};

void psx_muldiv_wait(CPUState* ctx) {
    const uint64_t now = psx_interlock_now();
    if (now >= ctx->muldiv_ready_cycle) return;
    if (ctx->muldiv_ready_cycle == now + 1) {
        // A single remaining cycle is not charged.
        ctx->muldiv_ready_cycle = now;
        return;
    }
    uint32_t wait = (uint32_t)(ctx->muldiv_ready_cycle - now);
    // The wait also runs down a load shadow that is counting.
    uint8_t& shadow = ctx->ld_stall[ctx->ld_timed_reg];
    shadow = shadow > wait ? (uint8_t)(shadow - wait) : 0;
    psx_advance_cycles(wait);
}

void psx_gte_wait(CPUState* ctx) {
    const uint64_t now = psx_interlock_now();
    if (now < ctx->gte_ready_cycle) psx_advance_cycles((uint32_t)(ctx->gte_ready_cycle - now));
}

void psx_gte_read_wait(CPUState* ctx) {
    const uint64_t now = psx_interlock_now();
    uint32_t wait = now < ctx->gte_ready_cycle ? (uint32_t)(ctx->gte_ready_cycle - now) : 0;
    ctx->ld_pending_lat = wait;
    if (wait) psx_advance_cycles(wait);
}
