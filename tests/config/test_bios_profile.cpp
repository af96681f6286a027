/*
 * Checks how a BIOS profile in TOML becomes a BiosProfile and how the name of an image is matched
 * to a file on disk. Most tests write a text into a temporary project folder through Project, load
 * it with load_bios_config, and compare the fields or, through error_of, the exception's text. The
 * profile sits in cfg/ while the marker sits one level up, so the path checks also show that
 * relative paths start at the project root. Image files must be on disk before a load, because the
 * name is resolved during it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "config/bios_profile.h"
#include "config/bios_rom.h"
#include "tests/testkit/temp_dir.h"

using namespace VandrelV4;
namespace fs = std::filesystem;

namespace {

// A project folder (marked by .git) holding a profile in cfg/.
struct Project {
    // Must stay above root: members are initialised in the order they are declared, and root reads
    // dir.path().
    TempDir dir;
    fs::path root = fs::path(dir.path());
    Project() {
        fs::create_directory(root / ".git");
        fs::create_directory(root / "cfg");
    }
    // Every call writes the same cfg/bios.toml, so a project holds one profile at a time; load it
    // before writing the next text.
    fs::path profile(const std::string& text) {
        const fs::path p = root / "cfg" / "bios.toml";
        EXPECT_TRUE(write_file(p.string(), text));
        return p;
    }
};

// Addresses and sizes are texts in quotes read as hexadecimal, with or without 0x, so "80000"
// means 0x80000. It has no [recompiler] block, which lets it serve alone as the case for that
// missing block.
constexpr const char* k_program =
    "[program]\nname = \"Test BIOS\"\nrom = \"bios/main-b7.bin\"\nload_address = \"0xBFC00000\"\n"
    "text_size = \"80000\"\n";
// Goes after k_program; bare keys added behind it belong to [recompiler] until the text opens
// another table.
constexpr const char* k_recompiler = "[recompiler]\nseeds = \"seeds/bios.txt\"\n";

// A load that succeeds gives "(no error)", a text that no expected message matches, so a missing
// refusal fails the comparison instead of passing unnoticed.
std::string error_of(const fs::path& p) {
    try {
        load_bios_config(p);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(BiosProfile, MinimalProfileTakesTheDefaults) {
    Project pr;
    const fs::path p = pr.profile(std::string(k_program) + k_recompiler);
    const BiosProfile b = load_bios_config(p);
    EXPECT_EQ(b.config_path, p);
    EXPECT_EQ(b.project_root, pr.root);
    EXPECT_EQ(b.name, "Test BIOS");
    EXPECT_EQ(b.id, "");
    EXPECT_EQ(b.rom_path, pr.root / "bios/main-b7.bin");  // nothing to resolve to: kept
    EXPECT_EQ(b.load_address, 0xBFC00000u);
    // The profile has no entry_pc, so the load address stands in for it.
    EXPECT_EQ(b.entry_pc, 0xBFC00000u);
    EXPECT_EQ(b.text_size, 0x80000u);
    EXPECT_TRUE(b.strict);
    EXPECT_EQ(b.out_dir, pr.root / "generated");
    EXPECT_EQ(b.seeds_path, pr.root / "seeds/bios.txt");
    // With no out_stem key the stem is the image's file name without folder and extension:
    // bios/main-b7.bin gives main-b7.
    EXPECT_EQ(b.out_stem, "main-b7");
    EXPECT_TRUE(b.bios_vectors.empty() && b.copies.empty() && b.install_slots.empty());
}

TEST(BiosProfile, FullProfileKeepsFileOrder) {
    Project pr;
    // The address keys are hexadecimal texts, while index_reg and table_count are plain TOML
    // integers. 4294967297 is 0x100000001, one bit too wide for 32 bits, so dropping the top bit
    // leaves 1.
    const fs::path p = pr.profile(
        "[game]\nname = \"B\"\nid = \"b1\"\nrom = \"r.rom\"\nexe = \"e.exe\"\nload_address = \"BFC00000\"\n"
        "entry_pc = \"BFC00100\"\ntext_size = \"1000\"\n"
        "[game.image]\nsha256 = \"ABC\"\nredistributable = true\n"
        "[recompiler]\nseeds = \"s\"\nout_dir = \"out\"\nstrict = false\nout_stem = \"stem\"\n"
        "[[recompiler.bios_vectors]]\nram_addr = \"A0\"\nindex_reg = 9\ntable_rom_addr = \"BFC10000\"\n"
        "table_count = 4294967297\n"
        "[[recompiler.bios_vectors]]\nram_addr = \"B0\"\nindex_reg = 9\ntable_rom_addr = \"BFC20000\"\n"
        "table_count = 3\ntable_ram_addr = \"200\"\n"
        "[[recompiler.bios_aliases]]\nram_addr = \"500\"\ntarget_key = \"BFC00500\"\n"
        "[recompiler.address_model]\nnormalize_mask = \"0x1fffffff\"\n"
        "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"1\"\nrom_hi = \"2\"\nram_lo = \"3\"\n"
        "runtime_base = \"4\"\ndispatch_key = \"ram\"\nkernel_bless = true\n"
        "[[recompiler.address_model.copy]]\nname = \"shell\"\nrom_lo = \"5\"\nrom_hi = \"6\"\nram_lo = \"7\"\n"
        "runtime_base = \"8\"\ndispatch_key = \"rom\"\n"
        "[[recompiler.install_slots]]\nram_addr = \"0x30\"\n[[recompiler.install_slots]]\nram_addr = \"0x10\"\n"
        "[recompiler.runtime_exports]\nshell_entry_phys = \"30000\"\ndeliver_event_ret = \"1234\"\n");
    const BiosProfile b = load_bios_config(p);
    EXPECT_EQ(b.rom_path, pr.root / "r.rom");  // rom wins over exe
    EXPECT_EQ(b.entry_pc, 0xBFC00100u);
    EXPECT_EQ(b.sha256, "ABC");
    EXPECT_TRUE(b.redistributable);
    EXPECT_FALSE(b.strict);
    EXPECT_EQ(b.out_dir, pr.root / "out");
    EXPECT_EQ(b.out_stem, "stem");
    ASSERT_EQ(b.bios_vectors.size(), 2u);
    EXPECT_EQ(b.bios_vectors[0].ram_addr, 0xA0u);
    EXPECT_EQ(b.bios_vectors[0].table_count, 1);  // low 32 bits
    EXPECT_EQ(b.bios_vectors[1].table_ram_addr, 0x200u);
    ASSERT_EQ(b.bios_aliases.size(), 1u);
    EXPECT_EQ(b.bios_aliases[0].target_key, 0xBFC00500u);
    ASSERT_EQ(b.copies.size(), 2u);
    // The word in dispatch_key is kept as a flag: "ram" gives true and "rom" gives false.
    EXPECT_TRUE(b.copies[0].dispatch_ram);
    EXPECT_TRUE(b.copies[0].kernel_bless);
    EXPECT_FALSE(b.copies[1].dispatch_ram);
    EXPECT_EQ(b.copies[1].runtime_base, 8u);
    // 0x30 is written before 0x10 on purpose: a loader that sorted the slots would fail here.
    EXPECT_EQ(b.install_slots, (std::vector<uint32_t>{0x30, 0x10}));
    EXPECT_EQ(b.shell_entry_phys, 0x30000u);
    EXPECT_EQ(b.deliver_event_ret, 0x1234u);
}

TEST(BiosProfile, Refusals) {
    // Ends right after "dispatch_key = " so that the case adds the value; the 'k' in the expected
    // message is this name.
    const std::string copy = "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"2\"\n"
                             "ram_lo = \"3\"\nruntime_base = \"4\"\ndispatch_key = ";
    // The case "runtime = 1" stands before the first table header, since further down it would be
    // a key of that table; it shows that a plain key is refused like a block. The mask 0FFFFFFF is
    // valid hex and is refused for its value, and "RAM" because the case of the letters counts.
    struct Bad {
        std::string text;
        std::string message;  // after "<path>: " where the message has it
    } cases[] = {
        {std::string(k_program) + k_recompiler + "[runtime]\n", "a BIOS profile has no [runtime] block \u2014 it"},
        {"runtime = 1\n" + std::string(k_program) + k_recompiler, "a BIOS profile has no [runtime] block"},
        {k_recompiler, "missing [program] (or [game]) block"},
        {"[program]\nname = \"x\"\n" + std::string(k_recompiler), "[program] missing 'rom' or 'exe' field"},
        {k_program, "missing [recompiler] block"},
        {std::string(k_program) + "[recompiler]\nout_dir = \"x\"\n", "[recompiler] missing 'seeds' field"},
        {std::string(k_program) + k_recompiler + "[recompiler.address_model]\nnormalize_mask = \"0FFFFFFF\"\n",
         "address_model.normalize_mask must be 0x1FFFFFFF"},
        {std::string(k_program) + k_recompiler + copy + "\"RAM\"\n",
         "address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
    };
    Project pr;
    for (const Bad& c : cases) {
        const fs::path p = pr.profile(c.text);
        const std::string err = error_of(p);
        // rfind with position 0 can match only at the start, so this tests for a prefix without
        // searching the whole text.
        EXPECT_EQ(err.rfind(p.string() + ": ", 0), 0u) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }

    // Errors of the helpers and the TOML library pass through.
    EXPECT_NE(error_of(pr.profile(std::string(k_program) + k_recompiler +
                                  "[recompiler.runtime_exports]\nshell_entry_phys = \"zz\"\n"))
                  .find("config field 'runtime_exports.shell_entry_phys'"),
              std::string::npos);
    // Here load_address is the missing key. Only the fact of a refusal is checked, not its
    // wording.
    EXPECT_NE(error_of(pr.profile("[program]\nname = \"x\"\nrom = \"r\"\ntext_size = \"1\"\n" +
                                  std::string(k_recompiler))),
              "(no error)");
    // A syntax error has its own opening words before the path, unlike the "<path>: " form in the
    // loop above.
    const std::string syntax = error_of(pr.profile("[program\n"));
    EXPECT_EQ(syntax.rfind("TOML syntax error in " + (pr.root / "cfg/bios.toml").string(), 0), 0u) << syntax;
    EXPECT_EQ(error_of(pr.root / "none.toml"), "config file not found: " + (pr.root / "none.toml").string());
}

TEST(BiosRom, ModelTokenAndResolution) {
    // The token is the part of the stem after the last hyphen, in capitals: rev-x-b22 gives B22.
    // Without a hyphen the whole stem is taken, and a path without a file name gives an empty
    // token.
    EXPECT_EQ(bios_model_token("dir/rev-x-b22.bin"), "B22");
    EXPECT_EQ(bios_model_token("plain.rom"), "PLAIN");
    EXPECT_EQ(bios_model_token("dir/"), "");

    TempDir dir;
    const fs::path d(dir.path());
    fs::create_directories(d / "bios" / "other-b22.BIN");  // a directory: not a candidate
    // Two files carry the token B22. The one later in the alphabet is created first, so that
    // picking aa-b22.ROM below does not follow the order of creation.
    ASSERT_TRUE(write_file((d / "bios" / "zz-b22.ROM").string(), "x"));
    ASSERT_TRUE(write_file((d / "bios" / "aa-b22.ROM").string(), "x"));
    ASSERT_TRUE(write_file((d / "bios" / "b22.txt").string(), "x"));
    ASSERT_TRUE(write_file((d / "x-c1.bin").string(), "x"));

    EXPECT_EQ(resolve_bios_rom(d / "x-c1.bin"), d / "x-c1.bin");         // exists
    // Only the token has to agree: the wanted name ends in .bin and the file found in .ROM, in the
    // bios folder next to it.
    EXPECT_EQ(resolve_bios_rom(d / "wanted-b22.bin"), d / "bios" / "aa-b22.ROM");
    EXPECT_EQ(resolve_bios_rom(d / "c1.rom"), d / "x-c1.bin");           // parent first
    EXPECT_EQ(resolve_bios_rom(d / "none-q9.bin"), d / "none-q9.bin");   // nothing matches
    EXPECT_EQ(resolve_bios_rom(d / "bios"), d / "bios");                 // token BIOS matches nothing
    EXPECT_EQ(resolve_bios_rom(fs::path()), fs::path());
}

TEST(BiosProfile, ImageNameResolvedByModel) {
    Project pr;
    fs::create_directories(pr.root / "bios");
    // The profile asks for bios/main-b7.bin, which does not exist; this file shares the token B7
    // and is taken instead.
    ASSERT_TRUE(write_file((pr.root / "bios" / "dump-b7.bin").string(), "x"));
    const BiosProfile b = load_bios_config(pr.profile(std::string(k_program) + k_recompiler));
    EXPECT_EQ(b.rom_path, pr.root / "bios" / "dump-b7.bin");
    EXPECT_EQ(b.out_stem, "main-b7");  // from the name as written
}

}  // namespace
