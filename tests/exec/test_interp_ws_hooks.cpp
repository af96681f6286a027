// Widescreen hooks of interpreted code against the test kit's widescreen
// services: configured sites, the automatic cull detectors and the backdrop
// detector with their caches.
#include "exec/interp_ws_hooks.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/cpu_state.h"
#include "core/dirty_ram.h"
#include "core/le_bytes.h"
#include "core/memory.h"
#include "exec/interp_ws_services.h"
#include "gpu/gpu_ws_sites.h"
#include "tests/exec/interp_fixture.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/spy.h"

namespace {

// The address lies in the cached KSEG0 segment, so it also stands for physical 0x00030000, the
// form in which site() stores it.
constexpr uint32_t k_pc = 0x80030000u;

// Masking the immediate keeps a negative value's sign bits out of the register and opcode fields.
// The other fields are not masked, so register numbers must stay below 32. As an example,
// itype(SLTI, 3, 2, 320) gives 0x28620140.
uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
// The major opcode stays 0, so the function code in the low six bits selects the operation.
// rtype(0, 11, 12, 0, FN_OR) gives 0x000B6025, which moves r11 to r12.
uint32_t rtype(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
constexpr uint32_t ADDI = 8, ADDIU = 9, SLTI = 0x0A, SLTIU = 0x0B, ORI = 0x0D, LUI = 0x0F, LH = 0x21, BEQ = 4;
constexpr uint32_t FN_SRA = 3, FN_MFHI = 0x10, FN_MULT = 0x18, FN_ADDU = 0x21, FN_SUB = 0x22, FN_SUBU = 0x23,
                   FN_OR = 0x25, FN_SLT = 0x2A, FN_SLTU = 0x2B;

// Sites are stored without the three segment bits, so 0x80030000 is listed as 0x00030000. Sites of
// several kinds can be set at one pc.
void site(FakeWsSite kind, uint32_t pc = k_pc) { fake_gpu().ws_sites[kind].push_back(pc & 0x1FFFFFFFu); }

// The mask turns a guest address into a word-aligned offset within 2 MB of RAM, for example
// 0x80040000 into 0x40000. The word goes straight into host memory, so the code generation stays
// as it is until a test changes it.
void put_ram(uint32_t address, uint32_t word) { le_put_u32(memory_get_ram_ptr() + (address & 0x1FFFFC), word); }

class WsHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = CPUState{};
        // The reader has to be set after the assignment above, which replaces the whole state.
        // Through it, code holding the context can read the words that put_ram stores.
        ctx.mem_read_word = psx_read_word;
        spy_clear();
    }
    CPUState ctx{};
};

// Each row runs one instruction word through interp_ws_alu. With margin 40, 330 < 320 becomes 330
// < 360 and yields 1. The lower bound -20 moves to -60, so -50 no longer passes. The range 640 and
// the LUI bound 320 both grow by twice the margin: 700 < 720 holds, and 0x0140 becomes 0x0190.
// With margin 0 the site still counts as handled but gives the plain answer.
TEST_F(WsHookTest, ConfiguredSitesReplaceTheStandardResult) {
    struct Case {
        const char* what;
        int kind;           // FakeWsSite, or -1 for none
        // The result depends on operand fields as well as on the operation: the negated
        // subtraction is handled with rs 0 and refused with rs 3.
        uint32_t word;
        uint32_t r3, r5;
        int32_t margin;
        // Expected return value of interp_ws_alu. When it is 0, the result column is not checked,
        // because the hook has left the instruction to its caller.
        int handled;
        uint32_t result;
    } cases[] = {
        {"slti widescreen off", FAKE_WS_CULL_SLTI, itype(SLTI, 3, 2, 320), 330, 0, 0, 1, 0},
        {"slti widened", FAKE_WS_CULL_SLTI, itype(SLTI, 3, 2, 320), 330, 0, 40, 1, 1},
        {"slti no site", -1, itype(SLTI, 3, 2, 320), 330, 0, 40, 0, 0},
        {"slti lower", FAKE_WS_CULL_SLTI_LOWER, itype(SLTI, 3, 2, 0xFFEC), (uint32_t)-50, 0, 40, 1, 0},
        {"slti depth", FAKE_WS_CULL_DEPTH, itype(SLTI, 3, 2, 400), 350, 0, 40, 1, 0},
        {"slti keep", FAKE_WS_CULL_KEEP, itype(SLTI, 3, 2, 320), 0, 0, 40, 1, 7},
        {"slti cone", FAKE_WS_ASPECT_CONE, itype(SLTI, 3, 2, 320), 0, 0, 40, 1, 9},
        {"sltiu range", FAKE_WS_CULL_RANGE, itype(SLTIU, 3, 2, 640), 700, 0, 40, 1, 1},
        {"sltiu vxrange", FAKE_WS_CULL_VXRANGE, itype(SLTIU, 3, 2, 320), 350, 0, 40, 1, 1},
        {"sltiu depth", FAKE_WS_CULL_DEPTH, itype(SLTIU, 3, 2, 400), 350, 0, 40, 1, 0},
        {"slt keep", FAKE_WS_CULL_KEEP, rtype(3, 5, 2, 0, FN_SLT), 1, 0, 40, 1, 7},
        {"slt cone", FAKE_WS_ASPECT_CONE, rtype(3, 5, 2, 0, FN_SLT), 1, 0, 40, 1, 9},
        {"sltu keep", FAKE_WS_CULL_KEEP, rtype(3, 5, 2, 0, FN_SLTU), 1, 0, 40, 1, 7},
        {"sltu cone is not asked", FAKE_WS_ASPECT_CONE, rtype(3, 5, 2, 0, FN_SLTU), 1, 0, 40, 0, 0},
        {"sub negsub", FAKE_WS_CULL_NEGSUB, rtype(0, 5, 4, 0, FN_SUB), 0, 10, 40, 1, (uint32_t)-50},
        {"subu negsub", FAKE_WS_CULL_NEGSUB, rtype(0, 5, 4, 0, FN_SUBU), 0, 10, 40, 1, (uint32_t)-50},
        {"sub with rs", FAKE_WS_CULL_NEGSUB, rtype(3, 5, 4, 0, FN_SUB), 0, 10, 40, 0, 0},
        {"addiu angle", FAKE_WS_ANGLE, itype(ADDIU, 3, 2, 100), 5, 0, 40, 1, 107},
        {"addi bias", FAKE_WS_CULL_BIAS, itype(ADDI, 3, 2, 0xFFFB), 10, 0, 40, 1, 10 - 5 + 48},
        {"lui x bound", FAKE_WS_SIGNED_X_BOUND, itype(LUI, 0, 2, 0x0140), 0, 0, 40, 1, 0x01900000},
    };
    for (const Case& c : cases) {
        // All rows share one pc, so sites left from the row before would answer for this one. The
        // "slti no site" row depends on this reset.
        fakes_reset();
        FakeGpu& g = fake_gpu();
        g.ws_x_margin = c.margin;
        // The activation margin differs from the cull margin of 40, so the bias row shows which
        // one is used: 10 - 5 + 48 is 53, whereas 40 would give 45.
        g.ws_activation_margin = 48;
        // The angle row expects 100 + 7 = 107, so the 5 in r3 does not enter the result.
        g.ws_angle_bias = 7;
        // A comparison can yield just 0 or 1, so 7 and 9 prove that the answer came from the keep
        // or cone site.
        g.ws_keep_result = 7;
        g.ws_aspect_cone_result = 9;
        if (c.kind >= 0) site((FakeWsSite)c.kind);
        ctx.gpr[3] = c.r3;
        ctx.gpr[5] = c.r5;
        uint32_t out = 0;
        EXPECT_EQ(interp_ws_alu(&ctx, k_pc, c.word, &out), c.handled) << c.what;
        if (c.handled) {
            EXPECT_EQ(out, c.result) << c.what;
        }
    }
}

// Sites pile up at the same pc, and each addition must take over from the ones before it. The cull
// site alone would give 1 here, since r3 is 0, so 7 and then 9 show which kind won.
TEST_F(WsHookTest, ConesComeBeforeKeepsAndKeepsBeforeCullSites) {
    fake_gpu().ws_x_margin = 40;
    fake_gpu().ws_keep_result = 7;
    fake_gpu().ws_aspect_cone_result = 9;
    site(FAKE_WS_CULL_SLTI);
    site(FAKE_WS_CULL_KEEP);
    uint32_t out = 0;
    ASSERT_EQ(interp_ws_alu(&ctx, k_pc, itype(SLTI, 3, 2, 320), &out), 1);
    EXPECT_EQ(out, 7u);
    site(FAKE_WS_ASPECT_CONE);
    ASSERT_EQ(interp_ws_alu(&ctx, k_pc, itype(SLTI, 3, 2, 320), &out), 1);
    EXPECT_EQ(out, 9u);
    // The keep site is handed the guest's own comparison.
    EXPECT_EQ(spy_log().front().fn, "psx_ws_cull_keep_site");
    // The log is not cleared between the two calls, so its front entry belongs to the first one,
    // made before the cone site was added.
    EXPECT_EQ(spy_log().front().a[2], 1u);  // 0 < 320
}

// The load and store hooks receive the pc and the value, and pick the treatment by pc. Four
// neighbouring addresses therefore cover three sites and one plain instruction.
TEST_F(WsHookTest, LoadsStoresAndBranches) {
    fake_gpu().ws_x_margin = 40;
    site(FAKE_WS_CULL_PLANE_NX, k_pc);
    site(FAKE_WS_CULL_XCLIP_LOAD, k_pc + 4);
    site(FAKE_WS_BACKDROP, k_pc + 8);
    EXPECT_EQ(interp_ws_lw(k_pc, 300), 400u);
    // The clip bound is replaced by the largest signed 32-bit value, so no signed word can exceed
    // it.
    EXPECT_EQ(interp_ws_lw(k_pc + 4, 300), 0x7FFFFFFFu);
    EXPECT_EQ(interp_ws_lw(k_pc + 12, 300), 300u);
    // The mapping leaves this value unchanged, so the result looks the same with and without a
    // site. The call count at the end tells the two stores apart.
    EXPECT_EQ(interp_ws_sh(k_pc + 8, 0x1234), 0x1234u);
    EXPECT_EQ(interp_ws_sh(k_pc + 12, 0x1234), 0x1234u);
    EXPECT_EQ(spy_count("psx_ws_backdrop_x"), 1u);
}

// The widened test adds the margin before checking the sign: -10 + 40 is 30, so the branch is not
// taken, while -50 + 40 is -10 and it is. If one of the three flags is off, the guest's own test
// applies and -10 branches.
TEST_F(WsHookTest, LeftEdgeBltzFollowsTheWidenedTest) {
    // Opcode 1 takes its operation from the rt field, where 0 means BLTZ. The register tested is
    // r3.
    const uint32_t bltz = itype(1, 3, 0, 4);
    struct Case {
        int auto_on, has_cull, at_bltz;
        int32_t r3;
        int taken;
    } cases[] = {
        {1, 1, 1, -10, 0}, {1, 1, 1, -50, 1}, {0, 1, 1, -10, 1},
        {1, 0, 1, -10, 1}, {1, 1, 0, -10, 1}, {1, 1, 1, 5, 0},
    };
    // All cases use the same pc, so without a new generation a later case would get the cached
    // analysis of an earlier one.
    uint32_t gen = 100;
    for (const Case& c : cases) {
        fakes_reset();
        g_dirty_ram_code_gen = ++gen;  // a fresh analysis for each case
        fake_gpu().ws_x_margin = 40;
        fake_gpu().ws_auto_cull_on = c.auto_on;
        fake_gpu().ws_func_has_screen_cull = c.has_cull;
        fake_gpu().ws_cull_bltz_at = c.at_bltz;
        ctx.gpr[3] = (uint32_t)c.r3;
        EXPECT_EQ(interp_ws_bltz_taken(&ctx, k_pc, bltz), c.taken) << c.r3 << c.auto_on << c.has_cull << c.at_bltz;
    }
}

// No site is configured here, so a widened result must come from the automatic detectors. Their
// answer is cached, and the spy counts show when a scan really ran: once for two identical calls,
// and again after the generation changes.
TEST_F(WsHookTest, CullDetectorsScanTheWindowOncePerCodeGeneration) {
    FakeGpu& g = fake_gpu();
    g.ws_x_margin = 40;
    g.ws_auto_cull_on = 1;
    g.ws_func_has_screen_cull = 1;
    g.ws_cull_bltz_at = 1;
    // Lists the immediates that count as screen widths. 320 is analysed, and the 100 used further
    // down is not.
    g.ws_cull_w_imms = {320};
    const uint32_t slti = itype(SLTI, 3, 2, 320);
    put_ram(k_pc, slti);
    // 330 fails the plain test against 320 and passes against 360, so a result of 1 shows that the
    // comparison was widened.
    ctx.gpr[3] = 330;
    uint32_t out = 0;
    ASSERT_EQ(interp_ws_alu(&ctx, k_pc, slti, &out), 1);
    EXPECT_EQ(out, 1u);
    ASSERT_EQ(interp_ws_alu(&ctx, k_pc, slti, &out), 1);
    EXPECT_EQ(spy_count("psx_ws_func_has_screen_cull"), 1u);
    // The window: 512 bytes either side, pc at index 128.
    EXPECT_EQ(spy_log()[0].a[1], PSX_WS_CULL_WINDOW_WORDS);
    g_dirty_ram_code_gen += 1;
    interp_ws_alu(&ctx, k_pc, slti, &out);
    EXPECT_EQ(spy_count("psx_ws_func_has_screen_cull"), 2u);
    // An immediate that is not a screen width is not analysed.
    interp_ws_alu(&ctx, k_pc + 4, itype(SLTI, 3, 2, 100), &out);
    EXPECT_EQ(spy_count("psx_ws_func_has_screen_cull"), 2u);

    // Clearing the log keeps the calls made for SLTI out of the BLTZ checks below.
    spy_clear();
    const uint32_t bltz = itype(1, 3, 0, 4);
    // This address is 16 bytes into RAM, so a window reaching 512 bytes back would start before
    // RAM does.
    put_ram(0x80000010u, bltz);
    ctx.gpr[3] = (uint32_t)-10;
    EXPECT_EQ(interp_ws_bltz_taken(&ctx, 0x80000010u, bltz), 0);
    // Clipped at the start of RAM: the window begins at 0, the BLTZ is word 4.
    const SpyCall* at = nullptr;
    // The loop keeps the last matching call. The pointer refers into the log, so it is read before
    // another hook call can add entries.
    for (const SpyCall& c : spy_log())
        if (c.fn == "psx_ws_cull_bltz_at") at = &c;
    ASSERT_NE(at, nullptr);
    // Four words come before the branch, then the branch itself and the 128 words after it, which
    // makes 133 instead of the full 257.
    EXPECT_EQ(at->a[1], 4u + 129u);
    EXPECT_EQ(at->a[2], 4u);
    // Same pc and same generation, so the cache answers and the count below stays at 1.
    EXPECT_EQ(interp_ws_bltz_taken(&ctx, 0x80000010u, bltz), 0);
    EXPECT_EQ(spy_count("psx_ws_cull_bltz_at"), 1u);
}

// The guest's backdrop computation: x / 5 by the reciprocal, moved, then offset.
struct Pattern {
    std::vector<uint32_t> words;
    // Positions of the move and the add within words. An edit that inserts words ahead of the move
    // has to correct move_index, because nothing ties the two together.
    uint32_t move_index = 6, add_index = 7;
};
// The halfword at offset 0x176 from r4 is multiplied by 0x66666667, about 0.4 times 2 to the 32nd,
// so the high word holds 0.4x. Shifting that right by 5 gives x / 80: 800 becomes 320 and then 10.
// The value passes from r10 through r11 to r12 by the move, and the addend produces r13.
Pattern backdrop_pattern(int16_t addend) {
    Pattern p;
    p.words = {
        itype(LUI, 0, 8, 0x6666),
        itype(LH, 4, 9, 0x176),
        itype(ORI, 8, 8, 0x6667),
        rtype(9, 8, 0, 0, FN_MULT),  // operands in the second order
        rtype(0, 0, 10, 0, FN_MFHI),
        rtype(0, 10, 11, 5, FN_SRA),
        rtype(0, 11, 12, 0, FN_OR),
        itype(ADDI, 12, 13, (uint16_t)addend),
    };
    return p;
}

// The direct detector tests use it merely as the nominal base of a word vector. The hook tests
// also place the pattern in RAM there.
constexpr uint32_t k_window = 0x80040000u;

// The detector works on a plain array plus the guest address of its first word, so these tests
// need neither RAM nor a CPU state. The pc asked about is the base plus four bytes per index.
uint32_t kind_at(const std::vector<uint32_t>& w, uint32_t index, uint16_t* value) {
    return psx_ws_backdrop_kind_at(w.data(), (uint32_t)w.size(), k_window, k_window + 4 * index, value);
}

// The sign of the addend selects the side: -32 gives kind 2 at the move and kind 1 at the add, +24
// gives the reverse. An addend of zero matches nothing at either place.
TEST(WsBackdropDetector, RecordsTheMoveAndTheAddWithOppositeSides) {
    struct Case {
        const char* what;
        int16_t addend;
        uint32_t move_kind, add_kind;
    } cases[] = {{"negative", -32, 2, 1}, {"positive", 24, 1, 2}, {"zero", 0, 0, 0}};
    for (const Case& c : cases) {
        Pattern p = backdrop_pattern(c.addend);
        // Starting from 0xFFFF shows that the detector writes the value even without a match, when
        // it must become 0.
        uint16_t v = 0xFFFF;
        EXPECT_EQ(kind_at(p.words, p.move_index, &v), c.move_kind) << c.what;
        // The value is the size of the offset without its sign, so -32 is reported as 32. The kind
        // carries the direction.
        EXPECT_EQ(v, c.move_kind ? (uint16_t)(c.addend < 0 ? -c.addend : c.addend) : 0) << c.what;
        EXPECT_EQ(kind_at(p.words, p.add_index, &v), c.add_kind) << c.what;
        // Index 5 is the shift. It belongs to the pattern but is not a place where the value gets
        // replaced.
        EXPECT_EQ(kind_at(p.words, 5, &v), 0u) << c.what;
    }
}

// Each edit changes the working pattern in one respect, and the move is then queried. The first
// three break the chain before the shifted result exists. The next two keep it intact along a
// longer route, and the last puts the add out of reach.
TEST(WsBackdropDetector, PatternVariantsAndBreaks) {
    struct Case {
        const char* what;
        void (*edit)(Pattern&);
        uint32_t move_kind;
    } cases[] = {
        {"no reciprocal", [](Pattern& p) { p.words[0] = 0; }, 0},
        {"load from another offset", [](Pattern& p) { p.words[1] = itype(LH, 4, 9, 0x174); }, 0},
        {"branch before the shift", [](Pattern& p) { p.words[4] = itype(BEQ, 1, 2, 3); }, 0},
        {"other shift skipped",
         [](Pattern& p) {
             // An unrelated shift by 4 goes in ahead of the real one, so the move slides from
             // index 6 to 7. The detector has to pass over it and still find the shift by 5.
             p.words.insert(p.words.begin() + 5, rtype(0, 10, 14, 4, FN_SRA));
             p.move_index = 7;
         },
         2},
        {"sum carried along",
         [](Pattern& p) {
             // The shifted value is first added to r15 and then moved from r14 to r12. The match
             // is expected at the move in index 7, with the add of -32 following at index 8.
             p.words[6] = rtype(11, 15, 14, 0, FN_ADDU);
             p.words[7] = rtype(14, 0, 12, 0, FN_OR);
             p.words.push_back(itype(ADDIU, 12, 13, 0xFFE0));
             p.move_index = 7;
         },
         2},
        {"tail too long",
         [](Pattern& p) {
             // Eight zero words, which are NOPs, go between the move and the add. The add slides
             // from index 7 to 15 while the move stays at 6, and the move is then no longer
             // recognised.
             p.words.insert(p.words.begin() + 7, 8, 0u);
         },
         0},
    };
    for (const Case& c : cases) {
        Pattern p = backdrop_pattern(-32);
        c.edit(p);
        uint16_t v = 0;
        EXPECT_EQ(kind_at(p.words, p.move_index, &v), c.move_kind) << c.what;
    }
}

// Puts the pattern with addend -32 into RAM, so the hook finds its code the way it would in a
// running guest. r11 holds 100, the value that the move copies.
class WsBackdropHookTest : public WsHookTest {
protected:
    void SetUp() override {
        // The base set-up has to come first because it replaces the CPU state, and r11 set before
        // it would be lost.
        WsHookTest::SetUp();
        fake_gpu().ws_backdrop_preload = 1;
        Pattern p = backdrop_pattern(-32);
        for (size_t i = 0; i < p.words.size(); ++i) put_ram(k_window + 4 * (uint32_t)i, p.words[i]);
        // Byte offsets 24 and 28 are the indices 6 and 7 of the unedited pattern.
        move = k_window + 24;
        add = k_window + 28;
        ctx.gpr[11] = 100;
    }
    // The instruction word is read from RAM on each call, so a word changed by put_ram reaches the
    // hook on the next run.
    int run(uint32_t pc) { return interp_ws_backdrop_hook(&ctx, pc, psx_read_word(pc)); }
    uint32_t move = 0, add = 0;
};

TEST_F(WsBackdropHookTest, HookWritesTheBackdropValueAndNotesIt) {
    // A marker in the destination register proves that the hook itself wrote the 100 found there
    // afterwards.
    ctx.gpr[12] = 0xDEAD;
    ASSERT_EQ(run(move), 1);
    EXPECT_EQ(ctx.gpr[12], 100u);  // the fake's debug margin is 0: unchanged
    const SpyCall& value = spy_log()[0];
    EXPECT_EQ(value.fn, "psx_ws_backdrop_value");
    EXPECT_EQ(value.a[0], 100u);
    EXPECT_EQ(value.a[1], 1u);   // kind 2: right side
    EXPECT_EQ(value.a[2], 32u);
    EXPECT_EQ(value.a[3], 1u);   // marked as coming from the interpreter
    EXPECT_EQ(spy_count("psx_ws_backdrop_ring_note"), 1u);

    ctx.gpr[12] = 100;
    ASSERT_EQ(run(add), 1);
    EXPECT_EQ(ctx.gpr[13], 68u);  // r12 - 32
    // The first run logged the value call and the ring note as entries 0 and 1, so entry 2 is the
    // value call of the add.
    EXPECT_EQ(spy_log()[2].a[1], 0u);  // kind 1: left side
    // Other instructions and a hook that is off leave the instruction alone.
    EXPECT_EQ(run(k_window + 20), 0);
    fake_gpu().ws_backdrop_preload = 0;
    EXPECT_EQ(run(move), 0);
}

// r20 holds the table base and r23 the layer number. The word at base + 4 * 2 is an offset from
// the base, here 0x100, and the range ends 1024 bytes beyond it, at 0x80050500.
TEST_F(WsBackdropHookTest, DisplayListRangeComesFromTheLayerTable) {
    ctx.gpr[20] = 0x80050000u;
    ctx.gpr[23] = 2;
    put_ram(0x80050008u, 0x100);
    ASSERT_EQ(run(move), 1);
    EXPECT_EQ(g_ws_backdrop_lo, 0x80050000u);
    EXPECT_EQ(g_ws_backdrop_hi, 0x80050000u + 0x100 + 1024);
    // Clearing both bounds lets the later zero show that the second run wrote no range. That run
    // still handles the move.
    g_ws_backdrop_lo = g_ws_backdrop_hi = 0;
    ctx.gpr[23] = 0x101;  // outside 1 to 256: no range
    ASSERT_EQ(run(move), 1);
    EXPECT_EQ(g_ws_backdrop_lo, 0u);
}

// A cached answer holds as long as both the code generation and the word at the queried site stay
// the same. A change elsewhere in the pattern goes unnoticed until one of the two changes, and
// that applies to a cached "nothing found" as well.
TEST_F(WsBackdropHookTest, ChangedCodeIsAnalysedAgain) {
    ASSERT_EQ(run(move), 1);
    // The add now has no offset; the word at the move site and the code
    // generation are unchanged, so the cached answer stands.
    put_ram(add, itype(ADDI, 12, 13, 0));
    EXPECT_EQ(run(move), 1);
    // A new code generation re-runs the detector, which now finds nothing.
    g_dirty_ram_code_gen += 1;
    EXPECT_EQ(run(move), 0);
    // Restoring the offset is seen once the word at the site itself changes.
    put_ram(add, itype(ADDI, 12, 13, 0xFFE0));
    EXPECT_EQ(run(move), 0);
    // ADDU with r0 moves r11 to r12 just as the OR did, but its encoding differs. That forces a
    // new analysis, which also accepts this form of move.
    put_ram(move, rtype(0, 11, 12, 0, FN_ADDU));
    EXPECT_EQ(run(move), 1);
}

// The interpreter asks the hooks at their instructions: widened results at the
// configured sites, the guest's own with margin 0 or with the hooks off.
TEST_F(InterpTest, InterpretedSitesTakeTheWidescreenResult) {
    using namespace mips;
    // The data lies 64 KB above the code, so the store does not touch the instructions placed at
    // k.
    constexpr uint32_t k = k_game, data = k_game + 0x10000;
    struct Results {
        uint32_t slti, neg, lw, lui, angle, backdrop, stored;
        // The pc after the branch: k + 44 when taken, which is the delay slot at k + 28 plus four
        // words, and k + 32 when not.
        uint32_t after_bltz;
    };
    // Sets up fakes, RAM and source registers afresh, runs each hooked instruction once and
    // collects the results. The cases then differ just in margin and hook switch.
    auto run = [&](int32_t margin, int hooks_on) {
        fakes_reset();
        spy_clear();
        FakeGpu& g = fake_gpu();
        g_ws_interp_hooks = hooks_on;
        g.ws_x_margin = margin;
        g.ws_angle_bias = 7;
        g.ws_auto_cull_on = g.ws_func_has_screen_cull = g.ws_cull_bltz_at = 1;
        g.ws_backdrop_preload = g.ws_backdrop_hooks = 1;
        g.ws_backdrop_margin = margin ? 5 : 0;
        const FakeWsSite kinds[] = {FAKE_WS_CULL_SLTI, FAKE_WS_CULL_NEGSUB, FAKE_WS_CULL_XCLIP_LOAD,
                                    FAKE_WS_SIGNED_X_BOUND, FAKE_WS_ANGLE, FAKE_WS_BACKDROP};
        // The order of the kinds must match the instructions executed below: the first belongs to
        // SLTI at k, the last to SH at k + 20. The branch and the backdrop move rely on detection
        // instead.
        for (uint32_t i = 0; i < 6; ++i) site(kinds[i], k + 4 * i);
        Pattern p = backdrop_pattern(-32);
        for (size_t i = 0; i < p.words.size(); ++i) put_ram(k_window + 4 * (uint32_t)i, p.words[i]);
        // The branch is placed in RAM as well as executed, so that a scan of the code around it
        // finds it there.
        poke(k + 24, {bltz(10, 4), nop()});
        // The first word feeds the load. The second is zeroed so that a value stored by an earlier
        // run cannot pass for this one's.
        poke(data, {300, 0});
        ctx.gpr[3] = 330;
        ctx.gpr[5] = 10;
        ctx.gpr[7] = data;
        // -20 is negative, so the guest's own test branches, but -20 + 40 is not, so the widened
        // one falls through.
        ctx.gpr[10] = (uint32_t)-20;
        ctx.gpr[11] = 100;
        exec(k, slti(2, 3, 320));
        exec(k + 4, sub(4, 0, 5));
        exec(k + 8, lw(6, 7, 0));
        exec(k + 12, lui(8, 0x0140));
        exec(k + 16, addiu(9, 0, 100));
        exec(k + 20, sh(11, 7, 4));
        exec(k_window + 4 * p.move_index, p.words[p.move_index]);
        // With the pc zeroed, the address returned below must have been set by the branch.
        ctx.pc = 0;
        exec(k + 24, bltz(10, 4));
        return Results{ctx.gpr[2], ctx.gpr[4], ctx.gpr[6], ctx.gpr[8], ctx.gpr[9], ctx.gpr[12], peek(data + 4),
                       ctx.pc};
    };
    // What the guest computes by itself. Margin 0 and disabled hooks must both reproduce it,
    // although with margin 0 the hooks still run, as the mapping count at the end shows.
    const Results standard{0, (uint32_t)-10, 300, 0x01400000, 100, 100, 100, k + 24 + 4 + 16};
    struct Case {
        const char* what;
        int32_t margin;
        int hooks_on;
        Results want;
    } cases[] = {
        {"widened", 40, 1, {1, (uint32_t)-50, 0x7FFFFFFF, 0x01900000, 107, 105, 100, k + 32}},
        {"margin 0", 0, 1, standard},
        {"hooks off", 40, 0, standard},
    };
    for (const Case& c : cases) {
        Results r = run(c.margin, c.hooks_on);
        EXPECT_EQ(r.slti, c.want.slti) << c.what;
        EXPECT_EQ(r.neg, c.want.neg) << c.what;
        EXPECT_EQ(r.lw, c.want.lw) << c.what;
        EXPECT_EQ(r.lui, c.want.lui) << c.what;
        EXPECT_EQ(r.angle, c.want.angle) << c.what;
        EXPECT_EQ(r.backdrop, c.want.backdrop) << c.what;
        EXPECT_EQ(r.stored, c.want.stored) << c.what;
        EXPECT_EQ(r.after_bltz, c.want.after_bltz) << c.what;
        // The backdrop site's halfword goes through the widescreen mapping once.
        EXPECT_EQ(spy_count("psx_ws_backdrop_x"), c.hooks_on ? 1u : 0u) << c.what;
    }
}

}  // namespace
