// The layout of a freshly formatted card and the inspection of a card file.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "devices/memcard.h"
#include "platform/user_file.h"

// Builds a blank card image in memory and, separately, reports what a card file on disk holds.
// Both sides share one directory layout: sector b + 1 describes block b, and the upper four bits
// of its first byte tell a free block (0xA0) from a used one (0x50).
void memcard_format(uint8_t* image) {
    if (!image) return;
    std::memset(image, 0xFF, MEMCARD_IMAGE_BYTES);
    std::memset(image, 0, 64 * MEMCARD_SECTOR_BYTES);
    uint8_t* header = image;
    header[0] = 'M';
    header[1] = 'C';
    // 'M' ^ 'C' is 0x4D ^ 0x43 = 0x0E; the bytes between are zero.
    header[127] = 0x0E;  // XOR of bytes 0-126
    for (uint32_t s = 1; s <= MEMCARD_DIR_BLOCKS; ++s) {
        uint8_t* d = image + s * MEMCARD_SECTOR_BYTES;
        d[0] = 0xA0;  // free block
        d[8] = d[9] = 0xFF;
        d[127] = 0xA0;
    }
    for (uint32_t s = 16; s <= 35; ++s) {
        uint8_t* d = image + s * MEMCARD_SECTOR_BYTES;
        std::memset(d, 0xFF, 4);
        // The four 0xFF bytes and these two cancel in pairs, so byte 127, the checksum, stays at
        // the zero set earlier.
        d[8] = d[9] = 0xFF;
    }
    std::memcpy(image + 63 * MEMCARD_SECTOR_BYTES, header, MEMCARD_SECTOR_BYTES);
}

int memcard_summary_path(const char* path, MemcardFileSummary* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    out->total_blocks = MEMCARD_DIR_BLOCKS;
    if (!path || !*path) return 0;
    // At most one image's bytes are read, whatever the file's size.
    FILE* f = platform_open_user_file(path, UINT64_MAX);
    if (!f) return 0;
    out->exists = 1;
    static uint8_t s_buf[MEMCARD_IMAGE_BYTES];
    size_t n = std::fread(s_buf, 1, sizeof s_buf, f);
    std::fclose(f);
    out->bytes_read = n;
    // A shorter file still counts as existing, with bytes_read set, but not as formatted.
    if (n == MEMCARD_IMAGE_BYTES && s_buf[0] == 'M' && s_buf[1] == 'C') {
        out->formatted = 1;
        for (uint32_t b = 0; b < MEMCARD_DIR_BLOCKS; ++b) {
            if ((s_buf[(b + 1) * MEMCARD_SECTOR_BYTES] & 0xF0) != 0x50) continue;
            out->block_used[b] = 1;
            ++out->used_blocks;
        }
    }
    struct stat st;
    if (::stat(path, &st) == 0) out->mtime = static_cast<int64_t>(st.st_mtime);
    return 0;
}
