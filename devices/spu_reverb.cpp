// The SPU reverb: a work area at the top of sound RAM, run at half the
// output rate (22.05 kHz) by the mixer.
#include <cstring>

#include "devices/spu_internal.h"

// Reverb registers, word offsets from 0x1F801DC0.
enum : uint32_t {
    RV_APF1_DELAY, RV_APF2_DELAY, RV_IIR, RV_COMB1, RV_COMB2, RV_COMB3, RV_COMB4, RV_WALL,
    RV_APF1_VOL, RV_APF2_VOL, RV_SAME_REFL_L, RV_SAME_REFL_R, RV_COMB1_L, RV_COMB1_R, RV_COMB2_L, RV_COMB2_R,
    RV_SAME_DELAY_L, RV_SAME_DELAY_R, RV_DIFF_REFL_L, RV_DIFF_REFL_R, RV_COMB3_L, RV_COMB3_R, RV_COMB4_L,
    RV_COMB4_R, RV_DIFF_DELAY_L, RV_DIFF_DELAY_R, RV_APF1_L, RV_APF1_R, RV_APF2_L, RV_APF2_R, RV_IN_VOL_L,
    RV_IN_VOL_R,
};

// P·Q of the reverb formulas.
static inline int32_t mul15(int64_t p, int64_t q) { return static_cast<int32_t>((p * q) >> 15); }

// Work-area samples one step touches, in the order it touches them: for each
// reflection the sample before its target, its delayed sample and the target;
// the comb taps; for each all-pass stage its delayed sample and its target.
enum : int {
    T_SAME_L_PREV, T_SAME_L_DELAY, T_SAME_L, T_SAME_R_PREV, T_SAME_R_DELAY, T_SAME_R,
    T_DIFF_L_PREV, T_DIFF_L_DELAY, T_DIFF_L, T_DIFF_R_PREV, T_DIFF_R_DELAY, T_DIFF_R,
    T_COMB_L, T_COMB_R = T_COMB_L + 4,
    T_APF1_L_BACK = T_COMB_R + 4, T_APF1_L, T_APF1_R_BACK, T_APF1_R,
    T_APF2_L_BACK, T_APF2_L, T_APF2_R_BACK, T_APF2_R,
    T_COUNT,
};

// Registers do not change while the mixer renders a call, so everything a
// step needs from them is worked out once per call: the work area, the
// volumes, and each tap as an offset from the current address already
// wrapped into the area.
struct ReverbPlan {
    int64_t base, size;
    bool irq;
    int32_t reg[32];  // the reverb registers as signed values
    int32_t out_vol_l, out_vol_r;
    uint32_t tap[T_COUNT];
};

static ReverbPlan s_plan;

static inline int64_t wrap_into(int64_t x, int64_t size) {
    if (x >= 0 && x < size) return x;
    int64_t off = x % size;
    if (off < 0) off += size;
    return off;
}

// Where the taps stand for the current address. A step moves every tap two
// bytes on, so the addresses hold (plus `moved`) for `left` more steps, until
// the first tap reaches the end of sound RAM and wraps to the work area's
// start; then they are worked out again. `cur` is the address they hold for.
struct ReverbCursor {
    int32_t cur;
    uint32_t left, moved;
    uint32_t at[T_COUNT];
};

static ReverbCursor s_cursor;

static void cursor_reset() { s_cursor.left = 0; }

void spu_reverb_prepare() {
    ReverbPlan& p = s_plan;
    p.base = static_cast<int64_t>(g_spu.spu_regs[SPU_R_REV_BASE]) * 8;
    p.size = SPU_RAM_BYTES - p.base;
    p.irq = (spu_ctrl() & SPUCNT_IRQ_ENABLE) != 0;
    for (uint32_t i = 0; i < 32; ++i) p.reg[i] = static_cast<int16_t>(g_spu.spu_regs[SPU_R_REVERB + i]);
    p.out_vol_l = static_cast<int16_t>(g_spu.spu_regs[SPU_R_REV_OUT_L]);
    p.out_vol_r = static_cast<int16_t>(g_spu.spu_regs[SPU_R_REV_OUT_R]);
    // Tap at register value r (8-byte units) plus d bytes.
    auto tap = [&](int t, uint32_t r, int64_t d) {
        p.tap[t] = static_cast<uint32_t>(wrap_into(static_cast<int64_t>(p.reg[r]) * 8 + d, p.size));
    };
    auto reflection = [&](int t, uint32_t dst, uint32_t delay) {
        tap(t, dst, -2);
        tap(t + 1, delay, 0);
        tap(t + 2, dst, 0);
    };
    reflection(T_SAME_L_PREV, RV_SAME_REFL_L, RV_SAME_DELAY_L);
    reflection(T_SAME_R_PREV, RV_SAME_REFL_R, RV_SAME_DELAY_R);
    reflection(T_DIFF_L_PREV, RV_DIFF_REFL_L, RV_DIFF_DELAY_R);
    reflection(T_DIFF_R_PREV, RV_DIFF_REFL_R, RV_DIFF_DELAY_L);
    static const uint32_t k_comb_l[4] = {RV_COMB1_L, RV_COMB2_L, RV_COMB3_L, RV_COMB4_L};
    static const uint32_t k_comb_r[4] = {RV_COMB1_R, RV_COMB2_R, RV_COMB3_R, RV_COMB4_R};
    for (int k = 0; k < 4; ++k) {
        tap(T_COMB_L + k, k_comb_l[k], 0);
        tap(T_COMB_R + k, k_comb_r[k], 0);
    }
    auto all_pass = [&](int t, uint32_t reg, uint32_t delay_reg) {
        tap(t, reg, -8 * static_cast<int64_t>(p.reg[delay_reg]));
        tap(t + 1, reg, 0);
    };
    all_pass(T_APF1_L_BACK, RV_APF1_L, RV_APF1_DELAY);
    all_pass(T_APF1_R_BACK, RV_APF1_R, RV_APF1_DELAY);
    all_pass(T_APF2_L_BACK, RV_APF2_L, RV_APF2_DELAY);
    all_pass(T_APF2_R_BACK, RV_APF2_R, RV_APF2_DELAY);
    cursor_reset();
}

static void cursor_place(const ReverbPlan& p) {
    ReverbCursor& c = s_cursor;
    const uint32_t size = static_cast<uint32_t>(p.size), base = static_cast<uint32_t>(p.base);
    // The current address as an offset into the work area; it and the taps lie
    // in [0, size), so one subtraction wraps (a loop the compiler vectorises).
    const uint32_t rel = static_cast<uint32_t>(wrap_into(static_cast<int64_t>(g_spu.rev_cur) - p.base, p.size));
    uint32_t nearest = SPU_RAM_BYTES;
    for (int t = 0; t < T_COUNT; ++t) {
        const uint32_t off = rel + p.tap[t];
        c.at[t] = (base + (off >= size ? off - size : off)) & 0x7FFFEu;
        const uint32_t room = SPU_RAM_BYTES - c.at[t];
        nearest = room < nearest ? room : nearest;
    }
    c.cur = g_spu.rev_cur;
    c.moved = 0;
    // Only a current address inside the area moves along with the taps.
    const bool inside = g_spu.rev_cur >= p.base && g_spu.rev_cur < static_cast<int32_t>(SPU_RAM_BYTES) &&
                        (g_spu.rev_cur & 1) == 0;
    c.left = inside ? nearest / 2 : 1;
}

namespace {

// One step under the plan; the IRQ test and the write enable are fixed per
// instantiation so the sample loop carries no branch on them.
template <bool Irq, bool Write>
struct Step {
    const ReverbPlan& p;
    const uint32_t* at;
    uint32_t moved;
    uint8_t* ram;  // sound RAM shifted by `moved`, so a tap is one indexed access

    int32_t read(int t) const {
        if (Irq) spu_irq_check(at[t] + moved, 2);
        int16_t v;
        std::memcpy(&v, ram + at[t], 2);
        return v;
    }
    void write(int t, int32_t value) const {
        if (Irq) spu_irq_check(at[t] + moved, 2);
        const int16_t v = spu_clamp16(value);
        std::memcpy(ram + at[t], &v, 2);
    }
    // One reflection: m is the sample before its target, d the delayed sample.
    void reflect(int t, int32_t in, int32_t wall, int32_t iir) const {
        const int32_t m = read(t);
        const int32_t d = read(t + 1);
        if (Write) write(t + 2, m + mul15(in + mul15(d, wall) - m, iir));
    }
    int32_t all_pass(int t, int32_t vol, int32_t in) const {
        const int32_t n = in - mul15(read(t), vol);
        if (Write) write(t + 1, n);
        return mul15(vol, spu_clamp16(n)) + read(t);
    }

    void run(int32_t in_l, int32_t in_r) const {
        const int32_t li = mul15(in_l, p.reg[RV_IN_VOL_L]);
        const int32_t ri = mul15(in_r, p.reg[RV_IN_VOL_R]);
        const int32_t wall = p.reg[RV_WALL], iir = p.reg[RV_IIR];
        reflect(T_SAME_L_PREV, li, wall, iir);
        reflect(T_SAME_R_PREV, ri, wall, iir);
        reflect(T_DIFF_L_PREV, li, wall, iir);
        reflect(T_DIFF_R_PREV, ri, wall, iir);

        int32_t comb_l[4], comb_r[4];
        for (int k = 0; k < 4; ++k) comb_l[k] = read(T_COMB_L + k);
        for (int k = 0; k < 4; ++k) comb_r[k] = read(T_COMB_R + k);
        int32_t cl = 0, cr = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            cl += mul15(comb_l[k], p.reg[RV_COMB1 + k]);
            cr += mul15(comb_r[k], p.reg[RV_COMB1 + k]);
        }

        const int32_t apf1 = p.reg[RV_APF1_VOL], apf2 = p.reg[RV_APF2_VOL];
        const int32_t ol = all_pass(T_APF1_L_BACK, apf1, cl);
        const int32_t orr = all_pass(T_APF1_R_BACK, apf1, cr);
        const int32_t pl = all_pass(T_APF2_L_BACK, apf2, ol);
        const int32_t pr = all_pass(T_APF2_R_BACK, apf2, orr);

        g_spu.rev_out_l = mul15(spu_clamp16(pl), p.out_vol_l);
        g_spu.rev_out_r = mul15(spu_clamp16(pr), p.out_vol_r);
    }
};

}  // namespace

void spu_reverb_step_prepared(int32_t in_l, int32_t in_r, int write_enable) {
    const ReverbPlan& p = s_plan;
    ReverbCursor& c = s_cursor;
    if (c.left == 0 || c.cur != g_spu.rev_cur) cursor_place(p);
    uint8_t* const ram = g_spu_ram + c.moved;
    if (p.irq) {
        if (write_enable) Step<true, true>{p, c.at, c.moved, ram}.run(in_l, in_r);
        else Step<true, false>{p, c.at, c.moved, ram}.run(in_l, in_r);
    } else {
        if (write_enable) Step<false, true>{p, c.at, c.moved, ram}.run(in_l, in_r);
        else Step<false, false>{p, c.at, c.moved, ram}.run(in_l, in_r);
    }

    g_spu.rev_cur = static_cast<int32_t>((static_cast<uint32_t>(g_spu.rev_cur) + 2) & 0x7FFFEu);
    if (g_spu.rev_cur < p.base) g_spu.rev_cur = static_cast<int32_t>(p.base);
    c.cur = g_spu.rev_cur;
    c.moved += 2;
    --c.left;
}

void spu_reverb_step(int32_t in_l, int32_t in_r, int write_enable) {
    spu_reverb_prepare();
    spu_reverb_step_prepared(in_l, in_r, write_enable);
}
