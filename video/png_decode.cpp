// The one place the PNG decoder is compiled, with only its PNG reader.
#include "video/png_decode.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

unsigned char* png_decode_rgba(const unsigned char* bytes, int size, int* w, int* h, std::string* why) {
    if (why) why->clear();
    if (!bytes || size <= 0) {
        if (why) *why = "empty file";
        return nullptr;
    }
    int width = 0, height = 0, comp = 0;
    if (!stbi_info_from_memory(bytes, size, &width, &height, &comp)) {
        if (why) *why = stbi_failure_reason() ? stbi_failure_reason() : "not a PNG image";
        return nullptr;
    }
    if (width > PNG_MAX_SIDE || height > PNG_MAX_SIDE || uint64_t(width) * uint64_t(height) > PNG_MAX_PIXELS) {
        if (why)
            *why = std::to_string(width) + "x" + std::to_string(height) + " pixels, more than an image may have (" +
                   std::to_string(PNG_MAX_PIXELS) + " pixels, " + std::to_string(PNG_MAX_SIDE) + " a side)";
        return nullptr;
    }
    unsigned char* px = stbi_load_from_memory(bytes, size, w, h, &comp, 4);
    if (!px && why) *why = stbi_failure_reason() ? stbi_failure_reason() : "cannot be decoded";
    return px;
}

void png_decode_free(unsigned char* pixels) { stbi_image_free(pixels); }
