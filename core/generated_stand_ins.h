// Stand-ins for the runtime routines that generated code calls, for tests that
// run generated functions without the machine around them. Each routine hands
// its call to its non-null member first. The members are null in the program:
// a routine pays one predictable branch, and the block-end interrupt check pays
// nothing (an installed stand-in is one reason in its "something is due" word).
#pragma once
#include <cstdint>

struct CPUState;

struct PsxGeneratedStandIns {
    void (*check_interrupts_at)(CPUState* ctx, uint32_t pc) = nullptr;
    int (*slice_block)(CPUState* ctx, uint32_t block, uint32_t count, int force) = nullptr;
    int (*game_text_native_ok)(uint32_t address) = nullptr;
    void (*unknown_dispatch)(CPUState* ctx, uint32_t address, uint32_t physical) = nullptr;
    int (*rfe_mark_escape)() = nullptr;
    int (*restore_state_escape)() = nullptr;
    int (*syscall)(CPUState* ctx, uint32_t code) = nullptr;
    void (*break_trap)(CPUState* ctx, uint32_t code, uint32_t pc) = nullptr;
    void (*arith_overflow)(CPUState* ctx) = nullptr;
    void (*unaligned_access)(CPUState* ctx, uint32_t address, uint32_t pc) = nullptr;
    void (*dispatch_impl)(CPUState* ctx, uint32_t address, uint32_t return_address) = nullptr;
    void (*ls_at_leader)(uint32_t address, CPUState* ctx) = nullptr;
};

extern PsxGeneratedStandIns g_psx_stand_ins;
// Installs a copy of *stand_ins; null removes every stand-in.
void psx_stand_ins_install(const PsxGeneratedStandIns* stand_ins);
