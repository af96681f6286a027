// The one place the PNG decoder is compiled, with only its PNG reader.
#include "video/png_decode.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

#include <cctype>
#include <cstring>

// The decoder gathers the data chunks in one buffer that it grows to the size
// each chunk declares before reading the chunk: a 356-byte file could make it
// ask for gigabytes. So every chunk must lie within the file before decoding
// starts, which bounds that buffer by the file's size.
static bool png_chunks_fit(const unsigned char* bytes, size_t size, std::string* why) {
    for (size_t pos = 8; pos + 8 <= size;) {
        const uint32_t length = uint32_t(bytes[pos]) << 24 | uint32_t(bytes[pos + 1]) << 16 |
                                uint32_t(bytes[pos + 2]) << 8 | uint32_t(bytes[pos + 3]);
        const unsigned char* type = bytes + pos + 4;
        const size_t left = size - pos - 8;
        if (length > left) {
            if (why) {
                std::string name;
                for (int i = 0; i < 4; ++i) name += std::isalpha(type[i]) ? char(type[i]) : '?';
                *why = "chunk " + name + " at byte " + std::to_string(pos) + " declares " + std::to_string(length) +
                       " bytes, more than the " + std::to_string(left) + " left in the file";
            }
            return false;
        }
        if (std::memcmp(type, "IEND", 4) == 0) break;
        pos += 8 + size_t(length) + 4;  // the checksum too
    }
    return true;
}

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
    if (!png_chunks_fit(bytes, size_t(size), why)) return nullptr;
    unsigned char* px = stbi_load_from_memory(bytes, size, w, h, &comp, 4);
    if (!px && why) *why = stbi_failure_reason() ? stbi_failure_reason() : "cannot be decoded";
    return px;
}

void png_decode_free(unsigned char* pixels) { stbi_image_free(pixels); }
