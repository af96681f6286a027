// Records of the shadow diff, read by the loader's dumps and by tests.
#pragma once
#include <cstdint>

// Defines what a shadow run leaves behind when the two results differ. Kinds 1 to 14 follow the
// order in which the states are compared, so a record names the first difference and not all of
// them. Many short records are kept, but full registers for one divergence only.
enum : int {
    SHADOW_DIV_PC = 1,
    SHADOW_DIV_GPR = 2,
    SHADOW_DIV_HI = 3,
    SHADOW_DIV_LO = 4,
    SHADOW_DIV_COP0 = 5,
    SHADOW_DIV_GTE_DATA = 6,
    SHADOW_DIV_GTE_CTRL = 7,
    SHADOW_DIV_MULDIV_READY = 8,
    SHADOW_DIV_GTE_READY = 9,
    SHADOW_DIV_LD_STALL = 10,
    SHADOW_DIV_LD_TIMED = 11,
    SHADOW_DIV_LD_LAST = 12,
    SHADOW_DIV_LD_PENDING = 13,
    SHADOW_DIV_LD_LATENCY = 14,
    SHADOW_DIV_CYCLES = 15,
    SHADOW_DIV_REPLAY = 16,
    SHADOW_DIV_THREAD_SWITCH = 18,
    SHADOW_DIV_CAP = 512,
    SHADOW_DIV_PER_ENTRY = 16,
};

struct OverlayShadowDivergence {
    uint64_t sequence;
    uint32_t entry;
    int kind;
    // Register or slot number for the kinds that have one, otherwise -1.
    int index;
    int64_t native_cycles, interp_cycles;
    uint32_t recorded, consumed;
    uint32_t access_kind, access_pc, access_addr, access_expected, access_actual;
    // Same as index for a general register, -1 for the other kinds.
    int reg;
    uint32_t native_value, interp_value;
    int hi_flag, lo_flag;
    int64_t ram_offset;
    uint32_t ram_native, ram_interp;
};

struct OverlayShadowDetail {
    int captured;
    uint32_t entry;
    uint32_t native_gpr[32], interp_gpr[32];
    uint32_t native_hi, interp_hi, native_lo, interp_lo;
};

int overlay_shadow_divergence_count();
const OverlayShadowDivergence* overlay_shadow_divergence(int i);
const OverlayShadowDetail* overlay_shadow_detail();
void overlay_shadow_counters(uint64_t* skipped_dev, uint32_t* escapes, uint32_t* escapes_native);
