/*
 * Checks how ISOReader finds, lists and reads the files of an ISO 9660 image. A parameterized
 * fixture builds one image and opens it as it is, as a raw Mode 2 disc and as raw Mode 1 frames,
 * so the same checks must hold whatever the sector layout. Further tests write directory records
 * byte by byte with HandIso, which allows broken lengths and extents, then save the image and open
 * it. Single records are also decoded straight from memory.
 */
#include "disc/iso_reader.h"

#include "tests/disc/disc_fixture.h"
#include "tools/discmaker/disc_maker.h"

#include <gtest/gtest.h>

#include <cstring>

using PS1::ISOFileEntry;
using PS1::ISOReader;

namespace {

// 5,000 and 7,000 bytes end inside a sector (904 bytes into the third, 856 into the fourth), so a
// read that returned whole sectors would show.
const DiscFiles k_files = {
    {"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"},
    {"MAIN.EXE", pattern_bytes(5000, 1)},
    {"DATA/FILE.BIN", pattern_bytes(7000, 2)},
    {"DATA/SUB/DEEP.BIN", "deep"},
};

std::string read_all(ISOReader& r, const std::string& path, size_t buffer_size) {
    // buffer_size caps the read, and the result is cut to the count ReadFile returns, so a refused
    // read comes back as an empty string.
    std::string s(buffer_size, '\0');
    s.resize(size_t(r.ReadFile(path, reinterpret_cast<uint8_t*>(s.data()), s.size())));
    return s;
}

// form_name uses the values as indexes into its list of names, so the two orders must agree.
enum class DiscForm { iso, mode2, mode1 };

// The same file system through a plain ISO image, through the raw Mode 2 disc
// that the disc maker builds from it, and through raw Mode 1 frames.
class Iso9660Fixture : public ::testing::TestWithParam<DiscForm> {
protected:
    void SetUp() override {
        const std::string iso = make_fixture_iso(dir, k_files, "MY DISC");
        ASSERT_FALSE(iso.empty());
        std::string path = iso;
        if (GetParam() == DiscForm::mode2) {
            DiscMakerSpec spec;
            spec.iso_path = iso;
            spec.out_stem = dir.file("game");
            std::string error;
            ASSERT_TRUE(discmaker_build(spec, &error)) << error;
            path = dir.file("game.cue");
        } else if (GetParam() == DiscForm::mode1) {
            path = dir.file("mode1.bin");
            ASSERT_TRUE(make_mode1_image(iso, path));
        }
        ASSERT_TRUE(reader.Open(path));
    }
    TempDir dir;
    ISOReader reader;
};

} // namespace

TEST_P(Iso9660Fixture, VolumeAndPathLookups) {
    EXPECT_EQ(reader.GetVolumeID(), "MYDISC");
    EXPECT_NE(reader.GetRootDirectory(), 0u);
    ISOFileEntry e;
    for (const char* found : {"SYSTEM.CNF", "system.cnf", "/SYSTEM.CNF", "\\SYSTEM.CNF", "DATA/FILE.BIN",
                              "data/file.bin", "DATA\\FILE.BIN", "DATA/SUB"})
        EXPECT_TRUE(reader.FindFile(found, e)) << found;
    // The version suffix is not part of a name, and a path reaches one folder below the root:
    // DATA/SUB is found, a file inside it is not.
    for (const char* missing : {"SYSTEM.CNF;1", "DATA/SUB/DEEP.BIN", "DATA\\SUB\\DEEP.BIN", "NOPE.BIN", "SUB/DEEP.BIN"})
        EXPECT_FALSE(reader.FindFile(missing, e)) << missing;
    ASSERT_TRUE(reader.FindFile("DATA", e));
    EXPECT_TRUE(e.is_dir);
    EXPECT_EQ(e.name, "DATA");
    ASSERT_TRUE(reader.FindFile("MAIN.EXE", e));
    EXPECT_FALSE(e.is_dir);
    EXPECT_EQ(e.size, 5000u);
}

TEST_P(Iso9660Fixture, FilesReadByteForByte) {
    EXPECT_EQ(read_all(reader, "MAIN.EXE", 8192), k_files.at("MAIN.EXE"));
    EXPECT_EQ(read_all(reader, "DATA/FILE.BIN", 7000), k_files.at("DATA/FILE.BIN"));
    EXPECT_EQ(read_all(reader, "DATA/FILE.BIN", 2049), k_files.at("DATA/FILE.BIN").substr(0, 2049));
    EXPECT_EQ(read_all(reader, "SYSTEM.CNF", 100), k_files.at("SYSTEM.CNF"));
    EXPECT_EQ(reader.GetFileSize("DATA/FILE.BIN"), 7000u);
    EXPECT_EQ(reader.GetFileSize("NOPE"), 0u);
    EXPECT_EQ(reader.ReadFile("MAIN.EXE", nullptr, 10), 0u);
    EXPECT_EQ(read_all(reader, "NOPE", 10), "");
}

static std::string form_name(const ::testing::TestParamInfo<DiscForm>& info) {
    const char* const names[] = {"iso", "mode2", "mode1"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(IsoAndRawDiscs, Iso9660Fixture,
                         ::testing::Values(DiscForm::iso, DiscForm::mode2, DiscForm::mode1), form_name);

TEST(Iso9660Listing, RootSpanningSectors) {
    TempDir dir;
    DiscFiles files;
    for (int i = 0; i < 80; ++i) files["FILE" + std::to_string(i) + ".DAT"] = std::to_string(i);
    ISOReader r;
    ASSERT_TRUE(r.Open(make_fixture_iso(dir, files)));
    // The upper 32 bits are the root directory's length. Eighty records of at least 33 + 9 = 42
    // bytes come to 3,360, more than one sector holds.
    EXPECT_GT(r.GetRootDirectory() >> 32, 2048u);
    EXPECT_EQ(r.ListFiles("").size(), 80u);
    for (int i = 0; i < 80; ++i) EXPECT_EQ(read_all(r, "FILE" + std::to_string(i) + ".DAT", 16), std::to_string(i));
}

// Hand-made 2,048-byte images: layouts xorriso does not produce, and damaged
// or hostile directories.
namespace {

struct HandIso {
    // 24 zeroed sectors: the descriptor goes into 16, and the tests put their directories into 20
    // to 23. sector() does no range check, so lba must stay below 24.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(24) * 2048, 0);

    uint8_t* sector(uint32_t lba) { return bytes.data() + size_t(lba) * 2048; }

    void set_pvd(uint32_t root_lba, uint32_t root_length, const char* volume = "HAND") {
        uint8_t* p = sector(16);
        p[0] = 1;
        std::memcpy(p + 1, "CD001", 5);
        p[6] = 1;
        std::memset(p + 40, ' ', 32);
        std::memcpy(p + 40, volume, std::strlen(volume));
        put_record(p + 156, root_lba, root_length, 0x02, std::string(1, '\0'));
    }

    // A directory record; returns its length.
    static size_t put_record(uint8_t* at, uint32_t lba, uint32_t size, uint8_t flags, const std::string& id) {
        // An even identifier gets a pad byte so that the length is even: "SUB" gives 36,
        // "NEXT.BIN;1" gives 33 + 10 + 1 = 44.
        const size_t length = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
        at[0] = uint8_t(length);
        // Just the little-endian half of each both-endian number is written; the big-endian half
        // at 6 and 14 keeps what was there, so these tests need a reader that does not depend on
        // it.
        for (int i = 0; i < 4; ++i) {
            at[2 + i] = uint8_t(lba >> (8 * i));
            at[10 + i] = uint8_t(size >> (8 * i));
        }
        at[25] = flags;
        at[32] = uint8_t(id.size());
        std::memcpy(at + 33, id.data(), id.size());
        return length;
    }

    std::string save(const TempDir& dir) {
        const std::string path = dir.file("hand.iso");
        write_file(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
};

std::vector<std::string> names(const std::vector<ISOFileEntry>& entries) {
    std::vector<std::string> out;
    for (const ISOFileEntry& e : entries) out.push_back(e.name);
    return out;
}

using Names = std::vector<std::string>;

} // namespace

TEST(Iso9660Listing, RecordsAcrossSectorsAndSpecialNames) {
    TempDir dir;
    HandIso iso;
    iso.set_pvd(20, 3 * 2048, "MY DISC ");
    uint8_t* s0 = iso.sector(20);
    size_t at = 0;
    // Identifiers 0 and 1 stand for the directory itself and its parent; the listing below must
    // leave both out.
    at += HandIso::put_record(s0 + at, 20, 3 * 2048, 0x02, std::string(1, '\0'));
    at += HandIso::put_record(s0 + at, 20, 3 * 2048, 0x02, std::string(1, '\x01'));
    at += HandIso::put_record(s0 + at, 23, 0, 0x02, "SUB");
    HandIso::put_record(s0 + at, 22, 5, 0, "A;1");
    // The rest of sector 20 is padding; sector 21 goes on; sector 22 begins
    // with a zero byte and ends the listing.
    HandIso::put_record(iso.sector(21), 22, 5, 0, "NEXT.BIN;1");
    HandIso::put_record(iso.sector(22) + 40, 22, 5, 0, "HIDDEN.BIN;1");
    HandIso::put_record(iso.sector(23), 22, 5, 0, "INSUB.BIN;1");
    ISOReader r;
    ASSERT_TRUE(r.Open(iso.save(dir)));
    EXPECT_EQ(r.GetVolumeID(), "MYDISC");
    EXPECT_EQ(names(r.ListFiles("")), (Names{"SUB", "A", "NEXT.BIN"}));
    // A subdirectory recorded with length 0 is read as one sector.
    EXPECT_EQ(names(r.ListFiles("sub")), Names{"INSUB.BIN"});
    EXPECT_EQ(names(r.ListFiles("A")), Names{});
    ISOFileEntry e;
    EXPECT_TRUE(r.FindFile("a", e));
}

TEST(Iso9660Listing, HostileDirectoriesAreRefusedCleanly) {
    TempDir dir;
    ISOReader r;
    {
        // Root length far beyond the image.
        HandIso iso;
        // The image has 49,152 bytes. Though X.BIN in sector 20 could be read, a length the image
        // cannot hold gives an empty listing and not a partial one.
        iso.set_pvd(20, 0xFFFFF000u);
        HandIso::put_record(iso.sector(20), 22, 5, 0, "X.BIN;1");
        ASSERT_TRUE(r.Open(iso.save(dir)));
        EXPECT_TRUE(r.ListFiles("").empty());
        EXPECT_TRUE(r.ListFilesByLBA(20, 0xFFFFFFFFu).empty());
        EXPECT_TRUE(r.ListFilesByLBA(0xFFFFFFFFu, 2048).empty());
    }
    {
        // Root extent outside the image.
        HandIso iso;
        iso.set_pvd(5000, 2048);
        ASSERT_TRUE(r.Open(iso.save(dir)));
        EXPECT_TRUE(r.ListFiles("").empty());
    }
    {
        // Names running past their record, one of them in the record that
        // ends the directory's buffer: those records are dropped, their
        // neighbours kept.
        HandIso iso;
        iso.set_pvd(20, 2048);
        uint8_t* s = iso.sector(20);
        size_t at = HandIso::put_record(s, 22, 5, 0, "GOOD.BIN;1");
        const size_t bad = HandIso::put_record(s + at, 22, 5, 0, "BAD.BIN;1");
        // The identifier now claims to end at 33 + 200 = 233 in a record of 42 bytes. The length
        // byte stays right, so the walk can step over to AFTER.BIN.
        s[at + 32] = 200;
        at += bad;
        at += HandIso::put_record(s + at, 22, 5, 0, "AFTER.BIN;1");
        size_t fillers = 0;
        while (2048 - at > 100) at += HandIso::put_record(s + at, 22, 5, 0, "F" + std::to_string(fillers++) + ";1");
        HandIso::put_record(s + at, 22, 5, 0, "LAST");
        // After 44 + 42 + 44 bytes and 48 fillers of 38, at is 1,954, so the last record is
        // stretched to 94 bytes and ends exactly with the sector. Its identifier of 255 would run
        // past the buffer.
        s[at] = uint8_t(2048 - at);
        s[at + 32] = 255;
        ASSERT_TRUE(r.Open(iso.save(dir)));
        const Names listed = names(r.ListFiles(""));
        ASSERT_EQ(listed.size(), 2 + fillers);
        EXPECT_EQ(listed[0], "GOOD.BIN");
        EXPECT_EQ(listed[1], "AFTER.BIN");
        EXPECT_EQ(listed.back(), "F" + std::to_string(fillers - 1));
    }
}

TEST(Iso9660Records, DecodingRules) {
    ISOReader r;
    uint8_t rec[64] = {};
    ISOFileEntry e;
    e.name = "keep";
    HandIso::put_record(rec, 7, 9, 0x02, "");
    // 32 is less than the 33 fixed bytes of a record, so it is refused before a field is taken,
    // unlike the next one, which is long enough but has no identifier.
    rec[0] = 32;
    EXPECT_FALSE(r.ParseDirectoryRecord(rec, e));
    EXPECT_EQ(e.name, "keep");
    EXPECT_EQ(e.lba, 0u);
    HandIso::put_record(rec, 7, 9, 0x02, "");
    EXPECT_FALSE(r.ParseDirectoryRecord(rec, e)); // no identifier, fields taken
    EXPECT_EQ(e.lba, 7u);
    EXPECT_TRUE(e.is_dir);
    // e still has is_dir set from the record before, so the flag has to be written for files too.
    HandIso::put_record(rec, 7, 9, 0x00, "README.TXT;1");
    ASSERT_TRUE(r.ParseDirectoryRecord(rec, e));
    EXPECT_EQ(e.name, "README.TXT");
    EXPECT_EQ(e.size, 9u);
    EXPECT_FALSE(e.is_dir);
    const uint8_t both_endian[8] = {0x78, 0x56, 0x34, 0x12, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(r.Read733(both_endian), 0x12345678u);
}

TEST(Iso9660Records, ImageWithoutVolumeDescriptorStillOpens) {
    TempDir dir;
    HandIso iso;
    ISOReader r;
    ASSERT_TRUE(r.Open(iso.save(dir)));
    EXPECT_EQ(r.GetVolumeID(), "");
    // 0 means that no root directory was found; lookups then fail, but opening does not.
    EXPECT_EQ(r.GetRootDirectory(), 0u);
    ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
}
