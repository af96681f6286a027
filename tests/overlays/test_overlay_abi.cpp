/*
 * Exercises the overlay layer from text to running code: manifest text is parsed into function
 * records, single records are checked for structure, code words in emulated RAM are scanned for
 * delay slots, and names and paths are built and read back. Several tests walk a table whose row
 * label is printed on failure. The delay slot test leaves its words in the shared RAM, and the bad
 * entry test changes process-wide state, while the others work on local data or a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/le_bytes.h"
#include "core/memory.h"
#include "overlays/overlay_abi.h"
#include "tests/testkit/temp_dir.h"

namespace {
// Owns one parse result: the constructor runs the parser and the destructor frees the records. A
// refused text leaves fns null, which then goes to manifest_free as well. Don't copy an instance,
// since both copies would free the same array.
struct Parsed {
    OverlayManifestFunc* fns = nullptr;
    uint32_t count = 0;
    uint64_t pair = 0;
    int has_pair = 0;
    int provenance = 0;
    explicit Parsed(const std::string& text) {
        fns = parse_manifest_text(text.data(), text.size(), &count, &pair, &has_pair, &provenance);
    }
    ~Parsed() { manifest_free(fns); }
};
const std::string k_fn = "F 80010000 1234abcd\nR 80010000 10\n";
}  // namespace

TEST(OverlayManifest, ReadsRecordsPairIdAndProvenance) {
    Parsed p("# vandrel overlay provenance hosted-v1\r\n; comment\n\nP 00000000DEADBEEF\r\n"
             "F 00010000 1234ABCD\nR 80010000 8\nR 80010010 0\nR 80010020 4\n"
             "  F\t80020000 1\nR 80020000 4\n");
    ASSERT_NE(p.fns, nullptr);
    ASSERT_EQ(p.count, 2u);
    // The F line gave the physical address 00010000; the parser stores it in its 0x80000000 form.
    EXPECT_EQ(p.fns[0].entry, 0x80010000u);
    EXPECT_EQ(p.fns[0].checksum, 0x1234ABCDu);
    EXPECT_EQ(p.fns[0].range_count, 2u) << "empty ranges are dropped";
    // The empty range at 80010010 takes up no slot, so the third R line lands at index 1.
    EXPECT_EQ(p.fns[0].range_start[1], 0x80010020u);
    EXPECT_EQ(p.pair, 0xDEADBEEFu);
    EXPECT_EQ(p.has_pair, 1);
    EXPECT_EQ(p.provenance, OVERLAY_PROVENANCE_HOSTED);
    char name[16];
    overlay_func_export_name(p.fns[0].entry, name);
    EXPECT_STREQ(name, "func_80010000");
}

TEST(OverlayManifest, RejectsBrokenFilesAsAWhole) {
    // The limit counts the characters before the line end: this line has 1 + 128 = 129 of them,
    // while max_line has 128 and its CR LF doesn't count.
    const std::string long_comment = "#" + std::string(128, 'x') + "\n";
    const std::string max_line = "#" + std::string(127, 'x') + "\r\n";
    struct Case {
        const char* what;
        std::string text;
        // Whether the whole text is accepted. Two rows rest on arithmetic: A0010000 and 80010000
        // both keep 00010000 in their low 29 bits, so they are one entry, and 0x10000 + 0x1F0001 =
        // 0x200001 ends one byte past 2 MB of RAM.
        bool ok;
    } cases[] = {
        {"128 characters and CR LF", max_line + k_fn, true},
        {"129 characters, even a comment", long_comment + k_fn, false},
        {"no function", "P 1\n", false},
        {"byte above 0x7F", "# \xC3\xA9\n" + k_fn, false},
        {"second P", "P 1\nP 2\n" + k_fn, false},
        {"nine digits", "F 800100000 1\nR 80010000 10\n", false},
        {"stray character after digits", "F 80010000 1x\nR 80010000 10\n", false},
        {"trailing text", k_fn + "R 80010010 4 z\n", false},
        {"physical range start, last function", "F 80010000 1\nR 00010000 10\n", false},
        {"physical range start, earlier function", "F 80010000 1\nR 00010000 10\nF 80030000 1\nR 80030000 4\n", true},
        {"same 29-bit entry twice", k_fn + "F A0010000 1\nR 80010000 10\n", false},
        {"only an empty range", "F 80010000 1\nR 80010000 0\n", false},
        {"entry outside its ranges", "F 80010000 1\nR 80010004 10\nF 80030000 1\nR 80030000 4\n", false},
        {"range past RAM", "F 80010000 1\nR 80010000 1F0001\nF 80030000 1\nR 80030000 4\n", false},
        {"R before F is ignored", "R 80010000 10\n" + k_fn, true},
    };
    for (const Case& c : cases) {
        Parsed p(c.text);
        EXPECT_EQ(p.fns != nullptr, c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(p.count, 0u) << c.what;
        }
    }
    std::string seventeen = "F 80010000 1\n";
    // The sum is decimal but its digits are read as hex: 80010000, 80010010, up to 80010160. These
    // ranges never overlap and the first holds the entry, so the number of ranges is what gets the
    // text refused.
    for (int i = 0; i < 17; ++i) seventeen += "R " + std::to_string(80010000 + i * 10) + " 4\n";
    EXPECT_EQ(Parsed(seventeen).fns, nullptr);

    // Without a provenance line the value is 0; a trailing space or a repeated line gives -1
    // instead of being ignored.
    struct Prov {
        std::string line;
        int value;
    } provs[] = {{"", 0},
                 {"# vandrel overlay provenance orphan-v1\n", 2},
                 {"# vandrel overlay provenance hosted-v1 \n", -1},
                 {"# vandrel overlay provenance hosted-v1\n# vandrel overlay provenance hosted-v1\n", -1}};
    for (const Prov& pv : provs) EXPECT_EQ(Parsed(pv.line + k_fn).provenance, pv.value) << pv.line;
}

TEST(OverlayManifest, StrictCheckGuardsEveryCandidate) {
    // A valid record with its entry in the middle of 0x80010000 to 0x80010010; it has to pass
    // first, or the failures below would prove nothing.
    OverlayManifestFunc base{};
    base.entry = 0x80010008;
    base.present = 1;
    base.range_start[0] = 0x80010000;
    base.range_len[0] = 0x10;
    base.range_count = 1;
    EXPECT_EQ(man_structurally_valid(&base), 1);
    struct Case {
        const char* what;
        void (*edit)(OverlayManifestFunc&);
    } cases[] = {
        {"not present", [](OverlayManifestFunc& f) { f.present = 0; }},
        {"KSEG1 entry", [](OverlayManifestFunc& f) { f.entry = 0xA0010008; }},
        {"unaligned entry", [](OverlayManifestFunc& f) { f.entry = 0x8001000A; }},
        {"entry in the last half word", [](OverlayManifestFunc& f) { f.entry = 0x80010010; }},
        {"short range", [](OverlayManifestFunc& f) { f.range_len[0] = 2; }},
        {"overlap", [](OverlayManifestFunc& f) {
             // Starts 4 bytes before the first range ends at 0x80010010.
             f.range_start[1] = 0x8001000C;
             f.range_len[1] = 8;
             f.range_count = 2;
         }},
        {"range past RAM", [](OverlayManifestFunc& f) {
             // 0x801FFFFC + 8 = 0x80200004, 4 bytes past the end of RAM.
             f.range_start[1] = 0x801FFFFC;
             f.range_len[1] = 8;
             f.range_count = 2;
         }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps one edit from hiding the effect of the next.
        OverlayManifestFunc f = base;
        c.edit(f);
        EXPECT_EQ(man_structurally_valid(&f), 0) << c.what;
    }
}

TEST(OverlayDelaySlots, RejectsCodeNativeCallsCannotResumeFrom) {
    uint8_t* ram = memory_get_ram_ptr();
    // On MIPS the word after a branch or jump, its delay slot, runs before control moves, so it
    // must be hashed along with the branch. mtc0 is in the accepted row to show that a coprocessor
    // instruction is refused only when it branches.
    const uint32_t base = 0x40000, nop = 0, beq = 0x10000003, jr = 0x03E00008, beql = 0x50000001,
                   bc1f = 0x45000001, bltzl = 0x04020001, mtc0 = 0x40806000;
    struct Case {
        const char* what;
        uint32_t words[3];
        // Length in bytes: the jr row passes 8, so its third word lies outside the range.
        uint32_t len;
        int ok;
    } cases[] = {
        {"plain code", {mtc0, beq, nop}, 12, 1},
        {"jr with its slot", {jr, nop, nop}, 8, 1},
        {"branch as the last word", {nop, nop, beq}, 12, 0},
        {"branch in a delay slot", {beq, jr, nop}, 12, 0},
        {"branch likely", {beql, nop, nop}, 12, 0},
        {"coprocessor branch", {bc1f, nop, nop}, 12, 0},
        {"unknown REGIMM form", {bltzl, nop, nop}, 12, 0},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) le_put_u32(ram + base + i * 4, c.words[i]);
        // Words are stored at the RAM offset, but ranges are given as 0x80040000-style addresses.
        const uint32_t start = 0x80000000u | base;
        EXPECT_EQ(ranges_delay_slots_hashed(&start, &c.len, 1), c.ok) << c.what;
    }
    // A delay slot in another range counts as inside.
    le_put_u32(ram + base, beq);
    le_put_u32(ram + base + 0x100, nop);
    // The second range starts at base + 4, where the nop from the last table row still stands, so
    // this check must follow the loop.
    const uint32_t starts[2] = {0x80000000u | base, 0x80000000u | (base + 4)};
    const uint32_t lens[2] = {4, 4};
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 2), 1);
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 0), 0);
    // 6 bytes is not a whole number of 4-byte instructions.
    const uint32_t odd = 6;
    EXPECT_EQ(ranges_delay_slots_hashed(starts, &odd, 1), 0);
}

TEST(OverlayNames, CacheFoldersCompanionsAndExportNames) {
    char out[256];
    ASSERT_EQ(overlay_cache_folder("cache", "GAME", "gcc", 0x00C0FFEE, out, sizeof out), 1);
    EXPECT_STREQ(out, "cache/GAME/gcc/linux-x64/cg10_a4319b6f_gc00c0ffee_f0");
    ASSERT_EQ(overlay_abi_marker_path("d", out, sizeof out), 1);
    EXPECT_STREQ(out, "d/.abi_00000015.ok");
    // The same buffer with a stated size of 10 is too short for the tag, which is reported as 0.
    EXPECT_EQ(overlay_cache_tag(1, out, 10), 0);
    ASSERT_EQ(overlay_manifest_path("d/00010000_00002f00.so", out, sizeof out), 1);
    EXPECT_STREQ(out, "d/00010000_00002f00.ranges");
    EXPECT_EQ(overlay_manifest_path("d/00010000_00002f00.dll", out, sizeof out), 0);
    EXPECT_EQ(overlay_func_export_address("func_80123ABC"), 0x80123ABCu);
    // 0 is also the answer for a malformed name, such as one with seven digits or a G, so address
    // zero can't be told apart from failure.
    EXPECT_EQ(overlay_func_export_address("func_00000000"), 0u);
    EXPECT_EQ(overlay_func_export_address("func_8012ABC"), 0u);
    EXPECT_EQ(overlay_func_export_address("func_8012ABCG"), 0u);

    TempDir dir;
    // The library itself is never created; the answer comes from the .resident file of the same
    // stem beside it.
    const std::string lib = dir.file("00010000_00002f00.so");
    EXPECT_EQ(overlay_is_bios_resident(lib.c_str()), 0);
    ASSERT_TRUE(write_file(dir.file("00010000_00002f00.resident"), std::string(200, ' ') + OVERLAY_RESIDENT_MAGIC));
    EXPECT_EQ(overlay_is_bios_resident(lib.c_str()), 1);
    // After 240 spaces only 15 of the first 255 bytes are left, too few for the magic, whereas
    // after 200 there were 55.
    ASSERT_TRUE(write_file(dir.file("00010000_00002f00.resident"), std::string(240, ' ') + OVERLAY_RESIDENT_MAGIC));
    EXPECT_EQ(overlay_is_bios_resident(lib.c_str()), 0) << "only the first 255 bytes count";
}

TEST(OverlayBadEntry, RaisesTheFlagAndRemembersTheLastEvent) {
    // Only the flag is reset here. The count below must be exactly 1, so no other bad entry may
    // have been raised earlier in the same process.
    g_native_bad_entry = 0;
    psx_native_bad_entry(nullptr, 0x80010000, 0x80010040);
    EXPECT_EQ(g_native_bad_entry, 1);
    uint64_t count = 0;
    uint32_t owner = 0, pc = 0;
    overlay_native_bad_entry_stats(&count, &owner, &pc);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(owner, 0x80010000u);
    EXPECT_EQ(pc, 0x80010040u);
}
