// State digests: each part moves only with the state it covers.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>

#include "disc/crc32.h"
#include "tests/state/machine_fixture.h"

namespace {

using StateDigestTest = MachineTest;

TEST_F(StateDigestTest, CorePartsSeparateCpuFromTheRest) {
    CoreDigestParts a, b;
    // The two records take turns as the baseline: each step refreshes one and compares it with the
    // other, which still holds the state before the change. Moving or dropping a step therefore
    // alters what the later comparisons mean.
    netplay_core_digest_parts(&cpu, &a);
    cpu.gpr[31] ^= 4;
    netplay_core_digest_parts(&cpu, &b);
    EXPECT_NE(a.cpu, b.cpu);
    EXPECT_NE(a.total, b.total);
    EXPECT_EQ(a.clk, b.clk);
    EXPECT_EQ(a.timers, b.timers);
    EXPECT_EQ(a.ram, b.ram);
    EXPECT_EQ(a.dirty, b.dirty);
    EXPECT_EQ(netplay_core_digest(&cpu), b.total);

    // Only SR, Cause and EPC of COP0 are covered.
    cpu.cop0[3] = 0x12345678;
    netplay_core_digest_parts(&cpu, &a);
    // Comparing the whole record shows that no part moved, the total included.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    cpu.cop0[PSX_COP0_EPC] = 0x80001234;
    netplay_core_digest_parts(&cpu, &a);
    EXPECT_NE(a.cpu, b.cpu);

    // Flipping a bit changes the byte whatever the fixture left there, which writing a constant
    // would not ensure.
    memory_get_ram_ptr()[0x1000] ^= 1;
    netplay_core_digest_parts(&cpu, &b);
    EXPECT_NE(a.ram, b.ram);
    EXPECT_EQ(a.cpu, b.cpu);
    EXPECT_EQ(a.clk, b.clk);

    psx_cycle_count += 1;
    netplay_core_digest_parts(&cpu, &a);
    EXPECT_NE(a.clk, b.clk);
    EXPECT_EQ(a.ram, b.ram);

    CoreDigestParts cleared;
    // Filled with ones first, so that zeros afterwards prove the null call writes the record and
    // does not just return.
    std::memset(&cleared, 0xFF, sizeof cleared);
    netplay_core_digest_parts(nullptr, &cleared);
    EXPECT_EQ(cleared.total, 0u);
    EXPECT_EQ(cleared.ram, 0u);
    EXPECT_EQ(netplay_core_digest(nullptr), 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
}

TEST_F(StateDigestTest, DeviceDigestsFollowTheirDevice) {
    // Taken before any change; every later comparison goes back to these starting values, not to
    // the previous step.
    const uint32_t av = netplay_av_digest(), spu = netplay_spu_digest(), aux = netplay_aux_digest();
    const uint32_t spad = netplay_spad_digest(), ext = netplay_baseline_ext_digest();
    EXPECT_EQ(spad, crc32_compute(memory_get_scratchpad_ptr(), 1024));

    // Four 16-bit pixels fill the 2 by 2 rectangle sent to video memory.
    std::vector<uint16_t> px(4, 0x1234);
    gr_vram_transfer_in(0, 0, 2, 2, px.data());
    EXPECT_NE(netplay_av_digest(), av);
    EXPECT_EQ(netplay_spu_digest(), spu);

    spu_get_ram_ptr()[0x4000] ^= 0x55;
    EXPECT_NE(netplay_spu_digest(), spu);
    EXPECT_NE(netplay_aux_digest(), aux);
    EXPECT_EQ(netplay_spu_regs_digest(), netplay_spu_regs_digest());

    memory_get_scratchpad_ptr()[1] ^= 1;
    EXPECT_NE(netplay_spad_digest(), spad);
    EXPECT_NE(netplay_baseline_ext_digest(), ext);
}

TEST_F(StateDigestTest, SerialPortPartsCoverTheSectionsOfTheBlob) {
    // These are running end offsets, not lengths: part i covers the bytes from the previous end up
    // to ends[i], the first starts at 0, and the last end equals the blob size.
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    std::vector<uint8_t> blob(sio_snapshot_bytes());
    sio_snapshot_write(blob.data());
    ASSERT_EQ(ends[4], blob.size());

    SioDigestParts parts;
    netplay_sio_digest_parts(&parts);
    uint32_t begin = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(parts.part[i], crc32_compute(blob.data() + begin, ends[i] - begin)) << i;
        begin = ends[i];
    }
    // The whole-port digest stops at the pacing end.
    EXPECT_EQ(netplay_sio_digest(), crc32_compute(blob.data(), ends[3]));
}

// PSX_RB_SPU_DIG_REGS_ONLY is read once, so each value runs in its own process.
class SpuDigestEnv : public MachineTest {};

TEST_F(SpuDigestEnv, SpuRamCoveredUnlessRegsOnly) {
    const char* v = std::getenv("PSX_RB_SPU_DIG_REGS_ONLY");
    // The test reads the same variable to choose its expectation, so one body serves both kinds of
    // run.
    bool regs_only = v && std::string(v) == "1";
    uint32_t spu = netplay_spu_digest(), aux = netplay_aux_digest();
    spu_get_ram_ptr()[0x100] ^= 0x80;
    // With registers only, the changed sound RAM byte must leave the digest equal; otherwise the
    // digest must differ. Comparing the equality with the flag checks both cases.
    EXPECT_EQ(netplay_spu_digest() == spu, regs_only);
    EXPECT_EQ(netplay_aux_digest() == aux, regs_only);
}

}  // namespace
