// The demo movie as disc sectors: the pictures encoded for the decoder, cut
// into chunks behind a header sector, with XA sound sectors interleaved.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MovieSector {
    uint8_t submode = 0;  // of the subheader; bit 5 set: Form 2
    uint8_t coding = 0;
    std::vector<uint8_t> payload;  // 2,048 bytes (Form 1) or 2,324 (Form 2)
};

struct MovieSpec {
    int frames = 10;
    int vblanks_per_frame = 4;
    int block_scale = 4;
    int tone_hz = 1500;
};

std::vector<MovieSector> movie_build_stream(const MovieSpec& spec);

// Writes the stream twice: `iso_file` with 2,048 bytes a sector (the user
// data of Form 1 sectors, the first 2,048 bytes of Form 2 ones), the file the
// ISO9660 image holds; and `raw_file` with 2,336 bytes a sector (subheader
// twice, then the user data padded), from which the disc maker writes the
// real Mode 2 sectors over the file's extent.
bool movie_write_stream(const std::vector<MovieSector>& stream, const std::string& iso_file,
                        const std::string& raw_file, std::string* error);
