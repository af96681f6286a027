// The one place the PNG decoder is compiled, with only its PNG reader.
#include "video/png_decode.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

unsigned char* png_decode_rgba(const unsigned char* bytes, int size, int* w, int* h) {
    int comp = 0;
    if (!bytes || size <= 0) return nullptr;
    return stbi_load_from_memory(bytes, size, w, h, &comp, 4);
}

void png_decode_free(unsigned char* pixels) { stbi_image_free(pixels); }
