/*
 * Writes small disc images to a temporary directory, opens them with ISOReader and compares what
 * comes back with the bytes that went in. The content of a generated data sector follows from its
 * number and its file, so a read from the wrong place shows up as a mismatch. The images are raw
 * 2,352-byte frames, cooked 2,048-byte sectors, or cue sheets that join files into one run of
 * LBAs. Several tests open a second image on the same reader, which must drop the state of the
 * first even when the second open fails.
 */
#include "disc/iso_reader.h"

#include "tests/disc/disc_fixture.h"
#include "tools/discmaker/cd_sector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using PS1::ISOReader;

namespace {

// User data of sector `lba` of a fixture file: its number, then a pattern.
std::string user_data(uint32_t lba, uint32_t file) {
    // The seed alone can repeat, as sector 0 of file 7 and sector 1 of file 0 both give 7; the
    // sector number written over the first four bytes still tells such sectors apart.
    std::string s = pattern_bytes(2048, lba * 7 + file);
    std::memcpy(s.data(), &lba, 4);
    return s;
}

std::string raw_file(uint32_t frames, uint32_t file = 0) {
    std::string out(size_t(frames) * 2352, '\0');
    for (uint32_t i = 0; i < frames; ++i)
        cd_encode_mode2_form1(i, reinterpret_cast<const uint8_t*>(user_data(i, file).data()), k_cd_submode_data,
                              reinterpret_cast<uint8_t*>(out.data()) + size_t(i) * 2352);
    return out;
}

std::string cooked_file(uint32_t sectors, uint32_t file = 0) {
    std::string out;
    for (uint32_t i = 0; i < sectors; ++i) out += user_data(i, file);
    return out;
}

std::string read_user(ISOReader& r, uint32_t lba) {
    std::string s(2048, '\0');
    // An empty string stands for a failed read, because a successful one gives 2,048 characters
    // even when they are all zero.
    return r.ReadSector(lba, reinterpret_cast<uint8_t*>(s.data())) ? s : "";
}

bool read_raw(ISOReader& r, uint32_t lba, std::string* out = nullptr) {
    std::string s(2352, '\0');
    const bool ok = r.ReadRawSector(lba, reinterpret_cast<uint8_t*>(s.data()));
    if (out) *out = s;
    return ok;
}

std::string subq_hex(ISOReader& r, uint32_t lba) {
    uint8_t q[12];
    bool synth = false;
    // A position not flagged through synth counts as a failure too, since these images hold no
    // subchannel data to read it from.
    if (!r.ReadSubChannelQ(lba, q, &synth) || !synth) return "fail";
    std::string s;
    char b[4];
    for (uint8_t x : q) {
        std::snprintf(b, sizeof b, s.empty() ? "%02x" : " %02x", x);
        s += b;
    }
    return s;
}

} // namespace

TEST(IsoReaderRaw, RawImageGivesUserDataAndFrames) {
    TempDir dir;
    const std::string bytes = raw_file(20);
    write_file(dir.file("game.bin"), bytes);
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("game.bin")));
    EXPECT_EQ(r.GetSectorCount(), 20u);
    EXPECT_EQ(r.GetBinPath(), dir.file("game.bin"));
    EXPECT_EQ(read_user(r, 13), user_data(13, 0));
    std::string frame;
    ASSERT_TRUE(read_raw(r, 19, &frame));
    EXPECT_EQ(frame, bytes.substr(19 * 2352, 2352));
    EXPECT_EQ(read_user(r, 20), "");
    EXPECT_FALSE(read_raw(r, 20));
    // A failed read leaves the next one unaffected.
    EXPECT_EQ(read_user(r, 0), user_data(0, 0));
    EXPECT_EQ(r.TrackCount(), 1u);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_FALSE(r.TrackIsAudio(1));
}

// 301,056 bytes are 128 frames of 2,352 bytes and 147 sectors of 2,048: only
// the sync pattern makes such a file raw.
TEST(IsoReaderRaw, SizeOfBothGeometriesIsRawOnlyWithSync) {
    TempDir dir;
    write_file(dir.file("raw.bin"), raw_file(128));
    write_file(dir.file("cooked.iso"), cooked_file(147));
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("raw.bin")));
    EXPECT_EQ(r.GetSectorCount(), 128u);
    EXPECT_EQ(read_user(r, 127), user_data(127, 0));
    EXPECT_TRUE(read_raw(r, 0));
    // The reader still holds the raw image here, so the geometry has to be worked out afresh for
    // the new file.
    ASSERT_TRUE(r.Open(dir.file("cooked.iso")));
    EXPECT_EQ(r.GetSectorCount(), 147u);
    EXPECT_EQ(read_user(r, 146), user_data(146, 0));
    EXPECT_FALSE(read_raw(r, 0));
}

// CD audio never starts with the sync pattern: a cue sheet that places an
// audio track in such a file keeps it raw.
TEST(IsoReaderCue, AmbiguousAudioFileStaysRaw) {
    TempDir dir;
    write_file(dir.file("data.bin"), raw_file(20));
    write_file(dir.file("music.bin"), pattern_bytes(128 * 2352, 5));
    write_file(dir.file("game.cue"), "FILE data.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                     "FILE music.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("game.cue")));
    // 20 data frames and 128 audio frames. Taken as 2,048-byte sectors the second file would count
    // 147, and the total would be 167.
    EXPECT_EQ(r.GetSectorCount(), 148u);
    std::string frame;
    ASSERT_TRUE(read_raw(r, 147, &frame));
    EXPECT_EQ(frame, pattern_bytes(128 * 2352, 5).substr(127 * 2352));
}

TEST(IsoReaderRaw, CookedImagePartialSectorAndRefusals) {
    TempDir dir;
    // 5 * 2,048 + 100 bytes: the 100 left over make no sector, so the count stays 5 and LBA 5
    // fails.
    write_file(dir.file("game.iso"), cooked_file(5) + std::string(100, 'x'));
    write_file(dir.file("empty.bin"), "");
    fs::create_directory(dir.file("folder.bin"));
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("game.iso")));
    EXPECT_EQ(r.GetSectorCount(), 5u);
    EXPECT_EQ(read_user(r, 4), user_data(4, 0));
    EXPECT_EQ(read_user(r, 5), "");
    EXPECT_FALSE(read_raw(r, 1));
    for (const char* name : {"empty.bin", "missing.bin", "folder.bin"}) {
        // The loop starts with game.iso open, so these refusals also show that a failed open
        // closes the image held before.
        EXPECT_FALSE(r.Open(dir.file(name))) << name;
        EXPECT_FALSE(r.IsOpen());
        EXPECT_EQ(r.GetSectorCount(), 0u);
        EXPECT_EQ(read_user(r, 0), "");
    }
}

TEST(IsoReaderCue, MultiFileSheetWithPregaps) {
    TempDir dir;
    write_file(dir.file("a.bin"), raw_file(1000, 1));
    write_file(dir.file("b.bin"), raw_file(500, 2));
    // INDEX times count from the start of their own file, at 75 frames a second. b.bin starts at
    // LBA 1000, so its 00:02:00 is 1000 + 150 = 1150 and its 00:04:00 is 1000 + 300 = 1300.
    write_file(dir.file("game.cue"),
               "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
               "  TRACK 03 AUDIO\n    INDEX 01 00:04:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("game.cue")));
    EXPECT_EQ(r.GetSectorCount(), 1500u);
    EXPECT_EQ(r.GetBinPath(), dir.file("a.bin"));
    ASSERT_NE(r.SegmentForLBA(1000), nullptr);
    EXPECT_EQ(r.SegmentForLBA(1000)->start_lba, 1000u);
    EXPECT_EQ(r.SegmentForLBA(999)->start_lba, 0u);
    EXPECT_EQ(r.SegmentForLBA(1500), nullptr);
    EXPECT_EQ(r.TrackCount(), 3u);
    // Track 3 has no INDEX 00, so its pregap LBA equals its start. Track 5 is not in the sheet and
    // answers 0, 0 and false.
    const struct {
        int32_t track;
        uint32_t start, pregap;
        bool audio;
    } tracks[] = {{1, 0, 0, false}, {2, 1150, 1000, true}, {3, 1300, 1300, true}, {5, 0, 0, false}};
    for (const auto& t : tracks) {
        EXPECT_EQ(r.TrackStartLBA(t.track), t.start) << t.track;
        EXPECT_EQ(r.TrackPregapLBA(t.track), t.pregap) << t.track;
        EXPECT_EQ(r.TrackIsAudio(t.track), t.audio) << t.track;
    }
    // LBA 1001 is frame 1 of b.bin. ReadSector gives its user data although the sheet calls the
    // track audio.
    EXPECT_EQ(read_user(r, 1001), user_data(1, 2));
    EXPECT_EQ(read_user(r, 999), user_data(999, 1));
}

TEST(IsoReaderCue, MixedGeometriesAndRefusedSheets) {
    TempDir dir;
    write_file(dir.file("a.bin"), raw_file(10, 1));
    write_file(dir.file("b.iso"), cooked_file(4, 2));
    // FILE lines without TRACK lines are enough: the files are laid end to end, 10 + 4 sectors,
    // and the disc counts as one track.
    write_file(dir.file("mixed.cue"), "FILE a.bin BINARY\nFILE b.iso BINARY\n");
    write_file(dir.file("missing.cue"), "FILE a.bin BINARY\nFILE gone.bin BINARY\n");
    write_file(dir.file("wave.cue"), "FILE a.bin BINARY\nFILE a.wav WAVE\n");
    // The wave file exists, so wave.cue cannot be refused for a missing file.
    write_file(dir.file("a.wav"), "RIFF");
    write_file(dir.file("none.cue"), "REM nothing\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("mixed.cue")));
    EXPECT_EQ(r.GetSectorCount(), 14u);
    EXPECT_TRUE(read_raw(r, 9));
    EXPECT_FALSE(read_raw(r, 10));
    EXPECT_EQ(read_user(r, 13), user_data(3, 2));
    EXPECT_EQ(r.TrackCount(), 1u);
    for (const char* cue : {"missing.cue", "wave.cue", "none.cue", "absent.cue"}) {
        EXPECT_FALSE(r.Open(dir.file(cue))) << cue;
        EXPECT_FALSE(r.IsOpen());
        EXPECT_EQ(r.TrackCount(), 0u);
    }
}

TEST(IsoReaderSubQ, PositionReports) {
    TempDir dir;
    write_file(dir.file("one.bin"), raw_file(2));
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("one.bin")));
    // Control and address, track, index, relative time, a zero byte, absolute time and two check
    // bytes, with times and track in BCD. Absolute time runs 150 frames ahead of the LBA, so LBA 0
    // reads 00:02:00.
    EXPECT_EQ(subq_hex(r, 0), "41 01 01 00 00 00 00 02 00 00 30 20");
    uint8_t q[12];
    bool synth = false;
    EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &synth));
    EXPECT_FALSE(r.ReadSubChannelQ(0, q, nullptr));

    write_file(dir.file("a.bin"), raw_file(400));
    write_file(dir.file("b.bin"), std::string(size_t(400) * 2352, '\0'));
    write_file(dir.file("game.cue"),
               "FILE a.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
               "FILE b.bin BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
    ASSERT_TRUE(r.Open(dir.file("game.cue")));
    // LBA 420 worked through: track 1's INDEX 01 is at 150, so 420 - 150 = 270 frames give
    // 00:03:45, and 420 + 150 = 570 give 00:07:45. b.bin starts at 400, so track 2's INDEX 01 is
    // at 550 and LBA 799 lies 249 frames in, 00:03:24.
    const struct {
        uint32_t lba;
        const char* head; // bytes 0..9
    } cases[] = {
        {10, "41 01 01 00 00 00 00 02 10 00"},  // before track 1's INDEX 01: relative 00:00:00
        {150, "41 01 01 00 00 00 00 04 00 00"}, // track 1 INDEX 01
        {420, "41 01 01 00 03 45 00 07 45 00"}, // track 2's pregap belongs to track 1
        {550, "01 02 01 00 00 00 00 09 25 00"}, // track 2 INDEX 01, audio
        {799, "01 02 01 00 03 24 00 12 49 00"},
    };
    for (const auto& c : cases) EXPECT_EQ(subq_hex(r, c.lba).substr(0, 29), c.head) << c.lba;
}
