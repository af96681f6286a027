// Precision shadows through simple arithmetic: the moves, half-word
// assemblies and small offsets with which the game builds and adjusts
// screen-XY words in general registers.
#include "core/pgxp.h"
#include "core/pgxp_records.h"

static inline uint32_t lo16(uint32_t v) { return v & 0xFFFFu; }
static inline uint32_t hi16(uint32_t v) { return v & 0xFFFF0000u; }

// Only the low half is compared, so a record stays useful for x after the y half of its register
// has changed.
static inline bool x_agrees(const PgxpShadowRecord& r, uint32_t v) {
    return pgxp_current(r) && (r.flags & PGXP_X_VALID) && lo16(r.value) == lo16(v);
}
static inline bool y_agrees(const PgxpShadowRecord& r, uint32_t v) {
    return pgxp_current(r) && (r.flags & PGXP_Y_VALID) && hi16(r.value) == hi16(v);
}
// Current with at least one valid half that v still carries.
static inline bool half_agrees(uint32_t reg, uint32_t v) {
    // Keeps arithmetic on ordinary integers from creating positions: at least one operand must
    // bring real precision.
    return reg != 0 && (x_agrees(g_pgxp_gpr[reg], v) || y_agrees(g_pgxp_gpr[reg], v));
}

// Precise x (y) of a register for operand v, or the operand's integer half.
static inline uint32_t px(uint32_t reg, uint32_t v) {
    if (reg == 0) return 0;
    // Integer halves are widened to 16.16: v = 0x00780050 gives x = 0x00500000 (80.0) here and y =
    // 0x00780000 (120.0) in py.
    return x_agrees(g_pgxp_gpr[reg], v) ? uint32_t(g_pgxp_gpr[reg].x) : lo16(v) << 16;
}
static inline uint32_t py(uint32_t reg, uint32_t v) {
    if (reg == 0) return 0;
    return y_agrees(g_pgxp_gpr[reg], v) ? uint32_t(g_pgxp_gpr[reg].y) : hi16(v);
}

// The arguments are computed before d is written, so d may be one of the source registers. Depth
// is dropped, since the new position is no longer the projected vertex.
static inline void set_pair(PgxpShadowRecord& d, uint32_t result, uint32_t x, uint32_t y) {
    d = PgxpShadowRecord{int32_t(x), int32_t(y), 0, PGXP_X_VALID | PGXP_Y_VALID, result, g_pgxp_gen};
}

// dst := src's record reconciled with v when current (move), else plain.
static inline void move_from(PgxpShadowRecord& dst, uint32_t src, uint32_t v) {
    pgxp_take(dst, g_pgxp_gpr[src], v);
}

static void alu_ori(PgxpShadowRecord& d, uint32_t rs, uint32_t k, uint32_t a, uint32_t result) {
    // Copied by value because d may be the same register, and pgxp_plain would erase the source
    // before it is read.
    const PgxpShadowRecord s = g_pgxp_gpr[rs];
    if (k == 0 && rs != 0) {
        pgxp_plain(d, result);
        if (y_agrees(s, a)) {
            d.y = s.y;
            d.flags |= PGXP_Y_VALID;
        }
        if (x_agrees(s, a)) {
            d.x = s.x;
            d.flags |= PGXP_X_VALID;
        }
    } else if (k != 0 && lo16(a) == 0 && g_pgxp_cpu_mode) {
        pgxp_plain(d, result);
        // Follows a constant built by LUI and ORI: 0x00780000 with k = 0x0050 gives x = 80.0 and
        // keeps y = 120.0.
        d.x = int32_t(k << 16);
        d.flags |= PGXP_X_VALID;
        if (rs != 0 && y_agrees(s, a)) {
            d.y = s.y;
            d.flags |= PGXP_Y_VALID;
        }
    } else {
        pgxp_plain(d, result);
    }
}

static void alu_addi(PgxpShadowRecord& d, uint32_t rs, uint32_t k, uint32_t a, uint32_t result) {
    // Adding zero is a plain move, followed even with CPU mode off, and unlike the sum below it
    // keeps the depth.
    if (k == 0 && rs != 0 && pgxp_current(g_pgxp_gpr[rs])) {
        move_from(d, rs, result);
        return;
    }
    const int32_t ks = int16_t(k);
    const int32_t low = int32_t(lo16(a)) + ks;
    // The low half must not carry or borrow into y. From 0x00780010, adding -4 gives low = 12 and
    // moves x by -4.0; adding -32 gives low = -16 and leaves a plain record. Multiplying as
    // unsigned lets a negative ks wrap to the right 16.16 offset.
    if (k != 0 && g_pgxp_cpu_mode && rs != 0 && low >= 0 && low <= 0xFFFF && half_agrees(rs, a)) {
        set_pair(d, result, px(rs, a) + uint32_t(ks) * 0x10000u, py(rs, a));
        return;
    }
    pgxp_plain(d, result);
}

static void alu_or(PgxpShadowRecord& d, uint32_t rs, uint32_t rt, uint32_t a, uint32_t b, uint32_t result) {
    // Picks a source for each half, the first operand wherever it is nonzero. For a = 0x00780000
    // and b = 0x00000050, y comes from rs and x from rt.
    const uint32_t xs = lo16(a) ? rs : rt, ys = a > 0xFFFF ? rs : rt;
    const uint32_t xv = lo16(a) ? a : b, yv = a > 0xFFFF ? a : b;
    const PgxpShadowRecord sx = g_pgxp_gpr[xs], sy = g_pgxp_gpr[ys];
    pgxp_plain(d, result);
    if (xs != 0 && x_agrees(sx, xv)) {
        d.x = sx.x;
        d.flags |= PGXP_X_VALID;
    } else if (lo16(result) == 0) {
        // A zero half is exactly 0.0, which pgxp_plain has already stored, so only the flag is
        // needed.
        d.flags |= PGXP_X_VALID;
    }
    if (ys != 0 && y_agrees(sy, yv)) {
        d.y = sy.y;
        d.flags |= PGXP_Y_VALID;
    } else if (hi16(result) == 0) {
        d.flags |= PGXP_Y_VALID;
    }
}

static void alu_special(CPUState*, uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t rs = (insn >> 21) & 31, rt = (insn >> 16) & 31, rd = (insn >> 11) & 31;
    const uint32_t funct = insn & 0x3F;
    // Handled ahead of the rd test because these two write HI or LO and leave the rd field zero.
    if (funct == 0x11 || funct == 0x13) {  // MTHI, MTLO
        PgxpShadowRecord& d = g_pgxp_gpr[funct == 0x11 ? PGXP_HI : PGXP_LO];
        if (g_pgxp_cpu_mode && rs != 0 && pgxp_current(g_pgxp_gpr[rs]))
            move_from(d, rs, a);
        else
            pgxp_plain(d, a);
        return;
    }
    if (rd == 0) return;
    PgxpShadowRecord& d = g_pgxp_gpr[rd];
    switch (funct) {
    case 0x20: case 0x21: case 0x25: {  // ADD, ADDU, OR
        // Adding or ORing register 0 is how moves are written, so these are followed whatever the
        // CPU mode.
        if (rt == 0 && rs != 0) {
            move_from(d, rs, result);
            return;
        }
        if (rs == 0 && rt != 0) {
            move_from(d, rt, result);
            return;
        }
        if (rs == 0 || !g_pgxp_cpu_mode) break;
        if (funct == 0x25) {
            if ((a & b) == 0) {
                alu_or(d, rs, rt, a, b, result);
                return;
            }
            break;
        }
        // Without a carry out of the low half, the two coordinates add independently. If the
        // fractions push a sum into the next pixel, pgxp_get_precise_vertex later rejects it.
        if (lo16(a) + lo16(b) <= 0xFFFF && (half_agrees(rs, a) || half_agrees(rt, b))) {
            set_pair(d, result, px(rs, a) + px(rt, b), py(rs, a) + py(rt, b));
            return;
        }
        break;
    }
    case 0x22: case 0x23:  // SUB, SUBU
        // The same rule for borrows: 0x00100020 - 0x00010003 has 0x20 >= 3, so x = 32.75 becomes
        // 29.75.
        if (g_pgxp_cpu_mode && lo16(a) >= lo16(b) && (half_agrees(rs, a) || half_agrees(rt, b))) {
            set_pair(d, result, px(rs, a) - px(rt, b), py(rs, a) - py(rt, b));
            return;
        }
        break;
    case 0x00: case 0x04:  // SLL, SLLV
    case 0x02: case 0x03: case 0x06: case 0x07: {  // SRL, SRA, SRLV, SRAV
        // Only a shift by exactly 16 moves one whole coordinate onto the other; a is the shifted
        // value and b the amount.
        if (!g_pgxp_cpu_mode || (b & 31) != 16 || !pgxp_current(g_pgxp_gpr[rt])) break;
        pgxp_reconcile(g_pgxp_gpr[rt], a);
        const PgxpShadowRecord s = g_pgxp_gpr[rt];
        pgxp_plain(d, result);
        if (funct == 0x00 || funct == 0x04) {
            if (s.flags & PGXP_X_VALID) {
                d.y = s.x;
                d.flags |= PGXP_Y_VALID;
            }
            // The left shift fills the low half with zeros, so x is exactly 0.0.
            d.x = 0;
            d.flags |= PGXP_X_VALID;
        } else {
            if (s.flags & PGXP_Y_VALID) {
                d.x = s.y;
                d.flags |= PGXP_X_VALID;
            }
            // The upper half is now zeros or copies of the sign, so y is the exact integer half of
            // the result.
            d.y = int32_t(hi16(result));
            d.flags |= PGXP_Y_VALID;
        }
        return;
    }
    case 0x10: case 0x12:  // MFHI, MFLO
        if (g_pgxp_cpu_mode) {
            move_from(d, funct == 0x10 ? PGXP_HI : PGXP_LO, result);
            return;
        }
        break;
    }
    // Operations that cannot be followed end here, replacing the record so that rd's old position
    // does not outlive its value.
    pgxp_plain(d, result);
}

void psx_pgxp_alu(CPUState* cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    if (!g_pgxp_active) return;
    const uint32_t op = insn >> 26;
    if (op == 0) {
        alu_special(cpu, insn, result, a, b);
        return;
    }
    const uint32_t rs = (insn >> 21) & 31, rt = (insn >> 16) & 31, k = insn & 0xFFFF;
    // Writes to register 0 have no effect, so its record is left alone.
    if (rt == 0) return;
    PgxpShadowRecord& d = g_pgxp_gpr[rt];
    switch (op) {
    case 0x0F:  // LUI
        // Both halves of the constant are known exactly, so both are marked valid; a following ORI
        // or ADDIU can then build on y.
        set_pair(d, result, 0, hi16(result));
        break;
    case 0x0D:  // ORI
        alu_ori(d, rs, k, a, result);
        break;
    case 0x08: case 0x09:  // ADDI, ADDIU
        alu_addi(d, rs, k, a, result);
        break;
    default:
        pgxp_plain(d, result);
        break;
    }
}
