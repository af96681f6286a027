// The save-state request queue as the interrupt check and the self-check see it.
#pragma once
#include <cstdint>

struct CPUState;

// 1 while a save or a load is queued.
int savestate_pending();
// Carries out a queued save, then a queued load, at an interrupt check.
void savestate_poll(CPUState* cpu, uint32_t hint_pc);
// Drops the queued save and load without carrying them out (a machine started afresh).
void savestate_requests_drop();

// Save-state slots as the start-up configures them: the disc a multi-disc
// game runs from (0 for a single disc), then the root folder and the identity
// a slot file must match. A load request is queued for the next interrupt
// check; 1 when it was queued.
void savestate_set_disc_scope(int disc);
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum);
int savestate_request_load(int slot);
