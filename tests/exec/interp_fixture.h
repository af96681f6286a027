// A booted bus and clock with a fresh CPUState, and helpers that poke guest
// instruction words into RAM and run them through the interpreter.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "tests/exec/mips_asm.h"
#include "tests/testkit/temp_dir.h"

class InterpTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string bios(PSX_BIOS_SIZE, '\0');
        ASSERT_TRUE(write_file(m_dir.file("bios.bin"), bios));
        memory_init(m_dir.file("bios.bin").c_str());
        psx_cycles_reset_for_boot();
        cpu_state_init(&ctx);
        ctx.cop0[PSX_COP0_SR] = 0;
        ctx.pc = 0;
    }
    // Writes words straight into RAM (no store side effects) from guest address a.
    static void poke(uint32_t a, std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            std::memcpy(memory_get_ram_ptr() + (a & 0x1FFFFF), &w, 4);
            a += 4;
        }
    }
    static uint32_t peek(uint32_t a) {
        uint32_t w;
        std::memcpy(&w, memory_get_ram_ptr() + (a & 0x1FFFFF), 4);
        return w;
    }
    // One instruction through exec_one_fetched; returns its result.
    int exec(uint32_t pc, uint32_t insn, uint32_t* next = nullptr) {
        uint32_t n = 0;
        int r = exec_one_fetched(&ctx, pc, insn, &n);
        if (next) *next = n;
        return r;
    }
    TempDir m_dir;
    CPUState ctx{};
};

// Game RAM above the text image: every page there counts as modified.
constexpr uint32_t k_game = 0x80100000u;
