#pragma once
#include <cstdint>

struct CPUState;

void mod_runtime_on_dispatch(uint32_t address);
void psx_mod_function_entry(CPUState* ctx, uint32_t address);
// Once per VBlank: the active plug-ins' VBlank callbacks.
void mod_runtime_on_vblank();

// Called for every disc sector read successfully (raw = 1: a 2,352-byte
// frame; 0: 2,048 bytes of user data); may rewrite the buffer in place. The
// caller ignores the result.
int mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buf, int len);
