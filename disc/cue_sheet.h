// Cue sheets: the FILE entries, resolved against the cue's folder, and the
// tracks with their INDEX 00 and INDEX 01 positions and the INDEX 02 to 99
// marks inside them. Only FILE, TRACK and INDEX are read; the other commands
// are passed over. A malformed TRACK or INDEX line (numbers are decimal and
// whole), a track number given twice, a line with a NUL byte, a FILE that
// names no regular file, a line of no command, an INDEX given twice or out of
// its place, a start or mark that goes back or lies at or past the end of its
// track file, and a track numbered other than the drive numbers it are each
// named in `mistakes` with their line and what is mounted instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/diag_text.h"

namespace VandrelV4 {

struct CueFileRef {
    std::string name;                    // as written in the FILE line, quotes removed
    std::filesystem::path resolved_path; // where it was found, or where it was expected
    bool binary = false;                 // type word BINARY in any letter case
    bool exists = false;                 // a regular file that can be read was at resolved_path
    bool folder = false;                 // a folder was there instead
    bool not_regular = false;            // something else was there (a device, a pipe, a socket)
    std::string unreadable;              // why the regular file there cannot be read ("empty", "cannot open: ...")
    uint64_t size = 0;                   // bytes of the file that can be read
    bool starts_with_sync = false;       // its first bytes are a raw frame's sync pattern
};

// An INDEX 02 to 99 of a track: a mark inside it, after the one before and
// before the next track. The drive seeks to frames, not to marks, but a mark
// out of its place is named like a start out of its place.
struct CueSubindex {
    int32_t number = 0;
    int32_t position = 0; // CD frames from the start of the file
    size_t line = 0;
    std::string written;  // "INDEX 02 00:10:00", its words as written
};

struct CueTrack {
    int32_t number = 0;      // as its TRACK line gives it
    bool audio = false;
    uint64_t file_index = 0; // into CueSheet::files
    int32_t index1 = 0;      // CD frames from the start of the file
    int32_t index0 = 0;      // 0 without INDEX 00
    bool has_index0 = false;
    size_t line = 0;         // of its INDEX 01
    size_t index0_line = 0;  // of its INDEX 00; 0 without one
    size_t track_line = 0;   // of its TRACK
    std::string track_text;  // its TRACK line as written
    // The drive numbers the tracks it is given in their order from 1, so that
    // each can be reached by its number whatever gap the sheet leaves.
    int32_t drive_number = 0;
    std::vector<CueSubindex> subindices;
};

// A cue sheet names a few dozen files and tracks: far larger is no cue sheet.
inline constexpr size_t k_cue_sheet_max_bytes = size_t{1} << 20;
// A CD holds at most 100 minutes of 2,352-byte frames: a track file or raw
// image larger than that is no CD image, and its sector count would not fit
// the drive's addresses.
inline constexpr uint64_t k_disc_track_max_bytes = 100ull * 60 * 75 * 2352;

struct CueSheet {
    bool ok = false; // the cue was opened and read to its end
    std::string unread; // why it was not read ("missing", "a FIFO (named pipe), not a regular file"); empty when ok
    bool empty = false; // read, and holds no byte
    std::vector<CueFileRef> files;
    std::vector<CueTrack> tracks;
    // Lines that were not read or not as written, each naming its line ("line 3: TRACK type: ...").
    DiagList mistakes;

    // Every file is BINARY and present.
    bool usable() const;
    bool has_non_binary_file() const;
    // File of the first data track; 0 when there is none.
    uint64_t data_file_index() const;
};

CueSheet parse_cue_sheet(const std::filesystem::path& cue_path);

// The file extension (dot included) equals ext after ASCII upper-casing.
bool path_has_extension_ci(const std::filesystem::path& p, const char* ext);

// Where a FILE name of a cue in cue_folder lives; the last component is
// matched without regard to case when the exact name is absent.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& cue_folder,
                                                const std::string& name);

} // namespace VandrelV4
