// Read-only access to CHD (version 5) files of CD images: the header, the
// hunk map, the CD codecs and the metadata list. Files that need a parent are
// refused. One handle is used by one thread at a time.
#pragma once
#include <cstdint>
#include <string>

enum class ChdError {
    none,
    file_not_found,
    not_chd,             // no "MComprHD" tag or a header of the wrong length
    unsupported_version, // only version 5 is read
    requires_parent,
    unsupported_codec,
    invalid_header,      // hunk or unit size, or hunk count, out of range
    invalid_map,         // map outside the file, bad map checksum or entry
    metadata_not_found,
    invalid_metadata,    // metadata list outside the file or looping
    hunk_out_of_range,
    read_error,          // short read: the file ends before the hunk does
    decompression_error, // codec failure or hunk checksum mismatch
    invalid_parameter,
    truncated,           // the file ends inside the header, or before the map or a metadata item it points to
};

// Human-readable text for an error ("hunk checksum mismatch", ...).
const char* chd_error_string(ChdError error);

enum class ChdOpenMode { read };

constexpr uint32_t k_chd_tag_cht2 = 0x43485432; // "CHT2": CD track, with pregap fields
constexpr uint32_t k_chd_tag_chtr = 0x43485452; // "CHTR": CD track, older form

struct ChdHeader {
    uint32_t version = 0;
    uint32_t compressors[4] = {}; // four-character codec tags; 0 for an unused slot
    uint64_t logical_bytes = 0;
    uint64_t map_offset = 0;
    uint64_t meta_offset = 0;
    uint32_t hunk_bytes = 0;
    uint32_t unit_bytes = 0;
    uint32_t hunk_count = 0;
};

struct ChdFile;

// A CD holds at most 100 minutes of 2,448-byte frames (sector and subcode):
// an uncompressed CHD of that, with its map and metadata, stays below this.
inline constexpr uint64_t k_chd_max_bytes = 100ull * 60 * 75 * 2448 + (uint64_t{64} << 20);

// `parent` must be null: parent-less files only. A file that cannot be opened
// (not a regular file, no permission, over k_chd_max_bytes) is file_not_found,
// with the reason in *why when given.
ChdError chd_open(const std::string& path, ChdOpenMode mode, ChdFile* parent, ChdFile** out,
                  std::string* why = nullptr);
const ChdHeader* chd_get_header(const ChdFile* chd);
// Copies up to `out_bytes` bytes of the index-th item tagged `tag` to `out`;
// the item's full length goes to *result_bytes and its tag and flags to the
// optional pointers.
ChdError chd_get_metadata(ChdFile* chd, uint32_t tag, uint32_t index, void* out, uint32_t out_bytes,
                          uint32_t* result_bytes, uint32_t* result_tag, uint8_t* result_flags);
// Decodes hunk `hunk` into `buffer` (hunk_bytes bytes).
ChdError chd_read(ChdFile* chd, uint32_t hunk, void* buffer);
void chd_close(ChdFile* chd);
