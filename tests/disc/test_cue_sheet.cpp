/*
 * Runs short cue texts through parse_cue_sheet and compares both halves of the answer: the sheet
 * that was kept and the list of mistakes that names what was not. A parsing test fills a temporary
 * folder with track files, parse_text writes the text beside them as disc.cue, and describe turns
 * the resulting sheet into one line that a table can hold. Some tests then open the same disc.cue
 * with PS1::ISOReader, so that the parser and the image reader are held to one view of the disc.
 * The remaining tests cover the sheet's queries and the matching of extensions and file names.
 */
#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"

#include "tests/disc/disc_fixture.h"
#include "tests/testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using namespace VandrelV4;

namespace {

// One line per sheet: files as [name flags] (b: BINARY, e: exists), tracks as
// (number type file index1 index0 marks), index0 '-' when the track has none,
// each INDEX 02 to 99 kept as number@position.
std::string describe(const CueSheet& s) {
    // Flattening the sheet lets a single string comparison catch an extra file, a lost track or a
    // moved start at once. A sheet with one data track at 00:02:00 and a mark at 00:03:00 reads
    // "ok [a.bin b e] (1 d 0 150 - 2@225)".
    std::string out = s.ok ? "ok" : "unread";
    for (const CueFileRef& f : s.files)
        out += " [" + f.name + (f.binary ? " b" : "") + (f.exists ? " e" : "") + "]";
    for (const CueTrack& t : s.tracks) {
        // The first number is the one written in the sheet, not drive_number, so a sheet with
        // tracks 1 and 3 shows 1 and 3 here. Positions are frames inside the track's own file:
        // MM:SS:FF gives (MM * 60 + SS) * 75 + FF, so 00:02:00 is 150.
        out += " (" + std::to_string(t.number) + (t.audio ? " a " : " d ") + std::to_string(t.file_index) + " " +
               std::to_string(t.index1) + " " + (t.has_index0 ? std::to_string(t.index0) : "-");
        for (const CueSubindex& m : t.subindices) out += " " + std::to_string(m.number) + "@" + std::to_string(m.position);
        out += ")";
    }
    return out;
}

// Each call overwrites the same disc.cue, so the file on disk is the case parsed last. Tests that
// open disc.cue with the image reader depend on this and must do so before the next case is
// parsed. FILE names in the text are found in the same folder, so track files have to be written
// before the call for their "e" flag to show.
CueSheet parse_text(const TempDir& dir, const std::string& text) {
    const std::string cue = dir.file("disc.cue");
    write_file(cue, text);
    return parse_cue_sheet(cue);
}

} // namespace

TEST(CueSheetParse, TableOfCueTexts) {
    TempDir dir;
    // These are the names that count as existing. x.bin is there although its one mention is in a
    // REM line: if that comment were taken for a FILE line, the file would show up in the result.
    // "My" is not there, so the unquoted name cut at its first space comes out without its "e".
    for (const char* name : {"game.bin", "a.bin", "x.bin", "My Game (Track 1).bin"}) write_track_file(dir.file(name));
    // This table checks the sheet alone; what is said about the lines left out is checked in the
    // tests below. Many rows expect nothing after "ok", because a sheet that was read but holds
    // nothing usable is still ok. In the row with positions as written, 01:75:99 is (60 + 75) * 75
    // + 99 = 10224 frames.
    const struct {
        const char* what;
        std::string text;
        const char* expected;
    } cases[] = {
        {"crlf and last line without LF", "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00",
         "ok [game.bin b e] (1 d 0 0 -)"},
        {"keywords in any case", "file game.bin binary\nTrack 01 mode2/2352\nindex 01 00:02:00\n",
         "ok [game.bin b e] (1 d 0 150 -)"},
        {"quoted name keeps spaces and parentheses", "FILE \"My Game (Track 1).bin\" BINARY\n",
         "ok [My Game (Track 1).bin b e]"},
        {"unquoted name is the first word", "FILE My Game.bin BINARY\n", "ok [My]"},
        {"empty quotes add nothing but end the track",
         "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\nFILE \"\" BINARY\nINDEX 01 00:00:00\n", "ok [a.bin b e]"},
        {"unclosed quote", "FILE \"a.bin BINARY\n", "ok"},
        {"FILE with no name", "FILE   \n", "ok"},
        // A line's command is its first word: FILE later in a line makes no FILE line.
        {"comment naming a file", "REM FILE x.bin BINARY\n", "ok"},
        {"CD-TEXT with FILE in its text keeps the track",
         "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nTITLE \"MY FILE\"\nINDEX 01 00:00:00\n", "ok [a.bin b e] (1 a 0 0 -)"},
        {"CDTEXTFILE names no track file", "CDTEXTFILE \"cdt.txt\"\n", "ok"},
        {"byte-order mark before FILE", "\xEF\xBB\xBF" "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         "ok [a.bin b e] (1 d 0 0 -)"},
        {"byte-order mark before TRACK", "\xEF\xBB\xBFTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", "ok"},
        {"type words", "FILE a.bin WAVE\nFILE a.bin\nFILE a.bin binary\nFILE a.bin BINARY2\n",
         "ok [a.bin e] [a.bin e] [a.bin b e] [a.bin e]"},
        {"missing file", "FILE \"gone.bin\" BINARY\n", "ok [gone.bin b]"},
        {"INDEX before TRACK or FILE", "INDEX 01 00:00:00\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", "ok"},
        {"INDEX 02, a second INDEX 01, TRACK 00",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 02 00:01:00\nINDEX 01 00:00:10\nINDEX 01 00:00:20\n"
         "TRACK 00 AUDIO\nINDEX 01 00:00:30\n",
         "ok [a.bin b e] (1 d 0 10 -)"},
        {"track without INDEX 01 is not recorded",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:05\nTRACK 02 AUDIO\nINDEX 01 00:00:07\n",
         "ok [a.bin b e] (2 a 0 7 -)"},
        {"INDEX 00 then INDEX 01", "FILE a.bin BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n",
         "ok [a.bin b e] (2 a 0 150 0)"},
        {"positions as written", "FILE a.bin BINARY\nTRACK 3 AUDIO\nINDEX 01 01:75:99\n",
         "ok [a.bin b e] (3 a 0 10224 -)"},
        {"TRACK without a type keeps the current track",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nTRACK 02\nINDEX 01 00:00:00\n", "ok [a.bin b e] (1 d 0 0 -)"},
        {"INDEX with three numbers", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:02\n", "ok [a.bin b e]"},
        {"multi-file sheet",
         "REM GENRE x\nFILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
         "FILE \"a.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 00 00:00:00\n    INDEX 01 00:01:00\n"
         "  TRACK 03 AUDIO\n    INDEX 01 00:03:00\n",
         "ok [game.bin b e] [a.bin b e] (1 d 0 0 -) (2 a 1 75 0) (3 a 1 225 -)"},
    };
    // The cases share one folder, so a row can rely on the files made above but must not expect
    // one of them to be missing. On a failure c.what tells the rows apart.
    for (const auto& c : cases) EXPECT_EQ(describe(parse_text(dir, c.text)), c.expected) << c.what;
}

// Malformed TRACK lines and lines of no command are named with their line; a
// track of an unknown type or number is left out, the rest is read.
TEST(CueSheetParse, MalformedLinesAreNamed) {
    TempDir dir;
    // The file is long enough for the starts at 150 and 300 frames used below, so no message about
    // the end of the file mixes with the ones under test.
    write_track_file(dir.file("a.bin"));
    const struct {
        const char* line;
        const char* mistake;
    } cases[] = {
        {"TRACK 02 MODE9/2352", "line 4: TRACK type: \"MODE9/2352\" is not AUDIO, CDG, MODE1/2048, MODE1/2352, "
                                "MODE2/2336, MODE2/2352, CDI/2336 or CDI/2352; the track is left out"},
        {"TRACK 02 AUDIOX", "line 4: TRACK type: \"AUDIOX\" is not AUDIO, CDG, MODE1/2048, MODE1/2352, MODE2/2336, "
                            "MODE2/2352, CDI/2336 or CDI/2352; the track is left out"},
        {"TRAK 02 AUDIO", "line 4: \"TRAK 02 AUDIO\" starts with no cue command (FILE, TRACK, INDEX, PREGAP, POSTGAP, "
                          "FLAGS, REM and the like); the line is not read"
                          "; line 5: INDEX 01 of track 1 is given again (INDEX 01 at line 3); the line is not read"},
        {"TRACK 100 AUDIO", "line 4: TRACK number: \"100\" is not a decimal number from 1 to 99; the track is left out"},
        {"TRACK 4294967298 AUDIO",
         "line 4: TRACK number: \"4294967298\" is not a decimal number from 1 to 99; the track is left out"},
        {"TRACK 0x2 AUDIO", "line 4: TRACK number: \"0x2\" is not a decimal number from 1 to 99; the track is left out"},
        {"TRACK +2 AUDIO", "line 4: TRACK number: \"+2\" is not a decimal number from 1 to 99; the track is left out"},
        {"TRACK 01 AUDIO", "line 4: TRACK 01: track 1 was given before, at line 2; the track is left out"},
        {"TRACK 02 AUDIO EXTRA", "line 4: TRACK: \"EXTRA\" follows its type, which ends the line; the track is left out"},
        {"TRACK 02", "line 4: TRACK type: \"\" is not AUDIO, CDG, MODE1/2048, MODE1/2352, MODE2/2336, MODE2/2352, "
                     "CDI/2336 or CDI/2352; the line is not read; line 5: INDEX 01 of track 1 is given again (INDEX 01 at line 3); the line is not read"},
    };
    // Track 3 then follows track 1, and the drive reports it as its second.
    const std::string renumbered = "; line 6: \"TRACK 03 AUDIO\" is the track after track 1 (line 2), so the drive, "
                                   "which numbers its 2 tracks 1 to 2 in sheet order, reports it as track 2";
    for (const auto& c : cases) {
        const CueSheet sheet = parse_text(
            dir, std::string("FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n") + c.line +
                     "\nINDEX 01 00:02:00\nTRACK 03 AUDIO\nINDEX 01 00:04:00\n");
        EXPECT_EQ(diag_list_text(sheet.mistakes, "; "), c.mistake + renumbered) << c.line;
        // The sheet is the same for all rows: the bad line costs neither track 1 nor track 3.
        // Track 3 keeps its written number and starts at 00:04:00, which is 300 frames.
        EXPECT_EQ(describe(sheet), "ok [a.bin b e] (1 d 0 0 -) (3 a 0 300 -)") << c.line;
    }
    // The counterpart to the table: commands that leave no trace in describe, such as CATALOG,
    // FLAGS and PREGAP, are known ones and must not be named. Indented lines must pass without a
    // message too.
    EXPECT_TRUE(diag_list_empty(parse_text(dir, "REM x\nCATALOG 1\nFILE a.bin BINARY\n  TRACK 01 MODE1/2048\n"
                                                "    FLAGS DCP\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n")
                                    .mistakes));
}

// INDEX lines are read whole in decimal: a number that would wrap, a sign or a
// part past 99 leaves the line out (the next INDEX 01 then starts the track);
// a second or frame past a disc's own is taken as written and named.
TEST(CueSheetParse, IndexNumbersAreDecimalAndWhole) {
    TempDir dir;
    write_track_file(dir.file("a.bin"));
    const struct {
        // A std::string and not a const char*, because two rows hold a NUL byte. Those rows pass
        // their length, 18 and 21, since building from the bare literal would stop at the NUL.
        // Anyone who edits them has to count the characters again.
        std::string line;
        // A null pointer marks the one row whose message holds the path of the temporary folder.
        // That path is not known until the test runs, so the loop builds the text itself.
        const char* mistake;
        const char* sheet;
    } cases[] = {
        {"INDEX 4294967297 00:01:15",
         "line 3: INDEX number: \"4294967297\" is not a decimal number from 0 to 99; the line is not read",
         "ok [a.bin b e] (1 d 0 150 -)"},
        {"INDEX 01 00:-2:00",
         "line 3: INDEX position: \"00:-2:00\" is not minutes, seconds and frames MM:SS:FF, each a decimal number "
         "from 0 to 99; the line is not read",
         "ok [a.bin b e] (1 d 0 150 -)"},
        {"INDEX +01 00:01:00", "line 3: INDEX number: \"+01\" is not a decimal number from 0 to 99; the line is not read",
         "ok [a.bin b e] (1 d 0 150 -)"},
        {"INDEX 01 00:4294967297:00",
         "line 3: INDEX position: \"00:4294967297:00\" is not minutes, seconds and frames MM:SS:FF, each a decimal "
         "number from 0 to 99; the line is not read",
         "ok [a.bin b e] (1 d 0 150 -)"},
        {"INDEX 01 00:01:00:00", "line 3: INDEX position: \"00:01:00:00\" is not minutes, seconds and frames MM:SS:FF, "
                                 "each a decimal number from 0 to 99; the line is not read",
         "ok [a.bin b e] (1 d 0 150 -)"},
        {"INDEX 01 00:60:15", "line 3: INDEX position: \"00:60:15\" has seconds past 59; it is taken as 4515 frames "
                              "(01:00:15); line 4: INDEX 01 of track 1 is given again (INDEX 01 at line 3); the line is not read",
         "ok [a.bin b e] (1 d 0 4515 -)"},
        {"INDEX 01 00:03:75", "line 3: INDEX position: \"00:03:75\" has a frame past 74; it is taken as 300 frames "
                              "(00:04:00); line 4: INDEX 01 of track 1 is given again (INDEX 01 at line 3); the line is not read",
         "ok [a.bin b e] (1 d 0 300 -)"},
        {std::string("INDEX 01 00:01\0:00", 18),
         "line 3: \"INDEX 01 00:01\\x00:00\" holds a NUL byte; the line is not read", "ok [a.bin b e] (1 d 0 150 -)"},
        {std::string("FILE \"a.bin\0x\" BINARY", 21),
         "line 3: \"FILE \\\"a.bin\\x00x\\\" BINARY\" holds a NUL byte; the line is not read", "ok [a.bin b e] (1 d 0 150 -)"},
        {"FILE \"gone.bin\" BINARY", nullptr, "ok [a.bin b e] [gone.bin b]"},
    };
    for (const auto& c : cases) {
        // The line is joined as a std::string, which carries an embedded NUL through to the file.
        // The parser therefore meets the whole line, and the message shows the byte as \x00.
        const CueSheet sheet = parse_text(dir, "FILE a.bin BINARY\nTRACK 01 MODE2/2352\n" + c.line + "\nINDEX 01 00:02:00\n");
        // The FILE ends track 1 before its INDEX 01, and the INDEX after it has no TRACK.
        const std::string gone = "line 2: TRACK 1 has no INDEX 01, so it has no start; the track is left out; "
                                 "line 3: FILE \"gone.bin\" is not there (" + dir.file("gone.bin") +
                                 "); line 4: INDEX 01 stands before any TRACK; the line is not read";
        // The numbers 4294967297 and 4294967298 in these tables are 2^32 + 1 and 2^32 + 2. Read
        // into 32 bits they would wrap to 1 and 2 and pass for good values, so the message has to
        // quote the digits as written.
        EXPECT_EQ(diag_list_text(sheet.mistakes, "; "), c.mistake ? c.mistake : gone) << c.line;
        EXPECT_EQ(describe(sheet), c.sheet) << c.line;
    }
}

TEST(CueSheetParse, UnreadableCueIsNotOk) {
    TempDir dir;
    EXPECT_EQ(describe(parse_cue_sheet(dir.file("none.cue"))), "unread");
    // The path here is the folder itself. It exists, but it cannot be read as a sheet, so the
    // answer must match that of a missing file and not be an empty sheet that is ok.
    EXPECT_EQ(describe(parse_cue_sheet(dir.path())), "unread");
}

TEST(CueSheetParse, FolderIsNotAnExistingFile) {
    TempDir dir;
    // The folder carries the very name the sheet asks for, so a test for mere existence would find
    // it. The FILE line is still kept, with its "b" but without the "e" that stands for a file.
    fs::create_directory(dir.file("track.bin"));
    EXPECT_EQ(describe(parse_text(dir, "FILE track.bin BINARY\n")), "ok [track.bin b]");
}

TEST(CueSheetQueries, UsableNonBinaryAndDataFile) {
    TempDir dir;
    write_track_file(dir.file("a.bin"));
    write_track_file(dir.file("b.bin"));
    // A sheet is usable here when it has a file, and its files exist and are BINARY. The last two
    // rows break one condition each: c.bin is never written, which is no matter of type, so
    // non_binary stays false; b.bin exists but is WAVE, so non_binary is true.
    const struct {
        std::string text;
        bool usable;
        bool non_binary;
        // The index into the sheet's files of the one that holds the data track. It is 1 in the
        // row where audio in a.bin comes before data in b.bin. Sheets with no data track, or no
        // track at all, answer 0, so 0 alone does not prove that there is one.
        uint64_t data_file;
    } cases[] = {
        {"", false, false, 0},
        {"FILE a.bin BINARY\n", true, false, 0},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", true, false, 0},
        {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n",
         true, false, 1},
        {"FILE a.bin BINARY\nFILE c.bin BINARY\n", false, false, 0},
        {"FILE a.bin BINARY\nFILE b.bin WAVE\n", false, true, 0},
    };
    for (const auto& c : cases) {
        const CueSheet s = parse_text(dir, c.text);
        EXPECT_EQ(s.usable(), c.usable) << c.text;
        EXPECT_EQ(s.has_non_binary_file(), c.non_binary) << c.text;
        // The index is asked for in unusable sheets as well, including the empty one, where it
        // must still answer 0 although there is no file 0.
        EXPECT_EQ(s.data_file_index(), c.data_file) << c.text;
    }
}

TEST(CueSheetExtension, CaseBlindExtensionMatch) {
    EXPECT_TRUE(path_has_extension_ci("GAME.CUE", ".cue"));
    // The dot in the folder name must not be taken for the start of the extension.
    EXPECT_TRUE(path_has_extension_ci("dir.x/game.Cue", ".cue"));
    // A name that consists of nothing but the extension has no stem, so it does not count as a cue
    // file.
    EXPECT_FALSE(path_has_extension_ci(".cue", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("game.cue.bak", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("game", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("game.cu", ".cue"));
}

TEST(CueSheetResolve, CaseBlindLastComponentAndBackslashes) {
    TempDir dir;
    const fs::path root = dir.path();
    fs::create_directory(root / "disc");
    // The names on disk are in lower case, and the lookups below differ from them in case,
    // separator or both. The expected result is the name as it stands on disk, not as the sheet
    // spells it, so that the path can be opened where case matters.
    write_file((root / "disc" / "game.bin").string(), "x");
    write_file((root / "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.bin").string(), "x"); // UTF-8 name
    EXPECT_EQ(resolve_cue_relative_file(root, "disc/game.bin"), root / "disc/game.bin");
    // Two rules at once: the backslash separates the folder from the file, and the last component
    // is then matched without regard to case.
    EXPECT_EQ(resolve_cue_relative_file(root, "disc\\GAME.BIN"), root / "disc/game.bin");
    // The multi-byte characters are the same on both sides and only the ASCII extension differs in
    // case. The lookup must get past the bytes above 0x7F without changing them.
    EXPECT_EQ(resolve_cue_relative_file(root, "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.BIN"),
              root / "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.bin");
    // Folder names must match as written; a miss gives the expected place.
    EXPECT_EQ(resolve_cue_relative_file(root, "DISC/game.bin"), root / "DISC/game.bin");
    // A file that is not there still gives a path, the one where it was expected. The message
    // about a missing FILE can then show the user where it was looked for.
    EXPECT_EQ(resolve_cue_relative_file(root, "gone.bin"), root / "gone.bin");
    // An absolute name replaces the folder.
    EXPECT_EQ(resolve_cue_relative_file("/elsewhere", (root / "disc/game.bin").string()), root / "disc/game.bin");
}

// Every line the reader does not use is named with its line: the track it
// would have started or moved is then not on the disc.
TEST(CueSheetParse, LinesNotUsedAreNamed) {
    TempDir dir;
    write_track_file(dir.file("a.bin"));
    const struct {
        const char* what;
        const char* text;
        const char* mistakes;
        const char* sheet;
    } cases[] = {
        {"INDEX before any TRACK", "FILE a.bin BINARY\nINDEX 01 00:00:00\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         "line 2: INDEX 01 stands before any TRACK; the line is not read", "ok [a.bin b e] (1 d 0 0 -)"},
        {"a second INDEX 01", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nINDEX 01 00:00:10\n",
         "line 4: INDEX 01 of track 1 is given again (INDEX 01 at line 3); the line is not read",
         "ok [a.bin b e] (1 d 0 0 -)"},
        {"INDEX 00 after INDEX 01", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:10\nINDEX 00 00:00:00\n",
         "line 4: INDEX 00 of track 1 comes after its INDEX 01 (INDEX 01 at line 3); the line is not read",
         "ok [a.bin b e] (1 d 0 10 -)"},
        {"an audio TRACK with no INDEX 01",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:01:00\n",
         "line 4: TRACK 2 has no INDEX 01, so it has no start; the track is left out", "ok [a.bin b e] (1 d 0 0 -)"},
        {"a TRACK ended by a FILE before its INDEX 01",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nFILE a.bin BINARY\nINDEX 01 00:00:00\n",
         "line 2: TRACK 1 has no INDEX 01, so it has no start; the track is left out; line 4: INDEX 01 stands before "
         "any TRACK; the line is not read",
         "ok [a.bin b e] [a.bin b e]"},
        {"a TRACK before its FILE", "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE a.bin BINARY\n",
         "line 1: TRACK 01 stands before any FILE, so it has no track file; the track is left out", "ok [a.bin b e]"},
        {"values quoted as written", "FILE a.bin BINARY\ntrack 0x1 mode1/2352\nTrack 02 Mode9/2352\n",
         "line 2: TRACK number: \"0x1\" is not a decimal number from 1 to 99; the track is left out; line 3: TRACK "
         "type: \"Mode9/2352\" is not AUDIO, CDG, MODE1/2048, MODE1/2352, MODE2/2336, MODE2/2352, CDI/2336 or "
         "CDI/2352; the track is left out",
         "ok [a.bin b e]"},
        {"a value as written after a FILE", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nindex 01 0:0:x\n",
         "line 3: INDEX position: \"0:0:x\" is not minutes, seconds and frames MM:SS:FF, each a decimal number from 0 "
         "to 99; the line is not read; line 2: TRACK 1 has no INDEX 01, so it has no start; the track is left out",
         "ok [a.bin b e]"},
    };
    // Messages and sheet are checked together, since each can be right without the other. A TRACK
    // before its FILE is named once and its INDEX passes in silence, while an INDEX after a FILE
    // has closed the track is named on its own, because no track is current there.
    for (const auto& c : cases) {
        const CueSheet sheet = parse_text(dir, c.text);
        EXPECT_EQ(diag_list_text(sheet.mistakes, "; "), c.mistakes) << c.what;
        EXPECT_EQ(describe(sheet), c.sheet) << c.what;
    }
}

// The starts of a sheet must follow one another inside their track file: an
// INDEX 00 given twice, a pregap past its track's start or before the track
// before it, a start that goes back and one past the end of its file are each
// named with their line and what is mounted instead; the image reader mounts
// the tracks the sheet keeps.
TEST(CueSheetParse, StartsOutOfPlaceAreNamedWithWhatIsMounted) {
    TempDir dir;
    write_track_file(dir.file("a.bin"));                          // 20,000 raw frames: 04:26:50
    write_file(dir.file("b.iso"), std::string(2048 * 100, '\0'));  // 100 user blocks
    // 301,056 is both 128 * 2352 and 147 * 2048, so the size alone does not tell how the file is
    // read. With a data track alone it counts as 147 blocks, and a start at 00:01:70 (145) fits.
    // Once an AUDIO track uses the file it counts as 128 raw frames, and the same start lies past
    // the end.
    write_file(dir.file("c.bin"), std::string(301056, '\0'));      // 128 raw frames or 147 user blocks
    // Three lines, so the lines a row adds are numbered from 4 in the messages. Track 1 starts at
    // 150 and not at 0, which leaves room in front of it for starts that go back.
    const std::string head = "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:02:00\n";
    // The borders are tested from both sides. In a.bin 04:26:49 is frame 19999, the last one, and
    // 04:26:50 is one too many; in b.iso 00:01:24 is block 99 of 100 and 00:01:25 is the end. An
    // INDEX 00 equal to its INDEX 01 is allowed, while a track that starts where the one before it
    // starts is left out.
    const struct {
        const char* what;
        std::string text;
        const char* mistakes;
        const char* sheet;
    } cases[] = {
        {"a second INDEX 00", head + "TRACK 02 AUDIO\nINDEX 00 00:03:00\nINDEX 00 00:03:50\nINDEX 01 00:04:00\n",
         "line 6: INDEX 00 of track 2 is given again (INDEX 00 at line 5); the line is not read",
         "ok [a.bin b e] (1 d 0 150 -) (2 a 0 300 225)"},
        {"an INDEX 00 past its INDEX 01", head + "TRACK 02 AUDIO\nINDEX 00 00:05:00\nINDEX 01 00:04:00\n",
         "line 5: INDEX 00 00:05:00 of track 2 lies past its INDEX 01 00:04:00 (line 6); track 2 is mounted from "
         "00:04:00 with no pregap",
         "ok [a.bin b e] (1 d 0 150 -) (2 a 0 300 -)"},
        {"an INDEX 00 at its INDEX 01", head + "TRACK 02 AUDIO\nINDEX 00 00:04:00\nINDEX 01 00:04:00\n", "",
         "ok [a.bin b e] (1 d 0 150 -) (2 a 0 300 300)"},
        {"an INDEX 00 before the track before", head + "TRACK 02 AUDIO\nINDEX 00 00:01:00\nINDEX 01 00:04:00\n",
         "line 5: INDEX 00 00:01:00 of track 2 does not come after the start of track 1 at 00:02:00 (line 3) in the "
         "same file; track 2 is mounted from 00:04:00 with no pregap",
         "ok [a.bin b e] (1 d 0 150 -) (2 a 0 300 -)"},
        {"a start that goes back",
         head + "TRACK 02 AUDIO\nINDEX 01 00:01:00\nINDEX 01 00:05:00\nTRACK 03 AUDIO\nINDEX 01 00:06:00\n",
         "line 5: INDEX 01 00:01:00 of track 2 does not come after the start of track 1 at 00:02:00 (line 3) in the "
         "same file; track 2 is left out; line 7: \"TRACK 03 AUDIO\" is the track after track 1 (line 2), so the "
         "drive, which numbers its 2 tracks 1 to 2 in sheet order, reports it as track 2",
         "ok [a.bin b e] (1 d 0 150 -) (3 a 0 450 -)"},
        {"a start where the track before starts", head + "TRACK 02 AUDIO\nINDEX 01 00:02:00\n",
         "line 5: INDEX 01 00:02:00 of track 2 does not come after the start of track 1 at 00:02:00 (line 3) in the "
         "same file; track 2 is left out",
         "ok [a.bin b e] (1 d 0 150 -)"},
        {"another file starts again", head + "FILE a.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", "",
         "ok [a.bin b e] [a.bin b e] (1 d 0 150 -) (2 a 1 0 -)"},
        {"a start at the last frame", head + "TRACK 02 AUDIO\nINDEX 01 04:26:49\n", "",
         "ok [a.bin b e] (1 d 0 150 -) (2 a 0 19999 -)"},
        {"a start at the end and past it", head + "TRACK 02 AUDIO\nINDEX 01 04:26:50\nTRACK 03 AUDIO\nINDEX 01 09:00:00\n",
         "line 5: INDEX 01 04:26:50 of track 2 starts at the end of its track file \"a.bin\", which holds 20000 "
         "frames (04:26:50); track 2 is left out; line 7: INDEX 01 09:00:00 of track 3 starts past the end of its "
         "track file \"a.bin\", which holds 20000 frames (04:26:50); track 3 is left out",
         "ok [a.bin b e] (1 d 0 150 -)"},
        {"a file of user blocks", "FILE b.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:01:24\n", "",
         "ok [b.iso b e] (1 d 0 99 -)"},
        {"at the end of user blocks", "FILE b.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:01:25\n",
         "line 3: INDEX 01 00:01:25 of track 1 starts at the end of its track file \"b.iso\", which holds 100 "
         "frames (00:01:25); track 1 is left out",
         "ok [b.iso b e]"},
        {"a file read as user blocks", "FILE c.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:01:70\n", "",
         "ok [c.bin b e] (1 d 0 145 -)"},
        {"past the end of user blocks", "FILE b.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:01:26\n",
         "line 3: INDEX 01 00:01:26 of track 1 starts past the end of its track file \"b.iso\", which holds 100 "
         "frames (00:01:25); track 1 is left out",
         "ok [b.iso b e]"},
        {"the same file holding CD audio is raw",
         "FILE c.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:01:70\nTRACK 02 AUDIO\nINDEX 01 00:01:71\n",
         "line 3: INDEX 01 00:01:70 of track 1 starts past the end of its track file \"c.bin\", which holds 128 "
         "frames (00:01:53); track 1 is left out; line 5: INDEX 01 00:01:71 of track 2 starts past the end of its "
         "track file \"c.bin\", which holds 128 frames (00:01:53); track 2 is left out",
         "ok [c.bin b e]"},
    };
    // A fault in an INDEX 00 costs only the pregap, so describe shows "-" and the track stays. A
    // fault in an INDEX 01 costs the track. When track 2 goes, its later INDEX 01 at 00:05:00
    // neither rescues it nor gets a message of its own.
    for (const auto& c : cases) {
        const CueSheet sheet = parse_text(dir, c.text);
        EXPECT_EQ(diag_list_text(sheet.mistakes, "; "), c.mistakes) << c.what;
        EXPECT_EQ(describe(sheet), c.sheet) << c.what;
        PS1::ISOReader reader;
        // The reader opens the disc.cue that parse_text has just written, so it must accept the
        // sheets with mistakes too. If opening fails the test ends here, because the questions
        // below need an open image.
        ASSERT_TRUE(reader.Open(dir.file("disc.cue"))) << c.what;
        // A sheet left with no track is mounted as one data track.
        EXPECT_EQ(reader.TrackCount(), std::max<size_t>(1, sheet.tracks.size())) << c.what;
        // The last track kept is the one that moves if an earlier track was wrongly counted or
        // left out. It is asked for by drive_number: in the row where track 2 is dropped, the
        // sheet's track 3 is the drive's track 2. Positions on the disc run on across files, so
        // with two files the 20,000 frames of the first a.bin come before the start written in the
        // sheet.
        if (!sheet.tracks.empty()) {
            EXPECT_EQ(reader.TrackStartLBA(sheet.tracks.back().drive_number),
                      uint32_t(sheet.tracks.back().index1) + (sheet.files.size() > 1 ? 20000u : 0u))
                << c.what;
        }
    }
}

// An INDEX 02 to 99 marks a place inside its track: after its INDEX 01 and
// the mark before it, numbered on from it, before the next track in its file
// and before the end of the file. One that is not is named with its line as
// written and not read; the marks kept cost the tracks nothing.
TEST(CueSheetParse, MarksInsideATrackAreCheckedAsItsStarts) {
    TempDir dir;
    write_track_file(dir.file("a.bin"));  // 20,000 raw frames: 04:26:50
    write_track_file(dir.file("b.bin"));
    const std::string head = "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:02:00\n";
    // A refused mark does not use up its number. With INDEX 02 at 225, an INDEX 03 at 00:02:74
    // (224) is refused, and the next INDEX 03 at 00:03:01 (226) is kept. In the row with a skipped
    // number, INDEX 03 comes too early and is dropped, INDEX 02 is then taken, and INDEX 99 fails
    // because 03 is still open.
    const struct {
        const char* what;
        // What bounds a mark from above is the next track that is kept, in the same file: its
        // INDEX 00 if that is usable, otherwise its INDEX 01. A pregap at 00:03:50 thus refuses a
        // mark at 00:04:00, but a pregap that was itself rejected does not. A next track in
        // another file sets no bound, and the end of the mark's own file still does.
        std::string text;
        const char* mistakes;
        const char* sheet;
    } cases[] = {
        {"marks in order", head + "INDEX 02 00:03:00\nINDEX 03 00:04:00\n", "", "ok [a.bin b e] (1 d 0 150 - 2@225 3@300)"},
        {"a mark before its INDEX 01", "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 02 00:03:00\nINDEX 01 00:02:00\n",
         "line 3: INDEX 02 00:03:00 of track 1 stands before its INDEX 01; the line is not read",
         "ok [a.bin b e] (1 d 0 150 -)"},
        {"a mark where its INDEX 01 is", head + "INDEX 02 00:02:00\n",
         "line 4: INDEX 02 00:02:00 of track 1 does not come after its INDEX 01 at 00:02:00 (line 3); the line is not "
         "read",
         "ok [a.bin b e] (1 d 0 150 -)"},
        {"a mark that goes back", head + "INDEX 02 00:03:00\nINDEX 03 00:02:74\nINDEX 03 00:03:01\n",
         "line 5: INDEX 03 00:02:74 of track 1 does not come after its INDEX 02 at 00:03:00 (line 4); the line is not "
         "read",
         "ok [a.bin b e] (1 d 0 150 - 2@225 3@226)"},
        {"a mark given again", head + "INDEX 02 00:03:00\nINDEX 03 00:04:00\nINDEX 02 00:05:00\nINDEX 03 00:06:00\n",
         "line 6: INDEX 02 00:05:00 of track 1 is given again (INDEX 02 00:03:00 at line 4); the line is not read; "
         "line 7: INDEX 03 00:06:00 of track 1 is given again (INDEX 03 00:04:00 at line 5); the line is not read",
         "ok [a.bin b e] (1 d 0 150 - 2@225 3@300)"},
        {"a number skipped", head + "INDEX 03 00:03:00\nINDEX 02 00:04:00\nINDEX 99 00:05:00\n",
         "line 4: INDEX 03 00:03:00 of track 1 follows its INDEX 01 (line 3) with no INDEX 02 between; the line is not "
         "read; line 6: INDEX 99 00:05:00 of track 1 follows its INDEX 02 (line 5) with no INDEX 03 between; the line "
         "is not read",
         "ok [a.bin b e] (1 d 0 150 - 2@300)"},
        {"a mark at the next track's start", head + "INDEX 02 00:03:00\nINDEX 03 00:05:00\nTRACK 02 AUDIO\nINDEX 01 00:05:00\n",
         "line 5: INDEX 03 00:05:00 of track 1 does not come before INDEX 01 00:05:00 of track 2 (line 7); the line is "
         "not read",
         "ok [a.bin b e] (1 d 0 150 - 2@225) (2 a 0 375 -)"},
        {"marks in the next track's pregap", head + "INDEX 02 00:04:00\nINDEX 03 00:04:50\nTRACK 02 AUDIO\n"
                                                    "INDEX 00 00:03:50\nINDEX 01 00:05:00\n",
         "line 4: INDEX 02 00:04:00 of track 1 does not come before INDEX 00 00:03:50 of track 2 (line 7); the line is "
         "not read; line 5: INDEX 03 00:04:50 of track 1 does not come before INDEX 00 00:03:50 of track 2 (line 7); "
         "the line is not read",
         "ok [a.bin b e] (1 d 0 150 -) (2 a 0 375 275)"},
        {"a mark before a pregap of no use", head + "INDEX 02 00:04:00\nTRACK 02 AUDIO\nINDEX 00 00:01:00\nINDEX 01 00:05:00\n",
         "line 6: INDEX 00 00:01:00 of track 2 does not come after the start of track 1 at 00:02:00 (line 3) in the same "
         "file; track 2 is mounted from 00:05:00 with no pregap",
         "ok [a.bin b e] (1 d 0 150 - 2@300) (2 a 0 375 -)"},
        // Only the tracks kept bound the marks: one past the end is not on the disc.
        {"marks before and past a track left out", head + "INDEX 02 04:00:00\nINDEX 03 09:10:00\nTRACK 02 AUDIO\n"
                                                          "INDEX 01 09:00:00\n",
         "line 7: INDEX 01 09:00:00 of track 2 starts past the end of its track file \"a.bin\", which holds 20000 "
         "frames (04:26:50); track 2 is left out; line 5: INDEX 03 09:10:00 of track 1 starts past the end of its "
         "track file \"a.bin\", which holds 20000 frames (04:26:50); the line is not read",
         "ok [a.bin b e] (1 d 0 150 - 2@18000)"},
        {"the next track in another file", head + "INDEX 02 00:05:00\nFILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         "", "ok [a.bin b e] [b.bin b e] (1 d 0 150 - 2@375) (2 a 1 0 -)"},
        {"marks at the last frame, the end and past it", head + "INDEX 02 04:26:49\nINDEX 03 04:26:50\nINDEX 04 09:00:00\n",
         "line 5: INDEX 03 04:26:50 of track 1 starts at the end of its track file \"a.bin\", which holds 20000 frames "
         "(04:26:50); the line is not read; line 6: INDEX 04 09:00:00 of track 1 starts past the end of its track file "
         "\"a.bin\", which holds 20000 frames (04:26:50); the line is not read",
         "ok [a.bin b e] (1 d 0 150 - 2@19999)"},
        // Its track is named as left out; the marks go with it.
        {"marks of a track left out", head + "TRACK 02 AUDIO\nINDEX 01 00:01:00\nINDEX 02 00:03:00\n",
         "line 5: INDEX 01 00:01:00 of track 2 does not come after the start of track 1 at 00:02:00 (line 3) in the "
         "same file; track 2 is left out",
         "ok [a.bin b e] (1 d 0 150 -)"},
        {"a mark before any TRACK", "FILE a.bin BINARY\nINDEX 02 00:00:00\n",
         "line 2: INDEX 02 stands before any TRACK; the line is not read", "ok [a.bin b e]"},
    };
    for (const auto& c : cases) {
        const CueSheet sheet = parse_text(dir, c.text);
        EXPECT_EQ(diag_list_text(sheet.mistakes, "; "), c.mistakes) << c.what;
        // The marks kept show as number@position after the track, and the track's own start must
        // be the same as without them: each row that keeps track 1 has it at 150.
        EXPECT_EQ(describe(sheet), c.sheet) << c.what;
    }
}

// The drive numbers the tracks it is given in their order from 1, so that
// each is reached by a number it reports; a sheet numbered otherwise is
// named at each track whose number the drive does not report.
TEST(CueSheetParse, TracksNumberedOtherwiseAreNamedWithTheDrivesNumbers) {
    TempDir dir;
    write_track_file(dir.file("a.bin"));
    // Track 1 is the data track and the rows add audio tracks to it, which the check on
    // TrackIsAudio below relies on. The lines are indented because the messages quote a TRACK line
    // with its leading spaces.
    const std::string head = "FILE a.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    // A message compares a track's written number with its place among the tracks kept. Tracks 1,
    // 3, 4 are reported as 1, 2, 3, so both later ones are named, not just the first after the
    // gap. Numbers that go back, 1, 3, 2, are not sorted: the order of the sheet decides.
    const struct {
        const char* what;
        std::string text;
        const char* mistakes;
        // One start for each track that is mounted, so the length of the list is also the expected
        // track count. Each sheet has a single file, so the starts are the INDEX 01 positions
        // themselves: 00:01:00 is 75 and 00:02:00 is 150.
        std::vector<int32_t> starts;  // by the drive's numbers
    } cases[] = {
        {"numbers in order", head + "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n",
         "", {0, 75, 150}},
        {"a number skipped", head + "  TRACK 03 AUDIO\n    INDEX 01 00:01:00\n",
         "line 4: \"  TRACK 03 AUDIO\" is the track after track 1 (line 2), so the drive, which numbers its 2 tracks 1 "
         "to 2 in sheet order, reports it as track 2",
         {0, 75}},
        {"every track after the skip", head + "  TRACK 3 AUDIO\n    INDEX 01 00:01:00\n  TRACK 4 AUDIO\n    INDEX 01 00:02:00\n",
         "line 4: \"  TRACK 3 AUDIO\" is the track after track 1 (line 2), so the drive, which numbers its 3 tracks 1 "
         "to 3 in sheet order, reports it as track 2; line 6: \"  TRACK 4 AUDIO\" is the track after track 3 (line 4), "
         "so the drive, which numbers its 3 tracks 1 to 3 in sheet order, reports it as track 3",
         {0, 75, 150}},
        {"numbers that go back", head + "  TRACK 03 AUDIO\n    INDEX 01 00:01:00\n  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n",
         "line 4: \"  TRACK 03 AUDIO\" is the track after track 1 (line 2), so the drive, which numbers its 3 tracks 1 "
         "to 3 in sheet order, reports it as track 2; line 6: \"  TRACK 02 AUDIO\" is the track after track 3 (line 4), "
         "so the drive, which numbers its 3 tracks 1 to 3 in sheet order, reports it as track 3",
         {0, 75, 150}},
        {"no track 1", "FILE a.bin BINARY\n  track 02 mode2/2352\n    INDEX 01 00:00:00\n",
         "line 2: \"  track 02 mode2/2352\" is the sheet's first track, so the drive, which numbers its one track in "
         "sheet order, reports it as track 1",
         {0}},
        {"a gap left by a track left out", head + "  TRACK 02 AUDIO\n  TRACK 03 AUDIO\n    INDEX 01 00:01:00\n",
         "line 4: TRACK 2 has no INDEX 01, so it has no start; the track is left out; line 5: \"  TRACK 03 AUDIO\" is "
         "the track after track 1 (line 2), so the drive, which numbers its 2 tracks 1 to 2 in sheet order, reports it "
         "as track 2",
         {0, 75}},
    };
    for (const auto& c : cases) {
        const CueSheet sheet = parse_text(dir, c.text);
        EXPECT_EQ(diag_list_text(sheet.mistakes, "; "), c.mistakes) << c.what;
        PS1::ISOReader reader;
        ASSERT_TRUE(reader.Open(dir.file("disc.cue"))) << c.what;
        // A wrong count ends the test here, before the loop asks for tracks 1 to starts.size().
        ASSERT_EQ(reader.TrackCount(), c.starts.size()) << c.what;
        for (size_t i = 0; i < c.starts.size(); ++i) {
            const int32_t number = int32_t(i + 1);
            // The number that the parser gives a track and the one the reader answers to must be
            // the same. If they drifted apart, a message could name a track number that leads to
            // another track.
            EXPECT_EQ(sheet.tracks[i].drive_number, number) << c.what;
            EXPECT_EQ(reader.TrackStartLBA(number), uint32_t(c.starts[i])) << c.what << " track " << number;
            EXPECT_EQ(reader.TrackIsAudio(number), i > 0) << c.what << " track " << number;
        }
        // One past the last number the drive reports. In the sheet with tracks 1 and 3 this asks
        // for number 3, which the sheet does give to an audio track. The reader must still answer
        // no, because on the disc that track is number 2.
        EXPECT_FALSE(reader.TrackIsAudio(int32_t(c.starts.size() + 1))) << c.what;
    }
}

// A FILE line's words after its type, and the bytes of a track file after
// its last whole frame or block, are named: the file is kept and read as the
// image reader reads it.
TEST(CueSheetParse, WhatAFileLineLeavesUnreadIsNamed) {
    TempDir dir;
    // Three frames are 7056 bytes, a whole number of 2352-byte frames, so this file has nothing
    // left over and the rows that use it test the words of the FILE line alone.
    write_track_file(dir.file("a.bin"), 3);
    // 7056 + 10 = 7066 bytes fit neither size, and such a file is read as 2048-byte blocks: 3 *
    // 2048 = 6144, which leaves 922. The ten bytes added here are thus not the number in the
    // message.
    write_file(dir.file("tail.bin"), std::string(2352 * 3 + 10, '\0'));
    write_file(dir.file("tail.iso"), std::string(2048 * 3 + 5, '\0'));
    // 10,240 bytes are five whole blocks but no whole number of 2352-byte frames. One of the two
    // sizes is enough, so this file must bring no message.
    write_file(dir.file("whole.iso"), std::string(2048 * 5, '\0'));
    // Of several words after the type, the first is the one quoted, and a tab separates words just
    // as a space does. A backslash in the word is doubled in the message. Spaces at the end of the
    // line are not a word and pass in silence.
    const struct {
        const char* text;
        const char* mistakes;
        const char* sheet;
    } cases[] = {
        {"FILE a.bin BINARY junk\n", "line 1: FILE \"a.bin\": \"junk\" follows its type, which ends the line; the word "
                                     "is not read", "ok [a.bin b e]"},
        {"FILE \"a.bin\" binary\tjunk\\x more\n", "line 1: FILE \"a.bin\": \"junk\\\\x\" follows its type, which ends "
                                                "the line; the word is not read", "ok [a.bin b e]"},
        {"FILE \"a.bin\" BINARY  \n", "", "ok [a.bin b e]"},
        {"FILE tail.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "line 1: FILE \"tail.bin\" holds 7066 bytes, neither whole 2352-byte frames nor whole 2048-byte blocks: it is "
         "read as 3 blocks of 2048 bytes, and the 922 bytes after them are not read",
         "ok [tail.bin b e] (1 a 0 0 -)"},
        {"FILE tail.iso BINARY\n",
         "line 1: FILE \"tail.iso\" holds 6149 bytes, neither whole 2352-byte frames nor whole 2048-byte blocks: it is "
         "read as 3 blocks of 2048 bytes, and the 5 bytes after them are not read",
         "ok [tail.iso b e]"},
        {"FILE whole.iso BINARY\nFILE a.bin BINARY\n", "", "ok [whole.iso b e] [a.bin b e]"},
    };
    for (const auto& c : cases) {
        const CueSheet sheet = parse_text(dir, c.text);
        EXPECT_EQ(diag_list_text(sheet.mistakes, "; "), c.mistakes) << c.text;
        // Whatever is named here, the file stays in the sheet with both flags, and the track on
        // tail.bin keeps its start at 0. These messages tell what is not read and take nothing off
        // the disc.
        EXPECT_EQ(describe(sheet), c.sheet) << c.text;
    }
    // The reader reads the file the way the line says.
    PS1::ISOReader reader;
    // This replaces the last case's disc.cue with a sheet that has a FILE but no TRACK, which the
    // reader mounts as one data track over the whole file.
    write_file(dir.file("disc.cue"), "FILE tail.bin BINARY\n");
    ASSERT_TRUE(reader.Open(dir.file("disc.cue")));
    // 7066 bytes hold three whole blocks. The rest after them is dropped, as the message says, and
    // does not round the count up to four.
    EXPECT_EQ(reader.GetSectorCount(), 3u);
}
