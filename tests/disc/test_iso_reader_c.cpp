/*
 * Checks the C functions over the disc reader, which work on an opaque handle that iso_open gives
 * and iso_close takes back. A successful sector read ends in the installed sector hook; here that
 * is the fake mod runtime, which logs its calls to the spy and runs the callback a test gives it.
 * The tests read the log back to see which reads were patched, and with which LBA, raw flag and
 * length.
 */
#include "disc/iso_reader_c.h"

#include "disc/disc_sector_hook.h"
#include "mods/mod_runtime_hooks.h"
#include "tests/disc/disc_fixture.h"
#include "tests/testkit/fakes.h"
#include "tests/testkit/spy.h"
#include "tools/discmaker/cd_sector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Marks the buffer as a mod's sector edit would.
void mark_sector(uint32_t, int, uint8_t* buf, int len) { buf[len - 1] = 0xAB; }

struct PatchCall {
    uint64_t lba, raw, len;
    bool operator==(const PatchCall&) const = default;
};

// The fake mod runtime stands in the sector slot, as the start-up puts the
// real one there.
const bool s_hooked = (disc_set_sector_hook(mod_runtime_patch_disc_sector), true);

std::vector<PatchCall> patch_calls() {
    std::vector<PatchCall> out;
    // Argument 2 is the buffer in the hook's signature and is left out, because no test can
    // predict its address. The exact comparisons below need a spy log that is empty when a test
    // starts.
    for (const SpyCall& c : spy_log())
        if (c.fn == "mod_runtime_patch_disc_sector") out.push_back({c.a[0], c.a[1], c.a[3]});
    return out;
}

} // namespace

namespace {

std::string raw_image(uint32_t frames) {
    std::string out(size_t(frames) * 2352, '\0');
    for (uint32_t i = 0; i < frames; ++i) {
        const std::string user = pattern_bytes(2048, i);
        cd_encode_mode2_form1(i, reinterpret_cast<const uint8_t*>(user.data()), k_cd_submode_data,
                              reinterpret_cast<uint8_t*>(out.data()) + size_t(i) * 2352);
    }
    return out;
}

} // namespace

TEST(IsoC, NullReaderAnswers) {
    uint8_t buf[2352] = {};
    // A preset that is neither 0 nor 1, so a refused read can be seen to leave the flag alone.
    int32_t flag = 7;
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf), 0);
    EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, 2352), 0);
    EXPECT_EQ(iso_read_subq(nullptr, 0, buf, 12, &flag), 0);
    EXPECT_EQ(flag, 7);
    iso_close(nullptr);
    EXPECT_EQ(iso_open("/nonexistent/disc.bin"), nullptr);
    EXPECT_EQ(iso_open(nullptr), nullptr);
    EXPECT_TRUE(patch_calls().empty());
}

TEST(IsoC, ReadsPassThroughThePatchHookOnlyOnSuccess) {
    TempDir dir;
    const std::string image = raw_image(3);
    write_file(dir.file("game.bin"), image);
    fake_mods().on_patch_disc_sector = mark_sector;
    void* r = iso_open(dir.file("game.bin").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(iso_sector_count(r), 3u);
    EXPECT_EQ(iso_track_count(r), 1);

    std::vector<uint8_t> buf(4000, 0x11);
    ASSERT_EQ(iso_read_sector(r, 1, buf.data()), 1);
    // User data starts 24 bytes into a frame, after 12 sync, 4 header and 8 subheader bytes. Only
    // 2,047 bytes are compared, as the hook has changed the last one.
    EXPECT_EQ(std::memcmp(buf.data(), image.data() + 2352 + 24, 2047), 0);
    EXPECT_EQ(buf[2047], 0xAB);

    std::fill(buf.begin(), buf.end(), 0x11);
    // One byte short of a frame is refused with the buffer untouched. With room for 4,000 bytes
    // just 2,352 are written, so byte 2,352 keeps its filler.
    EXPECT_EQ(iso_read_raw_sector(r, 2, buf.data(), 2351), 0);
    EXPECT_EQ(buf[0], 0x11);
    ASSERT_EQ(iso_read_raw_sector(r, 2, buf.data(), 4000), 1);
    EXPECT_EQ(std::memcmp(buf.data(), image.data() + 2 * 2352, 2351), 0);
    EXPECT_EQ(buf[2351], 0xAB);
    EXPECT_EQ(buf[2352], 0x11);

    // Failed reads are never patched.
    EXPECT_EQ(iso_read_sector(r, 3, buf.data()), 0);
    EXPECT_EQ(iso_read_sector(r, -1, buf.data()), 0);
    EXPECT_EQ(iso_read_raw_sector(r, -5, buf.data(), 2352), 0);
    // The hook gets the sector's own length, 2,352, and not the 4,000 that the caller offered.
    EXPECT_EQ(patch_calls(), (std::vector<PatchCall>{{1, 0, 2048}, {2, 1, 2352}}));

    int32_t flag = 7;
    EXPECT_EQ(iso_read_subq(r, 0, buf.data(), 11, &flag), 0);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(iso_read_subq(r, 0, buf.data(), 12, nullptr), 0);
    ASSERT_EQ(iso_read_subq(r, 0, buf.data(), 12, &flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(buf[0], 0x41);
    // A position read does not go through the sector hook, so the log still holds the two earlier
    // calls.
    EXPECT_EQ(patch_calls().size(), 2u);
    iso_close(r);
}

TEST(IsoC, TrackQueries) {
    TempDir dir;
    write_file(dir.file("a.bin"), raw_image(10));
    write_file(dir.file("b.bin"), std::string(20 * 2352, '\0'));
    // b.bin follows the 10 frames of a.bin, so track 2's pregap starts at LBA 10 and its INDEX 01,
    // five frames in, at 15.
    write_file(dir.file("game.cue"),
               "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
               "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:05\n");
    void* r = iso_open(dir.file("game.cue").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(iso_track_count(r), 2);
    EXPECT_EQ(iso_sector_count(r), 30u);
    EXPECT_EQ(iso_track_start_lba(r, 2), 15u);
    EXPECT_EQ(iso_track_pregap_lba(r, 2), 10u);
    EXPECT_EQ(iso_track_is_audio(r, 2), 1);
    EXPECT_EQ(iso_track_is_audio(r, 1), 0);
    EXPECT_EQ(iso_track_start_lba(r, 9), 0u);
    iso_close(r);
}
