// A cue sheet with raw track files turned into a CHD of the same disc.
#include "tools/discmaker/chd_writer.h"

#include "disc/cue_sheet.h"
#include "disc/path_utf8.h"

#include <fstream>
#include <iterator>

// Each track becomes one byte range of its file, with its type and pregap worked out here;
// chd_write then builds the disc.
bool chd_write_from_cue(const std::string& cue_path, const std::string& chd_path, ChdWriterCodec codec,
                        std::string* error) {
    const VandrelV4::CueSheet sheet = VandrelV4::parse_cue_sheet(VandrelV4::path_from_utf8(cue_path));
    if (!sheet.ok || sheet.tracks.empty() || !sheet.usable()) {
        if (error) *error = "cannot use cue sheet " + cue_path;
        return false;
    }
    std::vector<std::string> files;
    for (const VandrelV4::CueFileRef& f : sheet.files) {
        // A file that cannot be opened reads as empty and passes the multiple test; the range
        // check on its tracks then refuses it.
        std::ifstream in(f.resolved_path, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (files.back().size() % 2352 != 0) {
            if (error) *error = "not a file of raw frames: " + f.name;
            return false;
        }
    }
    ChdWriterSpec spec;
    spec.codec = codec;
    for (size_t i = 0; i < sheet.tracks.size(); ++i) {
        const VandrelV4::CueTrack& t = sheet.tracks[i];
        const std::string& data = files[t.file_index];
        const size_t begin = size_t(t.has_index0 ? t.index0 : t.index1) * 2352;
        size_t end = data.size();
        if (i + 1 < sheet.tracks.size() && sheet.tracks[i + 1].file_index == t.file_index) {
            const VandrelV4::CueTrack& n = sheet.tracks[i + 1];
            // The next track's pregap belongs to that track: with its INDEX 00 at frame 1000, this
            // one stops at byte 2,352,000.
            end = size_t(n.has_index0 ? n.index0 : n.index1) * 2352;
        }
        if (begin >= end || end > data.size()) {
            if (error) *error = "track " + std::to_string(t.number) + " holds no frames";
            return false;
        }
        ChdWriterTrack track;
        track.frames = data.substr(begin, end - begin);
        // Byte 15 is the mode byte of a data frame's header; the range check has ensured at least
        // one frame.
        track.type = t.audio ? "AUDIO" : (uint8_t(track.frames[15]) == 1 ? "MODE1_RAW" : "MODE2_RAW");
        // INDEX 00 at 1000 and INDEX 01 at 1150 give 150 frames, already at the front of the
        // copied range.
        track.pregap = uint32_t(t.index1 - (t.has_index0 ? t.index0 : t.index1));
        track.pregap_stored = track.pregap > 0;
        spec.tracks.push_back(std::move(track));
    }
    return chd_write(chd_path, spec, error);
}
