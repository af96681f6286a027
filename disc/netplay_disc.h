// Demands of the game configuration on the disc used for online play, and
// their check against an identified disc.
#pragma once
#include <cstdint>
#include <string>

#include "disc/disc_identity.h"

namespace VandrelV4 {

struct NetplayDiscExpect {
    bool require_cue = false;      // mounted through a usable cue sheet, no fallback image
    int32_t required_tracks = 0;   // below 1: any count
    bool check_leadout = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;  // 64 lower-case hex digits; empty: not compared
};

// Sets id.netplay_ok and id.netplay_message; the first failing demand decides.
void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect);

} // namespace VandrelV4
