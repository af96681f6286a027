// Process-wide state of the start-up that outlives one entry call: what the
// configuration gave for the netplay disc check and the split view, and how
// many start-ups this process has begun.
#pragma once
#include <map>
#include <string>

#include "disc/netplay_disc.h"

// The game.toml in use (empty when there is none).
extern std::string g_active_config_path;
// Expected TOC fingerprints by upper-cased disc file stem ([netplay] required_disc_fps).
extern std::map<std::string, std::string> g_disc_netplay_fps;
extern VandrelV4::NetplayDiscExpect g_netplay_disc_expect;
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;
extern int g_netplay_local_viewport;         // 1: vertical split
extern int g_netplay_local_viewport_aspect;  // 1 16:9, 2 21:9, 3 adaptive
// Start-ups begun in this process; the one-time registrations happen only in the first.
extern int s_emu_session;
