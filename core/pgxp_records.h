// Private to the precision tracker: the record sets and the record rules
// shared by the hooks and the arithmetic propagation.
#pragma once
#include <cstdint>

#include "core/pgxp.h"

extern PgxpShadowRecord* g_pgxp_ram;          // 524,288 RAM words, on first enable
extern PgxpShadowRecord g_pgxp_scratch[256];  // scratchpad words
extern PgxpShadowRecord g_pgxp_gpr[34];       // r0..r31, HI (32), LO (33)
extern PgxpShadowRecord g_pgxp_gte[32];       // GTE data registers
extern uint32_t g_pgxp_gen;
extern int g_pgxp_cpu_mode;

enum { PGXP_HI = 32, PGXP_LO = 33 };

inline bool pgxp_current(const PgxpShadowRecord& r) { return r.generation == g_pgxp_gen; }

inline void pgxp_plain(PgxpShadowRecord& r, uint32_t v) { r = PgxpShadowRecord{0, 0, 0, 0, v, g_pgxp_gen}; }

// Keeps only the halves that v still carries, then describes v.
inline void pgxp_reconcile(PgxpShadowRecord& r, uint32_t v) {
    if ((r.flags & PGXP_X_VALID) && ((v ^ r.value) & 0xFFFFu)) r.flags &= uint16_t(~(PGXP_X_VALID | PGXP_DEPTH_VALID));
    if ((r.flags & PGXP_Y_VALID) && ((v ^ r.value) & 0xFFFF0000u))
        r.flags &= uint16_t(~(PGXP_Y_VALID | PGXP_DEPTH_VALID));
    r.value = v;
}

// dst := src reconciled with v when src is current, else a plain record of v.
inline void pgxp_take(PgxpShadowRecord& dst, PgxpShadowRecord& src, uint32_t v) {
    if (pgxp_current(src)) {
        pgxp_reconcile(src, v);
        dst = src;
    } else {
        pgxp_plain(dst, v);
    }
}

// The record of the RAM or scratchpad word at addr, or null.
inline PgxpShadowRecord* pgxp_word_record(uint32_t addr) {
    if ((addr & 0x1F800000u) == 0) return g_pgxp_ram ? &g_pgxp_ram[(addr >> 2) & 0x7FFFF] : nullptr;
    if ((addr & 0x1FFFFC00u) == 0x1F800000u) return &g_pgxp_scratch[(addr >> 2) & 0xFF];
    return nullptr;
}
