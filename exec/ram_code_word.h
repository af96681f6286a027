// Instruction words as they stand in guest RAM (mirrors wrap), without bus effects.
#pragma once
#include <cstdint>

#include "core/le_bytes.h"
#include "core/memory.h"

inline uint32_t psx_ram_code_word(uint32_t address) {
    return le_get_u32(memory_get_ram_ptr() + (address & (PSX_RAM_SIZE - 4u)));
}
