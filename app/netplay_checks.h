// A netplay request at start-up: the disc is identified for online play and
// the session is started. The transport of this build never starts, so every
// request ends the start-up.
#pragma once
#include <filesystem>

#include "state/netplay.h"

// False after the message when the session cannot start.
bool start_netplay_session(PsxNetplayConfig* config, const std::filesystem::path& mounted_disc,
                           const std::string& game_id);
