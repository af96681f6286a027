/*
 * Reads discs stored as CHD files and holds them against known content. One parameterised test
 * builds the same disc as cue/bin and as CHD, once per codec, and walks both readers side by side
 * over every LBA. The other tests describe tracks by hand in a ChdWriterSpec, or replace the track
 * metadata, to pin down how pregaps, track types and malformed input are handled. LBAs and frame
 * positions inside the CHD are separate counts: the file pads tracks and may leave a pregap out,
 * so the two drift apart.
 */
#include "disc/iso_reader.h"

#include "tests/disc/disc_fixture.h"
#include "tools/discmaker/cd_sector.h"
#include "tools/discmaker/chd_writer.h"
#include "tools/discmaker/disc_maker.h"

#include <gtest/gtest.h>

#include <cstring>

using PS1::ISOReader;

namespace {

// The two pattern files end inside a sector: 30,000 bytes are 14 sectors and 1,328 bytes, 7,000
// are 3 sectors and 856 bytes. ReadFile has to stop there.
const DiscFiles k_files = {
    {"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"},
    {"MAIN.EXE", pattern_bytes(30000, 1)},
    {"DATA/FILE.BIN", pattern_bytes(7000, 2)},
};

std::string raw(ISOReader& r, uint32_t lba) {
    std::string s(2352, '\0');
    // The word returned on failure has 4 characters, so it cannot equal a frame, a sector's user
    // data or a 12-byte position. The next two helpers do the same.
    return r.ReadRawSector(lba, reinterpret_cast<uint8_t*>(s.data())) ? s : "fail";
}

std::string user(ISOReader& r, uint32_t lba) {
    std::string s(2048, '\0');
    return r.ReadSector(lba, reinterpret_cast<uint8_t*>(s.data())) ? s : "fail";
}

std::string subq(ISOReader& r, uint32_t lba) {
    uint8_t q[12];
    bool synth = false;
    return r.ReadSubChannelQ(lba, q, &synth) ? std::string(reinterpret_cast<char*>(q), 12) : "fail";
}

std::string write_chd(const TempDir& dir, const ChdWriterSpec& spec) {
    std::string error;
    // Each call writes to the same name, so a second one in a test replaces the first file. A
    // failed write is recorded but does not stop the test.
    EXPECT_TRUE(chd_write(dir.file("disc.chd"), spec, &error)) << error;
    return dir.file("disc.chd");
}

// Audio frames whose every sample differs from its byte-swapped self.
std::string audio_frames(uint32_t count, uint32_t seed) { return pattern_bytes(size_t(count) * 2352, seed); }

std::string codec_name(const ::testing::TestParamInfo<ChdWriterCodec>& info) {
    // Indexed by the enum's value, so the names must keep its order, and a new codec needs an
    // entry here before it joins the instantiation below.
    const char* const names[] = {"none", "cdzl", "cdlz", "cdzs", "cdfl"};
    return names[int(info.param)];
}

// A disc with a data track and two audio tracks (stored pregaps of 150 and
// 0 frames), made as cue/bin and turned into a CHD.
class ChdSameAsCue : public ::testing::TestWithParam<ChdWriterCodec> {
protected:
    void SetUp() override {
        const std::string iso = make_fixture_iso(dir, k_files, "CHD DISC");
        ASSERT_FALSE(iso.empty());
        write_file(dir.file("t2.pcm"), audio_frames(5, 20));
        write_file(dir.file("t3.pcm"), audio_frames(3, 30));
        DiscMakerSpec spec;
        spec.iso_path = iso;
        spec.out_stem = dir.file("game");
        spec.single_file = true;
        // After the data track come 150 + 5 frames for track 2 and 3 frames for track 3. The CHD
        // is then made from the finished cue sheet, so both readers describe one disc.
        spec.audio = {{dir.file("t2.pcm"), 150}, {dir.file("t3.pcm"), 0}};
        std::string error;
        ASSERT_TRUE(discmaker_build(spec, &error)) << error;
        ASSERT_TRUE(chd_write_from_cue(dir.file("game.cue"), dir.file("game.chd"), GetParam(), &error)) << error;
        ASSERT_TRUE(cue.Open(dir.file("game.cue")));
        ASSERT_TRUE(chd.Open(dir.file("game.chd")));
    }
    TempDir dir;
    ISOReader cue, chd;
};

} // namespace

TEST_P(ChdSameAsCue, TracksFramesUserDataAndFiles) {
    EXPECT_EQ(chd.GetBinPath(), dir.file("game.chd"));
    EXPECT_EQ(chd.GetVolumeID(), cue.GetVolumeID());
    EXPECT_EQ(chd.GetRootDirectory(), cue.GetRootDirectory());
    ASSERT_EQ(chd.GetSectorCount(), cue.GetSectorCount());
    ASSERT_EQ(chd.TrackCount(), 3u);
    for (int32_t t = 1; t <= 3; ++t) {
        EXPECT_EQ(chd.TrackStartLBA(t), cue.TrackStartLBA(t)) << t;
        EXPECT_EQ(chd.TrackPregapLBA(t), cue.TrackPregapLBA(t)) << t;
        EXPECT_EQ(chd.TrackIsAudio(t), t > 1) << t;
    }
    EXPECT_EQ(chd.TrackPregapLBA(2) + 150, chd.TrackStartLBA(2));
    // User data is compared only up to here, since the audio behind it has no sector layout to
    // take user data from.
    const uint32_t data_end = chd.TrackPregapLBA(2);
    for (uint32_t lba = 0; lba < chd.GetSectorCount(); ++lba) {
        ASSERT_EQ(raw(chd, lba), raw(cue, lba)) << lba;
        if (lba < data_end) {
            ASSERT_EQ(user(chd, lba), user(cue, lba)) << lba;
        }
        ASSERT_EQ(subq(chd, lba), subq(cue, lba)) << lba;
    }
    // Audio comes back in host order: the bytes of the PCM file.
    const std::string pcm3 = read_file(dir.file("t3.pcm"));
    // A CHD holds audio samples big-endian, so the reader has to swap them. Track 3 has no pregap,
    // so its start is the first frame of the PCM file.
    EXPECT_EQ(raw(chd, chd.TrackStartLBA(3)), pcm3.substr(0, 2352));
    EXPECT_EQ(raw(chd, chd.GetSectorCount()), "fail");
    EXPECT_EQ(user(chd, chd.GetSectorCount()), "fail");

    for (const auto& [name, bytes] : k_files) {
        // Ten bytes more room than the file needs: the returned count must be the file's size and
        // not that of the buffer.
        std::string s(bytes.size() + 10, '\0');
        s.resize(size_t(chd.ReadFile(name, reinterpret_cast<uint8_t*>(s.data()), s.size())));
        EXPECT_EQ(s, bytes) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ChdSameAsCue,
                         ::testing::Values(ChdWriterCodec::none, ChdWriterCodec::cdzl, ChdWriterCodec::cdlz,
                                           ChdWriterCodec::cdzs, ChdWriterCodec::cdfl),
                         codec_name);

TEST(IsoReaderChd, PregapsStoredAndNotStored) {
    // Track 1: 1,001 data frames, so track 2 starts at CHD frame 1,004.
    // Track 2: 150 pregap frames that the file does not hold, then 6 frames.
    // Track 3: 150 pregap frames held at the start of its 156 frames.
    TempDir dir;
    std::string data(1001 * 2352, '\0');
    for (uint32_t i = 0; i < 1001; ++i)
        cd_encode_mode2_form1(i, reinterpret_cast<const uint8_t*>(pattern_bytes(2048, i).data()), k_cd_submode_data,
                              reinterpret_cast<uint8_t*>(data.data()) + size_t(i) * 2352);
    const std::string a2 = audio_frames(6, 2), a3 = audio_frames(156, 3);
    ChdWriterSpec spec;
    // Each entry is type, frames, pregap length and whether the frames include the pregap. With
    // tracks padded to a multiple of four, track 2 takes CHD frames 1,004 to 1,009 and track 3
    // starts at 1,012, while their first stored frames have LBAs 1,151 and 1,157.
    spec.tracks = {{"MODE2_RAW", data, 0, false}, {"AUDIO", a2, 150, false}, {"AUDIO", a3, 150, true}};
    ISOReader r;
    ASSERT_TRUE(r.Open(write_chd(dir, spec)));
    EXPECT_EQ(r.TrackPregapLBA(2), 1001u);
    EXPECT_EQ(r.TrackStartLBA(2), 1151u);
    EXPECT_EQ(r.TrackPregapLBA(3), 1157u);
    EXPECT_EQ(r.TrackStartLBA(3), 1307u);
    EXPECT_EQ(r.GetSectorCount(), 1157u + 156u);

    EXPECT_EQ(raw(r, 1000), data.substr(1000 * 2352, 2352));
    // The pregap that the file leaves out, LBAs 1,001 to 1,150, reads as zeros instead of failing.
    EXPECT_EQ(raw(r, 1001), std::string(2352, '\0'));
    EXPECT_EQ(raw(r, 1150), std::string(2352, '\0'));
    EXPECT_EQ(user(r, 1100), std::string(2048, '\0'));
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(raw(r, 1151 + i), a2.substr(i * 2352, 2352)) << i;
    EXPECT_EQ(raw(r, 1157), a3.substr(0, 2352));
    EXPECT_EQ(raw(r, 1312), a3.substr(155 * 2352, 2352));

    // Inside track 2's pregap the position is still track 1's.
    uint8_t q[12];
    bool synth = false;
    ASSERT_TRUE(r.ReadSubChannelQ(1100, q, &synth));
    EXPECT_EQ(q[1], 0x01);
    EXPECT_EQ(q[0], 0x41);
    EXPECT_EQ(q[4], 0x14); // 1,100 frames after track 1's INDEX 01: 00:14:50
}

TEST(IsoReaderChd, ModeDecidesWhereUserDataIs) {
    TempDir dir;
    std::string m1(2 * 2352, '\0'), m2(2 * 2352, '\0');
    // The frames carry no sync pattern, so the type in the track metadata has to tell where user
    // data starts. The bytes at the two candidate offsets differ, by 8 * 7 = 56, so a wrong choice
    // is caught.
    for (size_t i = 0; i < m1.size(); ++i) m1[i] = m2[i] = char(i * 7);
    for (const char* type : {"MODE1", "MODE1_RAW", "MODE2", "MODE2_FORM1", "MODE2_FORM2", "MODE2_FORM_MIX",
                             "MODE2_RAW"}) {
        ChdWriterSpec spec;
        spec.tracks = {{type, m1, 0, false}};
        ISOReader r;
        ASSERT_TRUE(r.Open(write_chd(dir, spec))) << type;
        // A MODE1 frame has 12 sync and 4 header bytes before its user data; the MODE2 types have
        // 8 subheader bytes more.
        const size_t at = std::strncmp(type, "MODE1", 5) == 0 ? 16 : 24;
        EXPECT_EQ(user(r, 1), m1.substr(2352 + at, 2048)) << type;
        EXPECT_EQ(raw(r, 1), m1.substr(2352, 2352)) << type;
    }
}

TEST(IsoReaderChd, OldTrackTagsHaveNoPregap) {
    TempDir dir;
    ChdWriterSpec spec;
    spec.old_track_tags = true;
    spec.tracks = {{"MODE1_RAW", audio_frames(3, 1), 0, false}, {"AUDIO", audio_frames(2, 2), 0, false}};
    ISOReader r;
    ASSERT_TRUE(r.Open(write_chd(dir, spec)));
    EXPECT_EQ(r.TrackCount(), 2u);
    // The CHD pads track 1 from 3 to 4 frames, yet track 2 starts at LBA 3, because padding is not
    // part of the disc. LBA 4 is then the second frame of track 2.
    EXPECT_EQ(r.TrackStartLBA(2), 3u);
    EXPECT_EQ(r.TrackPregapLBA(2), 3u);
    EXPECT_EQ(raw(r, 4), audio_frames(2, 2).substr(2352, 2352));
}

TEST(IsoReaderChd, BadTrackMetadataFailsTheOpen) {
    const uint32_t cht2 = 0x43485432, chtr = 0x43485452;
    const std::string ok = "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:4 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, std::string>> items;
    };
    // The last row needs three tracks: 2 * 2,147,483,647 = 4,294,967,294 still fits in 32 bits,
    // and the third takes the sum past 2^32. The two short rows stop before fields that the text
    // for their tag must have.
    const Case cases[] = {
        {"no track", {{0x12345678, "x"}}},
        {"numbered from 2", {{cht2, "TRACK:2 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:4 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE "
                                    "POSTGAP:0"}}},
        {"gap in numbers", {{cht2, ok}, {cht2, "TRACK:3 TYPE:AUDIO SUBTYPE:NONE FRAMES:4 PREGAP:0 PGTYPE:MODE1 "
                                              "PGSUB:NONE POSTGAP:0"}}},
        {"no frames", {{cht2, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:0 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE "
                                "POSTGAP:0"}}},
        {"negative frames", {{cht2, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:-5 PREGAP:0 PGTYPE:MODE1 "
                                      "PGSUB:NONE POSTGAP:0"}}},
        {"unknown type", {{cht2, "TRACK:1 TYPE:MODE3 SUBTYPE:NONE FRAMES:4 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE "
                                   "POSTGAP:0"}}},
        {"short text", {{cht2, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:4"}}},
        {"short old text", {{chtr, "TRACK:1 TYPE:MODE2_RAW FRAMES:4"}}},
        {"frames past 2^32 LBAs", {{cht2, "TRACK:1 TYPE:AUDIO SUBTYPE:NONE FRAMES:2147483647 PREGAP:0 PGTYPE:MODE1 "
                                            "PGSUB:NONE POSTGAP:0"},
                                   {cht2, "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:2147483647 PREGAP:0 PGTYPE:MODE1 "
                                          "PGSUB:NONE POSTGAP:0"},
                                   {cht2, "TRACK:3 TYPE:AUDIO SUBTYPE:NONE FRAMES:2147483647 PREGAP:0 PGTYPE:MODE1 "
                                          "PGSUB:NONE POSTGAP:0"}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ChdWriterSpec spec;
        // The frames match a valid four-frame track; spec.metadata takes the place of the text the
        // writer would make, so the refusal comes from the metadata.
        spec.tracks = {{"MODE2_RAW", audio_frames(4, 1), 0, false}};
        spec.metadata = c.items;
        ISOReader r;
        EXPECT_FALSE(r.Open(write_chd(dir, spec))) << c.what;
        EXPECT_FALSE(r.IsOpen());
        EXPECT_EQ(r.GetSectorCount(), 0u);
    }
}

TEST(IsoReaderChd, DamagedFilesNeverReadOutOfBounds) {
    TempDir dir;
    // Metadata claiming more frames than the hunks hold: reads past the last
    // hunk fail, the others keep working.
    ChdWriterSpec spec;
    spec.codec = ChdWriterCodec::cdzl;
    // With eight frames to a hunk, nine frames need hunks 0 and 1. LBA 8 is the first of hunk 1,
    // and LBA 16 would be the first of hunk 2.
    const std::string frames = audio_frames(9, 5);
    spec.tracks = {{"MODE2_RAW", frames, 0, false}};
    spec.metadata = {{0x43485432, "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:100 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE "
                                  "POSTGAP:0"}};
    ISOReader r;
    ASSERT_TRUE(r.Open(write_chd(dir, spec)));
    EXPECT_EQ(r.GetSectorCount(), 100u);
    EXPECT_EQ(raw(r, 8), frames.substr(8 * 2352, 2352));
    EXPECT_EQ(raw(r, 16), "fail"); // hunk 2 does not exist
    EXPECT_EQ(user(r, 99), "fail");
    EXPECT_EQ(raw(r, 1), frames.substr(2352, 2352));

    // Not a CHD at all, a zero-length one, and a missing one: closed readers.
    write_file(dir.file("text.chd"), "this is not a disc image");
    write_file(dir.file("empty.chd"), "");
    for (const char* name : {"text.chd", "empty.chd", "missing.chd"}) {
        ISOReader bad;
        EXPECT_FALSE(bad.Open(dir.file(name))) << name;
        EXPECT_FALSE(bad.IsOpen());
        EXPECT_EQ(raw(bad, 0), "fail");
    }
    // Hunks that are not whole 2,448-byte frames.
    spec.codec = ChdWriterCodec::none;
    // The altered bytes go to sectors.chd, so disc.chd stays usable for the last open below.
    std::string bytes = read_file(write_chd(dir, spec));
    // Both sizes are big-endian: 0x4980 is 18,816, or eight units of 2,352 bytes, while the reader
    // needs 2,448, a frame with its 96 subchannel bytes.
    const uint8_t sizes[] = {0x00, 0x00, 0x49, 0x80, 0x00, 0x00, 0x09, 0x30}; // hunk 18,816, unit 2,352
    std::memcpy(bytes.data() + 56, sizes, sizeof sizes);
    write_file(dir.file("sectors.chd"), bytes);
    EXPECT_FALSE(r.Open(dir.file("sectors.chd")));
    EXPECT_FALSE(r.IsOpen());

    // A good open after a failed one on the same reader.
    ASSERT_FALSE(r.Open(dir.file("text.chd")));
    EXPECT_EQ(raw(r, 0), "fail");
    ASSERT_TRUE(r.Open(dir.file("disc.chd")));
    EXPECT_EQ(raw(r, 0), frames.substr(0, 2352));
}
