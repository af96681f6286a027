// Load/store log: recording (mode 1) and replay (mode 2) of guest accesses.
#pragma once
#include <cstdint>

extern int32_t g_ls_mode;             // 0 off, 1 record, 2 replay
extern int32_t g_ls_suppress_record;
extern int32_t g_ls_replay_active;

uint32_t ls_read_hook(uint32_t addr, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t addr, uint32_t size, uint32_t value);

// Told of every exception entry, so a running segment knows it saw one.
void ls_note_exception_entry();

struct CPUState;
// Around a generated function entered from interpreted code.
void ls_func_enter(uint32_t address, CPUState* ctx);
void ls_func_exit(uint32_t address, CPUState* ctx, int result);
