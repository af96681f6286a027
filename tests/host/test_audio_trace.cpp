// Audio trace: tap statistics, the event ring and its counters, WAV dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/audio/audio_trace.h"
#include "tests/testkit/temp_dir.h"

namespace {

// The tests drive the audio trace through its public calls: they feed in frames and events, then
// read back statistics, events or the bytes of a dumped WAV file. The recorder's state is shared
// by all calls, so the fixture runs audio_trace_init before each test, and the expected totals
// count from zero. For dumps, push_numbered writes frames that carry their own position, and the
// little-endian readers decode the file to show which frames it holds.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The top byte is widened before its shift because a uint8_t promotes to signed int, where 0x80 <<
// 24 would reach the sign bit. Nothing checks bounds, so callers assert the file size first.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
int16_t le16s(const std::vector<uint8_t>& b, size_t at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); }

// Appends frames whose left sample is the frame number's low 15 bits.
void push_numbered(uint32_t tap, uint64_t count) {
    std::vector<int16_t> block(2 * 65536);
    // Numbering continues from the tap's own total, so a later call carries on where the earlier
    // one stopped.
    uint64_t n = audio_trace_tap_total(tap);
    while (count) {
        const uint32_t k = count < 65536 ? static_cast<uint32_t>(count) : 65536u;
        for (uint32_t i = 0; i < k; ++i) {
            // The mask keeps the sample non-negative, but numbers repeat every 32,768 frames: a
            // sample identifies its frame only modulo that.
            block[2 * i] = static_cast<int16_t>((n + i) & 0x7FFF);
            block[2 * i + 1] = -1;
        }
        audio_trace_pcm(tap, block.data(), static_cast<int32_t>(k));
        n += k;
        count -= k;
    }
}

class AudioTraceTest : public ::testing::Test {
protected:
    void SetUp() override { audio_trace_init(); }
};

TEST_F(AudioTraceTest, TapLevelsCountMagnitudesAsUnsigned) {
    // Four stereo frames: (-32768, 0), (0, 0), (0, 256), (200, -257). A frame counts once if
    // either side qualifies, so three are nonzero, and 256 itself is not yet audible.
    const int16_t frames[] = {-32768, 0, 0, 0, 0, 256, 200, -257};
    audio_trace_pcm(AUDIO_TAP_CD_IN, frames, 4);
    AudioTraceStats st{};
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.total[1], 4u);
    EXPECT_EQ(st.nonzero[1], 3u);
    EXPECT_EQ(st.audible[1], 2u) << "above 256 only: -32768 and -257";
    EXPECT_EQ(st.peak[1], 32768);
    EXPECT_EQ(st.total[0], 0u);

    // A tap past the last, a null buffer and a count of zero or less must each leave the totals
    // untouched.
    audio_trace_pcm(4, frames, 4);
    audio_trace_pcm(0, nullptr, 4);
    audio_trace_pcm(0, frames, 0);
    audio_trace_pcm(0, frames, -1);
    EXPECT_EQ(audio_trace_tap_total(0), 0u);
    EXPECT_EQ(audio_trace_tap_total(4), 0u);
}

TEST_F(AudioTraceTest, TapRates) {
    EXPECT_EQ(audio_trace_tap_rate(2), 44100u);
    audio_trace_set_tap_rate(2, 48000);
    // A zero rate and an unknown tap are both ignored; reading the rate of an unknown tap gives
    // the default 44100.
    audio_trace_set_tap_rate(1, 0);
    audio_trace_set_tap_rate(7, 22050);
    EXPECT_EQ(audio_trace_tap_rate(2), 48000u);
    EXPECT_EQ(audio_trace_tap_rate(1), 44100u);
    EXPECT_EQ(audio_trace_tap_rate(7), 44100u);
}

TEST_F(AudioTraceTest, EventsCarryContextAndFeedTheirCounters) {
    AudioTraceStats st{};
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.queue_lowater, 0u) << "reads 0 while never set";

    const int16_t f[] = {1, 1, 2, 2, 3, 3};
    audio_trace_pcm(AUDIO_TAP_SPU_OUT, f, 3);
    // Events keep only the low 32 bits of the frame number, so this one is read back as 7.
    audio_trace_note_frame(0x100000007ull);
    // The second argument is the queue level. The order 150, 40, 90 puts both extremes before the
    // last value, so a counter that merely kept the latest level would fail.
    audio_trace_event(AUDIO_EV_RENDER, 735, 150);
    audio_trace_event(AUDIO_EV_RENDER, 735, 40);
    audio_trace_event(AUDIO_EV_RENDER, 735, 90);
    audio_trace_event(AUDIO_EV_SKIP, 40000, 0);
    audio_trace_event(AUDIO_EV_UNDERRUN, 12, 1);
    audio_trace_event(AUDIO_EV_MUTE, 1764, 0);
    audio_trace_event(AUDIO_EV_UNMUTE, 1764, 2);
    audio_trace_event(AUDIO_EV_UNMUTE, 1764, 0);
    audio_trace_event(AUDIO_EV_DMA_READ, 4, 0x1000);

    audio_trace_get_stats(&st);
    EXPECT_EQ(st.pump_calls, 3u);
    EXPECT_EQ(st.queue_hiwater, 150u);
    EXPECT_EQ(st.queue_lowater, 40u);
    EXPECT_EQ(st.pump_skips, 1u);
    EXPECT_EQ(st.underruns, 1u);
    EXPECT_EQ(st.mute_events, 1u);
    EXPECT_EQ(st.unmute_events, 2u);
    EXPECT_EQ(st.events_recorded, 9u);

    AudioTraceEvent ev[4];
    // Sequence numbers start at 0, so the nine events end at 8 and the newest two are 7 and 8.
    ASSERT_EQ(audio_trace_events_get(ev, 2), 2u);
    EXPECT_EQ(ev[0].seq, 7u) << "the newest two, oldest first";
    EXPECT_EQ(ev[1].seq, 8u);
    EXPECT_EQ(ev[1].kind, AUDIO_EV_DMA_READ);
    EXPECT_EQ(ev[1].a, 4u);
    EXPECT_EQ(ev[1].b, 0x1000u);
    EXPECT_EQ(ev[1].tap0_frames, 3u);
    EXPECT_EQ(ev[1].host_frame, 7u);
    EXPECT_EQ(ev[1].zero, 0);
}

TEST_F(AudioTraceTest, EventRingKeepsTheNewestWhenItWraps) {
    // Ten events more than the ring holds overwrite sequence numbers 0 to 9, leaving 10 as the
    // oldest.
    const uint64_t n = k_audio_event_capacity + 10;
    for (uint64_t i = 0; i < n; ++i) audio_trace_event(AUDIO_EV_REG, static_cast<uint32_t>(i), 0);
    // The buffer is larger than the ring, so the returned count is limited by what is held and not
    // by the space offered.
    std::vector<AudioTraceEvent> ev(k_audio_event_capacity + 5);
    ASSERT_EQ(audio_trace_events_get(ev.data(), static_cast<uint32_t>(ev.size())), k_audio_event_capacity);
    EXPECT_EQ(ev[0].seq, 10u);
    EXPECT_EQ(ev[0].a, 10u);
    EXPECT_EQ(ev[k_audio_event_capacity - 1].seq, n - 1);
    EXPECT_EQ(audio_trace_events_total(), n);
}

class AudioTraceDumpTest : public AudioTraceTest {
protected:
    TempDir dir;
    std::string path(const char* name) { return dir.path() + "/" + name; }
};

TEST_F(AudioTraceDumpTest, HeaderAndFrames) {
    const int16_t f[] = {1, -2, 3, -4, 5, -6};
    audio_trace_pcm(AUDIO_TAP_HOST, f, 3);
    // The rate is set after the frames went in, yet the header must carry it: the dump uses the
    // tap's current rate.
    audio_trace_set_tap_rate(AUDIO_TAP_HOST, 48000);
    const std::string p = path("host.wav");
    // Start 1 skips the first frame, and count 0 means up to the end, which leaves 2 of 3 frames.
    ASSERT_EQ(audio_trace_dump_wav(AUDIO_TAP_HOST, p.c_str(), 1, 0), 2);
    const auto b = read_file(p);
    ASSERT_EQ(b.size(), 44u + 8u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 8u + 36u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    // Two adjacent 16-bit fields are checked as one word, the earlier field in the low half.
    EXPECT_EQ(le32(b, 20), 1u | (2u << 16)) << "PCM, 2 channels";
    EXPECT_EQ(le32(b, 24), 48000u);
    EXPECT_EQ(le32(b, 28), 192000u);
    EXPECT_EQ(le32(b, 32), 4u | (16u << 16)) << "block 4, 16 bits";
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 8u);
    EXPECT_EQ(le16s(b, 44), 3);
    EXPECT_EQ(le16s(b, 46), -4);
    EXPECT_EQ(le16s(b, 50), -6);
}

TEST_F(AudioTraceDumpTest, RangesAndRefusals) {
    const std::string p = path("t.wav");
    EXPECT_EQ(audio_trace_dump_wav(0, p.c_str(), -1, 0), -1) << "nothing recorded";
    push_numbered(0, 100);
    EXPECT_EQ(audio_trace_dump_wav(4, p.c_str(), -1, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(0, "", -1, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(0, nullptr, -1, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(0, p.c_str(), 100, 0), -1) << "start at the end";
    EXPECT_EQ(audio_trace_dump_wav(0, path("no/such/dir.wav").c_str(), -1, 0), -1);

    // Start -1 means the oldest frame held, and a count past the end is shortened: 50 from frame
    // 90 gives 10. All cases write to one path, so the exact size check also shows that a dump
    // replaces the previous file.
    struct Case {
        int64_t start, count, frames;
        int16_t first;
    } cases[] = {{-1, 0, 100, 0}, {-1, 10, 10, 0}, {-1, 101, 100, 0}, {90, 0, 10, 90}, {90, 50, 10, 90}, {95, 3, 3, 95}};
    for (const Case& c : cases) {
        ASSERT_EQ(audio_trace_dump_wav(0, p.c_str(), c.start, c.count), c.frames) << c.start << "," << c.count;
        const auto b = read_file(p);
        ASSERT_EQ(b.size(), 44u + 4u * static_cast<size_t>(c.frames));
        EXPECT_EQ(le16s(b, 44), c.first) << c.start << "," << c.count;
    }
}

TEST_F(AudioTraceDumpTest, WrappedTapDumpsOnlyWhatItHolds) {
    // 5,000,000 frames exceed the tap's 4,194,304, so the first 805,696 are overwritten.
    push_numbered(3, 5000000);
    const std::string p = path("wrap.wav");
    // Start 0 is no longer held, so the dump moves forward to the oldest frame instead of failing.
    ASSERT_EQ(audio_trace_dump_wav(3, p.c_str(), 0, 0), static_cast<int64_t>(k_audio_tap_frames));
    auto b = read_file(p);
    ASSERT_EQ(b.size(), 44u + 4u * k_audio_tap_frames);
    EXPECT_EQ(le16s(b, 44), static_cast<int16_t>(805696 & 0x7FFF)) << "the oldest frame held is 805,696";
    EXPECT_EQ(le16s(b, b.size() - 4), static_cast<int16_t>(4999999 & 0x7FFF));

    ASSERT_EQ(audio_trace_dump_wav(3, p.c_str(), -1, 2), 2);
    b = read_file(p);
    EXPECT_EQ(le16s(b, 44), static_cast<int16_t>(805696 & 0x7FFF));
    // Start positions are absolute frame numbers even after wrapping: 5,000,000 - 4,999,998 leaves
    // 2 frames.
    ASSERT_EQ(audio_trace_dump_wav(3, p.c_str(), 4999998, 0), 2);
}

}  // namespace
