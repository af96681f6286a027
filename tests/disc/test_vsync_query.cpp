// The native vsync query against the real bus, clock, interrupt controller and
// CD-ROM drive: when it refuses, what the guest sees after it ran, and the
// clock jumps at registered sites while the drive loads.
#include "disc/vsync_query_hle.h"

#include "core/interrupts.h"
#include "disc/cdrom.h"
#include "exec/generated_abi.h"
#include "exec/precise_slice.h"
#include "core/dirty_ram.h"
#include "core/psx_icache.h"
#include "exec/psx_dispatch.h"
#include "exec/psx_game_table.h"
#include "tests/core/guest_irq_fixture.h"
#include "tests/disc/cdrom_rig.h"
#include "tests/exec/mips_asm.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Guest addresses of the routine, of the four words it reads, and the stack and return address it
// is called with. routine_words reaches the four words through the upper half 0x8009 and a signed
// 16-bit offset, so they must share that upper half and keep their lower halves below 0x8000.
constexpr uint32_t k_func = 0x80020000u;
constexpr uint32_t k_counter = 0x80090100u;
constexpr uint32_t k_gpustat_ptr = 0x80090104u;
constexpr uint32_t k_timer1_ptr = 0x80090108u;
constexpr uint32_t k_timer1_cache = 0x8009010Cu;
constexpr uint32_t k_sp = 0x801FFF00u;
constexpr uint32_t k_ra = 0x80010040u;

uint64_t stat(const char* name) {
    char buf[1024];
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    const std::string json = buf;
    // The opening quote is part of the search, so a name cannot match the tail of a longer one
    // such as extra_horizon_hits. An absent name gives all ones rather than 0, so it cannot pass
    // for an unused counter.
    const std::string tag = std::string("\"") + name + "\":";
    const size_t at = json.find(tag);
    return at == std::string::npos ? ~0ull : std::strtoull(json.c_str() + at + tag.size(), nullptr, 10);
}

// Gives each test a configured and enabled query in a known machine state. Tests also call SetUp
// themselves to start a table row afresh; sites registered before such a call stay registered.
class VsyncQueryTest : public GuestIrqTest {
protected:
    void SetUp() override {
        GuestIrqTest::SetUp();
        psx_write_word(k_counter, 1234);
        psx_write_word(k_gpustat_ptr, 0x1F801814u);
        psx_write_word(k_timer1_ptr, 0x1F801110u);
        psx_write_word(k_timer1_cache, 0x4321);
        // -1 in a0 selects the vblank count query. The values in s0, s1, sp and ra are markers
        // that show whether a call leaves them as it found them.
        ctx.gpr[4] = 0xFFFFFFFFu;
        ctx.gpr[16] = 0x16161616u;
        ctx.gpr[17] = 0x17171717u;
        ctx.gpr[29] = k_sp;
        ctx.gpr[31] = k_ra;
        ctx.pc = k_func;
        psx_vsync_query_hle_configure(k_func, k_counter, k_gpustat_ptr, k_timer1_ptr, k_timer1_cache);
        psx_vsync_query_hle_set_enabled(1);
        psx_vsync_query_hle_set_horizon_enabled(1);
        psx_vsync_query_hle_set_extra_horizon_enabled(1);
        psx_vsync_query_hle_set_horizon_any(0);
        g_precise_mode = 0;
    }
    void TearDown() override {
        // The configuration is shared by the whole process, so without this a later test would
        // still find the replacement armed at k_func.
        psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
        GuestIrqTest::TearDown();
    }

    // A command and its first answer, with time passing through the scheduler.
    void Command(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
        cdrig::command(cmd, params);
        // At most 100 steps of 1,000 cycles: a drive that never answers fails the assertion
        // instead of hanging the test.
        for (int i = 0; i < 100 && !cdrig::line_raised(); ++i) advance(1000);
        ASSERT_TRUE(cdrig::line_raised());
        cdrig::take();
    }
    // A data disc in the drive, read continuously: the drive reports a load.
    // The CPU takes no interrupts, so the routine's interrupt checks stay quiet.
    void StartLoading() {
        ASSERT_TRUE(write_file(m_dir.file("disc.bin"), cdrig::raw_image(64)));
        cdrom_init(m_dir.file("disc.bin").c_str());
        ctx.cop0[PSX_COP0_SR] = 0;
        psx_write_word(k_imask, 1u << PSX_IRQ_CDROM);  // the drive's events count
        Command(0x0E, {0x80});
        Command(0x02, {0x00, 0x02, 0x16});
        Command(0x06);
        // The assertion ends only this helper, so the calling test runs on after a failed start.
        ASSERT_EQ(cdrom_load_in_progress(), 1);
    }
};

}  // namespace

TEST_F(VsyncQueryTest, RefusalsAreCountedAndLeaveTheMachineAlone) {
    struct Case {
        const char* what;
        void (*arrange)(CPUState&);
        uint32_t address;
        const char* counter;  // nullptr: nothing is counted
    };
    // The first two rows are turned away before any counting, as the address is not a configured
    // one. The others reach the routine's address, so they add one to calls and one to the counter
    // for their reason.
    const Case cases[] = {
        {"another function", [](CPUState&) {}, k_func + 4, nullptr},
        {"not configured", [](CPUState&) { psx_vsync_query_hle_configure(0, 0, 0, 0, 0); }, k_func, nullptr},
        {"a0 = 0 is not the query", [](CPUState& c) { c.gpr[4] = 0; }, k_func, "fallback_mode"},
        {"switched off", [](CPUState&) { psx_vsync_query_hle_set_enabled(0); }, k_func, "fallback_mode"},
        {"precise slice running", [](CPUState&) { g_precise_mode = 1; }, k_func, "fallback_diagnostic"},
        {"moved GPU status pointer", [](CPUState&) { psx_write_word(k_gpustat_ptr, 0x1F801810u); }, k_func,
         "fallback_layout"},
        {"moved timer pointer", [](CPUState&) { psx_write_word(k_timer1_ptr, 0x1F801100u); }, k_func,
         "fallback_layout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.arrange(ctx);
        // Taken after arrange, because a row may itself change a register, as the one that sets a0
        // to 0 does.
        const CPUState before = ctx;
        const uint64_t calls = stat("calls"), handled = stat("handled");
        const uint64_t counted = c.counter ? stat(c.counter) : 0;
        const uint64_t clock = psx_get_cycle_count();
        EXPECT_EQ(psx_vsync_query_hle_try(&ctx, c.address), 0);
        EXPECT_EQ(stat("calls"), calls + (c.counter ? 1 : 0));
        EXPECT_EQ(stat("handled"), handled);
        if (c.counter) {
            EXPECT_EQ(stat(c.counter), counted + 1);
        }
        EXPECT_EQ(psx_get_cycle_count(), clock) << "nothing is charged";
        EXPECT_EQ(std::memcmp(ctx.gpr, before.gpr, sizeof ctx.gpr), 0);
        // The routine would save ra here, at sp - 32 + 24, so a word that is still 0 means its
        // stack frame was not written.
        EXPECT_EQ(psx_read_word(k_sp - 8), 0u) << "nothing is stored";
    }
}

namespace {

// The routine itself, as the game has it: its query path runs +0x00..+0x4C
// and +0x130..+0x144; the other modes branch off at +0x38.
std::vector<uint32_t> routine_words() {
    using namespace mips;
    constexpr uint32_t s1 = 17;
    auto subu = [](uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x23); };
    auto bgez = [](uint32_t rs, int16_t off) { return i_type(1, rs, 1, uint16_t(off)); };
    // Filled with nops, so the offsets not set below need no entry, among them the load delay at
    // +0x30 and the jump delay slots at +0x4C and +0x144.
    std::vector<uint32_t> w(0x148 / 4, nop());
    auto at = [&w](uint32_t offset) -> uint32_t& { return w[offset / 4]; };
    at(0x00) = lui(v0, 0x8009);
    at(0x04) = lw(v0, v0, int16_t(k_gpustat_ptr & 0xFFFF));
    at(0x08) = lui(v1, 0x8009);
    at(0x0C) = lw(v1, v1, int16_t(k_timer1_ptr & 0xFFFF));
    at(0x10) = addiu(sp, sp, -32);
    at(0x14) = sw(ra, sp, 24);
    at(0x18) = sw(s1, sp, 20);
    at(0x1C) = sw(s0, sp, 16);
    at(0x20) = lw(s0, v0, 0);  // GPUSTAT
    at(0x24) = lw(v0, v1, 0);  // timer 1
    at(0x28) = lui(v1, 0x8009);
    at(0x2C) = lw(v1, v1, int16_t(k_timer1_cache & 0xFFFF));
    at(0x34) = subu(v0, v0, v1);
    // The distance counts from the delay slot at +0x3C: (0x50 - 0x3C) / 4 = 5 words. a0 = -1 is
    // negative, so the query falls through, and the andi in the delay slot runs either way.
    at(0x38) = bgez(a0, (0x50 - 0x3C) / 4);
    at(0x3C) = andi(s1, v0, 0xFFFF);
    at(0x40) = lui(v0, 0x8009);
    at(0x44) = lw(v0, v0, int16_t(k_counter & 0xFFFF));
    at(0x48) = j(k_func + 0x130);
    at(0x50) = j(k_func + 0x130);  // the other modes, not taken by the query
    at(0x130) = lw(ra, sp, 24);
    at(0x134) = lw(s1, sp, 20);
    at(0x138) = lw(s0, sp, 16);
    at(0x13C) = addiu(sp, sp, 32);
    at(0x140) = jr(ra);
    return w;
}

int g_compiled_routine_runs = 0;
// Stands for the generated function: it charges nothing and only returns to ra, and the counter
// tells whether the dispatcher ran it.
void compiled_routine_stub(CPUState* ctx) {
    ++g_compiled_routine_runs;
    ctx->pc = ctx->gpr[31];
}

// What one call leaves behind: the cycles it took and what the guest sees.
struct CallResult {
    uint64_t cycles;
    uint32_t gpr[32];
    // saved holds the words at sp - 8, sp - 12 and sp - 16, where the routine keeps ra, s1 and s0.
    uint32_t pc, saved[3], last_store_pc;
    bool operator==(const CallResult& o) const {
        return cycles == o.cycles && std::memcmp(gpr, o.gpr, sizeof gpr) == 0 && pc == o.pc &&
               std::memcmp(saved, o.saved, sizeof saved) == 0 && last_store_pc == o.last_store_pc;
    }
};

std::ostream& operator<<(std::ostream& os, const CallResult& r) {
    return os << "cycles " << r.cycles << " v0 " << r.gpr[2] << " v1 " << r.gpr[3] << " s1 " << r.gpr[17] << " pc "
              << std::hex << r.pc << std::dec;
}

}  // namespace

// The native sequence against the routine run by the interpreter, from the
// same machine state, with the instruction cache cold and then warm: the clock
// and everything the guest can see must come out the same.
TEST_F(VsyncQueryTest, ChargesWhatTheInterpretedRoutineCharges) {
    const std::vector<uint32_t> words = routine_words();
    // Brings both halves of the test to the same start: query not configured, interrupts off in
    // SR, the routine's words in RAM and the instruction cache empty, so that the first call
    // afterwards pays for its fetches.
    auto prepare = [&] {
        SetUp();
        psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
        ctx.cop0[PSX_COP0_SR] = 0;
        for (size_t i = 0; i < words.size(); ++i) psx_write_word(k_func + uint32_t(i) * 4, words[i]);
        psx_icache_reset();
    };
    // The registers are set again before each run, because the run before has changed some of
    // them. Cycles are taken as a difference, since the clock is not reset between calls.
    auto call = [&](auto&& run) {
        ctx.gpr[29] = k_sp;
        ctx.gpr[31] = k_ra;
        ctx.gpr[4] = 0xFFFFFFFFu;
        ctx.gpr[16] = 0x16161616u;
        ctx.gpr[17] = 0x17171717u;
        CallResult r{};
        const uint64_t clock = psx_get_cycle_count();
        run();
        r.cycles = psx_get_cycle_count() - clock;
        std::memcpy(r.gpr, ctx.gpr, sizeof r.gpr);
        r.pc = ctx.pc;
        for (int i = 0; i < 3; ++i) r.saved[i] = psx_read_word(k_sp - 8 - 4 * uint32_t(i));
        r.last_store_pc = g_debug_last_store_pc;
        return r;
    };

    prepare();
    dirty_ram_mark_executable_range(k_func & 0x1FFFFFFFu, uint32_t(words.size() * 4));  // no generated code: interpret
    auto interpret = [&] { ASSERT_EQ(dirty_ram_dispatch(&ctx, k_func, k_ra), 1); };
    const CallResult cold_interp = call(interpret);
    const CallResult warm_interp = call(interpret);
    ASSERT_EQ(cold_interp.pc, k_ra);
    ASSERT_EQ(cold_interp.gpr[2], 1234u);

    // The same routine behind a generated function that the dispatcher would run.
    prepare();
    // Copied after prepare has written the routine, so the registered image holds the same words
    // as RAM.
    std::vector<uint8_t> text(memory_get_ram_ptr() + 0x10000, memory_get_ram_ptr() + 0x30000);
    dirty_ram_register_text_image(0x10000, text.data(), uint32_t(text.size()));
    const PsxGameDispatchEntry rows[] = {{k_func, 0, 0, 1, compiled_routine_stub}};
    const PsxGameCodeRange ranges[] = {{k_func, uint32_t(words.size() * 4)}};
    const PsxGameTable table{rows, 1, ranges, 1, 0x10000, 0x2FFFF};
    psx_game_table_use(&table);
    psx_vsync_query_hle_configure(k_func, k_counter, k_gpustat_ptr, k_timer1_ptr, k_timer1_cache);
    g_compiled_routine_runs = 0;
    const uint64_t handled = stat("handled");
    auto dispatch = [&] { ASSERT_EQ(psx_dispatch_game_compiled(&ctx, k_func), 1); };
    const CallResult cold_native = call(dispatch);
    const CallResult warm_native = call(dispatch);
    EXPECT_EQ(stat("handled"), handled + 2) << "the dispatcher asked the replacement";
    EXPECT_EQ(g_compiled_routine_runs, 0) << "and skipped the generated function";

    // Without a routine configured, the generated function runs.
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    ctx.gpr[31] = k_ra;
    EXPECT_EQ(psx_dispatch_game_compiled(&ctx, k_func), 1);
    EXPECT_EQ(g_compiled_routine_runs, 1);
    // The table, its rows and its ranges are locals of this test, so the dispatcher must let go of
    // them before the test ends.
    psx_game_table_use(nullptr);
    dirty_ram_forget_text_image();

    EXPECT_EQ(cold_native, cold_interp);
    EXPECT_EQ(warm_native, warm_interp);
    EXPECT_LT(warm_interp.cycles, cold_interp.cycles) << "the fetches hit the second time";
}

TEST_F(VsyncQueryTest, LeavesWhatTheRoutineLeaves) {
    ASSERT_EQ(psx_vsync_query_hle_try(&ctx, k_func), 1);
    EXPECT_EQ(ctx.gpr[2], 1234u) << "the vblank count";
    EXPECT_EQ(ctx.gpr[3], 0x4321u) << "the cached timer value";
    EXPECT_EQ(ctx.gpr[16], 0x16161616u);
    EXPECT_EQ(ctx.gpr[17], 0x17171717u);
    EXPECT_EQ(ctx.gpr[29], k_sp);
    EXPECT_EQ(ctx.gpr[31], k_ra);
    EXPECT_EQ(ctx.pc, k_ra);
    EXPECT_EQ(psx_read_word(k_sp - 8), k_ra) << "the saved words stay below the stack pointer";
    EXPECT_EQ(psx_read_word(k_sp - 12), 0x17171717u);
    EXPECT_EQ(psx_read_word(k_sp - 16), 0x16161616u);
    // Of the routine's three stores, the one of s0 at +0x1C comes last.
    EXPECT_EQ(g_debug_last_store_pc, k_func + 0x1C);
}

TEST_F(VsyncQueryTest, ClockJumpsOnlyAtAllowedSitesWhileLoading) {
    // Registered once for the whole table, as SetUp in the loop leaves the site lists alone.
    psx_vsync_query_hle_add_event_horizon_site(k_ra);
    psx_vsync_query_hle_add_extra_event_horizon_site(k_ra + 0x100);
    struct Case {
        const char* what;
        bool loading;
        uint32_t ra;
        int extra_on, any;
        bool jumps;
    };
    const Case cases[] = {
        {"registered site, loading", true, k_ra, 1, 0, true},
        {"registered site, idle drive", false, k_ra, 1, 0, false},
        {"unregistered site", true, k_ra + 0x200, 1, 0, false},
        {"unregistered site, any", true, k_ra + 0x200, 1, 1, true},
        {"extra site", true, k_ra + 0x100, 1, 0, true},
        {"extra site switched off", true, k_ra + 0x100, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.loading) StartLoading();
        ctx.gpr[31] = c.ra;
        psx_vsync_query_hle_set_extra_horizon_enabled(c.extra_on);
        psx_vsync_query_hle_set_horizon_any(c.any);
        uint64_t hits = 0, cycles = 0;
        psx_vsync_query_hle_horizon_totals(&hits, &cycles);
        // Read before the call, since a jump uses this distance up. A jump must add exactly this
        // many cycles to the total and a row without one adds 0, though the query is answered in
        // each row.
        const uint32_t next = cycles_to_next_event();
        ASSERT_EQ(psx_vsync_query_hle_try(&ctx, k_func), 1);
        uint64_t hits2 = 0, cycles2 = 0;
        psx_vsync_query_hle_horizon_totals(&hits2, &cycles2);
        EXPECT_EQ(hits2 - hits, c.jumps ? 1u : 0u);
        EXPECT_EQ(cycles2 - cycles, c.jumps ? uint64_t(next) : 0u);
        EXPECT_EQ(ctx.gpr[2], 1234u);
    }
    // Three rows jump, but only the one at the extra site counts here.
    EXPECT_EQ(stat("extra_horizon_hits"), 1u);
}

TEST_F(VsyncQueryTest, JumpDistanceBounds) {
    psx_vsync_query_hle_add_event_horizon_site(k_ra);
    // A jump needs more than 64 cycles to the next event: at 64 the total stays as it was, at 65
    // it grows by 65.
    for (uint32_t left : {64u, 65u}) {
        SCOPED_TRACE(left);
        SetUp();
        StartLoading();
        const uint32_t next = cycles_to_next_event();
        ASSERT_GT(next, left);
        advance(next - left);
        ASSERT_EQ(cycles_to_next_event(), left);
        uint64_t cycles = 0, cycles2 = 0;
        psx_vsync_query_hle_horizon_totals(nullptr, &cycles);
        ASSERT_EQ(psx_vsync_query_hle_try(&ctx, k_func), 1);
        psx_vsync_query_hle_horizon_totals(nullptr, &cycles2);
        EXPECT_EQ(cycles2 - cycles, left == 65 ? 65u : 0u);
    }
}

TEST_F(VsyncQueryTest, SwitchesAndSiteLists) {
    // 7 comes back as 1: the switch answers with a flag, not with the number it was given.
    EXPECT_EQ(psx_vsync_query_hle_set_enabled(7), 1);
    EXPECT_EQ(psx_vsync_query_hle_set_horizon_any(0), 0);
    EXPECT_EQ(stat("enabled"), 1u);

    // The list may hold sites from earlier tests, so the count is compared with a baseline.
    // Address 0 is ignored and the repeated address is entered once, which leaves one new entry.
    const uint64_t before = stat("horizon_sites");
    psx_vsync_query_hle_add_event_horizon_site(0);
    psx_vsync_query_hle_add_event_horizon_site(0x80050000u);
    psx_vsync_query_hle_add_event_horizon_site(0x80050000u);
    EXPECT_EQ(stat("horizon_sites"), before + 1);
    // 59 more distinct addresses, enough to fill all 48 places whatever the list held before.
    for (uint32_t i = 1; i < 60; ++i) psx_vsync_query_hle_add_event_horizon_site(0x80050000u + i * 8);
    EXPECT_EQ(stat("horizon_sites"), 48u) << "the list is full at 48";

    char small[16];
    // Works like snprintf: 15 characters and the terminator fit in the 16 bytes, and the return
    // value is the full length.
    const int full = psx_vsync_query_hle_stats_json(small, sizeof small);
    EXPECT_GT(full, 15) << "the length it would have had";
    EXPECT_EQ(std::string(small), std::string("\"enabled\":1,\"ho"));
}
