// Cycle charging and load routines that generated code calls for every guest
// instruction. Each translation unit that includes this header gets its own
// copies, forced inline at every call site so that the constant arguments of
// generated code fold away; the runtime uses the same header so that its
// charges behave exactly like those of generated code.
//
// Cost model of a RAM load: its step (1 cycle, or nothing inside a load shadow)
// plus 7 cycles, or plus 5 when it directly follows another load. The next
// instruction commits a 5-cycle shadow for the destination, during which
// instructions that do not name the destination run for free.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/cpu_flags.h"
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/frame_counters.h"
#include "core/memory.h"
#include "core/memory_timed.h"
#include "core/psx_cold_join.h"
#include "core/psx_cycles.h"
#include "core/psx_force_inline.h"

static_assert(std::endian::native == std::endian::little, "guest RAM is read as little-endian host words");

#if defined(__GNUC__)
#define PSX_LIKELY(x) __builtin_expect(!!(x), 1)
#define PSX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define PSX_LIKELY(x) (x)
#define PSX_UNLIKELY(x) (x)
#endif

// Adds c folded cycles to the clock (replay and conservative stepping take the
// slow path) and steps the devices when the deadline is reached.
static PSX_FORCE_INLINE void psx_cyc_clock_add(uint32_t c) {
    if (PSX_UNLIKELY(g_ls_replay_active | g_event_step_conservative)) {
        psx_advance_cycles_slow(c);
        return;
    }
    psx_cycle_count += c;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
}

// Folds the batch and n cycles into the clock.
static PSX_FORCE_INLINE void psx_advance_cycles(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    if (b) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        uint32_t sum = b + n;
        if (sum < b)
            psx_cyc_clock_add(b);  // would carry: the batch goes in first
        else
            n = sum;
    }
    psx_cyc_clock_add(n);
}

// True when a charge is one add to the batch: inside a generated function (no
// bound), no replay, conservative stepping, device service or local counter.
// These only change across calls, so in straight-line generated code the
// compiler evaluates this once and keeps it.
static PSX_FORCE_INLINE bool psx_cyc_charge_plain() { return g_psx_cyc_bb_defer > g_psx_cyc_unusual; }

// Adds n cycles to the batch when plain (psx_cyc_charge_plain) says it may;
// everything else is out of line.
static PSX_FORCE_INLINE void psx_cyc_charge_if(bool plain, uint32_t n) {
    uint32_t v;
    if (PSX_LIKELY(plain & !__builtin_add_overflow(g_psx_cyc_batch, n, &v))) {
        g_psx_cyc_batch = v;
        return;
    }
    psx_cyc_charge_general(n);
}

// Adds n cycles to the batch. Inside a generated function the batch has no
// bound, so the common case is one add; everything else is out of line.
static PSX_FORCE_INLINE void psx_cyc_charge(uint32_t n) { psx_cyc_charge_if(psx_cyc_charge_plain(), n); }

// A charge while no generated function runs: the batch is bounded by the
// device deadline (at most 64 cycles), so folding it never steps a device
// late. Replay, conservative stepping, device service and a local counter are
// the caller's to exclude.
static PSX_FORCE_INLINE void psx_cyc_charge_bounded(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    uint32_t v = b + n;
    if (v < b) {
        psx_advance_cycles(n);
        return;
    }
    if (b == 0) {
        if (psx_cycle_count >= psx_next_service_cycle) {
            g_psx_cyc_batch_limit = 1;
            psx_advance_cycles(n);
            return;
        }
        uint64_t d = psx_next_service_cycle - psx_cycle_count;
        if (d > 63) {
            g_psx_cyc_batch_limit = 64;
            g_psx_cyc_batch = v;
            return;
        }
        g_psx_cyc_batch_limit = (uint32_t)d;
    }
    if (v < g_psx_cyc_batch_limit)
        g_psx_cyc_batch = v;
    else
        psx_advance_cycles(n);
}

// The charge of interpreted code: the bounded batch inline in its usual state,
// the general charge otherwise. Same cycles as psx_cyc_charge.
static PSX_FORCE_INLINE void psx_cyc_charge_outside(uint32_t n) {
    if (PSX_LIKELY((g_psx_cyc_unusual | (int32_t)(g_psx_cyc_bb_defer > 0)) == 0)) {
        psx_cyc_charge_bounded(n);
        return;
    }
    psx_cyc_charge_general(n);
}

// Folds the local counter and the batch into the clock.
static PSX_FORCE_INLINE void psx_cyc_batch_flush() {
    if (PSX_LIKELY(psx_cyc_charge_plain())) {
        // No local counter, replay, conservative stepping or device service:
        // the batch goes straight onto the clock (the condition is the one the
        // steps before have already read). A block end nearly always has
        // cycles to fold; saying so lets the compiler carry that path on into
        // the interrupt check with the batch known to be empty.
        uint32_t b = g_psx_cyc_batch;
        if (PSX_LIKELY(b != 0)) {
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
            psx_cycle_count += b;
            if (psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
        }
        return;
    }
    uint32_t* acc = g_psx_cyc_local_acc;
    if (acc && *acc) {
        uint32_t v = *acc;
        *acc = 0;
        g_psx_cyc_local_acc = nullptr;
        psx_cyc_unusual_update();
        psx_advance_cycles(v);
        g_psx_cyc_local_acc = acc;
        psx_cyc_unusual_update();
    }
    uint32_t b = g_psx_cyc_batch;
    if (b) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cyc_clock_add(b);
    }
}

// Leaves a generated function: the outermost exit flushes the batch.
static PSX_FORCE_INLINE void psx_cyc_bb_defer_end() {
    int32_t d = g_psx_cyc_bb_defer;
    if (d < 0) return;
    if (d > 0) g_psx_cyc_bb_defer = --d;
    if (d == 0) psx_cyc_batch_flush();
}

// The instruction's issue cycle: free inside a running load shadow.
// True when a load shadow is running: the issue is free and takes one of its cycles.
static PSX_FORCE_INLINE bool psx_cyc_issue_in_shadow(CPUState* ctx) {
    uint8_t* slot = &ctx->ld_stall[ctx->ld_timed_reg];
    if (PSX_LIKELY(*slot == 0)) return false;
    --*slot;
    return true;
}
template <void (*Charge)(uint32_t)>
static PSX_FORCE_INLINE void psx_cyc_issue_by(CPUState* ctx) {
    if (!psx_cyc_issue_in_shadow(ctx)) Charge(1);
}
static PSX_FORCE_INLINE void psx_cyc_issue(CPUState* ctx) { psx_cyc_issue_by<psx_cyc_charge>(ctx); }

// Registers an instruction reads or writes end their load shadows.
static PSX_FORCE_INLINE void psx_cyc_end_shadows(CPUState* ctx, uint32_t mask) {
    // Generated code passes a constant mask: unrolled, it becomes one store per
    // named register and no loop.
    if (__builtin_constant_p(mask)) {
#pragma GCC unroll 32
        for (uint32_t r = 0; r < 32; r++)
            if ((mask >> r) & 1u) ctx->ld_stall[r] = 0;
        return;
    }
    while (mask) {
        ctx->ld_stall[std::countr_zero(mask)] = 0;
        mask &= mask - 1;
    }
}

// One guest instruction: charge (or run in a shadow), end the shadows of the
// registers in mask (bit 0 ignored), commit the previous instruction's load.
//
// Everything the step reads is read before it writes anything: the shadow
// decrement and the mask clears only touch slots 0-31, so the pending load,
// its latency, the no-register slot and the last register are still what was
// read. Only the out-of-line charge may change memory; it reads them again.
// Read this way, consecutive steps in straight-line code share their reads and
// the commit's stores of unchanged values fold away.
static PSX_FORCE_INLINE void psx_cyc_step(CPUState* ctx, uint32_t mask) {
    const bool plain = psx_cyc_charge_plain();
    uint32_t batch = g_psx_cyc_batch;
    uint32_t d = ctx->ld_pending_reg;
    uint32_t lat = ctx->ld_pending_lat;
    const uint32_t t = ctx->ld_timed_reg;
    const uint8_t s = ctx->ld_stall[t];
    // The quiet case (nothing pending, none committed last, no shadow
    // running) ends on its own: in straight-line code the steps after the
    // first know all of it from what the step before read and stored, so
    // each is one add and its mask's stores. It asks first about a pending
    // load, which the step after a load has.
    if (PSX_LIKELY(d == PSX_LD_NO_REG) && PSX_LIKELY(ctx->ld_last_reg == PSX_LD_NO_REG) && PSX_LIKELY(s == 0) &&
        PSX_LIKELY(plain)) {
        const uint32_t v = batch + 1;  // 0 when the add carries
        if (PSX_LIKELY(v != 0)) {
            g_psx_cyc_batch = v;
            psx_cyc_end_shadows(ctx, mask & ~1u);
            ctx->ld_stall[PSX_LD_NO_REG] = (uint8_t)lat;
            // The timed slot is still 0 (t is below 32): said so, the next
            // step knows it without reading it again.
            if (ctx->ld_stall[t] != 0) __builtin_unreachable();
            return;
        }
    }
    if (PSX_LIKELY(s == 0)) {
        uint32_t v;
        if (PSX_LIKELY(plain) && PSX_LIKELY(!__builtin_add_overflow(batch, 1u, &v))) {
            g_psx_cyc_batch = v;
        } else {
            psx_cyc_charge_general(1);
            psx_cyc_ld_store_back(ctx);
            d = ctx->ld_pending_reg;
            lat = ctx->ld_pending_lat;
            psx_cyc_batch_store_back();
        }
    } else {
        ctx->ld_stall[t] = (uint8_t)(s - 1);
    }
    psx_cyc_end_shadows(ctx, mask & ~1u);
    if (PSX_LIKELY(d == PSX_LD_NO_REG)) {
        // Nothing pending: the no-register slot takes the latency, the last
        // register becomes "none" and the timed register stays.
        ctx->ld_stall[PSX_LD_NO_REG] = (uint8_t)lat;
        ctx->ld_last_reg = PSX_LD_NO_REG;  // a byte store: the next step's quiet test reads it back unloaded
        return;
    }
    // The slot last: a store at a computed index may be any byte of the
    // array to the compiler, so the members behind it are written first and
    // need no second read.
    ctx->ld_timed_reg |= d & 31;
    ctx->ld_last_reg = (uint8_t)d;
    ctx->ld_pending_reg = PSX_LD_NO_REG;
    ctx->ld_stall[d] = (uint8_t)lat;
}

enum : uint32_t { PSX_RAM_LOAD_LAT = 5, PSX_RAM_OFFSET_MASK = 0x1FFFFF };

// A load commits the previous instruction's pending load (cancelled when it
// targets the same register) and ends the shadow that is running. Returns the
// committed register, 32 when no load was pending.
static PSX_FORCE_INLINE uint32_t psx_cyc_load_commit(CPUState* ctx, uint32_t dest) {
    uint32_t p = ctx->ld_pending_reg;
    if (PSX_LIKELY(p == PSX_LD_NO_REG && dest != PSX_LD_NO_REG)) {
        // The usual case, the same stores with p known: the latency goes to
        // the no-register slot and the shadow of the timed register ends.
        ctx->ld_stall[PSX_LD_NO_REG] = (uint8_t)ctx->ld_pending_lat;
        ctx->ld_last_reg = PSX_LD_NO_REG;
        ctx->ld_stall[ctx->ld_timed_reg] = 0;
        ctx->ld_timed_reg = 0;
        return PSX_LD_NO_REG;
    }
    if (p == dest) p = 0;
    ctx->ld_stall[p] = (uint8_t)ctx->ld_pending_lat;
    ctx->ld_last_reg = (uint8_t)p;
    ctx->ld_pending_reg = PSX_LD_NO_REG;
    ctx->ld_stall[(p & 31) | ctx->ld_timed_reg] = 0;
    ctx->ld_timed_reg = 0;
    return p;
}

// Timing of a RAM word or halfword load on the fast path (load-delay model on).
// Charge is psx_cyc_charge in generated code, psx_cyc_charge_outside in the interpreter.
// Between a RAM load's issue and its latency charge: the shadows it names end,
// the previous load commits and the new latency is set. Returns the cycles the
// latency charges.
static PSX_FORCE_INLINE uint32_t psx_cyc_ram_load_middle(CPUState* ctx, uint32_t dest, uint32_t mask) {
    if (mask)
        psx_cyc_end_shadows(ctx, mask);
    else
        ctx->ld_stall[PSX_LD_NO_REG] = 0;
    const uint32_t p = psx_cyc_load_commit(ctx, dest);
    ctx->ld_pending_lat = PSX_RAM_LOAD_LAT;
    return p == PSX_LD_NO_REG ? PSX_RAM_LOAD_LAT + 2 : PSX_RAM_LOAD_LAT;
}
template <void (*Charge)(uint32_t)>
static PSX_FORCE_INLINE void psx_cyc_ram_load_timing_by(CPUState* ctx, uint32_t dest, uint32_t mask) {
    psx_cyc_issue_by<Charge>(ctx);
    Charge(psx_cyc_ram_load_middle(ctx, dest, mask));
    ctx->ld_pending_reg = (uint8_t)dest;
}
// The same timing for generated code. When the charges are plain and the
// batch has room for the most a load charges (1 + 7), neither charge can fold
// or call out, so the issue cycle and the latency go in as one add after the
// commit; anything else takes the two charges in order, out of line.
static PSX_FORCE_INLINE void psx_cyc_ram_load_timing(CPUState* ctx, uint32_t dest, uint32_t mask) {
    const uint32_t batch = g_psx_cyc_batch;
    if (PSX_UNLIKELY(!psx_cyc_charge_plain() || batch > ~0u - (1 + PSX_RAM_LOAD_LAT + 2))) {
        psx_cyc_ram_load_timing_general(ctx, dest, mask);
        psx_cyc_ld_store_back(ctx);
        return;
    }
    const uint32_t issue = psx_cyc_issue_in_shadow(ctx) ? 0 : 1;
    g_psx_cyc_batch = batch + issue + psx_cyc_ram_load_middle(ctx, dest, mask);
    ctx->ld_pending_reg = (uint8_t)dest;
}

// The RAM fast path of generated code when nothing is unusual: RAM, no log or
// shard recording, the load-delay model on. Everything else goes out of line
// to the whole routine.
static PSX_FORCE_INLINE bool psx_cyc_load_plain_ram(uint32_t address) {
    return ((uint32_t)g_psx_load_unusual | (address & 0x1F800000u)) == 0;
}

// True when a load must go through the memory bus: not RAM, or a log or
// data-shard recording watches the accesses.
static PSX_FORCE_INLINE bool psx_cyc_load_needs_bus(uint32_t address) {
    return (g_ls_mode | g_ds_recording | (int32_t)(address & 0x1F800000u)) != 0;
}

// The fast path reads at the unaligned offset; the RAM array has slack behind
// its last byte, so a misaligned load at the very end stays inside it.
static PSX_FORCE_INLINE int psx_cyc_load_delay_on() {
    int on = g_psx_load_delay;
    return PSX_LIKELY(on >= 0) ? on : psx_load_delay_enabled();
}

// A load's out-of-line path, then the write-back that lets the compiler keep
// the inline path's values across the join (core/psx_cold_join.h).
template <uint32_t (*Load)(CPUState*, uint32_t, uint32_t, uint32_t)>
static PSX_FORCE_INLINE uint32_t psx_cyc_load_out_of_line(CPUState* ctx, uint32_t address, uint32_t dest,
                                                          uint32_t mask) {
    const uint32_t v = Load(ctx, address, dest, mask);
    psx_cyc_ld_store_back(ctx);
    return v;
}

template <void (*Charge)(uint32_t)>
static PSX_FORCE_INLINE uint32_t psx_cyc_load_word_by(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask) {
    if (PSX_UNLIKELY(psx_cyc_load_needs_bus(address))) return psx_cyc_load_word_slow(ctx, address, dest, mask);
    if (PSX_LIKELY(psx_cyc_load_delay_on())) psx_cyc_ram_load_timing_by<Charge>(ctx, dest, mask);
    uint32_t w;
    std::memcpy(&w, g_psx_ram + (address & PSX_RAM_OFFSET_MASK), 4);
    return w;
}
static PSX_FORCE_INLINE uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask) {
    if (PSX_UNLIKELY(!psx_cyc_load_plain_ram(address)))
        return psx_cyc_load_out_of_line<psx_cyc_load_word_other>(ctx, address, dest, mask);
    psx_cyc_ram_load_timing(ctx, dest, mask);
    uint32_t w;
    std::memcpy(&w, g_psx_ram + (address & PSX_RAM_OFFSET_MASK), 4);
    return w;
}

template <void (*Charge)(uint32_t)>
static PSX_FORCE_INLINE uint32_t psx_cyc_load_half_by(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask) {
    if (PSX_UNLIKELY(psx_cyc_load_needs_bus(address)))
        return psx_cyc_load_half_slow(ctx, address, dest, mask) & 0xFFFFu;
    if (PSX_LIKELY(psx_cyc_load_delay_on())) psx_cyc_ram_load_timing_by<Charge>(ctx, dest, mask);
    uint16_t h;
    std::memcpy(&h, g_psx_ram + (address & PSX_RAM_OFFSET_MASK), 2);
    return h;
}
static PSX_FORCE_INLINE uint32_t psx_cyc_load_half(CPUState* ctx, uint32_t address, uint32_t dest, uint32_t mask) {
    if (PSX_UNLIKELY(!psx_cyc_load_plain_ram(address)))
        return psx_cyc_load_out_of_line<psx_cyc_load_half_other>(ctx, address, dest, mask);
    psx_cyc_ram_load_timing(ctx, dest, mask);
    uint16_t h;
    std::memcpy(&h, g_psx_ram + (address & PSX_RAM_OFFSET_MASK), 2);
    return h;
}

// A byte load that psx_cyc_load_byte would read straight from RAM, with no
// extra poll-proof cycles: RAM below kseg2, no log, replay, shard recording,
// read watch or DMA-driven execution, PSX_POLL_PROOF read and off.
static PSX_FORCE_INLINE bool psx_cyc_load_byte_direct(uint32_t address) {
    const uint32_t busy = (uint32_t)(g_ls_mode | g_ls_replay_active | g_ds_recording | g_ram_read_watch_active |
                                     g_psx_poll_proof) |
                          (address & 0x1F800000u) | (uint32_t)(address >= 0xC0000000u);
    return busy == 0 && g_dma_exec_depth <= 0;
}

// psx_cyc_load_byte with its RAM case inline: the same charges in the same
// order (the wait goes onto the clock at once, as the timed path folds it);
// every other case calls it.
static PSX_FORCE_INLINE uint32_t psx_cyc_load_byte_inline(CPUState* ctx, uint32_t address, uint32_t dest,
                                                          uint32_t mask) {
    if (PSX_UNLIKELY(!psx_cyc_load_byte_direct(address)))
        return psx_cyc_load_out_of_line<psx_cyc_load_byte>(ctx, address, dest, mask);
    if (PSX_LIKELY(psx_cyc_load_delay_on())) {
        psx_cyc_issue(ctx);
        psx_cyc_end_shadows(ctx, mask & ~1u);
        const uint32_t p = psx_cyc_load_commit(ctx, dest);
        ctx->ld_pending_lat = PSX_RAM_LOAD_LAT;
        psx_advance_cycles(p == PSX_LD_NO_REG ? PSX_RAM_LOAD_LAT + 2 : PSX_RAM_LOAD_LAT);
        ctx->ld_pending_reg = (uint8_t)dest;
    }
    return g_psx_ram[address & PSX_RAM_OFFSET_MASK];
}

// LWL/LWR: a timed load of the aligned word, merged into the old register value.
static PSX_FORCE_INLINE uint32_t psx_lwl(CPUState* ctx, uint32_t address, uint32_t old, uint32_t dest, uint32_t mask) {
    uint32_t w = psx_cyc_load_word(ctx, address & ~3u, dest, mask);
    uint32_t sh = (3 - (address & 3)) * 8;
    return sh ? (old & (0xFFFFFFFFu >> (32 - sh))) | (w << sh) : w;
}

static PSX_FORCE_INLINE uint32_t psx_lwr(CPUState* ctx, uint32_t address, uint32_t old, uint32_t dest, uint32_t mask) {
    uint32_t w = psx_cyc_load_word(ctx, address & ~3u, dest, mask);
    uint32_t sh = (address & 3) * 8;
    return sh ? (old & (0xFFFFFFFFu << (32 - sh))) | (w >> sh) : w;
}

// SWL/SWR: untimed read-merge-write of the aligned word through the callbacks.
static PSX_FORCE_INLINE void psx_swl(CPUState* ctx, uint32_t address, uint32_t v) {
    uint32_t a = address & ~3u;
    uint32_t sh = (3 - (address & 3)) * 8;
    uint32_t w = ctx->mem_read_word(a);
    ctx->mem_write_word(a, sh ? (w & (0xFFFFFFFFu << (32 - sh))) | (v >> sh) : v);
}

static PSX_FORCE_INLINE void psx_swr(CPUState* ctx, uint32_t address, uint32_t v) {
    uint32_t a = address & ~3u;
    uint32_t sh = (address & 3) * 8;
    uint32_t w = ctx->mem_read_word(a);
    ctx->mem_write_word(a, sh ? (w & (0xFFFFFFFFu >> (32 - sh))) | (v << sh) : v);
}

// The other per-instruction timing routines of generated code, so that one
// include gives a generated source everything it calls for timing.
#include "core/psx_icache.h"
#include "core/psx_interlock.h"
