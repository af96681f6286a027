// Fixture discs for the disc tests, made at test time: folder trees turned
// into ISO9660 images by xorriso and into raw discs by the disc maker, plus an
// independent check of raw Mode 2 Form 1 and Form 2 frames.
#pragma once
#include "tests/testkit/temp_dir.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Files by path inside the disc ("DATA/FILE.BIN") and their contents.
using DiscFiles = std::map<std::string, std::string>;

// Writes the tree under dir/root and makes dir/disc.iso; "" on failure.
std::string make_fixture_iso(const TempDir& dir, const DiscFiles& files, const std::string& volume_id = "FIXTURE");

// Turns an image of 2,048-byte sectors into raw Mode 1 frames (sync, header,
// user data at byte 16, EDC; the parity bytes stay zero) at out_path; false
// when a file cannot be read or written.
bool make_mode1_image(const std::string& iso_path, const std::string& out_path);

// A track file of `frames` raw 2,352-byte frames of zeros that takes no room
// on disk (a hole), so that a cue sheet can place its starts inside it; false
// when it cannot be made.
inline constexpr uint64_t k_fixture_track_frames = 20000;
bool write_track_file(const std::string& path, uint64_t frames = k_fixture_track_frames);

// A deterministic byte pattern of n bytes, varied by seed.
std::string pattern_bytes(size_t n, uint32_t seed);

// Why a 2,352-byte frame is not a valid Mode 2 Form 1 sector for lba ("" when
// it is): sync, header, subheader copy, EDC, and zero P and Q syndromes.
std::string mode2_form1_fault(const uint8_t* frame, uint32_t lba);
// The same for a Mode 2 Form 2 frame: sync, header, subheader copy, its Form 2
// bit, and the EDC over subheader and 2,324 bytes of user data.
std::string mode2_form2_fault(const uint8_t* frame, uint32_t lba);
