#include "disc/chd_file.h"

#include "tests/disc/disc_fixture.h"
#include "tools/discmaker/cd_sector.h"
#include "tools/discmaker/chd_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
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
    with("map past the end", 40, {0x7F}, ChdError::truncated);
    with("map checksum", size_t(map_offset) + 10, {0x12, 0x34}, ChdError::invalid_map);
    with("map bit length", size_t(map_offset), {0xFF, 0xFF}, ChdError::invalid_map);
    cases.push_back({"truncated map", good.substr(0, size_t(map_offset) + 18), ChdError::invalid_map});
    cases.push_back({"truncated header", good.substr(0, 100), ChdError::truncated});
    cases.push_back({"a few bytes that are no CHD", "MComp", ChdError::not_chd});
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

namespace {

// Everything the reader answers about a file: the open, each hunk, and the
// two track items of the metadata list.
struct ChdAnswers {
    ChdError open = ChdError::none;
    std::vector<ChdError> hunk_errors;
    std::vector<std::vector<uint8_t>> hunks;
    struct Item {
        ChdError error = ChdError::none;
        uint32_t length = 0;
        uint8_t flags = 0;
        std::string text;
        bool operator==(const Item&) const = default;
    } items[2];
};

ChdAnswers answers_of(const std::string& path) {
    ChdAnswers a;
    ChdFile* chd = nullptr;
    a.open = chd_open(path, ChdOpenMode::read, nullptr, &chd);
    if (a.open != ChdError::none) return a;
    const ChdHeader* h = chd_get_header(chd);
    for (uint32_t i = 0; i < h->hunk_count && i < 64; ++i) {
        std::vector<uint8_t> hunk(h->hunk_bytes);
        a.hunk_errors.push_back(chd_read(chd, i, hunk.data()));
        a.hunks.push_back(a.hunk_errors.back() == ChdError::none ? hunk : std::vector<uint8_t>());
    }
    for (uint32_t i = 0; i < 2; ++i) {
        char text[512] = {};
        ChdAnswers::Item& item = a.items[i];
        item.error = chd_get_metadata(chd, k_chd_tag_cht2, i, text, sizeof text, &item.length, nullptr, &item.flags);
        if (item.error == ChdError::none) item.text.assign(text, std::min<uint32_t>(item.length, sizeof text));
    }
    chd_close(chd);
    return a;
}

bool same_hunks(const ChdAnswers& a, const ChdAnswers& b) { return a.hunk_errors == b.hunk_errors && a.hunks == b.hunks; }

bool same_answers(const ChdAnswers& a, const ChdAnswers& b) {
    return a.open == b.open && same_hunks(a, b) && a.items[0] == b.items[0] && a.items[1] == b.items[1];
}

} // namespace

TEST(ChdFile, EveryDamagedByteOutsideTheHunksGetsItsAnswer) {
    // Every byte of the header, map and metadata flipped in turn, and what the
    // reader must answer for the field it lands in. Hunk data never comes back
    // wrong: a damaged header or map is refused, or changes nothing read.
    TempDir dir;
    ChdWriterSpec spec = two_track_spec(ChdWriterCodec::cdzl);
    spec.tracks[0].frames.resize(5 * 2352);
    const std::string good_path = write_chd(dir, spec);
    const std::string good = read_file(good_path);
    const ChdAnswers want = answers_of(good_path);
    ASSERT_EQ(want.open, ChdError::none);
    ASSERT_EQ(want.items[1].error, ChdError::none);
    const size_t map_offset = size_t(be64(good, 40));
    const size_t meta_offset = size_t(be64(good, 48));
    // The two metadata entries: tag, flags, 24-bit length, next offset, text.
    const size_t entry[2] = {meta_offset, size_t(be64(good, meta_offset + 8))};
    ASSERT_EQ(entry[1] + 16 + want.items[1].length, good.size());

    for (size_t at = 0; at < good.size(); ++at) {
        if (at == 124) at = map_offset; // skip the stored hunks
        const uint8_t flip = at % 2 ? 0x80 : 0x11;
        std::string bytes = good;
        bytes[at] = char(bytes[at] ^ flip);
        write_file(dir.file("bad.chd"), bytes);
        const ChdAnswers got = answers_of(dir.file("bad.chd"));
        SCOPED_TRACE(testing::Message() << "byte " << at);
        auto refused_or_unchanged = [&](std::initializer_list<ChdError> refusals) {
            if (got.open == ChdError::none) {
                EXPECT_TRUE(same_answers(got, want));
            } else {
                EXPECT_NE(std::find(refusals.begin(), refusals.end(), got.open), refusals.end()) << int(got.open);
            }
        };
        if (at < 12) {
            EXPECT_EQ(got.open, ChdError::not_chd); // tag and header length
        } else if (at < 16) {
            EXPECT_EQ(got.open, ChdError::unsupported_version);
        } else if (at < 32) {
            EXPECT_EQ(got.open, ChdError::unsupported_codec);
        } else if (at < 40 || (at >= 56 && at < 64)) {
            refused_or_unchanged({ChdError::invalid_header, ChdError::invalid_map}); // sizes and hunk count
        } else if (at < 48) {
            // Map offset: past the file's end, or inside it at no map.
            EXPECT_TRUE(got.open == ChdError::invalid_map || got.open == ChdError::truncated) << int(got.open);
        } else if (at < 56) {
            // Metadata offset: the hunks are untouched, the track items lost.
            ASSERT_EQ(got.open, ChdError::none);
            EXPECT_TRUE(same_hunks(got, want));
            EXPECT_NE(got.items[0].error, ChdError::none);
        } else if (at < 104) {
            EXPECT_TRUE(same_answers(got, want)); // data checksums, which the reader does not use
        } else if (at < 124) {
            EXPECT_EQ(got.open, ChdError::requires_parent);
        } else if (at < meta_offset) {
            refused_or_unchanged({ChdError::invalid_map}); // the map is checksummed
        } else {
            ASSERT_EQ(got.open, ChdError::none);
            EXPECT_TRUE(same_hunks(got, want));
            const int e = at >= entry[1] ? 1 : 0;
            const size_t in_entry = at - entry[e];
            ChdAnswers::Item item = want.items[e];
            if (in_entry < 4) {
                // No longer a track item: the second one moves up, or is missing.
                EXPECT_EQ(got.items[0], e == 0 ? want.items[1] : want.items[0]);
                EXPECT_EQ(got.items[1].error, ChdError::metadata_not_found);
                continue;
            }
            if (in_entry == 4) {
                item.flags = uint8_t(item.flags ^ flip);
            } else if (in_entry < 8) {
                // A length past the end of the file is refused; a shorter or
                // longer one that fits is what the item now holds.
                item.length = uint32_t(be64(bytes, entry[e]) & 0xFFFFFF);
                const size_t copied = std::min<size_t>(item.length, 512);
                if (entry[e] + 16 + copied > good.size()) item = {ChdError::invalid_metadata, 0, 0, ""};
                else item.text = bytes.substr(entry[e] + 16, copied);
            } else if (in_entry < 16) {
                // The link to the next item: what comes after it is lost.
                EXPECT_EQ(got.items[0], want.items[0]);
                if (e == 0) {
                    EXPECT_NE(got.items[1].error, ChdError::none);
                } else {
                    EXPECT_EQ(got.items[1], want.items[1]);
                }
                continue;
            } else {
                item.text[in_entry - 16] = char(item.text[in_entry - 16] ^ flip);
            }
            EXPECT_EQ(got.items[e], item);
            if (e == 1) {
                EXPECT_EQ(got.items[0], want.items[0]);
            }
        }
    }
}
