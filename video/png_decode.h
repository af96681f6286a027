// PNG decoding for the window icon and the bezel artwork: 8-bit RGBA whatever
// the file holds; no other image format is accepted.
#pragma once

// Pixels (w * h * 4 bytes, rows top to bottom) or null; free with png_decode_free.
unsigned char* png_decode_rgba(const unsigned char* bytes, int size, int* w, int* h);
void png_decode_free(unsigned char* pixels);
