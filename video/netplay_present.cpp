// Present-gap timing for netplay sessions (dormant while netplay is a stub).
#include <cstdlib>

#include "platform/psx_env.h"
#include "state/state_hooks.h"
#include "video/host_clock.h"
#include "video/netplay_hooks.h"

namespace {
constexpr int k_present_gaps = 128;
int s_np_timing_enabled = -1;
uint32_t s_present_gaps_ms[k_present_gaps];
int s_present_gaps_n = 0;
uint64_t s_present_last_ms = 0;
}  // namespace

void netplay_note_present() {
    if (!psx_netplay_active()) return;
    if (s_np_timing_enabled < 0) {
        const char* v = psx_env_get("PSX_NETPLAY_TIMING");
        s_np_timing_enabled = v && v[0] != '0' ? 1 : 0;
    }
    if (!s_np_timing_enabled) return;
    const uint64_t now = psx_host_mono_ms();
    if (s_present_last_ms != 0 && s_present_gaps_n < k_present_gaps)
        s_present_gaps_ms[s_present_gaps_n++] = uint32_t(now - s_present_last_ms);
    s_present_last_ms = now;
}
