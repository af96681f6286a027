// Private to the interpreter's files: shared bookkeeping of one dispatch.
#pragma once
#include <cstdint>

struct CPUState;

// Instruction count at the last interrupt check the interpreter made.
extern uint64_t s_last_dirty_irq_pump_insns;

// Address errors: code 4 (load, fetch) or 5 (store). Enters the exception
// vector with EPC at the faulting instruction, or at the branch with Cause.BD
// when the instruction sits in a delay slot.
enum : uint32_t { PSX_EXC_ADEL = 4, PSX_EXC_ADES = 5 };
void interp_raise_address_error(CPUState* ctx, uint32_t pc, uint32_t bad_address, uint32_t code);

// Nested call of a JAL or JALR at pc to target (link already written, delay
// slot done). check_contract: 0 none, 1 JAL rule, 2 JALR rule.
int interp_call(CPUState* ctx, uint32_t pc, uint32_t target, int is_jal, int check_contract, uint32_t* next_out);
// A register call at pc that a replay leaves to the dispatch loop: recorded
// when the call/return watch covers pc.
void interp_callret_left_to_loop(CPUState* ctx, uint32_t pc, uint32_t target);

// Two guest addresses agree in their low 29 bits (the same physical place).
inline bool interp_same_29(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFFFFFu) == 0; }
