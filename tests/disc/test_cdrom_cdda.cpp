// CD-DA playback of the audio tracks of a cue-sheet disc, driven through the
// ports: frames pushed to the SPU, byte order, muting and volume, position
// reports, and the end of a track.
#include "disc/cdrom_internal.h"
#include "tests/disc/cdrom_rig.h"
#include "tests/testkit/spy.h"

#include <cstring>

using namespace cdrig;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t k_tick = 0x4000;  // the scheduler services the drive at least this often

// Audio frames of sector s of a track: every left sample is 100 s + 1 except
// frame 5, which is -(100 s + 1); right samples are 0x5678 stored as 78 56.
std::string audio_track(uint32_t sectors, uint32_t seed) {
    std::string out;
    for (uint32_t s = 0; s < sectors; ++s)
        for (int f = 0; f < 588; ++f) {
            const int16_t left = int16_t((f == 5 ? -1 : 1) * int((seed + s) * 100 + 1));
            out.push_back(char(uint16_t(left) & 0xFF));
            out.push_back(char(uint16_t(left) >> 8));
            out.push_back(char(0x78));
            out.push_back(char(0x56));
        }
    return out;
}

// Track 1 data (64 sectors), track 2 audio LBA 64-83, track 3 audio LBA 84-103.
void write_two_track_disc(const TempDir& dir) {
    write_file(dir.file("data.bin"), raw_image(64));
    write_file(dir.file("t2.bin"), audio_track(20, 0));
    write_file(dir.file("t3.bin"), audio_track(20, 20));
    write_file(dir.file("game.cue"), "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                     "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                                     "FILE \"t3.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
}

// Ticks until interrupt line 2 rises; false when `limit` cycles pass first.
bool tick_until_line(uint64_t limit) {
    for (uint64_t t = 0; t < limit && !line_raised(); t += k_tick) {
        psx_cycle_count += k_tick;
        cdrom_advance(k_tick);
    }
    return line_raised();
}

const int16_t* last_pushed_frames() {
    const int16_t* p = nullptr;
    for (const SpyCall& c : spy_log())
        if (c.fn == "spu_cd_audio_push") p = reinterpret_cast<const int16_t*>(uintptr_t(c.a[0]));
    return p;
}

class CdromCddaTest : public CdromTest {
protected:
    void SetUp() override {
        CdromTest::SetUp();
        write_two_track_disc(dir_);
        cdrom_init(Path("game.cue").c_str());
        ASSERT_EQ(cdrom_has_disc(), 1);
    }
    void Play(uint8_t mode, uint8_t track) {
        simple(0x0E, {mode});
        simple(0x03, {track});
        spy_clear();
    }
};

}  // namespace

TEST_F(CdromCddaTest, PlaysOneFramePerSectorPeriod) {
    Play(0, 2);
    const int32_t due = g_cd.cdda_delay;  // one period after Play, less the cycles its answer took
    ASSERT_GT(due, int32_t(CD_PERIOD_1X) - 20000);
    ASSERT_LE(due, int32_t(CD_PERIOD_1X));
    psx_cycle_count += uint32_t(due - 1);
    cdrom_advance(uint32_t(due - 1));
    EXPECT_EQ(spy_count("spu_cd_audio_push"), 0u);
    psx_cycle_count += 1;
    cdrom_advance(1);
    ASSERT_EQ(spy_count("spu_cd_audio_push"), 1u);
    EXPECT_EQ(spy_log().back().a[1], 588u);
    const int16_t* f = last_pushed_frames();
    EXPECT_EQ(f[0], 1) << "little-endian left sample of sector 0";
    EXPECT_EQ(f[1], 0x5678);
    EXPECT_EQ(f[10], -1);

    // A late step catches up at most 16 sectors and then waits a full period.
    spy_clear();
    psx_cycle_count += 40 * CD_PERIOD_1X;
    cdrom_advance(40 * CD_PERIOD_1X);
    EXPECT_EQ(spy_count("spu_cd_audio_push"), 16u);
    EXPECT_EQ(g_cd.cdda_delay, int32_t(CD_PERIOD_1X));
}

TEST_F(CdromCddaTest, MuteAndVolumeApplyToTheOutput) {
    Play(0, 2);
    const uint8_t swap[4] = {0, 0x80, 0x80, 0};
    std::memcpy(g_cd.cd_decode_vol, swap, 4);
    psx_cycle_count += CD_PERIOD_1X;
    cdrom_advance(CD_PERIOD_1X);
    const int16_t* f = last_pushed_frames();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[0], 0x5678);
    EXPECT_EQ(f[1], 1);

    simple(0x0B);  // Mute
    spy_clear();
    psx_cycle_count += CD_PERIOD_1X;
    cdrom_advance(CD_PERIOD_1X);
    f = last_pushed_frames();
    ASSERT_NE(f, nullptr) << "muted sectors still play, as silence";
    for (int i = 0; i < 588 * 2; ++i) ASSERT_EQ(f[i], 0) << i;
    EXPECT_EQ(g_cd.cdda_lba, 66);
}

// Track 2 starts at LBA 64 = absolute 00:02:64; reports fall on absolute
// frames 70 (relative: 00:00:06 at LBA 70) and 0 (absolute 00:03:00 at LBA 75).
TEST_F(CdromCddaTest, ReportsAlternateRelativeAndAbsolutePositions) {
    Play(CD_MODE_REPORT, 2);
    simple(0x0B);  // muted: reports still carry the true peak
    ASSERT_TRUE(tick_until_line(8 * CD_PERIOD_1X));
    Answer first = take();
    EXPECT_EQ(first.irq, 1);
    EXPECT_EQ(first.bytes, (Bytes{0x82, 0x02, 0x01, 0x00, 0x80, 0x06, 601 & 0xFF, 601 >> 8}));
    EXPECT_EQ(g_cd.cdda_lba, 71);

    ASSERT_TRUE(tick_until_line(6 * CD_PERIOD_1X));
    Answer second = take();
    EXPECT_EQ(second.bytes, (Bytes{0x82, 0x02, 0x01, 0x00, 0x03, 0x00, 1101 & 0xFF, 1101 >> 8}));
    EXPECT_EQ(g_cd.cdda_lba, 76);

    // Without report mode nothing interrupts the guest.
    simple(0x0E, {0});
    EXPECT_FALSE(tick_until_line(12 * CD_PERIOD_1X));
}

TEST_F(CdromCddaTest, TheReportedPeakIsCappedAt7FFF) {
    // A sector whose left samples reach -32768.
    std::string t2 = audio_track(20, 0);
    for (int f = 0; f < 588; ++f) {
        const size_t at = size_t(6) * 2352 + size_t(f) * 4;
        t2[at] = 0;
        t2[at + 1] = char(0x80);
    }
    write_file(Path("t2.bin"), t2);
    cdrom_init(Path("game.cue").c_str());
    Play(CD_MODE_REPORT, 2);
    ASSERT_TRUE(tick_until_line(8 * CD_PERIOD_1X));
    Bytes b = take().bytes;
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(b[6], 0xFF);
    EXPECT_EQ(b[7], 0x7F);
}

TEST_F(CdromCddaTest, EndOfTrackWithAndWithoutAutoPause) {
    struct Case {
        const char* what;
        uint8_t mode;
        uint32_t sectors;  // pushed before INT4
        int32_t end_lba;
    };
    const Case cases[] = {
        {"auto-pause stops at the end of track 2", CD_MODE_AUTOPAUSE, 20, 84},
        {"otherwise track 3 follows, then the end of the disc", 0, 40, 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Play(c.mode, 2);
        ASSERT_TRUE(tick_until_line(uint64_t(c.sectors + 2) * CD_PERIOD_1X));
        Answer end = take();
        EXPECT_EQ(end.irq, 4);
        EXPECT_EQ(end.bytes, Bytes{0x02}) << "status without the playing bit";
        EXPECT_EQ(spy_count("spu_cd_audio_push"), c.sectors);
        EXPECT_EQ(g_cd.cdda_lba, c.end_lba);
        EXPECT_EQ(g_cd.cdda_playing, 0);
        EXPECT_FALSE(tick_until_line(4 * CD_PERIOD_1X)) << "stays stopped";
        EXPECT_EQ(spy_count("spu_cd_audio_push"), c.sectors);
    }
}

TEST_F(CdromCddaTest, EndInterruptWaitsForTheGuestToAcknowledge) {
    Play(CD_MODE_AUTOPAUSE, 2);
    command(0x01);  // a Getstat answer that stays unacknowledged across the end
    ASSERT_TRUE(tick_until_line(100000));
    clear_line();
    for (int i = 0; i < 22; ++i) {
        psx_cycle_count += CD_PERIOD_1X;
        cdrom_advance(CD_PERIOD_1X);
    }
    EXPECT_EQ(g_cd.cdda_playing, 0);
    EXPECT_EQ(g_cd.cdda_data_end_pending, 1);
    EXPECT_EQ(irq_number(), 3);
    take();
    ASSERT_TRUE(tick_until_line(100000));
    EXPECT_EQ(take().irq, 4);
    EXPECT_EQ(g_cd.cdda_data_end_pending, 0);
}

TEST_F(CdromCddaTest, StopAndPauseEndPlayback) {
    for (uint8_t cmd : {uint8_t(0x08), uint8_t(0x09)}) {
        SCOPED_TRACE(int(cmd));
        cdrom_init(Path("game.cue").c_str());
        Play(0, 2);
        psx_cycle_count += CD_PERIOD_1X;
        cdrom_advance(CD_PERIOD_1X);
        ASSERT_EQ(spy_count("spu_cd_audio_push"), 1u);
        command(cmd);
        tick_until_line(100000);
        take();
        spy_clear();
        for (int i = 0; i < 4; ++i) {
            psx_cycle_count += CD_PERIOD_1X;
            cdrom_advance(CD_PERIOD_1X);
        }
        EXPECT_EQ(spy_count("spu_cd_audio_push"), 0u);
        EXPECT_EQ(g_cd.cdda_playing, 0);
    }
}
