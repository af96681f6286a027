// Builds a raw disc image and its cue sheet: the data track from an ISO9660
// image of 2,048-byte sectors as Mode 2 Form 1 frames (streams of mixed Form 1
// and Form 2 sectors over the files that hold them), then CD audio tracks
// from raw PCM (16-bit little-endian stereo at 44.1 kHz).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DiscMakerAudioTrack {
    std::string pcm_path;
    uint32_t pregap_frames = 150; // stored silence before INDEX 01
};

// A file of the ISO9660 image whose sectors are written as the Mode 2
// sectors of a raw file instead (2,336 bytes each: the subheader twice, then
// the user data of Form 1 or Form 2), as streams of pictures and XA sound
// are; the image's file must hold 2,048 bytes for each of them.
struct DiscMakerStream {
    std::string iso_name;
    std::string raw_path;
};

struct DiscMakerSpec {
    std::string iso_path;
    std::vector<DiscMakerStream> streams;
    std::vector<DiscMakerAudioTrack> audio;
    std::string out_stem;    // folder and stem: writes <stem>.cue and the track files
    bool single_file = false; // every track in <stem>.bin; else one file per track
};

// Writes the image files and the cue sheet; on failure fills *error.
bool discmaker_build(const DiscMakerSpec& spec, std::string* error);

// Makes an ISO9660 image of a folder tree with xorriso.
bool discmaker_make_iso(const std::string& folder, const std::string& volume_id, const std::string& iso_path,
                        std::string* error);
