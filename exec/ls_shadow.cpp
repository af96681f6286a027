#include "exec/ls_shadow.h"

int32_t g_ls_mode = 0;
int32_t g_ls_suppress_record = 0;
int32_t g_ls_replay_active = 0;

// Recording and replay are not available yet; the log stays off (mode 0).
uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) { return value; }
void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
void ls_note_exception_entry() {}

void ls_func_enter(uint32_t, CPUState*) {}
void ls_func_exit(uint32_t, CPUState*, int) {}
