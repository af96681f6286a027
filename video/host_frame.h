#pragma once

// The host frame run once per guest VBlank.
void sdl_vblank_present_body();
