/*
 * Exercises the host-side handling of BIOS vectors: which features get enabled, the boot shell
 * skip, the kernel event functions and the ring of call records. A fixture test configures the
 * layer, loads guest registers and dispatches a vector, then checks v0, the event blocks in guest
 * RAM, the cycles charged and the newest record. Configuration has to follow the activation done
 * in SetUp, because activating a backend removes the hook. Ring tests count from the sequence
 * number they find at their start rather than from zero.
 */
#include <gtest/gtest.h>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/bios_hle.h"
#include "exec/fntrace.h"
#include "exec/psx_bios_backend.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/spy.h"
#include "tests/testkit/temp_dir.h"

namespace {

// Keeps the arguments of the latest nested guest call, with ra as it stood during that call, so a
// temporary return address is still visible after it has been restored.
struct Calls {
    int n = 0;
    uint32_t address = 0, ret = 0, ra = 0;
} g_calls;
void dispatch_none(CPUState*, uint32_t) {}
void dispatch_call(CPUState* ctx, uint32_t a, uint32_t r) {
    ++g_calls.n, g_calls.address = a, g_calls.ret = r, g_calls.ra = ctx->gpr[31];
}

// The two images differ in what they support: k_full supplies the shell entry 0x30000 and the
// handler return address 0x80001F00, while k_bare has zero for both and so gets neither feature.
const PsxBiosImage k_full = {0, 0, 0, 0x30000, 0x80001F00, 0x80000, 0x2, 0, "00", "HLETEST", 0};
const PsxBiosImage k_bare = {0, 0, 0, 0, 0, 0x80000, 0x3, 0, "00", "BARE", 0};
const PsxBiosBackend k_full_be = {&k_full, dispatch_none, dispatch_call, nullptr, 0, nullptr};
const PsxBiosBackend k_bare_be = {&k_bare, dispatch_none, dispatch_call, nullptr, 0, nullptr};

TEST(BiosHlePlan, TruthTable) {
    // Inputs are listed in the order the trace message prints them. In the third row the calls are
    // requested without a deliver-event return address, so they are reported unavailable, and
    // keep_intro suppresses the boot skip without reporting that as unavailable.
    struct Case {
        PsxBiosHlePlanInput in;
        PsxBiosHlePlan out;
    } cases[] = {
        {{1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},  // kernel calls unavailable, boot skipped
        {{0, 0, 1, 0, 1, 1}, {0, 1, 0, 0}},  // fast boot alone
        {{1, 1, 0, 0, 1, 1}, {0, 0, 1, 0}},  // keep the intro
        {{0, 0, 1, 0, 0, 1}, {0, 0, 0, 1}},  // no shell entry
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
        {{1, 0, 1, 1, 1, 0}, {1, 0, 0, 0}},  // entry unknown: no boot skip either way
        {{0, 0, 1, 0, 0, 0}, {0, 0, 0, 0}},
        {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starting from 9 makes an output that the planner leaves unwritten fail the comparison.
        PsxBiosHlePlan out{9, 9, 9, 9};
        psx_bios_hle_plan(&out, &c.in);
        SCOPED_TRACE(testing::Message() << c.in.requested << c.in.keep_intro << c.in.fast_boot
                                        << c.in.has_deliver_event_ret << c.in.has_shell_entry << c.in.has_entry);
        EXPECT_EQ(out.calls_on, c.out.calls_on);
        EXPECT_EQ(out.boot_skip_on, c.out.boot_skip_on);
        EXPECT_EQ(out.calls_unavailable, c.out.calls_unavailable);
        EXPECT_EQ(out.boot_skip_unavailable, c.out.boot_skip_unavailable);
    }
}

class BiosHle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(write_file(m_dir.file("bios.bin"), std::string(PSX_BIOS_SIZE, '\0')));
        memory_init(m_dir.file("bios.bin").c_str());
        fakes_reset();
        psx_cycles_reset_for_boot();
        interrupts_init();
        cpu_state_init(&ctx);
        fntrace_set_game_range(0);  // the game has not started: the boot skip may be taken
        // Leaves the hook uninstalled, so each test chooses its own configuration afterwards.
        psx_bios_activate(&k_full_be);
        g_calls = Calls{};
    }
    // Calls through vector 0xB0 with the function number in t1 and the arguments in a0 to a3. ra
    // is left alone, so a test can set it beforehand; the guest's result is in gpr[2], and handled
    // tells whether host code answered.
    void b_call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        ctx.gpr[9] = fn;
        ctx.gpr[4] = a0, ctx.gpr[5] = a1, ctx.gpr[6] = a2, ctx.gpr[7] = a3;
        handled = bios_hle_dispatch(&ctx, 0xB0);
    }
    // count event blocks at 0x80002000, the first `used` of them in use.
    static void make_blocks(uint32_t count, uint32_t used) {
        // Addresses 0x120 and 0x124, reached through the uncached mirror, hold the array's address
        // and its size in bytes, not in blocks: 16 blocks make 448.
        psx_write_word(0xA0000120u, kBlocks);
        psx_write_word(0xA0000124u, count * 28);
        // Writes just the status word at offset 4. In these tests 0 is free, 0x1000 disabled,
        // 0x2000 enabled and 0x4000 ready.
        for (uint32_t i = 0; i < count; ++i) psx_write_word(kBlocks + i * 28 + 4, i < used ? 0x2000u : 0u);
    }
    static uint32_t block_word(uint32_t i, uint32_t off) { return psx_read_word(kBlocks + i * 28 + off); }
    // The sequence number is that of the next record, hence the minus one. At least one record
    // must exist.
    static const BiosHleRecord& newest() { return *psx_hle_ring_entry(psx_hle_ring_seq() - 1); }
    static constexpr uint32_t kBlocks = 0x80002000u;
    TempDir m_dir;
    CPUState ctx{};
    // Starts at -1, which is neither of the results the tests expect, 0 or 1.
    int handled = -1;
};

TEST_F(BiosHle, ConfigureInstallsTheHookOnlyForWhatTheImageSupports) {
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    psx_bios_hle_configure(1, 1);
    EXPECT_NE(g_psx_bios_hle_hook, nullptr);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
    psx_bios_activate(&k_bare_be);  // activation removes it
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    // Asking for both features again shows that it is the image, not the request, that keeps the
    // hook out.
    psx_bios_hle_configure(1, 1);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
}

TEST_F(BiosHle, BootSkipIsTakenOnceAndNotAfterTheGameStarted) {
    psx_bios_hle_configure(0, 1);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
    // A nonzero v0 shows that the skip itself writes the 0 expected below.
    ctx.gpr[2] = 77;
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0x30000), 1);
    EXPECT_EQ(ctx.gpr[2], 0u);
    EXPECT_EQ(newest().route, BIOS_HLE_ROUTE_SHELL_SKIPPED);
    EXPECT_EQ(newest().vec, 0x30000u);
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0x30000), 0);  // the second call runs the shell

    psx_bios_hle_configure(0, 1);  // a new configuration may skip again ...
    fntrace_set_game_range(0x80010000u);
    fntrace_mark_game_started(&ctx);  // ... but not once the game runs
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0x30000), 0);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
}

TEST_F(BiosHle, OpenEventFillsTheFirstFreeBlockAndChargesCycles) {
    psx_bios_hle_configure(1, 0);
    // The cycle counts fit 40 plus 6 for each block examined: 3 used means four examined, 40 + 24
    // = 64; a full array of 16 gives 136; an empty one stops at the first, 46. The handle is
    // 0xF1000000 plus the block index, or all ones when no block is free.
    struct Case {
        uint32_t used;
        uint32_t v0;
        uint64_t cycles;
    } cases[] = {{3, 0xF1000003u, 64}, {16, 0xFFFFFFFFu, 136}, {0, 0xF1000000u, 46}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        make_blocks(16, c.used);
        uint64_t before = psx_get_cycle_count();
        b_call(0x08, 0xF0000009u, 0x20, 0x2000, 0x80005000u);
        EXPECT_EQ(handled, 1);
        EXPECT_EQ(ctx.gpr[2], c.v0);
        EXPECT_EQ(psx_get_cycle_count() - before, c.cycles);
        EXPECT_EQ(newest().route, BIOS_HLE_ROUTE_HANDLED);
        EXPECT_EQ(newest().v0, c.v0);
        if (c.used < 16) {
            EXPECT_EQ(block_word(c.used, 0), 0xF0000009u);
            // A newly opened event is disabled; function 0x0C has to enable it before it can
            // become ready.
            EXPECT_EQ(block_word(c.used, 4), 0x1000u);
            EXPECT_EQ(block_word(c.used, 8), 0x20u);
            EXPECT_EQ(block_word(c.used, 12), 0x2000u);
            EXPECT_EQ(block_word(c.used, 16), 0x80005000u);
        }
    }
}

TEST_F(BiosHle, EventFunctionsWorkOnTheKernelsBlocks) {
    psx_bios_hle_configure(1, 0);
    make_blocks(4, 0);
    b_call(0x08, 0xF2, 0x10, 0x2000, 0);           // block 0: mark ready
    b_call(0x08, 0xF2, 0x10, 0x1000, 0x80004000u);  // block 1: call the handler
    b_call(0x0B, 0xF1000000u);
    EXPECT_EQ(ctx.gpr[2], 0u);                     // disabled: not ready
    b_call(0x0C, 0xF1000000u);
    b_call(0x0C, 0xF1000001u);
    EXPECT_EQ(block_word(0, 4), 0x2000u);
    // A recognisable return address, to prove that the handler call replaces ra just for its own
    // duration.
    ctx.gpr[31] = 0x80001234u;
    uint64_t before = psx_get_cycle_count();
    b_call(0x07, 0xF2, 0x10);
    // The charge covers all 4 blocks of the array, not just the 2 that are open: 36 + 48 = 84.
    EXPECT_EQ(psx_get_cycle_count() - before, 36u + 12 * 4);
    // One delivery treats the two matching blocks by their mode: block 0 becomes ready, while
    // block 1 has its handler called, which is why there is exactly one call.
    EXPECT_EQ(block_word(0, 4), 0x4000u);
    EXPECT_EQ(g_calls.n, 1);
    EXPECT_EQ(g_calls.address, 0x80004000u);
    EXPECT_EQ(g_calls.ret, 0x80001F00u);
    EXPECT_EQ(g_calls.ra, 0x80001F00u);
    EXPECT_EQ(ctx.gpr[31], 0x80001234u);  // ra put back
    // Testing a ready event consumes it: the result is 1 and the status falls back from 0x4000 to
    // enabled.
    b_call(0x0B, 0xF1000000u);
    EXPECT_EQ(ctx.gpr[2], 1u);
    EXPECT_EQ(block_word(0, 4), 0x2000u);
    b_call(0x0D, 0xF1000001u);
    EXPECT_EQ(block_word(1, 4), 0x1000u);
    b_call(0x09, 0xF1000001u);
    EXPECT_EQ(block_word(1, 4), 0u);
    b_call(0x0D, 0xF1000001u);  // a free block stays free
    EXPECT_EQ(block_word(1, 4), 0u);
}

TEST_F(BiosHle, HandlesBeyondTheBlockArrayTouchNothing) {
    psx_bios_hle_configure(1, 0);
    make_blocks(4, 4);
    const uint32_t past = kBlocks + 4 * 28 + 4;  // where block 4's status would be
    // Marks the word as ready, so a test function that ignored the array's size would return 1 and
    // reset it.
    psx_write_word(past, 0x4000u);
    struct Case {
        uint32_t fn, v0;
    } cases[] = {{0x09, 1}, {0x0B, 0}, {0x0C, 1}, {0x0D, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fn);
        b_call(c.fn, 0xF1000004u);
        EXPECT_EQ(handled, 1);
        EXPECT_EQ(ctx.gpr[2], c.v0);
        EXPECT_EQ(psx_read_word(past), 0x4000u);
        // The largest 16-bit index, far beyond the array, must give the same result as the first
        // one past its end.
        b_call(c.fn, 0xF100FFFFu);
        EXPECT_EQ(ctx.gpr[2], c.v0);
    }
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(block_word(i, 4), 0x2000u);
}

// A result of 0 leaves the call to the BIOS code, yet the call is still recorded, with the BIOS
// route.
TEST_F(BiosHle, DeclinedCallsRunAsBiosCode) {
    struct Case {
        int calls_on;
        uint32_t array, size, fn;
    } cases[] = {
        {0, kBlocks, 16 * 28, 0x08},    // tier off
        {1, 0, 16 * 28, 0x08},          // no block array
        {1, kBlocks, 0, 0x08},          // empty
        {1, kBlocks, 4097 * 28, 0x08},  // implausible size
        {1, kBlocks, 16 * 28, 0x0A},    // WaitEvent
        {1, kBlocks, 16 * 28, 0x3F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fn);
        // The boot skip stays requested in all rows, so the first row turns off the kernel calls
        // alone.
        psx_bios_hle_configure(c.calls_on, 1);
        psx_write_word(0xA0000120u, c.array);
        psx_write_word(0xA0000124u, c.size);
        b_call(c.fn, 0xF000000Au + c.size);
        EXPECT_EQ(handled, 0);
        EXPECT_EQ(newest().route, BIOS_HLE_ROUTE_BIOS);
        EXPECT_EQ(newest().vec, 0xB0u);
    }
    ctx.gpr[9] = 0x3F;
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0xA0), 0);
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0xC0), 0);
    EXPECT_EQ(newest().vec, 0xC0u);
    uint64_t seq = psx_hle_ring_seq();
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0x1234), 0);  // anything else: no record
    EXPECT_EQ(psx_hle_ring_seq(), seq);
}

TEST_F(BiosHle, RepeatedCallsFoldWithinTheLastEightRecords) {
    psx_bios_hle_configure(0, 1);
    const uint64_t base = psx_hle_ring_seq();
    ctx.gpr[9] = 0x44;
    // Eight identical calls share one record whose repeat count rises to 8.
    for (int i = 0; i < 8; ++i) bios_hle_dispatch(&ctx, 0xA0);
    ASSERT_EQ(psx_hle_ring_seq(), base + 1);
    EXPECT_EQ(newest().repeat, 8u);
    // Eight distinct calls push the 0x44 record out of the range searched for repeats. The next
    // 0x44 therefore opens a new record: 1 + 8 + 1 = 10 in total, the last numbered base + 9.
    for (uint32_t i = 0; i < 8; ++i) {
        ctx.gpr[9] = 0x100 + i;
        bios_hle_dispatch(&ctx, 0xA0);
    }
    ctx.gpr[9] = 0x44;
    bios_hle_dispatch(&ctx, 0xA0);
    EXPECT_EQ(psx_hle_ring_seq(), base + 10);
    EXPECT_EQ(newest().repeat, 1u);
    EXPECT_EQ(newest().seq, base + 9);
}

TEST_F(BiosHle, RingHoldsTheNewest16384Records) {
    psx_bios_hle_configure(0, 1);
    const uint64_t base = psx_hle_ring_seq();
    // A different function number on each pass prevents folding, so every call adds a record. The
    // first 100 are overwritten, which leaves function 100 as the oldest; one sequence number
    // further back, or the next one not yet written, yields null.
    for (uint32_t i = 0; i < BIOS_HLE_RING_SIZE + 100; ++i) {
        ctx.gpr[9] = i;
        bios_hle_dispatch(&ctx, 0xA0);
    }
    uint64_t seq = psx_hle_ring_seq();
    ASSERT_EQ(seq, base + BIOS_HLE_RING_SIZE + 100u);
    ASSERT_NE(psx_hle_ring_entry(seq - BIOS_HLE_RING_SIZE), nullptr);
    EXPECT_EQ(psx_hle_ring_entry(seq - BIOS_HLE_RING_SIZE)->fn, 100u);
    EXPECT_EQ(psx_hle_ring_entry(seq - BIOS_HLE_RING_SIZE - 1), nullptr);
    EXPECT_EQ(psx_hle_ring_entry(seq), nullptr);
}

}  // namespace
