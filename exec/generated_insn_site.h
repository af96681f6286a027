// The guest address of an instruction that generated game code was running,
// for the core's fatal messages (the GTE's instruction-address source).
#pragma once
#include <cstdint>

// word: the instruction word; host_return: the return address of the call the
// generated function made into the core. The one address of the game's code
// ranges that holds the word (among the calling function's ranges first);
// 0 when there is no game code or the word is not found exactly once.
uint32_t psx_generated_insn_address(uint32_t word, const void* host_return);
