// Writes CHD version 5 files of CD images, for test fixtures: raw 2,352-byte
// frames with 96 zero bytes of subcode each, in hunks of whole frames, with
// the CD track metadata.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class ChdWriterCodec { none, cdzl, cdlz, cdzs, cdfl };

struct ChdWriterTrack {
    std::string type = "MODE2_RAW"; // metadata type word: "MODE1_RAW", "AUDIO", ...
    std::string frames;             // whole 2,352-byte frames; audio as 16-bit little-endian samples
    uint32_t pregap = 0;            // PREGAP frames
    bool pregap_stored = false;     // the pregap is the first `pregap` of `frames` (PGTYPE "V...")
};

struct ChdWriterSpec {
    std::vector<ChdWriterTrack> tracks;
    ChdWriterCodec codec = ChdWriterCodec::cdzl;
    uint32_t frames_per_hunk = 8;
    bool old_track_tags = false; // "CHTR" items without pregap fields instead of "CHT2"
    // When not empty, written instead of the track metadata: (tag, text) pairs.
    std::vector<std::pair<uint32_t, std::string>> metadata;
};

bool chd_write(const std::string& path, const ChdWriterSpec& spec, std::string* error);

// Turns a cue sheet of BINARY raw track files into a CHD: each track from its
// INDEX 00 (stored pregap) or INDEX 01 to the next track or the end of its file.
bool chd_write_from_cue(const std::string& cue_path, const std::string& chd_path, ChdWriterCodec codec,
                        std::string* error);

// "none", "cdzl", "cdlz", "cdzs", "cdfl"; false for another word.
bool chd_writer_codec_from_name(const std::string& name, ChdWriterCodec* codec);
