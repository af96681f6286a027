// The verifier that decides whether the float shadow mix may replace the
// canonical SPU output: it follows the smoothed levels of both mixes in
// 64-frame windows and judges every 1,024 windows (65,536 frames) by level
// ratio and envelope correlation.
#pragma once
#include <cstddef>
#include <cstdint>

struct SpuShadowVerdict {
    int verified;
    int calibrated;
    float gain;              // applied to the shadow mix
    float last_correlation;  // 0 when the last analysis had none
    float last_ratio;
    uint32_t strikes;
    uint32_t passes;
    uint32_t required_passes;
    uint64_t degradations;
};

void spu_shadow_verifier_reset();
// One frame of both mixes, full scale 1.0.
void spu_shadow_verifier_feed(float canon_l, float canon_r, float shadow_l, float shadow_r);
SpuShadowVerdict spu_shadow_verifier_state();
// Copies the pending degradation message and clears it; 0 when none is pending.
int spu_shadow_verifier_take_message(char* out, size_t size);
