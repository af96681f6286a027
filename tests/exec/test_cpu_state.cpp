/*
 * Checks the CPU state's start values and its snapshot format by comparing raw bytes. The snapshot
 * tests write a state out, read it into a fresh one, and confirm that a refused buffer changes
 * nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "core/memory.h"

namespace {

TEST(CpuState, InitialState) {
    CPUState ctx;
    // Filling with 0xAB exposes a member that initialisation forgets, which zeroed memory would
    // hide.
    std::memset(&ctx, 0xAB, sizeof ctx);
    cpu_state_init(&ctx);
    EXPECT_EQ(ctx.pc, 0xBFC00000u);
    EXPECT_EQ(ctx.cop0[12], 0x00400000u);
    // One past the last register number, so it cannot name a real load target.
    EXPECT_EQ(ctx.ld_pending_reg, 32);
    EXPECT_EQ(ctx.mem_read_word, &psx_read_word);
    EXPECT_EQ(ctx.mem_write_word, &psx_write_word);
    EXPECT_EQ(ctx.mem_read_half, &psx_read_half);
    EXPECT_EQ(ctx.mem_write_half, &psx_write_half);
    EXPECT_EQ(ctx.mem_read_byte, &psx_read_byte);
    EXPECT_EQ(ctx.mem_write_byte, &psx_write_byte);
    // Every other member is zero.
    CPUState want;
    // Uses memset so that padding is zero as well, since the memcmp below compares it too.
    std::memset(&want, 0, sizeof want);
    want.pc = ctx.pc;
    want.cop0[12] = ctx.cop0[12];
    want.ld_pending_reg = ctx.ld_pending_reg;
    want.mem_read_word = ctx.mem_read_word;
    want.mem_write_word = ctx.mem_write_word;
    want.mem_read_half = ctx.mem_read_half;
    want.mem_write_half = ctx.mem_write_half;
    want.mem_read_byte = ctx.mem_read_byte;
    want.mem_write_byte = ctx.mem_write_byte;
    EXPECT_EQ(std::memcmp(&ctx, &want, sizeof ctx), 0);
}

TEST(CpuState, SnapshotRoundTripCoversTheArchitecturalWords) {
    CPUState a;
    cpu_state_init(&a);
    for (int i = 0; i < 32; ++i) {
        // Each array gets its own top byte, so swapped arrays or indices show up.
        a.gpr[i] = 0x01000000u * i + 1;
        a.cop0[i] = 0x02000000u + i;
        a.gte_data[i] = 0x03000000u + i;
        a.gte_ctrl[i] = 0x04000000u + i;
    }
    a.pc = 0x80012345;
    a.hi = 0xDEAD;
    a.lo = 0xBEEF;
    a.muldiv_ready_cycle = 99;
    a.ld_stall[5] = 3;

    // A null buffer just asks for the size: 131 words, four arrays of 32 plus pc, hi and lo, make
    // 524 bytes.
    std::vector<uint8_t> buf(cpu_state_snapshot_write(&a, nullptr));
    ASSERT_EQ(buf.size(), 524u);
    EXPECT_EQ(cpu_state_snapshot_write(&a, buf.data()), 524u);
    // Little-endian words in member order: r1 at byte 4, pc at 128, gte_ctrl[31] last.
    EXPECT_EQ(buf[4], 1);
    EXPECT_EQ(buf[131], 0x80);
    EXPECT_EQ(buf[520], 31);
    EXPECT_EQ(buf[523], 0x04);

    CPUState b;
    cpu_state_init(&b);
    ASSERT_EQ(cpu_state_snapshot_read(&b, buf.data(), buf.size()), 1);
    // Relies on the snapshot's members being the first 524 bytes of the structure.
    EXPECT_EQ(std::memcmp(&a, &b, 524), 0);
    EXPECT_EQ(b.muldiv_ready_cycle, 0u);  // host-side members are not part of the section
    EXPECT_EQ(b.ld_stall[5], 0);
}

TEST(CpuState, SnapshotOfWrongLengthIsRefused) {
    CPUState a;
    cpu_state_init(&a);
    a.gpr[3] = 77;
    // Large enough for all the lengths tried; its 0xFF bytes would replace the 77 if a refused
    // read copied anything.
    std::vector<uint8_t> buf(600, 0xFF);
    for (size_t len : {size_t{0}, size_t{520}, size_t{523}, size_t{525}, size_t{600}})
        EXPECT_EQ(cpu_state_snapshot_read(&a, buf.data(), len), 0) << len;
    EXPECT_EQ(cpu_state_snapshot_read(&a, nullptr, 524), 0);
    EXPECT_EQ(a.gpr[3], 77u);
}

}  // namespace
