#include "disc/cue_sheet.h"

#include "disc/cd_frame.h"
#include "disc/path_utf8.h"
#include "platform/value_text.h"
#include "platform/text_file.h"
#include "platform/user_file.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>

namespace fs = std::filesystem;

namespace VandrelV4 {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A cursor over one line, which it splits into blank-separated words.
struct LineScan {
    std::string_view text;
    size_t pos = 0;

    void skip_blanks() {
        while (pos < text.size() && is_blank(text[pos])) ++pos;
    }
    bool literal(std::string_view word) {
        if (text.substr(pos, word.size()) != word) return false;
        pos += word.size();
        return true;
    }
    bool word(std::string* out, size_t max_len) {
        skip_blanks();
        const size_t first = pos;
        while (pos < text.size() && !is_blank(text[pos]) && pos - first < max_len) ++pos;
        if (pos == first) return false;
        *out = std::string(text.substr(first, pos - first));
        return true;
    }
};

// A number as a cue sheet writes it: decimal digits only (no sign, blank or
// "0x"), from lo to hi, read whole. False with *why naming where it stands.
bool cue_number(const std::string& text, const std::string& where, int64_t lo, int64_t hi, int64_t* out,
                std::string* why) {
    std::string unused;
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
        value_count(text.c_str(), where.c_str(), lo, hi, out, &unused))
        return true;
    *why = where + ": " + value_quote(text) + " is not a decimal number from " + std::to_string(lo) + " to " +
           std::to_string(hi);
    return false;
}

// The track being read: from its TRACK line to the next TRACK or FILE.
struct ReadState {
    int32_t track = -1;
    bool audio = false;
    int32_t index0 = 0;
    bool has_index0 = false;
    size_t line = 0;         // of its TRACK
    std::string text;        // its TRACK line as written
    size_t index0_line = 0;  // of its INDEX 00; 0 before it
    size_t index1_line = 0;  // of its INDEX 01; 0 before it
    bool left_out = false;   // its TRACK was named as left out: its INDEX lines go with it
};

// The line of the sheet that started each track number (0: none yet), so
// that a number given twice is named with the line that holds it.
using TrackLines = std::array<size_t, 100>;

std::string line_head(size_t line) { return "line " + std::to_string(line) + ": "; }

// A track ends at the next TRACK, FILE or the sheet's end: one that never got
// its INDEX 01 has no start on the disc.
void end_track(CueSheet& sheet, ReadState& state) {
    if (state.track > 0 && state.index1_line == 0)
        diag_list_add(&sheet.mistakes, line_head(state.line) + "TRACK " + std::to_string(state.track) +
                                           " has no INDEX 01, so it has no start; the track is left out");
    state = ReadState{};
}

// A FILE whose track file the drive cannot open is named with its line; the
// disc resolution decides what to mount without it.
void note_unusable_file(CueSheet& sheet, const CueFileRef& ref, size_t line) {
    if (ref.exists) return;
    std::string what = "is not there";
    if (ref.folder) what = "is a folder, not a track file";
    else if (ref.not_regular) what = "is not a regular file (" + platform_path_kind_text(ref.resolved_path.c_str()) + ")";
    else if (!ref.unreadable.empty()) what = "cannot be read (" + ref.unreadable + ")";
    diag_list_add(&sheet.mistakes, line_head(line) + "FILE " + value_quote(ref.name) + " " + what + " (" +
                                       value_shown(path_to_utf8(ref.resolved_path)) + ")");
}

// Bytes after a track file's last whole frame or block are read by no one;
// whether the file holds CD audio does not change where that lies.
void note_bytes_not_read(CueSheet& sheet, const CueFileRef& ref, size_t line) {
    const uint32_t unit = cd_file_frame_bytes(ref.size, ref.starts_with_sync, false);
    const uint64_t left = ref.size % unit;
    if (left == 0) return;
    diag_list_add(&sheet.mistakes, line_head(line) + "FILE " + value_quote(ref.name) + " holds " +
                                       std::to_string(ref.size) + " bytes, neither whole 2352-byte frames nor whole "
                                       "2048-byte blocks: it is read as " + std::to_string(ref.size / unit) +
                                       " blocks of " + std::to_string(unit) + " bytes, and the " + std::to_string(left) +
                                       " bytes after them are not read");
}

void read_file_line(CueSheet& sheet, const fs::path& folder, const std::string& line, size_t after_keyword,
                    size_t number) {
    std::string name;
    size_t rest = 0;
    const size_t q1 = line.find('"', after_keyword);
    const auto no_name = [&] {
        diag_list_add(&sheet.mistakes, line_head(number) + value_quote(line) +
                                           " names no track file; the line is not read");
    };
    if (q1 != std::string::npos) {
        const size_t q2 = line.find('"', q1 + 1);
        if (q2 == std::string::npos || q2 == q1 + 1) return no_name();
        name = line.substr(q1 + 1, q2 - q1 - 1);
        rest = q2 + 1;
    } else {
        LineScan scan{line, after_keyword};
        if (!scan.word(&name, std::string::npos)) return no_name();
        rest = scan.pos;
    }
    LineScan type_scan{line, rest};
    std::string type, more;
    type_scan.word(&type, std::string::npos);
    // The file is kept: the tracks after the line are its own.
    if (type_scan.word(&more, std::string::npos))
        diag_list_add(&sheet.mistakes, line_head(number) + "FILE " + value_quote(name) + ": " + value_quote(more) +
                                           " follows its type, which ends the line; the word is not read");

    CueFileRef ref;
    ref.name = name;
    ref.resolved_path = resolve_cue_relative_file(folder, name);
    ref.binary = ascii_upper(type) == "BINARY";
    std::error_code ec;
    const fs::file_status st = fs::status(ref.resolved_path, ec);
    // Only a regular file can be mounted: a device such as /dev/zero reads for ever.
    ref.exists = !ec && fs::is_regular_file(st);
    ref.folder = !ec && fs::is_directory(st);
    // A link that cannot be followed (a loop) is there, and is no regular file.
    std::error_code link_ec;
    ref.not_regular = (!ec && fs::exists(st) && !ref.exists && !ref.folder) ||
                      (ec && fs::is_symlink(fs::symlink_status(ref.resolved_path, link_ec)) && !link_ec);
    // A regular file that cannot be read whole would fail the mount: it
    // counts as absent, with why.
    if (ref.exists) {
        PlatformFile track;
        if (platform_file_open(track, ref.resolved_path.c_str(), k_disc_track_max_bytes, &ref.unreadable) !=
            PlatformOpenResult::Opened)
            ref.exists = false;
        else if (track.size == 0)
            ref.unreadable = "empty", ref.exists = false;
        else {
            ref.unreadable.clear();
            ref.size = track.size;
            uint8_t head[sizeof k_cd_frame_sync] = {};
            ref.starts_with_sync = platform_file_read_at(track, 0, head, sizeof head) &&
                                   std::memcmp(head, k_cd_frame_sync, sizeof head) == 0;
            note_bytes_not_read(sheet, ref, number);
        }
    }
    note_unusable_file(sheet, ref, number);
    sheet.files.push_back(std::move(ref));
}

constexpr const char* k_track_types = "AUDIO|CDG|MODE1/2048|MODE1/2352|MODE2/2336|MODE2/2352|CDI/2336|CDI/2352";

// A TRACK line: its number (1 to 99, decimal) and type, each read whole. A
// malformed line is named with why in a mistake; one that has no type leaves
// the current track as it was. A number given before starts no track: the
// drive finds a track by its number, so the later one could not be reached.
void read_track_line(CueSheet& sheet, const std::string& text, size_t line, ReadState& state, TrackLines& lines) {
    LineScan scan{text};
    scan.skip_blanks();
    scan.pos += 5;  // "TRACK" in any case
    std::string number_text, type, more;
    scan.word(&number_text, std::string::npos);
    scan.word(&type, std::string::npos);
    scan.word(&more, std::string::npos);
    const std::string where = line_head(line) + "TRACK";
    std::string why;
    int64_t number = 0;
    int type_index = 0;
    if (!cue_number(number_text, where + " number", 1, 99, &number, &why)) {
    } else if (!value_word(ascii_upper(type).c_str(), (where + " type").c_str(), k_track_types, &type_index, &why)) {
        value_word(type.c_str(), (where + " type").c_str(), k_track_types, &type_index, &why);  // quoted as written
    } else if (sheet.files.empty()) {
        why = where + " " + number_text + " stands before any FILE, so it has no track file";
    } else if (!more.empty()) {
        why = where + ": " + value_quote(more) + " follows its type, which ends the line";
    } else if (lines[static_cast<size_t>(number)] != 0) {
        why = where + " " + number_text + ": track " + std::to_string(number) + " was given before, at line " +
              std::to_string(lines[static_cast<size_t>(number)]);
    } else {
        lines[static_cast<size_t>(number)] = line;
        end_track(sheet, state);
        state.track = static_cast<int32_t>(number);
        state.audio = type_index == 0;
        state.line = line;
        state.text = text;
        return;
    }
    // A line that gives a number and a type starts a track, one of no use: the
    // INDEX lines after it are not the earlier track's.
    const bool starts_a_track = !number_text.empty() && !type.empty();
    if (starts_a_track) {
        end_track(sheet, state);
        state.left_out = true;
    }
    diag_list_add(&sheet.mistakes, why + (starts_a_track ? "; the track is left out" : "; the line is not read"));
}

// The commands of a cue sheet; a line that starts with another word is not one.
bool known_command(const std::string& word) {
    static const char* const k_commands[] = {"CATALOG", "CDTEXTFILE", "FILE",    "FLAGS",      "INDEX",
                                             "ISRC",    "PERFORMER",  "POSTGAP", "PREGAP",     "REM",
                                             "SONGWRITER", "TITLE",    "TRACK"};
    for (const char* c : k_commands)
        if (word == c) return true;
    return false;
}

// A position in CD frames as a cue sheet writes it.
std::string msf_text(uint64_t frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(frames / 4500),
                  static_cast<unsigned long long>(frames / 75 % 60), static_cast<unsigned long long>(frames % 75));
    return text;
}

// "MM:SS:FF" as three decimal numbers of 0 to 99 each. A second of 60 or more
// or a frame of 75 or more is no position a disc has, but the sum is taken
// as written, with a mistake saying what it became.
bool read_position(CueSheet& sheet, const std::string& text, const std::string& where, int32_t* frames,
                   std::string* why) {
    int64_t part[3] = {0, 0, 0};
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t colon = i < 2 ? text.find(':', from) : std::string::npos;
        if (i < 2 && colon == std::string::npos) return false;
        const std::string piece = text.substr(from, i < 2 ? colon - from : std::string::npos);
        std::string unused;
        if (!cue_number(piece, where, 0, 99, &part[i], &unused)) {
            *why = where + ": " + value_quote(text) +
                   " is not minutes, seconds and frames MM:SS:FF, each a decimal number from 0 to 99";
            return false;
        }
        from = colon + 1;
    }
    *frames = static_cast<int32_t>((part[0] * 60 + part[1]) * 75 + part[2]);
    if (part[1] > 59 || part[2] > 74) {
        diag_list_add(&sheet.mistakes, where + ": " + value_quote(text) + " has " +
                                           (part[1] > 59 ? "seconds past 59" : "a frame past 74") + "; it is taken as " +
                                           std::to_string(*frames) + " frames (" + msf_text(uint64_t(*frames)) + ")");
    }
    return true;
}

// Takes the marks of t at or after `limit` out of it, in their order: they
// lie outside the track. The marks ascend, so those kept still count up.
std::vector<CueSubindex> marks_from(CueTrack& t, int32_t limit) {
    std::vector<CueSubindex> kept, out;
    for (CueSubindex& m : t.subindices) (m.position < limit ? kept : out).push_back(std::move(m));
    t.subindices = std::move(kept);
    return out;
}

void note_mark_not_read(CueSheet& sheet, const CueTrack& t, const CueSubindex& m, const std::string& why) {
    diag_list_add(&sheet.mistakes, line_head(m.line) + m.written + " of track " + std::to_string(t.number) + " " + why +
                                       "; the line is not read");
}

// A track's INDEX 01: its start, and its pregap where that lies after the
// previous track's start in the same file and not after this one. A start that
// does not come after the previous track's leaves the track out: the drive's
// tracks follow one another.
void take_start(CueSheet& sheet, ReadState& state, int32_t position, size_t line) {
    state.index1_line = line;
    const uint64_t file = sheet.files.size() - 1;
    const CueTrack* before =
        !sheet.tracks.empty() && sheet.tracks.back().file_index == file ? &sheet.tracks.back() : nullptr;
    const std::string track = "track " + std::to_string(state.track);
    const std::string after = before ? " does not come after the start of track " + std::to_string(before->number) +
                                           " at " + msf_text(uint64_t(before->index1)) + " (line " +
                                           std::to_string(before->line) + ") in the same file"
                                     : std::string();
    if (before && position <= before->index1) {
        diag_list_add(&sheet.mistakes, line_head(line) + "INDEX 01 " + msf_text(uint64_t(position)) + " of " + track +
                                           after + "; " + track + " is left out");
        state.left_out = true;
        return;
    }
    bool pregap = state.has_index0;
    const std::string index0 = line_head(state.index0_line) + "INDEX 00 " + msf_text(uint64_t(state.index0)) + " of " +
                               track;
    const std::string without = "; " + track + " is mounted from " + msf_text(uint64_t(position)) + " with no pregap";
    if (pregap && state.index0 > position) {
        diag_list_add(&sheet.mistakes, index0 + " lies past its INDEX 01 " + msf_text(uint64_t(position)) + " (line " +
                                           std::to_string(line) + ")" + without);
        pregap = false;
    } else if (pregap && before && state.index0 <= before->index1) {
        diag_list_add(&sheet.mistakes, index0 + after + without);
        pregap = false;
    }
    sheet.tracks.push_back(CueTrack{state.track, state.audio, file, position, pregap ? state.index0 : 0, pregap, line,
                                    pregap ? state.index0_line : 0, state.line, state.text, 0, {}});
}

// Where a start or mark lies against the end of its file of `frames` frames:
// the first frame after the last is the end itself.
std::string against_the_end(int32_t position, uint64_t frames, const CueFileRef& f) {
    return std::string(uint64_t(position) == frames ? "starts at the end" : "starts past the end") +
           " of its track file " + value_quote(f.name) + ", which holds " + std::to_string(frames) + " frames (" +
           msf_text(frames) + ")";
}

// The frames of each track file as the image reader reads them: raw frames
// where its size and head say so or where the sheet's tracks give it CD audio;
// 0 for a file that is not there.
std::vector<uint64_t> frames_of_files(const CueSheet& sheet) {
    std::vector<bool> holds_audio(sheet.files.size(), false);
    for (const CueTrack& t : sheet.tracks)
        if (t.audio) holds_audio[t.file_index] = true;
    std::vector<uint64_t> frames(sheet.files.size(), 0);
    for (size_t i = 0; i < sheet.files.size(); ++i) {
        const CueFileRef& f = sheet.files[i];
        if (f.exists) frames[i] = f.size / cd_file_frame_bytes(f.size, f.starts_with_sync, holds_audio[i]);
    }
    return frames;
}

// A track whose start lies at or past the end of its track file, in the
// frames the image reader reads it in, has nothing to play there: it is left
// out.
void leave_out_starts_past_the_end(CueSheet& sheet) {
    const std::vector<uint64_t> file_frames = frames_of_files(sheet);
    std::vector<CueTrack> kept;
    for (CueTrack& t : sheet.tracks) {
        const CueFileRef& f = sheet.files[t.file_index];
        const uint64_t frames = file_frames[t.file_index];
        // A file that is not there leaves the sheet unusable, which is said.
        if (!f.exists || uint64_t(t.index1) < frames) {
            kept.push_back(std::move(t));
            continue;
        }
        const std::string track = "track " + std::to_string(t.number);
        diag_list_add(&sheet.mistakes, line_head(t.line) + "INDEX 01 " + msf_text(uint64_t(t.index1)) + " of " + track +
                                           " " + against_the_end(t.index1, frames, f) + "; " + track + " is left out");
    }
    sheet.tracks = std::move(kept);
}

// A track ends where the next one kept in its file begins, or at the end of
// the file: a mark at or past that marks nothing of it, and its line is not
// read. A file that is not there leaves the sheet unusable, which is said.
void leave_out_marks_outside_their_tracks(CueSheet& sheet) {
    const std::vector<uint64_t> file_frames = frames_of_files(sheet);
    for (size_t i = 0; i < sheet.tracks.size(); ++i) {
        CueTrack& t = sheet.tracks[i];
        const CueFileRef& f = sheet.files[t.file_index];
        const CueTrack* next =
            i + 1 < sheet.tracks.size() && sheet.tracks[i + 1].file_index == t.file_index ? &sheet.tracks[i + 1] : nullptr;
        if (next) {
            const bool pregap = next->has_index0;
            const std::string first = (pregap ? "INDEX 00 " : "INDEX 01 ") +
                                      msf_text(uint64_t(pregap ? next->index0 : next->index1)) + " of track " +
                                      std::to_string(next->number) + " (line " +
                                      std::to_string(pregap ? next->index0_line : next->line) + ")";
            for (const CueSubindex& m : marks_from(t, pregap ? next->index0 : next->index1))
                note_mark_not_read(sheet, t, m, "does not come before " + first);
        } else if (f.exists) {
            const uint64_t frames = file_frames[t.file_index];
            for (const CueSubindex& m : marks_from(t, int32_t(std::min<uint64_t>(frames, INT32_MAX))))
                note_mark_not_read(sheet, t, m, against_the_end(m.position, frames, f));
        }
    }
}

std::string count_of_tracks(size_t n) {
    return n == 1 ? "its one track" : "its " + std::to_string(n) + " tracks 1 to " + std::to_string(n);
}

// The drive numbers the tracks it is given in their order from 1 and reports
// as many as there are: a track of the sheet numbered otherwise (a number
// skipped, a track left out before it, numbers that go back) is reported by
// the number of its place, which is said.
void number_tracks_for_the_drive(CueSheet& sheet) {
    for (size_t i = 0; i < sheet.tracks.size(); ++i) {
        CueTrack& t = sheet.tracks[i];
        t.drive_number = int32_t(i + 1);
        if (t.number == t.drive_number) continue;
        const std::string place = i == 0 ? "is the sheet's first track"
                                         : "is the track after track " + std::to_string(sheet.tracks[i - 1].number) +
                                               " (line " + std::to_string(sheet.tracks[i - 1].track_line) + ")";
        diag_list_add(&sheet.mistakes, line_head(t.track_line) + value_quote(t.track_text) + " " + place +
                                           ", so the drive, which numbers " + count_of_tracks(sheet.tracks.size()) +
                                           " in sheet order, reports it as track " + std::to_string(t.drive_number));
    }
}

// An INDEX 02 to 99: a mark after its track's INDEX 01 and after the mark
// before it, each number the one after the last.
void take_mark(CueSheet& sheet, const ReadState& state, int32_t number, int32_t position, const std::string& written,
               size_t line) {
    const std::string head = line_head(line) + written + " of track " + std::to_string(state.track);
    std::string why;
    if (state.index1_line == 0) {
        why = head + " stands before its INDEX 01";
    } else {
        CueTrack& t = sheet.tracks.back();
        const CueSubindex last = t.subindices.empty() ? CueSubindex{1, t.index1, t.line, {}} : t.subindices.back();
        const std::string last_name = "INDEX " + std::string(last.number < 10 ? "0" : "") + std::to_string(last.number);
        if (number <= last.number) {
            // The marks kept so far are numbered 2, 3 ... with none left out.
            const CueSubindex& given = t.subindices[size_t(number - 2)];
            why = head + " is given again (" + given.written + " at line " + std::to_string(given.line) + ")";
        } else if (number != last.number + 1) {
            why = head + " follows its " + last_name + " (line " + std::to_string(last.line) + ") with no INDEX " +
                  (last.number + 1 < 10 ? "0" : "") + std::to_string(last.number + 1) + " between";
        } else if (position <= last.position) {
            why = head + " does not come after its " + last_name + " at " + msf_text(uint64_t(last.position)) +
                  " (line " + std::to_string(last.line) + ")";
        } else {
            t.subindices.push_back(CueSubindex{number, position, line, written});
            return;
        }
    }
    diag_list_add(&sheet.mistakes, why + "; the line is not read");
}

void read_index_line(CueSheet& sheet, const std::string& text, size_t line, ReadState& state) {
    LineScan scan{text};
    scan.skip_blanks();
    scan.pos += 5;  // "INDEX" in any case
    const size_t args = scan.pos;
    std::string number_text, position_text, more;
    scan.word(&number_text, std::string::npos);
    scan.word(&position_text, std::string::npos);
    scan.word(&more, std::string::npos);
    std::string rest = text.substr(args);
    rest.erase(0, rest.find_first_not_of(" \t"));
    const std::string where = line_head(line) + "INDEX";
    std::string why;
    int64_t index = 0;
    int32_t position = 0;
    if (position_text.empty() || position_text.find(':') == std::string::npos || !more.empty()) {
        why = where + " " + value_quote(rest) + " is not a number and a position MM:SS:FF";
    } else if (!cue_number(number_text, where + " number", 0, 99, &index, &why)) {
    } else if (read_position(sheet, position_text, where + " position", &position, &why)) {
        const std::string track = " of track " + std::to_string(state.track);
        if (state.left_out) return;
        if (state.track <= 0) {
            why = where + " " + number_text + " stands before any TRACK";
        } else if (index > 1) {
            return take_mark(sheet, state, int32_t(index), position, "INDEX " + number_text + " " + position_text, line);
        } else if (state.index1_line != 0) {
            why = where + " " + number_text + track + (index == 1 ? " is given again" : " comes after its INDEX 01") +
                  " (INDEX 01 at line " + std::to_string(state.index1_line) + ")";
        } else if (index == 0 && state.has_index0) {
            why = where + " " + number_text + track + " is given again (INDEX 00 at line " +
                  std::to_string(state.index0_line) + ")";
        } else if (index == 0) {
            state.index0 = position;
            state.has_index0 = true;
            state.index0_line = line;
            return;
        } else {
            take_start(sheet, state, position, line);
            return;
        }
    } else if (why.empty()) {
        why = where + " " + value_quote(rest) + " is not a number and a position MM:SS:FF";
    }
    diag_list_add(&sheet.mistakes, why + "; the line is not read");
}

} // namespace

CueSheet parse_cue_sheet(const fs::path& cue_path) {
    CueSheet sheet;
    // Read whole, and only a regular file within its bound: a FIFO would hold
    // the open, and a cue sheet of gigabytes is no cue sheet.
    std::string text;
    switch (platform_read_file(cue_path.c_str(), k_cue_sheet_max_bytes, text, sheet.unread)) {
    case PlatformReadResult::Read: break;
    case PlatformReadResult::Missing: sheet.unread = "missing"; return sheet;
    case PlatformReadResult::Failed: return sheet;
    }
    sheet.ok = true;
    sheet.empty = text.empty();
    std::istringstream in(std::move(text));
    const fs::path folder = cue_path.parent_path();
    ReadState state;
    TrackLines track_lines{};
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A sheet saved with a byte-order mark: its first line is read after it.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        // A name or number would end at the NUL for every reader after this one.
        if (line.find('\0') != std::string::npos) {
            diag_list_add(&sheet.mistakes, line_head(number) + value_quote(line) +
                                               " holds a NUL byte; the line is not read");
            continue;
        }
        const std::string upper = ascii_upper(line);
        LineScan scan{upper};
        std::string command;
        // The line's first word is its command: "FILE" standing later in a
        // line (CDTEXTFILE, a REM's text) makes no FILE line.
        if (!scan.word(&command, std::string::npos)) {
            continue;  // a blank line
        } else if (command == "FILE") {
            end_track(sheet, state);
            read_file_line(sheet, folder, line, upper.find("FILE") + 4, number);
        } else if (command == "TRACK") {
            read_track_line(sheet, line, number, state, track_lines);
        } else if (command == "INDEX") {
            read_index_line(sheet, line, number, state);
        } else if (!known_command(command)) {
            diag_list_add(&sheet.mistakes, line_head(number) + value_quote(line) +
                                               " starts with no cue command (FILE, TRACK, INDEX, PREGAP, POSTGAP, "
                                               "FLAGS, REM and the like); the line is not read");
        }
    }
    end_track(sheet, state);
    leave_out_starts_past_the_end(sheet);
    leave_out_marks_outside_their_tracks(sheet);
    number_tracks_for_the_drive(sheet);
    return sheet;
}

bool CueSheet::usable() const {
    if (!ok || files.empty()) return false;
    for (const CueFileRef& f : files)
        if (!f.binary || !f.exists) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const CueFileRef& f : files)
        if (!f.binary) return true;
    return false;
}

uint64_t CueSheet::data_file_index() const {
    for (const CueTrack& t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

bool path_has_extension_ci(const fs::path& p, const char* ext) {
    assert(ext != nullptr);
    if (ext == nullptr) return false;
    return equal_ascii_ci(path_to_utf8(p.extension()), ext);
}

fs::path resolve_cue_relative_file(const fs::path& cue_folder, const std::string& name) {
    std::string slashed = name;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    const fs::path rel = path_from_utf8(slashed);
    const fs::path candidate = rel.has_root_name() && rel.has_root_directory() ? rel : cue_folder / rel;

    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;

    const fs::path parent = candidate.parent_path();
    const std::string wanted = path_to_utf8(candidate.filename());
    if (!fs::is_directory(parent, ec)) return candidate;
    fs::directory_iterator it(parent, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (equal_ascii_ci(path_to_utf8(it->path().filename()), wanted)) return it->path();
    return candidate;
}

} // namespace VandrelV4
