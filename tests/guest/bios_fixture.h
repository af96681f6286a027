// A machine running our BIOS ROM through its generated back-end and the real
// runtime: bus over the ROM file, clock, DMA, timers, interrupt controller,
// one CPUState, the back-end active. Guest snippets for the tests are written
// into RAM below the text image, where the interpreter runs them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/cpu_state.h"
#include "exec/psx_bios_backend.h"
#include "tests/testkit/temp_dir.h"
#include "tools/gencode/elf_image.h"

extern const PsxBiosBackend VandrelBios_psx_bios_backend;

// Guest code the tests place in RAM (interpreted: below the text image).
inline constexpr uint32_t k_snippet_area = 0x80010000u;
inline constexpr uint32_t k_scratch = 0x80017F00u;  // words the snippets write (lui 0x8001 + 0x7Fxx)
inline constexpr uint32_t k_return_game = 0x80016000u;  // what boot() starts when nothing was side-loaded

uint32_t bios_symbol(const char* name);
const gencode::ElfImage& bios_elf();

class BiosMachine : public ::testing::Test {
public:
    void put_words(uint32_t address, std::initializer_list<uint32_t> words);
    static uint32_t word(uint32_t address);
    static void set_word(uint32_t address, uint32_t value);
    // A PS-X EXE header in the side-load area (text already in RAM).
    static void side_load(uint32_t pc0, uint32_t gp0, uint32_t b_addr, uint32_t b_size, uint32_t s_addr,
                          uint32_t s_size, uint32_t t_addr = k_snippet_area, uint32_t t_size = 0x1000);

protected:
    void SetUp() override { power_on(); }
    void TearDown() override;
    // Fresh bus over the ROM file, devices reset, the back-end active.
    void power_on();
    // Runs the reset vector until the boot returns (side-loading a game that
    // returns at once when nothing was side-loaded).
    void boot();
    // B(fn) through the RAM vector stub with ra 0: returns v0.
    uint32_t b_call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0);

    TempDir m_cwd{true};
    CPUState ctx{};
};

// MIPS encodings for the snippets.
namespace mips {
enum : uint32_t { zero = 0, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, t0 = 8, t1 = 9, t2 = 10, gp = 28, sp = 29, fp = 30, ra = 31 };
inline uint32_t lui(uint32_t rt, uint32_t imm) { return 0x3C000000u | rt << 16 | (imm & 0xFFFFu); }
inline uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) { return 0x24000000u | rs << 21 | rt << 16 | (imm & 0xFFFFu); }
inline uint32_t lw(uint32_t rt, uint32_t off, uint32_t base) { return 0x8C000000u | base << 21 | rt << 16 | (off & 0xFFFFu); }
inline uint32_t sw(uint32_t rt, uint32_t off, uint32_t base) { return 0xAC000000u | base << 21 | rt << 16 | (off & 0xFFFFu); }
inline uint32_t mfc0(uint32_t rt, uint32_t rd) { return 0x40000000u | rt << 16 | rd << 11; }
inline uint32_t jr(uint32_t rs) { return rs << 21 | 0x08u; }
inline uint32_t jalr(uint32_t rs) { return rs << 21 | 31u << 11 | 0x09u; }
inline uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return rs << 21 | rt << 16 | rd << 11 | 0x21u; }
inline constexpr uint32_t syscall_op = 0x0000000Cu;
inline constexpr uint32_t nop = 0;
}  // namespace mips
