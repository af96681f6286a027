/*
 * Runs a BIOS image on the emulated machine so that tests can boot it and call its functions.
 * Power-on has to come first: it loads the ROM, resets the devices and fakes, and ties the CPU
 * context to the bus and interrupt controller. Booting and later calls then dispatch on that same
 * context, so registers and guest RAM carry over from one to the next. Teardown undoes the global
 * settings that would outlive the test.
 */
#include "tests/guest/bios_fixture.h"

#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/timers.h"
#include "exec/bios_hle.h"
#include "exec/psx_dispatch.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/spy.h"

const gencode::ElfImage& bios_elf() {
    static const gencode::ElfImage elf = gencode::load_elf(VANDREL_BIOS_ELF);
    return elf;
}

// An unknown name fails the test without stopping it and yields 0, so a caller may go on with 0 as
// the address.
uint32_t bios_symbol(const char* name) {
    const gencode::ElfSymbol* s = bios_elf().find(name);
    EXPECT_NE(s, nullptr) << name;
    return s ? s->value : 0;
}

void BiosMachine::power_on() {
    memory_init(VANDREL_BIOS_ROM);
    fakes_reset();
    spy_clear();
    psx_cycles_reset_for_boot();
    dma_init();
    timers_init();
    interrupts_init();
    psx_icache_reset();
    cpu_state_init(&ctx);
    memory_set_sr_ptr(&ctx.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&ctx.cop0[PSX_COP0_CAUSE]);
    g_psx_dispatch_depth = 0;
    // On failure ASSERT_EQ returns from this function only, leaving the text boundary below
    // unchanged.
    ASSERT_EQ(psx_bios_activate(&VandrelBios_psx_bios_backend), 1);
    // The snippets sit below the text image: the interpreter runs them.
    g_text_image_lo = 0x80000;
}

void BiosMachine::TearDown() {
    g_text_image_lo = 0x10000;
    psx_bios_hle_configure(0, 0);
    // ctx ends with the test: the bus and the interrupt controller forget it.
    memory_set_sr_ptr(nullptr);
    psx_irq_set_cause_ptr(nullptr);
}

void BiosMachine::boot() {
    // Without a side-loaded game the boot reads the drive, which is a fake here
    // that never answers: a game that returns at once stands in for the disc.
    if (word(0x8000F800u) != 0x582D5350u) {  // "PS-X"
        put_words(k_return_game, {mips::jr(mips::ra), mips::nop});
        side_load(k_return_game, 0, 0, 0, 0, 0, k_return_game, 8);
    }
    ctx.pc = 0;
    psx_dispatch(&ctx, 0xBFC00000u);
}

uint32_t BiosMachine::b_call(uint32_t fn, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    // The function number goes in t1 and the arguments in a0 to a3; the result comes back in v0.
    // Other registers, such as the stack pointer, keep their earlier values.
    ctx.gpr[9] = fn;
    ctx.gpr[4] = a0;
    ctx.gpr[5] = a1;
    ctx.gpr[6] = a2;
    ctx.gpr[7] = a3;
    ctx.gpr[31] = 0;
    ctx.pc = 0;
    psx_dispatch(&ctx, 0x800000B0u);
    return ctx.gpr[2];
}

void BiosMachine::put_words(uint32_t address, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
        psx_write_word(address, w);
        address += 4;
    }
}

uint32_t BiosMachine::word(uint32_t address) { return psx_read_word(address); }
void BiosMachine::set_word(uint32_t address, uint32_t value) { psx_write_word(address, value); }

// Writes only the header, so the program itself must be placed separately. Header words 0x20 and
// 0x24 are left as they were in RAM.
void BiosMachine::side_load(uint32_t pc0, uint32_t gp0, uint32_t b_addr, uint32_t b_size, uint32_t s_addr,
                            uint32_t s_size, uint32_t t_addr, uint32_t t_size) {
    const char magic[9] = "PS-X EXE";
    // Stops at 8 to leave out the string's terminating zero.
    for (uint32_t i = 0; i < 8; i++) psx_write_byte(0x8000F800u + i, static_cast<uint8_t>(magic[i]));
    set_word(0x8000F810u, pc0);
    set_word(0x8000F814u, gp0);
    set_word(0x8000F818u, t_addr);
    set_word(0x8000F81Cu, t_size);
    set_word(0x8000F828u, b_addr);
    set_word(0x8000F82Cu, b_size);
    set_word(0x8000F830u, s_addr);
    set_word(0x8000F834u, s_size);
}
