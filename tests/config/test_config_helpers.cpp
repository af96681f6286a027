/*
 * Checks the free functions that turn paths and configuration texts into values: project root,
 * hexadecimal numbers, pad modes, aspect ratios and output stems. They deal with bad input in
 * different ways, and the tests pin each one down. A bad hex number throws, an unknown pad word
 * gives back the caller's fallback, and a refused ratio returns false without touching its
 * outputs. The root tests build real folders, as the search looks for marker files on disk.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "config/config_helpers.h"
#include "tests/testkit/temp_dir.h"

using namespace VandrelV4;
namespace fs = std::filesystem;

namespace {

// A chain of `depth` nested directories under the temp dir; returns the deepest.
fs::path nest(const TempDir& dir, int depth) {
    fs::path p = dir.path();
    // Folders are named a, b, c and so on from the top, so depth 2 gives a/b. Depths above 26
    // would run past the letters.
    for (int i = 0; i < depth; ++i) p /= std::string(1, static_cast<char>('a' + i));
    fs::create_directories(p);
    return p;
}

TEST(ProjectRoot, NearestDirectoryWithAMarker) {
    TempDir dir;
    fs::path leaf = nest(dir, 2);
    fs::create_directory(leaf / ".git");
    // game.toml is never created: the search needs only the path and begins in the folder that
    // would hold it.
    EXPECT_EQ(find_project_root(leaf / "game.toml"), leaf);

    // Every marker counts, of any file type.
    for (const char* marker : {".gitignore", "CMakeLists.txt"}) {
        // A new folder for each marker, so that one left from the round before cannot satisfy the
        // search.
        TempDir d;
        fs::path l = nest(d, 1);
        write_file((fs::path(d.path()) / marker).string(), "");
        EXPECT_EQ(find_project_root(l / "game.toml"), fs::path(d.path())) << marker;
    }
}

TEST(ProjectRoot, LooksAtEightDirectoriesAtMost) {
    TempDir dir;
    fs::path leaf = nest(dir, 8);
    fs::path seventh = leaf;
    // The leaf h is the first folder looked at; seven steps up from it lead to a, the eighth and
    // last.
    for (int i = 0; i < 7; ++i) seventh = seventh.parent_path();
    fs::create_directory(seventh / ".git");
    EXPECT_EQ(find_project_root(leaf / "game.toml"), seventh);

    // The nearer marker has to go first, or the search would stop there. With none in reach the
    // answer is the file's own folder.
    fs::remove(seventh / ".git");
    write_file((seventh.parent_path() / ".gitignore").string(), "");  // eighth ancestor: out of reach
    EXPECT_EQ(find_project_root(leaf / "game.toml"), leaf);
}

TEST(ProjectRoot, RelativePathIsTakenAgainstTheWorkingDirectory) {
    TempDir dir(true);
    write_file(dir.file("CMakeLists.txt"), "");
    fs::create_directory(dir.file("sub"));
    // Both sides pass through canonical because the working directory and the temp path may be
    // spelled differently when a symbolic link is on the way.
    EXPECT_EQ(fs::canonical(find_project_root("sub/game.toml")), fs::canonical(dir.path()));
}

TEST(ParseHex, TakesTheWholeTextAsAHexadecimalNumber) {
    // The value is what is limited, not the number of digits: leading zeros may make the text
    // longer than eight digits.
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"8001A000", 0x8001A000}, {"0x1f", 0x1F}, {"0X10", 0x10}, {"FFFFFFFF", 0xFFFFFFFF},
        {"000000001", 1},         {"0x000000000080010000", 0x80010000},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_hex(c.text, "f"), c.value) << c.text;
}

// Nothing is cut or read in part: blanks, signs, trailing text and a 33rd bit
// are refused with the field.
TEST(ParseHex, AnythingButAWholeHexNumberThrowsWithTheField) {
    // 100000000 is one more than FFFFFFFF. 180010000 would turn into the plausible address
    // 80010000 if its top bit were dropped, so it must be refused.
    for (const char* bad : {"", "zz", "100000000", "-100000000", "  ", "1F zz", "  \t0X10", "-1", "+ff", "0x", "0xg",
                            "180010000"}) {
        try {
            parse_hex(bad, "game.load_address");
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("config field 'game.load_address': expected hex string, got '") + bad + "' (stoul)");
        }
    }
}

TEST(ParseHex, LeavesErrnoAlone) {
    // An arbitrary value that has to survive both a good parse and one that throws.
    errno = 1234;
    parse_hex("10", "f");
    EXPECT_EQ(errno, 1234);
    try {
        parse_hex("123456789", "f");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(errno, 1234);
}

TEST(PadMode, GameAndSettingsWords) {
    // The second argument is the fallback. Values such as 7 and 5 are no modes, so a result shows
    // whether the word or the fallback was used.
    EXPECT_EQ(pad_mode_from_string("Digital", 1), 2);
    EXPECT_EQ(pad_mode_from_string("DIGITAL", 1), 2);
    EXPECT_EQ(pad_mode_from_string("aNaLoG", 7), 1);
    EXPECT_EQ(pad_mode_from_string("turbo", 1), 1);
    EXPECT_EQ(pad_mode_from_string(" digital", 5), 5);  // no trimming
    for (const char* hybrid : {"hybrid", "HyBrid"})
        EXPECT_THROW(pad_mode_from_string(hybrid, 1), std::runtime_error) << hybrid;
    try {
        pad_mode_from_string("hybrid", 1);
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
                  "game.toml value. Use \"analog\" or \"digital\" here.");
    }

    // The settings reader does not throw on "hybrid" but takes it as analog, 1; the fallback 2
    // proves that the word was recognised.
    EXPECT_EQ(pad_mode_from_settings_string("hybrid", 2), 1);
    EXPECT_EQ(pad_mode_from_settings_string("Digital", 1), 2);
    EXPECT_EQ(pad_mode_from_settings_string("other", 9), 9);
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
    EXPECT_STREQ(pad_mode_to_string(1), "analog");
    EXPECT_STREQ(pad_mode_to_string(0), "analog");
}

TEST(AspectRatio, AcceptedRatios) {
    struct Case {
        const char* text;
        // A blank or a plus sign before a number is accepted, while a blank after one is refused
        // in the next test.
        int32_t w, h;
    } cases[] = {{"4:3", 4, 3}, {"32:9", 32, 9}, {"16:9", 16, 9}, {" 16: 9", 16, 9}, {"+21:9", 21, 9}};
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        EXPECT_TRUE(parse_aspect_ratio(c.text, w, h)) << c.text;
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
}

TEST(AspectRatio, RefusedRatiosLeaveTheOutputs) {
    using namespace std::string_literals;
    // The s suffix keeps the full length of "16:9\0x"; as a plain C string it would end at the
    // null and read as a valid 16:9. 100:50 is 2:1, between 4:3 and 32:9, and is still refused.
    for (const std::string& bad : {"1:1"s, "33:9"s, "100:50"s, "0:1"s, ":3"s, "4:"s, "43"s, "16 :9"s, "16:9 "s,
                                   "16:9x"s, "a:b"s, "-4:3"s, "4:3:1"s, "99999999999999999999:1"s, "16:9\0x"s}) {
        // Two different values that no accepted ratio has, so that a write to either output shows.
        int32_t w = -7, h = -8;
        EXPECT_FALSE(parse_aspect_ratio(bad, w, h)) << bad;
        EXPECT_EQ(w, -7) << bad;
        EXPECT_EQ(h, -8) << bad;
    }
}

TEST(OutStem, DropsOneExecutableSuffix) {
    // The suffix counts in any case but needs its dot, so "exe" stays whole, and only the last one
    // goes: a.exe.exe gives a.exe.
    struct Case {
        const char* name;
        const char* stem;
    } cases[] = {{"GAME.BIN", "GAME"}, {"boot.exe", "boot"}, {"main.Exe", "main"}, {"x.rom", "x.rom"},
                 {"exe", "exe"},       {".bin", ""},         {"a.exe.exe", "a.exe"}, {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(derive_out_stem(c.name), c.stem) << c.name;
}

}  // namespace
