// After an out-of-line call, the compiler of generated code knows nothing of
// the load-delay members and reads them back at every later use, even where
// the inline path it joins has just stored known values. Writing the values
// back on the out-of-line path (read there and hidden from the optimiser, so
// that the store stays) gives both paths stores to the same members; the
// compiler merges them into one store after the join, and the code after it
// uses the inline path's values without reading memory. The stores write what
// is already there: nothing changes. The inline paths end with the pending
// register and the batch respectively, so those are stored last.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "core/psx_force_inline.h"

// Hides values from the optimiser: it can no longer tell that storing them
// back writes what memory holds.
#if defined(__GNUC__)
#define PSX_COLD_OPAQUE(...) asm("" : __VA_ARGS__)
#else
#define PSX_COLD_OPAQUE(...) ((void)0)
#endif

// After a load's out-of-line path.
static PSX_FORCE_INLINE void psx_cyc_ld_store_back(CPUState* ctx) {
    uint8_t t = ctx->ld_timed_reg, l = ctx->ld_last_reg, p = ctx->ld_pending_reg;
    uint32_t lat = ctx->ld_pending_lat;
    PSX_COLD_OPAQUE("+r"(t), "+r"(l), "+r"(p), "+r"(lat));
    ctx->ld_timed_reg = t;
    ctx->ld_last_reg = l;
    ctx->ld_pending_lat = lat;
    ctx->ld_pending_reg = p;
}

// After a step's out-of-line charge: the batch is what its inline path stores.
static PSX_FORCE_INLINE void psx_cyc_batch_store_back() {
    uint32_t b = g_psx_cyc_batch;
    PSX_COLD_OPAQUE("+r"(b));
    g_psx_cyc_batch = b;
}
