// Machine-state services that the pad sampling reports to: the rollback
// self-check's input record and the Start-button diagnostics.
#pragma once
#include <cstdint>

int psx_netplay_active();
void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int analog);
int psx_start_consumer_enabled();
uint32_t psx_start_consumer_offline_frame();
void psx_start_consumer_note(int slot, uint32_t frame, uint16_t buttons);
int psx_start_bisect_enabled();
// Start samples are 0/1, negative for a placeholder. Returns 0 when off.
int psx_start_bisect_log(const char* path_tag, uint32_t frame, int sdl, int cap, int deb, int sio, int latch,
                         int tip_hold, int resim);
