// The SPU reverb: a work area at the top of sound RAM, run at half the
// output rate (22.05 kHz) by the mixer.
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
}

namespace {

// One step's view of the work area: the byte address of every tap.
struct Step {
    const ReverbPlan& p;
    uint32_t at[T_COUNT];

    // rel: the current address as an offset into the work area. Both it and
    // the taps lie in [0, size), so one subtraction wraps (a straight loop the
    // compiler vectorises).
    Step(const ReverbPlan& plan, uint32_t rel) : p(plan) {
        const uint32_t size = static_cast<uint32_t>(p.size), base = static_cast<uint32_t>(p.base);
        for (int t = 0; t < T_COUNT; ++t) {
            const uint32_t off = rel + p.tap[t];
            at[t] = (base + (off >= size ? off - size : off)) & 0x7FFFEu;
        }
    }
    uint32_t addr(int t) const { return at[t]; }
    int32_t read(int t) const {
        const uint32_t a = addr(t);
        if (p.irq) spu_irq_check(a, 2);
        return spu_ram_get16(a);
    }
    void write(int t, int32_t value) const {
        const uint32_t a = addr(t);
        if (p.irq) spu_irq_check(a, 2);
        spu_ram_put16(a, spu_clamp16(value));
    }
    // One reflection: m is the sample before its target, d the delayed sample.
    void reflect(int t, int32_t in, int write_enable) const {
        const int32_t m = read(t);
        const int32_t d = read(t + 1);
        if (write_enable) write(t + 2, m + mul15(in + mul15(d, p.reg[RV_WALL]) - m, p.reg[RV_IIR]));
    }
    int32_t all_pass(int t, uint32_t vol_reg, int32_t in, int write_enable) const {
        const int32_t vol = p.reg[vol_reg];
        const int32_t n = in - mul15(read(t), vol);
        if (write_enable) write(t + 1, n);
        return mul15(vol, spu_clamp16(n)) + read(t);
    }
};

}  // namespace

void spu_reverb_step_prepared(int32_t in_l, int32_t in_r, int write_enable) {
    const ReverbPlan& p = s_plan;
    const Step st(p, static_cast<uint32_t>(wrap_into(static_cast<int64_t>(g_spu.rev_cur) - p.base, p.size)));
    const int32_t li = mul15(in_l, p.reg[RV_IN_VOL_L]);
    const int32_t ri = mul15(in_r, p.reg[RV_IN_VOL_R]);
    st.reflect(T_SAME_L_PREV, li, write_enable);
    st.reflect(T_SAME_R_PREV, ri, write_enable);
    st.reflect(T_DIFF_L_PREV, li, write_enable);
    st.reflect(T_DIFF_R_PREV, ri, write_enable);

    int32_t comb_l[4], comb_r[4];
    for (int k = 0; k < 4; ++k) comb_l[k] = st.read(T_COMB_L + k);
    for (int k = 0; k < 4; ++k) comb_r[k] = st.read(T_COMB_R + k);
    int32_t cl = 0, cr = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        cl += mul15(comb_l[k], p.reg[RV_COMB1 + k]);
        cr += mul15(comb_r[k], p.reg[RV_COMB1 + k]);
    }

    const int32_t ol = st.all_pass(T_APF1_L_BACK, RV_APF1_VOL, cl, write_enable);
    const int32_t orr = st.all_pass(T_APF1_R_BACK, RV_APF1_VOL, cr, write_enable);
    const int32_t pl = st.all_pass(T_APF2_L_BACK, RV_APF2_VOL, ol, write_enable);
    const int32_t pr = st.all_pass(T_APF2_R_BACK, RV_APF2_VOL, orr, write_enable);

    g_spu.rev_out_l = mul15(spu_clamp16(pl), p.out_vol_l);
    g_spu.rev_out_r = mul15(spu_clamp16(pr), p.out_vol_r);

    g_spu.rev_cur = static_cast<int32_t>((static_cast<uint32_t>(g_spu.rev_cur) + 2) & 0x7FFFEu);
    if (g_spu.rev_cur < p.base) g_spu.rev_cur = static_cast<int32_t>(p.base);
}

void spu_reverb_step(int32_t in_l, int32_t in_r, int write_enable) {
    spu_reverb_prepare();
    spu_reverb_step_prepared(in_l, in_r, write_enable);
}
