// Timing model of the 4 KiB instruction cache: 256 direct-mapped lines of four
// words, one tag per word. Only cycles are decided; no instruction bytes are
// held. A hit costs nothing, a miss in a cached region fills the line from the
// missed word on (7 cycles at word 0 down to 4 at word 3), and every fetch from
// KSEG1 and above costs 4.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpu_flags.h"
#include "core/cpu_state.h"
#include "core/psx_force_inline.h"

enum : uint32_t {
    PSX_ICACHE_TAGS = 1024,
    PSX_ICACHE_TAG_INVALID = 1,  // bit 0 or 1 set: no word address matches
    PSX_ICACHE_SNAPSHOT_BYTES = PSX_ICACHE_TAGS * 4,
};

// Tag per cached word; index (address >> 2) & 0x3FF. A tag equal to the fetch
// address means the word is cached.
extern uint32_t g_psx_icache_tv[PSX_ICACHE_TAGS];
// -1 until resolved from PSX_ICACHE, 0 off, 1 on.
extern int g_psx_icache_active;
// The address of the newest fetch, whatever the model's switch: generated code
// fetches at every block start and every 16-byte line, so the instruction it
// runs lies between this address and the end of its line. Fatal messages of
// code that keeps no pc of its own read it.
extern uint32_t g_psx_icache_last_fetch;

// PSX_ICACHE: on unless the value begins with "0".
int psx_icache_enabled();
// Resolves the switch and invalidates every tag.
void psx_icache_reset();

// The full fetch: the interpreter calls it on a tag mismatch, overlay code
// through its callback table.
void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc);
void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc);

// One instruction fetch at pc: a hit is one compare. A word whose tag equals
// its address costs nothing whatever the switch or a replay says (the full
// fetch returns at once for it too), so only a mismatch goes out of line;
// with the model off or during a replay every tag mismatches or is left alone.
PSX_FORCE_INLINE void psx_icache_fetch(CPUState* ctx, uint32_t pc) {
    g_psx_icache_last_fetch = pc;
    if (__builtin_expect(g_psx_icache_tv[(pc >> 2) & (PSX_ICACHE_TAGS - 1)] != pc, 0)) psx_icache_fetch_fn(ctx, pc);
}

// Shadow comparison of overlay code: the second run starts from the tags the
// first one started from, and the first run's tags are live afterwards.
int psx_icache_shadow_record_begin();
int psx_icache_shadow_replay_begin();
void psx_icache_shadow_replay_end();
void psx_icache_shadow_abort();

// Snapshot section: the tags in index order, little-endian words. A null out
// only measures; read rejects (returns 0) any other length.
size_t psx_icache_snapshot_write(uint8_t* out);
int psx_icache_snapshot_read(const uint8_t* data, size_t len);
