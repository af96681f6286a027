// SPU snapshot section, event ring and debug readers.
#include <functional>
#include <vector>

#include "core/frame_counters.h"
#include "core/le_bytes.h"
#include "tests/devices/spu_fixture.h"

namespace {

// Checks how SPU state is saved, restored and inspected. The snapshot is a packed section of 3120
// bytes: 512 bytes of registers, 24 voices of 106 bytes each, then 64 bytes of shared state. Sound
// RAM is not part of it, so a restore needs the RAM copied back separately. busy_spu supplies a
// state with many moving parts for the restore, refusal and reader tests, and the event ring is
// tested on its own with more events than it can hold.
std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> s(spu_snapshot_bytes());
    EXPECT_EQ(spu_snapshot_write(s.data()), s.data() + s.size());
    return s;
}

TEST_F(SpuTest, SnapshotLayout) {
    EXPECT_EQ(spu_snapshot_bytes(), 3120u);
    // A null buffer gives null back instead of being written to.
    EXPECT_EQ(spu_snapshot_write(nullptr), nullptr);
    w(0x1B0, 0xABCD);
    g_spu.voices[1].sample_idx = 5;
    g_spu.voices[1].env = 0x1234;
    g_spu.sweep_voice_env[1][1] = {-3, 77};
    g_spu.transfer_addr = 0x12344;
    g_spu.irq_flag = 1;
    g_spu.rev_phase = 1;
    g_spu.noise_lfsr = 0xBEEF;
    g_spu.rev_cur = 0x7E002;
    g_spu.rev_out_l = -2;
    g_spu.capture_pos = 0x1FE;
    g_spu.sweep_main_env[1] = {-5, 9};
    const auto s = snapshot();
    // Voice 1 is used rather than voice 0 so that the voice size of 106 bytes enters into the
    // offset.
    const uint8_t* v1 = s.data() + 512 + 106;
    EXPECT_EQ(le_get_u16(s.data() + 0x1B0), 0xABCDu);
    EXPECT_EQ(le_get_u32(v1 + 74), 5u);
    EXPECT_EQ(le_get_u16(v1 + 87), 0x1234u);
    // -3 is stored as two's complement, 0xFFFD. The level takes 2 bytes and the counter 4, which
    // ends the voice at byte 106.
    EXPECT_EQ(le_get_u16(v1 + 100), 0xFFFDu);
    EXPECT_EQ(le_get_u32(v1 + 102), 77u);
    EXPECT_EQ(le_get_u32(s.data() + 3056), 0x12344u);
    EXPECT_EQ(s[3076], 1);
    // Fields are packed without padding, so this one begins at an odd offset and has to be read
    // byte by byte.
    EXPECT_EQ(le_get_u16(s.data() + 3077), 0xBEEFu);
    EXPECT_EQ(le_get_u32(s.data() + 3083), 0x7E002u);
    EXPECT_EQ(s[3087], 1);
    EXPECT_EQ(le_get_u32(s.data() + 3096), 0xFFFFFFFEu);
    EXPECT_EQ(le_get_u32(s.data() + 3100), 0u);
    EXPECT_EQ(le_get_u32(s.data() + 3104), 0x1FEu);
    EXPECT_EQ(le_get_u16(s.data() + 3114), 0xFFFBu);
    // The last field: 3116 + 4 is the full size of 3120.
    EXPECT_EQ(le_get_u32(s.data() + 3116), 9u);
}

// A looping voice with reverb, noise and sweeps, in the middle of a block.
void busy_spu() {
    uint8_t* ram = spu_get_ram_ptr();
    // The pattern fills the header and flag bytes too, so the four lines after it must come later.
    for (uint32_t i = 0; i < 32; ++i) ram[0x1000 + i] = static_cast<uint8_t>(i * 37 + 11);
    ram[0x1000] = 0x12;
    ram[0x1001] = SPU_BLOCK_LOOP_START;
    ram[0x1010] = 0x31;
    // The second block jumps back to the first, so the voices keep playing however long a test
    // renders.
    ram[0x1011] = SPU_BLOCK_END | SPU_BLOCK_REPEAT;
    // 0xF000 * 8 puts the work area at 0x78000.
    spu_write(SPU_BASE + 0x1A2, 0xF000);
    const uint16_t reverb[] = {0x10, 0x08, 0x6000, 0x4000, 0x3000, 0x2000, 0x1000, 0x5000, 0x6000, 0x5000,
                               0x100, 0x120, 0x200, 0x210, 0x220, 0x230, 0x90, 0x98, 0x140, 0x150,
                               0x240, 0x250, 0x260, 0x270, 0x1A0, 0x1A8, 0x300, 0x310, 0x340, 0x350, 0x7000, 0x7000};
    for (uint32_t i = 0; i < 32; ++i) spu_write(SPU_BASE + 0x1C0 + 2 * i, reverb[i]);
    spu_write(SPU_BASE + 0x184, 0x3000);
    spu_write(SPU_BASE + 0x186, 0x3000);
    spu_write(SPU_BASE + 0x198, 0x0003);
    spu_write(SPU_BASE + 0x194, 0x0002);
    spu_write(SPU_BASE + 0x180, 0x3FFF);
    spu_write(SPU_BASE + 0x182, 0x8005);
    spu_write(SPU_BASE + 0x1AA, 0xA580);
    for (uint32_t n = 0; n < 2; ++n) {
        spu_write(SPU_BASE + n * 16 + 0x0, 0x3000);
        spu_write(SPU_BASE + n * 16 + 0x2, 0xC010);
        // The pitch is not a multiple of 0x1000, so the phase is fractional for most frames and a
        // restore that lost it would change the samples.
        spu_write(SPU_BASE + n * 16 + 0x4, 0x0C35);
        spu_write(SPU_BASE + n * 16 + 0x6, 0x1000 >> 3);
        spu_write(SPU_BASE + n * 16 + 0x8, 0x2A3F);
        spu_write(SPU_BASE + n * 16 + 0xA, 0x8000);
    }
    // Key-on comes last, once address, pitch and envelope of both voices are in place.
    spu_write(SPU_BASE + 0x188, 0x0003);
}

TEST_F(SpuTest, SnapshotRestoresAVoiceMidBlock) {
    busy_spu();
    render(1000);
    // Makes sure the snapshot is taken inside a block; at index 0 the test would not cover a
    // partly played one.
    ASSERT_NE(g_spu.voices[0].sample_idx, 0);
    const auto saved = snapshot();
    const std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    // Rendered on from the saved state, as the reference for the same 1500 frames after the
    // restore.
    const auto expected = render(1500);
    // Two silent renders would compare equal and prove nothing.
    ASSERT_NE(expected, std::vector<int16_t>(3000, 0));

    spu_init();
    std::copy(ram.begin(), ram.end(), spu_get_ram_ptr());
    ASSERT_EQ(spu_snapshot_read(saved.data(), static_cast<uint32_t>(saved.size())), 1);
    // Saving again right after the restore shows that no field was lost or changed on the way in.
    EXPECT_EQ(snapshot(), saved);
    EXPECT_EQ(render(1500), expected);
}

TEST_F(SpuTest, SnapshotOfWrongSizeOrUnsafeContentIsRefused) {
    busy_spu();
    render(100);
    const auto good = snapshot();
    struct Case {
        const char* what;
        uint32_t size;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // Each content case spoils one field of a good snapshot. Several use the first value out of
    // range: index 29, where 28 still means that the next block is due, address 0x80000 just past
    // RAM, and capture position 0x400 just past its buffer.
    const Case cases[] = {
        {"one byte short", 3119, [](std::vector<uint8_t>&) {}},
        {"one byte long", 3121, [](std::vector<uint8_t>&) {}},
        {"sample index past the block", 3120, [](std::vector<uint8_t>& s) { le_put_u32(&s[512 + 74], 29); }},
        {"negative sample index", 3120, [](std::vector<uint8_t>& s) { le_put_u32(&s[512 + 106 * 3 + 74], 0xFFFFFFFFu); }},
        {"transfer address outside RAM", 3120, [](std::vector<uint8_t>& s) { le_put_u32(&s[3056], 0x80000); }},
        {"capture position outside its buffer", 3120, [](std::vector<uint8_t>& s) { le_put_u32(&s[3104], 0x400); }},
        {"reverb phase", 3120, [](std::vector<uint8_t>& s) { s[3087] = 2; }},
        {"noise timer", 3120, [](std::vector<uint8_t>& s) { le_put_u32(&s[3079], 0x80000000u); }},
        {"reverb input hold", 3120, [](std::vector<uint8_t>& s) { le_put_u32(&s[3088], 0x7FFFFFFFu); }},
        {"reverb output", 3120, [](std::vector<uint8_t>& s) { le_put_u32(&s[3100], 0x8001u); }},
    };
    spu_init();
    const auto blank = snapshot();
    for (const Case& c : cases) {
        std::vector<uint8_t> s = good;
        // One byte more than a snapshot, so the case with size 3121 still passes a size its buffer
        // covers.
        s.resize(3121);
        c.spoil(s);
        EXPECT_EQ(spu_snapshot_read(s.data(), c.size), 0) << c.what;
        // Comparing the whole state shows that a refusal is complete: no field is taken over
        // before the bad one is found.
        EXPECT_EQ(snapshot(), blank) << c.what << ": state unchanged";
    }
    EXPECT_EQ(spu_snapshot_read(nullptr, 3120), 0);
    // The unspoiled bytes are accepted, so the refusals above come from the spoiled field or the
    // size.
    EXPECT_EQ(spu_snapshot_read(good.data(), 3120), 1);
}

// The three digests cover the registers, the voices and the shared state in that order. The
// register write may change only the first. The second round then compares a fresh a with b, and
// there only the other two may differ.
TEST_F(SpuTest, SnapshotDigestsFollowTheirParts) {
    uint32_t a[3], b[3];
    spu_snapshot_part_digests(a);
    w(0x1C0, 0x1234);
    spu_snapshot_part_digests(b);
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(a[2], b[2]);
    g_spu.voices[23].phase = 1;
    g_spu.noise_lfsr = 1;
    spu_snapshot_part_digests(a);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_NE(a[1], b[1]);
    EXPECT_NE(a[2], b[2]);
}

TEST_F(SpuTest, EventRingKeepsTheNewest) {
    // Keeps the spy log from growing during the million key-ons below.
    spy_set_enabled(0);
    const uint32_t slots = 1u << 20;
    s_frame_count = 42;
    vw(0, SPU_V_PITCH, 0x1234);
    vw(0, SPU_V_ADSR_HI, 0x5678);
    for (uint32_t i = 0; i < slots + 4; ++i) spu_key_on(1);
    EXPECT_EQ(spu_event_total(), slots + 4u);
    std::vector<SpuEvent> ev(slots + 10);
    ASSERT_EQ(spu_event_get(ev.data(), slots + 10), slots);
    // Sequence numbers start at 1, so after four more events than slots, events 1 to 4 are gone
    // and 5 is the oldest.
    EXPECT_EQ(ev[0].seq, 5u);
    EXPECT_EQ(ev[slots - 1].seq, slots + 4u);
    EXPECT_EQ(ev[0].frame, 42u);
    EXPECT_EQ(ev[0].pitch, 0x1234);
    EXPECT_EQ(ev[0].adsr_hi, 0x5678);
    ASSERT_EQ(spu_event_get(ev.data(), 2), 2u);
    // A small request gets the newest events, still in order from older to newer, so the latest
    // one comes last.
    EXPECT_EQ(ev[1].seq, slots + 4u);
    spu_event_reset();
    EXPECT_EQ(spu_event_total(), 0u);
    EXPECT_EQ(spu_event_get(ev.data(), 10), 0u);
    // The frame counter and the spy switch are globals outside the SPU, so both are put back for
    // the tests that follow.
    s_frame_count = 0;
    spy_set_enabled(1);
}

TEST_F(SpuTest, DebugReaders) {
    busy_spu();
    render(10);
    SpuVoiceDebugState v;
    spu_get_voice_state(0, &v);
    EXPECT_EQ(v.active, 1u);
    EXPECT_EQ(v.pitch, 0x0C35);
    EXPECT_EQ(v.start, 0x200);
    EXPECT_EQ(v.cur_addr, g_spu.voices[0].cur_addr);
    // A fixed volume of 0x3000 appears as a current level of twice that.
    EXPECT_EQ(v.vol_cur_l, 0x6000);
    EXPECT_EQ(v.vol_cur_r, g_spu.sweep_voice_env[0][1].level);
    spu_get_voice_state(24, &v);
    // v still holds voice 0's values, so the zeros show that a voice number out of range clears
    // the result.
    EXPECT_EQ(v.active, 0u);
    EXPECT_EQ(v.cur_addr, 0u);

    const SpuDebugInfo d = spu_debug_info();
    EXPECT_EQ(d.ctrl, 0xA580);
    EXPECT_EQ(d.active_mask, 3u);
    EXPECT_EQ(d.main_l, 0x3FFF);
    // In sweep mode the level is halved to bring it to the scale of the fixed register value.
    EXPECT_EQ(d.main_r, g_spu.sweep_main_env[1].level >> 1);
    EXPECT_EQ(d.key_on_count, 2u);
    EXPECT_EQ(d.render_frames, 10u);
    w(0x180, 0x4000);
    EXPECT_EQ(spu_debug_info().main_l, -0x4000) << "15-bit register value, sign-extended";

    const SpuGlobalDebugState g = spu_get_global_state();
    EXPECT_EQ(g.kon, 3u);
    EXPECT_EQ(g.eon, 3u);
    EXPECT_EQ(g.non, 2u);
    EXPECT_EQ(g.reverb_on, 1);
    EXPECT_EQ(g.reverb_mbase, 0x78000u);
    EXPECT_EQ(g.sweep_l_mask, 0u);
    // busy_spu gives both voices a fixed left and a sweeping right volume, hence 0 and 3. Only the
    // right main volume sweeps, which is bit 1 of the mask below.
    EXPECT_EQ(g.sweep_r_mask, 3u);
    EXPECT_EQ(g.sweep_main, 2u);

    uint8_t buf[8];
    spu_get_ram_ptr()[0x7FFFF] = 0x5A;
    // Only 2 of the 8 bytes requested lie inside RAM, so the count is cut short rather than
    // wrapped.
    EXPECT_EQ(spu_ram_peek(0x7FFFE, buf, 8), 2u);
    EXPECT_EQ(buf[1], 0x5A);
    EXPECT_EQ(spu_ram_peek(0x80000, buf, 8), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 8), 0u);
}

}  // namespace
