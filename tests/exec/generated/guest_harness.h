// Runs generated guest code without the dispatcher: loads a guest ELF into RAM
// and follows the pc word from function to function through the generated game
// table. The runtime routines that are not built yet are recorded here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "exec/psx_game_table.h"
#include "tests/testkit/temp_dir.h"
#include "tools/gencode/elf_image.h"

struct GuestHarness {
    std::vector<uint32_t> interrupt_checks;  // targets passed to psx_check_interrupts_at
    std::vector<uint32_t> unknown;           // addresses passed to psx_unknown_dispatch
    int slice_result = 0;                    // what psx_slice_block_impl answers
    uint32_t slice_calls = 0;
    std::vector<uint32_t> slice_blocks;      // block addresses passed to psx_slice_block_impl
    int native_ok = 1;                       // what psx_game_text_native_ok answers
    int syscall_result = 0;                  // what psx_syscall answers
    std::vector<uint32_t> syscall_pcs;       // the pc word at each psx_syscall
    uint32_t rfe_marks = 0, restore_escapes = 0;
    bool halt_on_trap = true;                // false: trap routines return
    std::vector<uint32_t> unknown_phys;      // physical addresses passed to psx_unknown_dispatch
};
extern GuestHarness g_harness;

// Fresh bus and CPU record with the program's segments in RAM.
void harness_boot(CPUState* ctx, const gencode::ElfImage& elf, TempDir& dir);
// The same with RAM loaded from the program's PS-X EXE (payload and zeroed BSS).
void harness_boot_exe(CPUState* ctx, const char* exe_path, TempDir& dir);
// The table row of an address, or null.
const PsxGameDispatchEntry* harness_row(uint32_t address);
// Runs from address until the pc word is 0 (at most max_calls functions);
// returns the number of functions called, or -1 when an address has no row.
int harness_run(CPUState* ctx, uint32_t address, int max_calls = 100000);
// Runs from address through the modified-RAM dispatch until the pc word is 0,
// with every generated function declined (the interpreter runs it all when RAM
// counts as modified throughout). Returns the number of interpreted runs, or -1
// when an address was declined.
int harness_run_interpreted(CPUState* ctx, uint32_t address, int max_runs = 100000);
// The machine after a run: every register, and RAM.
struct HarnessRunResult {
    CPUState cpu;
    std::vector<uint8_t> ram;
};
HarnessRunResult harness_capture(const CPUState& ctx);
// Expects two runs to end with the same registers and RAM (first differing word).
void harness_expect_same_run(const HarnessRunResult& a, const HarnessRunResult& b);
uint32_t harness_symbol(const gencode::ElfImage& elf, const char* name);
uint32_t harness_ram_word(uint32_t address);
// The result words a program built for the user-mode emulator writes to its
// standard output (empty when it did not run).
std::vector<uint32_t> harness_qemu_words(const char* qemu, const char* elf_path);
