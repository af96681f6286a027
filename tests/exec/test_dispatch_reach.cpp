// Where code can run, over the whole address space: the rule's answer for each
// region of the map, its mirrors and edges (first and last word) against what
// the dispatcher does when it is sent there. The RAM holds code the guest
// wrote (every page dirty), the ROM two compiled functions and one jump stub,
// the scratchpad a jump stub too (which no one may follow).
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "core/exec_port.h"
#include "exec/dispatch_reach.h"
#include "tests/exec/dispatch_fixture.h"
#include "tests/testkit/fakes.h"

namespace {

enum Outcome { RUNS, TRAPS, RETURNS };

const char* outcome_name(Outcome o) { return o == RUNS ? "runs" : o == TRAPS ? "traps" : "returns"; }

// A compiled BIOS function: counts in v0 and returns.
void fn_reach_rom(CPUState* ctx) {
    ctx->gpr[2] += 1;
    ctx->pc = 0;
}

constexpr uint32_t k_addiu_v0 = 0x24420001u;  // addiu v0, v0, 1
constexpr uint32_t k_jr_ra = 0x03E00008u;
constexpr uint32_t k_j_rom_row = 0x0BF00000u;  // j 0x?FC00000 (the reset row, in the stub's segment)

void put_word(uint8_t* at, uint32_t w) { std::memcpy(at, &w, 4); }

// Sends the dispatcher to pc: the code there counts in v0 before it returns.
Outcome dispatch_at(CPUState* ctx, uint32_t pc) {
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    ctx->pc = 0;
    ctx->gpr[2] = 0;
    ctx->gpr[29] = 0x801FFF00u;
    ctx->gpr[31] = 0;
    testing::internal::CaptureStderr();  // a trap's report
    Outcome o = RETURNS;
    try {
        fixture_dispatch(ctx, pc);
        o = ctx->gpr[2] ? RUNS : RETURNS;
    } catch (const FakeFatalHalt&) {
        o = TRAPS;
    }
    testing::internal::GetCapturedStderr();
    return o;
}

struct ReachCase {
    uint32_t pc;
    Outcome expected;
    const char* what;
};

const ReachCase k_cases[] = {
    // RAM: 2 MiB and three mirrors up to 8 MiB, through KUSEG, KSEG0 and KSEG1.
    {0x00000000u, RETURNS, "KUSEG RAM first word: 0, the return"},
    {0x00000010u, RUNS, "KUSEG RAM"},
    {0x001FFFFCu, RUNS, "KUSEG RAM last word"},
    {0x00200000u, TRAPS, "KUSEG mirror of address 0"},
    {0x00600010u, RUNS, "KUSEG last mirror"},
    {0x007FFFFCu, RUNS, "KUSEG last mirror, last word"},
    {0x80000000u, RUNS, "KSEG0 RAM first word"},
    {0x80000048u, RETURNS, "the exception sentinel"},
    {0x80010000u, RUNS, "KSEG0 game text"},
    {0x80100000u, RUNS, "KSEG0 overlay region"},
    {0x801FFFFCu, RUNS, "KSEG0 RAM last word"},
    {0x80200000u, RUNS, "KSEG0 first mirror, first word"},
    {0x807FFFFCu, RUNS, "KSEG0 last mirror, last word"},
    {0xA0000000u, RUNS, "KSEG1 RAM first word"},
    {0xA01FFFFCu, RUNS, "KSEG1 RAM last word"},
    {0xA0600000u, RUNS, "KSEG1 last mirror, first word"},
    {0xA07FFFFCu, RUNS, "KSEG1 last mirror, last word"},
    // Misaligned, in RAM and ROM.
    {0x80010001u, TRAPS, "misaligned by 1"},
    {0x80010002u, TRAPS, "misaligned by 2"},
    {0xBFC00002u, TRAPS, "misaligned in ROM"},
    // Past RAM's 8 MiB and the other holes of the map.
    {0x00800000u, TRAPS, "first word past the RAM mirrors"},
    {0x80800000u, TRAPS, "KSEG0 first word past the RAM mirrors"},
    {0x12345678u, TRAPS, "unmapped"},
    {0x9EFFFFFCu, TRAPS, "last word below expansion 1"},
    {0x1F800400u, TRAPS, "first word past the scratchpad"},
    {0x1F804000u, TRAPS, "first word past expansion 2"},
    {0xBFC80000u, TRAPS, "first word past the ROM"},
    {0x1FFFFFFCu, TRAPS, "last word of the physical space"},
    // Regions that hold no code.
    {0x1F000000u, TRAPS, "expansion 1 first word"},
    {0x9F000000u, TRAPS, "KSEG0 expansion 1"},
    {0xBF7FFFFCu, TRAPS, "expansion 1 last word"},
    {0x1F800000u, TRAPS, "scratchpad first word (a jump stub)"},
    {0x9F800000u, TRAPS, "KSEG0 scratchpad (a jump stub)"},
    {0x1F8003FCu, TRAPS, "scratchpad last word"},
    {0x1F801000u, TRAPS, "I/O first word"},
    {0xBF801FFCu, TRAPS, "I/O last word"},
    {0x1F802000u, TRAPS, "expansion 2 first word"},
    {0x1F803FFCu, TRAPS, "expansion 2 last word"},
    {0x1FA00000u, TRAPS, "expansion 3 first word"},
    {0x1FBFFFFCu, TRAPS, "expansion 3 last word"},
    // The BIOS ROM: its compiled functions and stubs, nothing else.
    {0x1FC00000u, RUNS, "KUSEG ROM first word (a row)"},
    {0x9FC00000u, RUNS, "KSEG0 ROM first word (a row)"},
    {0xBFC00000u, RUNS, "KSEG1 ROM first word (a row)"},
    {0xBFC00004u, TRAPS, "ROM word with no row"},
    {0xBFC08000u, RUNS, "ROM row"},
    {0xBFC40000u, RUNS, "ROM jump stub"},
    {0xBFC7FFFCu, TRAPS, "ROM last word"},
    // KUSEG above 512 MiB and KSEG2 map no memory, not even aliases.
    {0x20000000u, TRAPS, "KUSEG at 512 MiB"},
    {0x20010000u, TRAPS, "KUSEG alias of the game text"},
    {0x3FC00000u, TRAPS, "KUSEG alias of the ROM's first row"},
    {0x7FFFFFFCu, TRAPS, "KUSEG last word"},
    {0xC0000000u, TRAPS, "KSEG2 first word"},
    {0xC00000B0u, TRAPS, "KSEG2 alias of the B0 vector"},
    {0xDFC00000u, TRAPS, "KSEG2 alias of the ROM's first row"},
    {0xFFFE0130u, TRAPS, "cache control"},
    {0xFFFFFFFCu, TRAPS, "KSEG2 last word"},
};

class DispatchReach : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        // A ROM of NOPs with one jump stub; rows at its first word and 0x8000.
        std::string rom(PSX_BIOS_SIZE, '\0');
        put_word(reinterpret_cast<uint8_t*>(rom.data()) + 0x40000, k_j_rom_row);
        ASSERT_TRUE(write_file(m_dir.file("reach.bin"), rom));
        memory_init(m_dir.file("reach.bin").c_str());
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        install({{0x1FC00000u, 0, fn_reach_rom}, {0x1FC08000u, 0, fn_reach_rom}}, {}, {});
        // At each RAM case's own offset: addiu v0 / jr ra / nop (the last word
        // holds jr ra; its delay slot is the first word's addiu).
        uint8_t* ram = memory_get_ram_ptr();
        for (const ReachCase& c : k_cases) {
            const uint32_t off = c.pc & 0x1FFFFFu;
            if (c.expected != RUNS || (c.pc & 0x1FFFFFFFu) >= 0x800000u) continue;
            if (off == 0x1FFFFCu) {
                put_word(ram + off, k_jr_ra);
                continue;
            }
            put_word(ram + off, k_addiu_v0);
            put_word(ram + off + 4, k_jr_ra);
        }
        put_word(memory_get_scratchpad_ptr(), k_j_rom_row);
        uint32_t all_dirty[16];
        std::memset(all_dirty, 0xFF, sizeof all_dirty);
        dirty_ram_set_bitmap_words(all_dirty, 16);
    }
    void TearDown() override {
        dirty_ram_reset_for_boot();
        DispatchTest::TearDown();
    }
    Outcome dispatch(uint32_t pc) { return dispatch_at(&ctx, pc); }
};

TEST_F(DispatchReach, CodeRunsExactlyWhereTheRuleSaysOverTheWholeMap) {
    for (const ReachCase& c : k_cases) {
        SCOPED_TRACE(c.what);
        const Outcome got = dispatch(c.pc);
        EXPECT_EQ(outcome_name(got), std::string(outcome_name(c.expected))) << std::hex << c.pc;
        EXPECT_EQ(psx_dispatch_can_run(c.pc), got == RUNS ? 1 : 0) << std::hex << c.pc;
        EXPECT_EQ(psx_dispatch_why_not(c.pc) == nullptr, got == RUNS) << std::hex << c.pc;
        EXPECT_EQ(psx_dispatch_refusal(psx_dispatch_live_view(), c.pc) == nullptr, got == RUNS) << std::hex << c.pc;
    }
}

// A mirror runs as the RAM it mirrors, in its own segment; other addresses,
// and the mirrors of address 0, are their own.
TEST_F(DispatchReach, AMirrorStandsForTheRamItMirrors) {
    const uint32_t cases[][2] = {
        {0x80200010u, 0x80000010u}, {0x807FFFFCu, 0x801FFFFCu}, {0xA0400000u, 0xA0000000u},
        {0x00600010u, 0x00000010u}, {0x00200000u, 0x00000000u}, {0x801FFFFCu, 0x801FFFFCu},
        {0x80800000u, 0x80800000u}, {0x1F800000u, 0x1F800000u}, {0x20200000u, 0x20200000u},
        {0xC0200000u, 0xC0200000u},
    };
    for (const auto& c : cases) EXPECT_EQ(psx_dispatch_home(c[0]), c[1]) << std::hex << c[0];
}

// The whole decision, on a machine whose RAM holds what a run leaves: a few
// pages written, the game's text not, words the interpreter refuses, the
// kernel body as the ROM holds it, a vector stub, a jump stub, the key the
// trap returns from. At each address the dispatcher does what the decision on
// the live machine says, by the back-end it names, and an exception returns
// there only where the decision has one take it; the decision asked of a copy
// of the machine (the live one wiped) says the same: it reads nothing but the
// machine it is given.
struct DecisionCase {
    uint32_t pc;
    Outcome expected;
    PsxRunBy by;
    const char* what;
};

constexpr uint32_t k_refused_word = 0x0000002Cu;  // SPECIAL function 0x2C
constexpr uint32_t k_cop3 = 0x4C000000u;
constexpr uint32_t k_j_text = 0x08004010u;        // j 0x?0010040

const DecisionCase k_decisions[] = {
    {0x80010040u, RUNS, PSX_RUN_MODIFIED_RAM, "game text, its page never written"},
    {0x80010080u, TRAPS, PSX_RUN_NONE, "game text, a word the interpreter refuses"},
    {0x80096000u, RUNS, PSX_RUN_MODIFIED_RAM, "past the text, a written page"},
    {0x80097000u, TRAPS, PSX_RUN_NONE, "past the text, a page never written"},
    {0x00097000u, TRAPS, PSX_RUN_NONE, "its KUSEG form"},
    {0xA0697000u, TRAPS, PSX_RUN_NONE, "its last KSEG1 mirror"},
    {0x80100000u, RUNS, PSX_RUN_MODIFIED_RAM, "overlay region, which always counts as written"},
    {0x80100100u, TRAPS, PSX_RUN_NONE, "overlay region, a word the interpreter refuses"},
    {0x80100200u, TRAPS, PSX_RUN_NONE, "overlay region, a coprocessor 3 word"},
    {0x80008000u, RUNS, PSX_RUN_MODIFIED_RAM, "kernel area, a written page"},
    {0x80009000u, TRAPS, PSX_RUN_NONE, "kernel area, a page never written"},
    {0x80009100u, RUNS, PSX_RUN_JUMP_STUB, "kernel area, a jump stub on a page never written"},
    {0x80000540u, RUNS, PSX_RUN_BIOS_ROW, "a kernel row whose body is the ROM's"},
    {0x800000B0u, RUNS, PSX_RUN_VECTOR_STUB, "the B0 vector stub, its page never written"},
    {0x800000C0u, TRAPS, PSX_RUN_NONE, "C0 without its stub"},
    {0x80000E10u, RETURNS, PSX_RUN_RETURNING_KEY, "the key the trap returns from"},
    {0xBFC00000u, RUNS, PSX_RUN_BIOS_ROW, "a ROM row"},
};

class DispatchDecision : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        std::string rom(PSX_BIOS_SIZE, '\0');  // NOPs: the kernel body in ROM is zeros
        ASSERT_TRUE(write_file(m_dir.file("decision.bin"), rom));
        memory_init(m_dir.file("decision.bin").c_str());
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        m_floor = g_overlay_region_floor;
        g_overlay_region_floor = 0x98000u;
        for (uint32_t at : {0x10040u, 0x96000u, 0x97000u, 0x100000u, 0x8000u, 0x9000u}) code(at);
        word(0x10080u, k_refused_word);
        word(0x100100u, k_refused_word);
        word(0x100200u, k_cop3);
        word(0x9100u, k_j_text);
        const uint32_t stub[] = {0x3C088001u, 0x25080040u, 0x01000008u, 0};  // to 0x80010040
        for (uint32_t i = 0; i < 4; ++i) word(0xB0u + 4 * i, stub[i]);
        install({{0x540u, 0, fn_reach_rom}, {0x1FC00000u, 0, fn_reach_rom}}, {}, {});
        dirty_ram_reset_for_boot();
        dirty_ram_mark_executable_range(0x96000u, 0x1000u);
        dirty_ram_mark_executable_range(0x8000u, 0x1000u);
    }
    void TearDown() override {
        g_overlay_region_floor = m_floor;
        dirty_ram_reset_for_boot();
        DispatchTest::TearDown();
    }
    static void word(uint32_t at, uint32_t w) { put_word(memory_get_ram_ptr() + at, w); }
    static void code(uint32_t at) {
        word(at, k_addiu_v0);
        word(at + 4, k_jr_ra);
    }
    uint32_t m_floor = 0;
};

TEST_F(DispatchDecision, TheDecisionIsTheDispatchersOnWhatTheMachineHolds) {
    const PsxDispatchView live = psx_dispatch_live_view();
    std::vector<const char*> decided;
    for (const DecisionCase& c : k_decisions) {
        SCOPED_TRACE(c.what);
        const char* why = psx_dispatch_refusal(live, c.pc);
        EXPECT_EQ(why == nullptr, c.expected != TRAPS) << std::hex << c.pc << ": " << (why ? why : "runs");
        EXPECT_EQ(psx_dispatch_decide(live, c.pc).by, c.by) << std::hex << c.pc;
        EXPECT_EQ(g_psx_exec_port.can_run(c.pc), why == nullptr) << std::hex << c.pc;
        EXPECT_EQ(outcome_name(dispatch_at(&ctx, c.pc)), std::string(outcome_name(c.expected))) << std::hex << c.pc;
        decided.push_back(why);
    }
    EXPECT_STREQ(psx_dispatch_refusal(live, 0x80097000u),
                 "on a RAM page never written, outside the game's text, where no BIOS function is compiled");
    EXPECT_STREQ(psx_dispatch_refusal(live, 0x80100100u),
                 "at a RAM word the interpreter does not run, where no BIOS function is compiled");

    // The same machine as a copy, the live one wiped: every page written, its
    // RAM all refused words.
    std::vector<uint8_t> ram(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE);
    uint32_t written[PSX_PAGE_BITMAP_WORDS];
    for (uint32_t i = 0; i < PSX_PAGE_BITMAP_WORDS; ++i) written[i] = dirty_ram_get_bitmap_word(i);
    for (uint32_t at = 0; at < PSX_RAM_SIZE; at += 4) word(at, k_cop3);
    psx_kernel_bless_note_range(0, PSX_RAM_SIZE);  // as a reload of RAM does
    uint32_t all[PSX_PAGE_BITMAP_WORDS];
    std::memset(all, 0xFF, sizeof all);
    dirty_ram_set_bitmap_words(all, PSX_PAGE_BITMAP_WORDS);
    const PsxDispatchView copy{ram.data(), written};
    for (size_t i = 0; i < std::size(k_decisions); ++i) {
        SCOPED_TRACE(k_decisions[i].what);
        const char* why = psx_dispatch_refusal(copy, k_decisions[i].pc);
        EXPECT_STREQ(why ? why : "runs", decided[i] ? decided[i] : "runs");
        EXPECT_EQ(psx_dispatch_decide(copy, k_decisions[i].pc).by, k_decisions[i].by);
    }
    // The live machine now: the kernel body is no longer the ROM's, nothing
    // but the ROM row runs.
    for (const DecisionCase& c : k_decisions)
        EXPECT_EQ(psx_dispatch_refusal(live, c.pc) == nullptr, (c.pc >> 20) == 0xBFCu || c.pc == 0x80000E10u)
            << std::hex << c.pc;
}

// A kernel row runs only while its body in the machine's RAM is the ROM's:
// one changed word (its page still never written, as after a reload) stops
// it, on the live machine as on a copy.
TEST_F(DispatchDecision, AKernelRowRunsOnlyWhileItsBodyIsTheRomsOwn) {
    std::vector<uint8_t> ram(memory_get_ram_ptr(), memory_get_ram_ptr() + PSX_RAM_SIZE);
    const PsxDispatchView live = psx_dispatch_live_view(), copy{ram.data(), dirty_ram_bitmap_words()};
    EXPECT_EQ(psx_dispatch_refusal(copy, 0x80000540u), nullptr);
    put_word(ram.data() + 0x600, 1);
    EXPECT_NE(psx_dispatch_refusal(copy, 0x80000540u), nullptr);
    EXPECT_EQ(psx_dispatch_refusal(live, 0x80000540u), nullptr);
    word(0x600, 1);
    psx_kernel_bless_note_range(0x600, 4);
    EXPECT_NE(psx_dispatch_refusal(live, 0x80000540u), nullptr);
    EXPECT_EQ(outcome_name(dispatch_at(&ctx, 0x80000540u)), std::string("traps"));
}

}  // namespace
