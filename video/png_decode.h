// PNG decoding for the window icon and the bezel artwork: 8-bit RGBA whatever
// the file holds; no other image format is accepted. A file is small but its
// pixels need not be (a 249 KB file can hold 16000 x 16000 of one grey), so the
// size its header declares is checked before anything is decoded.
#pragma once
#include <cstdint>
#include <string>

// Images above either limit are refused: 32 Mi pixels is 128 MiB of RGBA, past
// an 8K picture; no side beyond 16384, the texture size OpenGL drivers offer.
constexpr uint64_t PNG_MAX_PIXELS = uint64_t{32} << 20;
constexpr int PNG_MAX_SIDE = 16384;

// Pixels (w * h * 4 bytes, rows top to bottom) or null, with the reason in
// `why` when given; free with png_decode_free.
unsigned char* png_decode_rgba(const unsigned char* bytes, int size, int* w, int* h, std::string* why = nullptr);
void png_decode_free(unsigned char* pixels);
