// What generated functions use of the runtime besides the inline charging
// routines: the globals they write and the routines they call. Each routine is
// owned by its module (interrupts, precise slices, traps, GTE, dispatcher); the
// declarations here match those modules' own.
#pragma once
#include <cstdint>

#include "core/cpu_flags.h"

struct CPUState;

extern uint32_t g_debug_last_store_pc;

void psx_check_interrupts_at(CPUState* ctx, uint32_t target);
int psx_slice_block_impl(CPUState* ctx, uint32_t block, uint32_t count, int flag);
int psx_game_text_native_ok(uint32_t address);
void psx_unknown_dispatch(CPUState* ctx, uint32_t address, uint32_t physical);
int psx_rfe_mark_escape();
int psx_restore_state_escape();

int psx_syscall(CPUState* ctx, uint32_t code);
void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);
void psx_arith_overflow(CPUState* ctx);
void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc);

uint32_t gte_read_data(CPUState* ctx, uint32_t r);
void gte_write_data(CPUState* ctx, uint32_t r, uint32_t v);
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t r);
void gte_write_ctrl(CPUState* ctx, uint32_t r, uint32_t v);
void gte_execute(CPUState* ctx, uint32_t command);
void gte_precision_store_word(uint32_t address, uint32_t r);
