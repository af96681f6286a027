/*
 * Checks an identified disc against the demands for online play and writes the verdict into the
 * same record. The demands form one else-if chain that starts with whether the TOC opened, so a
 * later test can rely on the ones before it, and the message names a single failure.
 */
#include "disc/netplay_disc.h"

#include <cstdio>

namespace VandrelV4 {

void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect) {
    // Both fields are reset first, so a disc checked a second time keeps no verdict or message
    // from before.
    id.netplay_ok = false;
    id.netplay_message.clear();
    char text[160];
    if (!id.toc_ok) {
        id.netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (expect.require_cue && (id.fell_back_to_image || !id.mounted_via_cue)) {
        id.netplay_message =
            "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
    } else if (expect.required_tracks >= 1 && expect.required_tracks != id.track_count) {
        std::snprintf(text, sizeof text,
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      int(id.track_count), int(expect.required_tracks));
        id.netplay_message = text;
    } else if (expect.check_leadout && id.leadout_lba != expect.required_leadout_lba) {
        std::snprintf(text, sizeof text, "Disc lead-out LBA %u != required %u.", unsigned(id.leadout_lba),
                      unsigned(expect.required_leadout_lba));
        id.netplay_message = text;
    } else if (!expect.required_disc_fp.empty() && id.toc_fingerprint != expect.required_disc_fp) {
        id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    } else {
        id.netplay_ok = true;
    }
}

} // namespace VandrelV4
