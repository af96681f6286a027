// Timed guest loads: the load-delay bookkeeping in CPUState, the wait states of
// the region or I/O port, then the read through the memory bus. The RAM fast
// path of word and halfword loads is inline (core/psx_inline.h); everything else
// comes here. Only time is modelled: values are returned at once.
#pragma once
#include <cstdint>

#include "core/cpu_flags.h"

struct CPUState;

// g_psx_load_delay (core/cpu_flags.h) caches PSX_LOAD_DELAY; this reads it once.
int psx_load_delay_enabled();
// PSX_POLL_PROOF cycles added to each RAM load that takes the timed path; -1 until read.
extern int32_t g_psx_poll_proof;

// dest is the destination register (0-31); read_mask has a bit per general
// register the instruction reads.
uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t addr, uint32_t dest, uint32_t read_mask);
uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t addr, uint32_t dest, uint32_t read_mask);
uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t dest, uint32_t read_mask);
// What generated code's inline word and halfword loads leave out of line: the
// whole load for any address or state but a plain RAM load with the model on,
// and the load timing in order when the charges are not plain.
uint32_t psx_cyc_load_word_other(CPUState* ctx, uint32_t addr, uint32_t dest, uint32_t read_mask);
uint32_t psx_cyc_load_half_other(CPUState* ctx, uint32_t addr, uint32_t dest, uint32_t read_mask);
void psx_cyc_ram_load_timing_general(CPUState* ctx, uint32_t dest, uint32_t read_mask);
// LWC2: charged whether the load-delay model is on or not; leaves no general
// register pending.
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr);
// Everything a word load does except the read.
void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t addr, uint32_t dest, uint32_t read_mask);

enum PsxLoadKind : uint32_t { PSX_LOAD_WORD, PSX_LOAD_HALF, PSX_LOAD_BYTE, PSX_LOAD_LWC2 };
// Base wait states of a load at guest address addr (PSX_MMIO_WAIT applied).
uint32_t psx_load_wait_states(uint32_t addr, PsxLoadKind kind);
