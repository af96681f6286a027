/*
 * Checks how screen-edge compares in guest code are widened: the arithmetic of the hooks, the
 * lists of instruction addresses they apply to, the scanners that recognise culling code by its
 * words, and the interpreter path that brings lists and hooks together. Most tests run a table of
 * cases through one loop. Margin and lists are state that persists from one case to the next, so a
 * case that depends on them sets them before it asks. Lookups often use another alias of the
 * listed address to check the masking.
 */
#include <vector>

#include "core/cpu_state.h"
#include "exec/interp_ws_hooks.h"
#include "exec/interp_ws_services.h"
#include "tests/gpu/ws_fixture.h"

namespace {

enum : uint32_t { OP_REGIMM = 1, OP_ADDIU = 9, OP_SLTI = 10, OP_SLTIU = 11, OP_LUI = 15 };

// Packs an immediate-type MIPS word. The mask keeps the sign bits of a negative immediate out of
// the register fields above it.
uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
// Register-type words have opcode 0, and the shift amount is left 0, so only the registers and the
// function code are packed.
uint32_t rtype(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t fn) { return (rs << 21) | (rt << 16) | (rd << 11) | fn; }
// Under REGIMM the rt field selects the branch: 0 is BLTZ, while 1 is BGEZ, which the scanner has
// to refuse.
uint32_t bltz(uint32_t rs) { return itype(OP_REGIMM, rs, 0, 8); }
uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return rtype(rs, rt, rd, 0x21); }
uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return rtype(rs, rt, rd, 0x23); }

// Needed for negative register values in the brace-initialised tables, where a negative constant
// in an unsigned field would be a narrowing error.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

}  // namespace

class WsCull : public WsTest {
protected:
    // The margin M of each case: 53 (16:9 squeeze), 0 (off), -9 (5:4 squeeze).
    static void margin(int m) {
        if (m == 0) return widescreen_off();
        gpu_ws_configure(m > 0 ? 16 : 5, m > 0 ? 9 : 4, 0, 0, 1);
        // Without this the squeeze is suspended as a 4:3 picture and the margin reads 0.
        gpu_ws_set_full_2d(1);
        // ASSERT_EQ leaves this helper only, so after a wrong margin the caller's loop still runs
        // its checks.
        ASSERT_EQ(psx_ws_x_margin(), m);
    }
};

// With margin M, slti tests v < imm + M, slti_lower tests v < imm - M, and bltz tests v + M < 0.
// The unsigned range forms test v + M < imm + 2M: at M 53, -50 becomes 3 and 372 becomes 425, both
// below 426, while 373 becomes 426 and fails. A negative margin narrows by the same formulas, so
// slti compares 312 with 320 - 9 = 311 and gives 0.
TEST_F(WsCull, FormulaHooksApplyTheMarginWhateverItsSign) {
    struct {
        const char* fn;
        int m;
        // The lambdas capture nothing and so convert to this pointer type; they adapt the hooks
        // that take a signed value or no immediate.
        uint32_t (*hook)(uint32_t, uint16_t);
        int32_t value;
        int32_t imm;
        uint32_t expected;
    } cases[] = {
        {"slti", 53, [](uint32_t v, uint16_t i) { return psx_ws_cull_slti(static_cast<int32_t>(v), i); }, 372, 320, 1},
        {"slti", 53, [](uint32_t v, uint16_t i) { return psx_ws_cull_slti(static_cast<int32_t>(v), i); }, 373, 320, 0},
        {"slti", 53, [](uint32_t v, uint16_t i) { return psx_ws_cull_slti(static_cast<int32_t>(v), i); }, 380, 320, 0},
        {"slti", 0, [](uint32_t v, uint16_t i) { return psx_ws_cull_slti(static_cast<int32_t>(v), i); }, 300, 320, 1},
        {"slti", 0, [](uint32_t v, uint16_t i) { return psx_ws_cull_slti(static_cast<int32_t>(v), i); }, 320, 320, 0},
        {"slti", 0, [](uint32_t v, uint16_t i) { return psx_ws_cull_slti(static_cast<int32_t>(v), i); }, -5, -4, 1},
        {"slti", -9, [](uint32_t v, uint16_t i) { return psx_ws_cull_slti(static_cast<int32_t>(v), i); }, 312, 320, 0},
        {"slti_lower", 53, [](uint32_t v, uint16_t i) { return psx_ws_cull_slti_lower(static_cast<int32_t>(v), i); }, -54, 0, 1},
        {"slti_lower", 53, [](uint32_t v, uint16_t i) { return psx_ws_cull_slti_lower(static_cast<int32_t>(v), i); }, -53, 0, 0},
        {"slti_lower", 0, [](uint32_t v, uint16_t i) { return psx_ws_cull_slti_lower(static_cast<int32_t>(v), i); }, -1, 0, 1},
        {"sltiu", 53, psx_ws_cull_sltiu, -50, 320, 1},
        {"sltiu", 53, psx_ws_cull_sltiu, 372, 320, 1},
        {"sltiu", 53, psx_ws_cull_sltiu, 373, 320, 0},
        {"sltiu", 0, psx_ws_cull_sltiu, -50, 320, 0},
        {"sltiu", 0, psx_ws_cull_sltiu, 0x10005, 320, 1},  // only the low 16 bits count
        {"vxrange", 53, psx_ws_cull_vxrange, -50, 320, 1},
        {"vxrange", 53, psx_ws_cull_vxrange, 373, 320, 0},
        {"vxrange", 0, psx_ws_cull_vxrange, -50, 320, 0},
        {"vxrange", 0, psx_ws_cull_vxrange, 319, 320, 1},
        {"bltz", 53, [](uint32_t v, uint16_t) { return psx_ws_cull_bltz(static_cast<int32_t>(v)); }, -40, 0, 0},
        {"bltz", 53, [](uint32_t v, uint16_t) { return psx_ws_cull_bltz(static_cast<int32_t>(v)); }, -60, 0, 1},
        {"bltz", 0, [](uint32_t v, uint16_t) { return psx_ws_cull_bltz(static_cast<int32_t>(v)); }, -1, 0, 1},
        {"bltz", 0, [](uint32_t v, uint16_t) { return psx_ws_cull_bltz(static_cast<int32_t>(v)); }, 0, 0, 0},
        {"bltz", -9, [](uint32_t v, uint16_t) { return psx_ws_cull_bltz(static_cast<int32_t>(v)); }, 5, 0, 1},
    };
    for (const auto& c : cases) {
        margin(c.m);
        EXPECT_EQ(c.hook(u(c.value), static_cast<uint16_t>(c.imm)), c.expected)
            << c.fn << "(" << c.value << ", " << c.imm << ") M " << c.m;
    }
}

// player_x scales by whole pixels, (320 + 2 * 53) / 320, so -1000 gives -1331, while depth scales
// by the exact 4/3 and gives -1333. plane_nx uses the inverse, 3/4. Unlike the formula hooks,
// these leave the value alone at M -9, so the 5:4 squeeze behaves here as if widening were off.
TEST_F(WsCull, ReplacingHooksActOnlyOnAPositiveMargin) {
    struct {
        const char* fn;
        int32_t (*hook)(int32_t);
        int32_t value, at_53, at_0, at_neg;
    } cases[] = {
        {"xclip", psx_ws_xclip_bound, 5, 0x7FFFFFFF, 5, 5},
        {"player_x", psx_ws_player_x_bound, 0x00A00000, 0x00A00000 / 320 * 426, 0x00A00000, 0x00A00000},
        {"player_x negative", psx_ws_player_x_bound, -1000, -1331, -1000, -1000},
        {"depth", psx_ws_depth_bound, 1000, 1333, 1000, 1000},
        {"depth negative", psx_ws_depth_bound, -1000, -1333, -1000, -1000},
        {"depth rounds", psx_ws_depth_bound, 2, 3, 2, 2},
        {"plane_nx", psx_ws_plane_nx, 1000, 750, 1000, 1000},
        {"plane_nx negative", psx_ws_plane_nx, -1000, -750, -1000, -1000},
        {"plane_nx rounds", psx_ws_plane_nx, -2, -2, -2, -2},
        {"keep flag 1", [](int32_t g) { return psx_ws_cull_keep_result(g, 5); }, 0, 1, 0, 0},
        {"keep flag 0", [](int32_t g) { return psx_ws_cull_keep_result(g, 0); }, 1, 0, 1, 1},
    };
    for (const auto& c : cases) {
        for (int m : {53, 0, -9}) {
            margin(m);
            // The columns hold the expected result per sign of the margin; the keep rows turn a
            // configured 5 into the flag 1.
            const int32_t want = m > 0 ? c.at_53 : m == 0 ? c.at_0 : c.at_neg;
            EXPECT_EQ(c.hook(c.value), want) << c.fn << " M " << m;
        }
    }
}

// 21:9 over 4:3 is 7/4. Both signs are tried because adding a half and truncating rounds only
// positive values this way: -3.5 + 0.5 would end at -3 instead of -4.
TEST_F(WsCull, ScaledBoundsRoundHalvesAwayFromZero) {
    gpu_ws_configure(21, 9, 0, 0, 1);  // depth x 7/4, plane x 4/7
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(psx_ws_depth_bound(2), 4);    // 3.5
    EXPECT_EQ(psx_ws_depth_bound(-2), -4);  // -3.5
    EXPECT_EQ(psx_ws_depth_bound(1), 2);    // 1.75
    EXPECT_EQ(psx_ws_plane_nx(7), 4);
    EXPECT_EQ(psx_ws_plane_nx(-7), -4);
    EXPECT_EQ(psx_ws_plane_nx(-5), -3);     // -2.857
}

TEST_F(WsCull, SiteListsAreMaskedClampedAndReplaced) {
    std::vector<uint32_t> sites;
    // Seventy addresses, one instruction apart, overrun the 64 that a list holds.
    for (uint32_t i = 0; i < 70; i++) sites.push_back(0x80010000u + 4 * i);
    struct {
        const char* what;
        // One setter fills the bias, slti and range lists together, so its lambdas pass the
        // addresses in one position and null for the other two.
        void (*set)(const uint32_t*, int);
        int (*is)(uint32_t);
    } lists[] = {
        {"bias", [](const uint32_t* a, int n) { gpu_ws_set_explicit_cull_sites(a, n, nullptr, 0, nullptr, 0); },
         psx_ws_is_cull_bias_site},
        {"slti", [](const uint32_t* a, int n) { gpu_ws_set_explicit_cull_sites(nullptr, 0, a, n, nullptr, 0); },
         psx_ws_is_cull_slti_site},
        {"range", [](const uint32_t* a, int n) { gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, a, n); },
         psx_ws_is_cull_range_site},
        {"slti_lower", gpu_ws_set_slti_lower_cull_sites, psx_ws_is_cull_slti_lower_site},
        {"negsub", gpu_ws_set_negsub_cull_sites, psx_ws_is_cull_negsub_site},
        {"vxrange", gpu_ws_set_vxrange_cull_sites, psx_ws_is_cull_vxrange_site},
        {"depth", gpu_ws_set_depth_cull_sites, psx_ws_is_cull_depth_site},
        {"plane_nx", gpu_ws_set_plane_nx_sites, psx_ws_is_cull_plane_nx_site},
        {"xclip_load", gpu_ws_set_xclip_load_sites, psx_ws_is_cull_xclip_load_site},
    };
    for (const auto& l : lists) {
        l.set(sites.data(), static_cast<int>(sites.size()));
        EXPECT_EQ(l.is(0xA0010000u), 1) << l.what << ": kseg1 alias";
        EXPECT_EQ(l.is(0x00010000u + 4 * 63), 1) << l.what << ": kuseg alias of the 64th";
        EXPECT_EQ(l.is(0x80010000u + 4 * 64), 0) << l.what << ": the 65th is dropped";
        EXPECT_EQ(l.is(0x80010002u), 0) << l.what;
        l.set(sites.data(), 0);
        EXPECT_EQ(l.is(0x80010000u), 0) << l.what << ": emptied";
        // A null array counts as empty whatever the count says, so the 5 must not lead to a read.
        l.set(nullptr, 5);
        EXPECT_EQ(l.is(0x80010000u), 0) << l.what;
    }
    // The lists tried above are all empty by now, so nothing may be left that asks the interpreter
    // to call a hook.
    EXPECT_EQ(g_ws_interp_hooks, 0);
}

TEST_F(WsCull, KeepSitesMatchAddressAndWordAndForceOnlyWhileWidened) {
    const uint32_t addr[] = {0x80020000u, 0x80020008u};
    const uint32_t word[] = {itype(OP_SLTI, 2, 3, 320), rtype(2, 4, 3, 0x2A)};
    const int32_t result[] = {0, 7};
    gpu_ws_set_cull_keep_sites(addr, word, result, 2);
    squeeze_16_9();
    uint32_t out = 99;
    // Address and word must belong to the same entry: word[1] is listed, but for the other
    // address. A refused query leaves the output untouched.
    EXPECT_EQ(psx_ws_cull_keep_site(0xA0020000u, word[1], 1, &out), 0) << "right address, other word";
    EXPECT_EQ(out, 99u);
    EXPECT_EQ(psx_ws_cull_keep_site(0xA0020000u, word[0], 1, &out), 1);
    EXPECT_EQ(out, 0u);
    // The guest's 0 is overridden, and the configured 7 matters only as being nonzero.
    EXPECT_EQ(psx_ws_cull_keep_site(0x80020008u, word[1], 0, &out), 1);
    EXPECT_EQ(out, 1u) << "the forced result is a flag";
    EXPECT_EQ(psx_ws_cull_keep_site(0x80020008u, word[1], 0, nullptr), 1);
    widescreen_off();
    // The site still matches with widening off, but the output now carries the guest's 1 and not
    // the configured 0.
    EXPECT_EQ(psx_ws_cull_keep_site(0x80020000u, word[0], 1, &out), 1);
    EXPECT_EQ(out, 1u) << "the guest's own result without widening";
}

TEST_F(WsCull, SignedXBoundSitesNeedTheirLuiWord) {
    // This LUI loads 0x00A0 << 16 = 0x00A00000, the bound that the player_x cases scale. Comparing
    // the word as well leaves a different instruction at the same address alone.
    const uint32_t addr = 0x80030000u, word = itype(OP_LUI, 0, 4, 0x00A0);
    gpu_ws_set_signed_x_bound_sites(&addr, &word, 1);
    EXPECT_EQ(psx_ws_is_signed_x_bound_site(0x00030000u, word), 1);
    EXPECT_EQ(psx_ws_is_signed_x_bound_site(0x80030000u, word + 1), 0);
    EXPECT_EQ(psx_ws_is_signed_x_bound_site(0x80030004u, word), 0);
}

// A list that is given replaces the old values whole, so 224 and later 320 stop matching. A null
// array or a count of 0 keeps the current values and does not bring the defaults back: after the
// last call 210 still matches, from the call before it.
TEST_F(WsCull, ScreenImmediatesKeepTheirDefaultsUnlessGiven) {
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(321), 1);
    EXPECT_EQ(ws_is_cull_h_imm(224), 1);
    EXPECT_EQ(ws_is_cull_h_imm(241), 1);
    const int32_t h[] = {200, 210, 220};
    gpu_ws_set_cull_imms(nullptr, 0, h, 3);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 1);
    EXPECT_EQ(ws_is_cull_h_imm(224), 0);
    EXPECT_EQ(ws_is_cull_h_imm(220), 1);
    const int32_t w[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    gpu_ws_set_cull_imms(w, 10, h, 0);
    EXPECT_EQ(psx_ws_is_cull_w_imm(8), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(9), 0) << "eight at most";
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 0);
    EXPECT_EQ(ws_is_cull_h_imm(210), 1);
}

// Both immediates must sit in compare instructions, in either order, so an ADDIU with 320 does not
// count as the width. For the empty case data() may be null, so a count of 0 must not lead to a
// read.
TEST_F(WsCull, ScreenCullNeedsAWidthAndAHeightCompare) {
    struct {
        const char* what;
        std::vector<uint32_t> words;
        int found;
    } cases[] = {
        {"both", {itype(OP_SLTI, 2, 3, 320), 0, itype(OP_SLTIU, 4, 5, 224)}, 1},
        {"height first", {itype(OP_SLTIU, 4, 5, 241), itype(OP_SLTI, 2, 3, 321)}, 1},
        {"width only", {itype(OP_SLTI, 2, 3, 320), itype(OP_SLTI, 2, 3, 321)}, 0},
        {"not a compare", {itype(OP_ADDIU, 2, 3, 320), itype(OP_SLTI, 4, 5, 224)}, 0},
        {"empty", {}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_ws_func_has_screen_cull(c.words.data(), static_cast<uint32_t>(c.words.size())), c.found)
            << c.what;
}

// Two shapes count. In one, the delay slot holds a width compare. In the other, the word before
// the branch adds two registers into the tested one, a SUBU of the same two follows at most 4
// words after the branch, and a width compare at most 2 words after that. In "sum and difference"
// the branch is word 1, the SUBU word 3 and the compare word 5.
TEST_F(WsCull, LeftEdgeBltzForms) {
    const uint32_t nop = 0, slti_w = itype(OP_SLTI, 7, 8, 320);
    struct {
        const char* what;
        std::vector<uint32_t> words;
        // Position of the branch in words. At 0 there is no earlier word that could hold the sum,
        // so the scan must not look back.
        uint32_t index;
        int found;
    } cases[] = {
        {"delay slot", {bltz(2), slti_w}, 0, 1},
        {"delay slot sltiu", {bltz(2), itype(OP_SLTIU, 7, 8, 321)}, 0, 1},
        {"first word, no delay-slot compare", {bltz(2), nop, subu(7, 5, 6), slti_w}, 0, 0},
        {"sum and difference", {addu(2, 5, 6), bltz(2), nop, subu(7, 5, 6), nop, slti_w}, 1, 1},
        {"difference 4 words on", {addu(2, 5, 6), bltz(2), nop, nop, nop, subu(7, 5, 6), slti_w}, 1, 1},
        {"difference 5 words on", {addu(2, 5, 6), bltz(2), nop, nop, nop, nop, subu(7, 5, 6), slti_w}, 1, 0},
        {"compare 3 words after", {addu(2, 5, 6), bltz(2), subu(7, 5, 6), nop, nop, slti_w}, 1, 0},
        {"difference of other registers", {addu(2, 5, 6), bltz(2), subu(7, 5, 9), slti_w}, 1, 0},
        {"sum into another register", {addu(3, 5, 6), bltz(2), subu(7, 5, 6), slti_w}, 1, 0},
        {"bgez is not bltz", {itype(OP_REGIMM, 2, 1, 8), slti_w}, 0, 0},
        {"index past the end", {bltz(2), slti_w}, 2, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_ws_cull_bltz_at(c.words.data(), static_cast<uint32_t>(c.words.size()), c.index), c.found)
            << c.what;
}

// The interpreter's questions answered by the real site lists.
TEST_F(WsCull, InterpretedInstructionsGetWidenedResults) {
    const uint32_t pc = 0x80040000u;
    CPUState ctx{};
    // At M 53 the rows work out in order as 372 < 320 + 53, -54 < 0 - 53, 1200 < 1333, -50 + 53 <
    // 426, 425 < 426, 100 + 10 + 53 = 163 and 0 - 7 - 53 = -60. The range site widens the bound by
    // 2M without shifting the value: 425 + 53 would fail.
    struct {
        const char* what;
        void (*configure)(const uint32_t*);
        uint32_t word;
        uint32_t rs_value;
        uint32_t rt_value;
        uint32_t expected;
    } cases[] = {
        {"slti", [](const uint32_t* a) { gpu_ws_set_explicit_cull_sites(nullptr, 0, a, 1, nullptr, 0); },
         itype(OP_SLTI, 2, 3, 320), 372, 0, 1},
        {"slti_lower", [](const uint32_t* a) { gpu_ws_set_slti_lower_cull_sites(a, 1); },
         itype(OP_SLTI, 2, 3, 0), u(-54), 0, 1},
        {"depth sltiu", [](const uint32_t* a) { gpu_ws_set_depth_cull_sites(a, 1); },
         itype(OP_SLTIU, 2, 3, 1000), 1200, 0, 1},
        {"vxrange", [](const uint32_t* a) { gpu_ws_set_vxrange_cull_sites(a, 1); },
         itype(OP_SLTIU, 2, 3, 320), u(-50), 0, 1},
        {"range", [](const uint32_t* a) { gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, a, 1); },
         itype(OP_SLTIU, 2, 3, 320), 425, 0, 1},
        {"bias", [](const uint32_t* a) { gpu_ws_set_explicit_cull_sites(a, 1, nullptr, 0, nullptr, 0); },
         itype(OP_ADDIU, 2, 3, 10), 100, 0, 163},
        {"negsub", [](const uint32_t* a) { gpu_ws_set_negsub_cull_sites(a, 1); }, rtype(0, 4, 3, 0x23), 0, 7,
         u(-60)},
    };
    squeeze_16_9();
    for (const auto& c : cases) {
        // The cases share one pc, so a list left over from the case before could answer for this
        // one. This call empties three lists and the loop after it the other four.
        gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        for (auto clear : {gpu_ws_set_slti_lower_cull_sites, gpu_ws_set_negsub_cull_sites,
                           gpu_ws_set_vxrange_cull_sites, gpu_ws_set_depth_cull_sites})
            clear(nullptr, 0);
        c.configure(&pc);
        // The words name r2 as rs, except negsub, which subtracts r4 from the fixed zero in r0.
        ctx.gpr[2] = c.rs_value;
        ctx.gpr[4] = c.rt_value;
        // No case expects this marker, so an output that is never written shows up as a failure.
        uint32_t out = 0xDEADu;
        EXPECT_EQ(interp_ws_alu(&ctx, 0xA0040000u, c.word, &out), 1) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}
