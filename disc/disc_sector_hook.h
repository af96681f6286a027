// Slot for rewriting each disc sector as it is read (raw = 1: a 2,352-byte
// frame; 0: 2,048 bytes of user data); the result is ignored. Sectors pass
// unchanged until the start-up fills it.
#pragma once
#include <cstdint>

using DiscSectorHook = int (*)(uint32_t lba, int raw, uint8_t* buf, int len);

// Null puts back the hook that changes nothing.
void disc_set_sector_hook(DiscSectorHook hook);
