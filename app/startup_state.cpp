/*
 * Storage for the start-up globals; the session count starts at zero so the first increment yields
 * one.
 */
#include "app/startup_state.h"

std::string g_active_config_path;
std::map<std::string, std::string> g_disc_netplay_fps;
VandrelV4::NetplayDiscExpect g_netplay_disc_expect;
std::string g_session_disc_fp;
bool g_session_netplay_disc_ok = false;
int g_netplay_local_viewport = 0;
int g_netplay_local_viewport_aspect = 0;
int s_emu_session = 0;
