// The interpreter's instruction set: results, departures from the standard,
// refusals, address errors (delay slots included) and the load-delay model.
#include <vector>

#include "core/interrupts.h"
#include "tests/exec/interp_fixture.h"

using namespace mips;

namespace {

// Numbers just past the 32 general registers, so that one field of a table row can name either a
// register or one of the multiply/divide results.
constexpr uint32_t HI = 32, LO = 33;

// One instruction with its inputs and the single register to check. An instruction that writes
// both HI and LO needs a row for each.
struct AluCase {
    const char* name;
    uint32_t insn;
    uint32_t t0, t1;  // inputs in r8, r9
    uint32_t reg;     // result register (32 HI, 33 LO)
    uint32_t expect;
};

// Rows worth tracing: sllv uses only the low five bits of its amount, so 33 shifts by 1 and gives
// 2. sltiu extends -1 to 0xFFFFFFFF before comparing unsigned, so 5 is below it. mult takes
// 0xFFFFFFFE as -2, and -2 * 3 = -6 fills HI with the sign. Division by zero raises nothing: LO
// becomes 1 for a negative dividend and 0xFFFFFFFF for a positive one, and HI keeps the dividend.
const AluCase k_alu[] = {
    {"addi wraps without trap", addi(t2, t0, 1), 0x7FFFFFFF, 0, t2, 0x80000000},
    {"add wraps without trap", add(t2, t0, t1), 0x7FFFFFFF, 1, t2, 0x80000000},
    {"sub wraps without trap", sub(t2, t0, t1), 0x80000000, 1, t2, 0x7FFFFFFF},
    {"addiu sign-extends", addiu(t2, t0, -2), 1, 0, t2, 0xFFFFFFFF},
    {"sll", sll(t2, t1, 4), 0, 0x0F00000F, t2, 0xF00000F0},
    {"srl", srl(t2, t1, 4), 0, 0x80000000, t2, 0x08000000},
    {"sra", sra(t2, t1, 4), 0, 0x80000000, t2, 0xF8000000},
    {"sllv masks the amount", sllv(t2, t1, t0), 33, 1, t2, 2},
    {"srav", srav(t2, t1, t0), 31, 0x80000000, t2, 0xFFFFFFFF},
    {"slt signed", slt(t2, t0, t1), 0xFFFFFFFF, 0, t2, 1},
    {"sltu unsigned", sltu(t2, t0, t1), 0xFFFFFFFF, 0, t2, 0},
    {"slti signed imm", slti(t2, t0, -1), 0xFFFFFFFE, 0, t2, 1},
    {"sltiu compares the sign-extended imm unsigned", sltiu(t2, t0, -1), 5, 0, t2, 1},
    {"andi zero-extends", andi(t2, t0, 0x8001), 0xFFFFFFFF, 0, t2, 0x8001},
    {"ori", ori(t2, t0, 0xF0F0), 0x0F000000, 0, t2, 0x0F00F0F0},
    {"xori", xori(t2, t0, 0xFFFF), 0x1234, 0, t2, 0xEDCB},
    {"lui", lui(t2, 0x8001), 0, 0, t2, 0x80010000},
    {"nor", nor(t2, t0, t1), 0xF0F0F0F0, 0x0F0F0000, t2, 0x0000F0F},
    {"and", and_(t2, t0, t1), 0xFF00FF00, 0x0FF00FF0, t2, 0x0F000F00},
    {"writes to r0 are dropped", addiu(zero, t0, 5), 1, 0, zero, 0},
    {"funct 0x0F does nothing", 0x0000000F, 1, 2, t2, 0xDEAD},
    {"mult signed", mult(t0, t1), 0xFFFFFFFE, 3, HI, 0xFFFFFFFF},
    {"mult signed low", mult(t0, t1), 0xFFFFFFFE, 3, LO, 0xFFFFFFFA},
    {"multu", multu(t0, t1), 0xFFFFFFFF, 2, HI, 1},
    {"div by zero, negative dividend: LO", div(t0, t1), (uint32_t)-5, 0, LO, 1},
    {"div by zero, negative dividend: HI", div(t0, t1), (uint32_t)-5, 0, HI, (uint32_t)-5},
    {"div by zero, positive dividend", div(t0, t1), 5, 0, LO, 0xFFFFFFFF},
    {"divu by zero", divu(t0, t1), 0x80000000, 0, LO, 0xFFFFFFFF},
    {"div min by -1: LO", div(t0, t1), 0x80000000, 0xFFFFFFFF, LO, 0x80000000},
    {"div min by -1: HI", div(t0, t1), 0x80000000, 0xFFFFFFFF, HI, 0},
    {"div truncates toward zero", div(t0, t1), 7, (uint32_t)-2, LO, (uint32_t)-3},
    {"div remainder takes the dividend's sign", div(t0, t1), (uint32_t)-7, 2, HI, (uint32_t)-1},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of AluCase.
// Failures then print the row's name instead of its raw bytes.
void PrintTo(const AluCase& c, std::ostream* os) { *os << c.name; }

class InterpAlu : public InterpTest, public ::testing::WithParamInterface<AluCase> {};

TEST_P(InterpAlu, GivesTheResultAndFlowsOn) {
    const AluCase& c = GetParam();
    ctx.gpr[t0] = c.t0;
    ctx.gpr[t1] = c.t1;
    // A known old value in the usual result register; the row for funct 0x0F expects to find it
    // unchanged.
    ctx.gpr[t2] = 0xDEAD;
    uint32_t next = 0;
    // A return of 0 means that execution flows on, with the following address in next and ctx.pc
    // left at zero.
    EXPECT_EQ(exec(k_game, c.insn, &next), 0);
    EXPECT_EQ(next, k_game + 4);
    EXPECT_EQ(ctx.pc, 0u) << "no exception";
    // HI and LO are picked out before the array is indexed, because 32 and 33 are no general
    // register numbers.
    uint32_t got = c.reg == HI ? ctx.hi : c.reg == LO ? ctx.lo : ctx.gpr[c.reg];
    EXPECT_EQ(got, c.expect);
}

// Test names may hold only letters, digits and underscores, and the row names contain spaces and
// punctuation, so the index is used.
INSTANTIATE_TEST_SUITE_P(Table, InterpAlu, ::testing::ValuesIn(k_alu),
                         [](const ::testing::TestParamInfo<AluCase>& i) { return "case" + std::to_string(i.index); });

TEST_F(InterpTest, LoadsExtendAndUnalignedPairsMerge) {
    // In memory order the bytes are 80 CC BB AA, then 44 33 22 11. Both the byte at 0 and the
    // halfword at 2 have their top bit set, which separates the sign-extending loads from the
    // zero-extending ones.
    poke(k_game + 0x100, {0xAABBCC80u, 0x11223344u});
    ctx.gpr[t0] = k_game + 0x100;
    struct {
        uint32_t insn, expect;
    } cases[] = {
        {lb(t2, t0, 0), 0xFFFFFF80u}, {lbu(t2, t0, 0), 0x80u},       {lh(t2, t0, 2), 0xFFFFAABBu},
        {lhu(t2, t0, 2), 0xAABBu},    {lw(t2, t0, 4), 0x11223344u},
    };
    for (auto& c : cases) {
        EXPECT_EQ(exec(k_game, c.insn), 0);
        EXPECT_EQ(ctx.gpr[t2], c.expect) << std::hex << c.insn;
    }
    // LWR at offset 1 then LWL at offset 4: the unaligned word 0x44AABBCC.
    ctx.gpr[t2] = 0;
    // LWR fills the low three bytes with 0xAABBCC and LWL then supplies only the top byte, 0x44.
    // Each has to keep the bytes the other wrote.
    exec(k_game, lwr(t2, t0, 1));
    exec(k_game + 4, lwl(t2, t0, 4));
    EXPECT_EQ(ctx.gpr[t2], 0x44AABBCCu);
}

TEST_F(InterpTest, StoresGoThroughTheBusAndMerge) {
    ctx.gpr[t0] = k_game + 0x200;
    ctx.gpr[t1] = 0x11223344u;
    poke(k_game + 0x200, {0xAABBCCDDu, 0});
    exec(k_game, sb(t1, t0, 0));
    EXPECT_EQ(peek(k_game + 0x200), 0xAABBCC44u);
    exec(k_game, sh(t1, t0, 2));
    EXPECT_EQ(peek(k_game + 0x200), 0x3344CC44u);
    poke(k_game + 0x200, {0xAABBCCDDu});
    // SWL at offset 1 stores the upper half of t1, 0x1122, into bytes 0 and 1, and leaves the two
    // bytes above alone.
    exec(k_game, swl(t1, t0, 1));
    EXPECT_EQ(peek(k_game + 0x200), 0xAABB1122u);
    poke(k_game + 0x200, {0xAABBCCDDu});
    // SWR at offset 1 stores the low three bytes of t1, 0x223344, into bytes 1 to 3, so only the
    // lowest byte, 0xDD, survives.
    exec(k_game, swr(t1, t0, 1));
    EXPECT_EQ(peek(k_game + 0x200), 0x223344DDu);
    exec(k_game, sw(t1, t0, 4));
    EXPECT_EQ(peek(k_game + 0x204), 0x11223344u);
}

// code is the exception number expected in CAUSE: 4 for a misaligned load, 5 for a misaligned
// store.
struct AddrErrCase {
    const char* name;
    uint32_t insn;
    uint32_t code;
};

TEST_F(InterpTest, MisalignedAccessesEnterTheExceptionVector) {
    const AddrErrCase cases[] = {
        {"lw", lw(t2, t0, 2), 4}, {"lh", lh(t2, t0, 1), 4}, {"lhu", lhu(t2, t0, 3), 4},
        {"sw", sw(t2, t0, 1), 5}, {"sh", sh(t2, t0, 1), 5},
    };
    for (const AddrErrCase& c : cases) {
        SCOPED_TRACE(c.name);
        ctx.gpr[t0] = k_game + 0x100;
        ctx.gpr[t2] = 0x5555;
        // The low six bits of SR are a stack of three two-bit modes. Entering the exception shifts
        // them left by two, so 0x04 becomes the 0x10 expected below.
        ctx.cop0[PSX_COP0_SR] = 0x00000004u;
        ctx.cop0[PSX_COP0_CAUSE] = 0x80000000u | 0x7Cu;  // a stale BD bit and code
        EXPECT_EQ(exec(k_game + 0x40, c.insn), 1);
        EXPECT_EQ(ctx.pc, 0x80000080u);
        EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], k_game + 0x40);
        // COP0 register 8 receives the faulting address. The raw immediate can be added without
        // sign extension because the offsets used here are small and positive.
        EXPECT_EQ(ctx.cop0[8], ctx.gpr[t0] + (c.insn & 0xFFFF));
        // The whole register is compared, so the stale BD bit must be cleared as well as the old
        // code replaced.
        EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], c.code << 2);
        EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x00000010u);
        EXPECT_EQ(ctx.gpr[t2], 0x5555u);
    }
    // Bit 22 of SR moves the exception vector from RAM to the BIOS ROM.
    ctx.cop0[PSX_COP0_SR] = 0x00400000u;
    exec(k_game, lw(t2, t0, 2));
    EXPECT_EQ(ctx.pc, 0xBFC00180u);
}

// The target is checked when the jump itself runs. The slot would set t2 to 7, so a zero there
// shows that the fault came first.
TEST_F(InterpTest, MisalignedJumpRegisterFaultsBeforeItsDelaySlot) {
    poke(k_game + 4, {addiu(t2, zero, 7)});
    ctx.gpr[t0] = k_game + 0x101;
    EXPECT_EQ(exec(k_game, jr(t0)), 1);
    EXPECT_EQ(ctx.pc, 0x80000080u);
    EXPECT_EQ(ctx.cop0[8], k_game + 0x101);
    EXPECT_EQ((ctx.cop0[PSX_COP0_CAUSE] >> 2) & 31, 4u);
    EXPECT_EQ(ctx.gpr[t2], 0u) << "the delay slot did not run";
}

// Rd 0 would ordinarily discard the link, but this interpreter writes it to r31. The value is the
// address after the delay slot, k_game + 8.
TEST_F(InterpTest, JalrWithRdZeroLinksIntoRa) {
    // The callee's page is not dirty and nothing runs it natively: the call
    // goes to the dispatcher, which has no back-end here and returns at once.
    ctx.gpr[t0] = 0x80001000u;
    uint32_t next = 0;
    exec(k_game, jalr(0, t0), &next);
    EXPECT_EQ(ctx.gpr[ra], k_game + 8);
}

// EPC names the branch and bit 31 of CAUSE marks the slot, so that returning to EPC runs the
// branch again. SR goes from 1 to 4; a second push would have made it 0x10.
TEST_F(InterpTest, AddressErrorInADelaySlotBelongsToTheBranch) {
    poke(k_game + 4, {lw(t2, t0, 1)});
    ctx.gpr[t0] = k_game + 0x100;
    ctx.cop0[PSX_COP0_SR] = 0x00000001u;
    EXPECT_EQ(exec(k_game, beq(zero, zero, 0x40)), 1);
    EXPECT_EQ(ctx.pc, 0x80000080u) << "the branch did not overwrite the vector";
    EXPECT_EQ(ctx.cop0[PSX_COP0_EPC], k_game);
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0x80000000u | (4u << 2));
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x00000004u) << "the mode stack was pushed once";
}

TEST_F(InterpTest, RefusedWordsChangeNothingButAreRecorded) {
    struct {
        uint32_t insn;
        const char* reason;
    } cases[] = {
        {i_type(1, t0, 2, 4), "REGIMM rt"}, {0x44000000u, "primary opcode"}, {0x4C000000u, "primary opcode"},
        {0x42000001u, "COP0 op"},           {r_type(t0, t1, t2, 0, 0x01), "SPECIAL funct"},
        {0x49000000u, "COP2 op"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.reason);
        g_unsupported_seen = 0;
        uint64_t aborts = g_dirty_ram_aborts;
        // The copy is taken before execution so that all general registers can be compared
        // afterwards. A refused word returns 1 like a jump, but leaves ctx.pc at zero.
        CPUState before = ctx;
        EXPECT_EQ(exec(k_game + 8, c.insn), 1);
        EXPECT_EQ(g_unsupported_seen, 1);
        EXPECT_STREQ(g_unsupported_reason, c.reason);
        EXPECT_EQ(g_unsupported_pc, k_game + 8);
        EXPECT_EQ(g_unsupported_insn, c.insn);
        EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
        EXPECT_EQ(std::memcmp(before.gpr, ctx.gpr, sizeof ctx.gpr), 0);
        EXPECT_EQ(ctx.pc, 0u);
    }
}

// The words the rule of where code runs names as refused are exactly those the
// interpreter refuses, with its reason: every primary opcode, SPECIAL
// function, REGIMM rt and coprocessor 0 and 2 form. SYSCALL and BREAK leave
// for the guest's handler, and a GTE command (any, of COP2 with bit 25) for
// the GTE: they are run, not refused.
TEST_F(InterpTest, TheRefusedWordsAreTheInterpretersOwnOverEveryOpcode) {
    std::vector<uint32_t> words;
    // The other fields stay zero, so opcode 0 yields the word 0 and opcode 1 yields REGIMM with rt
    // 0; the loops below repeat these, which does no harm.
    for (uint32_t op = 0; op < 64; ++op) words.push_back(op << 26);
    for (uint32_t funct = 0; funct < 64; ++funct)
        if (funct != 0x0C && funct != 0x0D) words.push_back(funct);
    for (uint32_t rt = 0; rt < 32; ++rt) words.push_back(0x04000000u | (rt << 16));
    for (uint32_t rs = 0; rs < 32; ++rs)
        for (uint32_t funct = 0; funct < 64; ++funct) words.push_back(0x40000000u | (rs << 21) | funct);
    // Stopping at rs 15 keeps bit 25 clear, since 16 << 21 would set it and turn the word into a
    // GTE command.
    for (uint32_t rs = 0; rs < 16; ++rs)
        for (uint32_t funct = 0; funct < 64; ++funct) words.push_back(0x48000000u | (rs << 21) | funct);
    words.push_back(0x4A180001u);  // RTPS
    int refused = 0;
    for (uint32_t insn : words) {
        SCOPED_TRACE(testing::Message() << std::hex << insn);
        g_unsupported_seen = 0;
        g_unsupported_reason = "";
        // Words run earlier in the sweep may have changed registers or ctx.pc, so each one starts
        // from a fresh state.
        cpu_state_init(&ctx);
        ctx.cop0[PSX_COP0_SR] = 0;
        exec(k_game + 8, insn);
        const char* rule = interp_word_refusal(insn);
        EXPECT_EQ(g_unsupported_seen != 0, rule != nullptr);
        if (rule) {
            EXPECT_STREQ(g_unsupported_reason, rule);
            ++refused;
        }
    }
    // The COP0 sweep includes RFE, 0x42000010, so the global escape flag is cleared here rather
    // than left for a later test.
    g_rfe_escape_pending = 0;
    EXPECT_EQ(interp_word_refusal(0x0000000Cu), nullptr);  // SYSCALL
    EXPECT_EQ(interp_word_refusal(0x0000000Du), nullptr);  // BREAK
    EXPECT_EQ(interp_word_refusal(0x4BFFFFFFu), nullptr);  // a GTE command
    // A lower bound on refusals keeps the loop from passing merely because both sides refuse
    // nothing.
    EXPECT_GT(refused, 2000);
}

// The branch goes to k_game + 4 + 0x10 * 4 even though its slot is refused. The recorded address
// is that of the slot, and ra stays zero because the JAL never links.
TEST_F(InterpTest, ControlTransferInADelaySlotIsRefusedAndTheBranchCompletes) {
    poke(k_game + 4, {jal(k_game + 0x400)});
    uint64_t run = g_dirty_ram_insns_run;
    EXPECT_EQ(exec(k_game, beq(zero, zero, 0x10)), 1);
    EXPECT_EQ(ctx.pc, k_game + 4 + 0x40);
    EXPECT_EQ(g_unsupported_seen, 1);
    EXPECT_STREQ(g_unsupported_reason, "control-transfer in delay slot");
    EXPECT_EQ(g_unsupported_pc, k_game + 4);
    EXPECT_EQ(ctx.gpr[ra], 0u);
    EXPECT_EQ(g_dirty_ram_insns_run, run) << "the refused slot is not counted";
}

TEST_F(InterpTest, BranchesReadTheirOperandsBeforeTheSlot) {
    // The slot changes t0; the branch already decided on the old value.
    poke(k_game + 4, {addiu(t0, zero, 1)});
    ctx.gpr[t0] = 0;
    // The offset counts words from the slot: k_game + 4 + 3 * 4 = k_game + 16. Reading t0 after
    // the slot would give 1 and fall through to k_game + 8.
    exec(k_game, beq(t0, zero, 3));
    EXPECT_EQ(ctx.pc, k_game + 16);
    EXPECT_EQ(ctx.gpr[t0], 1u);
    // BGEZAL links whether or not it is taken.
    ctx.gpr[t0] = 0xFFFFFFFFu;
    poke(k_game + 0x24, {nop()});
    // t0 is negative, so the branch is not taken. Execution goes on after the slot at k_game +
    // 0x28, the same address that is linked; a taken branch would have reached k_game + 0x44.
    exec(k_game + 0x20, bgezal(t0, 8));
    EXPECT_EQ(ctx.pc, k_game + 0x28);
    EXPECT_EQ(ctx.gpr[ra], k_game + 0x28);
}

TEST_F(InterpTest, CauseWritesKeepOnlyTheSoftwareBits) {
    ctx.gpr[t0] = 0xFFFFFFFFu;
    // Bit 10 stands for a pending hardware interrupt, which a write can neither set nor clear.
    // Writing all ones adds just bits 8 and 9, giving 0x700.
    ctx.cop0[PSX_COP0_CAUSE] = 0x00000400u;
    EXPECT_EQ(exec(k_game, mtc0(t0, PSX_COP0_CAUSE)), 0);
    EXPECT_EQ(ctx.cop0[PSX_COP0_CAUSE], 0x00000700u);
    exec(k_game, mtc0(t0, 3));
    EXPECT_EQ(ctx.cop0[3], 0xFFFFFFFFu);
    exec(k_game, mfc0(t1, PSX_COP0_CAUSE));
    EXPECT_EQ(ctx.gpr[t1], 0x00000700u);
    EXPECT_EQ(ctx.ld_pending_reg, t1) << "MFC0 leaves its register pending with latency 0";
}

TEST_F(InterpTest, RfePopsTheModeStack) {
    // RFE copies bits 5 to 2 down to bits 3 to 0 and leaves bits 5 and 4 in place: 0x3C becomes
    // 0x3F. Bit 30 is set to show that the rest of SR is kept.
    ctx.cop0[PSX_COP0_SR] = 0x0000003Cu | 0x40000000u;
    EXPECT_EQ(exec(k_game, rfe()), 0);
    EXPECT_EQ(ctx.cop0[PSX_COP0_SR], 0x4000003Fu);
}

TEST_F(InterpTest, ExecutionMapsMarkWordsAndPages) {
    exec(k_game + 0x1004, nop());
    // The RAM offset of k_game + 0x1004. The word map has one bit per instruction, here byte
    // 0x8080, bit 1; the page map has one bit per 4 KiB in 32-bit words, here word 8, bit 1.
    uint32_t off = 0x101004;
    EXPECT_TRUE(g_dirty_ram_exec_pc_bitmap[off >> 5] & (1u << ((off >> 2) & 7)));
    EXPECT_TRUE(g_dirty_ram_exec_page_bitmap[off >> 17] & (1u << ((off >> 12) & 31)));
    // Masked to the size of RAM this address would become offset 0, so a missing range check would
    // show up as bit 0 of the first byte.
    exec(0xBFC00000u, nop());  // not RAM: no bit anywhere new
    EXPECT_FALSE(g_dirty_ram_exec_pc_bitmap[0] & 1);
}

TEST_F(InterpTest, EachInstructionChargesAtLeastItsStep) {
    uint64_t before = psx_get_cycle_count();
    exec(k_game, addiu(t0, t0, 1));
    exec(k_game + 4, addiu(t0, t0, 1));
    // Only a lower bound is checked, because an instruction may be charged more than its single
    // step.
    EXPECT_GE(psx_get_cycle_count() - before, 2u);
}

// ---- Load delay -----------------------------------------------------------

class LoadDelay : public InterpTest {
protected:
    // v0 starts at 7, which differs from both memory words, so a test can tell the old value from
    // either loaded one. The base SetUp has to come first so that it cannot undo these values.
    void SetUp() override {
        InterpTest::SetUp();
        poke(k_game + 0x300, {0x12345678u, 0xAABBCCDDu});
        ctx.gpr[t0] = k_game + 0x300;
        ctx.gpr[v0] = 7;
    }
};

TEST_F(LoadDelay, RomAndKernelCodeSeeTheOldValueInTheSlot) {
    for (uint32_t base : {0xBFC00100u, 0x80001000u}) {
        SCOPED_TRACE(base);
        // The previous round left the loaded word in v0, so the old value has to be put back.
        ctx.gpr[v0] = 7;
        exec(base, lw(v0, t0, 0));
        exec(base + 4, addu(v1, v0, zero));
        exec(base + 8, addu(a0, v0, zero));
        EXPECT_EQ(ctx.gpr[v1], 7u);
        EXPECT_EQ(ctx.gpr[a0], 0x12345678u);
    }
}

// The same sequence as in the test above, but at 0x80010000: the address of the code alone decides
// whether the delay is modelled.
TEST_F(LoadDelay, GameCodeSeesTheValueAtOnce) {
    exec(0x80010000u, lw(v0, t0, 0));
    exec(0x80010004u, addu(v1, v0, zero));
    EXPECT_EQ(ctx.gpr[v1], 0x12345678u);
}

// LWL has to merge with the load still in flight and not with the register. That gives 0xCCDD over
// 0x5678; merging with the old 7 would give 0xCCDD0007.
TEST_F(LoadDelay, LwlRightAfterLwMergesIntoTheLoadedValue) {
    exec(0x80001000u, lw(v0, t0, 0));
    exec(0x80001004u, lwl(v0, t0, 4 + 1));  // merges the two low bytes of 0xAABBCCDD on top
    // The merged value is itself a pending load, and no further instruction runs to land it.
    dirty_ram_ld_delay_commit(&ctx);
    EXPECT_EQ(ctx.gpr[v0], 0xCCDD5678u);
}

// The slot's own write shows at once, but it does not cancel the pending load, which lands after
// the slot and replaces the 5.
TEST_F(LoadDelay, ASlotWriterIsOverwrittenByTheLoad) {
    exec(0x80001000u, lw(v0, t0, 0));
    exec(0x80001004u, addiu(v0, zero, 5));
    EXPECT_EQ(ctx.gpr[v0], 5u);
    exec(0x80001008u, nop());
    EXPECT_EQ(ctx.gpr[v0], 0x12345678u);
}

TEST_F(LoadDelay, BackToBackLoadsLandInOrderAndExitsCommit) {
    exec(0x80001000u, lw(v0, t0, 0));
    exec(0x80001004u, lw(v0, t0, 4));
    // This is the slot of the second load, so it sees the first load's value. The second stays
    // pending until the commit.
    exec(0x80001008u, addu(v1, v0, zero));
    EXPECT_EQ(ctx.gpr[v1], 0x12345678u);
    EXPECT_EQ(ctx.gpr[v0], 0x12345678u);
    dirty_ram_ld_delay_commit(&ctx);
    EXPECT_EQ(ctx.gpr[v0], 0xAABBCCDDu);
    uint32_t regs[32] = {};
    exec(0x8000100Cu, lw(a0, t0, 0));
    // The flush writes the pending value into the given array, not into ctx, and returns the
    // register number. Zero means that nothing was pending, as the second call shows.
    EXPECT_EQ(dirty_ram_ld_delay_flush(regs), (uint32_t)a0);
    EXPECT_EQ(regs[a0], 0x12345678u);
    EXPECT_EQ(dirty_ram_ld_delay_flush(regs), 0u);
}

// This filter is stricter than execution in one place: funct 0x0F counts as not decodable here,
// although the interpreter runs it as doing nothing.
TEST(InterpDecodable, KnownEncodingsOnly) {
    EXPECT_TRUE(dirty_ram_word_looks_decodable(0));
    EXPECT_TRUE(dirty_ram_word_looks_decodable(mips::addiu(2, 0, 1)));
    EXPECT_TRUE(dirty_ram_word_looks_decodable(mips::jr(31)));
    EXPECT_TRUE(dirty_ram_word_looks_decodable(0x4A000000u));  // COP2 command
    EXPECT_FALSE(dirty_ram_word_looks_decodable(0x0000000Fu));
    EXPECT_FALSE(dirty_ram_word_looks_decodable(0x44000000u));
    EXPECT_FALSE(dirty_ram_word_looks_decodable(mips::i_type(1, 0, 2, 0)));
    EXPECT_FALSE(dirty_ram_word_looks_decodable(0xFC000000u));
}

TEST(InterpFetch, StaysInsideTheRamArray) {
    TempDir dir;
    // Filling the ROM with 0x11 makes a fetch from it recognisable as 0x11111111, distinct from
    // both the RAM word and the all-ones answer for an address that cannot be fetched.
    ASSERT_TRUE(write_file(dir.file("bios.bin"), std::string(PSX_BIOS_SIZE, '\x11')));
    memory_init(dir.file("bios.bin").c_str());
    uint32_t w = 0xCAFEF00Du;
    std::memcpy(memory_get_ram_ptr(), &w, 4);
    EXPECT_EQ(fetch_word(0x200000u), w) << "the first mirror wraps to offset 0";
    EXPECT_EQ(fetch_word(0x7FFFFCu + 4), 0xFFFFFFFFu) << "past the mirrors nothing is fetched";
    EXPECT_EQ(fetch_word(0x1FC00000u), 0x11111111u);
    EXPECT_EQ(fetch_word(0x1F800000u), 0xFFFFFFFFu);
}

}  // namespace

namespace {

// rs selects the direction and register set: 0 and 4 read and write data registers, 2 and 6
// control registers. The fields are not masked, so arguments must fit in five bits, and rs must
// stay below 16 to keep bit 25 clear.
constexpr uint32_t cop2_move(uint32_t rs, uint32_t rt, uint32_t rd) { return 0x48000000u | rs << 21 | rt << 16 | rd << 11; }

TEST_F(InterpTest, Cop2MovesReachTheGeometryRegisters) {
    using namespace mips;
    ctx.gpr[t0] = 0x00020001u;
    exec(k_game, cop2_move(4, t0, 0));  // MTC2 t0 -> VXY0
    exec(k_game + 4, cop2_move(0, t1, 0));  // MFC2 t1 <- VXY0
    EXPECT_EQ(ctx.gpr[t1], 0x00020001u);
    EXPECT_EQ(ctx.gte_data[0], 0x00020001u);
    exec(k_game + 8, cop2_move(6, t0, 24));  // CTC2 t0 -> OFX
    exec(k_game + 12, cop2_move(2, t2, 24));  // CFC2 t2 <- OFX
    EXPECT_EQ(ctx.gpr[t2], 0x00020001u);
    // LWC2 and SWC2 through RAM.
    poke(k_game + 0x100, {0x00050004u, 0});
    // The word in memory differs from the one MTC2 left in VXY0, so the final comparison fails
    // unless LWC2 really replaced it.
    ctx.gpr[t3] = k_game + 0x100;
    // The rt field, 0 here, names a GTE data register and not a general one; only the base t3
    // comes from the CPU's registers.
    exec(k_game + 20, i_type(0x32, t3, 0, 0));  // LWC2 VXY0
    exec(k_game + 24, i_type(0x3A, t3, 0, 4));  // SWC2 VXY0 -> +4
    EXPECT_EQ(peek(k_game + 0x104), 0x00050004u);
}

}  // namespace
