/*
 * Checks how a game.toml becomes a GameConfig: defaults, values, the fallback to the executable's
 * header, and the wording of refusals. The tests work through the GameToml fixture, where load and
 * error take text that is added to a minimal game, while load_text, error_text and mistakes take a
 * whole file. Some faults end a load with one fixed message; others are gathered so that one load
 * names them together. Values that are replaced, and keys that no reader asks for, do not stop a
 * load but are listed in the result.
 */
#include <gtest/gtest.h>

#include "platform/toml_file.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/config/game_toml_fixture.h"

using namespace VandrelV4;
namespace fs = std::filesystem;

namespace {

// A file with the given keys in [game] (after name) and a minimal [recompiler].
std::string with_game_keys(const std::string& keys, const std::string& tail = "") {
    return "[game]\nname = \"Orvelle\"\n" + keys + "\n[recompiler]\nseeds = \"seeds.toml\"\n" + tail;
}

// The four layout keys, so that no executable is needed, and with an exe.
const std::string k_addresses =
    "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"1000\"\nstack_base = \"801FFFF0\"\n";
// The exe key is kept apart from the addresses because TOML refuses a key given twice: a test that
// names its own exe adds k_addresses alone. This constant must stay below k_addresses, which it
// copies when the program starts.
const std::string k_layout = "exe = \"main.exe\"\n" + k_addresses;

// Writes the lowest byte first, so 0x80010000 is stored as 00 00 01 80. The buffer must already
// reach to off + 4, as the index is not checked.
void put_word(std::vector<uint8_t>& b, uint32_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A PS-X EXE with the given entry, load address, payload size and word 0x38.
void write_exe(const std::string& path, uint32_t entry, uint32_t load, uint32_t size, uint32_t word38) {
    // The payload follows a header of 2048 bytes. All that is not set below stays zero.
    std::vector<uint8_t> b(2048 + size, 0);
    // Copies the eight letters without the null that ends the literal.
    std::memcpy(b.data(), "PS-X EXE", 8);
    put_word(b, 0x10, entry);
    put_word(b, 0x18, load);
    put_word(b, 0x1C, size);
    put_word(b, 0x38, word38);
    // Building the string from iterators keeps the zero bytes, where a C string would stop at the
    // first. A failed ASSERT_TRUE leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(write_file(path, std::string(b.begin(), b.end())));
}

TEST(GameConfig, MinimalFileGivesEveryDefault) {
    GameToml t;
    GameConfig c = t.load();
    fs::path root = t.dir().path();
    EXPECT_EQ(c.config_path, fs::path(t.path()));
    EXPECT_EQ(c.project_root, root);
    EXPECT_EQ(c.name, "Orvelle");
    EXPECT_EQ(c.id, "");
    EXPECT_EQ(c.region, "");
    EXPECT_EQ(c.players, 1);
    EXPECT_EQ(c.exe_path, root / "main.exe");
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.text_size, 0x1000u);
    EXPECT_TRUE(c.disc_paths.empty());
    EXPECT_FALSE(c.has_disc_crc);
    EXPECT_EQ(c.seeds_path, root / "seeds.toml");
    EXPECT_EQ(c.bios_thunks_path, fs::path());
    EXPECT_EQ(c.bios_config_path, fs::path());
    EXPECT_EQ(c.out_dir, root / "generated");
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.discovery, "whole-image");
    // No out_stem is given, so it comes from main.exe.
    EXPECT_EQ(c.out_stem, "main");
    EXPECT_TRUE(c.patches.empty());
    EXPECT_FALSE(c.load_charge_batch);
    EXPECT_TRUE(c.hot_funcs.empty());
    EXPECT_FALSE(c.netplay_require_cue);
    // Whether a lead-out was given is a flag of its own, because 0 is a value that a file may ask
    // for.
    EXPECT_FALSE(c.netplay_has_required_leadout_lba);
    EXPECT_EQ(c.netplay_local_viewport, "");
    EXPECT_FALSE(c.offer_vulkan);
    EXPECT_TRUE(c.data_shard_funcs.empty());
    EXPECT_EQ(c.vsync_query_func, 0u);
    EXPECT_FALSE(c.event_horizon_any);
    EXPECT_EQ(c.runtime.language, "en");
}

TEST(GameConfig, FileLevelFailuresInLoadingOrder) {
    GameToml t;
    const std::string w = t.where();
    // Several cases hold more than one fault and so fix the order of the checks as well as the
    // wording. The first lacks both exe and [recompiler], and only the exe is reported; its
    // message says [game] although the file uses [program]. Messages about a single field carry no
    // path, so the prefix is written out case by case.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"[program]\nname = \"x\"\n", w + "[game] missing 'exe' or 'rom' field"},
        {"[other]\n", w + "missing [game] (or [program]) block"},
        {"[game]\nname = \"x\"\n" + k_layout, w + "missing [recompiler] block"},
        {"[game]\nname = \"x\"\n" + k_layout + "[recompiler]\nout_dir = \"o\"\n", w + "[recompiler] missing 'seeds' field"},
        {with_game_keys(k_layout, "discovery = \"Reachable\"\n"),
         w + "[recompiler].discovery must be 'whole-image' or 'reachable'"},
        {with_game_keys("exe = \"missing.exe\"\ntext_size = \"1000\"\n"),
         t.path() + ": [game] has no load_address and its exe \"missing.exe\" (" + t.dir().file("missing.exe") +
             ") gives no header to take it from: no file is there"},
        {with_game_keys("exe = \"missing.exe\"\nload_address = \"80010000\"\n"),
         t.path() + ": [game] has no text_size and its exe \"missing.exe\" (" + t.dir().file("missing.exe") +
             ") gives no header to take it from: no file is there"},
        {with_game_keys(k_layout + "disc_crc = \"xyz\"\n"),
         "config field 'game.disc_crc': expected hex string, got 'xyz' (stoul)"},
        // [netplay] is read before [recompiler]: its fault wins.
        {"[game]\nname = \"x\"\n" + k_layout + "[netplay]\nlocal_viewport = \"side\"\n",
         "[netplay] local_viewport must be \"vertical_split\", got 'side'"},
    };
    for (const Case& c : cases) EXPECT_EQ(t.error_text(c.text), c.message) << c.text;

    // Only the beginning is compared, since the rest of the text is the TOML library's own.
    EXPECT_EQ(t.error_text("[game\nname = 1\n").rfind("TOML syntax error in " + t.path() + ": ", 0), 0u);
    // With the file gone, the same path now tests the load of a file that does not exist.
    fs::remove(t.path());
    try {
        load_game_config(t.path());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "game config not found: " + t.path());
    }
}

TEST(GameConfig, DirectoryInsteadOfAFileIsRefused) {
    GameToml t;
    // A folder takes the place of the file, so the path exists and the "not found" answer would be
    // wrong.
    fs::create_directory(t.path());
    try {
        load_game_config(t.path());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), t.where() + "is a folder, not a configuration file");
    }
}

// A missing key and a value of another type are named with their keys, each
// in its own line: one load names every mistake of the file, in file order.
TEST(GameConfig, WrongTypesAndMissingKeysAreNamedWithTheirKeys) {
    GameToml t;
    // Proves that the base is good, so the mistakes below come from what each text changes.
    t.load_text(with_game_keys(k_layout));  // the base loads
    EXPECT_EQ(t.mistakes("[game]\n" + k_layout + "[recompiler]\nseeds = \"s\"\n"),
              std::vector<std::string>{"[game] name is missing"});
    // The wrong type of game does not end the load: the missing [recompiler] is still found and
    // listed second.
    EXPECT_EQ(t.mistakes("game = 5\n"),
              (std::vector<std::string>{"line 1: game = 5 (a table)", t.where() + "missing [recompiler] block"}));
    EXPECT_EQ(t.mistakes(with_game_keys(k_layout + "players = \"3\"\ndisc_serials = [1]\n",
                                        "strict = \"yes\"\nhot_funcs = [0x80010000]\n")),
              (std::vector<std::string>{"[game] disc_serials item 1 = 1 is not a text in quotes",
                                        "line 13: [recompiler] strict = \"yes\" (true or false)",
                                        "config field 'recompiler.hot_funcs': expected hex string, got 0x80010000"}));
    // players of another type is not taken: the game has its one pad, and the load goes on.
    const GameConfig players = t.load_text(with_game_keys(k_layout + "players = \"3\"\n"));
    EXPECT_EQ(players.players, 1);
    // A value that was not taken is listed in refused and does not throw, so players is also
    // absent from the mistakes above.
    EXPECT_EQ(players.refused, std::vector<std::string>{"line 8: [game] players = \"3\" (1 or 2 pads; a whole number "
                                                        "outside is taken as the nearer)"});
}

TEST(GameConfig, ProgramSection) {
    GameToml t;
    // [program] stands in for [game]; with both, [game] wins. exe beats rom.
    GameConfig p = t.load_text("[program]\nname = \"P\"\n" + k_layout + "[recompiler]\nseeds = \"s\"\n");
    EXPECT_EQ(p.name, "P");
    // [program] comes first in the text and still loses, so the order of the tables does not
    // decide.
    GameConfig both = t.load_text("[program]\nname = \"P\"\n" + with_game_keys(k_layout));
    EXPECT_EQ(both.name, "Orvelle");
    GameConfig rom = t.load_text(with_game_keys("rom = \"r.bin\"\nexe = \"e.exe\"\n" + k_addresses));
    EXPECT_EQ(rom.exe_path.filename(), "e.exe");

    // The unknown table has to come last, since any key after its header would belong to it.
    // Neither it nor unknown_key stops the load.
    GameConfig c = t.load_text(with_game_keys(
        "id = \"ZKQT_904.83\"\nregion = \"NTSC-J\"\nplayers = 3\nrom = \"data/GAME.BIN\"\n"
        "load_address = \"80010000\"\nentry_pc = \"80012000\"\ntext_size = \"1234\"\nstack_base = \"801FFF00\"\n"
        "disc_serials = [\"ZKQT_904.83\", \"zkqt_904.84\"]\ndisc_crc = \"DEADBEEF\"\n"
        "disc_sha1 = \"ABCDEF0123\"\nunknown_key = 1\n[game.unknown_table]\nx = 1\n"));
    EXPECT_EQ(c.id, "ZKQT_904.83");
    EXPECT_EQ(c.region, "NTSC-J");
    EXPECT_EQ(c.players, 2);  // taken as the nearer, and named
    EXPECT_EQ(c.exe_path, fs::path(t.dir().path()) / "data/GAME.BIN");
    EXPECT_EQ(c.out_stem, "GAME");
    EXPECT_EQ(c.entry_pc, 0x80012000u);
    EXPECT_EQ(c.text_size, 0x1234u);  // as written, not rounded
    EXPECT_EQ(c.stack_base, 0x801FFF00u);
    // Serials keep their letters as written, while disc_sha1 below is turned to lower case.
    EXPECT_EQ(c.disc_serials, (std::vector<std::string>{"ZKQT_904.83", "zkqt_904.84"}));
    EXPECT_TRUE(c.has_disc_crc);
    EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
    EXPECT_EQ(c.disc_sha1, "abcdef0123");
}

TEST(GameConfig, LayoutFallsBackToTheExecutableHeader) {
    GameToml t;
    // No executable: the keys given suffice, the rest take their fallbacks.
    GameConfig bare = t.load_text(with_game_keys("exe = \"none.exe\"\nload_address = \"80020000\"\ntext_size = \"800\"\n"));
    // Without an entry_pc and without a header to read, the entry is the load address, and the
    // stack gets a fixed default.
    EXPECT_EQ(bare.entry_pc, 0x80020000u);
    EXPECT_EQ(bare.stack_base, 0x801FFFF0u);

    // The size 0x1234 is not a multiple of 0x1000, so the load below has to round it up to 0x2000.
    write_exe(t.dir().file("a.exe"), 0x80010100, 0x80010000, 0x1234, 0x801FF000);
    GameConfig a = t.load_text(with_game_keys("exe = \"a.exe\"\n"));
    EXPECT_EQ(a.load_address, 0x80010000u);
    EXPECT_EQ(a.entry_pc, 0x80010100u);
    EXPECT_EQ(a.text_size, 0x2000u);  // rounded up to a page
    EXPECT_EQ(a.stack_base, 0x801FF000u);

    // Keys beat the header; a zero stack word gives the default; page multiples stay.
    write_exe(t.dir().file("b.exe"), 0x80010000, 0x80010000, 0x3000, 0);
    // The entry in the header is 80010000; the key moves it by 8 while the other fields still come
    // from the header.
    GameConfig b = t.load_text(with_game_keys("exe = \"b.exe\"\nentry_pc = \"80010008\"\n"));
    EXPECT_EQ(b.entry_pc, 0x80010008u);
    EXPECT_EQ(b.text_size, 0x3000u);
    EXPECT_EQ(b.stack_base, 0x801FFFF0u);
    // The same executable as in the first load, but now the size comes from the key and is kept
    // exactly, without rounding.
    GameConfig c = t.load_text(with_game_keys("exe = \"a.exe\"\ntext_size = \"1234\"\n"));
    EXPECT_EQ(c.text_size, 0x1234u);

    // A header the parser refuses counts as absent; the fixed text comes first
    // and a line of its own says which file and what the parser found.
    struct Bad {
        const char* exe;
        // Puts the file in place before the load; it is null for the cases where no file must
        // exist.
        std::function<void(const std::string&)> make;
        // The reason found by the parser, at the end of the message. For overrun.exe, 0x801FF000 +
        // 0x2000 = 0x80201000, which is 0x1000 past the end of RAM at 0x80200000. text.exe is
        // longer than a header, so it is the magic that fails and not the length.
        std::string why;
    } bad[] = {
        {"", nullptr, "it is empty, so it names no file"},
        {"gone.exe", nullptr, "no file is there"},
        {"text.exe", [](const std::string& p) { ASSERT_TRUE(write_file(p, std::string(4096, 'x'))); },
         "Invalid magic identifier. Expected 'PS-X EXE', got 'xxxxxxxx'"},
        {"low.exe", [](const std::string& p) { write_exe(p, 0x00400000, 0x00400000, 0x800, 0); },
         "Invalid load address 0x00400000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
        {"overrun.exe", [](const std::string& p) { write_exe(p, 0x801FF000, 0x801FF000, 0x2000, 0); },
         "Load region overflows RAM: 0x801FF000-0x80201000 (beyond 0x80200000)"},
    };
    for (const Bad& c : bad) {
        if (c.make) c.make(t.dir().file(c.exe));
        // The path is joined with / as the loader's message shows it: for the empty name this
        // gives the folder with a slash at its end.
        EXPECT_EQ(t.error_text(with_game_keys("exe = \"" + std::string(c.exe) + "\"\n")),
                  t.path() + ": [game] has no load_address and its exe \"" + c.exe + "\" (" +
                      (fs::path(t.dir().path()) / c.exe).string() + ") gives no header to take it from: " + c.why)
            << c.exe;
    }
}

TEST(GameConfig, PathsResolveAgainstTheProjectRoot) {
    GameToml t;
    fs::path root = t.dir().path();
    fs::create_directories(root / "cfg");
    // The file is in cfg/, but the relative paths below must come out under root, not under
    // root/cfg.
    std::string file = (root / "cfg/game.toml").string();
    write_file(file, with_game_keys(k_layout + "disc = \"one.cue\"\n",
                                    "bios_thunks = \"/abs/thunks.toml\"\nbios_config = \"b/c.toml\"\nout_dir = \"o\"\n"));
    GameConfig c = load_game_config(file);
    EXPECT_EQ(c.project_root, root);
    EXPECT_EQ(c.exe_path, root / "main.exe");
    // A single disc key gives a list with one entry.
    EXPECT_EQ(c.disc_paths, std::vector<fs::path>{root / "one.cue"});
    EXPECT_EQ(c.bios_thunks_path, fs::path("/abs/thunks.toml"));
    EXPECT_EQ(c.bios_config_path, root / "b/c.toml");
    EXPECT_EQ(c.out_dir, root / "o");

    // discs is used and disc is ignored when both are given; the absolute path in the list is not
    // joined to the root.
    GameConfig discs = t.load_text(with_game_keys(k_layout + "discs = [\"a.cue\", \"/x/b.chd\"]\ndisc = \"c.cue\"\n"));
    EXPECT_EQ(discs.disc_paths, (std::vector<fs::path>{root / "a.cue", "/x/b.chd"}));
    // An empty discs list still counts as given, so disc is not used in its place.
    EXPECT_TRUE(t.load_text(with_game_keys(k_layout + "discs = []\ndisc = \"c.cue\"\n")).disc_paths.empty());
}

TEST(GameConfig, RecompilerKeys) {
    GameToml t;
    GameConfig c = t.load_text(with_game_keys(
        k_layout, "strict = false\ndiscovery = \"reachable\"\nout_stem = \"custom\"\n"
                  "mod_function_entry_funcs = [\"80010000\"]\nhot_funcs = [\"80011000\", \"0x80012000\"]\n"));
    EXPECT_FALSE(c.strict);
    EXPECT_EQ(c.discovery, "reachable");
    EXPECT_EQ(c.out_stem, "custom");
    EXPECT_EQ(c.mod_function_entry_funcs, std::vector<uint32_t>{0x80010000});
    // Addresses in a list may be written with or without 0x, as for single keys.
    EXPECT_EQ(c.hot_funcs, (std::vector<uint32_t>{0x80011000, 0x80012000}));

    // The stem comes from the file-name part of the string as written.
    EXPECT_EQ(t.load_text(with_game_keys("exe = \"sub\\\\MAIN.EXE\"\n" + k_addresses)).out_stem, "MAIN");
    // The backslash in the case above counts as a separator too: the C++ and TOML escapes leave
    // sub\MAIN.EXE, whose stem is MAIN. "dir/" has nothing after its separator, so the stem is
    // empty and the load still succeeds.
    EXPECT_EQ(t.load_text(with_game_keys("exe = \"dir/\"\n" + k_addresses)).out_stem, "");
}

TEST(GameConfig, LoadChargeBatchListDefaultsToTheHotFunctions) {
    GameToml t;
    const std::string hot = "hot_funcs = [\"80011000\"]\n";
    // An empty list is treated like a missing one and takes the hot functions, so it cannot be
    // used to choose none. A list with entries replaces them, and without the switch the list
    // stays empty even though hot functions are set.
    struct Case {
        std::string keys;
        std::vector<uint32_t> expected;
    } cases[] = {
        {hot + "load_charge_batch = true\n", {0x80011000}},
        {hot + "load_charge_batch = true\nload_charge_batch_funcs = []\n", {0x80011000}},
        {hot + "load_charge_batch = true\nload_charge_batch_funcs = [\"80013000\"]\n", {0x80013000}},
        {hot, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.load_text(with_game_keys(k_layout, c.keys)).load_charge_batch_funcs, c.expected) << c.keys;
}

// The extra lines go into this same patch table, so they must come before the next patch is added.
// The address and both words are hexadecimal texts.
std::string patch(const std::string& id, const std::string& address, const std::string& extra = "") {
    return "[[recompiler.patch]]\nid = \"" + id + "\"\naddress = \"" + address +
           "\"\nexpected = \"24020001\"\nreplacement = \"00000000\"\n" + extra;
}

TEST(GameConfig, Patches) {
    GameToml t;
    GameConfig c = t.load(patch("a", "80010000", "note = \"first\"\n") + patch("b", "80010004"));
    ASSERT_EQ(c.patches.size(), 2u);
    EXPECT_EQ(c.patches[0].id, "a");
    EXPECT_EQ(c.patches[0].address, 0x80010000u);
    EXPECT_EQ(c.patches[0].expected, 0x24020001u);
    EXPECT_EQ(c.patches[0].replacement, 0u);
    EXPECT_EQ(c.patches[0].note, "first");
    EXPECT_EQ(c.patches[1].note, "");

    const std::string w = t.where();
    // The first case has an empty id and also a bad address, and the id is reported. 80010002
    // leaves 2 when divided by 4, so it is not on an instruction. 80010000 and A0010000 differ
    // only in their top three bits; without these both are 0x00010000, and two patches would
    // change one place.
    struct Case {
        std::string patches;
        std::string message;
    } cases[] = {
        {patch("", "80010002"), "recompiler.patch.id must not be empty"},
        {patch("a", "80010002"), w + "recompiler patch 'a' address 0x80010002 is not instruction-aligned"},
        {patch("a", "80010000") + patch("a", "80010004"), w + "duplicate [[recompiler.patch]] id 'a'"},
        {patch("a", "80010000") + patch("b", "A0010000"),
         w + "duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
        {patch("a", "q"), "config field 'recompiler.patch.address': expected hex string, got 'q' (stoul)"},
    };
    for (const Case& k : cases) EXPECT_EQ(t.error(k.patches), k.message) << k.patches;

    // Both missing keys are named in one load, unlike the faults in the table above, which are
    // each compared as a single message.
    EXPECT_EQ(t.mistakes(k_minimal_game + "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\n"),
              (std::vector<std::string>{"[recompiler.patch] expected is missing",
                                        "[recompiler.patch] replacement is missing"}));
}

TEST(GameConfig, Netplay) {
    GameToml t;
    GameConfig c = t.load(
        "[netplay]\nrequire_cue = true\nrequired_tracks = 2\nrequired_leadout_lba = 0\n"
        "required_disc_fp = \"ABC\"\nrequired_disc_fps = [\"DEF\", \"ghi\"]\n"
        "local_viewport = \"Vertical_Split\"\nlocal_viewport_aspect = \"ADAPTIVE\"\n");
    EXPECT_TRUE(c.netplay_require_cue);
    EXPECT_EQ(c.netplay_required_tracks, 2);
    // The lead-out is given as 0, which is told apart from a missing key only by this flag.
    EXPECT_TRUE(c.netplay_has_required_leadout_lba);
    EXPECT_EQ(c.netplay_required_leadout_lba, 0);
    // Fingerprints are turned to lower case, both the single one and those in the list.
    EXPECT_EQ(c.netplay_required_disc_fp, "abc");
    EXPECT_EQ(c.netplay_required_disc_fps, (std::vector<std::string>{"def", "ghi"}));
    EXPECT_EQ(c.netplay_local_viewport, "vertical_split");
    EXPECT_EQ(c.netplay_local_viewport_aspect, "adaptive");
    // An empty aspect counts as not set: it is accepted here without local_viewport, which "21:9"
    // below is not.
    EXPECT_EQ(t.load("[netplay]\nlocal_viewport_aspect = \"\"\n").netplay_local_viewport_aspect, "");

    // The last case writes "Side" and the message says 'side', since the word is put in lower case
    // before it is checked. 4:3 is refused although it is a valid ratio elsewhere, because only
    // three words are allowed here.
    struct Case {
        const char* table;
        const char* message;
    } cases[] = {
        {"[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"\n",
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '4:3'"},
        {"[netplay]\nlocal_viewport_aspect = \"21:9\"\n", "[netplay] local_viewport_aspect requires local_viewport"},
        {"[netplay]\nlocal_viewport = \"Side\"\n", "[netplay] local_viewport must be \"vertical_split\", got 'side'"},
    };
    for (const Case& k : cases) EXPECT_EQ(t.error(k.table), k.message) << k.table;
}

TEST(GameConfig, VideoDataShardsAndVsyncQuery) {
    GameToml t;
    // The text ends inside [load_accel.vsync_query], so the event-horizon keys must be added
    // directly behind it to belong to that table.
    const std::string five =
        "[load_accel.vsync_query]\nfunc = \"80020000\"\ncounter_addr = \"80030000\"\ngpustat_ptr_addr = \"80030004\"\n"
        "timer1_ptr_addr = \"80030008\"\ntimer1_cache_addr = \"8003000C\"\n";
    GameConfig c = t.load("[video]\noffer_vulkan = true\n[data_shards]\nfuncs = [\"80040000\"]\n" + five +
                          "event_horizon_sites = [\"80020010\"]\nevent_horizon_extra_sites = [\"80020020\", "
                          "\"80020030\"]\nevent_horizon_any = true\n");
    EXPECT_TRUE(c.offer_vulkan);
    // The same key fills two places, the game's own flag and the one in its runtime part, and both
    // must agree.
    EXPECT_TRUE(c.runtime.offer_vulkan);
    EXPECT_EQ(c.data_shard_funcs, std::vector<uint32_t>{0x80040000});
    EXPECT_EQ(c.vsync_query_func, 0x80020000u);
    EXPECT_EQ(c.vsync_query_counter_addr, 0x80030000u);
    EXPECT_EQ(c.vsync_query_gpustat_ptr_addr, 0x80030004u);
    EXPECT_EQ(c.vsync_query_timer1_ptr_addr, 0x80030008u);
    EXPECT_EQ(c.vsync_query_timer1_cache_addr, 0x8003000Cu);
    EXPECT_EQ(c.event_horizon_sites, std::vector<uint32_t>{0x80020010});
    EXPECT_EQ(c.event_horizon_extra_sites, (std::vector<uint32_t>{0x80020020, 0x80020030}));
    EXPECT_TRUE(c.event_horizon_any);

    GameConfig plain = t.load(five);
    EXPECT_TRUE(plain.event_horizon_sites.empty());
    EXPECT_FALSE(plain.event_horizon_any);
    // Without the five addresses the event-horizon keys are not read at all.
    GameConfig none = t.load("[load_accel.vsync_query]\nevent_horizon_sites = [\"zz\"]\n");
    EXPECT_TRUE(none.event_horizon_sites.empty());

    // One address alone is refused, whereas the table above with none of the five is accepted: it
    // is all or none.
    EXPECT_EQ(t.error("[load_accel.vsync_query]\nfunc = \"80020000\"\n"),
              t.where() +
                  "[load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                  "timer1_cache_addr must be set together");
}

}  // namespace

namespace {

// What no reader asks for is named, in file order; keys that are read, in
// every kind of table the file has, are not.
TEST(GameConfig, KeysAndTablesNoReaderAsksForAreNamed) {
    GameToml t;
    // Covers the kinds of table a reader can meet: plain, nested, arrays of tables and inline
    // tables within a list.
    const GameConfig known = t.load(R"(
[runtime]
bios_hle = false
[[runtime.warm_cd_routes]]
arm_lba = 20
lbas = [21, 22]
[localization]
languages = [{code = "en", label = "English"}]
[[recompiler.patch]]
id = "p"
address = "80010000"
expected = "0"
replacement = "0"
[widescreen.cull]
guard_pixels = 8
[video]
offer_vulkan = true
renderer = "opengl"
)");
    // front() is safe on a good run because the text after << is evaluated only when the check
    // fails, and then the list has an entry.
    EXPECT_TRUE(known.unknown_keys.empty()) << known.unknown_keys.front();

    // The text follows the minimal game, whose last table is [recompiler], so stray is named as a
    // key of that table. An unknown table is named once, and the keys inside it are not listed
    // again.
    const GameConfig c = t.load(R"(
stray = 1
[runtme]
bios_hle = false
[video]
rendrer = "opengl"
[[recompiler.patch]]
id = "p"
address = "80010000"
expected = "0"
replacement = "0"
nte = "x"
[widescreen.cul]
guard_pixels = 8
[localization]
languages = [{code = "en", lable = "English"}]
)");
    EXPECT_EQ(c.unknown_keys,
              (std::vector<std::string>{"[recompiler] stray", "[runtme]", "[video] rendrer", "[recompiler.patch] nte",
                                        "[widescreen.cul]", "[localization.languages] lable"}));
    // With both program sections, [program] is not read, and says so.
    EXPECT_EQ(t.load_text("top = 1\n[program]\nname = \"y\"\n" + k_minimal_game).unknown_keys,
              (std::vector<std::string>{"top", "[program]"}));
}

// A load that its mistakes fail read every section to its end: it names every
// key it does not know, a slip or not, as a load that succeeds does.
TEST(GameConfig, AFailedLoadNamesEveryKeyItDoesNotKnow) {
    GameToml t;
    // Keys are matched by exact case, so Name is unknown where name is read. The last case fails
    // for what it lacks but has no unknown key, so its list must come out empty.
    const struct {
        const char* text;
        std::vector<std::string> named;
    } cases[] = {
        {"[game]\nnmae = \"x\"\nexe = \"main.exe\"\ncolour = 1\n[recompiler]\nseeds = \"s\"\n",
         {"[game] nmae", "[game] colour"}},
        {"[game]\nName = \"x\"\n", {"[game] Name"}},
        {"[gmae]\nname = \"x\"\n[recompiler]\nseeds = \"s\"\n", {"[gmae]"}},
        {"[game]\nname = \"x\"\nexe = \"main.exe\"\nload_address = \"80010000\"\ntext_size = \"1000\"\n"
         "[recompiler]\nsedes = \"s\"\nstrict = true\n",
         {"[recompiler] sedes"}},
        {"[game]\nid = \"x\"\n", {}},
    };
    for (const auto& c : cases) {
        write_file(t.path(), c.text);
        // The entry must be gone after the call: the loader has to replace the list, also when it
        // has nothing to name.
        std::vector<std::string> named{"(not set)"};
        // A load that throws returns no GameConfig, so its unknown keys can reach the caller only
        // through this second argument, which must be filled before the throw.
        EXPECT_THROW(VandrelV4::load_game_config(t.path(), &named), std::exception) << c.text;
        EXPECT_EQ(named, c.named) << c.text;
    }
}

}  // namespace
