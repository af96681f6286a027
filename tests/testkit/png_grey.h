// A grey 8-bit PNG of one shade, made with zlib: a whole picture of any size
// in a small file, as a decompression bomb is (16000 x 16000 fits in 249 KB).
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>

namespace png_grey_detail {

inline void put_be32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char((v >> shift) & 0xFF));
}

inline void put_chunk(std::string& png, const char* type, const std::string& data) {
    put_be32(png, uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    put_be32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

}  // namespace png_grey_detail

inline std::string png_grey(uint32_t width, uint32_t height, uint8_t shade = 0) {
    using namespace png_grey_detail;
    std::string ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::string row(size_t(width) + 1, char(shade));
    row[0] = 0;  // filter: none
    std::string idat;
    char out[1 << 16];
    for (uint32_t y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, flush);
            idat.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
    }
    deflateEnd(&z);
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", ihdr);
    put_chunk(png, "IDAT", idat);
    put_chunk(png, "IEND", "");
    return png;
}

// The shape a fuzzer found: a 16 x 16 grey PNG cut to 356 bytes whose data
// chunk declares 1.5 GB, which a decoder that sizes its buffer by the chunk's
// word asks for before it finds the file ends.
inline std::string png_data_chunk_claiming_1_5_gb() {
    using namespace png_grey_detail;
    std::string ihdr;
    put_be32(ihdr, 16);
    put_be32(ihdr, 16);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", ihdr);
    put_be32(png, 1500000000u);
    png += "IDAT";
    png.resize(356, '\x5a');
    return png;
}
