#include "tools/discmaker/cd_sector.h"

#include "disc/iso_reader.h"
#include "tests/disc/disc_fixture.h"
#include "tools/discmaker/disc_maker.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::vector<uint8_t> encode(uint32_t lba, const std::string& user, uint8_t submode = k_cd_submode_data) {
    std::vector<uint8_t> frame(k_cd_frame_bytes);
    cd_encode_mode2_form1(lba, reinterpret_cast<const uint8_t*>(user.data()), submode, frame.data());
    return frame;
}

} // namespace

TEST(CdSector, EncodedFramesPassTheIndependentCheck) {
    for (uint32_t lba : {0u, 1u, 16u, 4349u, 4350u, 333000u}) {
        for (uint32_t seed : {1u, 2u}) {
            const std::vector<uint8_t> frame = encode(lba, pattern_bytes(2048, seed + lba));
            EXPECT_EQ(mode2_form1_fault(frame.data(), lba), "") << "lba " << lba;
        }
    }
    const std::vector<uint8_t> zeros = encode(7, std::string(2048, '\0'));
    EXPECT_EQ(mode2_form1_fault(zeros.data(), 7), "");
}

TEST(CdSector, HeaderSubheaderAndUserDataPlaces) {
    const std::string user = pattern_bytes(2048, 9);
    const std::vector<uint8_t> frame = encode(4350, user, 0x89);
    const uint8_t header[] = {0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x89, 0x00, 0x00, 0x00, 0x89, 0x00};
    EXPECT_EQ(std::memcmp(frame.data() + 12, header, sizeof header), 0);
    EXPECT_EQ(std::memcmp(frame.data() + 24, user.data(), 2048), 0);
    const std::vector<uint8_t> first = encode(0, user);
    EXPECT_EQ(first[12], 0x00);
    EXPECT_EQ(first[13], 0x02);
    EXPECT_EQ(first[14], 0x00);
}

// The Form 1 encoder reads 2,048 bytes whatever the submode says: a Form 2
// bit is dropped (it read 2,324 bytes past a 2,048-byte block before).
TEST(CdSector, TheFormOneEncoderStaysFormOne) {
    const std::string user = pattern_bytes(2048, 5);
    const std::vector<uint8_t> frame = encode(30, user, 0x64);
    EXPECT_EQ(frame[18], 0x44);
    EXPECT_EQ(std::memcmp(frame.data() + 24, user.data(), 2048), 0);
    EXPECT_EQ(frame, encode(30, user, 0x44));
}

// Mode 2 leaves the header out of the parity: two frames that differ only in
// their address share EDC, P and Q.
TEST(CdSector, ParityIgnoresTheHeader) {
    const std::string user = pattern_bytes(2048, 3);
    const std::vector<uint8_t> a = encode(100, user), b = encode(101, user);
    EXPECT_EQ(std::memcmp(a.data() + 2072, b.data() + 2072, 2352 - 2072), 0);
}

TEST(CdSector, CheckCatchesDamage) {
    const std::vector<uint8_t> good = encode(20, pattern_bytes(2048, 4));
    const struct {
        size_t at;
        const char* fault;
    } cases[] = {{5, "sync"}, {14, "header"}, {22, "subheader"}, {1000, "edc"}, {2080, "p parity"}, {2300, "q parity"}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        bad[c.at] ^= 0x10;
        EXPECT_EQ(mode2_form1_fault(bad.data(), 20), c.fault) << c.at;
    }
}

// A stream of mixed sectors over a file of the image: each Form 1 record
// becomes a checked Form 1 frame, each Form 2 record a Form 2 frame with its
// 2,324 bytes and EDC; the sectors around the file stay as they were.
TEST(DiscMakerStream, RecordsBecomeForm1AndForm2SectorsOverTheFile) {
    TempDir dir;
    const std::string iso = make_fixture_iso(dir, {{"A.TXT", pattern_bytes(100, 1)},
                                                   {"MOVIE.STR", std::string(3 * 2048, 'x')},
                                                   {"Z.TXT", pattern_bytes(300, 2)}});
    ASSERT_FALSE(iso.empty());
    const std::string form2 = pattern_bytes(k_cd_form2_user_bytes, 7), data = pattern_bytes(2048, 8);
    std::string raw;
    auto record = [&](uint8_t submode, const std::string& user) {
        const char sub[4] = {1, 1, char(submode), 0};
        raw.append(sub, 4).append(sub, 4).append(user).append(2328 - user.size(), '\0');
    };
    record(0x48, data);
    record(0x64, form2);
    record(0x48, data);
    ASSERT_TRUE(write_file(dir.file("movie.raw"), raw));
    DiscMakerSpec spec;
    spec.iso_path = iso;
    spec.out_stem = dir.file("game");
    spec.streams = {{"MOVIE.STR", dir.file("movie.raw")}};
    std::string error;
    ASSERT_TRUE(discmaker_build(spec, &error)) << error;

    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(dir.file("game.cue")));
    PS1::ISOFileEntry movie;
    ASSERT_TRUE(reader.FindFile("MOVIE.STR", movie));
    std::vector<uint8_t> frame(k_cd_frame_bytes);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(reader.ReadRawSector(movie.lba + i, frame.data()));
        EXPECT_EQ(frame[16], 1) << "file";
        EXPECT_EQ(frame[17], 1) << "channel";
        if (i == 1) {
            EXPECT_EQ(mode2_form2_fault(frame.data(), movie.lba + i), "");
            EXPECT_EQ(std::memcmp(frame.data() + 24, form2.data(), form2.size()), 0);
        } else {
            EXPECT_EQ(mode2_form1_fault(frame.data(), movie.lba + i), "") << i;
            EXPECT_EQ(std::memcmp(frame.data() + 24, data.data(), 2048), 0);
        }
    }
    // The files on either side read as they were written.
    std::string z(300, '\0');
    EXPECT_EQ(reader.ReadFile("Z.TXT", reinterpret_cast<uint8_t*>(z.data()), z.size()), 300u);
    EXPECT_EQ(z, pattern_bytes(300, 2));
    ASSERT_TRUE(reader.ReadRawSector(movie.lba + 3, frame.data()));
    EXPECT_EQ(mode2_form1_fault(frame.data(), movie.lba + 3), "");

    // A raw file that does not fit its file is refused, naming both.
    raw.resize(2 * 2336);
    ASSERT_TRUE(write_file(dir.file("short.raw"), raw));
    spec.streams = {{"MOVIE.STR", dir.file("short.raw")}};
    EXPECT_FALSE(discmaker_build(spec, &error));
    EXPECT_NE(error.find("MOVIE.STR"), std::string::npos) << error;
    spec.streams = {{"NONE.STR", dir.file("movie.raw")}};
    EXPECT_FALSE(discmaker_build(spec, &error));
    EXPECT_EQ(error, "no file NONE.STR in " + iso);
}
