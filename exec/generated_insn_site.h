// The guest address of an instruction that generated game code was running,
// for the core's fatal messages (the GTE's instruction-address source).
#pragma once
#include <cstdint>

// word: the instruction word; host_return: the return address of the call the
// generated function made into the core. The first address from the newest
// instruction fetch to the end of its 16-byte line that holds the word; when
// none does, the one address of the game's code ranges that holds it (among
// the calling function's ranges first); 0 when neither tells.
uint32_t psx_generated_insn_address(uint32_t word, const void* host_return);
