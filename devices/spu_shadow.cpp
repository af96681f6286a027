// The shadow mix's switch. The float mix and its verifier are not built yet:
// until they are, the canonical frames always go out unchanged, and the
// switch only decides whether the mixer leaves its per-frame records.
#include <cstdlib>
#include <cstring>

#include "devices/spu_shadow.h"

static int s_cfg = 0;
static int s_enabled = -1;  // -1 until decided

void spu_shadow_set_enabled(int on) {
    s_cfg = on != 0;
    s_enabled = -1;
}

// PSX_AUDIO_SHADOW, when set, overrides the setting: on when its first
// character is one of 1 O T Y o t y.
int spu_shadow_enabled() {
    if (s_enabled < 0) {
        const char* env = std::getenv("PSX_AUDIO_SHADOW");
        s_enabled = env ? (env[0] != '\0' && std::strchr("1OTYoty", env[0]) != nullptr) : s_cfg;
    }
    return s_enabled;
}

void spu_shadow_reset() {}

void spu_shadow_process(int16_t* frames, int32_t count) {
    (void)frames;
    (void)count;
}
