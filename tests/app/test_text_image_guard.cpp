/*
 * Exercises the choice of the executable text that is handed to the memory side as a reference
 * image, and the line printed about it. Each fixture test replaces the registration hook with a
 * recorder, arms the guard from a local file, a disc image or both, then compares the output with
 * the recorded address and bytes. A separate table covers reading the boot name out of SYSTEM.CNF.
 * The recorder is a plain function, so its results sit in a global that must be reset before each
 * use.
 */
#include "app/text_image_guard.h"
#include "tests/disc/disc_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct Registered {
    int calls = 0;
    uint32_t physical = 0;
    std::string bytes;
};
Registered g_registered;

void capture_register(uint32_t physical, uint8_t* bytes, uint32_t size) {
    ++g_registered.calls;
    g_registered.physical = physical;
    // The bytes are copied first, because the buffer is released just below.
    g_registered.bytes.assign(reinterpret_cast<const char*>(bytes), size);
    delete[] bytes;  // the guard hands the image over for good; the memory side would keep it
}

TEST(SystemCnfBootName, Table) {
    // Longer than the name limit: of these 70 characters the reader keeps 65.
    const std::string long_name(70, 'N');
    // The device name matches in either case and folders and the ";1" version are dropped, but the
    // file name keeps its own case. Another device, or nothing after the separators, gives an
    // empty name.
    struct Case {
        std::string cnf;
        std::string name;
    } cases[] = {
        {"BOOT=cdrom:/ZKQT_904.83;1\r\nTCB=4\r\n", "ZKQT_904.83"},
        {"BOOT = cdrom:\\ZKQT_904.83;1", "ZKQT_904.83"},
        {"BOOT = CDROM:\\DIR\\MAIN.EXE;1\n", "MAIN.EXE"},
        {"BOOT = cdrom:Main.Exe", "Main.Exe"},
        {"BOOT = cdrom:\\" + long_name + ";1", long_name.substr(0, 65)},
        {"BOOT = cdrom:\\\\/", ""},
        {"BOOT = host:\\MAIN.EXE;1", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(system_cnf_boot_name(reinterpret_cast<const uint8_t*>(c.cnf.data()), c.cnf.size()), c.name) << c.cnf;
}

class TextImageGuard : public testing::Test {
protected:
    void SetUp() override {
        g_registered = {};
        g_text_image_register = capture_register;
    }
    std::string arm(const std::string& local, const std::string& disc, uint32_t load_address = 0x80010000u) {
        // Both the armed line and the warnings go to standard output, so one capture serves every
        // test.
        testing::internal::CaptureStdout();
        arm_text_image_guard(local, load_address, disc);
        return testing::internal::GetCapturedStdout();
    }

    TempDir m_dir;
    // The filler holds no real header fields, so the expected text sizes follow from the file
    // lengths alone; an 'H' in the registered bytes would mean the header was not skipped.
    const std::string m_header = std::string(2048, 'H');
    // The two texts differ in length and pattern, so both the printed range and the bytes tell
    // which file was chosen.
    const std::string m_boot_text = pattern_bytes(3000, 1);
    const std::string m_alt_text = pattern_bytes(100, 2);
};

TEST_F(TextImageGuard, LocalExecutableWinsAndItsHeaderIsDropped) {
    ASSERT_TRUE(write_file(m_dir.file("main.exe"), m_header + m_alt_text));
    EXPECT_EQ(arm(m_dir.file("main.exe"), ""), "vandrel: text image guard armed (0x80010000..0x80010064, local EXE)\n");
    EXPECT_EQ(g_registered.calls, 1);
    // The hook gets the physical address, 0x80010000 without its segment bits, while the printed
    // line keeps the address as given.
    EXPECT_EQ(g_registered.physical, 0x00010000u);
    EXPECT_EQ(g_registered.bytes, m_alt_text);
}

TEST_F(TextImageGuard, DiscSources) {
    std::string iso = make_fixture_iso(m_dir, {{"SYSTEM.CNF", "BOOT = cdrom:\\ZKQT_904.83;1\r\n"},
                                               {"ZKQT_904.83", m_header + m_boot_text},
                                               {"ALT.EXE", m_header + m_alt_text}});
    ASSERT_FALSE(iso.empty());
    ASSERT_TRUE(write_file(m_dir.file("header_only.exe"), m_header));
    // The local file comes first, then its bare name on the disc, then the disc's boot file. The
    // end of each range is the load address plus the text size: 3000 bytes is 0xBB8 and 100 bytes
    // is 0x64.
    struct Case {
        std::string local;
        std::string line;
        std::string bytes;
    } cases[] = {
        {"", "vandrel: text image guard armed (0x80010000..0x80010BB8, disc ZKQT_904.83)\n", m_boot_text},
        // A header-only local file is passed over; its name is not on the disc.
        {m_dir.file("header_only.exe"), "vandrel: text image guard armed (0x80010000..0x80010BB8, disc ZKQT_904.83)\n",
         m_boot_text},
        // A missing local file whose name is on the disc.
        {"C:\\game\\ALT.EXE", "vandrel: text image guard armed (0x80010000..0x80010064, disc ALT.EXE)\n", m_alt_text},
    };
    for (const Case& c : cases) {
        // Without this reset, bytes left by the previous row could satisfy the check.
        g_registered = {};
        EXPECT_EQ(arm(c.local, iso), c.line) << c.local;
        EXPECT_EQ(g_registered.bytes, c.bytes) << c.local;
    }
}

TEST_F(TextImageGuard, NothingUsableLeavesItUnarmed) {
    const std::string unarmed = "vandrel: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native "
                                "text dispatch will be conservative\n";
    // This disc holds a usable executable but no SYSTEM.CNF, so nothing names it and the guard
    // does not guess.
    std::string no_cnf = make_fixture_iso(m_dir, {{"MAIN.EXE", m_header + m_alt_text}});
    ASSERT_FALSE(no_cnf.empty());
    EXPECT_EQ(arm("", ""), unarmed);
    EXPECT_EQ(arm(m_dir.file("missing.exe"), m_dir.file("missing.iso")), unarmed);
    EXPECT_EQ(arm("", no_cnf), unarmed);
    EXPECT_EQ(g_registered.calls, 0);
}

TEST_F(TextImageGuard, LoadAddressOutsideRamArmsNothing) {
    ASSERT_TRUE(write_file(m_dir.file("main.exe"), m_header + m_alt_text));
    // The first address past RAM, the same place through another segment, one far above RAM, and
    // one so high that adding the 100 bytes of text would wrap past 32 bits.
    for (uint32_t load : {0x80200000u, 0xA0200000u, 0x1F800000u, 0xFFFFFFF0u}) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "vandrel: WARNING: text image guard NOT armed (load address 0x%08X lies outside the 2 MiB of "
                      "RAM)\n",
                      load);
        EXPECT_EQ(arm(m_dir.file("main.exe"), "", load), line);
    }
    EXPECT_EQ(g_registered.calls, 0);
}

// Only the part of the text that fits in RAM from the load address on is read,
// from either source, and the armed line shows that range.
TEST_F(TextImageGuard, TextIsReadOnlyAsFarAsRamReaches) {
    // From 0x801FF000 there are 0x1000 bytes left before RAM ends at 0x80200000, so only a third
    // of this text fits.
    const std::string text = pattern_bytes(0x3000, 3);
    ASSERT_TRUE(write_file(m_dir.file("big.exe"), m_header + text));
    std::string iso = make_fixture_iso(m_dir, {{"SYSTEM.CNF", "BOOT = cdrom:\\BIG.EXE;1\r\n"}, {"BIG.EXE", m_header + text}});
    ASSERT_FALSE(iso.empty());
    struct Case {
        std::string local;
        std::string line;
    } cases[] = {
        {m_dir.file("big.exe"), "vandrel: text image guard armed (0x801FF000..0x80200000, local EXE)\n"},
        {"", "vandrel: text image guard armed (0x801FF000..0x80200000, disc BIG.EXE)\n"},
    };
    for (const Case& c : cases) {
        g_registered = {};
        // Each row offers just one source, so both the file and the disc path have to apply the
        // limit themselves.
        EXPECT_EQ(arm(c.local, c.local.empty() ? iso : "", 0x801FF000u), c.line);
        EXPECT_EQ(g_registered.physical, 0x001FF000u);
        EXPECT_EQ(g_registered.bytes, text.substr(0, 0x1000));
    }
}

} // namespace
