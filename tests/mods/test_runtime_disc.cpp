// Disc edits on the sectors the drive reads, and the checks at commit of the
// stock ranges that overlays replace.
#include <cstdint>
#include <string>

#include "mods/mod_hashing.h"
#include "mods/mod_plan_id.h"
#include "mods/mod_runtime.h"
#include "tests/mods/runtime_fixture.h"

using namespace runtime_fixture;
using VandrelV4::ModPatchTarget;

namespace {

// Feeds in-memory sectors to the disc patch hook and checks which bytes of a committed plan come
// back changed, and hashes ranges of the fixture image as commit does for overlays. The DiscEdits
// tests commit one package and then arm the patches, because reads before arming return their
// bytes untouched. A read goes to the hook either as 2048 bytes of user data or as a whole raw
// sector, and edits land in the buffer, not in the image. A failed guard is kept in the shared
// runtime state, so it also affects later reads.
std::string user_read(uint32_t lba, uint8_t fill) {
    std::string s(2048, char(fill));
    mod_runtime_patch_disc_sector(lba, 0, reinterpret_cast<uint8_t*>(s.data()), 2048);
    return s;
}

// The second argument of 1 marks a raw read; the hook edits the by-value copy, so the caller's
// sector stays as it was.
std::string raw_read(uint32_t lba, std::string s) {
    mod_runtime_patch_disc_sector(lba, 1, reinterpret_cast<uint8_t*>(s.data()), int(s.size()));
    return s;
}

class DiscEdits : public Runtime {
protected:
    std::string disc_sha256() { return VandrelV4::fingerprint_text(read_file(disc().string())); }
    // Binds the package to the digest of the whole fixture image, then starts it. The ASSERT here
    // leaves only this helper, so a test runs on after a failed start.
    void commit(const std::string& body, const std::vector<std::pair<std::string, std::string>>& files = {}) {
        add("p", manifest("p", body, "", disc_sha256()), files);
        std::string error;
        ASSERT_TRUE(start({"p"}, &error)) << error;
    }
};

TEST_F(DiscEdits, UserWriteReachesUserAndForm1RawReadsOnlyOnceArmed) {
    commit(disc_patch("disc_user", 5000, "12 12", "ab cd"));
    EXPECT_EQ(user_read(2, 0x12), std::string(2048, 0x12));  // not armed yet
    mod_runtime_enable_disc_patches();
    std::string user = user_read(2, 0x12);
    // Address 5000 is 2 * 2048 + 904, so the edit covers bytes 904 and 905 of LBA 2; the slice
    // from 903 also shows both neighbours unchanged.
    EXPECT_EQ(user.substr(903, 4), std::string("\x12\xab\xcd\x12", 4));
    const std::string form1 = raw_read(2, raw_sector(0x12));
    // User data starts 24 bytes into a Mode 2 Form 1 sector, so user byte 904 is raw byte 928.
    EXPECT_EQ(form1.substr(928, 2), "\xab\xcd");
    EXPECT_EQ(raw_read(2, raw_sector(0x12, 2, true)), raw_sector(0x12, 2, true));  // Form 2
    EXPECT_EQ(raw_read(2, raw_sector(0x12, 1)), raw_sector(0x12, 1));              // Mode 1
    EXPECT_EQ(user_read(1, 0x12), std::string(2048, 0x12));                       // another sector
}

// The manifest reader refuses such writes; the hook must not trust that.
TEST_F(DiscEdits, WriteAcrossASectorBoundaryIsNeverAppliedNorRejects) {
    commit(disc_patch("disc_user", 10, "00", "07"));
    VandrelV4::RuntimeMods& s = VandrelV4::mod_runtime_state();
    VandrelV4::ModResolution::Write across;
    across.target = ModPatchTarget::disc_user;
    across.address = 2046;
    across.expected = {1, 1, 1, 1};
    across.replace = {2, 2, 2, 2};
    // The write covers bytes 2046 to 2049, the end of LBA 0 and the start of LBA 1. Putting it
    // first shifts the other write, so the sector index has to be rebuilt.
    s.active.writes.insert(s.active.writes.begin(), across);
    VandrelV4::mod_runtime_rebuild_sector_index(s);
    mod_runtime_enable_disc_patches();
    const std::string lba0 = user_read(0, 0);
    // The valid write behind it still applies. The sector holds zeros where the spanning write
    // expects ones, so testing its guard would have set disc_rejected.
    EXPECT_EQ(lba0[10], 7);
    EXPECT_EQ(lba0[2047], 0);
    EXPECT_FALSE(s.disc_rejected);
}

TEST_F(DiscEdits, GuardMismatchStopsEveryLaterEdit) {
    // The second edit is at LBA 3, byte 5. Reading that sector first fails its guard (0x55 against
    // 00), and the rejection then holds for LBA 0 too.
    commit(disc_patch("disc_user", 100, "00", "01") + disc_patch("disc_user", 2048 * 3 + 5, "00", "02"));
    mod_runtime_enable_disc_patches();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(user_read(3, 0x55), std::string(2048, 0x55));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("rejected at LBA 3+5 (expected-byte guard failed"),
              std::string::npos);
    EXPECT_EQ(user_read(0, 0), std::string(2048, 0));  // would have matched
}

TEST_F(DiscEdits, RawEditsStayWhenTheUserGuardOfTheSameReadFails) {
    // Both edits fall in LBA 1: the raw one at sector byte 30, the user one at 24 + 100 = 124. The
    // sector is full of 0x33, so only the raw guard matches.
    commit(disc_patch("disc_raw", 2352 + 30, "33", "44") + disc_patch("disc_user", 2048 + 100, "99", "00"));
    mod_runtime_enable_disc_patches();
    ::testing::internal::CaptureStderr();
    const std::string out = raw_read(1, raw_sector(0x33));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out[30], 0x44);
    EXPECT_EQ(out[24 + 100], 0x33);
}

TEST_F(DiscEdits, OverlaySpansSectors) {
    // The stock range of the overlay is the user data of LBAs 0 to 2.
    std::string stock;
    // The overlay covers 5000 bytes from offset 1000: 1048 in LBA 0, 2048 in LBA 1 and 1904 in LBA
    // 2, which leaves 144 stock bytes at the end.
    stock += std::string(1048, 0x10) + std::string(2048, 0x11) + std::string(1904, 0x12);
    const std::string expected = VandrelV4::fingerprint_text(stock);
    const std::string payload(5000, char(0xEE));
    const std::string sha = VandrelV4::fingerprint_text(payload);
    commit("[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 1000\nfile = \"o.bin\"\nsha256 = \"" +
               sha + "\"\nexpected_sha256 = \"" + expected + "\"\n",
           {{"o.bin", payload}});
    mod_runtime_enable_disc_patches();
    const std::string lba0 = user_read(0, 0x10), lba1 = user_read(1, 0x11), lba2 = user_read(2, 0x12);
    EXPECT_TRUE(lba0 == std::string(1000, 0x10) + std::string(1048, char(0xEE)));
    EXPECT_TRUE(lba1 == std::string(2048, char(0xEE)));
    EXPECT_TRUE(lba2 == std::string(1904, char(0xEE)) + std::string(144, 0x12));
}

TEST_F(DiscEdits, OverlayOverOtherStockBytesStopsTheCommit) {
    const std::string payload(4, 'x');
    // The payload digest is right and only expected_sha256 is wrong, so the refusal comes from the
    // stock bytes; no plan is left behind.
    add("p", manifest("p", "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"o.bin\"\n"
                           "sha256 = \"" + VandrelV4::fingerprint_text(payload) + "\"\nexpected_sha256 = \"" +
                           std::string(64, 'a') + "\"\n", "", disc_sha256()),
        {{"o.bin", payload}});
    std::string error;
    EXPECT_FALSE(start({"p"}, &error));
    EXPECT_EQ(error, "p/f: stock overlay range checksum failed");
    EXPECT_TRUE(mod_runtime_fingerprint().empty());
}

// Ranges of the user stream in a raw image skip each sector's header.
TEST_F(Runtime, DiscRangeHashOfARawImage) {
    std::string digest, error;
    // Sixteen bytes from 2040 take the last 8 of LBA 0 and the first 8 of LBA 1, with none of the
    // raw header bytes between them.
    ASSERT_TRUE(VandrelV4::sha256_disc_range(disc(), ModPatchTarget::disc_user, 2040, 16, digest, error)) << error;
    EXPECT_EQ(digest, VandrelV4::fingerprint_text(std::string(8, 0x10) + std::string(8, 0x11)));
    ASSERT_TRUE(VandrelV4::sha256_disc_range(disc(), ModPatchTarget::disc_raw, 0, 0, digest, error));
    EXPECT_EQ(digest, VandrelV4::fingerprint_text(""));
    // The last byte of the image is still in range; one byte more is refused, not cut short.
    EXPECT_TRUE(VandrelV4::sha256_disc_range(disc(), ModPatchTarget::disc_raw, k_raw * k_sectors - 1, 1, digest, error));
    EXPECT_FALSE(VandrelV4::sha256_disc_range(disc(), ModPatchTarget::disc_raw, k_raw * k_sectors - 1, 2, digest, error));
    EXPECT_EQ(error, "overlay expected range exceeds stock image");
}

TEST_F(Runtime, CueSheetNamesItsDataFile) {
    // The keyword matches in any case and after leading blanks, quotes allow spaces in the name,
    // and the name is resolved against the folder of the sheet.
    const struct {
        const char* line;
        const char* name;
    } cases[] = {{"  file \"my disc.bin\" BINARY", "my disc.bin"}, {"FILE plain.bin BINARY", "plain.bin"},
                 {"\tFiLe  x.bin", "x.bin"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(write_file(m_dir.file("d.cue"), std::string("REM x\n") + c.line + "\n  TRACK 01 MODE2/2352\n"));
        std::string error;
        EXPECT_EQ(VandrelV4::raw_image_path(m_dir.file("d.cue"), error), std::filesystem::path(m_dir.file(c.name)))
            << c.line;
    }
    // A quote that is never closed gives no name, so the result is an empty path and an error
    // naming the sheet.
    ASSERT_TRUE(write_file(m_dir.file("d.cue"), "FILE \"open\n"));
    std::string error;
    EXPECT_TRUE(VandrelV4::raw_image_path(m_dir.file("d.cue"), error).empty());
    EXPECT_EQ(error, "disc CUE has no source file: " + m_dir.file("d.cue"));
}

}  // namespace
