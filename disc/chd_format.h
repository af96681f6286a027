// Layout of CHD version 5 files, shared by the CHD file code of this folder.
#pragma once
#include "disc/chd_file.h"
#include "platform/user_file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t k_chd_header_bytes = 124;
constexpr uint32_t k_chd_cd_frame_bytes = 2448; // 2,352-byte sector + 96 bytes of subcode
constexpr uint32_t k_chd_cd_sector_bytes = 2352;
constexpr uint32_t k_chd_cd_subcode_bytes = 96;
// No CD image comes near this; it bounds what a damaged header can make us allocate.
constexpr uint32_t k_chd_max_hunks = 1u << 22;
constexpr uint32_t k_chd_max_hunk_bytes = 1u << 24;

// Codec tags.
constexpr uint32_t k_chd_codec_cdzl = 0x63647a6c; // "cdzl": deflate + deflate subcode
constexpr uint32_t k_chd_codec_cdlz = 0x63646c7a; // "cdlz": LZMA + deflate subcode
constexpr uint32_t k_chd_codec_cdzs = 0x63647a73; // "cdzs": Zstandard + Zstandard subcode
constexpr uint32_t k_chd_codec_cdfl = 0x6364666c; // "cdfl": FLAC + deflate subcode

// How a hunk is stored (the first byte of a decoded map entry).
enum ChdHunkType : uint8_t {
    k_chd_hunk_codec0 = 0, // ..3: compressed with compressors[type]
    k_chd_hunk_none = 4,   // stored as is
    k_chd_hunk_self = 5,   // same data as another hunk of this file
    k_chd_hunk_parent = 6, // data of the parent
    // Only in the encoded map:
    k_chd_hunk_rle_small = 7,
    k_chd_hunk_rle_large = 8,
    k_chd_hunk_self_0 = 9,
    k_chd_hunk_self_1 = 10,
    k_chd_hunk_parent_self = 11,
    k_chd_hunk_parent_0 = 12,
    k_chd_hunk_parent_1 = 13,
    // Our own: an uncompressed file's hunk that was never written reads as zeros.
    k_chd_hunk_zero = 0xFF,
};

struct ChdMapEntry {
    uint8_t type = k_chd_hunk_zero;
    uint32_t length = 0;
    uint64_t offset = 0; // file offset, or hunk index for self and parent
    uint16_t crc = 0;
    bool has_crc = false;
};

struct ChdCodecs; // decoder contexts, chd_codecs.cpp

struct ChdFile {
    PlatformFile file;
    uint64_t file_bytes = 0;
    ChdHeader header;
    std::vector<ChdMapEntry> map;
    std::vector<uint8_t> compressed; // one hunk's stored bytes
    ChdCodecs* codecs = nullptr;
};

inline uint32_t chd_be(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}
inline uint64_t chd_be64(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// CRC-16, polynomial 0x1021, initial 0xFFFF, most significant bit first.
uint16_t chd_crc16(const uint8_t* data, size_t len);

// Reads `len` bytes at `offset` of the file; false when the file ends first.
bool chd_read_at(ChdFile& chd, uint64_t offset, void* out, size_t len);

// Decodes the hunk map at header.map_offset into chd.map.
ChdError chd_load_map(ChdFile& chd);

// Codec contexts live as long as the handle.
ChdCodecs* chd_codecs_create();
void chd_codecs_destroy(ChdCodecs* codecs);
bool chd_codec_supported(uint32_t tag);
// Decodes `len` stored bytes of a hunk compressed with `tag` into hunk_bytes bytes at `out`.
ChdError chd_codec_decode(ChdCodecs* codecs, uint32_t tag, const uint8_t* src, uint32_t len, uint8_t* out,
                          uint32_t hunk_bytes);
