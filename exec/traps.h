// Guest system calls and traps.
#pragma once
#include <cstdint>

struct CPUState;

// Dispatches of the exception sentinel outside a handler (shared with modified-RAM dispatch).
extern uint64_t g_sentinel_reach_traps;

// The pc word holds the SYSCALL's address. 0: complete, go on after the SYSCALL;
// 1: control moved to the pc word.
int psx_syscall(CPUState* ctx, uint32_t code);
// Fatal: does not return.
void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);
