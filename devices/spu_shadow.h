// The float shadow mix beside the canonical SPU output: the mixer leaves one
// record per rendered frame, and the shadow side may replace the frames.
#pragma once
#include <cstdint>

struct SpuShadowVoice {
    int16_t samples[4];  // decoded[index-1 (0 at 0)], [index], [index+1], [index+2] (capped at 27)
    float fraction;      // phase / 4096
    int16_t level;       // envelope
    int16_t vol_l, vol_r;  // current volumes / 2
    uint8_t filled;      // an active voice filled it this frame
};

struct SpuShadowRecord {
    SpuShadowVoice voices[24];
    int16_t main_l, main_r;  // main volume levels / 2
    int32_t enabled;         // SPUCNT bit 15 at the start of the call
};

void spu_shadow_set_enabled(int on);
int spu_shadow_enabled();
void spu_shadow_reset();
void spu_shadow_process(int16_t* frames, int32_t count);

const SpuShadowRecord* spu_shadow_tap_buffer();
uint32_t spu_shadow_tap_count();

// Copy of the shadow mix's state for readers.
struct SpuShadowInfo {
    int32_t enabled;
    uint32_t verified;
    uint64_t degradations;
    float last_correlation;
    float last_ratio;
    float gain;
    char message[160];  // the last degradation
};
static_assert(sizeof(SpuShadowInfo) == 192);

void spu_shadow_get_info(SpuShadowInfo* out);
