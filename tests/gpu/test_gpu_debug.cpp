/*
 * Checks what the GPU core records and reports for debugging: the ring of GP0 packets, the upload
 * and read histories, the register queries, the ordering-table hints and the switch for precise
 * geometry. Packets enter through the GP0 port or straight through gp0_ring_record, and are read
 * back by frame number or by index. Where a recorder samples guest registers or stack, the test
 * first points debug_cpu_ptr at a CPUState of its own and writes the stack words into RAM, because
 * the sampling happens as the packet is handled.
 */
#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "core/gte_precision.h"
#include "core/memory.h"
#include "core/pgxp.h"
#include "gpu/gpu_debug.h"
#include "gpu/gpu_ws.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/testkit/address_space.h"

using GpuDebug = GpuCore;

// The mask turns a segmented address into an offset within the 2 MiB of RAM: 0x80020000 becomes
// 0x20000.
static void debug_put_ram_word(uint32_t addr, uint32_t w) { std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFF), &w, 4); }

TEST_F(GpuDebug, RingRecordKeepsTheFirstTwelveWordsAndClampsTheCount) {
    std::vector<uint32_t> words(300);
    for (uint32_t i = 0; i < 300; i++) words[i] = 0x2C000000u + i;
    // The frame count is wider than 32 bits here; records keep its low half, so the dump below
    // finds them under frame 7.
    s_frame_count = 0x100000007ull;
    gpu_set_gp0_source(0x80045670);
    gp0({0xE1000000});  // a one-word packet through the port, recorded by the executor
    const uint64_t before = gpu_gp0_ring_total();
    // A count out of range is clamped and the packet still recorded: 300 becomes 255 and -5
    // becomes 1.
    gp0_ring_record(words.data(), 300);
    const uint32_t one = 0x01000000;
    gp0_ring_record(&one, -5);
    EXPECT_EQ(gpu_gp0_ring_total(), before + 2);

    GpuGp0RingRecord out[4];
    ASSERT_EQ(gpu_gp0_ring_dump_frame(7, out, 4), 3);
    EXPECT_EQ(out[0].op, 0xE1);
    EXPECT_EQ(out[0].n, 1);
    EXPECT_EQ(out[0].src, 0x80045670u);
    EXPECT_EQ(out[0].w[0], 0xE1000000u);
    for (int i = 1; i < 12; i++) EXPECT_EQ(out[0].w[i], 0u);
    EXPECT_EQ(out[1].n, 255);
    EXPECT_EQ(out[1].op, 0x2C);
    EXPECT_EQ(out[1].w[11], 0x2C00000Bu);
    // Sequence numbers count from 0, so a record's number equals the total before it was added.
    EXPECT_EQ(out[1].seq, static_cast<uint32_t>(before));
    EXPECT_EQ(out[2].n, 1);
    EXPECT_EQ(out[2].w[0], one);
    EXPECT_EQ(out[2].ot, 0xFFFF);
}

// Without memory for the ring a packet is not recorded, the head reads 0 and a
// line says so. Run in a process of its own, whose ring was never mapped.
TEST_F(GpuDebug, RingWithoutMemoryRecordsNothing) {
    // The threadsafe style starts the test binary anew for the child, whereas the fast style forks
    // and would inherit a ring that an earlier test had mapped.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells failures apart: 3 if the address space could not be limited, 2 if the
    // head or the total was not 0. The message is matched against the child's standard error.
    EXPECT_EXIT(
        {
            if (!limit_address_space(size_t{16} << 20)) std::_Exit(3);
            const uint32_t word = 0x28000000u;
            const uint32_t head = gp0_ring_record(&word, 1);
            std::_Exit(head == 0 && gpu_gp0_ring_total() == 0 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "GP0 packet ring: no memory for its records; packets go unrecorded");
    GTEST_FLAG_SET(death_test_style, "fast");
}

TEST_F(GpuDebug, RingWrapsAndDumpsOnlyTheAskedFrame) {
    uint32_t oldest = 99, newest = 99;
    // An empty ring must overwrite both values with 0, hence the start at 99.
    gpu_gp0_ring_frame_span(&oldest, &newest);
    EXPECT_EQ(oldest, 0u);
    EXPECT_EQ(newest, 0u);
    GpuGp0RingRecord sentinel{};
    sentinel.frame = 0xABCD;
    // With room for 0 records the output must stay untouched, which the marker 0xABCD shows.
    EXPECT_EQ(gpu_gp0_ring_dump_frame(0, &sentinel, 0), 0);
    EXPECT_EQ(sentinel.frame, 0xABCDu);

    const uint32_t fill[3] = {0x02000000, 0, 0x00010001};
    // One record more than the ring holds, each in a frame of its own, so the last one replaces
    // the record of frame 1000.
    const uint32_t total = GPU_GP0_RING_RECORDS + 1;
    for (uint32_t i = 0; i < total; i++) {
        s_frame_count = 1000 + i;
        gp0_ring_record(fill, 3);
    }
    gpu_gp0_ring_frame_span(&oldest, &newest);
    EXPECT_EQ(oldest, 1001u);  // the first record was overwritten
    EXPECT_EQ(newest, 1000u + total - 1);
    EXPECT_EQ(gpu_gp0_ring_dump_frame(1000, &sentinel, 1), 0);
    ASSERT_EQ(gpu_gp0_ring_dump_frame(1001, &sentinel, 1), 1);
    // Numbering does not restart on a wrap: the oldest survivor is the second record made, number
    // 1.
    EXPECT_EQ(sentinel.seq, 1u);
}

// A VRAM copy records the return addresses on the caller's stack: words that
// follow a JAL/JALR first, merely code-like words only when none does.
TEST_F(GpuDebug, VramCopyRecordsCallSitesFromTheGuestStack) {
    CPUState cpu{};
    debug_cpu_ptr = &cpu;
    cpu.gpr[29] = 0x801FF000;
    cpu.gpr[31] = 0x80012348;
    const uint32_t copy[4] = {0x80000000, 0, 0, 0x00010001};
    // The stack lists words from the stack pointer upwards; the call sites expected in the record
    // come first and the remaining entries must be 0.
    struct Case {
        std::vector<uint32_t> stack;
        std::vector<uint32_t> expected;
    };
    // A MIPS call returns behind its delay slot, so the jump sits 8 bytes before the return
    // address, here at 0x8001FFF8.
    debug_put_ram_word(0x80020000 - 8, 0x0C004000);  // JAL before 0x80020000
    debug_put_ram_word(0x80030000 - 8, 0x0040F809);  // JALR before 0x80030000
    debug_put_ram_word(0x80040000 - 8, 0x24020001);  // ADDIU: not a call
    // In the first case 0x80040000 follows no call, 0x80020002 is misaligned and 0x1234 is no code
    // address, which leaves two entries. In the second no word follows a call, so the aligned code
    // addresses are taken instead.
    const Case cases[] = {
        {{0x80040000, 0x80020000, 0x80020002, 0x00001234, 0x80030000}, {0x80020000, 0x80030000}},
        {{0x80040000, 0x80120000, 0x80040004}, {0x80040000, 0x80040004}},  // 0x80120000 is past the code range
    };
    for (const Case& c : cases) {
        // Words beyond the case's own are cleared, or return addresses from the case before could
        // be picked up.
        for (uint32_t i = 0; i < 256; i++) debug_put_ram_word(0x801FF000 + 4 * i, i < c.stack.size() ? c.stack[i] : 0);
        gp0_ring_record(copy, 4);
        GpuGp0RingRecord r[8];
        const int n = gpu_gp0_ring_dump_frame(static_cast<uint32_t>(s_frame_count), r, 8);
        ASSERT_GT(n, 0);
        // A dump runs from oldest to newest, so the packet just recorded is the last one returned.
        const GpuGp0RingRecord& last = r[n - 1];
        EXPECT_EQ(last.csp, 0x801FF000u);
        EXPECT_EQ(last.ra, 0x80012348u);
        for (size_t i = 0; i < 6; i++) EXPECT_EQ(last.bld[i], i < c.expected.size() ? c.expected[i] : 0u) << i;
    }
    const uint32_t fill[3] = {0x02000000, 0, 0x00010001};
    // A fill leaves the stack fields at 0 although a CPU is still registered; the sampling belongs
    // to copies.
    gp0_ring_record(fill, 3);
    GpuGp0RingRecord r[8];
    const int n = gpu_gp0_ring_dump_frame(static_cast<uint32_t>(s_frame_count), r, 8);
    EXPECT_EQ(r[n - 1].csp, 0u);
    EXPECT_EQ(r[n - 1].bld[0], 0u);
}

TEST_F(GpuDebug, UploadHistoryKeepsTheFirst128) {
    CPUState cpu{};
    debug_cpu_ptr = &cpu;
    cpu.gpr[29] = 0x801FFFF8;  // the stack runs past the end of RAM after two words
    cpu.gpr[4] = 0x11, cpu.gpr[5] = 0x22, cpu.gpr[17] = 0x33, cpu.gpr[18] = 0x44;
    debug_put_ram_word(0x801FFFF8, 0xAAAA0001);
    debug_put_ram_word(0x801FFFFC, 0xAAAA0002);
    s_frame_count = 5;
    for (int i = 0; i < GPU_A0_HISTORY_MAX + 1; i++) {
        // A different return address for each upload shows which one an entry came from.
        cpu.gpr[31] = 0x80010000u + static_cast<uint32_t>(i);
        gp0({0xA0000000, 0x00020010, 0x00010003, 0x11112222u + static_cast<uint32_t>(i), 0x33334444});  // 3x1: 2 words
    }
    // Unlike the packet ring, this history stops when full: the 129th upload is dropped and the
    // oldest entries stay.
    ASSERT_EQ(gpu_get_a0_count(), GPU_A0_HISTORY_MAX);
    int x, y, w, h, fw0, fw1, words, func, sp, ra, s1, s2, a0, a1, frame;
    uint32_t stk[GPU_A0_STACK_WORDS];
    ASSERT_EQ(gpu_get_a0_history(GPU_A0_HISTORY_MAX - 1, &x, &y, &w, &h, &fw0, &fw1, &words), 1);
    EXPECT_EQ(x, 0x10);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(words, 2);
    EXPECT_EQ(static_cast<uint32_t>(fw0), 0x11112222u + GPU_A0_HISTORY_MAX - 1);
    EXPECT_EQ(static_cast<uint32_t>(fw1), 0x33334444u);
    ASSERT_EQ(gpu_get_a0_extra(GPU_A0_HISTORY_MAX - 1, &func, &sp, &ra, &s1, stk), 1);
    EXPECT_EQ(static_cast<uint32_t>(ra), 0x80010000u + GPU_A0_HISTORY_MAX - 1);  // not the 129th upload's
    EXPECT_EQ(s1, 0x33);
    EXPECT_EQ(stk[0], 0xAAAA0001u);
    EXPECT_EQ(stk[1], 0xAAAA0002u);
    // The third stack word would lie at 0x80200000, past the end of RAM, and reads as 0.
    EXPECT_EQ(stk[2], 0u);
    ASSERT_EQ(gpu_get_a0_src(0, &s2, &a0, &a1, &frame), 1);
    EXPECT_EQ(s2, 0x44);
    EXPECT_EQ(a1, 0x22);
    EXPECT_EQ(frame, 5);
    EXPECT_EQ(gpu_get_a0_history(GPU_A0_HISTORY_MAX, &x, &y, &w, &h, &fw0, &fw1, &words), 0);
    EXPECT_EQ(gpu_get_a0_src(-1, &s2, &a0, &a1, &frame), 0);
}

TEST_F(GpuDebug, ReadHistoryCountsGpureadWordsUntilTheReadEnds) {
    debug_cpu_ptr = nullptr;
    gp0({0xC0000000, 0x00000000, 0x00010004});  // 4x1: two GPUREAD words
    for (int i = 0; i < 3; i++) gpu_read_gpuread();  // the third is the latch, not counted
    int x, y, w, h, func, sp, s1, fw0, fw1, reads;
    ASSERT_EQ(gpu_get_c0_count(), 1);
    ASSERT_EQ(gpu_get_c0_history(0, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads), 1);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(sp, 0);  // no CPU registered
    EXPECT_EQ(gpu_get_c0_history(1, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads), 0);
}

TEST_F(GpuDebug, QueriesReadTheRegistersAndStayInsideVram) {
    // A nonzero first pixel exposes wrapping: if x = 1024 or y = 512 wrapped round, the peeks
    // below would return 0x7FFF.
    vram[0] = 0x7FFF;
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
    EXPECT_EQ(gpu_vram_peek(0, 512), 0);
    // The area corners hold x in the low 10 bits and y from bit 10; the drawing offset has its y
    // from bit 11.
    gp0({0xE3000000u | (20u << 10) | 10u, 0xE4000000u | (200u << 10) | 300u, 0xE5000000u | (3u << 11) | 7u});
    GpuDrawAreaInfo a;
    gpu_get_draw_area(&a);
    EXPECT_EQ(a.left, 10);
    EXPECT_EQ(a.top, 20);
    EXPECT_EQ(a.right, 300);
    EXPECT_EQ(a.bottom, 200);
    EXPECT_EQ(a.offset_x, 7);
    EXPECT_EQ(a.offset_y, 3);
    // The opcode is reduced to its low 8 bits, so 0x1E3 reads the counter of 0xE3.
    EXPECT_EQ(gpu_get_opcode_count(0x1E3), gpu_get_opcode_count(0xE3));
    EXPECT_GE(gpu_get_opcode_count(0xE3), 1u);
    int hr1 = -1;
    // Callers may pass null for the values they do not want.
    gpu_get_crtc_debug(nullptr, nullptr, nullptr, nullptr, &hr1, nullptr);
    EXPECT_EQ(hr1, hres1);
}

TEST(GpuQzHints, OnlyAlignedAddressesOfTheTableAreaAreKept) {
    psx_qz_note_wood_batch_ot(0x800F8000);  // one past the area
    psx_qz_note_wood_batch_ot(0x800F0002);  // not aligned
    EXPECT_EQ(psx_qz_wood_batch_ot(), 0u);
    psx_qz_note_wood_batch_ot(0x800F7FFC);
    EXPECT_EQ(psx_qz_wood_batch_ot(), 0x800F7FFCu);
    // A tag holds four characters with the first in the lowest byte: 0x42 is "B". Tagged hints
    // take over from the untagged address noted above.
    psx_qz_note_wood_batch_ot_tagged(0x800F0100, 0x5F584F42);  // "BOX_"
    psx_qz_note_wood_batch_ot_tagged(0x800F0200, 0x574F4C47);  // "GLOW"
    EXPECT_EQ(psx_qz_wood_batch_ot(), 0x800F0200u);            // glow before box
    psx_qz_note_wood_batch_ot_tagged(0x800F0300, 0x45444F43);  // "CODE"
    EXPECT_EQ(psx_qz_wood_batch_ot(), 0x800F0300u);
    // The sibling hint is stored apart from the batch hint, and an address outside the area leaves
    // it at 0.
    psx_qz_note_sibling_ot_hint(0x700F0000);
    EXPECT_EQ(psx_qz_sibling_ot_hint(), 0u);
    psx_qz_note_sibling_ot_hint(0x800F0010);
    EXPECT_EQ(psx_qz_sibling_ot_hint(), 0x800F0010u);
}

TEST(GpuTextureCorrection, PreciseGeometryFollowsWhoeverNeedsIt) {
    struct {
        int texcorr, geometry, nclip, expected;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    // Each of the three users alone must switch precise geometry on, and with none of them it must
    // go off again.
    for (const auto& c : cases) {
        ws_precise_nclip_cfg = c.nclip;
        gte_geometry_correction_set(c.geometry);
        // Any of the setters may change the result, so the configuration variable is written
        // before both run.
        gpu_texture_correction_set(c.texcorr ? 5 : 0);
        EXPECT_EQ(gpu_texture_correction_enabled(), c.texcorr);
        EXPECT_EQ(pgxp_enabled() != 0, c.expected != 0) << c.texcorr << c.geometry << c.nclip;
    }
    // The variable is a global that would otherwise stay set for later tests.
    ws_precise_nclip_cfg = 0;
}
