#include "disc/chd_file.h"

#include "tests/disc/disc_fixture.h"
#include "tools/discmaker/cd_sector.h"
#include "tools/discmaker/chd_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t k_hunk = 8 * 2448;

// Mode 2 Form 1 frames with valid parity: the writer strips and flags them.
std::string data_frames(uint32_t count) {
    std::string out(size_t(count) * 2352, '\0');
    for (uint32_t i = 0; i < count; ++i)
        cd_encode_mode2_form1(i, reinterpret_cast<const uint8_t*>(pattern_bytes(2048, i).data()), k_cd_submode_data,
                              reinterpret_cast<uint8_t*>(out.data()) + size_t(i) * 2352);
    return out;
}

// 20 data frames (hunks 0..2) and 30 silent audio frames: silent hunks
// repeat, so the map holds self references and runs.
ChdWriterSpec two_track_spec(ChdWriterCodec codec) {
    ChdWriterSpec spec;
    spec.codec = codec;
    spec.tracks.push_back(ChdWriterTrack{"MODE2_RAW", data_frames(20), 0, false});
    spec.tracks.push_back(ChdWriterTrack{"AUDIO", std::string(30 * 2352, '\0'), 0, false});
    return spec;
}

std::string write_chd(const TempDir& dir, const ChdWriterSpec& spec, const char* name = "disc.chd") {
    std::string error;
    EXPECT_TRUE(chd_write(dir.file(name), spec, &error)) << error;
    return dir.file(name);
}

ChdError open_error(const std::string& path) {
    ChdFile* chd = nullptr;
    const ChdError err = chd_open(path, ChdOpenMode::read, nullptr, &chd);
    EXPECT_EQ(chd == nullptr, err != ChdError::none);
    chd_close(chd);
    return err;
}

void patch(std::string& bytes, size_t at, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) bytes[at++] = char(v);
}

uint64_t be64(const std::string& b, size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

} // namespace

TEST(ChdFile, HeaderMetadataAndHunksOfEveryCodec) {
    for (ChdWriterCodec codec : {ChdWriterCodec::none, ChdWriterCodec::cdzl, ChdWriterCodec::cdlz,
                                 ChdWriterCodec::cdzs, ChdWriterCodec::cdfl}) {
        SCOPED_TRACE(int(codec));
        TempDir dir;
        const ChdWriterSpec spec = two_track_spec(codec);
        ChdFile* chd = nullptr;
        ASSERT_EQ(chd_open(write_chd(dir, spec), ChdOpenMode::read, nullptr, &chd), ChdError::none);
        const ChdHeader* h = chd_get_header(chd);
        EXPECT_EQ(h->version, 5u);
        EXPECT_EQ(h->hunk_bytes, k_hunk);
        EXPECT_EQ(h->unit_bytes, 2448u);
        EXPECT_EQ(h->hunk_count, 7u); // 20 + 32 frames (tracks padded to 4)
        EXPECT_EQ(h->logical_bytes, 52u * 2448);

        std::vector<uint8_t> hunk(k_hunk);
        for (uint32_t i = 0; i < h->hunk_count; ++i) {
            ASSERT_EQ(chd_read(chd, i, hunk.data()), ChdError::none) << i;
            for (uint32_t f = 0; f < 8; ++f) {
                const uint32_t frame = i * 8 + f;
                std::string want(2448, '\0');
                if (frame < 20) want.replace(0, 2352, spec.tracks[0].frames.substr(size_t(frame) * 2352, 2352));
                ASSERT_EQ(std::memcmp(&hunk[size_t(f) * 2448], want.data(), 2448), 0) << "frame " << frame;
            }
        }
        EXPECT_EQ(chd_read(chd, h->hunk_count, hunk.data()), ChdError::hunk_out_of_range);

        char text[8] = {};
        uint32_t length = 0, tag = 0;
        ASSERT_EQ(chd_get_metadata(chd, k_chd_tag_cht2, 1, text, sizeof text - 1, &length, &tag, nullptr),
                  ChdError::none);
        EXPECT_STREQ(text, "TRACK:2");
        EXPECT_EQ(tag, k_chd_tag_cht2);
        EXPECT_GT(length, 40u); // the whole item's length, not the part copied
        EXPECT_EQ(chd_get_metadata(chd, k_chd_tag_cht2, 2, text, 7, &length, nullptr, nullptr),
                  ChdError::metadata_not_found);
        EXPECT_EQ(chd_get_metadata(chd, k_chd_tag_chtr, 0, text, 7, &length, nullptr, nullptr),
                  ChdError::metadata_not_found);
        chd_close(chd);
    }
}

TEST(ChdFile, CodecsStripAndRebuildSyncAndParity) {
    // The first hunk's flag byte says all 8 frames went in without sync and
    // parity; they still read back whole (checked above), so the reader
    // rebuilt them. FLAC keeps every byte and has no flags.
    for (ChdWriterCodec codec : {ChdWriterCodec::cdzl, ChdWriterCodec::cdlz, ChdWriterCodec::cdzs}) {
        TempDir dir;
        const std::string bytes = read_file(write_chd(dir, two_track_spec(codec)));
        EXPECT_EQ(uint8_t(bytes[124]), 0xFF) << int(codec);
    }
}

TEST(ChdFile, OpenRefusesDamagedHeaders) {
    TempDir dir;
    const std::string good = read_file(write_chd(dir, two_track_spec(ChdWriterCodec::cdzl)));
    const uint64_t map_offset = be64(good, 40);
    struct Case {
        const char* what;
        std::string bytes;
        ChdError want;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, size_t at, std::initializer_list<uint8_t> v, ChdError want) {
        std::string b = good;
        patch(b, at, v);
        cases.push_back({what, b, want});
    };
    with("magic", 0, {'X'}, ChdError::not_chd);
    with("version 4", 12, {0, 0, 0, 4}, ChdError::unsupported_version);
    with("header length", 8, {0, 0, 0, 120}, ChdError::not_chd);
    with("parent checksum", 110, {1}, ChdError::requires_parent);
    with("unknown codec", 16, {'z', 'z', 'z', 'z'}, ChdError::unsupported_codec);
    with("zero hunk size", 56, {0, 0, 0, 0}, ChdError::invalid_header);
    with("hunk size not whole units", 56, {0, 0, 0x4C, 0x81}, ChdError::invalid_header);
    with("huge logical size", 32, {0, 0, 0x10}, ChdError::invalid_header);
    with("map past the end", 40, {0x7F}, ChdError::invalid_map);
    with("map checksum", size_t(map_offset) + 10, {0x12, 0x34}, ChdError::invalid_map);
    with("map bit length", size_t(map_offset), {0xFF, 0xFF}, ChdError::invalid_map);
    cases.push_back({"truncated map", good.substr(0, size_t(map_offset) + 18), ChdError::invalid_map});
    cases.push_back({"truncated header", good.substr(0, 100), ChdError::not_chd});
    cases.push_back({"empty", "", ChdError::not_chd});
    for (const Case& c : cases) {
        write_file(dir.file("bad.chd"), c.bytes);
        EXPECT_EQ(open_error(dir.file("bad.chd")), c.want) << c.what;
    }
    EXPECT_EQ(open_error(dir.file("missing.chd")), ChdError::file_not_found);
    EXPECT_EQ(open_error(dir.path()), ChdError::file_not_found);
}

TEST(ChdFile, DamagedHunksFailAloneAndClearly) {
    TempDir dir;
    // Compressed: damage the last stored hunk (just before the map); hunk 0
    // still reads, the damaged one fails its codec or its checksum.
    std::string bytes = read_file(write_chd(dir, two_track_spec(ChdWriterCodec::cdzs)));
    std::string plain = read_file(write_chd(dir, two_track_spec(ChdWriterCodec::none), "plain.chd"));
    const uint64_t map_offset = be64(bytes, 40);
    for (uint64_t i = map_offset - 24; i < map_offset - 8; ++i) bytes[size_t(i)] = char(~bytes[size_t(i)]);
    write_file(dir.file("disc.chd"), bytes);
    ChdFile* chd = nullptr;
    ASSERT_EQ(chd_open(dir.file("disc.chd"), ChdOpenMode::read, nullptr, &chd), ChdError::none);
    std::vector<uint8_t> hunk(k_hunk);
    int failed = 0;
    for (uint32_t i = 0; i < chd_get_header(chd)->hunk_count; ++i) {
        const ChdError err = chd_read(chd, i, hunk.data());
        if (err != ChdError::none) {
            EXPECT_EQ(err, ChdError::decompression_error);
            ++failed;
        }
    }
    EXPECT_GE(failed, 1);
    EXPECT_EQ(chd_read(chd, 0, hunk.data()), ChdError::none);
    chd_close(chd);

    // Uncompressed: a map entry pointing past the end of the file.
    const uint64_t plain_map = be64(plain, 40);
    patch(plain, size_t(plain_map), {0x00, 0x10, 0x00, 0x00});
    write_file(dir.file("plain.chd"), plain);
    ASSERT_EQ(chd_open(dir.file("plain.chd"), ChdOpenMode::read, nullptr, &chd), ChdError::none);
    EXPECT_EQ(chd_read(chd, 0, hunk.data()), ChdError::read_error);
    EXPECT_EQ(chd_read(chd, 1, hunk.data()), ChdError::none);
    EXPECT_EQ(chd_read(chd, 1, nullptr), ChdError::invalid_parameter);
    chd_close(chd);
    EXPECT_STREQ(chd_error_string(ChdError::read_error), "the CHD file ends inside a hunk");
}

TEST(ChdFile, AnyDamagedByteOutsideTheHunksIsHandled) {
    // Every byte of the header, map and metadata flipped in turn: the file
    // opens or not, and every read either succeeds or fails, without reading
    // out of bounds (run under the sanitizers).
    TempDir dir;
    ChdWriterSpec spec = two_track_spec(ChdWriterCodec::cdzl);
    spec.tracks[0].frames.resize(5 * 2352);
    const std::string good = read_file(write_chd(dir, spec));
    const size_t map_offset = size_t(be64(good, 40));
    for (size_t at = 0; at < good.size(); ++at) {
        if (at == 124) at = map_offset; // skip the stored hunks
        std::string bytes = good;
        bytes[at] = char(bytes[at] ^ (at % 2 ? 0x80 : 0x11));
        write_file(dir.file("bad.chd"), bytes);
        ChdFile* chd = nullptr;
        if (chd_open(dir.file("bad.chd"), ChdOpenMode::read, nullptr, &chd) != ChdError::none) continue;
        const uint32_t hunks = chd_get_header(chd)->hunk_count;
        std::vector<uint8_t> hunk(chd_get_header(chd)->hunk_bytes);
        for (uint32_t i = 0; i < hunks && i < 64; ++i) chd_read(chd, i, hunk.data());
        char text[256];
        uint32_t length = 0;
        for (uint32_t i = 0; i < 4; ++i) chd_get_metadata(chd, k_chd_tag_cht2, i, text, 255, &length, nullptr, nullptr);
        chd_close(chd);
    }
}
