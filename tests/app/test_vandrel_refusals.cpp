// Start-ups the program refuses: each run of the real executable ends with its
// message and status 1, and leaves the installation and the working folder as
// they were (the diagnostics' own report files aside).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "disc/crc32.h"
#include "platform/value_text.h"
#include "tests/app/vandrel_install.h"
#include "tests/disc/disc_fixture.h"

namespace {

// A game.toml whose program needs no executable, with extra [game] keys and tables.
std::string game_toml(const std::string& game_keys, const std::string& tables = "") {
    return "[game]\nname = \"Test Game\"\nid = \"SLUS-00001\"\nexe = \"main.exe\"\nload_address = \"80010000\"\n"
           "entry_pc = \"80010000\"\ntext_size = \"1000\"\n" +
           game_keys + "\n[recompiler]\nseeds = \"seeds.toml\"\n" + tables;
}

// The name goes between the quotes as it is, so it must hold no quote of its own. A relative name
// is looked for beside the cue sheet, an absolute one such as /dev/zero stands for itself.
std::string cue_naming(const std::string& file) {
    return "FILE \"" + file + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
}

// No case creates missing.bin, so the reference stays unresolved. The text stands at namespace
// scope, so setups can use it without a capture.
const std::string k_cue_missing_bin = "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";

// The tables fill this aggregate by position, so the order of the fields is part of every case. A
// case whose lines and prefix are both empty expects only status 1 and no guest start, unless the
// loop that runs it adds the text.
struct Refusal {
    const char* name;
    // Prepares the installation before the run. It may be null, and the caller has to test for
    // that, because calling an empty std::function throws; check() does not call it.
    std::function<void(const VandrelInstall&)> setup;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<std::string> lines;  // whole lines of standard error, in this order
    // Used where the rest of the line is not pinned down. Empty means no such line is looked for.
    std::string prefix;              // a line of standard error that begins with this
};

// The ASSERT returns from put() alone: after a failed write the setup and the test go on, with the
// failure recorded. The macro also requires the function to return void.
void put(const std::string& path, const std::string& text) { ASSERT_TRUE(write_file(path, text)) << path; }

// Looks for want as a subsequence of the lines of text: other lines may stand between, but each
// wanted line must equal a whole line after the previous match. With want {a, b} and text a, x, b
// the index goes 0, 1, 3. Once one line is missing the index stays at the end, so all the wanted
// lines after it are reported missing too.
void expect_lines_in_order(const std::string& text, const std::vector<std::string>& want, const char* name) {
    const std::vector<std::string> got = lines_of(text);
    size_t at = 0;
    for (const std::string& w : want) {
        while (at < got.size() && got[at] != w) ++at;
        EXPECT_LT(at, got.size()) << name << ": missing line \"" << w << "\" in\n" << text;
        // Steps past the match, so that the same line wanted twice needs two occurrences. The test
        // keeps the index from passing the end after a miss.
        if (at < got.size()) ++at;
    }
}

// Runs the program once in an installation that is already set up and compares the result with the
// case. disk_unchanged is false for start-ups that get far enough to write files of their own.
void check(const VandrelInstall& v, const Refusal& c, bool disk_unchanged) {
    // Taken after the setup and before the run, so the files the setup wrote count as the starting
    // state and only the program's own changes show.
    const auto before = v.disk();
    ChildRun r = v.run(c.args, c.env);
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    expect_lines_in_order(r.err, c.lines, c.name);
    if (!c.prefix.empty()) {
        bool found = false;
        // Searching backwards from position 0 can match only at the beginning of the line, so this
        // is a starts-with test.
        for (const std::string& l : lines_of(r.err)) found |= l.rfind(c.prefix, 0) == 0;
        EXPECT_TRUE(found) << c.name << ": no line beginning \"" << c.prefix << "\" in\n" << r.err;
    }
    // Status 1 alone would also fit a run that started the guest and failed later; the absence of
    // this line shows the refusal came before any guest code.
    EXPECT_EQ(r.out.find("vandrel runtime: executing from PC"), std::string::npos) << c.name;
    if (disk_unchanged) {
        EXPECT_EQ(v.disk(), before) << c.name << ": the start-up changed files";
    }
}

TEST(VandrelRefusals, StopsWithItsMessageAndChangesNothing) {
    // One buffer serves two refusals: as the shipped image it has the wrong size, and as the
    // user's image it is one the build does not know. The setups that use it capture it by
    // reference, so it must outlive the table.
    const std::string short_rom(1000, '\0');
    // Computed from the same bytes the setup writes, so the expected message follows if the buffer
    // is changed.
    const std::string rom_crc = hex8(crc32_compute(short_rom.data(), short_rom.size()));
    const Refusal cases[] = {
        {"damaged game.toml", [](const VandrelInstall& v) { put(v.in_work("game.toml"), "[game\nname = "); },
         {}, {}, {}, ""},
        {"--game naming no file", nullptr, {"--game", "nope.toml"}, {}, {}, "vandrel: failed to load --game nope.toml: "},
        {"game.toml nested 10,000 deep",
         [](const VandrelInstall& v) {
             // The brackets balance, 10,000 opened and 10,000 closed on one line, so the value is
             // well formed and only its depth can refuse it.
             put(v.in_work("deep.toml"), "x = " + std::string(10000, '[') + std::string(10000, ']') + "\n");
         },
         {"--game", "deep.toml"}, {}, {}, ""},
        {"game.toml whose exe is empty",
         [](const VandrelInstall& v) {
             // There is no load_address, so the loader has to turn to the exe for it, and the
             // empty name leaves it nothing to open.
             put(v.in_work("game.toml"), "[game]\nname = \"T\"\nexe = \"\"\n[recompiler]\nseeds = \"s\"\n");
         },
         {}, {}, {}, ""},
        {"shipped BIOS of the wrong size",
         [&](const VandrelInstall& v) { put(v.in_inst("bios/openbios.bin"), short_rom); }, {}, {},
         {"Bundled BIOS Missing: This build ships its own BIOS (VANDRELBIOS), but the bundled image is missing or "
          "does not match.",
          "vandrel: no BIOS selected; exiting."},
         ""},
        {"shipped BIOS of the wrong CRC",
         [](const VandrelInstall& v) { put(v.in_inst("bios/openbios.bin"), std::string(0x80000, '\x5A')); }, {}, {},
         {"vandrel: no BIOS selected; exiting."}, "Bundled BIOS Missing: "},
        {"user BIOS refused",
         [&](const VandrelInstall& v) {
             // With openbios off the image from --bios is the one judged, so the expected message
             // is the mismatch and not the one about the bundled image.
             put(v.in_work("game.toml"), game_toml("", "[runtime]\nopenbios = false\n"));
             put(v.in_work("short.rom"), short_rom);
         },
         {"--bios", "short.rom"}, {},
         {"BIOS Mismatch: That BIOS (1000 bytes, CRC32 " + rom_crc +
              ") is not an image this build was compiled from.",
          "vandrel: no BIOS selected; exiting."},
         ""},
        {"game.toml without a usable disc",
         [](const VandrelInstall& v) { put(v.in_work("game.toml"), game_toml("discs = [\"gone.cue\"]")); }, {}, {},
         {"vandrel: no disc image selected; exiting."}, ""},
        // A disc that is there but cannot be used is named for what is wrong
        // with it, and the start-up ends instead of booting an empty drive.
        {"cue sheet naming a missing .bin",
         [](const VandrelInstall& v) { put(v.in_work("d.cue"), k_cue_missing_bin); }, {"--disc", "d.cue"}, {},
         {"Disc Image Could Not Be Read: The cue sheet \"d.cue\" references files that are not next to it: "
          "\"missing.bin\".",
          "vandrel: no disc image selected; exiting."},
         ""},
        {"cue sheet naming a folder",
         [](const VandrelInstall& v) {
             put(v.in_work("d.cue"), cue_naming("track.bin"));
             // The name exists but is a folder, which separates this case from the missing .bin:
             // the message has to say what the thing is, not that it is absent.
             fs::create_directory(v.in_work("track.bin"));
         },
         {"--disc", "d.cue"}, {},
         {"Disc Image Could Not Be Read: The cue sheet \"d.cue\" names folders, not track files: \"track.bin\".",
          "vandrel: no disc image selected; exiting."},
         ""},
        {"cue sheet naming a device", [](const VandrelInstall& v) { put(v.in_work("d.cue"), cue_naming("/dev/zero")); },
         {"--disc", "d.cue"}, {},
         {"Disc Image Could Not Be Read: The cue sheet \"d.cue\" names things that are not regular files: "
          "\"/dev/zero\" (a character device).",
          "vandrel: no disc image selected; exiting."},
         ""},
        {"a device as the disc", nullptr, {"--disc", "/dev/zero"}, {},
         {"Disc Image Could Not Be Read: Could not open the disc image or its CUE-referenced BIN file.",
          "Disc Image Could Not Be Read: /dev/zero is a character device, not a regular file.",
          "vandrel: no disc image selected; exiting."},
         ""},
        // A FIFO would hold the start-up until someone wrote to it: each is
        // refused at once, for what it is.
        {"a FIFO as the disc", [](const VandrelInstall& v) { ASSERT_EQ(mkfifo(v.in_work("d.img").c_str(), 0600), 0); },
         {"--disc", "d.img"}, {},
         {"Disc Image Could Not Be Read: Could not open the disc image or its CUE-referenced BIN file.",
          "vandrel: no disc image selected; exiting."},
         ""},
        {"cue sheet naming a FIFO",
         [](const VandrelInstall& v) {
             put(v.in_work("d.cue"), cue_naming("track.bin"));
             // The ASSERT works inside the lambda because it returns void; on failure it leaves
             // the setup only.
             ASSERT_EQ(mkfifo(v.in_work("track.bin").c_str(), 0600), 0);
         },
         {"--disc", "d.cue"}, {},
         {"Disc Image Could Not Be Read: The cue sheet \"d.cue\" names things that are not regular files: "
          "\"track.bin\" (a FIFO (named pipe)).",
          "vandrel: no disc image selected; exiting."},
         ""},
        {"cue sheet whose same-stem image is a FIFO",
         [](const VandrelInstall& v) {
             put(v.in_work("d.cue"), k_cue_missing_bin);
             // d.img shares its stem with d.cue. The expected lines are those of the plain missing
             // .bin, so the FIFO must neither be taken as the image nor hold up the run.
             ASSERT_EQ(mkfifo(v.in_work("d.img").c_str(), 0600), 0);
         },
         {"--disc", "d.cue"}, {},
         {"Disc Image Could Not Be Read: The cue sheet \"d.cue\" references files that are not next to it: "
          "\"missing.bin\".",
          "vandrel: no disc image selected; exiting."},
         ""},
        {"CHD cut short",
         [](const VandrelInstall& v) {
             const std::string chd = read_file(DEMO_CHD);
             // Cutting at half keeps the header at the front intact while the data it points to is
             // gone. The loop below works out the same half for its message, so both divisions
             // must stay alike.
             put(v.in_work("cut.chd"), chd.substr(0, chd.size() / 2));
         },
         {"--disc", "cut.chd"}, {},
         {"Disc Image Could Not Be Read: Could not open or decode the CHD disc image.",
          "vandrel: no disc image selected; exiting."},
         ""},
        {"CHD that is a folder", [](const VandrelInstall& v) { fs::create_directory(v.in_work("disc.chd")); },
         {"--disc", "disc.chd"}, {}, {}, ""},
        {"EXE header whose text passes RAM",
         [](const VandrelInstall& v) {
             put(v.in_work("game.toml"), "[game]\nname = \"T\"\nexe = \"main.exe\"\n[recompiler]\nseeds = \"s\"\n");
             // The file is only 24,576 bytes long; the size that gets refused is the one written
             // in the header, not this one.
             std::string exe(24576, '\0');
             std::memcpy(exe.data(), "PS-X EXE", 8);
             // Pairs of header offset and value: entry point, load address and text size. The
             // last, 0x400000, is 4,194,304 bytes, twice the 2 MB of RAM, and is the number the
             // expected message quotes.
             const uint32_t words[][2] = {{0x10, 0x80010000u}, {0x18, 0x80010000u}, {0x1C, 0x400000u}};
             // Copies the word in the host's byte order, which is the header's little-endian order
             // on a little-endian host.
             for (const auto& w : words) std::memcpy(exe.data() + w[0], &w[1], 4);
             put(v.in_work("main.exe"), exe);
         },
         {}, {}, {}, ""},
        {"memcard dir under a file", [](const VandrelInstall& v) { put(v.in_work("afile"), "x"); }, {}, {}, {}, ""},
    };
    for (const Refusal& c : cases) {
        // A new installation for each case, so no file or damaged image of one case reaches the
        // next.
        VandrelInstall v;
        if (c.setup) c.setup(v);
        // The table is built before any installation exists, so messages that hold its paths are
        // completed here on a copy. The cases are picked by name: if a name is changed in the
        // table alone, its comparison below no longer matches and the case quietly loses that
        // expectation.
        Refusal expect = c;
        if (std::string(c.name) == "damaged game.toml")
            expect.prefix = "vandrel: failed to load --game " + v.in_work("game.toml") + ": ";
        // The path appears twice, once from the start-up's own prefix and once from the loader's
        // message. Both are the full path, although the argument was the bare deep.toml; for a
        // file that does not exist, the table expects the name as it was typed.
        if (std::string(c.name) == "game.toml nested 10,000 deep")
            expect.lines = {"vandrel: failed to load --game " + v.in_work("deep.toml") + ": " + v.in_work("deep.toml") +
                            ": nested deeper than 64 levels at line 1 (arrays, inline tables, table names and "
                            "dotted keys together)"};
        // The folder followed by a bare slash is the working folder joined with the empty exe
        // name.
        if (std::string(c.name) == "game.toml whose exe is empty")
            expect.lines = {"vandrel: failed to load --game " + v.in_work("game.toml") + ": " + v.in_work("game.toml") +
                            ": [game] has no load_address and its exe \"\" (" + v.work() +
                            "/) gives no header to take it from: it is empty, so it names no file"};
        if (std::string(c.name) == "EXE header whose text passes RAM")
            expect.lines = {"vandrel: failed to load --game " + v.in_work("game.toml") + ": " + v.in_work("game.toml") +
                            ": [game] has no load_address and its exe \"main.exe\" (" + v.in_work("main.exe") +
                            ") gives no header to take it from: Suspicious file size: 4194304 bytes (> 2MB). PS1 "
                            "only has 2MB RAM That is the text size the EXE header gives (the word at 0x1C), not the "
                            "size of the file."};
        // Goes between the general line and the final one, since the lines are compared in order.
        if (std::string(c.name) == "a FIFO as the disc")
            expect.lines.insert(expect.lines.begin() + 1,
                                "Disc Image Could Not Be Read: " + v.in_work("d.img") +
                                    " is a FIFO (named pipe), not a regular file.");
        // The table leaves this case without lines, so the whole list is set here instead of one
        // line being inserted.
        if (std::string(c.name) == "CHD that is a folder")
            expect.lines = {"Disc Image Could Not Be Read: Could not open or decode the CHD disc image.",
                            "Disc Image Could Not Be Read: " + v.in_work("disc.chd") + " is a folder, not a regular file.",
                            "vandrel: no disc image selected; exiting."};
        if (std::string(c.name) == "CHD cut short") {
            const size_t bytes = read_file(DEMO_CHD).size() / 2;
            expect.lines.insert(expect.lines.begin() + 1,
                                "Disc Image Could Not Be Read: The file exists (" + std::to_string(bytes) +
                                    " bytes) but cannot be read: the file ends before the data its header points to: "
                                    "it is cut short or damaged.");
        }
        // The argument holds a path too, so it is also filled in here. afile is a regular file, so
        // creating a folder below it fails with "Not a directory".
        if (std::string(c.name) == "memcard dir under a file") {
            expect.args = {"--memcard-dir", v.in_work("afile/cards")};
            expect.lines = {"vandrel: cannot create --memcard-dir \"" + v.in_work("afile/cards") + "\": Not a directory"};
        }
        check(v, expect, true);
    }
}

// A netplay request always ends the start-up, after the host is up: the
// session of this build never starts. The memory cards are bound before that.
TEST(VandrelRefusals, NetplayRequestsEndTheStartUp) {
    // Declared outside the loop: the one disc image is shared by the cases and must exist until
    // the last run has ended.
    TempDir discs;
    const std::string iso = make_fixture_iso(discs, {{"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\n"}});
    // An empty path means the image could not be built; going on would test --disc with an empty
    // argument instead.
    ASSERT_FALSE(iso.empty());
    // The three escapes are the UTF-8 bytes of a dash. In the lines below, the space after \x94
    // matters: a hex escape takes every hex digit that follows, so "built" or "empty" directly
    // behind it would be swallowed in part.
    const std::string no_disc =
        "vandrel: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported .cue dump)";
    // The first two cases mount no disc and stop at the fingerprint, whether asked by switch or by
    // environment. The last two mount the image to get past that check, and so reach the bind
    // check and then the session start.
    const Refusal cases[] = {
        {"--netplay", nullptr, {"--netplay"}, {}, {no_disc}, ""},
        {"PSX_NETPLAY", nullptr, {}, {"PSX_NETPLAY=1"}, {no_disc}, ""},
        {"empty bind", nullptr, {"--disc", iso, "--net-bind", ""}, {},
         {"vandrel: netplay refused \xE2\x80\x94 empty bind (bind=\"\" peer=\"\" session=1)"}, ""},
        {"start fails", nullptr, {"--disc", iso, "--net-bind", "127.0.0.1:7000", "--net-peer", "127.0.0.1:7001"}, {},
         {"vandrel: netplay start failed (-1) \xE2\x80\x94 built without vandrel-net, or bind/peer invalid (slot=0 "
          "bind=127.0.0.1:7000 peer=127.0.0.1:7001)"},
         ""},
    };
    for (const Refusal& c : cases) {
        // No setup is called in this loop, as these cases have none; a case that brings one would
        // need the call added.
        VandrelInstall v;
        check(v, c, false);
    }
}

// A disc our BIOS cannot start: the BIOS prints why in one line and stops
// the machine (status 1) instead of idling for ever.
TEST(VandrelRefusals, ADiscTheBiosCannotStartStopsWithTheReason) {
    const std::string cnf = "BOOT = cdrom:\\MAIN.EXE;1\r\n";
    // A PS-X EXE header whose 8 KiB of text would run past the end of RAM.
    std::string overrun(2048 + 8192, '\0');
    std::memcpy(overrun.data(), "PS-X EXE", 8);
    // Loaded at 0x801FF800, the text would end at 0x80201800: its first 2048 bytes fit below the 2
    // MB mark and the other 6144 do not. The file really holds all 8192 bytes, so only the address
    // can be at fault.
    const uint32_t words[][2] = {{0x10, 0x801FF800u}, {0x18, 0x801FF800u}, {0x1C, 8192u}};
    for (const auto& w : words) std::memcpy(overrun.data() + w[0], &w[1], 4);
    const std::string reason = "vandrel: guest: BIOS: cannot start the disc: ";
    const struct {
        const char* name;
        DiscFiles files;
        std::string line;
    } cases[] = {
        {"empty executable", {{"SYSTEM.CNF", cnf}, {"MAIN.EXE", ""}}, reason + "cdrom:\\MAIN.EXE;1 is empty (0 bytes)"},
        {"text past the end of RAM", {{"SYSTEM.CNF", cnf}, {"MAIN.EXE", overrun}},
         reason + "cdrom:\\MAIN.EXE;1: its text of 8192 bytes at 0x801FF800 does not fit in game RAM (0x00010000 to "
                  "0x00200000)"},
        {"a name of 100,000 characters", {{"SYSTEM.CNF", "BOOT = cdrom:\\" + std::string(100000, 'A') + ";1\r\n"}},
         reason + "the BOOT line of SYSTEM.CNF is longer than 63 characters"},
        {"no BOOT line", {{"SYSTEM.CNF", "TCB = 4\r\nSTACK = 801FFFF0\r\n"}}, reason + "SYSTEM.CNF has no BOOT line"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string iso = make_fixture_iso(dir, c.files);
        ASSERT_FALSE(iso.empty()) << c.name;
        VandrelInstall v;
        const ChildRun r = v.run({"--disc", iso, "--headless"});
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
        // The BIOS speaks through the guest's output on standard output, while the host's
        // explanation further down is looked for on standard error.
        EXPECT_TRUE(has_line(r.out, c.line)) << c.name << "\n" << r.out;
        // The BIOS cannot know the host's file: the line after its reason names it.
        const std::vector<std::string> out = lines_of(r.out);
        const auto at = std::find(out.begin(), out.end(), c.line);
        // These two stop the test where the checks above only record: at + 1 may be formed only if
        // the line was found, and read only if another line follows.
        ASSERT_NE(at, out.end()) << c.name;
        ASSERT_NE(at + 1, out.end()) << c.name;
        // Stricter than expect_lines_in_order(): the host's line must come directly after the
        // reason, with nothing between.
        EXPECT_EQ(*(at + 1), "vandrel: the disc image the BIOS cannot start: " + iso) << c.name << "\n" << r.out;
        // A planned stop: said in one line, with no crash report and no dump.
        EXPECT_TRUE(has_line(r.err, "vandrel: the BIOS stopped because it cannot start this disc (its reason is the "
                                    "guest line above); a planned stop, so no crash report or freeze dump is written"))
            << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.find("freeze dump ("), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_FALSE(fs::exists(v.in_work("psx_crash.txt"))) << c.name;
        // Compares only the beginning of each name, so a dump with any suffix is caught. The
        // iterator does not descend, so only files directly in the working folder are looked at.
        for (const auto& f : fs::directory_iterator(v.work()))
            EXPECT_NE(f.path().filename().string().rfind("psx_freeze_dump", 0), 0u) << c.name << ": " << f.path();
    }
}

}  // namespace

namespace {

// A memcard_dir no card can be written in is not taken (the cards go where
// they would without it), named in the same pass as the values the file's
// rules take as others (a disc_speed word it does not know runs the disc at
// its native speed), each with its line, and each line is one short line; a
// mistake in the game's layout beside them stops the start with status 1.
TEST(VandrelRefusals, GameTomlNamesEveryMistakeAndWhatItTookInOnePass) {
    VandrelInstall v;
    const std::string million(1000000, 'm');
    put(v.in_work("game.toml"), game_toml("", "[runtime]\ndisc_speed = \"Instant\"\nmemcard_dir = \"" + million +
                                                  "\"\n[controller]\np1_mode = \"joystick\"\n[widescreen]\n"
                                                  "nw_textured_edge_scale = 1\n"));
    const ChildRun r = v.run({});
    // Output is cut in the failure text, since a line that quoted the value whole would run to a
    // million characters.
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 2000);
    const std::string game = v.in_work("game.toml");
    expect_lines_in_order(
        r.err,
        {"vandrel: " + game + ": not taken, the key keeps its default (the rest applies): line 13: [runtime] "
             "memcard_dir = " + value_quote(million) +
             " (a folder the cards can be written in: a path of at most 4031 bytes, each name at most 255; this one "
             "is " + std::to_string(v.work().size() + 1 + million.size()) + " bytes, with a name of 1000000 bytes)",
         "vandrel: " + game +
             ": not taken as written (each key's rule says what is taken): line 12: [runtime] disc_speed = "
             "\"Instant\" taken as \"1x\" (one of instant, 4x, 2x, 1x; another word is taken as 1x, the native "
             "speed); line 15: [controller] p1_mode = \"joystick\" taken as analog (analog or digital, any letter "
             "case; another word is taken as analog)",
         "vandrel: failed to load --game " + game + ": line 17: [widescreen] nw_textured_edge_scale = 1 (0 or a whole "
             "number from 100 to 400)"},
        "game.toml");
    // Holds only if the million-character value is quoted in shortened form; it covers every line
    // of standard error, not just the three expected ones.
    for (const std::string& line : lines_of(r.err)) EXPECT_LE(line.size(), 600u) << line.substr(0, 600);
}

}  // namespace
