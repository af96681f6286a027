// Minimal PNG encoder for 24-bit RGB screenshots: the image goes into stored
// (uncompressed) deflate blocks, so no compression library is needed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// Encodes `height` rows of `width` * 3 bytes (R, G, B; top row first) as a
// complete PNG into `out`. Returns 1, or 0 when the size is not representable
// or memory runs out (`out` is then empty).
int png_encode_rgb(const uint8_t* rgb, uint32_t width, uint32_t height, std::vector<uint8_t>& out);

// Writes the PNG to `file`. Returns 1 when the whole file was written, 0 when
// memory could not be allocated or a write failed.
int png_write_rgb(FILE* file, const uint8_t* rgb, uint32_t width, uint32_t height);

