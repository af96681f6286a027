/*
 * Checks the path of a game's options from their description in TOML, through the saved name=value
 * file, to the values handed to the game, and back from RAM to the file. load_game_options is
 * tested by itself; the later tests set up a table with game_options_configure, which also reads
 * the file, then ask psx_game_option_store for values and call game_options_save_now to write.
 * That table is not held by any object here, and the fake RAM is shared too, so a test configures
 * its own table before it uses the hook or saves, and puts the RAM it changed back to zero.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/toml_file.h"

#include <array>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/game_options.h"
#include "tests/testkit/temp_dir.h"

using namespace VandrelV4;
namespace fs = std::filesystem;

// Guest RAM for the options writer: the only part of the bus it touches.
static std::array<uint8_t, 0x200000> s_ram;
// The mask keeps the low 21 bits, which is exactly the size of s_ram. An address such as
// 0x80003000 therefore reads s_ram[0x3000], and the index cannot leave the array.
uint32_t psx_read_byte(uint32_t addr) { return s_ram[addr & 0x1FFFFFu]; }

namespace {

// The file name is fixed, so a second call with the same directory replaces the text of the first.
std::string options_toml(const TempDir& dir, const std::string& text) {
    const std::string path = dir.file("game_options.toml");
    EXPECT_TRUE(write_file(path, text));
    return path;
}

// Gives the message of a thrown std::exception, or a fixed text when fn returns normally, so that
// a missing throw can be compared like any other result.
template <typename Fn>
std::string error_of(Fn fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(GameOptionsToml, ReadsEntriesInFileOrder) {
    TempDir dir;
    std::vector<GameOption> opts = load_game_options(options_toml(dir,
        "[[option]]\nname = \"difficulty\"\naddr = \"0x800A0000\"\nsize = 1\ninit_store_pc = \"80012340\"\n"
        "min = 5\n"  // no max: ignored
        "[[option]]\nname = \"volume\"\naddr = \"800A0010\"\nsize = 2\nmin = 3\nmax = 65535\nextra = 1\n"
        "[other]\nx = 1\n"));
    ASSERT_EQ(opts.size(), 2u);
    EXPECT_EQ(opts[0].name, "difficulty");
    EXPECT_EQ(opts[0].addr, 0x800A0000u);
    EXPECT_EQ(opts[0].size, 1);
    EXPECT_EQ(opts[0].init_store_pc, 0x80012340u);
    // A lone min does not make a range, and the 5 in the text is not kept either: min reads 0.
    EXPECT_FALSE(opts[0].has_range);
    EXPECT_EQ(opts[0].min, 0);
    EXPECT_TRUE(opts[1].has_range);
    // The unknown key in this entry and the unrelated table after it do not stop the option from
    // being read.
    EXPECT_EQ(opts[1].min, 3);
    EXPECT_EQ(opts[1].max, 65535);

    // No file, an empty path and a file without options all mean an empty list, not an error.
    EXPECT_TRUE(load_game_options(dir.file("absent.toml")).empty());
    EXPECT_TRUE(load_game_options("").empty());
    EXPECT_TRUE(load_game_options(options_toml(dir, "[misc]\n")).empty());
}

// An option with a mistake is left out with its line and the others are read;
// nothing is cut (an address of 33 bits) or defaulted.
TEST(GameOptionsToml, AnOptionWithAMistakeIsLeftOutWithItsLine) {
    struct Bad {
        const char* text;
        const char* message;  // the piece that names it
    } cases[] = {
        {"[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 4\n", "line 5: [[option]] 'v' size = 4 (1 or 2 bytes)"},
        {"[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 0x100000001\n",
         "line 5: [[option]] 'v' size = 0x100000001 (1 or 2 bytes)"},
        {"[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 1\nmin = 3\nmax = 2\n", "line 5: game_options 'v' max (2) < min (3)"},
        {"[[option]]\nname = \"v\"\naddr = \"zz\"\nsize = 1\n",
         "line 5: [[option]] 'v' addr: \"zz\" is not a hexadecimal number of at most 32 bits"},
        {"[[option]]\nname = \"v\"\naddr = \"180090100\"\nsize = 1\n",
         "line 5: [[option]] 'v' addr: \"180090100\" is not a hexadecimal number of at most 32 bits"},
        {"[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 1\ninit_store_pc = \"q\"\n", "line 5: config field 'game_options 'v' init_store_pc'"},
        {"[[option]]\naddr = \"1\"\nsize = 1\n", "line 5: [[option]] has no name"},
        {"[[option]]\nname = \"v\"\naddr = 16\nsize = 1\n",
         "line 5: [[option]] 'v' addr must be a hexadecimal text such as \"80090100\""},
        // A bound is within what the option's bytes hold.
        {"[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 1\nmax = 4294967295\n",
         "line 5: [[option]] 'v' max = 4294967295 (a whole number from 0 to 255, what 1 byte holds)"},
        {"[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 1\nmax = 0xFFFF_FFFF\n",
         "line 5: [[option]] 'v' max = 0xFFFF_FFFF (a whole number from 0 to 255, what 1 byte holds)"},
        {"[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 1\nmin = -2147483649\nmax = 0\n",
         "line 5: [[option]] 'v' min = -2147483649 (a whole number from 0 to 255, what 1 byte holds)"},
        {"[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 1\nmax = 256\n",
         "line 5: [[option]] 'v' max = 256 (a whole number from 0 to 255, what 1 byte holds)"},
        {"[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 1\nmin = -1\nmax = 3\n",
         "line 5: [[option]] 'v' min = -1 (a whole number from 0 to 255, what 1 byte holds)"},
        {"[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 2\nmax = 65536\n",
         "line 5: [[option]] 'v' max = 65536 (a whole number from 0 to 65535, what 2 bytes hold)"},
        {"[[option]]\nname = \"a=b\"\naddr = \"1\"\nsize = 1\n",
         "line 5: [[option]] name \"a=b\" holds '=', which the options file cannot keep"},
        {"[[option]]\nname = \"a\\nb\"\naddr = \"1\"\nsize = 1\n",
         "line 5: [[option]] name \"a\\nb\" holds a line break, which the options file cannot keep"},
        {"[[option]]\nname = \"format_version\"\naddr = \"1\"\nsize = 1\n",
         "line 5: [[option]] name \"format_version\" is the options file's own key, which the options file cannot "
         "keep"},
    };
    TempDir dir;
    for (const Bad& c : cases) {
        const std::string path = options_toml(dir, std::string("[[option]]\nname = \"kept\"\naddr = \"80090000\"\nsize = 2\n") + c.text);
        std::vector<std::string> unknown, refused;
        const std::vector<GameOption> opts = load_game_options(path, &unknown, &refused);
        ASSERT_EQ(opts.size(), 1u) << c.text;
        EXPECT_EQ(opts[0].name, "kept");
        EXPECT_TRUE(unknown.empty()) << unknown[0];
        ASSERT_EQ(refused.size(), 1u) << c.text;
        // rfind with position 0 can match only at the start, so this tests for a prefix. The
        // expected text may stop early, as it does for init_store_pc, where the message goes on
        // after the field's name.
        EXPECT_EQ(refused[0].rfind(c.message, 0), 0u) << refused[0];
    }
}

TEST(GameOptionsToml, AFileThatDoesNotParseThrows) {
    TempDir dir;
    // Broken TOML cannot be blamed on a single option, so it throws instead of adding to the
    // refused list.
    EXPECT_NE(error_of([&] { load_game_options(options_toml(dir, "[[option]\n")); }), "(no error)");
}

// An option given again replaces the earlier one, and the piece says whether
// its values differ.
TEST(GameOptionsToml, AnOptionGivenAgainIsNamedAndTheLaterApplies) {
    TempDir dir;
    const std::string path = options_toml(dir,
        "[[option]]\nname = \"a\"\naddr = \"80090000\"\nsize = 1\n[[option]]\nname = \"b\"\naddr = \"80090004\"\nsize = 1\n"
        "[[option]]\nname = \"a\"\naddr = \"80090008\"\nsize = 1\n[[option]]\nname = \"b\"\naddr = \"80090004\"\nsize = 1\n");
    std::vector<std::string> refused;
    // The list of unknown keys may be left out by passing null.
    const std::vector<GameOption> opts = load_game_options(path, nullptr, &refused);
    ASSERT_EQ(opts.size(), 2u);
    EXPECT_EQ(opts[0].name, "a");
    EXPECT_EQ(opts[0].addr, 0x80090008u);
    EXPECT_EQ(refused, (std::vector<std::string>{
                           "line 1: [[option]] 'a' given again at line 9 with other values (the later one applies)",
                           "line 5: [[option]] 'b' given again at line 13 with the same values (the later one applies)"}));
}

// A table of options over the fake RAM, with the options file's text.
struct Table {
    TempDir dir;
    // Members are initialized in the order they are declared, so dir has to stay above path.
    std::string path = dir.file("game.options");

    // The number of options is taken from addrs alone. The sizes and names, and the bounds when
    // they are given, must have at least as many elements.
    void configure(const std::vector<uint32_t>& addrs, const std::vector<uint8_t>& sizes,
                   const std::vector<const char*>& names, const int32_t* mins = nullptr,
                   const int32_t* maxs = nullptr) {
        game_options_configure(path.c_str(), addrs.data(), sizes.data(), names.data(), mins, maxs,
                               static_cast<int>(addrs.size()));
    }
    std::string json() {
        // A buffer that is too small yields shorter JSON without an error, as
        // ShortBufferKeepsValidJson shows, so this one has to hold the largest table the tests set
        // up.
        char buf[4096];
        game_options_debug_json(buf, sizeof buf);
        return buf;
    }
    TomlValue parsed_json() {
        // JSON objects of numbers and strings read as TOML inline tables once
        // ':' becomes '='; enough to look at single fields.
        std::string j = json();
        std::string t;
        bool in_string = false;
        for (size_t i = 0; i < j.size(); ++i) {
            char c = j[i];
            // A quote after a backslash is part of the string and does not end it. Without this,
            // the colon in a later name or path could be taken for a separator.
            if (c == '"' && (i == 0 || j[i - 1] != '\\')) in_string = !in_string;
            t += (!in_string && c == ':') ? '=' : c;
        }
        // The object becomes the value of a key j, which is why the lookups start with "j".
        return toml_parse_text("j = " + t);
    }
};

// Each value is read whole in C notation (0x hexadecimal, a leading 0 octal)
// within 32 bits signed; one that is not, or lies outside its option's range,
// is named with its line and the option keeps the game's own value.
TEST(GameOptionsFile, ValuesAreParsedWholeAndRangeChecked) {
    Table t;
    const std::string long_name = std::string(300, 'n');
    ASSERT_TRUE(write_file(t.path,
                           "# comment\n"
                           "format_version=1\n"
                           "volume=0x10\n"
                           "speed=010\n"
                           "level=99\n"     // above its range: refused
                           "level =3\n"     // the key ends in a blank: no option
                           "unknown=4\n"
                           "\n"
                           "no equals sign\n"
                           "wide=-2147483648\r\n"
                           "big=99999999999\n"
                           "lives=3abc\n"
                           "lives= 5\n"
                           "lives=08\n" +
                               long_name + "=12\n"));
    // The last four options span all of int32, and the messages still give 0 to 65535 or 0 to 255.
    // The bounds are narrowed to what the option's size can hold.
    const int32_t mins[] = {0, 0, 0, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    const int32_t maxs[] = {100, 100, 9, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    // The file is read inside configure, so the capture has to start before it.
    testing::internal::CaptureStderr();
    t.configure({0x80001000, 0x80001010, 0x80001020, 0x80001030, 0x80001040, 0x80001050, 0x80001060},
                {1, 1, 1, 2, 2, 1, 1}, {"volume", "speed", "level", "wide", "big", "lives", long_name.c_str()}, mins,
                maxs);
    const std::string err = testing::internal::GetCapturedStderr();
    // The hook takes the value the game is about to store and returns the one to use instead. The
    // file's 0x10 gives 16, and 010 gives 8 because it is octal.
    EXPECT_EQ(psx_game_option_store(0x80001000, 7), 16u);
    EXPECT_EQ(psx_game_option_store(0x80001010, 7), 8u);
    EXPECT_EQ(psx_game_option_store(0x80001020, 7), 7u);  // nothing loaded for it
    EXPECT_EQ(psx_game_option_store(0x80001030, 7), 7u);  // past what its two bytes hold: refused
    EXPECT_EQ(psx_game_option_store(0x80001040, 7), 7u);  // not saturated: refused
    // None of the three lines for this option is usable: one has letters after the number, one
    // starts with a blank, and 08 is not a valid octal number.
    EXPECT_EQ(psx_game_option_store(0x80001050, 7), 7u);
    EXPECT_EQ(psx_game_option_store(0x80001060, 7), 12u);  // a line of 303 characters, read whole
    // An address outside the table gets its own value back.
    EXPECT_EQ(psx_game_option_store(0x80009999, 7), 7u);
    // With no range given, an option's range is what its size holds.
    const std::string c = " (a whole number from 0 to 255: 0x hexadecimal, a leading 0 octal, else decimal)";
    const std::string c2 = " (a whole number from 0 to 65535: 0x hexadecimal, a leading 0 octal, else decimal)";
    EXPECT_EQ(err, "vandrel: game options " + t.path + ": values not taken (those options keep the game's own): "
                   "line 5: level = \"99\" (a whole number from 0 to 9: 0x hexadecimal, a leading 0 octal, else "
                   "decimal); line 10: wide = \"-2147483648\"" + c2 + "; line 11: big = \"99999999999\"" + c2 +
                       "; line 12: lives = \"3abc\"" + c + "; line 13: lives = \" 5\"" + c +
                       "; line 14: lives = \"08\"" + c + "\n" +
                       "vandrel: game options " + t.path + ": not known, so ignored (game_options.toml names the "
                       "options; the file is written at exit without these lines): line 6: \"level \"; line 7: "
                       "\"unknown\"; line 9: \"no equals sign\" (no name=value)\n");

    const TomlValue j = t.parsed_json();
    // The three are volume, speed and the option with the long name.
    EXPECT_EQ(toml_find<int>(j, "j", "matched"), 3);
    EXPECT_EQ(toml_find<int>(j, "j", "rejected"), 2);
    EXPECT_EQ(toml_find<int>(j, "j", "have_file"), 1);
    EXPECT_EQ(toml_find<int>(j, "j", "fopen"), 1);
}

// A version line of no number is no version this build reads: nothing of the
// file is used, it is named, and it is kept at exit.
TEST(GameOptionsFile, AVersionOfNoNumberLoadsNothingAndIsKept) {
    Table t;
    const std::string text = "format_version=1x\nvolume=5\n";
    ASSERT_TRUE(write_file(t.path, text));
    // A non-zero value gives the save something to write. With all values at zero, a file could
    // stay unchanged for another reason, as AllZeroWritesOnlyOverAFileWithValues shows.
    s_ram[0x3000] = 9;
    testing::internal::CaptureStderr();
    t.configure({0x80003000}, {1}, {"volume"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": line 1: format_version = \"1x\" (a whole number from -2147483648 to 1: "), std::string::npos)
        << err;
    EXPECT_NE(err.find("; nothing of the file is used, and it is kept\n"), std::string::npos) << err;
    EXPECT_EQ(psx_game_option_store(0x80003000, 1), 1u);
    // Leaving the file alone still returns 0, so the result does not tell whether anything was
    // written.
    EXPECT_EQ(game_options_save_now(), 0);
    EXPECT_EQ(read_file(t.path), text);
    s_ram[0x3000] = 0;
}

TEST(GameOptionsFile, StoreHookIgnoresTheSegment) {
    Table t;
    // There is no format_version line here, and the values are used all the same.
    ASSERT_TRUE(write_file(t.path, "a=5\nb=6\n"));
    // One option is configured through the 0xA0000000 segment and the other with no segment bits.
    // The stores below come in through different segments and must still find them.
    t.configure({0xA0002000, 0x00002100}, {1, 1}, {"a", "b"});
    EXPECT_EQ(psx_game_option_store(0x80002000, 1), 5u);
    EXPECT_EQ(psx_game_option_store(0x00002000, 1), 5u);
    EXPECT_EQ(psx_game_option_store(0x80002100, 1), 6u);
}

TEST(GameOptionsFile, NewerFormatLoadsNothingAndIsKept) {
    Table t;
    const std::string text = "format_version=2\nvolume=5\n";
    ASSERT_TRUE(write_file(t.path, text));
    s_ram[0x3000] = 9;
    testing::internal::CaptureStderr();
    t.configure({0x80003000}, {1}, {"volume"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": line 1: format_version = \"2\" (a whole number from -2147483648 to 1: 0x hexadecimal, a "
                       "leading 0 octal, else decimal); nothing of the file is used, and it is kept\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_game_option_store(0x80003000, 1), 1u);
    const TomlValue j = t.parsed_json();
    EXPECT_EQ(toml_find<int>(j, "j", "version_rejected"), 1);
    // volume=5 would be a good line by itself, but the version is judged first and nothing after
    // it counts.
    EXPECT_EQ(toml_find<int>(j, "j", "matched"), 0);
    EXPECT_EQ(game_options_save_now(), 0);
    EXPECT_EQ(read_file(t.path), text);
    s_ram[0x3000] = 0;
}

// A FIFO in the file's place (opening it would wait for a writer) loads
// nothing, is named, and is not written over at the end.
TEST(GameOptionsFile, AFileThatIsNoRegularFileIsNamedAndKept) {
    Table t;
    ASSERT_EQ(mkfifo(t.path.c_str(), 0600), 0);
    s_ram[0x3000] = 9;
    testing::internal::CaptureStderr();
    t.configure({0x80003000}, {1}, {"volume"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vandrel: game options " + t.path +
                       " not read (a FIFO (named pipe), not a regular file); the defaults apply and the file is left "
                       "as it is\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_game_option_store(0x80003000, 1), 1u);
    EXPECT_EQ(game_options_save_now(), 0);
    // stat reads the type without opening the file. It also shows that the save did not put a
    // regular file in the FIFO's place.
    struct stat st {};
    EXPECT_TRUE(stat(t.path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    s_ram[0x3000] = 0;
}

TEST(GameOptionsSave, WritesRamValuesLittleEndian) {
    Table t;
    s_ram[0x4000] = 0x34;
    s_ram[0x4001] = 0x12;
    s_ram[0x4010] = 0xFF;
    // The low byte comes first, so 0x34 and 0x12 make 0x1234 = 4660. The option with a null name
    // appears in the file as f.
    t.configure({0x80004000, 0x80004010}, {2, 1}, {"volume", nullptr});
    EXPECT_EQ(game_options_save_now(), 0);
    EXPECT_EQ(read_file(t.path),
              "# Game options, kept from one run to the next. The program rewrites this file at exit.\n"
              "format_version=1\n"
              "volume=4660\n"
              "f=255\n");
    // What was written reads back.
    t.configure({0x80004000, 0x80004010}, {2, 1}, {"volume", nullptr});
    EXPECT_EQ(psx_game_option_store(0x80004000, 0), 4660u);
    s_ram[0x4000] = s_ram[0x4001] = s_ram[0x4010] = 0;
}

TEST(GameOptionsSave, AllZeroWritesOnlyOverAFileWithValues) {
    Table t;
    t.configure({0x80005000}, {1}, {"volume"});
    EXPECT_EQ(game_options_save_now(), 0);
    // With every value at zero and no file there, none is created.
    EXPECT_FALSE(file_exists(t.path));

    // A file without values is not rewritten with zeros...
    const std::string header_only =
        "# Game options, kept from one run to the next. The program rewrites this file at exit.\nformat_version=1\n";
    ASSERT_TRUE(write_file(t.path, header_only));
    // The table has to be configured again after the file is put in place, because that is when
    // the file is read.
    t.configure({0x80005000}, {1}, {"volume"});
    game_options_save_now();
    EXPECT_EQ(read_file(t.path), header_only);
    // ...but is once a value is non-zero.
    s_ram[0x5000] = 3;
    // The same table is saved again without a new configure, so the values come from RAM at the
    // moment of saving.
    game_options_save_now();
    EXPECT_EQ(read_file(t.path), header_only + "volume=3\n");

    // A file with values is rewritten even when everything went back to zero.
    t.configure({0x80005000}, {1}, {"volume"});
    s_ram[0x5000] = 0;
    game_options_save_now();
    EXPECT_EQ(read_file(t.path), header_only + "volume=0\n");
}

// Names are kept whole: two long names that share their first 31 characters
// are two options, in the table and in the file.
TEST(GameOptionsTable, KeepsThirtyTwoOptionsAndWholeNames) {
    Table t;
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    std::vector<std::string> names;
    // Forty options are offered and the first 32 are kept. The last one kept is therefore at
    // 0x80006000 + 31 = 0x8000601F.
    for (int i = 0; i < 40; ++i) {
        addrs.push_back(0x80006000 + i);
        sizes.push_back(1);
        names.push_back("opt" + std::to_string(i));
    }
    names[0] = std::string(40, 'n') + "_easy";
    names[1] = std::string(40, 'n') + "_hard";
    // The pointers are taken after the names have their final values, since assigning to a string
    // can move its characters.
    std::vector<const char*> ptrs;
    for (const std::string& n : names) ptrs.push_back(n.c_str());
    t.configure(addrs, sizes, ptrs);
    const TomlValue j = t.parsed_json();
    EXPECT_EQ(toml_find<int>(j, "j", "count"), 32);
    const auto& fields = toml_find(j, "j", "fields").as_array();
    ASSERT_EQ(fields.size(), 32u);
    EXPECT_EQ(toml_find<std::string>(fields[0], "name"), names[0]);
    EXPECT_EQ(toml_find<std::string>(fields[31], "addr"), "0x8000601F");

    // Different values show whether the two long names stay apart. If they were cut to a common
    // beginning, both options would load the same number.
    s_ram[0x6000] = 1;
    s_ram[0x6001] = 2;
    EXPECT_EQ(game_options_save_now(), 0);
    t.configure(addrs, sizes, ptrs);
    EXPECT_EQ(psx_game_option_store(0x80006000, 0), 1u);
    EXPECT_EQ(psx_game_option_store(0x80006001, 0), 2u);
    s_ram[0x6000] = s_ram[0x6001] = 0;
}

TEST(GameOptionsTable, NothingConfiguredMeansNoTable) {
    Table t;
    // Null arrays are accepted even with a count of 3. The save then has nothing to do, and the
    // hook returns what it was given.
    EXPECT_EQ(game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3), 3);
    EXPECT_EQ(game_options_save_now(), 0);
    EXPECT_EQ(psx_game_option_store(0x80000000, 4), 4u);
}

TEST(GameOptionsDebugJson, ShortBufferKeepsValidJson) {
    Table t;
    // The quote inside the first name has to come out escaped, or the JSON would end its string
    // too early.
    t.configure({0x80007000, 0x80007004}, {1, 2}, {"quote\"name", "b"});
    const std::string full = t.json();
    EXPECT_NE(full.find("\"name\":\"quote\\\"name\""), std::string::npos) << full;
    EXPECT_NE(full.find("\"min\":0"), std::string::npos) << full;  // what one byte holds

    char small[260];
    const int n = game_options_debug_json(small, sizeof small);
    const std::string s(small);
    // The return value is the length actually written, not the length the full text would have
    // needed.
    EXPECT_EQ(static_cast<size_t>(n), s.size());
    EXPECT_LT(s.size(), full.size());
    // The text is cut so that the array and the object are still closed, which keeps it readable
    // for a parser.
    EXPECT_EQ(s.substr(s.size() - 2), "]}");
}

}  // namespace
