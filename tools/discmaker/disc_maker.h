// Builds a raw disc image and its cue sheet: the data track from an ISO9660
// image of 2,048-byte sectors as Mode 2 Form 1 frames, then CD audio tracks
// from raw PCM (16-bit little-endian stereo at 44.1 kHz).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DiscMakerAudioTrack {
    std::string pcm_path;
    uint32_t pregap_frames = 150; // stored silence before INDEX 01
};

struct DiscMakerSpec {
    std::string iso_path;
    std::vector<DiscMakerAudioTrack> audio;
    std::string out_stem;    // folder and stem: writes <stem>.cue and the track files
    bool single_file = false; // every track in <stem>.bin; else one file per track
};

// Writes the image files and the cue sheet; on failure fills *error.
bool discmaker_build(const DiscMakerSpec& spec, std::string* error);

// Makes an ISO9660 image of a folder tree with xorriso.
bool discmaker_make_iso(const std::string& folder, const std::string& volume_id, const std::string& iso_path,
                        std::string* error);
