// Guest system calls and traps.
#pragma once
#include <cstdint>

// 1 unless pc is 0 or the exception-return sentinel 0x80000048.
int psx_is_dispatchable(uint32_t pc);
