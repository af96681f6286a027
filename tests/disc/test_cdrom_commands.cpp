// The command set: first answers, second answers with their delays, and the
// disc queries, as the guest sees them on the ports.
#include "tests/disc/cdrom_rig.h"

#include <algorithm>

using namespace cdrig;
using Bytes = std::vector<uint8_t>;

namespace {

// Issues a command, takes its first answer, and returns the second one with
// the cycles from the command to the second interrupt reaching the controller.
struct TwoAnswers {
    Answer first;
    Answer second;
    // Cycles from just before the command byte is written, so it includes the wait for the first
    // answer and the 5,000 cycles the second interrupt needs to reach the controller.
    uint64_t second_at;
};
// Both waits ignore the result of run_until_line, so an answer that never comes shows up in the
// caller's checks of irq, bytes and second_at. The first answer has to be taken before the second
// wait, because a second response is held back while the first interrupt is unacknowledged.
TwoAnswers two_answers(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
    const uint64_t t0 = psx_cycle_count;
    command(cmd, params);
    TwoAnswers r;
    run_until_line(100000);
    r.first = take();
    // The limit has to exceed the longest delay under test, ReadTOC's 30,000,000 cycles plus
    // 5,000.
    run_until_line(40000000);
    r.second_at = psx_cycle_count - t0;
    r.second = take();
    return r;
}

// Takes the first answer and stops there. For a command with two answers, such as Pause, the
// second is left outstanding, and the next command cancels it if it has not been delivered yet.
Answer one_answer(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
    command(cmd, params);
    run_until_line(100000);
    return take();
}

// Data track of 64 sectors and an audio track of 300 frames with a 2-second pregap:
// track 2's pregap starts at LBA 64 and its index 1 at LBA 214; 364 sectors in all.
void write_audio_disc(const TempDir& dir) {
    write_file(dir.file("data.bin"), raw_image(64));
    // 00:02:00 in the sheet is 150 frames, so half of this file is pregap and the other 150 frames
    // are the track itself.
    write_file(dir.file("music.bin"), std::string(300 * k_cd_frame_bytes, '\0'));
    write_file(dir.file("game.cue"), "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                     "FILE \"music.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                                     "    INDEX 01 00:02:00\n");
}

} // namespace

TEST_F(CdromTest, ImmediateAnswersWithADisc) {
    MountRaw(64);
    struct Case {
        const char* what;
        uint8_t cmd;
        std::vector<uint8_t> params;
        uint8_t irq;
        Bytes bytes;
    };
    // The cases share one drive and depend on their order: Getparam reads back mode 80 from
    // Setmode and filter 01 02 from the full Setfilter, which also shows that the one-parameter
    // Setfilter changed nothing. GetTD gives minutes and seconds without frames, so track 1 at
    // 00:02:00 and the lead-out at 00:02:64 answer alike.
    const Case cases[] = {
        {"Getstat", 0x01, {}, 3, {0x02}},
        {"Test version", 0x19, {0x20}, 3, {0x94, 0x09, 0x19, 0xC0}},
        {"Test other", 0x19, {0x04}, 3, {0x02}},
        {"GetTN", 0x13, {}, 3, {0x02, 0x01, 0x01}},
        {"GetTD lead-out", 0x14, {0xAA}, 3, {0x02, 0x00, 0x02}},  // 64 + 150 = 00:02:64
        {"GetTD no parameter", 0x14, {}, 3, {0x02, 0x00, 0x02}},
        {"GetTD track 1", 0x14, {0x01}, 3, {0x02, 0x00, 0x02}},
        {"unknown 1C", 0x1C, {}, 5, {0x03}},
        {"unknown 1F", 0x1F, {}, 5, {0x03}},
        {"MotorOn while on", 0x07, {}, 5, {0x03, 0x20}},
        {"Setmode", 0x0E, {0x80}, 3, {0x02}},
        {"Setfilter", 0x0D, {0x01, 0x02}, 3, {0x02}},
        {"Setfilter short", 0x0D, {0x07}, 3, {0x02}},
        {"Getparam", 0x0F, {}, 3, {0x02, 0x80, 0x00, 0x01, 0x02}},
        {"Mute", 0x0B, {}, 3, {0x02}},
        {"Demute", 0x0C, {}, 3, {0x02}},
    };
    for (const Case& c : cases) {
        // Parameters go in before the command byte, because the command takes what the FIFO holds
        // when it is written.
        select(0);
        for (uint8_t p : c.params) write_port(k_port2, p);
        write_port(k_port1, c.cmd);
        ASSERT_EQ(run_until_line(100000), 5000u) << c.what;
        Answer a = take();
        EXPECT_EQ(a.irq, c.irq) << c.what;
        EXPECT_EQ(a.bytes, c.bytes) << c.what;
        // The argument selects interrupt lines, here all of them, and the all-ones result means
        // none is due.
        EXPECT_EQ(cdrom_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu) << c.what << ": no second answer";
    }
}

TEST_F(CdromTest, SecondAnswersComeAfterTheirDelays) {
    MountRaw(64);
    struct Case {
        const char* what;
        uint8_t cmd;
        Bytes first, second;
        uint8_t second_irq;
        uint64_t delay;
    };
    // The order matters here too. Stop ends with status 00, so MotorOn starts from a stopped
    // motor; with the motor running it would answer INT5, as in the test above. MotorOn in turn
    // restores the 02 that ReadTOC expects.
    const Case cases[] = {
        {"Init", 0x0A, {0x02}, {0x02}, 2, 131072},
        {"GetID", 0x1A, {0x02}, {0x02, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00}, 2, 33868},
        {"Pause idle", 0x09, {0x02}, {0x02}, 2, 5000},
        {"Stop", 0x08, {0x02}, {0x00}, 2, 30000},
        {"MotorOn", 0x07, {0x00}, {0x02}, 2, 30000},
        {"ReadTOC", 0x1E, {0x02}, {0x02}, 2, 30000000},
    };
    for (const Case& c : cases) {
        TwoAnswers r = two_answers(c.cmd);
        EXPECT_EQ(r.first.irq, 3) << c.what;
        EXPECT_EQ(r.first.bytes, c.first) << c.what;
        EXPECT_EQ(r.second.irq, c.second_irq) << c.what;
        EXPECT_EQ(r.second.bytes, c.second) << c.what;
        EXPECT_EQ(r.second_at, c.delay + 5000) << c.what;
    }
}

// Without a disc the shell bit 10 replaces the motor bit in the status. Init still completes
// normally, while GetID accepts the command with INT3 and reports the failure only in its second
// answer, as INT5.
TEST_F(CdromTest, InitAndGetIdWithoutADisc) {
    cdrom_init(Path("missing.bin").c_str());
    TwoAnswers init = two_answers(0x0A);
    EXPECT_EQ(init.first.bytes, Bytes{0x10});
    EXPECT_EQ(init.second.bytes, Bytes{0x10});
    TwoAnswers id = two_answers(0x1A);
    EXPECT_EQ(id.first.irq, 3);
    EXPECT_EQ(id.second.irq, 5);
    EXPECT_EQ(id.second.bytes, (Bytes{0x18, 0x80}));
}

TEST_F(CdromTest, NewCommandCancelsTheSecondAnswer) {
    MountRaw(64);
    command(0x08);  // Stop
    run_until_line(10000);
    take();
    // Stop's second answer is due 30,000 cycles after the command, and only about 5,000 have
    // passed.
    command(0x01);  // before Stop completes
    run_until_line(10000);
    EXPECT_EQ(take().bytes, Bytes{0x02}) << "the motor bit is still set";
    // Far beyond the 30,000 cycles, so a completion that survived would have shown itself on the
    // line or in the flag.
    run_for(1000000);
    EXPECT_FALSE(line_raised()) << "Stop's completion was cancelled";
    EXPECT_EQ(irq_number(), 0);
}

TEST_F(CdromTest, SeekIsFarWhenTheTargetIsMoreThanSixteenSectorsFromTheLastRead) {
    MountRaw(64);
    struct Case {
        int target;
        uint64_t delay;
    };
    // The distance from LBA 40 counts the same in both directions: 24 and 56 are 16 sectors away
    // and near, 23 and 57 are 17 away and far.
    for (Case c : {Case{0, 1806336}, Case{23, 1806336}, Case{24, 2048}, Case{56, 2048}, Case{57, 1806336}}) {
        // Read LBA 40, then pause.
        seek_to(40);
        command(0x06);
        run_until_line(10000);
        take();
        run_until_line(2000000);
        // The distance rule needs a sector really delivered at LBA 40, so these two checks guard
        // the starting point before the seek is measured.
        ASSERT_EQ(take().irq, 1);
        ASSERT_EQ(cdrom_get_delivered_lba(), 40);
        // Pause ends the stream, and taking both of its answers keeps them from being mistaken for
        // those of the seek below.
        two_answers(0x09);

        seek_to(c.target);
        TwoAnswers seek = two_answers(0x15);
        EXPECT_EQ(seek.first.bytes, Bytes{0x42}) << c.target;  // seeking
        EXPECT_EQ(seek.second.bytes, Bytes{0x22}) << c.target;  // seek done: reading bit
        // A near seek is done before its first answer is taken: it follows the acknowledge.
        EXPECT_EQ(seek.second_at, std::max<uint64_t>(c.delay, 5000) + 5000) << c.target;
    }
}

TEST_F(CdromTest, PauseWhileReadingWaitsForTheDistanceFromTheStart) {
    Mount("disc.bin", raw_image(8));
    // LBA 4500 lies far past the end of the 8-sector image. That does no harm, since the pause
    // comes before any sector is read and only the target position counts.
    seek_to(4500);
    command(0x06);  // single speed; no sector is read before the pause
    run_until_line(10000);
    EXPECT_EQ(take().bytes, Bytes{0x22});
    TwoAnswers pause = two_answers(0x09);
    // The reading bit 20 is already gone in the first answer, long before the pause completes.
    EXPECT_EQ(pause.first.bytes, Bytes{0x02});
    EXPECT_EQ(pause.second_at, 2334360u + 5000u);
}

TEST_F(CdromTest, GetlocReportsTheLastSectorRead) {
    MountRaw(64);
    // Moving the target alone leaves the stored sector header untouched, so the first query shows
    // zeros.
    seek_to(20);
    Answer before = one_answer(0x10);
    EXPECT_EQ(before.bytes, (Bytes{0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00})) << "nothing read yet";
    command(0x06);
    run_until_line(10000);
    take();
    run_until_line(2000000);
    take();
    Answer l = one_answer(0x10);
    // LBA 20 + 150 = 170 frames = 00:02:20, each part in BCD, followed by mode 2 and the four
    // subheader bytes.
    EXPECT_EQ(l.bytes, (Bytes{0x00, 0x02, 0x20, 0x02, 0x00, 0x00, k_cd_submode_data, 0x00}));
    Answer p = one_answer(0x11);
    // Reading: the read position has moved on to LBA 21.
    EXPECT_EQ(p.bytes, (Bytes{0x01, 0x01, 0x00, 0x00, 0x21, 0x00, 0x02, 0x21}));
}

TEST_F(CdromTest, PlayAndTrackQueriesOnAnAudioDisc) {
    write_audio_disc(dir_);
    cdrom_init(Path("game.cue").c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(one_answer(0x13).bytes, (Bytes{0x02, 0x01, 0x02}));
    EXPECT_EQ(one_answer(0x14, {0x02}).bytes, (Bytes{0x02, 0x00, 0x04}));  // 214 + 150 = 00:04:64
    EXPECT_EQ(one_answer(0x14, {0xAA}).bytes, (Bytes{0x02, 0x00, 0x06}));  // 364 + 150 = 00:06:64

    Answer data_track = one_answer(0x03, {0x01});
    EXPECT_EQ(data_track.irq, 5);
    EXPECT_EQ(data_track.bytes, (Bytes{0x03, 0x10}));
    // A track past the last one fails just like the data track: the error bit is added to the
    // status and 10 follows.
    EXPECT_EQ(one_answer(0x03, {0x03}).bytes, (Bytes{0x03, 0x10})) << "no track 3";

    Answer play = one_answer(0x03, {0x02});
    EXPECT_EQ(play.irq, 3);
    EXPECT_EQ(play.bytes, Bytes{0x82});
    EXPECT_EQ(one_answer(0x11).bytes, (Bytes{0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x64}))
        << "track 2, relative 00:00:00, absolute 00:04:64";
    EXPECT_EQ(one_answer(0x09).bytes, Bytes{0x02}) << "Pause clears the playing bit";
}

// A sheet that skips a track number: the drive reports the tracks it holds,
// numbered in order, and plays the sheet's track 3 as its track 2.
TEST_F(CdromTest, ASheetThatSkipsANumberIsReportedAsTheTracksItHolds) {
    write_audio_disc(dir_);
    std::string cue = read_file(dir_.file("game.cue"));
    // Only the number in the sheet changes, the layout stays. If the text were not found, replace
    // would throw and fail the test instead of silently testing the old sheet.
    cue.replace(cue.find("TRACK 02"), 8, "TRACK 03");
    write_file(dir_.file("game.cue"), cue);
    cdrom_init(Path("game.cue").c_str());
    ASSERT_EQ(cdrom_has_disc(), 1);
    EXPECT_EQ(one_answer(0x13).bytes, (Bytes{0x02, 0x01, 0x02}));
    EXPECT_EQ(one_answer(0x14, {0x02}).bytes, (Bytes{0x02, 0x00, 0x04}));  // 214 + 150 = 00:04:64
    // The number written in the sheet is not accepted, because Play counts the tracks held.
    EXPECT_EQ(one_answer(0x03, {0x03}).bytes, (Bytes{0x03, 0x10})) << "no track 3";
    EXPECT_EQ(one_answer(0x03, {0x02}).bytes, Bytes{0x82});
    EXPECT_EQ(one_answer(0x11).bytes, (Bytes{0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x64}))
        << "track 2, relative 00:00:00, absolute 00:04:64";
}

TEST_F(CdromTest, PlayWithoutATrackStartsAtTheSeekTarget) {
    write_audio_disc(dir_);
    cdrom_init(Path("game.cue").c_str());
    // Sets the target without seeking. LBA 100 + 150 = 250 frames = 00:03:25, the absolute time
    // expected below; the index is reported as 01 even inside the pregap.
    setloc_lba(100);  // inside track 2's pregap
    run_until_line(10000);
    take();
    EXPECT_EQ(one_answer(0x03).bytes, Bytes{0x82});
    EXPECT_EQ(one_answer(0x11).bytes, (Bytes{0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x25}))
        << "before index 1 the relative time stays 00:00:00";

    // On the data track there is nothing to play; the drive still reports playing.
    one_answer(0x09);
    seek_to(10);
    // Naming track 1 is refused with INT5, but starting at a target inside it is accepted. The
    // position is LBA 10, so 00:00:10 in the track and 00:02:10 on the disc.
    EXPECT_EQ(one_answer(0x03).bytes, Bytes{0x82});
    EXPECT_EQ(one_answer(0x11).bytes, (Bytes{0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x02, 0x10}));
}
