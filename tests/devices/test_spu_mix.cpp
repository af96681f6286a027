// SPU mixer: enable switch, CD audio ring, capture buffers, main volume,
// reverb, sweeps and the trace taps.
#include <iterator>
#include <vector>

#include "devices/spu_shadow.h"
#include "tests/devices/spu_fixture.h"

namespace {

// Drives the SPU through register writes and short renders, then checks the mixed samples, the
// state left in g_spu and g_spu_cd, and sound RAM. A typical test sets up voices or CD frames,
// writes the volumes and SPUCNT at 0x1AA, renders a few frames and compares them with values
// worked out by hand. The reverb tests also call the reverb step directly, which checks one tap
// without the mixer, while the busy mix compares hashes of a long run. The device state is global,
// so a test that needs a second clean run calls spu_init itself.
std::vector<int16_t> left(const std::vector<int16_t>& frames) {
    std::vector<int16_t> l;
    for (size_t i = 0; i < frames.size(); i += 2) l.push_back(frames[i]);
    return l;
}

// Flattens the pairs into the interleaved order spu_cd_audio_push takes. The push count is in
// frames, so it is half the size of the returned vector.
std::vector<int16_t> cd_frames(std::initializer_list<std::pair<int16_t, int16_t>> f) {
    std::vector<int16_t> v;
    for (auto [l, r] : f) {
        v.push_back(l);
        v.push_back(r);
    }
    return v;
}

int16_t ram16(uint32_t addr) { return spu_ram_get16(addr); }

TEST_F(SpuTest, DisabledSpuIsSilentAndStill) {
    play(0, 0x1000);
    auto cd = cd_frames({{1000, 1000}, {2000, 2000}});
    spu_cd_audio_push(cd.data(), 2);
    w(0x1AA, 0x0001);  // CD on, SPU off
    w(0x180, 0x3FFF);
    // A copy rather than a reference, so the position before the render is still there to compare
    // with afterwards.
    const SpuVoice before = g_spu.voices[0];
    const auto out = render(3000);
    EXPECT_EQ(out, std::vector<int16_t>(6000, 0));
    EXPECT_EQ(g_spu_cd.cd_frame_count, 2u);
    EXPECT_EQ(g_spu.capture_pos, 0u);
    EXPECT_EQ(g_spu.noise_lfsr, 0);
    EXPECT_EQ(g_spu.voices[0].sample_idx, before.sample_idx);
    EXPECT_EQ(g_spu.voices[0].cur_addr, before.cur_addr);
    EXPECT_EQ(g_spu.rev_phase, 0);
    EXPECT_EQ(spu_debug_info().render_frames, 3000u);
}

// Each rendered frame stores one 16-bit sample in each of four 0x400-byte capture buffers at the
// start of sound RAM: CD left at 0, CD right at 0x400, voice 1 at 0x800 and voice 3 at 0xC00. The
// CD values are captured as pushed, although CD audio is off in the mix.
TEST_F(SpuTest, CdAudioDrainsIntoCaptureBuffersEvenWhenMuted) {
    w(0x1AA, 0x8000);  // SPU on, CD audio off
    w(0x180, 0x3FFF);
    w(0x194, 0x0002);  // voice 1 plays noise
    hold(1, {});
    g_spu.noise_lfsr = 0x4000;
    auto cd = cd_frames({{100, -100}, {200, -200}, {300, -300}});
    spu_cd_audio_push(cd.data(), 3);
    render(4);
    EXPECT_EQ(g_spu_cd.cd_frame_count, 0u);
    EXPECT_EQ(g_spu_cd.cd_underflow_frames, 0u) << "no underflow while CD audio is off";
    const int16_t want_l[] = {100, 200, 300, 0}, want_r[] = {-100, -200, -300, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ram16(i * 2), want_l[i]);
        EXPECT_EQ(ram16(0x400 + i * 2), want_r[i]);
        EXPECT_EQ(ram16(0xC00 + i * 2), 0) << "voice 3 is silent";
    }
    // The noise value 0x4000 is 16384 and the held level is 0x7FFF, so the sample is 16384 * 32767
    // >> 15 = 16383.
    EXPECT_EQ(ram16(0x800), 16383) << "voice 1's sample";
    EXPECT_EQ(g_spu.capture_pos, 8u);
    // The position is a byte offset that moves by 2 per frame. 0x3FE is the last sample of a
    // buffer, so the next frame must wrap to 0 or it would run into the following buffer.
    g_spu.capture_pos = 0x3FE;
    render(1);
    EXPECT_EQ(g_spu.capture_pos, 0u);
}

TEST_F(SpuTest, CdAudioVolumesMainVolumeAndUnderflow) {
    w(0x1AA, 0x8001);
    w(0x1B0, 0x4000);
    w(0x1B2, 0x2000);
    w(0x180, 0x4000);  // -0x8000: inverts exactly
    w(0x182, 0x4000);
    auto cd = cd_frames({{10000, 10000}});
    spu_cd_audio_push(cd.data(), 1);
    // Left is 10000 * 0x4000 / 0x8000 = 5000 and right is 10000 * 0x2000 / 0x8000 = 2500, both
    // then negated by the main volume. The second frame finds the ring empty: it plays silence and
    // counts as one underflow.
    EXPECT_EQ(render(2), (std::vector<int16_t>{-5000, -2500, 0, 0}));
    const SpuDebugInfo d = spu_debug_info();
    EXPECT_EQ(d.cd_underflow_frames, 1u);
    EXPECT_EQ(d.nonzero_frames, 1u);
    EXPECT_EQ(d.last_peak, 5000u);
    EXPECT_EQ(d.peak, 5000u);
    // One more silent frame tells the two peaks apart: last_peak belongs to the latest render,
    // while peak keeps the maximum.
    render(1);
    EXPECT_EQ(spu_debug_info().last_peak, 0u);
    EXPECT_EQ(spu_debug_info().peak, 5000u);
}

// Both voices play noise near -32768 at almost full volume, so their mix is at or beyond the
// negative limit. Multiplied by a main volume of -0x8000 it becomes at least +32768, one more than
// int16_t holds, and must clamp to 0x7FFF.
TEST_F(SpuTest, NegativeMainVolumeSaturatesInsteadOfWrapping) {
    w(0x1AA, 0x8000);
    w(0x180, 0x4000);
    w(0x194, 0x0003);
    for (uint32_t n = 0; n < 2; ++n) {
        vw(n, SPU_V_VOL_L, 0x3FFF);
        hold(n, {});
    }
    g_spu.noise_lfsr = 0x8000;
    EXPECT_EQ(render(1)[0], 0x7FFF);
    EXPECT_EQ(spu_debug_info().peak, 0x7FFFu);
}

class SpuReverbTest : public SpuTest {
protected:
    static constexpr uint32_t k_base = 0x7E000;
    void SetUp() override {
        SpuTest::SetUp();
        // The work area base is given in units of 8 bytes, as are the tap addresses below. The
        // area runs from the base to the end of sound RAM, 0x2000 bytes here.
        w(0x1A2, k_base / 8);
        w(0x184, 0x4000);  // output volume left
        w(0x180, 0x4000);  // main volume -0x8000
    }
    static void rev(uint32_t off, uint16_t v) { w(0x1C0 + off, v); }
    // Comb 1 left reads +0x80 (holding 16000); all-pass 1 and 2 left at +0x100
    // and +0x180 with delay 0; comb, all-pass and output volumes one half.
    static void comb_to_output(uint16_t ctrl) {
        w(0x1AA, ctrl);
        rev(0x18, 0x10);
        rev(0x06, 0x4000);
        rev(0x10, 0x4000);
        rev(0x12, 0x4000);
        rev(0x34, 0x20);
        rev(0x38, 0x30);
        spu_ram_put16(k_base + 0x80, 16000);
    }
};

// The comb gives 16000 / 2 = 8000. With writes off the two all-pass stages read 0 and halve it to
// 2000, the output volume makes that 1000 and the main volume -1000. The reverb steps once per two
// frames and the frames between are averaged, which gives -500, -1000, -500. The next step looks 2
// bytes further on, where RAM is 0, so the pulse ends.
TEST_F(SpuReverbTest, HalfRateOutputFromTheWorkArea) {
    comb_to_output(0x8000);  // reverb writes off
    EXPECT_EQ(left(render(5)), (std::vector<int16_t>{0, -500, -1000, -500, 0}));
    // Five frames contain two reverb steps, and each moves the position on by one 16-bit sample.
    EXPECT_EQ(g_spu.rev_cur, static_cast<int32_t>(k_base + 4));
    for (uint32_t a = k_base; a < SPU_RAM_BYTES; a += 2)
        ASSERT_EQ(ram16(a), a == k_base + 0x80 ? 16000 : 0) << "no writes without bit 7, at " << std::hex << a;

    // With writes on, each all-pass stage reads back what it just wrote (delay 0).
    spu_init();
    SetUp();
    comb_to_output(0x8080);
    // Stage one stores 8000 and returns 8000 / 2 + 8000 = 12000; stage two stores that and returns
    // 18000. Output volume and main volume turn it into -9000, and the first interpolated frame
    // shows half of it.
    EXPECT_EQ(left(render(2)), (std::vector<int16_t>{0, -4500}));
    EXPECT_EQ(ram16(k_base + 0x100), 8000);
    EXPECT_EQ(ram16(k_base + 0x180), 12000);
}

TEST_F(SpuReverbTest, SameSideReflection) {
    rev(0x3C, 0x4000);  // input volume left
    rev(0x04, 0x4000);  // IIR
    rev(0x0E, 0x4000);  // wall
    rev(0x14, 0x10);    // same-side reflection left at +0x80
    rev(0x20, 0x20);    // same-side delay left at +0x100
    // The sample just before the target at +0x80 is the old value the IIR filter starts from.
    spu_ram_put16(k_base + 0x7E, 1000);
    spu_ram_put16(k_base + 0x100, 4000);
    spu_reverb_step(16000, 0, 0);
    EXPECT_EQ(ram16(k_base + 0x80), 0) << "no write without the write enable";
    // A step moves the position even when writes are off, so it is put back to make the second
    // step use the same addresses.
    g_spu.rev_cur = k_base;
    spu_reverb_step(16000, 0, 1);
    // 1000 + ((8000 + 4000/2 - 1000) / 2)
    EXPECT_EQ(ram16(k_base + 0x80), 5500);
}

// Same values as SameSideReflection, so 5500 again proves that the right cells were used. The
// offsets lie more than one length away: 0x88 - 0x80 is +0x08, while -0xF0 needs 0x80 added twice
// to reach +0x10.
TEST_F(SpuReverbTest, FarTapsWrapIntoASmallWorkArea) {
    w(0x1A2, 0xFFF0);  // 0x80 bytes at 0x7FF80
    rev(0x3C, 0x4000);
    rev(0x04, 0x4000);
    rev(0x0E, 0x4000);
    rev(0x14, 0x11);    // target +0x88: +0x08, the sample before it +0x06
    rev(0x20, 0xFFE2);  // delay -0xF0: +0x10
    spu_ram_put16(0x7FF86, 1000);
    spu_ram_put16(0x7FF90, 4000);
    spu_reverb_step(16000, 0, 1);
    EXPECT_EQ(ram16(0x7FF88), 5500);
}

// 0xFFFF * 8 is 0x7FFF8, which leaves 8 bytes or four samples. Writing the base also moves the
// current position there, and the fourth step returns to the base, not to address 0.
TEST_F(SpuReverbTest, SmallestWorkAreaWraps) {
    w(0x1A2, 0xFFFF);
    EXPECT_EQ(g_spu.rev_cur, 0x7FFF8);
    const int32_t want[] = {0x7FFFA, 0x7FFFC, 0x7FFFE, 0x7FFF8, 0x7FFFA};
    for (int32_t a : want) {
        spu_reverb_step(0, 0, 1);
        EXPECT_EQ(g_spu.rev_cur, a);
    }
}

TEST_F(SpuTest, CdPushKeepsTheNewestFrames) {
    const uint32_t n = SPU_CD_RING_FRAMES + 1;
    std::vector<int16_t> big(static_cast<size_t>(n) * 2);
    // Each frame carries its own index, so the value at the read position tells how many frames
    // were dropped.
    for (uint32_t i = 0; i < n; ++i) big[2 * i] = big[2 * i + 1] = static_cast<int16_t>(i);
    spu_cd_audio_push(big.data(), static_cast<int32_t>(n));
    EXPECT_EQ(g_spu_cd.cd_overflow_frames, 1u);
    EXPECT_EQ(g_spu_cd.cd_frame_count, SPU_CD_RING_FRAMES);
    EXPECT_EQ(g_spu_cd.frames[g_spu_cd.cd_read_pos][0], 1) << "the oldest frame of the push was dropped";
    EXPECT_EQ(spy_log().back().fn, "audio_trace_event");
    EXPECT_EQ(spy_log().back().a[0], 7u);  // CD_PUSH
    EXPECT_EQ(spy_log().back().a[2], SPU_CD_RING_FRAMES);

    auto more = cd_frames({{-7, -7}, {-8, -8}, {-9, -9}});
    spu_cd_audio_push(more.data(), 3);
    EXPECT_EQ(g_spu_cd.cd_overflow_frames, 4u);
    EXPECT_EQ(g_spu_cd.cd_frame_count, SPU_CD_RING_FRAMES);
    // The three new frames push out frames 1 to 3, which leaves frame 4 as the oldest and brings
    // the overflow count to 1 + 3.
    EXPECT_EQ(g_spu_cd.frames[g_spu_cd.cd_read_pos][0], 4);
    // Only stored frames count as pushed: the frame dropped from the oversized first push is
    // missing from this total.
    EXPECT_EQ(g_spu_cd.cd_push_frames, static_cast<uint64_t>(SPU_CD_RING_FRAMES) + 3);

    spu_cd_audio_reset();
    const SpuDebugInfo d = spu_debug_info();
    EXPECT_EQ(d.cd_frame_count + d.cd_push_frames + d.cd_overflow_frames, 0u);
}

TEST_F(SpuTest, VoiceSweepsMoveOnlyWhileAVoicePlays) {
    w(0x1AA, 0x8000);
    vw(5, SPU_V_VOL_L, 0x8000);
    w(0x180, 0x8000);
    render(1);
    EXPECT_EQ(g_spu.sweep_voice_env[5][0].level, 0);
    EXPECT_EQ(g_spu.sweep_main_env[0].level, 14336) << "the main sweep runs whenever the SPU is on";
    // Voice 0 is keyed on, not voice 5. One playing voice is enough to make the sweeps of the idle
    // ones move.
    play(0, 0x1000);
    render(1);
    EXPECT_EQ(g_spu.sweep_voice_env[5][0].level, 14336);
}

TEST_F(SpuTest, VoiceTapAndOutputTap) {
    // Reduces the spy log to pairs of tap number and frame count, in call order. Tap 3 is the
    // voice tap and tap 0 the final output, so the order of the two is checked as well.
    auto taps = [] {
        std::vector<std::pair<uint64_t, uint64_t>> t;
        for (const SpyCall& c : spy_log())
            if (c.fn == "audio_trace_pcm") t.push_back({c.a[0], c.a[1]});
        return t;
    };
    using Taps = std::vector<std::pair<uint64_t, uint64_t>>;
    render(100);
    EXPECT_EQ(taps(), (Taps{{0, 100}})) << "SPU off: no voice tap";
    spy_clear();
    w(0x1AA, 0x8000);
    render(100);
    EXPECT_EQ(taps(), (Taps{{3, 100}, {0, 100}})) << "quiet: silence on the voice tap";
    spy_clear();
    play(0, 0x1000);
    render(300);
    EXPECT_EQ(taps(), (Taps{{3, 300}, {0, 300}}));
}

TEST_F(SpuTest, ShadowTapRecordsEachFrame) {
    spu_shadow_set_enabled(1);
    w(0x1AA, 0x8000);
    w(0x180, 0x2000);
    vw(2, SPU_V_VOL_L, 0x1000);
    hold(2, {10, 20, 30, 40}, 1, 0x800);
    render(2);
    ASSERT_EQ(spu_shadow_tap_count(), 2u);
    const SpuShadowRecord& rec = spu_shadow_tap_buffer()[0];
    const SpuShadowVoice& v = rec.voices[2];
    // With the index at 1 the record holds decoded samples 0 to 3, and the phase 0x800 out of
    // 0x1000 becomes the fraction 0.5. The volumes are recorded as register values, not as the
    // doubled levels.
    EXPECT_EQ(std::vector<int16_t>(v.samples, v.samples + 4), (std::vector<int16_t>{10, 20, 30, 40}));
    EXPECT_FLOAT_EQ(v.fraction, 0.5f);
    EXPECT_EQ(v.level, 0x7FFF);
    EXPECT_EQ(v.vol_l, 0x1000);
    EXPECT_EQ(v.filled, 1);
    EXPECT_EQ(rec.voices[0].filled, 0);
    EXPECT_EQ(rec.main_l, 0x2000);
    EXPECT_EQ(rec.enabled, 1);
    spu_shadow_set_enabled(0);
}

}  // namespace

// A busy mix pinned to one digest, so a faster mixer is held to the same
// samples: 24 voices in every envelope and volume mode, noise, CD audio into
// reverb, a main-volume sweep, IRQs from the reverb and the capture buffers,
// calls of odd lengths (one past the voice tap's size) and a work area small
// enough to wrap inside a call.
class SpuBusyMixTest : public SpuTest {
protected:
    static uint32_t next(uint32_t& seed) {
        // The unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
        // every host. The low 8 bits are dropped because they repeat with a short period.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
    // Updates h in place, so several buffers chain into one hash that depends on the order of the
    // bytes.
    static void fnv(uint64_t& h, const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    }
    static void setup(uint32_t rev_base, uint32_t seed) {
        uint8_t* ram = spu_get_ram_ptr();
        for (uint32_t a = 0x1000; a < 0x9000; a += 16) {
            for (uint32_t i = 2; i < 16; ++i) ram[a + i] = static_cast<uint8_t>(next(seed));
            ram[a] = static_cast<uint8_t>(((next(seed) % 5) << 4) | (next(seed) % 13));
            const uint32_t block = (a - 0x1000) / 16;
            // Every 64 blocks, the 0x400 bytes given to one voice, form a sample: flag 4 marks the
            // loop start and the last block ends it. Voices with even numbers get 3 and loop, odd
            // ones get 1 and stop.
            ram[a + 1] = block % 64 == 0 ? 4 : block % 64 == 63 ? (block % 128 == 63 ? 3 : 1) : 0;
        }
        w(0x1A2, rev_base / 8);
        // Registers 0, 1 and 12 to 29 are offsets into the work area. The mask keeps them at or
        // below 0x7FF * 8 = 0x3FF8, inside the 0x4000 bytes from 0x7C000; with the base at 0x7FF80
        // they wrap instead. The rest are volumes and take any value.
        for (uint32_t i = 0; i < 32; ++i) w(0x1C0 + 2 * i, next(seed) & (i < 2 || (i >= 12 && i < 30) ? 0x07FF : 0xFFFF));
        w(0x1C4, 0x5000);
        w(0x184, 0x5000);
        w(0x186, 0xB000);
        w(0x180, 0xC00A);  // main left: linear increase sweep
        w(0x182, 0x3000);
        w(0x1B0, 0x6000);
        w(0x1B2, 0xA000);
        w(0x194, 0x0820);  // noise on voices 5 and 11
        w(0x198, 0xAAAA);
        w(0x19A, 0x00F0);
        // The interrupt address lies 0x40 bytes into the work area, where the reverb passes.
        w(0x1A4, (rev_base + 0x40) / 8);
        static const uint16_t k_volumes[] = {0x3000, 0xC000 | 0x20, 0x8000 | 0x7F, 0xD000 | 0x30, 0x5000,
                                             0xE000 | 0x18, 0xF000 | 0x40, 0xA000 | 0x10};
        for (uint32_t n = 0; n < SPU_VOICES; ++n) {
            vw(n, SPU_V_VOL_L, k_volumes[n % 8]);
            // The shift by 3 pairs different modes on the two sides: voice 0 has 0x3000 on the
            // left and 0xD030 on the right.
            vw(n, SPU_V_VOL_R, k_volumes[(n + 3) % 8]);
            vw(n, SPU_V_PITCH, 0x0400 + n * 0x1C3);
            vw(n, SPU_V_START, (0x1000 + n * 0x400) >> 3);
            vw(n, SPU_V_ADSR_LO, static_cast<uint16_t>(next(seed)));
            vw(n, SPU_V_ADSR_HI, static_cast<uint16_t>(next(seed)));
        }
        w(0x1AA, 0xC0C5);  // on, IRQ, reverb writes, CD audio into reverb
        // Key-on comes after the start addresses and envelopes, because it takes the start address
        // at the moment of the write.
        w(0x188, 0xFFFF);
        w(0x18A, 0x00FF);
        std::vector<int16_t> cd;
        for (int i = 0; i < 3000; ++i) cd.push_back(static_cast<int16_t>(next(seed)));
        // At most 1500 frames are queued for 12357 rendered ones, so the mix also covers running
        // out of CD data.
        spu_cd_audio_push(cd.data(), 1500);
    }
    static uint64_t digest(uint32_t rev_base, uint32_t seed) {
        spu_init();
        setup(rev_base, seed);
        uint64_t h = 0xCBF29CE484222325ull;
        const int32_t calls[] = {1, 7, 735, 2049, 300, 1024, 3};
        for (size_t k = 0; k < 3 * std::size(calls); ++k) {
            // A stereo frame of 16-bit samples is 4 bytes, hence the factor.
            fnv(h, render(calls[k % std::size(calls)]).data(), calls[k % std::size(calls)] * 4u);
            // Read before the control write below, which clears the flag.
            const uint16_t irq = g_spu.irq_flag;
            fnv(h, &irq, 2);
            w(0x1AA, 0x8085);  // acknowledge and take IRQs away for one call
            if (k == 4) w(0x18C, 0x0F0F);
            // Interrupts are on again only after odd k, so they are active in calls with even k.
            // There are seven lengths, an odd number, so over the three rounds each length runs
            // both with and without them.
            if (k % 2) w(0x1AA, 0xC0C5);
        }
        fnv(h, spu_get_ram_ptr(), SPU_RAM_BYTES);
        return h;
    }
};

// The second base leaves 64 samples of work area, which the reverb passes once in 128 frames, so
// the longer calls wrap several times. A mismatch says that something differs but not where; the
// smaller tests above narrow it down.
TEST_F(SpuBusyMixTest, SamplesAndSoundRamMatchTheirDigest) {
    EXPECT_EQ(digest(0x7C000, 1), 0x703C001BC994D543ull);
    EXPECT_EQ(digest(0x7FF80, 2), 0xBF7666674183CEB5ull) << "a 0x80-byte work area";
}
