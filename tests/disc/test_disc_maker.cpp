/*
 * Runs the disc maker program as a child process and reads its output back through ISOReader, so
 * both the exit status and the finished disc are checked. MadeDisc writes the inputs into its own
 * temporary folder, runs the tool and records how many data sectors came out. check_disc places
 * the audio tracks by offsets from that count, so make has to run first. Separate track files, one
 * file for the whole disc and CHD output are all made from the same inputs.
 */
#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"

#include "tests/disc/disc_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;
using PS1::ISOReader;

namespace {

// Returns the tool's exit status, or -1 when it could not be started or did not exit by itself, so
// death by a signal cannot pass for the tool's own 1 or 2.
int run_mkdisc(std::vector<std::string> args) {
    args.insert(args.begin(), VANDREL_MKDISC_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A disc with a data track and two audio tracks: track 2 with the default
// two-second pregap, track 3 without one.
struct MadeDisc {
    TempDir dir;
    std::string pcm2 = pattern_bytes(3 * 2352 + 100, 20);
    std::string pcm3 = pattern_bytes(2 * 2352, 30);
    std::string exe = pattern_bytes(9000, 40);
    uint32_t data_sectors = 0;

    int make(bool single_file, const std::vector<std::string>& extra = {}) {
        fs::create_directories(dir.file("root"));
        write_file(dir.file("root/MAIN.EXE"), exe);
        write_file(dir.file("t2.pcm"), pcm2);
        write_file(dir.file("t3.pcm"), pcm3);
        // --pregap stands before the --audio it applies to: track 2 has no such option and gets
        // the default, track 3 gets 0.
        std::vector<std::string> args = {"--out", dir.file("game"), "--from-dir", dir.file("root"), "--volume-id",
                                         "DEMO", "--audio", dir.file("t2.pcm"), "--pregap", "0", "--audio",
                                         dir.file("t3.pcm")};
        if (single_file) args.push_back("--single-file");
        args.insert(args.end(), extra.begin(), extra.end());
        const int status = run_mkdisc(args);
        // file_size throws when the tool leaves no game.iso, so a run that fails that early ends
        // the test here and not at the status check.
        data_sectors = uint32_t(fs::file_size(dir.file("game.iso")) / 2048);
        return status;
    }
};

std::string raw_frame(ISOReader& r, uint32_t lba) {
    std::string s(2352, '\0');
    return r.ReadRawSector(lba, reinterpret_cast<uint8_t*>(s.data())) ? s : "";
}

void check_disc(MadeDisc& d, size_t file_count) {
    const VandrelV4::CueSheet sheet = VandrelV4::parse_cue_sheet(d.dir.file("game.cue"));
    EXPECT_TRUE(sheet.usable());
    EXPECT_EQ(sheet.files.size(), file_count);

    ISOReader r;
    ASSERT_TRUE(r.Open(d.dir.file("game.cue")));
    const uint32_t n = d.data_sectors;
    ASSERT_GT(n, 16u);
    EXPECT_EQ(r.GetVolumeID(), "DEMO");
    EXPECT_EQ(r.TrackCount(), 3u);
    // With n data sectors, track 2's pregap is n to n+149, its four audio sectors n+150 to n+153,
    // and track 3's two sectors n+154 and n+155, which makes n+156 in all.
    EXPECT_EQ(r.TrackPregapLBA(2), n);
    EXPECT_EQ(r.TrackStartLBA(2), n + 150);
    EXPECT_EQ(r.TrackStartLBA(3), n + 154);
    EXPECT_EQ(r.TrackPregapLBA(3), n + 154);
    EXPECT_TRUE(r.TrackIsAudio(2) && r.TrackIsAudio(3));
    EXPECT_EQ(r.GetSectorCount(), n + 156);

    for (uint32_t lba = 0; lba < n; ++lba) {
        const std::string frame = raw_frame(r, lba);
        ASSERT_EQ(mode2_form1_fault(reinterpret_cast<const uint8_t*>(frame.data()), lba), "") << "lba " << lba;
    }
    EXPECT_EQ(raw_frame(r, n + 149), std::string(2352, '\0'));
    std::string audio2;
    for (uint32_t i = 0; i < 4; ++i) audio2 += raw_frame(r, n + 150 + i);
    // 7,156 bytes of PCM fill three sectors and 100 bytes of a fourth; the other 2,252 bytes must
    // be zeros.
    EXPECT_EQ(audio2, d.pcm2 + std::string(4 * 2352 - d.pcm2.size(), '\0'));
    EXPECT_EQ(raw_frame(r, n + 155), d.pcm3.substr(2352));

    std::string exe(9000, '\0');
    EXPECT_EQ(r.ReadFile("MAIN.EXE", reinterpret_cast<uint8_t*>(exe.data()), exe.size()), 9000u);
    EXPECT_EQ(exe, d.exe);

    uint8_t q[12];
    bool synth = false;
    ASSERT_TRUE(r.ReadSubChannelQ(n + 154, q, &synth));
    // Control 0 (audio) with ADR 1, then the track number: n+154 already belongs to track 3.
    EXPECT_EQ(q[0], 0x01);
    EXPECT_EQ(q[1], 0x03);
}

} // namespace

TEST(DiscMakerTool, OneFilePerTrack) {
    MadeDisc d;
    ASSERT_EQ(d.make(false), 0);
    EXPECT_TRUE(fs::exists(d.dir.file("game (Track 01).bin")));
    EXPECT_TRUE(fs::exists(d.dir.file("game (Track 03).bin")));
    check_disc(d, 3);
}

TEST(DiscMakerTool, AllTracksInOneFile) {
    MadeDisc d;
    ASSERT_EQ(d.make(true), 0);
    EXPECT_EQ(read_file(d.dir.file("game.cue")).substr(0, 19), "FILE \"game.bin\" BIN");
    check_disc(d, 1);
}

TEST(DiscMakerTool, ChdOutputReadsLikeTheCueSheet) {
    MadeDisc d;
    ASSERT_EQ(d.make(false, {"--chd", "cdlz"}), 0);
    ISOReader cue, chd;
    ASSERT_TRUE(cue.Open(d.dir.file("game.cue")));
    ASSERT_TRUE(chd.Open(d.dir.file("game.chd")));
    ASSERT_EQ(chd.GetSectorCount(), cue.GetSectorCount());
    ASSERT_EQ(chd.TrackCount(), 3u);
    for (int32_t t = 1; t <= 3; ++t) {
        EXPECT_EQ(chd.TrackStartLBA(t), cue.TrackStartLBA(t));
        EXPECT_EQ(chd.TrackPregapLBA(t), cue.TrackPregapLBA(t));
    }
    for (uint32_t lba = 0; lba < cue.GetSectorCount(); ++lba) ASSERT_EQ(raw_frame(chd, lba), raw_frame(cue, lba)) << lba;
    // game.iso exists by now, so the refusal comes from the codec name.
    EXPECT_EQ(run_mkdisc({"--out", d.dir.file("x"), "--iso", d.dir.file("game.iso"), "--chd", "lzma"}), 2);
}

TEST(DiscMakerTool, RefusesBadArguments) {
    TempDir dir;
    // 3,000 bytes is no whole number of 2,048-byte sectors. Status 2 stands for arguments that are
    // refused, 1 for an image that cannot be used; with --pregap -1 the same odd image gives 2, so
    // the arguments are judged first.
    write_file(dir.file("odd.iso"), std::string(3000, 'x'));
    EXPECT_EQ(run_mkdisc({"--out", dir.file("x")}), 2);
    EXPECT_EQ(run_mkdisc({"--out", dir.file("x"), "--iso", dir.file("a.iso"), "--from-dir", dir.path()}), 2);
    EXPECT_EQ(run_mkdisc({"--out", dir.file("x"), "--iso", dir.file("odd.iso"), "--pregap", "-1"}), 2);
    EXPECT_EQ(run_mkdisc({"--out", dir.file("x"), "--iso", dir.file("missing.iso")}), 1);
    EXPECT_EQ(run_mkdisc({"--out", dir.file("x"), "--iso", dir.file("odd.iso")}), 1);
    EXPECT_FALSE(fs::exists(dir.file("x.cue")));
}
