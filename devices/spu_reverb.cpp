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

static inline int32_t rv(uint32_t reg) { return static_cast<int16_t>(g_spu.spu_regs[SPU_R_REVERB + reg]); }

// P·Q of the reverb formulas.
static inline int32_t mul15(int64_t p, int64_t q) { return static_cast<int32_t>((p * q) >> 15); }

// The work area of one step: its bounds, the current address, and whether
// accesses are checked against the IRQ address.
struct WorkArea {
    int64_t base, size, cur;
    bool irq;
};

static inline WorkArea work_area() {
    WorkArea w;
    w.base = static_cast<int64_t>(g_spu.spu_regs[SPU_R_REV_BASE]) * 8;
    w.size = SPU_RAM_BYTES - w.base;
    w.cur = g_spu.rev_cur;
    w.irq = (spu_ctrl() & SPUCNT_IRQ_ENABLE) != 0;
    return w;
}

// Byte address of the work-area sample of register value r (8-byte units)
// plus d bytes, wrapped into the work area.
static inline uint32_t work_addr(const WorkArea& w, int32_t r, int32_t d) {
    const int64_t x = w.cur - w.base + static_cast<int64_t>(r) * 8 + d;
    // Nearly always within one turn of the area either way: no division.
    int64_t off;
    if (x >= 0 && x < w.size) off = x;
    else if (x < 0 && x >= -w.size) off = x + w.size;
    else if (x >= w.size && x < 2 * w.size) off = x - w.size;
    else off = x % w.size;
    if (off < 0) off += w.size;
    return static_cast<uint32_t>(w.base + off) & 0x7FFFEu;
}

static inline int32_t work_read(const WorkArea& w, int32_t r, int32_t d = 0) {
    const uint32_t a = work_addr(w, r, d);
    if (w.irq) spu_irq_check(a, 2);
    return spu_ram_get16(a);
}

static inline void work_write(const WorkArea& w, int32_t r, int32_t value) {
    const uint32_t a = work_addr(w, r, 0);
    if (w.irq) spu_irq_check(a, 2);
    spu_ram_put16(a, spu_clamp16(value));
}

// One reflection: m is the sample before dst, d the delayed sample.
static inline void reflect(const WorkArea& w, uint32_t dst, uint32_t delay, int32_t in, int write_enable) {
    const int32_t m = work_read(w, rv(dst), -2);
    const int32_t d = work_read(w, rv(delay));
    if (write_enable) work_write(w, rv(dst), m + mul15(in + mul15(d, rv(RV_WALL)) - m, rv(RV_IIR)));
}

static inline int32_t all_pass(const WorkArea& w, uint32_t reg, uint32_t delay_reg, uint32_t vol_reg, int32_t in,
                               int write_enable) {
    const int32_t back = -8 * rv(delay_reg);
    const int32_t vol = rv(vol_reg);
    const int32_t n = in - mul15(work_read(w, rv(reg), back), vol);
    if (write_enable) work_write(w, rv(reg), n);
    return mul15(vol, spu_clamp16(n)) + work_read(w, rv(reg), back);
}

void spu_reverb_step(int32_t in_l, int32_t in_r, int write_enable) {
    const WorkArea w = work_area();
    const int32_t li = mul15(in_l, rv(RV_IN_VOL_L));
    const int32_t ri = mul15(in_r, rv(RV_IN_VOL_R));
    reflect(w, RV_SAME_REFL_L, RV_SAME_DELAY_L, li, write_enable);
    reflect(w, RV_SAME_REFL_R, RV_SAME_DELAY_R, ri, write_enable);
    reflect(w, RV_DIFF_REFL_L, RV_DIFF_DELAY_R, li, write_enable);
    reflect(w, RV_DIFF_REFL_R, RV_DIFF_DELAY_L, ri, write_enable);

    static const uint32_t k_comb_l[4] = {RV_COMB1_L, RV_COMB2_L, RV_COMB3_L, RV_COMB4_L};
    static const uint32_t k_comb_r[4] = {RV_COMB1_R, RV_COMB2_R, RV_COMB3_R, RV_COMB4_R};
    int32_t comb_l[4], comb_r[4];
    for (int k = 0; k < 4; ++k) comb_l[k] = work_read(w, rv(k_comb_l[k]));
    for (int k = 0; k < 4; ++k) comb_r[k] = work_read(w, rv(k_comb_r[k]));
    int32_t cl = 0, cr = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        cl += mul15(comb_l[k], rv(RV_COMB1 + k));
        cr += mul15(comb_r[k], rv(RV_COMB1 + k));
    }

    const int32_t ol = all_pass(w, RV_APF1_L, RV_APF1_DELAY, RV_APF1_VOL, cl, write_enable);
    const int32_t orr = all_pass(w, RV_APF1_R, RV_APF1_DELAY, RV_APF1_VOL, cr, write_enable);
    const int32_t pl = all_pass(w, RV_APF2_L, RV_APF2_DELAY, RV_APF2_VOL, ol, write_enable);
    const int32_t pr = all_pass(w, RV_APF2_R, RV_APF2_DELAY, RV_APF2_VOL, orr, write_enable);

    g_spu.rev_out_l = mul15(spu_clamp16(pl), static_cast<int16_t>(g_spu.spu_regs[SPU_R_REV_OUT_L]));
    g_spu.rev_out_r = mul15(spu_clamp16(pr), static_cast<int16_t>(g_spu.spu_regs[SPU_R_REV_OUT_R]));

    const int32_t base = static_cast<int32_t>(g_spu.spu_regs[SPU_R_REV_BASE] * 8u);
    g_spu.rev_cur = static_cast<int32_t>((static_cast<uint32_t>(g_spu.rev_cur) + 2) & 0x7FFFEu);
    if (g_spu.rev_cur < base) g_spu.rev_cur = base;
}
