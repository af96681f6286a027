// Shared between the snapshot writer and reader: the VRAM mirror that lets
// uncompressed snapshots copy only the rows that changed.
#pragma once
#include <cstdint>

enum : uint32_t { BOOT_STATE_VRAM_BYTES = 1024u * 512u * 2u, BOOT_STATE_VRAM_ROW_BYTES = 2048u };

// Fills out (1 MiB) with the VRAM to save; updates the mirror in raw mode when
// row tracking is on. Returns a pointer to the bytes to emit.
const uint8_t* boot_state_vram_for_save(int raw, uint8_t* scratch);
// After section 8 was applied from payload.
void boot_state_vram_after_load(const uint8_t* payload);
