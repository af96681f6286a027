/*
 * Decides whether an online session may start with the mounted disc, and starts it. The disc is
 * identified first, which also stores its fingerprint and the verdict in session globals and
 * passes the fingerprint to the lobby. The session is started only if that verdict is good and a
 * bind address is given; each refusal prints its reason and returns false.
 */
#include "app/netplay_checks.h"

#include <cstdio>
#include <string>

#include "app/disc_resolve.h"
#include "app/launcher_report.h"
#include "app/startup_state.h"
#include "disc/disc_identity.h"
#include "disc/netplay_disc.h"
#include "state/netplay_inert.h"
#include "platform/value_text.h"

// Identifies the mounted disc against the online demands of game.toml.
static VandrelV4::DiscIdentity identify_for_netplay(const std::filesystem::path& disc, const std::string& game_id) {
    // A copy, so the fingerprint required for one disc does not stay in the shared demands when
    // another is checked.
    VandrelV4::NetplayDiscExpect expect = g_netplay_disc_expect;
    if (!g_disc_netplay_fps.empty()) {
        // "Disc.cue" looks up "DISC", so the table's keys must be in upper case to be found.
        auto it = g_disc_netplay_fps.find(uppercase_ascii(disc.stem().string()));
        if (it != g_disc_netplay_fps.end()) expect.required_disc_fp = it->second;
    }
    VandrelV4::DiscIdentity id =
        VandrelV4::identify_disc(disc, expected_serial_for_disc(disc, game_id), 0, false, false, &expect);
    g_session_disc_fp = id.toc_fingerprint;
    // Both are needed: a passed policy with an empty fingerprint still refuses the session.
    g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    return id;
}

bool start_netplay_session(PsxNetplayConfig* config, const std::filesystem::path& disc, const std::string& game_id) {
    if (disc.empty()) {
        std::fprintf(stderr, "vandrel: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the "
                             "supported .cue dump)\n");
        return false;
    }
    VandrelV4::DiscIdentity id = identify_for_netplay(disc, game_id);
    if (!g_session_netplay_disc_ok) {
        // The identity's reason may run over several sentences a line each; here they stand on one line.
        std::string why = id.error.empty() ? "TOC fingerprint missing or policy failed" : id.error;
        for (char& c : why)
            if (c == '\n') c = ' ';
        std::fprintf(stderr, "vandrel: netplay refused \xE2\x80\x94 disc mount not valid for online (%s)\n",
                     why.c_str());
        return false;
    }
    if (!config->bind_address[0]) {
        std::fprintf(stderr, "vandrel: netplay refused \xE2\x80\x94 empty bind (bind=%s peer=%s session=%u)\n",
                     value_quote(config->bind_address).c_str(), value_quote(config->peer_address).c_str(),
                     config->session_id);
        return false;
    }
    // Set only after the checks, so a refused request leaves the configuration as it came.
    config->slots = 2;
    const int rc = psx_netplay_start(config);
    // Zero counts as started too; only a negative result is a failure.
    if (rc >= 0) return true;
    std::fprintf(stderr,
                 "vandrel: netplay start failed (%d) \xE2\x80\x94 built without vandrel-net, or bind/peer invalid "
                 "(slot=%d bind=%s peer=%s)\n",
                 rc, config->local_slot, value_shown(config->bind_address).c_str(),
                 value_shown(config->peer_address).c_str());
    return false;
}
