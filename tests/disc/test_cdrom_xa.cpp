// XA-ADPCM sectors handed to the decoder as the read stream hands them over:
// hand-made sound groups, the stream rules, resampling to 44.1 kHz and the
// volume matrix, checked on the frames pushed to the SPU.
#include "disc/cdrom_internal.h"
#include "tests/disc/cdrom_rig.h"
#include "tests/testkit/spy.h"

#include <array>
#include <cstring>

namespace {

constexpr uint8_t k_mono_378 = 0x00, k_stereo_378 = 0x01, k_mono_189 = 0x04, k_stereo_189 = 0x05;
constexpr uint8_t k_submode_audio = 0x64;  // real-time, audio, form 2

// A Mode 2 frame with XA subheader and zeroed sound groups.
struct XaSector {
    std::array<uint8_t, CD_RAW_BYTES> frame{};
    uint8_t file = 1, channel = 0, submode = k_submode_audio, coding = k_mono_378;

    uint8_t* group(int g) { return frame.data() + 24 + g * 128; }
    // Filter (0-3) and range (0-15) of one sound unit.
    void param(int g, int unit, int filter, int range) { group(g)[4 + unit] = uint8_t(filter << 4 | range); }
    // The 4-bit sample of `unit` in data word w (0-27).
    void nibble(int g, int unit, int w, int value) {
        uint8_t& b = group(g)[16 + w * 4 + unit / 2];
        b = (unit & 1) ? uint8_t((b & 0x0F) | (value & 0xF) << 4) : uint8_t((b & 0xF0) | (value & 0xF));
    }
    int deliver(int32_t lba = 100) {
        return cd_maybe_deliver_xa_audio(frame.data(), lba, 2, file, channel, submode, coding);
    }
};

// The frames of the last push to the SPU (the decoder's buffer outlives the call).
struct Pushed {
    const int16_t* frames = nullptr;
    int count = 0;
    int16_t l(int i) const { return frames[i * 2]; }
    int16_t r(int i) const { return frames[i * 2 + 1]; }
};
Pushed last_push() {
    Pushed p;
    for (const SpyCall& c : spy_log())
        if (c.fn == "spu_cd_audio_push") {
            p.frames = reinterpret_cast<const int16_t*>(uintptr_t(c.a[0]));
            p.count = int(c.a[1]);
        }
    return p;
}

std::vector<std::array<uint64_t, 3>> silence_reports() {
    std::vector<std::array<uint64_t, 3>> out;
    for (const SpyCall& c : spy_log())
        if (c.fn == "audio_trace_event") out.push_back({c.a[0], c.a[1], c.a[2]});
    return out;
}

class CdromXaTest : public CdromTest {
protected:
    void SetUp() override {
        CdromTest::SetUp();
        g_cd.mode_reg = CD_MODE_XA_ADPCM;
        const uint8_t identity[4] = {0x80, 0, 0, 0x80};
        std::memcpy(g_cd.cd_decode_vol, identity, 4);
        spy_clear();
    }
};

}  // namespace

// Output frames 7m stand exactly on source frames 6m at 37.8 kHz (no interpolation).
TEST_F(CdromXaTest, DecodesNibblesThroughRangeAndFilter) {
    struct Case {
        const char* what;
        int filter, range;
        std::vector<int> nibbles;  // words 0.. of unit 0
        int out_index;
        int16_t expect;
    };
    const Case cases[] = {
        {"range 0 scales by 4096", 0, 0, {7}, 0, 28672},
        {"negative nibble", 0, 0, {8}, 0, -32768},
        {"range 4", 0, 4, {15}, 0, -256},
        {"range 12 is shift 0", 0, 12, {5}, 0, 5},
        {"range 13 is shift 0", 0, 13, {5}, 0, 5},
        {"range 15 is shift 0", 0, 15, {-3}, 0, -3},
        // s = 4096, then (s1 * 60 + 32) >> 6 six times.
        {"filter 1 decays", 1, 0, {1, 0, 0, 0, 0, 0, 0}, 7, 2781},
        // 4096, 7360, 9897, 11804, 13169, 14072, 14586 with (115 s1 - 52 s2 + 32) >> 6.
        {"filter 2 uses both samples", 2, 0, {1, 0, 0, 0, 0, 0, 0}, 7, 14586},
        {"prediction clamps", 3, 0, {7, 7, 7, 7, 7, 7, 7}, 7, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cd_xa_reset();
        spy_clear();
        XaSector s;
        s.param(0, 0, c.filter, c.range);
        for (size_t w = 0; w < c.nibbles.size(); ++w) s.nibble(0, 0, int(w), c.nibbles[w]);
        ASSERT_EQ(s.deliver(), 1);
        const Pushed p = last_push();
        EXPECT_EQ(p.l(c.out_index), c.expect);
        EXPECT_EQ(p.r(c.out_index), c.expect) << "mono feeds both sides";
    }
}

TEST_F(CdromXaTest, UnitOrderAndStereoPairs) {
    // Mono: units in order, 28 samples each; unit 3 is the high nibble of byte 1.
    XaSector mono;
    mono.nibble(0, 3, 0, 7);  // source frame 84 -> output 98
    ASSERT_EQ(mono.deliver(), 1);
    EXPECT_EQ(last_push().l(98), 28672);
    EXPECT_EQ(last_push().l(0), 0);

    // Stereo: pair p takes byte p of each word, low nibble left, high nibble right.
    cd_xa_reset();
    XaSector st;
    st.coding = k_stereo_378;
    st.nibble(0, 0, 0, 7);
    st.nibble(0, 1, 0, -1);
    st.param(0, 7, 0, 4);
    st.nibble(0, 6, 0, 1);   // pair 3 word 0: source frame 84 -> output 98
    st.nibble(0, 7, 0, -8);
    ASSERT_EQ(st.deliver(), 1);
    const Pushed p = last_push();
    EXPECT_EQ(p.l(0), 28672);
    EXPECT_EQ(p.r(0), -4096);
    EXPECT_EQ(p.l(98), 4096);
    EXPECT_EQ(p.r(98), -2048);
}

TEST_F(CdromXaTest, ResamplesEachSectorTo44100) {
    const struct {
        uint8_t coding;
        int frames;
    } cases[] = {{k_mono_378, 4704}, {k_stereo_378, 2352}, {k_mono_189, 9408}, {k_stereo_189, 4704}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.coding));
        spy_clear();
        XaSector s;
        s.coding = c.coding;
        s.nibble(0, 0, 0, 1);
        ASSERT_EQ(s.deliver(), 1);
        EXPECT_EQ(last_push().count, c.frames);
        EXPECT_EQ(last_push().l(0), 4096);
    }
    // Between source 4096 and 0: 4096 - 4096 * 37800 / 44100, truncated toward zero.
    cd_xa_reset();
    XaSector s;
    s.nibble(0, 0, 0, 1);
    s.deliver();
    EXPECT_EQ(last_push().l(1), 586);
}

TEST_F(CdromXaTest, HistoryContinuesWithinAStreamOnly) {
    // The first sector ends on 4096; a filter-1 unit of zeros then predicts 3840.
    XaSector first;
    first.nibble(17, 7, 27, 1);
    XaSector next;
    next.param(0, 0, 1, 0);
    ASSERT_EQ(first.deliver(), 1);
    ASSERT_EQ(next.deliver(), 1);
    EXPECT_EQ(last_push().l(0), 3840);
    EXPECT_EQ(cdrom_xa_stream_active(), 1);

    // Another channel in between (filter off) starts a new stream, and so does the return.
    XaSector other;
    other.channel = 1;
    ASSERT_EQ(first.deliver(), 1);
    ASSERT_EQ(other.deliver(), 1);
    ASSERT_EQ(next.deliver(), 1);
    EXPECT_EQ(last_push().l(0), 0);
    EXPECT_EQ(g_cd.xa_stream_channel, 0);
}

TEST_F(CdromXaTest, SectorsThatAreNotDecoded) {
    struct Case {
        const char* what;
        uint8_t mode_reg, muted, header_mode, submode, coding;
    };
    const Case cases[] = {
        {"XA off", 0, 0, 2, k_submode_audio, k_mono_378},
        {"muted", CD_MODE_XA_ADPCM, 1, 2, k_submode_audio, k_mono_378},
        {"mode 1 header", CD_MODE_XA_ADPCM, 0, 1, k_submode_audio, k_mono_378},
        {"not real-time", CD_MODE_XA_ADPCM, 0, 2, 0x24, k_mono_378},
        {"not audio", CD_MODE_XA_ADPCM, 0, 2, 0x48, k_mono_378},
        {"other file", CD_MODE_XA_ADPCM | CD_MODE_XA_FILTER, 0, 2, k_submode_audio, k_mono_378},
        {"8-bit samples", CD_MODE_XA_ADPCM, 0, 2, k_submode_audio, 0x10},
        {"rate code 2", CD_MODE_XA_ADPCM, 0, 2, k_submode_audio, 0x08},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        spy_clear();
        cd_xa_reset();
        g_cd.mode_reg = c.mode_reg;
        g_cd.cd_muted = c.muted;
        g_cd.filter_file = 2;
        g_cd.filter_channel = 0;
        XaSector s;
        EXPECT_EQ(cd_maybe_deliver_xa_audio(s.frame.data(), 5, c.header_mode, s.file, s.channel, c.submode, c.coding),
                  0);
        EXPECT_EQ(spy_count("spu_cd_audio_push"), 0u);
        EXPECT_EQ(cdrom_xa_stream_active(), 0);
    }
    // The file and channel the filter names are decoded.
    g_cd.cd_muted = 0;
    g_cd.mode_reg = CD_MODE_XA_ADPCM | CD_MODE_XA_FILTER;
    XaSector s;
    s.file = 2;
    EXPECT_EQ(s.deliver(), 1);
}

TEST_F(CdromXaTest, VolumeMatrix) {
    const struct {
        const char* what;
        uint8_t vol[4];  // LL, LR, RL, RR
        int16_t l, r;
    } cases[] = {
        {"identity", {0x80, 0, 0, 0x80}, 28672, -4096},
        {"swap", {0, 0x80, 0x80, 0}, -4096, 28672},
        {"both into both", {0x80, 0x80, 0x80, 0x80}, 24576, 24576},
        {"half, arithmetic shift", {0x40, 0, 0, 0x40}, 14336, -2048},
        {"clamped", {0xFF, 0, 0xFF, 0xFF}, 32767, -8160},
        {"silent", {0, 0, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        spy_clear();
        cd_xa_reset();
        std::memcpy(g_cd.cd_decode_vol, c.vol, 4);
        XaSector s;
        s.coding = k_stereo_378;
        s.nibble(0, 0, 0, 7);
        s.nibble(0, 1, 0, -1);
        ASSERT_EQ(s.deliver(), 1);
        EXPECT_EQ(last_push().l(0), c.l);
        EXPECT_EQ(last_push().r(0), c.r);
    }
}

TEST_F(CdromXaTest, SilentRunsAreReported) {
    // One sample at source frame 63 splits the zeros into 63 frames (too short)
    // and 3,968 frames from 64; in the output (4,704 frames) only frames 73
    // and 74 interpolate towards or away from it.
    XaSector s;
    s.nibble(0, 2, 7, 1);  // unit 2, word 7: source frame 63
    ASSERT_EQ(s.deliver(77), 1);
    const auto reports = silence_reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0], (std::array<uint64_t, 3>{9, 77, 3968 + (64u << 14)}));
    EXPECT_EQ(reports[1][2], 0x10000000u + 73);
    EXPECT_EQ(reports[2][2], 0x10000000u + (4704 - 75) + (75u << 14));
}

// Through the read stream: XA audio sectors of an image go to the SPU, not to
// the guest, unless muting turns them back into data.
TEST_F(CdromTest, StreamHandsAudioSectorsToTheDecoder) {
    std::string image = cdrig::raw_image(32);
    for (uint32_t lba = 20; lba < 24; ++lba) {
        uint8_t* f = reinterpret_cast<uint8_t*>(image.data()) + size_t(lba) * k_cd_frame_bytes;
        std::memset(f + 16, 0, k_cd_frame_bytes - 16);
        const uint8_t sub[4] = {1, 0, k_submode_audio, k_stereo_378};
        std::memcpy(f + 16, sub, 4);
        std::memcpy(f + 20, sub, 4);
    }
    for (bool muted : {false, true}) {
        SCOPED_TRACE(muted);
        Mount("xa.bin", image);
        if (muted) cdrig::simple(0x0B);
        cdrig::start_read(0xC0, 18);  // double speed, XA on, filter off
        spy_clear();
        std::vector<uint8_t> delivered;  // first user byte of each sector the guest got
        for (int i = 0; i < 8; ++i) {
            ASSERT_LE(cdrig::run_until_line(3000000), 3000000u) << i;
            cdrig::take();
            cdrig::request_data(true);
            delivered.push_back(cdrig::read_data(2048)[0]);
            cdrig::request_data(false);
        }
        if (muted) {
            EXPECT_EQ(spy_count("spu_cd_audio_push"), 0u);
            EXPECT_EQ(delivered[2], 0) << "the zeroed audio sector arrives as data";
        } else {
            EXPECT_EQ(spy_count("spu_cd_audio_push"), 4u);
            EXPECT_EQ(last_push().count, 2352);
            EXPECT_EQ(delivered[2], uint8_t(cdrig::user_bytes(24)[0])) << "sectors 20-23 skipped";
        }
    }
}
