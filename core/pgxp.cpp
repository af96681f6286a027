// Precision shadows: record sets, switches, the load/store/COP2 hooks, the
// GTE side and the GPU's queries. Arithmetic propagation is in pgxp_alu.cpp.
#include "core/pgxp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/gte_precision.h"
#include "core/pgxp_records.h"

// One record per 32-bit word of 2 MB: 524288 * 4 = 2097152 bytes. pgxp_word_record masks its index
// with 0x7FFFF, so the two must change together.
enum : uint32_t { k_ram_records = 524288 };

PgxpShadowRecord* g_pgxp_ram = nullptr;
PgxpShadowRecord g_pgxp_scratch[256];
PgxpShadowRecord g_pgxp_gpr[34];
PgxpShadowRecord g_pgxp_gte[32];
// A record counts only while its generation equals this one. Starting at 1 keeps zero-filled
// records, whose generation is 0, from being current.
uint32_t g_pgxp_gen = 1;
int g_pgxp_cpu_mode = 0;
// Holds s_pgxp_enabled while s_suppress is 0, and 0 otherwise; every change of either must keep
// this in step.
int g_pgxp_active = 0;

static int s_pgxp_enabled = 0;
static float s_tolerance = 0.5f;
static int s_suppress = 0;
static int s_deferred_invalidate = 0;
static PgxpStats s_stats;

// Discards all records at once by making their generation old, without touching them. When the
// counter wraps from 0xFFFFFFFF to 0, the records are cleared and counting restarts at 1;
// otherwise very old records would match again as the numbers were reused.
static void advance_generation() {
    if (++g_pgxp_gen == 0) {
        if (g_pgxp_ram) std::memset(g_pgxp_ram, 0, sizeof(PgxpShadowRecord) * k_ram_records);
        std::memset(g_pgxp_scratch, 0, sizeof g_pgxp_scratch);
        std::memset(g_pgxp_gpr, 0, sizeof g_pgxp_gpr);
        std::memset(g_pgxp_gte, 0, sizeof g_pgxp_gte);
        g_pgxp_gen = 1;
    }
}

void pgxp_set_enabled(int on) {
    on = on != 0;
    if (on) {
        // Enabling twice keeps the records already gathered.
        if (g_pgxp_ram && s_pgxp_enabled) return;
        if (!g_pgxp_ram) {
            // The memory is kept when tracking is switched off, so a later enable reuses it. If
            // the first allocation fails, tracking stays off.
            g_pgxp_ram = static_cast<PgxpShadowRecord*>(std::calloc(k_ram_records, sizeof(PgxpShadowRecord)));
            if (!g_pgxp_ram) {
                if (!s_pgxp_enabled) return;
                on = 0;
            }
        }
    } else if (!s_pgxp_enabled) {
        return;
    }
    s_pgxp_enabled = on;
    // Both switching on and switching off discard the records, since the hooks do not follow
    // values while tracking is off. During suppression the discard is left to the outermost
    // pgxp_suppress_end.
    if (s_suppress) {
        s_deferred_invalidate = 1;
        g_pgxp_active = 0;
    } else {
        advance_generation();
        g_pgxp_active = s_pgxp_enabled;
    }
}

int pgxp_enabled() { return s_pgxp_enabled; }
int pgxp_set_cpu_mode(int on) { return g_pgxp_cpu_mode = (on != 0); }
int pgxp_cpu_mode() { return g_pgxp_cpu_mode; }
void pgxp_set_tolerance(float t) { s_tolerance = t; }
float pgxp_tolerance() { return s_tolerance; }

void pgxp_invalidate_all() {
    if (s_suppress)
        s_deferred_invalidate = 1;
    else
        advance_generation();
}

// Calls nest: only the matching outermost end restores the hooks. Records made before it become
// usable again unless an invalidation was requested meanwhile.
void pgxp_suppress_begin() {
    s_suppress++;
    g_pgxp_active = 0;
}

void pgxp_suppress_end() {
    // An end without a begin is ignored, so the depth cannot go below zero.
    if (s_suppress == 0) return;
    if (--s_suppress == 0) {
        if (s_deferred_invalidate) {
            advance_generation();
            s_deferred_invalidate = 0;
        }
        g_pgxp_active = s_pgxp_enabled;
    }
}

void pgxp_get_stats(PgxpStats* out) {
    if (out) *out = s_stats;
}

// ---- hooks ----

void psx_pgxp_load(CPUState*, uint32_t insn, uint32_t addr, uint32_t value) {
    if (!g_pgxp_active) return;
    const uint32_t rt = (insn >> 16) & 31;
    // Register 0 always reads as zero, so it gets no record.
    if (!rt) return;
    PgxpShadowRecord* w = pgxp_word_record(addr);
    PgxpShadowRecord& d = g_pgxp_gpr[rt];
    switch (insn >> 26) {
    case 0x23:  // LW
        if (w)
            pgxp_take(d, *w, value);
        else
            pgxp_plain(d, value);
        break;
    case 0x21:  // LH
    case 0x25:  // LHU
        // The loaded half lies in the low bits, so y describes the extension exactly: LH of 0xFFF0
        // gives 0xFFFFFFF0 and y = 0xFFFF0000, which is -1.0. x stays invalid unless the memory
        // record supplies it.
        d = PgxpShadowRecord{0, int32_t(value & 0xFFFF0000u), 0, PGXP_Y_VALID, value, g_pgxp_gen};
        if (w && pgxp_current(*w)) {
            // Bit 1 of the address picks the upper half of the word, which holds y. Either
            // coordinate ends up in x: from word 0x00780050 with y = 120.25, a load at offset 2
            // gives value 0x78 and x = 120.25.
            const bool high = addr & 2;
            const uint16_t flag = high ? PGXP_Y_VALID : PGXP_X_VALID;
            const uint32_t half = high ? w->value >> 16 : w->value & 0xFFFF;
            if ((w->flags & flag) && half == (value & 0xFFFF)) {
                d.x = high ? w->y : w->x;
                d.flags = PGXP_X_VALID | PGXP_Y_VALID;
            }
        }
        break;
    default:
        pgxp_plain(d, value);
        break;
    }
}

void psx_pgxp_store(CPUState*, uint32_t insn, uint32_t addr, uint32_t value) {
    if (!g_pgxp_active) return;
    PgxpShadowRecord* w = pgxp_word_record(addr);
    if (!w) return;
    const uint32_t rt = (insn >> 16) & 31;
    PgxpShadowRecord& src = g_pgxp_gpr[rt];
    switch (insn >> 26) {
    case 0x2B:  // SW
        if (rt && pgxp_current(src)) {
            pgxp_reconcile(src, value);
            *w = src;
        } else {
            pgxp_plain(*w, value);
        }
        break;
    case 0x29: {  // SH
        const bool high = addr & 2;
        const uint32_t half = value & 0xFFFF;
        // With no current record the other half of the word is unknown, so it starts as zero and
        // invalid. Two stores complete a vertex: 0x0050 at offset 0, then 0x0078 at offset 2, give
        // value 0x00780050 with both halves valid if both sources had a precise x.
        if (!pgxp_current(*w)) {
            *w = PgxpShadowRecord{0, 0, 0, 0, high ? half << 16 : half, g_pgxp_gen};
        } else {
            w->value = high ? (w->value & 0xFFFFu) | half << 16 : (w->value & 0xFFFF0000u) | half;
            // The overwritten half loses its old coordinate, and depth goes too because it
            // belonged to the whole vertex.
            w->flags &= uint16_t(~((high ? PGXP_Y_VALID : PGXP_X_VALID) | PGXP_DEPTH_VALID));
        }
        w->depth = 0;
        if (rt && pgxp_current(src) && (src.flags & PGXP_X_VALID) && (src.value & 0xFFFF) == half) {
            if (high)
                w->y = src.x;
            else
                w->x = src.x;
            w->flags |= high ? PGXP_Y_VALID : PGXP_X_VALID;
        }
        break;
    }
    case 0x28:  // SB
        if (pgxp_current(*w)) {
            // A byte at offset 1 has shift 8 and replaces bits 8 to 15, so x becomes invalid while
            // y survives.
            const uint32_t shift = (addr & 3) * 8;
            w->value = (w->value & ~(0xFFu << shift)) | (value & 0xFF) << shift;
            w->flags &= uint16_t(~(((addr & 2) ? PGXP_Y_VALID : PGXP_X_VALID) | PGXP_DEPTH_VALID));
            w->depth = 0;
        }
        break;
    default:
        // Other stores, such as SWL and SWR, are not followed; generation 0 makes the word's
        // record stale.
        w->generation = 0;
        break;
    }
}

void psx_pgxp_cop2(CPUState*, uint32_t insn, uint32_t value, uint32_t addr) {
    if (!g_pgxp_active) return;
    const uint32_t rt = (insn >> 16) & 31, rd = (insn >> 11) & 31;
    switch (insn >> 26) {
    case 0x32: {  // LWC2
        PgxpShadowRecord* w = pgxp_word_record(addr);
        if (w)
            pgxp_take(g_pgxp_gte[rt], *w, value);
        else
            pgxp_plain(g_pgxp_gte[rt], value);
        break;
    }
    case 0x3A: {  // SWC2
        PgxpShadowRecord* w = pgxp_word_record(addr);
        if (w) pgxp_take(*w, g_pgxp_gte[rt], value);
        break;
    }
    case 0x12:
        // GTE commands have bit 25 set, giving 16 or more here, and match no case; their screen
        // results arrive through pgxp_gte_push_sxy.
        switch ((insn >> 21) & 31) {
        case 0:  // MFC2
            if (rt) pgxp_take(g_pgxp_gpr[rt], g_pgxp_gte[rd], value);
            break;
        case 2:  // CFC2
            if (rt) pgxp_plain(g_pgxp_gpr[rt], value);
            break;
        case 4:  // MTC2
            if (rt)
                pgxp_take(g_pgxp_gte[rd], g_pgxp_gpr[rt], value);
            else
                pgxp_plain(g_pgxp_gte[rd], value);
            break;
        }
        break;
    }
}

void psx_pgxp_muldiv(CPUState*, uint32_t, uint32_t hi, uint32_t lo) {
    if (!g_pgxp_active) return;
    pgxp_plain(g_pgxp_gpr[PGXP_HI], hi);
    pgxp_plain(g_pgxp_gpr[PGXP_LO], lo);
}

// ---- GTE side ----

void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t depth, uint32_t packed) {
    if (!g_pgxp_active) return;
    s_stats.sxy_pushes++;
    // Entries 12 to 14 form the screen XY queue, oldest first, and 15 mirrors the newest. The
    // shift must run in this order, or an entry would be overwritten before it is copied down.
    g_pgxp_gte[12] = g_pgxp_gte[13];
    g_pgxp_gte[13] = g_pgxp_gte[14];
    const uint16_t flags = uint16_t(PGXP_X_VALID | PGXP_Y_VALID | (depth ? PGXP_DEPTH_VALID : 0));
    g_pgxp_gte[14] = PgxpShadowRecord{x, y, depth, flags, packed, g_pgxp_gen};
    g_pgxp_gte[15] = g_pgxp_gte[14];
}

void pgxp_gte_reg_written(uint32_t r, uint32_t v) {
    // Tests suppression rather than g_pgxp_active, so records are also written while tracking is
    // off; enabling it discards them by advancing the generation.
    if (s_suppress || r > 31) return;
    pgxp_plain(g_pgxp_gte[r], v);
}

void pgxp_store_gte_reg(uint32_t addr, uint32_t r) {
    if (!g_pgxp_active) return;
    PgxpShadowRecord* w = pgxp_word_record(addr);
    if (!w) return;
    const PgxpShadowRecord& g = g_pgxp_gte[r & 31];
    // A stale source leaves the memory record as it was; readers still compare its value with the
    // actual word.
    if (!pgxp_current(g)) return;
    s_stats.gte_stores++;
    *w = g;
}

int pgxp_get_gte_sxy_checked(int i, uint32_t value, int check, int32_t* x, int32_t* y) {
    if (i < 0 || i > 3) return 0;
    const PgxpShadowRecord& r = g_pgxp_gte[12 + i];
    const uint16_t both = PGXP_X_VALID | PGXP_Y_VALID;
    // i selects register 12 + i, and a vertex with only one valid half is refused. With check at 0
    // the caller's value is not compared.
    if (!pgxp_current(r) || (r.flags & both) != both) return 0;
    if (check && r.value != value) return 0;
    if (x) *x = r.x;
    if (y) *y = r.y;
    return 1;
}

int pgxp_get_gte_sxy(int i, int32_t* x, int32_t* y) { return pgxp_get_gte_sxy_checked(i, 0, 0, x, y); }

// ---- GPU queries ----

static int integer_answer(int32_t ix, int32_t iy, int32_t* x, int32_t* y, uint16_t* depth) {
    // Shifting as unsigned keeps negative coordinates well defined: -3 becomes 0xFFFD0000.
    if (x) *x = int32_t(uint32_t(ix) << 16);
    if (y) *y = int32_t(uint32_t(iy) << 16);
    if (depth) *depth = 0;
    return 0;
}

int pgxp_get_precise_vertex(uint32_t addr, uint32_t word, int32_t ix, int32_t iy, int32_t* x, int32_t* y,
                            uint16_t* depth) {
    s_stats.queries++;
    const uint16_t both = PGXP_X_VALID | PGXP_Y_VALID;
    int32_t cx = 0, cy = 0;
    uint16_t cd = 0;
    int result = 0;
    // Depends on s_pgxp_enabled, not g_pgxp_active, so shadows still answer queries during
    // suppression.
    const PgxpShadowRecord* w = (s_pgxp_enabled && addr != 0xFFFFFFFFu) ? pgxp_word_record(addr) : nullptr;
    if (w && pgxp_current(*w) && (w->flags & both)) {
        if (w->value == word && (w->flags & both) == both) {
            cx = w->x;
            cy = w->y;
            cd = (w->flags & PGXP_DEPTH_VALID) ? w->depth : 0;
            result = 2;
        } else {
            // Counts a record with some precision that does not fit the word; the grid may still
            // answer, so this is not yet a miss.
            s_stats.mismatches++;
        }
    }
    if (!result) {
        if (!gte_geometry_correction_lookup(word, &cx, &cy)) {
            s_stats.misses++;
            return integer_answer(ix, iy, x, y, depth);
        }
        result = 1;
    }
    // The precise position must lie in the same integer pixel. The shift rounds down, so -2.25
    // belongs to -3.
    if ((cx >> 16) != ix || (cy >> 16) != iy) {
        s_stats.int_mismatches++;
        s_stats.misses++;
        return integer_answer(ix, iy, x, y, depth);
    }
    // A negative or NaN tolerance turns this test off. The integer parts already agree, so fx and
    // fy lie in 0 up to but not including 1, and one-sided comparisons suffice. With tolerance
    // 0.5, x = 80.75 is rejected and the caller gets 80.0.
    if (!(s_tolerance < 0) && !std::isnan(s_tolerance)) {
        const double fx = double(int64_t(cx) - int64_t(ix) * 65536) / 65536.0;
        const double fy = double(int64_t(cy) - int64_t(iy) * 65536) / 65536.0;
        if (fx > s_tolerance || fy > s_tolerance) {
            s_stats.tolerance_rejects++;
            s_stats.misses++;
            return integer_answer(ix, iy, x, y, depth);
        }
    }
    if (result == 2)
        s_stats.shadow_hits++;
    else
        s_stats.grid_hits++;
    if (cd) s_stats.depth_hits++;
    if (x) *x = cx;
    if (y) *y = cy;
    if (depth) *depth = cd;
    return result;
}

int pgxp_load_precise_word(uint32_t addr, uint32_t value, int32_t* x, int32_t* y, uint16_t* depth) {
    if (!s_pgxp_enabled) return 0;
    const PgxpShadowRecord* w = pgxp_word_record(addr);
    const uint16_t both = PGXP_X_VALID | PGXP_Y_VALID;
    // On this failure the outputs are left untouched.
    if (!w || !pgxp_current(*w) || w->value != value || (w->flags & both) != both) return 0;
    const bool has_depth = (w->flags & PGXP_DEPTH_VALID) != 0;
    if (x) *x = w->x;
    if (y) *y = w->y;
    if (depth) *depth = has_depth ? w->depth : 0;
    // The result reports a nonzero depth, not success: a match without depth also returns 0, but
    // has already written x and y.
    return has_depth && w->depth ? 1 : 0;
}

// ---- test accessors ----

void pgxp_test_seed_gte_sxy(int i, uint32_t value, int32_t x, int32_t y, uint16_t depth, int current) {
    if (i < 0 || i > 3) return;
    const uint16_t flags = uint16_t(PGXP_X_VALID | PGXP_Y_VALID | (depth ? PGXP_DEPTH_VALID : 0));
    g_pgxp_gte[12 + i] = PgxpShadowRecord{x, y, depth, flags, value, current ? g_pgxp_gen : 0};
}

int pgxp_test_get_gte_sxy(int i, uint32_t* value, int32_t* x, int32_t* y, uint16_t* depth, int* valid) {
    if (i < 0 || i > 3) return 0;
    const PgxpShadowRecord& r = g_pgxp_gte[12 + i];
    if (value) *value = r.value;
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (depth) *depth = r.depth;
    // One valid half is enough here, unlike pgxp_get_gte_sxy_checked, which needs both. The other
    // outputs are filled even from a stale record.
    if (valid) *valid = pgxp_current(r) && (r.flags & (PGXP_X_VALID | PGXP_Y_VALID));
    return 1;
}

uint32_t pgxp_test_generation() { return g_pgxp_gen; }
// Does not clear any records. Setting 0xFFFFFFFF makes the next unsuppressed invalidation take the
// wrap path.
void pgxp_test_set_generation(uint32_t g) { g_pgxp_gen = g; }
int pgxp_test_suppress_depth() { return s_suppress; }
int pgxp_test_active() { return g_pgxp_active; }
