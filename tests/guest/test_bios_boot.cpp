// The boot from the reset vector: kernel, vectors and tables in low RAM, the
// shell's picture (or its skip), and the side-loaded game.
#include <gtest/gtest.h>

#include <cstring>

#include "core/kernel_bless.h"
#include "core/memory.h"
#include "exec/bios_hle.h"
#include "exec/psx_scheduler.h"
#include "tests/guest/bios_fixture.h"
#include "tests/testkit/fakes.h"

using namespace mips;

namespace {

// The four words LUI r / ADDIU r, r / JR r / NOP that jump to target.
void expect_jump_stub(uint32_t at, uint32_t reg, uint32_t target) {
    uint32_t w0 = psx_read_word(at), w1 = psx_read_word(at + 4);
    EXPECT_EQ(w0 & 0xFFFF0000u, lui(reg, 0)) << std::hex << at;
    EXPECT_EQ(w1 & 0xFFFF0000u, addiu(reg, reg, 0)) << std::hex << at;
    EXPECT_EQ((w0 << 16) + static_cast<uint32_t>(static_cast<int16_t>(w1 & 0xFFFFu)), target) << std::hex << at;
    EXPECT_EQ(psx_read_word(at + 8), jr(reg));
    EXPECT_EQ(psx_read_word(at + 12), nop);
}

bool ram_matches_rom(uint32_t ram, uint32_t rom_off, uint32_t size) {
    return std::memcmp(memory_get_ram_ptr() + ram, memory_get_bios_ptr() + rom_off, size) == 0;
}

}  // namespace

class BiosBoot : public BiosMachine {};

TEST_F(BiosBoot, BuildsTheKernelDrawsTheShellAndReturns) {
    boot();
    EXPECT_EQ(ctx.pc, 0u);
    uint32_t kernel_end = bios_symbol("__kernel_ram_end") & 0x1FFFFFu;
    EXPECT_TRUE(ram_matches_rom(0x500, 0x1E4D4, kernel_end - 0x500));
    uint32_t shell_end = bios_symbol("__shell_ram_end") & 0x1FFFFFu;
    EXPECT_TRUE(ram_matches_rom(0x30000, 0xA500, shell_end - 0x30000));
    expect_jump_stub(0x80000080u, 26, bios_symbol("k_exception_entry"));
    expect_jump_stub(0x800000A0u, 8, bios_symbol("k_a_call"));
    expect_jump_stub(0x800000B0u, 8, bios_symbol("k_b_call"));
    expect_jump_stub(0x800000C0u, 8, bios_symbol("k_c_call"));
    // Thread tables: TCB 0 in use and current, the others free.
    uint32_t pcb = word(0x80000108u), tcbs = word(0x80000110u);
    EXPECT_EQ(word(pcb), tcbs);
    EXPECT_EQ(word(0x80000114u), 4u * 192u);
    EXPECT_EQ(word(tcbs), 0x4000u);
    for (uint32_t i = 1; i < 4; i++) EXPECT_EQ(word(tcbs + 192 * i), 0x1000u);
    // Sixteen free event blocks.
    uint32_t ev = word(0x80000120u);
    EXPECT_EQ(word(0x80000124u), 16u * 28u);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(word(ev + 28 * i + 4), 0u);
    // Everything the kernel keeps lies in kernel RAM.
    for (uint32_t a : {pcb, tcbs + 4 * 192 - 1, ev + 16 * 28 - 1}) EXPECT_LT(a & 0x1FFFFFFFu, 0xF000u);
    // The shell: GPU reset first, display on last, and something drawn.
    const FakeGpu& gpu = fake_gpu();
    ASSERT_FALSE(gpu.gp1.empty());
    EXPECT_EQ(gpu.gp1.front(), 0x00000000u);
    EXPECT_EQ(gpu.gp1.back(), 0x03000000u);
    int fills = 0, polygons = 0;
    for (uint32_t w : gpu.gp0) {
        fills += (w >> 24) == 0x02;
        polygons += (w >> 24) == 0x20 || (w >> 24) == 0x38;
    }
    EXPECT_GE(fills, 1);
    EXPECT_GE(polygons, 2);
}

TEST_F(BiosBoot, BootSkipLeavesOutTheShellCallOnly) {
    psx_bios_hle_configure(0, 1);
    boot();
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_TRUE(fake_gpu().gp0.empty());
    EXPECT_TRUE(fake_gpu().gp1.empty());
    EXPECT_EQ(word(word(0x80000108u)), word(0x80000110u));  // the kernel was still set up
    const BiosHleRecord* r = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->route, BIOS_HLE_ROUTE_SHELL_SKIPPED);
    EXPECT_EQ(r->vec, 0x30000u);
}

TEST_F(BiosBoot, SideLoadedGameRunsOnItsStackAndReturnsToTheBoot) {
    struct Case {
        uint32_t s_addr, s_size, sp;
    } cases[] = {{0, 0, 0x801FFF00u}, {0x801F0000u, 0x800u, 0x801F0800u}};
    for (const Case& c : cases) {
        power_on();
        put_words(k_snippet_area, {lui(t0, 0x8001), sw(sp, 0x7F00, t0), sw(gp, 0x7F04, t0), mfc0(t1, 12), nop,
                                   sw(t1, 0x7F08, t0), sw(fp, 0x7F0C, t0), jr(ra), nop});
        for (uint32_t i = 0; i < 4; i++) set_word(0x80017000u + 4 * i, 0xFFFFFFFFu);
        side_load(k_snippet_area, 0x80012345u, 0x80017000u, 16, c.s_addr, c.s_size);
        boot();
        EXPECT_EQ(ctx.pc, 0u);
        EXPECT_EQ(word(k_scratch), c.sp);
        EXPECT_EQ(word(k_scratch + 12), c.sp);  // fp = sp
        EXPECT_EQ(word(k_scratch + 4), 0x80012345u);
        EXPECT_EQ(word(k_scratch + 8) & 0x401u, 0x401u);  // interrupts enabled, line unmasked
        for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(word(0x80017000u + 4 * i), 0u);
        EXPECT_FALSE(fake_gpu().gp0.empty());  // the shell ran before the game
    }
}

TEST_F(BiosBoot, GameTextUnderTheShellIsPutBackAfterTheShell) {
    // A game whose text reaches past RAM 0x30000, where the shell is copied to.
    put_words(k_snippet_area, {jr(ra), nop});
    uint32_t shell_end = bios_symbol("__shell_ram_end");
    for (uint32_t a = 0x80030000u; a < shell_end + 8; a += 4) set_word(a, a ^ 0x5EEDF00Du);
    side_load(k_snippet_area, 0, 0, 0, 0, 0, k_snippet_area, 0x20004);
    boot();
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_FALSE(fake_gpu().gp0.empty());  // the shell ran
    for (uint32_t a = 0x80030000u; a < shell_end + 8; a += 4) EXPECT_EQ(word(a), a ^ 0x5EEDF00Du) << std::hex << a;
}

TEST_F(BiosBoot, KernelCallsRunTheBlessedGeneratedKernel) {
    boot();
    EXPECT_EQ(b_call(0x08, 0xF2000003u, 2, 0x2000, 0), 0xF1000000u);
    KernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    EXPECT_GT(s.blessed, 0u);
    EXPECT_EQ(s.mismatched, 0u);
    EXPECT_GT(s.native_hits, 0u);
}

// main: OpenThread(worker), ChangeThread to it, note that it came back, return.
static void run_two_thread_game(BiosMachine* m, CPUState* ctx);

TEST_F(BiosBoot, RunLoopSwitchesToAThreadAndBackUntilTheBootReturns) { run_two_thread_game(this, &ctx); }

// The same with host fibers, with the kernel interpreted, and with all RAM
// counting as modified.
class BiosBootFiberEnv : public BiosBoot {};
TEST_F(BiosBootFiberEnv, RunLoopSwitchesToAThreadAndBack) { run_two_thread_game(this, &ctx); }
class BiosBootKernelInterpretedEnv : public BiosBoot {};
TEST_F(BiosBootKernelInterpretedEnv, RunLoopSwitchesToAThreadAndBack) { run_two_thread_game(this, &ctx); }
class BiosBootForceInterpEnv : public BiosBoot {};
TEST_F(BiosBootForceInterpEnv, RunLoopSwitchesToAThreadAndBack) { run_two_thread_game(this, &ctx); }

static void run_two_thread_game(BiosMachine* m, CPUState* ctx) {
    // main: OpenThread(worker), ChangeThread to it, note that it came back, return.
    m->put_words(k_snippet_area, {addiu(sp, sp, 0xFFF8), sw(ra, 4, sp), lui(a0, 0x8001), addiu(a0, a0, 0x100),
                               lui(a1, 0x801E), addiu(a2, zero, 0), addiu(t2, zero, 0xB0), jalr(t2),
                               addiu(t1, zero, 0x0E), addu(a0, v0, zero), addiu(t2, zero, 0xB0), jalr(t2),
                               addiu(t1, zero, 0x10), lui(t0, 0x8001), sw(v0, 0x7F20, t0), lw(ra, 4, sp), nop,
                               jr(ra), addiu(sp, sp, 8)});
    // worker: notes that it ran and returns (ra 0): the run loop hands back to main.
    m->put_words(k_snippet_area + 0x100, {lui(t0, 0x8001), addiu(t1, zero, 2), sw(t1, 0x7F24, t0), jr(ra), nop});
    m->side_load(k_snippet_area, 0, 0, 0, 0, 0);
    EXPECT_EQ(psx_scheduler_run(ctx), 0);
    EXPECT_EQ(m->word(k_scratch + 0x24), 2u);
    EXPECT_EQ(m->word(k_scratch + 0x20), 1u);  // ChangeThread's result when main resumed
    EXPECT_EQ(psx_sched_current_tcb(ctx), m->word(0x80000110u));
}
