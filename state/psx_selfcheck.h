// The rollback self-check (PSX_RB_SELFCHECK): at intervals it snapshots the
// machine, records the pad input and state digests of the next frames, then
// restores and replays that input several times, comparing every replayed
// frame. Each window ends with a PASS or FAIL line on standard error.
#pragma once
#include <cstdint>

struct CPUState;

void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc);
int psx_selfcheck_enabled();
int psx_selfcheck_defer_present();
int psx_selfcheck_resim_active();
int psx_selfcheck_input_locked();
int psx_selfcheck_replay_input();
void psx_selfcheck_note_pad(int pad, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int analog);
int psx_selfcheck_mash_override(uint16_t* buttons);
// blocker nonzero: no new window may open this frame.
void psx_selfcheck_finish_frame(int blocker);
void psx_selfcheck_flush_load();
void psx_selfcheck_poll(CPUState* cpu, uint32_t hint_pc);
// Windows opened, passed and failed since psx_selfcheck_init (the run report's).
void psx_selfcheck_window_counts(uint32_t* opened, uint32_t* passed, uint32_t* failed);
