/*
 * Turns synthetic disc images into a DiscIdentity and checks what comes out: volume name, boot
 * serial, region, track list with its fingerprint, checksum and netplay verdict. Most cases write
 * a small image with 2,048-byte sectors, made by cooked_image, and run identify on it; made_disc
 * produces a cue sheet with raw tracks where the track layout matters. The netplay demands are
 * checked both through identify_disc and directly, with apply_netplay_disc_expect on a structure
 * filled by hand. Files live in a TempDir and must be complete before the image is identified.
 */
#include "disc/disc_identity.h"
#include "disc/disc_path.h"
#include "disc/netplay_disc.h"

#include "disc/psx_sha256.h"
#include "tests/disc/disc_fixture.h"
#include "tools/discmaker/disc_maker.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <utility>
#include <vector>

using namespace VandrelV4;

namespace {

// The descriptor sector at 16 * 2048 = 32,768 ends at 34,816, and the one at the raw position 16 *
// 2352 + 24 = 37,656 ends at 39,704, so both fit.
constexpr uint32_t k_sectors = 20; // 40,960 bytes: both descriptor probes apply

// Writes the few fields of an ISO 9660 primary volume descriptor that matter here: type 1, the
// CD001 mark, version 1, and the volume identifier at byte 40. The image must reach at least 72
// bytes past the offset.
void put_descriptor(std::string& image, size_t offset, const std::string& volume_id) {
    image[offset] = 0x01;
    std::memcpy(&image[offset + 1], "CD001", 5);
    image[offset + 6] = 0x01;
    std::string id = volume_id;
    // The field is 32 characters wide and padded with blanks; a longer name is cut.
    id.resize(32, ' ');
    std::memcpy(&image[offset + 40], id.data(), 32);
}

// A 2,048-byte-sector image with its descriptor at sector 16 and the given
// bytes placed from offset 4,096 on.
std::string cooked_image(const std::string& bytes = "", const std::string& volume_id = "SYNTH") {
    std::string image(size_t(k_sectors) * 2048, '\0');
    put_descriptor(image, 16 * 2048, volume_id);
    // Up to 28,672 bytes fit before the text would run into the descriptor at 32,768.
    std::memcpy(&image[4096], bytes.data(), bytes.size());
    return image;
}

DiscIdentity identify(const std::string& path, const std::string& expected = "",
                      const NetplayDiscExpect* expect = nullptr) {
    // The zero and the two flags are the expected CRC, whether to check it, and whether to read
    // the image to compute it; a null last argument makes no netplay demands.
    return identify_disc(path, expected, 0, false, false, expect);
}

// Uses one fixed file name, so callers looping over cases give each its own folder.
DiscIdentity identify_bytes(const TempDir& dir, const std::string& bytes, const std::string& expected = "") {
    const std::string path = dir.file("game.iso");
    EXPECT_TRUE(write_file(path, cooked_image(bytes)));
    return identify(path, expected);
}

std::string sha256_hex(const std::string& text) {
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    char hex[65];
    // Each step writes two digits and a terminator that the next step overwrites; the last
    // terminator lands in hex[64].
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// A raw disc made by the disc maker from an ISO of the given files, with
// `audio` CD audio tracks; returns the cue path and the data track's sectors.
std::pair<std::string, uint32_t> made_disc(const TempDir& dir, const DiscFiles& files, int audio) {
    // The ISO is kept beside the raw disc because its size gives the length of the data track.
    const std::string iso = make_fixture_iso(dir, files, "ORVTEST");
    EXPECT_FALSE(iso.empty());
    DiscMakerSpec spec;
    spec.iso_path = iso;
    spec.out_stem = dir.file("disc");
    for (int i = 0; i < audio; ++i) {
        std::string name = std::to_string(i);
        name += ".pcm";
        const std::string pcm = dir.file(name);
        // 2,352 bytes make one sector of CD audio, so each track lasts 10 sectors.
        write_file(pcm, pattern_bytes(2352 * 10, i));
        // Asks for a pregap of 150 sectors, two seconds at 75 sectors per second, which moves the
        // lead-out as well.
        spec.audio.push_back({pcm, 150});
    }
    std::string error;
    EXPECT_TRUE(discmaker_build(spec, &error)) << error;
    // Raw sectors are larger but equal in number, so the count can be taken from the ISO at 2,048
    // bytes each.
    return {dir.file("disc.cue"), uint32_t(read_file(iso).size() / 2048)};
}

// The boot line of SYSTEM.CNF supplies the serial: SLES_123.45 is reported as SLES-12345 and its
// prefix gives the region PAL.
const DiscFiles k_boot_files = {{"SYSTEM.CNF", "BOOT = cdrom:\\SLES_123.45;1\r\nTCB = 4\r\n"},
                                {"SLES_123.45", std::string(4096, 'x')}};

} // namespace

TEST(DiscIdentity, RawDiscFromTheDiscMakerIsIdentified) {
    TempDir dir;
    const auto [cue, data_sectors] = made_disc(dir, k_boot_files, 0);
    const std::string bin = read_file(dir.file("disc.bin"));
    // Computed with zlib over the whole track file, raw sector headers included, as an independent
    // reference.
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bin.data()), uInt(bin.size())));
    // The bare track file is replaced by the cue sheet that owns it.
    const DiscIdentity id = identify_disc(dir.file("disc.bin"), "sles-12345", crc, true, true, nullptr);
    EXPECT_TRUE(id.opened);
    EXPECT_TRUE(id.iso9660_found);
    EXPECT_EQ(id.volume_id, "ORVTEST");
    EXPECT_EQ(id.boot_serial, "SLES-12345");
    EXPECT_EQ(id.region, "PAL");
    EXPECT_TRUE(id.expected_id_given && id.expected_id_found);
    EXPECT_TRUE(id.mounted_via_cue && id.replaced_bare_image);
    EXPECT_FALSE(id.fell_back_to_image);
    EXPECT_TRUE(id.toc_ok);
    EXPECT_EQ(id.track_count, 1);
    // With one track and no pregap, the lead-out is simply the number of data sectors.
    EXPECT_EQ(id.leadout_lba, data_sectors);
    EXPECT_TRUE(id.crc_computed && id.crc_check_requested && id.crc_matches);
    EXPECT_EQ(id.image_crc32, crc);
    EXPECT_TRUE(id.netplay_ok);
    EXPECT_EQ(id.error, "");

    // One flipped bit in the expected value: the checksum is still computed, only the comparison
    // fails.
    const DiscIdentity wrong = identify_disc(cue, "", crc ^ 1, true, true, nullptr);
    EXPECT_TRUE(wrong.crc_computed);
    EXPECT_FALSE(wrong.crc_matches);
    // A check without the pass leaves the verdict false.
    const DiscIdentity unchecked = identify_disc(cue, "", crc, true, false, nullptr);
    EXPECT_TRUE(unchecked.crc_check_requested);
    EXPECT_FALSE(unchecked.crc_computed || unchecked.crc_matches);
    EXPECT_EQ(unchecked.image_crc32, 0u);
}

TEST(DiscIdentity, RawMode1DiscIsIdentified) {
    TempDir dir;
    const std::string iso = make_fixture_iso(dir, k_boot_files, "MODEONE");
    // Raw Mode 1 sectors hold their data 16 bytes in, while Mode 2 Form 1 has it at 24. The
    // descriptor is therefore at 16 * 2352 + 16 = 37,648, and looking only at 24 would miss it.
    ASSERT_TRUE(make_mode1_image(iso, dir.file("mode1.bin")));
    const DiscIdentity id = identify(dir.file("mode1.bin"), "SLES-12345");
    EXPECT_TRUE(id.iso9660_found) << id.error;
    EXPECT_EQ(id.volume_id, "MODEONE");
    EXPECT_EQ(id.boot_serial, "SLES-12345");
    EXPECT_EQ(id.error, "");
}

TEST(DiscIdentity, TocFingerprintHashesTheTrackList) {
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("game.iso"), cooked_image()));
    const DiscIdentity one = identify(dir.file("game.iso"));
    EXPECT_TRUE(one.toc_ok);
    // SHA-256 of "vandrel-toc-v1\ntracks=1\nleadout=20\nt=1,a=0,start=0,pregap=0\n".
    EXPECT_EQ(one.toc_fingerprint, "d421667e074b4532fbd563c7aad34f908cc27403d0adba878a6339e20a5b5ad0");

    TempDir multi;
    const auto [cue, n] = made_disc(multi, k_boot_files, 1);
    const DiscIdentity two = identify(cue);
    EXPECT_EQ(two.track_count, 2);
    // The lead-out counts the n data sectors, the 150 of the pregap and the 10 of audio.
    EXPECT_EQ(two.leadout_lba, n + 150 + 10);
    // The pregap field of a track holds the sector where its pregap begins, here n, and not its
    // length of 150; start is where the audio itself begins.
    const std::string text = "vandrel-toc-v1\ntracks=2\nleadout=" + std::to_string(n + 160) +
                             "\nt=1,a=0,start=0,pregap=0\nt=2,a=1,start=" + std::to_string(n + 150) +
                             ",pregap=" + std::to_string(n) + "\n";
    EXPECT_EQ(two.toc_fingerprint, sha256_hex(text));
}

TEST(DiscIdentity, BootSerialScan) {
    // The name after "cdrom:" counts from its last folder on, is upper-cased and stripped of
    // punctuation, and must then begin with four letters and five digits. So ABCD_1234.5X becomes
    // ABCD12345X, of which nine characters make ABCD-12345. A hit that does not fit, such as XX,
    // does not end the scan. The region follows from the four letters and is empty for an unknown
    // prefix.
    const struct {
        const char* bytes;
        const char* serial;
        const char* region;
    } cases[] = {
        {"BOOT = cdrom:\\ABCD_123.45;1", "ABCD-12345", ""},
        {"BOOT=CDROM:\\DIR\\abcd_123.45;1", "ABCD-12345", ""},
        {"BOOT = cdrom://SCUS_944.55", "SCUS-94455", "NTSC-U"},
        {"cdrom:\\ABC_12345;1", "", ""},                         // three letters
        {"cdrom:ABCD_1234.5X;1", "ABCD-12345", ""},              // characters after the ninth ignored
        {"cdrom:\\AVERYLONGFOLDERNAMEISHERE\\SLES_123.45;1", "", ""}, // token cut before the name
        {"cdrom:\\XX;1 then cdrom:\\SLPM_860.01;1", "SLPM-86001", "NTSC-J"},
        {"BOOT = cDrOm:\\SCED_000.01\tX", "SCED-00001", "PAL"},
        {"cdrom:", "", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const DiscIdentity id = identify_bytes(dir, c.bytes);
        EXPECT_EQ(id.boot_serial, c.serial) << c.bytes;
        EXPECT_EQ(id.region, c.region) << c.bytes;
        // A missing serial is no failure of the disc: the descriptor is found in every case.
        EXPECT_TRUE(id.iso9660_found);
    }
    // A "cdrom:" that ends the image yields nothing and reads nothing past it.
    TempDir dir;
    std::string image = cooked_image();
    // The mark fills the last six bytes, from 40,954 on, so there is no name left to read.
    std::memcpy(&image[image.size() - 6], "cdrom:", 6);
    ASSERT_TRUE(write_file(dir.file("game.iso"), image));
    EXPECT_EQ(identify(dir.file("game.iso")).boot_serial, "");
}

TEST(DiscIdentity, ExpectedIdSearch) {
    // The expected ID is upper-cased and sought in the image both with a dash and in the
    // underscore and dot form. Lower-case bytes in the image match neither; they count only after
    // "cdrom:", where the boot serial is upper-cased before it is compared.
    const struct {
        const char* bytes;
        const char* expected;
        bool found;
    } cases[] = {
        {"..ABCD-12345..", "abcd-12345", true},
        {"..ABCD_123.45..", "abcd-12345", true},
        {"BOOT = cdrom:\\abcd_123.45;1", "abcd-12345", true}, // through the boot serial
        {"..abcd_123.45..", "ABCD_123.45", false},            // the bytes are not case-folded
        {"..ABCD_123.45..", "ABCD_123.45", true},
        {"..ABCD-12345..", "ABCD-12346", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const DiscIdentity id = identify_bytes(dir, c.bytes, c.expected);
        EXPECT_TRUE(id.expected_id_given);
        EXPECT_EQ(id.expected_id_found, c.found) << c.bytes << " / " << c.expected;
    }
    TempDir dir;
    const DiscIdentity none = identify_bytes(dir, "BOOT = cdrom:\\SCUS_000.01;1");
    // Without an expected ID both flags stay false, while the region still comes from the serial.
    EXPECT_FALSE(none.expected_id_given || none.expected_id_found);
    EXPECT_EQ(none.region, "NTSC-U");
}

TEST(DiscIdentity, RegionFromTheExpectedIdWithoutSerial) {
    // With no boot serial, the first four characters of the expected ID decide, in either case and
    // without the ID being found in the image. "SLES" alone is enough; "SLE" is too short to name
    // a region.
    const struct {
        const char* expected;
        const char* region;
    } cases[] = {{"slps-00001", "NTSC-J"}, {"LSP9-12345", "NTSC-U"}, {"SLES", "PAL"},
                 {"ESPM-1", "NTSC-J"},     {"XYZW-00001", ""},       {"SLE", ""}};
    for (const auto& c : cases) {
        TempDir dir;
        EXPECT_EQ(identify_bytes(dir, "no serial here", c.expected).region, c.region) << c.expected;
    }
}

TEST(DiscIdentity, DescriptorProbes) {
    TempDir dir;
    // 2,048-byte sectors large enough for the first probe: it misses, the second finds sector 16.
    std::string image = cooked_image("", "SECOND");
    ASSERT_TRUE(write_file(dir.file("a.iso"), image));
    EXPECT_EQ(identify(dir.file("a.iso")).volume_id, "SECOND");
    // A descriptor where a 2,352-byte image holds one is taken first.
    put_descriptor(image, 16 * 2352 + 24, "FIRST\t ");
    ASSERT_TRUE(write_file(dir.file("b.iso"), image));
    EXPECT_EQ(identify(dir.file("b.iso")).volume_id, "FIRST");
    // Too short for either probe.
    image.resize(34815);
    ASSERT_TRUE(write_file(dir.file("c.iso"), image));
    const DiscIdentity short_image = identify(dir.file("c.iso"), "SLUS-00001");
    // Opening and recognising are separate results: the file counts as opened, and the region is
    // taken from the expected ID.
    EXPECT_TRUE(short_image.opened);
    EXPECT_FALSE(short_image.iso9660_found);
    EXPECT_EQ(short_image.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    EXPECT_EQ(short_image.region, "NTSC-U");
    // Inner NULs of the volume identifier stay; trailing blanks go.
    image = cooked_image("", std::string("A\0B", 3));
    ASSERT_TRUE(write_file(dir.file("d.iso"), image));
    EXPECT_EQ(identify(dir.file("d.iso")).volume_id, std::string("A\0B", 3));
}

TEST(DiscIdentity, MissingImages) {
    TempDir dir;
    // An empty path, a name that does not exist and a folder all fail in the same way.
    for (const std::string& path : {std::string(), dir.file("absent.bin"), dir.path()}) {
        const DiscIdentity id = identify(path, "SLES-00001");
        EXPECT_FALSE(id.toc_ok || id.opened || id.iso9660_found) << path;
        // A folder is said to be one.
        EXPECT_EQ(id.error, "Could not open the disc image or its CUE-referenced BIN file." +
                                std::string(path == dir.path() ? "\n" + path + " is a folder, not a regular file." : ""))
            << path;
        // The expected ID would give PAL, but it is not consulted when the image could not be
        // opened.
        EXPECT_EQ(id.region, "") << path;
        EXPECT_EQ(id.toc_fingerprint, "");
    }
    // A missing cue sheet: the resolution's own sentence, and why.
    const DiscIdentity lost = identify(dir.file("lost.cue"));
    // The .cue extension is enough to get the cue sheet's own message, although there is no file
    // to parse.
    EXPECT_FALSE(lost.opened);
    EXPECT_EQ(lost.error, "The cue sheet \"lost.cue\" could not be read.\n" + dir.file("lost.cue") + " is missing.");
}

// An audio track file that holds nothing cannot be mounted: the sheet falls
// back to its data file, as for a missing one, and the table of contents is
// that file's alone.
TEST(DiscIdentity, AnEmptyAudioTrackFileFallsBackToTheDataFile) {
    TempDir dir;
    const std::string image = cooked_image("BOOT = cdrom:\\SLUS_000.07;1");
    ASSERT_TRUE(write_file(dir.file("data.iso"), image));
    // The file exists, so this goes further than a test for a missing file: its size has to be
    // looked at.
    ASSERT_TRUE(write_file(dir.file("audio.bin"), ""));
    ASSERT_TRUE(write_file(dir.file("game.cue"), "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n"
                                                 "    INDEX 01 00:00:00\nFILE \"audio.bin\" BINARY\n"
                                                 "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"));
    const DiscIdentity id = identify(dir.file("game.cue"));
    EXPECT_TRUE(id.fell_back_to_image);
    EXPECT_FALSE(id.mounted_via_cue);
    // The fallback is a usable disc with one track and an empty error text; what went wrong with
    // the sheet is told only by the message of resolve_disc_path.
    EXPECT_TRUE(id.toc_ok);
    EXPECT_EQ(id.track_count, 1);
    EXPECT_EQ(id.error, "");
    EXPECT_TRUE(id.opened && id.iso9660_found);
    EXPECT_EQ(id.boot_serial, "SLUS-00007");
    const DiscPathResolution r = resolve_disc_path(dir.file("game.cue"));
    EXPECT_NE(r.message.find("\nThe cue sheet \"game.cue\" names track files that cannot be read: \"audio.bin\" "
                             "(empty)."),
              std::string::npos)
        << r.message;
}

TEST(DiscIdentity, ChdExtensionChoosesTheImageBranch) {
    TempDir dir;
    const std::string image = cooked_image("BOOT = cdrom:\\SLUS_000.07;1");
    // Not a CHD inside: the CHD branch is taken by the capitalised extension and fails.
    ASSERT_TRUE(write_file(dir.file("GAME.CHD"), image));
    // Makes no demands of its own, so the refusal below is due to the missing table of contents
    // alone.
    NetplayDiscExpect none;
    const DiscIdentity chd = identify(dir.file("GAME.CHD"), "", &none);
    EXPECT_FALSE(chd.opened);
    // Gives the size found, 40,960 bytes here, so that a wrong file can be told from a missing
    // one.
    EXPECT_EQ(chd.error, "Could not open or decode the CHD disc image.\nThe file exists (" +
                             std::to_string(image.size()) + " bytes) but cannot be read: not a CHD file.");
    EXPECT_EQ(chd.boot_serial, "");
    // The netplay demands hold for CHD images too.
    EXPECT_FALSE(chd.netplay_ok);
    EXPECT_EQ(chd.netplay_message, "Disc TOC could not be opened for netplay.");

    // A cue sheet naming a .chd file reads it as raw data.
    ASSERT_TRUE(write_file(dir.file("game.chd"), image));
    // The extension decides only for the path passed in. A file named inside the sheet is read as
    // the sheet describes it, so the same bytes that failed above are now identified.
    ASSERT_TRUE(write_file(dir.file("game.cue"), "FILE \"game.chd\" BINARY\n  TRACK 01 MODE1/2048\n"
                                                 "    INDEX 01 00:00:00\n"));
    const DiscIdentity via_cue = identify(dir.file("game.cue"));
    EXPECT_TRUE(via_cue.opened && via_cue.iso9660_found);
    EXPECT_EQ(via_cue.boot_serial, "SLUS-00007");
}

TEST(DiscIdentity, NetplayDemandsApplyAtTheEnd) {
    TempDir dir;
    const auto [cue, n] = made_disc(dir, k_boot_files, 1);
    // A first pass without demands supplies the lead-out and fingerprint that the second must
    // meet, so no value has to be fixed here.
    const DiscIdentity plain = identify(cue);

    NetplayDiscExpect want;
    want.require_cue = true;
    want.required_tracks = 2;
    want.check_leadout = true;
    want.required_leadout_lba = plain.leadout_lba;
    want.required_disc_fp = plain.toc_fingerprint;
    const DiscIdentity ok = identify(cue, "", &want);
    EXPECT_TRUE(ok.netplay_ok) << ok.netplay_message;

    // The audio file goes missing: the sheet falls back to the data track alone.
    ASSERT_TRUE(std::filesystem::remove(dir.file("disc (Track 02).bin")));
    const DiscIdentity fallback = identify(cue, "", &want);
    EXPECT_TRUE(fallback.fell_back_to_image);
    EXPECT_TRUE(fallback.toc_ok);
    EXPECT_FALSE(fallback.netplay_ok);
    // The single remaining track also breaks the demand for two, but the complete cue sheet is
    // examined before the track count.
    EXPECT_EQ(fallback.netplay_message,
              "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
}

TEST(NetplayDiscExpect, FirstFailingDemandDecides) {
    // A disc that meets every demand; each case works on a copy and spoils one thing.
    DiscIdentity base;
    base.toc_ok = true;
    base.mounted_via_cue = true;
    base.track_count = 1;
    base.leadout_lba = 100;
    base.toc_fingerprint = std::string(64, 'a');

    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas below capture nothing.
        void (*edit)(DiscIdentity&, NetplayDiscExpect&);
        const char* message; // "" = accepted
    };
    const Case cases[] = {
        {"no demands", [](DiscIdentity&, NetplayDiscExpect&) {}, ""},
        {"toc missing", [](DiscIdentity& d, NetplayDiscExpect&) { d.toc_ok = false; },
         "Disc TOC could not be opened for netplay."},
        {"replaced bare image", [](DiscIdentity& d, NetplayDiscExpect& e) {
             e.require_cue = true;
             // A bare image exchanged for its cue sheet still satisfies the demand, since the disc
             // is mounted through the sheet in the end.
             d.replaced_bare_image = true;
         }, ""},
        {"fallback image", [](DiscIdentity& d, NetplayDiscExpect& e) {
             e.require_cue = true;
             d.fell_back_to_image = true;
         }, "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"not via cue", [](DiscIdentity& d, NetplayDiscExpect& e) {
             e.require_cue = true;
             d.mounted_via_cue = false;
         }, "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"any track count", [](DiscIdentity& d, NetplayDiscExpect& e) {
             // A negative number sets no requirement, so seven tracks pass.
             e.required_tracks = -3;
             d.track_count = 7;
         }, ""},
        {"track count", [](DiscIdentity&, NetplayDiscExpect& e) {
             e.required_tracks = 2;
             e.check_leadout = true; // also wrong, but examined later
         }, "Disc has 1 track(s); netplay requires 2 (use the supported multi-track .cue dump)."},
        {"leadout unchecked", [](DiscIdentity&, NetplayDiscExpect& e) { e.required_leadout_lba = 5; }, ""},
        {"leadout", [](DiscIdentity&, NetplayDiscExpect& e) {
             e.check_leadout = true;
             // The largest 32-bit value shows that the message prints it unsigned; as a signed
             // number it would read -1.
             e.required_leadout_lba = 4294967295u;
         }, "Disc lead-out LBA 100 != required 4294967295."},
        {"fingerprint equal", [](DiscIdentity&, NetplayDiscExpect& e) { e.required_disc_fp = std::string(64, 'a'); }, ""},
        {"fingerprint upper case", [](DiscIdentity&, NetplayDiscExpect& e) { e.required_disc_fp = std::string(64, 'A'); },
         "Disc TOC fingerprint does not match this build's required dump."},
        {"fingerprint prefix", [](DiscIdentity&, NetplayDiscExpect& e) { e.required_disc_fp = std::string(63, 'a'); },
         "Disc TOC fingerprint does not match this build's required dump."},
    };
    for (const Case& c : cases) {
        DiscIdentity id = base;
        NetplayDiscExpect e;
        c.edit(id, e);
        // A stale verdict is replaced.
        id.netplay_ok = std::string(c.message).empty() ? false : true;
        id.netplay_message = "stale";
        apply_netplay_disc_expect(id, e);
        EXPECT_EQ(id.netplay_ok, std::string(c.message).empty()) << c.name;
        EXPECT_EQ(id.netplay_message, c.message) << c.name;
        // Applying the demands again must give the same message: the outcome may not depend on an
        // earlier verdict or add to earlier text.
        apply_netplay_disc_expect(id, e);
        EXPECT_EQ(id.netplay_message, c.message) << c.name;
    }
}
