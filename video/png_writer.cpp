// PNG encoder on stored deflate blocks; the Adler-32 of the zlib stream is
// computed here, the chunk CRCs by the shared CRC-32.
#include "video/png_writer.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "disc/crc32.h"

namespace {

// Builds a complete PNG in memory from 24-bit RGB rows without compressing them. Each row gets a
// filter byte, the result is cut into stored deflate blocks inside a zlib stream, and that stream
// becomes the single IDAT chunk between IHDR and IEND. The final size is computed and checked
// before anything is allocated. png_write_rgb touches the file only after the encoding has
// succeeded.
constexpr uint32_t k_png_max_dim = 0x7FFFFFFFu;   // the PNG limit for width and height
// A stored block carries its length in 16 bits.
constexpr size_t k_deflate_stored_max = 65535;
constexpr uint32_t k_adler_mod = 65521;
constexpr size_t k_adler_run = 5552;              // longest run before the sums can overflow

uint32_t adler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    while (n > 0) {
        size_t run = n < k_adler_run ? n : k_adler_run;
        n -= run;
        for (size_t i = 0; i < run; ++i) {
            a += p[i];
            b += a;
        }
        p += run;
        // Reducing once per run instead of once per byte saves divisions; both sums start the next
        // run below 65521. The single byte 97 gives a = 98 and b = 98, so the result is
        // 0x00620062.
        a %= k_adler_mod;
        b %= k_adler_mod;
    }
    return (b << 16) | a;
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Appends length, type, data and the CRC over type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
    put_be32(out, uint32_t(size));
    // Kept as an index because the inserts may move the buffer; the CRC starts here and so leaves
    // out the length.
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size) out.insert(out.end(), data, data + size);
    put_be32(out, crc32_compute(out.data() + type_at, size + 4));
}

}  // namespace

int png_encode_rgb(const uint8_t* rgb, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
    out.clear();
    if (!rgb || width == 0 || height == 0 || width > k_png_max_dim || height > k_png_max_dim) return 0;
    const uint64_t row = uint64_t(width) * 3u;
    const uint64_t filtered_size = (row + 1u) * height;
    const uint64_t blocks = (filtered_size + k_deflate_stored_max - 1) / k_deflate_stored_max;
    // A 2 x 2 image has rows of 6 bytes, 14 bytes with the filter bytes, one block, and 2 + 5 + 14
    // + 4 = 25 bytes of stream. 64 bits hold the result even for the largest dimensions let
    // through above.
    const uint64_t zlib_size = 2u + blocks * 5u + filtered_size + 4u;
    // An IDAT chunk length is a 31-bit number.
    if (zlib_size > 0x7FFFFFFFu) return 0;
    try {
        std::vector<uint8_t> filtered(static_cast<size_t>(filtered_size));
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* dst = filtered.data() + size_t(y) * size_t(row + 1u);
            dst[0] = 0;  // filter type none
            std::memcpy(dst + 1, rgb + size_t(y) * size_t(row), size_t(row));
        }

        std::vector<uint8_t> z;
        z.reserve(size_t(zlib_size));
        z.push_back(0x78);
        z.push_back(0x01);
        size_t at = 0;
        do {
            const size_t n = filtered.size() - at < k_deflate_stored_max ? filtered.size() - at : k_deflate_stored_max;
            const bool last = at + n == filtered.size();
            // The byte holds the final-block flag, with the type bits at 0 for stored. Length and
            // complement follow, low byte first: n = 14 gives 0E 00 F1 FF.
            z.push_back(last ? 1 : 0);
            z.push_back(uint8_t(n));
            z.push_back(uint8_t(n >> 8));
            z.push_back(uint8_t(~n));
            z.push_back(uint8_t(~n >> 8));
            z.insert(z.end(), filtered.begin() + std::ptrdiff_t(at), filtered.begin() + std::ptrdiff_t(at + n));
            at += n;
        } while (at < filtered.size());
        // The checksum covers the filtered bytes, not the block headers, and is big-endian unlike
        // the block lengths.
        put_be32(z, adler32(filtered.data(), filtered.size()));
        // Frees this copy before the output is allocated, which lowers the peak memory use.
        filtered = std::vector<uint8_t>();

        // Signature 8, IHDR 12 + 13, then 12 bytes of framing each for IDAT and IEND.
        out.reserve(8 + 25 + 12 + z.size() + 12);
        static const uint8_t k_sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        out.insert(out.end(), k_sig, k_sig + 8);
        uint8_t ihdr[13] = {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                            uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height),
                            8, 2, 0, 0, 0};
        put_chunk(out, "IHDR", ihdr, sizeof ihdr);
        put_chunk(out, "IDAT", z.data(), z.size());
        put_chunk(out, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        // Assigning a new vector also gives back the memory, which clear() would keep.
        out = std::vector<uint8_t>();
        return 0;
    }
    return 1;
}

int png_write_rgb(FILE* file, const uint8_t* rgb, uint32_t width, uint32_t height) {
    if (!file) return 0;
    std::vector<uint8_t> png;
    if (!png_encode_rgb(rgb, width, height, png)) return 0;
    // A short write returns 0. The stream is neither flushed nor closed here, so that stays with
    // the caller.
    return std::fwrite(png.data(), 1, png.size(), file) == png.size() ? 1 : 0;
}
