// The demo as the build ships it: its game.toml through the real loader, and
// its disc images (cue/bin and CHD) through the real disc readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "disc/disc_identity.h"
#include "disc/iso_reader.h"
#include "exec/ps1_exe_parser.h"
#include "guest/demo/demo_movie.h"
#include "tests/testkit/temp_dir.h"

namespace fs = std::filesystem;

TEST(DemoDisc, GameTomlLoadsWithTheDemosExecutableAndDisc) {
    const VandrelV4::GameConfig g = VandrelV4::load_game_config(DEMO_DIR "/game.toml");
    std::string why;
    auto exe = Vandrel::PS1ExeParser::parse_file(DEMO_EXE, why);
    ASSERT_TRUE(exe) << why;
    EXPECT_EQ(g.name, "Vandrel Demo");
    EXPECT_EQ(g.id, "VNDR-00001");
    EXPECT_EQ(g.exe_path, fs::path(DEMO_EXE));
    EXPECT_EQ(g.load_address, exe->header.load_address());
    EXPECT_EQ(g.entry_pc, exe->header.entry_pc());
    ASSERT_EQ(g.disc_paths.size(), 1u);
    EXPECT_EQ(g.disc_paths[0], fs::path(DEMO_DIR "/demo.cue"));
    EXPECT_EQ(g.seeds_path, fs::path(DEMO_SIDE));
    EXPECT_EQ(g.out_stem, "demo");
    EXPECT_FALSE(g.runtime.bios_hle);
    EXPECT_TRUE(g.runtime.hle_scheduler);
    EXPECT_EQ(g.runtime.disc_speed, "1x");
    EXPECT_TRUE(g.native_wide);
    EXPECT_TRUE(g.auto_ui_squash);
    EXPECT_TRUE(g.precise_nclip);
    EXPECT_EQ(g.cull_guard_pixels, 16);
    // Movie skipping writes into the demo's table of movie lengths.
    EXPECT_EQ(uint32_t(g.runtime.fmv_skip_total_table), DEMO_MOVIE_TOTALS_ADDR);
    EXPECT_EQ(uint32_t(g.runtime.fmv_skip_movie_id), DEMO_MOVIE_ID_ADDR);
}

// SYSTEM.CNF, the EXE under its serial and the logo, read back alike from the
// cue sheet and from the CHD; the boot serial names the game's id.
TEST(DemoDisc, BothImagesHoldTheBootFilesAndIdentifyAsTheGame) {
    const std::string exe = read_file(DEMO_EXE), logo = read_file(DEMO_LOGO_TXT);
    for (const char* image : {DEMO_DIR "/demo.cue", DEMO_DIR "/demo.chd"}) {
        SCOPED_TRACE(image);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(image));
        auto file = [&](const char* name) {
            std::string bytes(r.GetFileSize(name), '\0');
            bytes.resize(r.ReadFile(name, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()));
            return bytes;
        };
        EXPECT_EQ(file("SYSTEM.CNF"), read_file(DEMO_SYSTEM_CNF));
        EXPECT_EQ(file("MOVIE.STR").size(), read_file(DEMO_MOVIE_RAW).size() / 2336 * 2048);
        EXPECT_EQ(file("VNDR_000.01"), exe);
        EXPECT_EQ(file("LOGO.TXT"), logo);
        const VandrelV4::DiscIdentity id = VandrelV4::identify_disc(image, "VNDR-00001", 0, false, false, nullptr);
        EXPECT_TRUE(id.iso9660_found) << id.error;
        EXPECT_EQ(id.volume_id, "VANDREL_DEMO");
        EXPECT_EQ(id.boot_serial, "VNDR-00001");
    }
    // The CHD carries the very frames of the bin.
    PS1::ISOReader bin, chd;
    ASSERT_TRUE(bin.Open(DEMO_DIR "/demo.cue"));
    ASSERT_TRUE(chd.Open(DEMO_DIR "/demo.chd"));
    ASSERT_EQ(bin.GetSectorCount(), chd.GetSectorCount());
    std::vector<uint8_t> a(2352), b(2352);
    for (uint32_t lba = 0; lba < bin.GetSectorCount(); ++lba) {
        ASSERT_TRUE(bin.ReadRawSector(lba, a.data()));
        ASSERT_TRUE(chd.ReadRawSector(lba, b.data()));
        ASSERT_EQ(a, b) << "LBA " << lba;
    }
}

// The movie's sectors as the disc holds them: its Mode 2 sectors, Form 1 for
// the pictures and Form 2 real-time audio for the sound, with their
// subheaders; then the CD audio track in the cue sheet and in the CHD, after
// its two-second pregap, holding a tone in both channels.
TEST(DemoDisc, TheMovieStreamAndTheCdAudioTrackAreOnBothImages) {
    const std::string raw = read_file(DEMO_MOVIE_RAW);
    ASSERT_GT(raw.size(), 0u);
    for (const char* image : {DEMO_DIR "/demo.cue", DEMO_DIR "/demo.chd"}) {
        SCOPED_TRACE(image);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(image));
        PS1::ISOFileEntry movie;
        ASSERT_TRUE(r.FindFile("MOVIE.STR", movie));
        std::vector<uint8_t> frame(2352);
        int audio = 0;
        for (uint32_t i = 0; i < raw.size() / 2336; ++i) {
            ASSERT_TRUE(r.ReadRawSector(movie.lba + i, frame.data()));
            const char* record = raw.data() + i * 2336;
            ASSERT_EQ(std::memcmp(frame.data() + 16, record, 8), 0) << "subheader of sector " << i;
            const bool form2 = (frame[18] & 0x20) != 0;
            audio += form2 && (frame[18] & 0x44) == 0x44;
            EXPECT_EQ(std::memcmp(frame.data() + 24, record + 8, form2 ? 2324 : 2048), 0) << "sector " << i;
        }
        EXPECT_GT(audio, 0) << "real-time audio sectors";
        ASSERT_EQ(r.TrackCount(), 2u);
        EXPECT_FALSE(r.TrackIsAudio(1));
        ASSERT_TRUE(r.TrackIsAudio(2));
        EXPECT_EQ(r.TrackStartLBA(2) - r.TrackPregapLBA(2), 150u);
        // One second of sound, both channels alike, and silence after it.
        const uint32_t start = r.TrackStartLBA(2);
        EXPECT_EQ(r.GetSectorCount() - start, 75u);
        ASSERT_TRUE(r.ReadRawSector(start + 30, frame.data()));
        int16_t peak = 0;
        for (size_t i = 0; i < 2352; i += 4) {
            int16_t left, right;
            std::memcpy(&left, frame.data() + i, 2);
            std::memcpy(&right, frame.data() + i + 2, 2);
            EXPECT_EQ(left, right);
            peak = std::max<int16_t>(peak, left);
        }
        EXPECT_GT(peak, 10000);
    }
}
