/*
 * Checks how a BIOS file is found, matched against the registered back-ends and loaded, using
 * small synthetic images instead of real ones. Each test puts files into temporary folders, picks
 * a registry and the s_openbios_allowed switch, and calls the resolver. It then compares the
 * returned path, psx_bios_active, and the message boxes and dialog titles the rig recorded. The
 * registry, the switch and the active back-end are globals, so the fixture sets the first two anew
 * before each test.
 */
#include "app/bios_resolve.h"
#include "core/memory.h"
#include "disc/crc32.h"
#include "exec/psx_bios_backend.h"
#include "tests/app/first_run_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Byte i is seed + 7 * i cut to eight bits, so 'O' gives 79, 86, 93 and so on. Two seeds differ at
// every index, which makes images of equal size distinguishable by their CRC32 but not by their
// length.
std::string image_bytes(char seed, size_t n = 2048) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
    return s;
}

// The order of these definitions matters: objects in one source are initialised top to bottom, and
// the images below compute their size and CRC32 from these strings.
const std::string k_own_bytes = image_bytes('O');
const std::string k_dump_bytes = image_bytes('D');

// Keeps the id pointer without copying the text, so id must outlive the image; the callers pass
// string literals.
PsxBiosImage image_of(const std::string& bytes, const char* id, int32_t bundled) {
    PsxBiosImage img{};
    img.size = static_cast<uint32_t>(bytes.size());
    img.crc32 = crc32_compute(bytes.data(), bytes.size());
    img.image_id = id;
    img.bundled = bundled;
    return img;
}

const PsxBiosImage k_own_image = image_of(k_own_bytes, "OPENBIOS", 1);
const PsxBiosImage k_dump_image = image_of(k_dump_bytes, "SCPH1001", 0);
// Same size and CRC32 as k_dump_image under another id, so that only registry order can decide
// between the two.
const PsxBiosImage k_dump_twin = image_of(k_dump_bytes, "TWIN", 0);
const PsxBiosBackend k_own{&k_own_image, nullptr, nullptr, nullptr, 0, nullptr};
const PsxBiosBackend k_dump{&k_dump_image, nullptr, nullptr, nullptr, 0, nullptr};
const PsxBiosBackend k_twin{&k_dump_twin, nullptr, nullptr, nullptr, 0, nullptr};
const PsxBiosBackend k_no_image{nullptr, nullptr, nullptr, nullptr, 0, nullptr};

const PsxBiosBackend* const k_ships_own[] = {&k_own};
// The entry without an image comes first, so a scan has to step over a null image before it
// reaches a dump. k_dump stands before k_twin, which makes it the expected winner.
const PsxBiosBackend* const k_with_dumps[] = {&k_no_image, &k_dump, &k_twin, &k_own};

// Members are destroyed in reverse order: m_root goes first, then m_rig, which lifts the directory
// override.
class BiosResolve : public testing::Test {
protected:
    // Runs after the members are built, so this override replaces the folder that the rig's
    // constructor pinned. The executable sits two levels deep, in game/bin, to leave room inside
    // m_root for files placed above it.
    void SetUp() override {
        app_set_bios_registry(k_ships_own, 1);
        s_openbios_allowed = 1;
        fs::create_directories(m_root.file("game/bin"));
        app_set_exe_dir_override(m_root.file("game/bin"));
    }
    void TearDown() override { app_set_bios_registry(nullptr, 0); }
    // Only the latest box, as "title|text", or "" when none was shown; tests that expect several
    // boxes read g_rig_boxes directly.
    std::string report_text() const { return g_rig_boxes.empty() ? "" : g_rig_boxes.back().title + "|" + g_rig_boxes.back().text; }

    TempDir m_cwd{true};
    FirstRunRig m_rig;
    TempDir m_root;
};

// Both the request and bios.cfg name an existing dump, yet the result is the shipped image in
// game/bios, one level above the executable's folder.
TEST_F(BiosResolve, ShippedImageIgnoresRequestAndCacheAndIsFoundAboveTheExecutable) {
    fs::create_directories(m_root.file("game/bios"));
    ASSERT_TRUE(write_file(m_root.file("game/bios/openbios.bin"), k_own_bytes));
    ASSERT_TRUE(write_file(m_cwd.file("dump.bin"), k_dump_bytes));
    ASSERT_TRUE(write_file(m_root.file("game/bin/bios.cfg"), m_cwd.file("dump.bin") + "\n"));
    fs::path got = resolve_bios_for_runtime(m_cwd.file("dump.bin").c_str(), nullptr, true);
    EXPECT_EQ(got, fs::path(m_root.file("game/bios/openbios.bin")));
    EXPECT_EQ(psx_bios_active, &k_own);
    EXPECT_TRUE(g_rig_boxes.empty());
}

// The file is not called openbios.bin; its name merely contains the image id in lower case, and
// its bytes match.
TEST_F(BiosResolve, ShippedImageFoundByModelToken) {
    fs::create_directories(m_root.file("game/bin/bios"));
    ASSERT_TRUE(write_file(m_root.file("game/bin/bios/psx-openbios.rom"), k_own_bytes));
    EXPECT_EQ(resolve_bios_for_runtime(nullptr, nullptr, false), fs::path(m_root.file("game/bin/bios/psx-openbios.rom")));
}

// The name is right and the size is the same 2048 bytes, so the contents alone cause the refusal.
TEST_F(BiosResolve, ShippedImageWithOtherBytesIsReportedMissing) {
    fs::create_directories(m_root.file("game/bin/bios"));
    ASSERT_TRUE(write_file(m_root.file("game/bin/bios/openbios.bin"), k_dump_bytes));
    EXPECT_TRUE(resolve_bios_for_runtime(nullptr, nullptr, false).empty());
    ASSERT_EQ(g_rig_boxes.size(), 1u);
    EXPECT_EQ(report_text(), "Bundled BIOS Missing|This build ships its own BIOS (OPENBIOS), but the bundled image is "
                             "missing or does not match.\n\nExpected next to the executable:\nbios/openbios.bin\n\n"
                             "Reinstall or rebuild.");
}

// The relative request is found in the working folder, but the registry holds no back-end for its
// bytes. The result is an empty path and one box, with no file dialog.
TEST_F(BiosResolve, OwnImageOffRefusesAForeignDumpWithoutFallback) {
    s_openbios_allowed = 0;
    ASSERT_TRUE(write_file(m_cwd.file("scph1001.bin"), k_dump_bytes));
    EXPECT_TRUE(resolve_bios_for_runtime("scph1001.bin", nullptr, true).empty());
    EXPECT_TRUE(g_rig_dialog_titles.empty());
    ASSERT_EQ(g_rig_boxes.size(), 1u);
    char expected[200];
    std::snprintf(expected, sizeof expected, "BIOS Mismatch|That BIOS (2048 bytes, CRC32 %08X) is not",
                  k_dump_image.crc32);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(report_text().rfind(expected, 0), 0u) << report_text();
    EXPECT_NE(report_text().find("This build accepts: (this build ships its own BIOS)"), std::string::npos);
}

// The requested file does not exist, so the dialog opens. The first pick matches no back-end and
// brings up the mismatch box, the second is accepted, and bios.cfg ends up holding that second
// path alone.
TEST_F(BiosResolve, OwnImageOffAsksAndRemembersOnlyAMatchingPick) {
    s_openbios_allowed = 0;
    ASSERT_TRUE(write_file(m_cwd.file("dump.bin"), k_dump_bytes));
    ASSERT_TRUE(write_file(m_cwd.file("own.bin"), k_own_bytes));
    g_rig_picks = {m_cwd.file("dump.bin"), m_cwd.file("own.bin")};
    EXPECT_EQ(resolve_bios_for_runtime("bios/SCPH1001.BIN", nullptr, false), fs::path(m_cwd.file("own.bin")));
    EXPECT_EQ(read_file(m_root.file("game/bin/bios.cfg")), m_cwd.file("own.bin") + "\n");
    ASSERT_EQ(g_rig_boxes.size(), 2u); // the Step 1 explanation, then one mismatch
    EXPECT_EQ(g_rig_boxes[0].title, "Vandrel — PlayStation BIOS needed");
    EXPECT_NE(g_rig_boxes[0].text.find("compiled from: (this build ships its own BIOS)."), std::string::npos);
    EXPECT_EQ(g_rig_boxes[1].title, "BIOS Mismatch");
}

// The accepted list leaves out the entry without an image and the bundled one, and shows 2048
// bytes as 2 KB. The cached path ends in "\r\n" here, so both characters must be stripped for the
// file to be found.
TEST_F(BiosResolve, SelectableDumpsFromCacheFirstMatchWins) {
    app_set_bios_registry(k_with_dumps, 4);
    EXPECT_EQ(bios_accepted_images(), "SCPH1001 (2 KB), TWIN (2 KB)");
    ASSERT_TRUE(write_file(m_cwd.file("dump.bin"), k_dump_bytes));
    ASSERT_TRUE(write_file(m_root.file("game/bin/bios.cfg"), m_cwd.file("dump.bin") + "\r\n"));
    EXPECT_EQ(resolve_bios_for_runtime(nullptr, nullptr, false), fs::path(m_cwd.file("dump.bin")));
    EXPECT_EQ(psx_bios_active, &k_dump);
}

// A file that gives no bytes to match is no mismatch: it is named with why.
TEST_F(BiosResolve, EmptyAndUnopenableFilesAreNamedWithTheirReason) {
    s_openbios_allowed = 0;
    ASSERT_TRUE(write_file(m_cwd.file("empty.bin"), ""));
    fs::create_directories(m_cwd.file("folder.bin"));
    const struct {
        const char* name;
        const char* why;
    } cases[] = {{"empty.bin", " is empty."}, {"folder.bin", " is a folder, not a regular file."}};
    for (const auto& c : cases) {
        // Cleared for each case, so a case that shows no box yields "" instead of passing on the
        // previous one's text.
        g_rig_boxes.clear();
        EXPECT_FALSE(validate_bios_for_launch(m_cwd.file(c.name)));
        EXPECT_EQ(report_text(), "BIOS Could Not Be Read|" + m_cwd.file(c.name) + c.why) << report_text();
    }
}

// The launch reads the file once: the back-end is matched on the whole file
// while its first 512 KiB go into the ROM.
TEST_F(BiosResolve, LaunchLoadMatchesTheWholeFileAndFillsTheRom) {
    // Static: the back-end stays active after the test.
    static const std::string big = image_bytes('L', PSX_BIOS_SIZE + 100);
    // Built from all PSX_BIOS_SIZE + 100 = 524388 bytes, so its size and CRC32 also cover the 100
    // bytes that do not fit into the ROM.
    static const PsxBiosImage big_image = image_of(big, "LONG", 0);
    static const PsxBiosBackend big_backend{&big_image, nullptr, nullptr, nullptr, 0, nullptr};
    static const PsxBiosBackend* const list[] = {&big_backend};
    app_set_bios_registry(list, 1);
    ASSERT_TRUE(write_file(m_cwd.file("long.bin"), big));
    uint64_t size = 0;
    EXPECT_TRUE(load_bios_for_launch(m_cwd.file("long.bin"), &size));
    EXPECT_EQ(size, PSX_BIOS_SIZE + 100u);
    EXPECT_EQ(psx_bios_active, &big_backend);
    EXPECT_EQ(std::memcmp(memory_get_bios_ptr(), big.data(), PSX_BIOS_SIZE), 0);
    EXPECT_TRUE(g_rig_boxes.empty());

    // These are exactly the bytes the ROM received above, but as a file of their own they have
    // another size and CRC32. The load must fail, which shows that matching does not stop at the
    // ROM's size.
    const std::string head = big.substr(0, PSX_BIOS_SIZE);
    ASSERT_TRUE(write_file(m_cwd.file("head.bin"), head));
    EXPECT_FALSE(load_bios_for_launch(m_cwd.file("head.bin"), &size));
    char expected[120];
    std::snprintf(expected, sizeof expected, "BIOS Mismatch|That BIOS (524288 bytes, CRC32 %08X) is not",
                  crc32_compute(head.data(), head.size()));
    EXPECT_EQ(report_text().rfind(expected, 0), 0u) << report_text();
}

// The array pointer is valid and only the count is 0, so the count alone makes the registry empty.
// The call ends with a message and never asks for a file.
TEST_F(BiosResolve, EmptyRegistryIsTheSetupHost) {
    app_set_bios_registry(k_ships_own, 0);
    EXPECT_TRUE(resolve_bios_for_runtime(nullptr, nullptr, false).empty());
    EXPECT_EQ(g_rig_boxes.at(0).title, "Setup host — finish Generate & rebuild");
    EXPECT_TRUE(g_rig_dialog_titles.empty());
}

// The one-byte files match no image, since this search looks at paths and not at contents. It
// covers a name differing in case under bin/bios, a vandrel-v4 folder beside game, and the working
// folder. Absolute or relative, a path found nowhere comes back unchanged, so a non-empty result
// does not prove that the file exists; an empty request stays empty.
TEST_F(BiosResolve, PathSearch) {
    fs::create_directories(m_root.file("game/bin/bios"));
    ASSERT_TRUE(write_file(m_root.file("game/bin/bios/scph1001.bin"), "x"));
    fs::create_directories(m_root.file("vandrel-v4/firmware"));
    ASSERT_TRUE(write_file(m_root.file("vandrel-v4/firmware/rom.bin"), "x"));
    ASSERT_TRUE(write_file(m_cwd.file("here.bin"), "x"));
    EXPECT_EQ(resolve_bios_path("SCPH1001.BIN", nullptr), fs::path(m_root.file("game/bin/bios/scph1001.bin")));
    EXPECT_EQ(resolve_bios_path("firmware/rom.bin", nullptr), fs::path(m_root.file("vandrel-v4/firmware/rom.bin")));
    EXPECT_EQ(resolve_bios_path("here.bin", nullptr), fs::path(m_cwd.file("here.bin")));
    EXPECT_EQ(resolve_bios_path("/no/such/bios.bin", nullptr), fs::path("/no/such/bios.bin"));
    EXPECT_EQ(resolve_bios_path("nothing.bin", nullptr), fs::path("nothing.bin"));
    EXPECT_TRUE(resolve_bios_path("", nullptr).empty());
}

} // namespace
