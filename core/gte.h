// The geometry coprocessor (COP2): register transfers and command execution.
// The register file lives only in CPUState::gte_data / gte_ctrl, always in the
// form a plain 32-bit read returns (generated code touches some words directly):
// 16-bit registers are held zero-extended (VZ0-2, OTZ, SZ0-3, RT33, L33, LB3, H)
// or sign-extended (IR0-3, DQA, ZSF3/4).
#pragma once
#include <cstdint>

struct CPUState;

// MFC2/SWC2 side: data register r (low 8 bits used; 32 and above read 0).
uint32_t gte_read_data(CPUState* cpu, uint32_t r);
// CFC2 side: control register r (32 and above read 0).
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t r);
// MTC2/LWC2 side: canonicalizes the file, then applies the register's write rule.
void gte_write_data(CPUState* cpu, uint32_t r, uint32_t v);
// CTC2 side.
void gte_write_ctrl(CPUState* cpu, uint32_t r, uint32_t v);
// Brings every register word to canonical form and invalidates the precision
// timelines; called after a saved CPU context was copied in.
void gte_canonicalize_cpu_state(CPUState* cpu);
// Canonical form only, nothing else.
void gte_cpu_canonicalize_backing(CPUState* cpu);

// One COP2 command; cmd is the instruction word & 0x1FFFFFF. An unassigned
// command number stops the program through psx_fatal_halt with the
// instruction's address: gte_execute_at is given it (the interpreter);
// gte_execute (generated code, which keeps no pc) has the execution side
// find it.
void gte_execute(CPUState* cpu, uint32_t cmd);
void gte_execute_at(CPUState* cpu, uint32_t cmd, uint32_t pc);
// Where the execution side finds the instruction `word` that generated code
// was running (host_return: the return address of its call into the GTE); 0
// when it cannot tell. Asked only when a command stops the program; the
// start-up's wiring gives it, null restores the stand-in (always 0).
typedef uint32_t (*GteInsnAddressSource)(uint32_t word, const void* host_return);
void gte_set_insn_address_source(GteInsnAddressSource source);

// Precision side of SWC2, after data register r was stored to addr.
void gte_precision_store_word(uint32_t addr, uint32_t r);
