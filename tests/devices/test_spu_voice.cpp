// SPU voices: ADPCM decoding, block flags, interpolation, pitch, envelopes,
// volume sweeps and noise.
#include <vector>

#include "disc/crc32.h"
#include "tests/devices/spu_fixture.h"

namespace {

// Steps single voices without the mixer and compares samples, envelope levels and volume levels
// with exact values. Each call of spu_voice_step plays one frame: it decodes the next block when
// the sample index is 28, interpolates four samples, applies the envelope and then advances by the
// pitch. Tests therefore set the index to 28 to force a decode, or use hold to fix a voice at a
// chosen sample and phase. Sweeps and noise have their own step functions and are driven directly.
// In the table test, the four weights used together add up to slightly under 32768, so a constant
// input comes out a little smaller.
TEST(SpuGaussTable, MatchesTheChipsTable) {
    EXPECT_EQ(crc32_compute(spu_gauss_table, sizeof(int16_t) * 512), 0xFBE0ED91u);
    for (int i = 0; i < 256; ++i) {
        const int sum = spu_gauss_table[255 - i] + spu_gauss_table[511 - i] + spu_gauss_table[256 + i] + spu_gauss_table[i];
        EXPECT_GE(sum, 32639) << i;
        EXPECT_LE(sum, 32641) << i;
    }
}

class SpuVoiceTest : public SpuTest {
protected:
    // Decodes one block at 0x1000 into voice 0 with the given history.
    static std::vector<int> decode(uint8_t header, std::initializer_list<int> nibbles, int16_t h1 = 0, int16_t h2 = 0) {
        block(0x1000, header, 0, nibbles);
        SpuVoice& v = hold(0, {});
        // Index 28 means the block is used up, so the next step has to decode the one at cur_addr.
        // The history is set after hold and before that step, because the filter reads it from the
        // first sample on.
        v.sample_idx = 28;
        v.cur_addr = 0x1000;
        v.hist1 = h1;
        v.hist2 = h2;
        spu_voice_step(0, 0, nullptr);
        // Only as many samples as nibbles were given, so a case can list just the ones it cares
        // about.
        return std::vector<int>(v.decoded, v.decoded + nibbles.size());
    }
    // Runs voice n for frames, returning its samples; env_out gets the level after each.
    static std::vector<int> step(uint32_t n, int frames, std::vector<int>* env_out = nullptr) {
        std::vector<int> s;
        for (int i = 0; i < frames; ++i) {
            s.push_back(spu_voice_step(n, 0, nullptr));
            if (env_out) env_out->push_back(g_spu.voices[n].env);
        }
        return s;
    }
};

TEST_F(SpuVoiceTest, AdpcmFiltersAndShifts) {
    struct Case {
        const char* what;
        uint8_t header;
        std::initializer_list<int> nibbles;
        int16_t h1, h2;
        std::vector<int> want;
    };
    // A sample is nibble << 12 >> shift plus the filtered history, rounded by adding 32 before >>
    // 6. Filter 1 takes 28672 to (60 * 28672 + 32) >> 6 = 26880. Filter 3 with 1000 and 2000 gives
    // (98 * 1000 - 55 * 2000 + 32) >> 6 = -187.
    const Case cases[] = {
        {"shift 12 gives the nibble", 0x0C, {7, 8, 0xF, 1}, 0, 0, {7, -8, -1, 1}},
        {"shift 0 gives nibble << 12", 0x00, {1, 8, 7}, 0, 0, {4096, -32768, 28672}},
        {"shift 4", 0x04, {7}, 0, 0, {1792}},
        {"shift 13 acts as 12", 0x0D, {7, 8}, 0, 0, {7, -8}},
        {"shift 15 acts as 12", 0x0F, {7, 8}, 0, 0, {7, -8}},
        {"filter 1 decays", 0x10, {7, 0, 0}, 0, 0, {28672, 26880, 25200}},
        {"filter 2 clamps", 0x20, {7, 7}, 0, 0, {28672, 32767}},
        {"filter 3 uses both histories", 0x3C, {0, 0}, 1000, 2000, {-187, -1146}},
        {"filter 4", 0x4C, {0}, 1000, 2000, {31}},
        {"filter 1 rounds toward minus infinity", 0x1C, {0}, -1, 0, {-1}},
        {"filter 5 has no coefficients", 0x5C, {7}, 1000, 2000, {7}},
        {"filter 15 has no coefficients", 0xFC, {7}, 1000, 2000, {7}},
    };
    for (const Case& c : cases) {
        spu_init();
        EXPECT_EQ(decode(c.header, c.nibbles, c.h1, c.h2), c.want) << c.what;
    }
}

TEST_F(SpuVoiceTest, DecoderCarriesHistoryAndTailAcrossBlocks) {
    block(0x1000, 0x1C, 0, {1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7});
    block(0x1010, 0x1C, 0, {});
    SpuVoice& v = hold(0, {});
    v.sample_idx = 28;
    v.cur_addr = 0x1000;
    spu_voice_step(0, 0, nullptr);
    // Copied out because the next decode overwrites the array.
    const int16_t d25 = v.decoded[25], d26 = v.decoded[26], d27 = v.decoded[27];
    EXPECT_EQ(v.hist1, d27);
    EXPECT_EQ(v.hist2, d26);
    // Skips the rest of the block. The address has already moved on to 0x1010, so it needs no
    // change.
    v.sample_idx = 28;
    spu_voice_step(0, 0, nullptr);
    EXPECT_EQ(v.prev[0], d25);
    EXPECT_EQ(v.prev[1], d26);
    EXPECT_EQ(v.prev[2], d27);
    // The second block's nibbles are 0, so its first sample consists of the filter's share of d27
    // alone.
    EXPECT_EQ(v.decoded[0], static_cast<int16_t>(spu_clamp16((60 * d27 + 32) >> 6)));
}

// Block A (loop start) then block B (end, with or without repeat).
TEST_F(SpuVoiceTest, EndWithRepeatLoopsWithoutTouchingTheEnvelope) {
    block(0x1000, 0x0C, SPU_BLOCK_LOOP_START, {1});
    block(0x1010, 0x0C, SPU_BLOCK_END | SPU_BLOCK_REPEAT, {2});
    play(0, 0x1000, 0x1000, 0x000F, 0x1FC0);
    step(0, 1);
    EXPECT_EQ(r(0x0E), 0x200u) << "a loop-start block rewrites the repeat register";
    EXPECT_EQ(g_spu.voices[0].repeat_addr, 0x1000u);
    // The first step decoded block A, and 28 frames later block B is decoded as its samples begin.
    step(0, 28);
    EXPECT_EQ(r(0x19C) & 1, 1u) << "end flag latched when the end block is decoded";
    const int16_t env = g_spu.voices[0].env;
    const uint64_t events = spu_event_total();
    // The jump is taken, and its event recorded, only when block B has played out and the next
    // block is due.
    step(0, 28);
    ASSERT_EQ(spu_event_total(), events + 1);
    SpuEvent e;
    spu_event_get(&e, 1);
    EXPECT_EQ(e.kind, SPU_EV_END_LOOP);
    EXPECT_EQ(e.address, 0x1000u);
    // Already one block past the repeat address, because decoding moves the address on.
    EXPECT_EQ(g_spu.voices[0].cur_addr, 0x1010u);
    EXPECT_TRUE(g_spu.voices[0].active);
    EXPECT_NE(g_spu.voices[0].env_phase, SPU_ENV_RELEASE);
    EXPECT_GE(g_spu.voices[0].env, env);
    w(0x188, 1);
    EXPECT_EQ(r(0x19C) & 1, 0u) << "key-on clears the voice's end flag";
}

TEST_F(SpuVoiceTest, EndWithoutRepeatStopsAtOnce) {
    block(0x1000, 0x0C, SPU_BLOCK_LOOP_START, {1});
    block(0x1010, 0x0C, SPU_BLOCK_END, {2});
    play(0, 0x1000, 0x1000, 0x000F, 0x1FC0);
    // 56 frames play both blocks in full. The voice is still active then, because the end flag
    // acts when the next block is due.
    step(0, 56);
    EXPECT_TRUE(g_spu.voices[0].active);
    EXPECT_EQ(step(0, 1), std::vector<int>{0}) << "the level is 0 in the frame of the stop";
    EXPECT_FALSE(g_spu.voices[0].active);
    SpuEvent e;
    spu_event_get(&e, 1);
    EXPECT_EQ(e.kind, SPU_EV_END_STOP);
    EXPECT_EQ(e.voice, 0);
    EXPECT_EQ(e.address, 0x1000u);
    EXPECT_EQ(step(0, 5), std::vector<int>(5, 0)) << "an inactive voice stays silent";
}

// The newest of the four samples is the one at the index, and older ones come from prev when the
// block has too few. Index 1 uses 200, 300, 400 and 500. Table position is phase >> 4, so 0x800
// and 0x80F give the same result. Both shifts round toward minus infinity, which is why 1000 gives
// 995 but -1000 gives -997.
TEST_F(SpuVoiceTest, GaussianInterpolation) {
    struct Case {
        std::initializer_list<int16_t> prev, decoded;
        int32_t idx;
        uint32_t phase;
        int want;
    };
    // Expected: ((g[255-i]*s3 + g[511-i]*s2 + g[256+i]*s1 + g[i]*s0) >> 15) * 0x7FFF >> 15.
    const Case cases[] = {
        {{0, 0, 0}, {1000, 1000, 1000, 1000}, 3, 0, 995},
        {{0, 0, 0}, {-1000, -1000, -1000, -1000}, 3, 0, -997},
        {{100, 200, 300}, {400}, 0, 0, 198},
        {{100, 200, 300}, {400, 500}, 1, 0x800, 347},
        {{100, 200, 300}, {400, 500}, 1, 0x80F, 347},
        {{0, 0, 0}, {100, 200, 300, 400, 500}, 4, 0x800, 347},  // the same four, all in the block
        {{100, 200, 300}, {400, 500, 600}, 2, 0, 397},
    };
    for (const Case& c : cases) {
        SpuVoice& v = hold(0, c.decoded, c.idx, c.phase);
        int i = 0;
        for (int16_t p : c.prev) v.prev[i++] = p;
        EXPECT_EQ(spu_voice_step(0, 0, nullptr), c.want) << "idx " << c.idx << " phase " << c.phase;
    }
}

// Every 0x1000 of phase is one sample. From phase 0xFFF, pitch 0x3FFF reaches 0x4FFE: four steps
// and 0xFFE left. At index 26 only two of three steps fit before 28, so the third stays in the
// phase as 0x1FFF.
TEST_F(SpuVoiceTest, PitchUsesFourteenBitsAndPostponesStepsPastTheBlock) {
    struct Case {
        uint32_t pitch;
        int32_t idx;
        uint32_t phase;
        int32_t want_idx;
        uint32_t want_phase;
    };
    const Case cases[] = {
        {0x4000, 0, 0, 0, 0},          // only bits 13-0: plays as 0
        {0x5000, 0, 0, 1, 0},          // as 0x1000
        {0x3FFF, 0, 0, 3, 0xFFF},      // three steps
        {0x3FFF, 3, 0xFFF, 7, 0xFFE},  // four steps
        {0x3FFF, 26, 0, 28, 0x1FFF},   // block end: the third step waits
    };
    for (const Case& c : cases) {
        hold(0, {}, c.idx, c.phase);
        // Written after hold so that the case's pitch is the one in force.
        vw(0, SPU_V_PITCH, c.pitch);
        spu_voice_step(0, 0, nullptr);
        EXPECT_EQ(g_spu.voices[0].sample_idx, c.want_idx) << std::hex << c.pitch;
        EXPECT_EQ(g_spu.voices[0].phase, c.want_phase) << std::hex << c.pitch;
    }
    // The postponed steps are taken once the next block is decoded.
    g_spu.voices[0].cur_addr = 0x1000;
    // The decode restarts at index 0, and 0x1FFF + 0x3FFF = 0x5FFE makes five steps with 0xFFE
    // left.
    spu_voice_step(0, 0, nullptr);
    EXPECT_EQ(g_spu.voices[0].sample_idx, 5);
    EXPECT_EQ(g_spu.voices[0].phase, 0xFFEu);
}

// Attack rate 0 adds 14336 a frame and is capped at 32767; decay at rate 0 halves the level.
// Sustain nibble 0xF is reached by the first decay step, while nibble 6 means 0x3800 = 14336, so
// 16383 decays once more to 8191. The exponential attack takes a quarter of the step above 0x5FFF:
// 28672 + 3584 = 32256.
TEST_F(SpuVoiceTest, AdsrPhases) {
    struct Case {
        const char* what;
        uint16_t lo, hi;
        int key_off_after;  // frames before a key-off, -1 for none
        std::vector<int> env;
        uint8_t phase_after;
    };
    // Sustain rate 127 (hi 0x1FC0) holds the sustain level.
    const Case cases[] = {
        {"linear attack, decay in the frame after the top", 0x000F, 0x1FC0, -1, {14336, 28672, 32767, 16383, 16383},
         SPU_ENV_SUSTAIN},
        {"exponential attack slows above 0x5FFF", 0x800F, 0x1FC0, -1, {14336, 28672, 32256, 32767, 16383},
         SPU_ENV_SUSTAIN},
        {"decay runs until below the sustain level", 0x0006, 0x1FC0, -1, {14336, 28672, 32767, 16383, 8191},
         SPU_ENV_SUSTAIN},
        {"attack rate 48 steps every second frame", 0x300F, 0x1FC0, -1, {0, 7, 7, 14}, SPU_ENV_ATTACK},
        {"attack rate 127 never moves", 0x7F0F, 0x1FC0, -1, {0, 0, 0, 0}, SPU_ENV_ATTACK},
        {"sustain decreases linearly", 0x000F, 0x4000, -1, {14336, 28672, 32767, 16383, 0}, SPU_ENV_SUSTAIN},
        {"linear release ends the voice", 0x000F, 0x1FC0, 3, {14336, 28672, 32767, 16383, 0}, SPU_ENV_RELEASE},
        {"exponential release", 0x000F, 0x1FE0, 3, {14336, 28672, 32767, 16383, 8191, 4095}, SPU_ENV_RELEASE},
        {"release rate 124 never moves", 0x000F, 0x1FDF, 3, {14336, 28672, 32767, 32767, 32767}, SPU_ENV_RELEASE},
    };
    for (const Case& c : cases) {
        spu_init();
        play(0, 0x1000, 0x1000, c.lo, c.hi);
        std::vector<int> env;
        for (size_t i = 0; i < c.env.size(); ++i) {
            // The key-off is written before frame i is stepped, so with 3 the first three levels
            // belong to the attack and the fourth is the first of the release.
            if (static_cast<int>(i) == c.key_off_after) w(0x18C, 1);
            step(0, 1, &env);
        }
        EXPECT_EQ(env, c.env) << c.what;
        EXPECT_EQ(g_spu.voices[0].env_phase, c.phase_after) << c.what;
        EXPECT_EQ(r(0x0C), static_cast<uint32_t>(static_cast<uint16_t>(env.back()))) << c.what;
    }
    // The last case holds its level in release, and a voice stays active until the level reaches
    // 0.
    EXPECT_TRUE(g_spu.voices[0].active);
}

TEST_F(SpuVoiceTest, ReleaseToZeroTurnsTheVoiceOff) {
    play(0, 0x1000, 0x1000, 0x000F, 0x1FC0);
    step(0, 3);
    w(0x18C, 1);
    // The linear release takes 16384 a frame: 32767 falls to 16383, and the next step would go
    // below 0, so it stops there and ends the voice.
    step(0, 1);
    EXPECT_TRUE(g_spu.voices[0].active);
    step(0, 1);
    EXPECT_EQ(g_spu.voices[0].env, 0);
    EXPECT_FALSE(g_spu.voices[0].active);
}

TEST_F(SpuVoiceTest, KeyRegistersAndLatches) {
    vw(3, SPU_V_START, 0x201);  // 0x1008: start addresses are taken to 16 bytes
    vw(3, SPU_V_REPEAT, 0x305);
    w(0x188, 0x0008);
    EXPECT_EQ(g_spu.voices[3].cur_addr, 0x1000u);
    // 0x305 * 8 is 0x1828, cut down to a multiple of 16 like the start address.
    EXPECT_EQ(g_spu.voices[3].repeat_addr, 0x1820u);
    // Key-on marks the block as used up, so the first step decodes the block at the start address.
    EXPECT_EQ(g_spu.voices[3].sample_idx, 28);
    w(0x18A, 0xFF01);  // voice 16; bits above voice 23 ignored
    EXPECT_EQ(g_spu.key_on_count, 2u);
    // The latch keeps the bits as written, including those above voice 23 that start nothing.
    EXPECT_EQ(g_spu.kon_latch, 0xFF010008u);
    EXPECT_TRUE(g_spu.voices[16].active);
    w(0x18C, 0x0009);  // voice 3 active, voice 0 not
    EXPECT_EQ(g_spu.voices[3].env_phase, SPU_ENV_RELEASE);
    // A key-off for an idle voice is latched but changes no phase and records no event, which is
    // why the three events below are two key-ons and one key-off.
    EXPECT_EQ(g_spu.voices[0].env_phase, SPU_ENV_ATTACK);
    EXPECT_FALSE(g_spu.voices[0].active);
    EXPECT_EQ(g_spu.koff_latch, 0x0009u);
    SpuEvent ev[3];
    ASSERT_EQ(spu_event_get(ev, 3), 3u);
    EXPECT_EQ(ev[0].kind, SPU_EV_KEYON);
    EXPECT_EQ(ev[0].voice, 3);
    EXPECT_EQ(ev[0].address, 0x1000u);
    EXPECT_EQ(ev[1].voice, 16);
    EXPECT_EQ(ev[2].kind, SPU_EV_KEYOFF);
    EXPECT_EQ(ev[2].voice, 3);
}

TEST_F(SpuVoiceTest, VolumeSweeps) {
    struct Case {
        uint16_t reg;
        int16_t start;
        std::vector<int> want;
    };
    const Case cases[] = {
        {0x8000, 0, {14336, 28672, 32767}},        // linear increase
        {0xC000, 0, {14336, 28672, 32256}},        // exponential increase slows above 0x5FFF
        {0xA000, 32767, {16383, 0, 0}},            // linear decrease stops at 0
        {0xE000, 32767, {16383, 8191, 4095}},      // exponential decrease
        {0x9000, 0, {-14336, -28672, -32767}},     // negative phase
        {0xD000, -28672, {-32256, -32767, -32767}},  // negative phase: 0x5FFF test on the negated level
        {0x8030, 0, {0, 7, 7}},                    // rate 48
        {0x807F, 100, {100, 100, 100}},            // rate 127 never moves
    };
    for (const Case& c : cases) {
        // Starts with a clear counter, so rate 0 moves the level on the first step.
        SweepEnv e{c.start, 0};
        std::vector<int> got;
        for (size_t i = 0; i < c.want.size(); ++i) {
            sweep_env_step(&e, c.reg);
            got.push_back(e.level);
        }
        EXPECT_EQ(got, c.want) << std::hex << c.reg;
    }
    // Rates whose increment shifts out to 0 still step, once per 32,768 frames.
    SweepEnv slow{0, 0};
    // One step short of the 32,768 that rate 0x78 needs, so the level must still be at its start.
    for (int i = 0; i < 32767; ++i) sweep_env_step(&slow, 0x8078);
    EXPECT_EQ(slow.level, 0);
    sweep_env_step(&slow, 0x8078);
    EXPECT_EQ(slow.level, 7);
}

TEST_F(SpuVoiceTest, VolumeRegisterWrites) {
    vw(0, SPU_V_VOL_L, 0x4000);
    EXPECT_EQ(r(0x00), 0x4000u);
    EXPECT_EQ(r(0x200), 0x8000u) << "fixed volume: current level is twice the value";
    g_spu.sweep_voice_env[0][0].counter = 123;
    vw(0, SPU_V_VOL_L, 0x8040);
    // Entering sweep mode restarts the counter but keeps the level, so the sweep carries on from
    // the fixed volume of 0x8000.
    EXPECT_EQ(g_spu.sweep_voice_env[0][0].counter, 0u);
    EXPECT_EQ(r(0x00), 0x8000u) << "sweep mode reads the current level";
    EXPECT_EQ(r(0x200), 0x8000u);
    vw(5, SPU_V_VOL_R, 0x1234);
    EXPECT_EQ(r(0x200 + 5 * 4 + 2), 0x2468u);
    w(0x182, 0x1234);
    EXPECT_EQ(r(0x182), 0x1234u);
    EXPECT_EQ(r(0x1BA), 0x2468u);
    w(0x180, 0xC000);
    // No frame has run since the write, so the level is still 0.
    EXPECT_EQ(r(0x180), 0u) << "main volume in sweep mode reads the current level";
}

TEST_F(SpuVoiceTest, NoiseGenerator) {
    // Each step shifts left and brings in a new low bit. That bit is 1 until 0x7FF, the first
    // value with bit 10 set, which brings in 0 and gives 0xFFE; with bits 10 and 11 both set the
    // bit is 1 again.
    const uint16_t want[] = {1, 3, 7, 0xF, 0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFE, 0x1FFD};
    for (uint16_t x : want) {
        spu_noise_step(4, 4);
        EXPECT_EQ(g_spu.noise_lfsr, x);
    }
    // A step larger than the period adds the period twice but shifts once.
    spu_init();
    spu_noise_step(7, 4);
    // The timer goes from 0 to -7, then by two additions of 4 to 1. The next step runs 1 - 7 = -6,
    // -2, 2, again with a single shift.
    EXPECT_EQ(g_spu.noise_timer, 1);
    EXPECT_EQ(g_spu.noise_lfsr, 1);
    spu_noise_step(7, 4);
    EXPECT_EQ(g_spu.noise_timer, 2);
    EXPECT_EQ(g_spu.noise_lfsr, 3);
    // A voice in noise mode plays the generator instead of its samples.
    hold(0, {1000, 1000, 1000, 1000}, 3);
    g_spu.noise_lfsr = 0x8001;
    // 0x8001 is -32767 as a signed sample. Times the level 0x7FFF and >> 15 it rounds down to
    // -32767 again.
    EXPECT_EQ(spu_voice_step(0, 1, nullptr), -32767);
}

}  // namespace
