// Netplay presentation hooks that the pad sampling asks.
#pragma once

// Whether Start is held on the local device of pad slot `slot`.
int netplay_sdl_start_held(int slot);
