// Netplay is inert in this build: the local viewport keeps its own aspect.
#include "gpu/gpu_ws_config.h"
#include "video/netplay_hooks.h"

void apply_netplay_local_viewport_aspect(int) { gpu_ws_set_netplay_local_viewport(0, 0); }
