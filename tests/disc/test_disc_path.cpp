/*
 * Checks which file is mounted for a disc path the user gives, and what the user is told about it.
 * The tests lay out cue sheets and track files in a temporary folder, call resolve_disc_path and
 * compare the paths, flags and message it returns. A cue sheet mounts itself or falls back to a
 * raw image, while a raw image gives way to a usable cue sheet that names it. Messages are
 * compared whole, so a change of wording in the resolver has to be repeated here.
 */
#include "disc/disc_path.h"

#include "tests/disc/disc_fixture.h"
#include "tests/testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace VandrelV4;

namespace {

// A cue text with one data track in `data` and one audio track per entry of
// `audio`, each in its own FILE.
std::string cue_text(const std::string& data, const std::vector<std::string>& audio, const char* audio_type = "BINARY") {
    // The audio tracks count up from 2 behind a fixed leading 0, so at most eight entries keep the
    // numbers at two digits. INDEX 00 at 0 and INDEX 01 at two seconds put a pregap of 150 sectors
    // inside each audio file.
    std::string t = "FILE \"" + data + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    int n = 2;
    for (const std::string& a : audio) {
        t += "FILE \"" + a + "\" " + audio_type + "\n  TRACK 0" + std::to_string(n++) +
             " AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n";
    }
    return t;
}

// One FILE holding `tracks` tracks.
std::string single_file_cue(const std::string& file, int tracks) {
    // Track 1 is data and the rest audio. Track i starts at second 10 + i, so the starts rise in
    // track order: twelve tracks run from 00:11:00 to 00:22:00. Beyond 49 tracks the seconds would
    // pass 59.
    std::string t = "FILE \"" + file + "\" BINARY\n";
    for (int i = 1; i <= tracks; ++i)
        t += "  TRACK " + std::to_string(i) + (i == 1 ? " MODE2/2352\n" : " AUDIO\n") + "    INDEX 01 00:" +
             std::to_string(10 + i) + ":00\n";
    return t;
}

void expect_unchanged(const DiscPathResolution& r, const fs::path& p) {
    EXPECT_EQ(r.requested_path, p);
    EXPECT_EQ(r.mount_path, p);
    EXPECT_EQ(r.data_file_path, p);
    EXPECT_FALSE(r.mounted_via_cue || r.replaced_bare_image || r.fell_back_to_image);
    EXPECT_EQ(r.message, "");
}

} // namespace

TEST(DiscPathResolve, EmptyPathGivesEmptyResolution) {
    expect_unchanged(resolve_disc_path(""), fs::path());
}

TEST(DiscPathResolve, RelativePathBecomesAbsolute) {
    TempDir dir(true);
    // No game.iso is written, so the path is completed without the file having to exist.
    expect_unchanged(resolve_disc_path("game.iso"), fs::current_path() / "game.iso");
}

TEST(DiscPathResolve, ChdAndUnknownExtensionsAreUnchanged) {
    TempDir dir;
    // The sheet names game.txt and the file is there, yet the sheet does not replace it: whether
    // an owning cue is looked for depends on the extension of the given path.
    write_file(dir.file("game.cue"), single_file_cue("game.txt", 2));
    write_file(dir.file("game.txt"), "x");
    for (const char* name : {"game.chd", "GAME.CHD", "game.txt", "game"})
        expect_unchanged(resolve_disc_path(dir.file(name)), dir.file(name));
}

TEST(DiscPathResolve, UsableCueMountsItselfWithItsDataFile) {
    TempDir dir;
    // The audio file comes first in the sheet, so data_file_path has to follow the data track and
    // not the first FILE line. The names stand without quotes, which must be read as well.
    write_track_file(dir.file("music.bin"));
    write_track_file(dir.file("data.bin"));
    write_file(dir.file("game.cue"),
               "FILE music.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
               "FILE data.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n");
    const DiscPathResolution r = resolve_disc_path(dir.file("game.cue"));
    EXPECT_TRUE(r.mounted_via_cue);
    EXPECT_FALSE(r.replaced_bare_image || r.fell_back_to_image);
    EXPECT_EQ(r.mount_path, dir.file("game.cue"));
    EXPECT_EQ(r.data_file_path, dir.file("data.bin"));
    EXPECT_EQ(r.message, "");
}

// Unusable cue sheets: which raw image is mounted instead, or which sentence
// explains that nothing can be.
TEST(DiscPathResolve, UnusableCueFallsBackOrExplains) {
    const std::string fallback_to = "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; "
                                    "falling back to ";
    const std::string no_audio = ". CD audio tracks described by the cue will not be available.";
    // What is missing, and the folder it was looked for in (the case's own).
    const std::string not_beside = "\nThe cue sheet \"game.cue\" references files that are not next to it: ";
    const std::string in_folder = "\nThe cue sheet's folder: ";
    // Stand-ins for the line naming the case's own cue sheet and why it is unread.
    const std::string k_cue_missing = "(missing cue)", k_cue_empty = "(empty cue)";
    // The cases show what is chosen. A BINARY file of the sheet that is present is mounted, the
    // data track's or, where that is missing, an audio one. When no file of the sheet is there, an
    // image with the cue's own stem is taken. With none of these the cue path stays and the
    // message says why. In the plain "missing cue" case other.bin lies in the folder but has
    // another stem, so it is not picked.
    const struct {
        const char* what;
        const char* cue; // null: no cue file
        std::vector<std::string> files;
        const char* mounted; // null: the cue stays
        std::string message;
    } cases[] = {
        {"data file beside WAVE audio", "FILE \"d.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                        "FILE \"t2.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         {"d.bin", "t2.wav"}, "d.bin", fallback_to + "\"d.bin\"" + no_audio},
        {"audio files missing", "FILE \"t1.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                "FILE \"d.bin\" BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n"
                                "FILE \"t3.bin\" BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
         {"d.bin"}, "d.bin", fallback_to + "\"d.bin\"" + no_audio + not_beside + "\"t1.bin\", \"t3.bin\"." + in_folder},
        {"data file missing, another BINARY present", "FILE \"d.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                                      "FILE \"t2.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         {"t2.bin"}, "t2.bin", fallback_to + "\"t2.bin\"" + no_audio + not_beside + "\"d.bin\"." + in_folder},
        {"all missing, same-stem image", "FILE \"Track 1.bin\" BINARY\nFILE \"Track 2.bin\" BINARY\n", {"game.bin"},
         "game.bin", fallback_to + "\"game.bin\"" + no_audio + not_beside + "\"Track 1.bin\", \"Track 2.bin\"." +
             in_folder},
        {"all missing, nothing beside", "FILE \"Track 1.bin\" BINARY\nFILE \"sub\\Track 2.bin\" BINARY\n", {}, nullptr,
         "The cue sheet \"game.cue\" references files that are not next to it: \"Track 1.bin\", \"sub\\\\Track 2.bin\"."},
        {"missing cue, same-stem image", nullptr, {"game.img"}, "game.img",
         fallback_to + "\"game.img\"" + no_audio + "\n" + k_cue_missing},
        {"missing cue", nullptr, {"other.bin"}, nullptr,
         "The cue sheet \"game.cue\" could not be read.\n" + k_cue_missing},
        {"empty cue, same-stem image", "", {"game.img"}, "game.img",
         fallback_to + "\"game.img\"" + no_audio + "\n" + k_cue_empty},
        {"only WAVE files", "FILE \"t1.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", {"t1.wav"}, nullptr,
         "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
         "geometry and cannot be mounted."},
        {"no FILE line", "REM nothing\n", {}, nullptr, "The cue sheet \"game.cue\" names no FILE."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The test is on the pointer: "" still writes an empty game.cue, while null leaves the
        // folder without one, and the two give different messages.
        if (c.cue) write_file(dir.file("game.cue"), c.cue);
        for (const std::string& f : c.files) write_track_file(dir.file(f));
        const DiscPathResolution r = resolve_disc_path(dir.file("game.cue"));
        std::string message = c.message;
        // The folder is made anew for each case, so its path cannot stand in the table; the mark
        // is swapped for it here, at most one to a message.
        for (const std::string& mark : {k_cue_missing, k_cue_empty})
            if (const size_t at = message.find(mark); at != std::string::npos)
                message.replace(at, mark.size(),
                                dir.file("game.cue") + (mark == k_cue_missing ? " is missing." : " is empty."));
        const fs::path expected = c.mounted ? fs::path(dir.file(c.mounted)) : fs::path(dir.file("game.cue"));
        EXPECT_EQ(r.requested_path, dir.file("game.cue")) << c.what;
        EXPECT_EQ(r.mount_path, expected) << c.what;
        EXPECT_EQ(r.data_file_path, expected) << c.what;
        EXPECT_EQ(r.fell_back_to_image, c.mounted != nullptr) << c.what;
        EXPECT_FALSE(r.mounted_via_cue || r.replaced_bare_image) << c.what;
        // A message ending in in_folder needs this case's folder appended. The length is capped at
        // the message's own so that the subtraction cannot go below zero: with the 25 characters
        // of in_folder, a 200-character message is compared from 175 and a 10-character one from
        // 0.
        const size_t tail = message.size() - std::min(message.size(), in_folder.size());
        const bool names_folder = message.compare(tail, std::string::npos, in_folder) == 0;
        EXPECT_EQ(r.message, names_folder ? message + dir.path() : message) << c.what;
    }
}

TEST(DiscPathResolve, FolderWithAnImageNameIsNoFallback) {
    TempDir dir;
    // Stem and extension match the missing cue, the latter ignoring case, but a folder cannot be
    // mounted. The message is therefore the one given when no image is there at all.
    fs::create_directory(dir.file("game.BIN"));
    const DiscPathResolution r = resolve_disc_path(dir.file("game.cue"));
    EXPECT_FALSE(r.fell_back_to_image);
    EXPECT_EQ(r.message, "The cue sheet \"game.cue\" could not be read.\n" + dir.file("game.cue") + " is missing.");
}

TEST(DiscPathResolve, BareImageIsReplacedByItsOwningCue) {
    // The cue is mounted for both counts. With a single track the bare image would lack no audio,
    // so there is nothing to announce.
    for (int tracks : {12, 1}) {
        TempDir dir;
        write_track_file(dir.file("game.bin"));
        write_file(dir.file("game.cue"), single_file_cue("game.bin", tracks));
        const DiscPathResolution r = resolve_disc_path(dir.file("game.bin"));
        EXPECT_EQ(r.requested_path, dir.file("game.bin"));
        EXPECT_EQ(r.mount_path, dir.file("game.cue"));
        EXPECT_EQ(r.data_file_path, dir.file("game.bin"));
        EXPECT_TRUE(r.mounted_via_cue && r.replaced_bare_image);
        EXPECT_FALSE(r.fell_back_to_image);
        EXPECT_EQ(r.message, tracks == 12 ? "Mounting \"game.cue\" instead of \"game.bin\" so the disc's 12 tracks "
                                            "(including CD audio) are available."
                                          : "");
    }
}

TEST(DiscPathResolve, OwningCueSearchOrder) {
    TempDir dir;
    write_track_file(dir.file("game.bin"));
    write_file(dir.file("another.cue"), single_file_cue("game.bin", 2));
    EXPECT_EQ(resolve_disc_path(dir.file("game.bin")).mount_path, dir.file("another.cue"));

    // Of several owners the same-stem cue wins.
    write_file(dir.file("game.cue"), single_file_cue("GAME.BIN", 3));
    // This sheet says GAME.BIN and still owns game.bin, so the names are matched without regard to
    // case.
    EXPECT_EQ(resolve_disc_path(dir.file("game.bin")).mount_path, dir.file("game.cue"));

    // Without one, the first owner in the folder's listing order.
    fs::remove(dir.file("game.cue"));
    write_file(dir.file("third.cue"), single_file_cue("game.bin", 2));
    // A folder's listing order is unspecified, so the test takes the first .cue from a listing of
    // its own. That holds while nothing is added or removed between this loop and the call.
    fs::path first;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".cue") {
            first = e.path();
            break;
        }
    EXPECT_EQ(resolve_disc_path(dir.file("game.bin")).mount_path, first);
}

// The cue sheet of the image's own name that cannot be used for it is named,
// with why, and the image is mounted itself, without the sheet's CD audio.
TEST(DiscPathResolve, BareImageWhoseCueIsUnusableMountsItselfAndSaysSo) {
    const std::string head = "The cue sheet \"game.cue\" beside \"game.bin\" cannot be used, so \"game.bin\" is "
                             "mounted without the CD audio tracks the cue describes.\n";
    // The last three are no regular files. A link to itself fails to open with the system's own
    // error text, and /dev/zero would never come to an end if it were read, so it has to be turned
    // down by its kind.
    const struct {
        const char* what;
        std::function<void(const TempDir&)> cue;
        std::string why;  // the line after head; "@" stands for the cue's path
    } cases[] = {
        {"a track file missing",
         [](const TempDir& d) { write_file(d.file("game.cue"), cue_text("game.bin", {"game (Track 2).bin"})); },
         "The cue sheet \"game.cue\" references files that are not next to it: \"game (Track 2).bin\"."},
        {"empty", [](const TempDir& d) { write_file(d.file("game.cue"), ""); }, "@ is empty."},
        {"a folder", [](const TempDir& d) { fs::create_directory(d.file("game.cue")); },
         "@ is a folder, not a regular file."},
        {"a loop of links", [](const TempDir& d) { fs::create_symlink("game.cue", d.file("game.cue")); },
         "@: cannot open: Too many levels of symbolic links."},
        {"a device", [](const TempDir& d) { fs::create_symlink("/dev/zero", d.file("game.cue")); },
         "@ is a character device, not a regular file."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_track_file(dir.file("game.bin"));
        c.cue(dir);
        const DiscPathResolution r = resolve_disc_path(dir.file("game.bin"));
        EXPECT_EQ(r.mount_path, dir.file("game.bin")) << c.what;
        EXPECT_FALSE(r.mounted_via_cue || r.replaced_bare_image || r.fell_back_to_image) << c.what;
        std::string why = c.why;
        if (why[0] == '@') why.replace(0, 1, dir.file("game.cue"));
        EXPECT_EQ(r.message, head + why) << c.what;
    }
    // A readable sheet of that name that does not name the image is another
    // file's, and says nothing.
    TempDir dir;
    write_track_file(dir.file("game.bin"));
    // other.bin does not exist either, but that is no concern of game.bin's, so not even a warning
    // is due.
    write_file(dir.file("game.cue"), cue_text("other.bin", {}));
    expect_unchanged(resolve_disc_path(dir.file("game.bin")), dir.file("game.bin"));
}

TEST(DiscPathResolve, UpperCaseExtensionsAndCar) {
    TempDir dir;
    write_track_file(dir.file("GAME.BIN"));
    // Where file names are case-sensitive, GAME.CUE is found for GAME.BIN only if the search does
    // not insist on a lower-case .cue.
    write_file(dir.file("GAME.CUE"), single_file_cue("GAME.BIN", 2));
    const DiscPathResolution bin = resolve_disc_path(dir.file("GAME.BIN"));
    EXPECT_EQ(bin.mount_path, dir.file("GAME.CUE"));
    EXPECT_TRUE(resolve_disc_path(dir.file("GAME.CUE")).mounted_via_cue);

    write_track_file(dir.file("disc.car"));
    // .car counts as a raw image, so an owning cue is looked for as with .bin.
    write_file(dir.file("disc.cue"), single_file_cue("disc.car", 2));
    EXPECT_TRUE(resolve_disc_path(dir.file("disc.car")).replaced_bare_image);
}

TEST(DiscPathResolve, Utf8NamesInMessages) {
    TempDir dir;
    const std::string stem = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0"; // a Japanese word
    write_track_file(dir.file(stem + ".bin"));
    // The sheet spells the extension .BIN and the file .bin. They match behind the multi-byte
    // stem, and the message below quotes the name of the file, not the sheet's spelling.
    write_file(dir.file(stem + ".cue"), single_file_cue(stem + ".BIN", 2));
    const DiscPathResolution r = resolve_disc_path(dir.file(stem + ".bin"));
    EXPECT_EQ(r.message, "Mounting \"" + stem + ".cue\" instead of \"" + stem +
                             ".bin\" so the disc's 2 tracks (including CD audio) are available.");
}

// A sheet of the image's name that names no FILE (no cue command at all, only
// remarks, a system file) is named as the unusable kinds are, and a sheet none
// of whose tracks could be read says so and what is mounted in their place.
TEST(DiscPathResolve, ASheetOfNoFileOrNoTrackSaysSo) {
    const std::string no_file = "The cue sheet \"game.cue\" beside \"game.bin\" names no FILE, so \"game.bin\" is "
                                "mounted without it, with no CD audio tracks.";
    // REM FILE x.bin is a remark and must not count as a FILE line. /proc/self/status reports a
    // size of 0 although it has text, so the expected "names no FILE", where an empty sheet would
    // get "is empty", depends on reading it and not on its size.
    const struct {
        const char* what;
        std::function<void(const TempDir&)> cue;
    } cases[] = {
        {"no cue command", [](const TempDir& d) { write_file(d.file("game.cue"), "hello\n"); }},
        {"only remarks", [](const TempDir& d) { write_file(d.file("game.cue"), "REM GENRE x\nREM FILE x.bin\n"); }},
        {"a system file", [](const TempDir& d) { fs::create_symlink("/proc/self/status", d.file("game.cue")); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_track_file(dir.file("game.bin"));
        c.cue(dir);
        const DiscPathResolution r = resolve_disc_path(dir.file("game.bin"));
        EXPECT_EQ(r.mount_path, dir.file("game.bin")) << c.what;
        EXPECT_EQ(r.message, no_file) << c.what;
    }
    TempDir dir;
    write_track_file(dir.file("game.bin"));
    // The track comes before any FILE and is dropped, which leaves game.bin without a track. The
    // sheet still names the image, so it owns game.bin and is mounted for either path.
    write_file(dir.file("game.cue"), "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE \"game.bin\" BINARY\n");
    const std::string no_track =
        "The cue sheet \"game.cue\" has no usable track, so its track file \"game.bin\" is mounted as one data track.";
    for (const char* given : {"game.cue", "game.bin"}) {
        const DiscPathResolution r = resolve_disc_path(dir.file(given));
        EXPECT_EQ(r.mount_path, dir.file("game.cue")) << given;
        EXPECT_TRUE(r.no_usable_track) << given;
        EXPECT_EQ(r.message, no_track) << given;
        EXPECT_EQ(r.cue_mistakes, "the cue sheet \"" + dir.file("game.cue") +
                                      "\": line 1: TRACK 01 stands before any FILE, so it has no track file; the "
                                      "track is left out")
            << given;
    }
}
