// Opening CHD version 5 files, their metadata list and hunk reads.
#include "disc/chd_format.h"
#include "disc/path_utf8.h"
#include "platform/user_file.h"

#include <cstring>
#include <filesystem>

namespace {

// Opens a CHD, checks its header and serves hunks and metadata from it through one heap-allocated
// handle. chd_open records the file size, parses the header, loads the map and only then creates
// the codec contexts; chd_read and chd_get_metadata work on the handle it returns, and chd_close
// frees it. File access after opening goes through chd_read_at, which tests each range against the
// recorded size. Hunk reads share the handle's buffer and codec contexts, so two must not run at
// once on one handle.
constexpr char k_magic[8] = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'};
constexpr uint32_t k_meta_entry_bytes = 16; // tag, flags + 24-bit length, next offset
// A metadata list longer than this is taken to be looping.
constexpr uint32_t k_max_meta_entries = 65536;
// A self reference may name a hunk that is itself a reference; chains are short.
constexpr int k_max_self_hops = 16;

ChdError parse_header(ChdFile& chd) {
    uint8_t h[k_chd_header_bytes];
    // A file shorter than the header fails here; the second, 8-byte read then separates a cut-off
    // CHD from some other file.
    if (!chd_read_at(chd, 0, h, sizeof h)) {
        // The tag alone says what the file was meant to be.
        const bool tagged = chd_read_at(chd, 0, h, sizeof k_magic) && std::memcmp(h, k_magic, sizeof k_magic) == 0;
        return tagged ? ChdError::truncated : ChdError::not_chd;
    }
    if (std::memcmp(h, k_magic, sizeof k_magic) != 0) return ChdError::not_chd;
    ChdHeader& hd = chd.header;
    // Version comes before header length, so another version is reported as such and not as a
    // foreign file.
    hd.version = chd_be(h + 12, 4);
    if (hd.version != 5) return ChdError::unsupported_version;
    if (chd_be(h + 8, 4) != k_chd_header_bytes) return ChdError::not_chd;
    for (int i = 0; i < 4; ++i) hd.compressors[i] = chd_be(h + 16 + 4 * i, 4);
    hd.logical_bytes = chd_be64(h + 32, 8);
    hd.map_offset = chd_be64(h + 40, 8);
    hd.meta_offset = chd_be64(h + 48, 8);
    hd.hunk_bytes = chd_be(h + 56, 4);
    hd.unit_bytes = chd_be(h + 60, 4);
    for (int i = 104; i < 124; ++i) // parent SHA-1
        if (h[i] != 0) return ChdError::requires_parent;
    // Refusing unknown codecs at open keeps the failure from surfacing in the middle of reading; 0
    // marks an unused slot.
    for (uint32_t tag : hd.compressors)
        if (tag != 0 && !chd_codec_supported(tag)) return ChdError::unsupported_codec;
    // The zero tests must come first: both sizes are used as divisors, here and below.
    if (hd.hunk_bytes == 0 || hd.hunk_bytes > k_chd_max_hunk_bytes || hd.unit_bytes == 0 ||
        hd.hunk_bytes % hd.unit_bytes != 0)
        return ChdError::invalid_header;
    // Rounds up without an addition that could overflow: 20000 bytes in 19584-byte hunks give 1 +
    // 1 = 2. The limit is tested before the count is narrowed to 32 bits.
    const uint64_t hunks = hd.logical_bytes / hd.hunk_bytes + (hd.logical_bytes % hd.hunk_bytes != 0);
    if (hunks > k_chd_max_hunks) return ChdError::invalid_header;
    hd.hunk_count = uint32_t(hunks);
    return ChdError::none;
}

// hunk indexes the map unchecked, so callers must pass a value below hunk_count, as chd_read and
// the self case do. After an error, out may already hold partial or wrong data.
ChdError read_hunk(ChdFile& chd, uint32_t hunk, uint8_t* out, int hops) {
    const ChdHeader& h = chd.header;
    const ChdMapEntry& e = chd.map[hunk];
    switch (e.type) {
    case k_chd_hunk_zero:
        std::memset(out, 0, h.hunk_bytes);
        return ChdError::none;
    case k_chd_hunk_self:
        // For a self entry, offset is a hunk index. The hop limit also ends longer cycles, such as
        // hunk 3 naming 7 and 7 naming 3, which the direct comparison misses.
        if (e.offset >= h.hunk_count || e.offset == hunk || hops >= k_max_self_hops) return ChdError::invalid_map;
        return read_hunk(chd, uint32_t(e.offset), out, hops + 1);
    case k_chd_hunk_parent:
        return ChdError::requires_parent;
    case k_chd_hunk_none:
        // A hunk stored as is fills hunk_bytes exactly; the entry's length is not consulted.
        if (!chd_read_at(chd, e.offset, out, h.hunk_bytes)) return ChdError::read_error;
        break;
    default: { // codec slots 0..3
        // The type is used directly as the slot number, so only 0 to 3 may get here.
        const uint32_t tag = h.compressors[e.type];
        if (tag == 0) return ChdError::invalid_map;
        // Checked before the buffer grows: a damaged length must not make us allocate it.
        if (e.offset > chd.file_bytes || e.length > chd.file_bytes - e.offset) return ChdError::read_error;
        chd.compressed.resize(e.length);
        if (!chd_read_at(chd, e.offset, chd.compressed.data(), e.length)) return ChdError::read_error;
        const ChdError err = chd_codec_decode(chd.codecs, tag, chd.compressed.data(), e.length, out, h.hunk_bytes);
        if (err != ChdError::none) return err;
        break;
    }
    }
    // The checksum covers the decoded bytes, not the stored ones. Zero hunks returned earlier
    // without it, and a self reference is checked through its target's entry.
    if (e.has_crc && chd_crc16(out, h.hunk_bytes) != e.crc) return ChdError::decompression_error;
    return ChdError::none;
}

} // namespace

uint16_t chd_crc16(const uint8_t* data, size_t len) {
    // Built once, on the first call. Each entry is the effect of eight shifts on one top byte: for
    // 1, seven shifts give 0x8000 and the eighth gives 0x1021.
    static const auto table = [] {
        struct T {
            uint16_t v[256];
        } t{};
        for (int i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i << 8);
            for (int b = 0; b < 8; ++b) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t.v[i] = c;
        }
        return t;
    }();
    uint16_t crc = 0xFFFF;
    // The top byte of the running value, mixed with the next input byte, picks the entry, which
    // replaces eight single-bit steps. Empty input returns 0xFFFF.
    for (size_t i = 0; i < len; ++i) crc = uint16_t((crc << 8) ^ table.v[(crc >> 8) ^ data[i]]);
    return crc;
}

bool chd_read_at(ChdFile& chd, uint64_t offset, void* out, size_t len) {
    // Subtracting after the first test avoids offset + len, which could wrap for a damaged 64-bit
    // offset and pass.
    if (offset > chd.file_bytes || len > chd.file_bytes - offset) return false;
    return platform_file_read_at(chd.file, offset, out, len);
}

const char* chd_error_string(ChdError error) {
    switch (error) {
    case ChdError::none: return "no error";
    case ChdError::file_not_found: return "file not found or unreadable";
    case ChdError::not_chd: return "not a CHD file";
    case ChdError::unsupported_version: return "unsupported CHD version (only version 5 is read)";
    case ChdError::requires_parent: return "the CHD needs a parent file";
    case ChdError::unsupported_codec: return "unsupported CHD codec";
    case ChdError::invalid_header: return "invalid CHD header";
    case ChdError::invalid_map: return "damaged CHD hunk map";
    case ChdError::metadata_not_found: return "metadata item not found";
    case ChdError::invalid_metadata: return "damaged CHD metadata";
    case ChdError::hunk_out_of_range: return "hunk number past the end";
    case ChdError::read_error: return "the CHD file ends inside a hunk";
    case ChdError::decompression_error: return "hunk does not decode or fails its checksum";
    case ChdError::invalid_parameter: return "invalid parameter";
    case ChdError::truncated: return "the file ends before the data its header points to: it is cut short or damaged";
    }
    // Reached only by a value outside the enumeration, since each enumerator has its case.
    return "unknown CHD error";
}

ChdError chd_open(const std::string& path, ChdOpenMode mode, ChdFile* parent, ChdFile** out, std::string* why) {
    if (!out || mode != ChdOpenMode::read) return ChdError::invalid_parameter;
    *out = nullptr;
    // Tested after *out is cleared, so from here on a failed open leaves the caller with a null
    // handle.
    if (parent) return ChdError::invalid_parameter;
    auto* chd = new ChdFile;
    const std::filesystem::path p = VandrelV4::path_from_utf8(path);
    if (platform_file_open(chd->file, p.c_str(), k_chd_max_bytes, why) != PlatformOpenResult::Opened) {
        delete chd;
        return ChdError::file_not_found;
    }
    // Must be set before parse_header, because chd_read_at refuses reads beyond this size and it
    // starts at 0.
    chd->file_bytes = chd->file.size;
    ChdError err = parse_header(*chd);
    if (err == ChdError::none && chd->header.map_offset >= chd->file_bytes) err = ChdError::truncated;
    if (err == ChdError::none) err = chd_load_map(*chd);
    if (err != ChdError::none) {
        // The codec contexts do not exist yet, so deleting the handle is enough here; chd_close
        // has to destroy them first.
        delete chd;
        return err;
    }
    chd->codecs = chd_codecs_create();
    *out = chd;
    return ChdError::none;
}

const ChdHeader* chd_get_header(const ChdFile* chd) { return chd ? &chd->header : nullptr; }

ChdError chd_get_metadata(ChdFile* chd, uint32_t tag, uint32_t index, void* out, uint32_t out_bytes,
                          uint32_t* result_bytes, uint32_t* result_tag, uint8_t* result_flags) {
    if (!chd || (out_bytes && !out)) return ChdError::invalid_parameter;
    uint64_t offset = chd->header.meta_offset;
    // Each entry holds the file offset of the next, and 0 ends the list. Counting the entries
    // walked stops a list that loops back on itself.
    for (uint32_t walked = 0; offset != 0; ++walked) {
        uint8_t e[k_meta_entry_bytes];
        if (offset >= chd->file_bytes || chd->file_bytes - offset < sizeof e) return ChdError::truncated;
        if (walked >= k_max_meta_entries || !chd_read_at(*chd, offset, e, sizeof e)) return ChdError::invalid_metadata;
        const uint32_t entry_tag = chd_be(e, 4);
        // Byte 4 holds the flags and bytes 5 to 7 the length.
        const uint32_t length = chd_be(e + 5, 3);
        // index drops only when the tag matches, so index 2 selects the third item with this tag,
        // whatever lies between.
        if (entry_tag == tag && index-- == 0) {
            // A small buffer gets a shortened copy and no error. With out_bytes 0 and a null out,
            // a caller can ask for the length first.
            const uint32_t n = length < out_bytes ? length : out_bytes;
            if (n && !chd_read_at(*chd, offset + k_meta_entry_bytes, out, n)) return ChdError::invalid_metadata;
            if (result_bytes) *result_bytes = length;
            if (result_tag) *result_tag = entry_tag;
            if (result_flags) *result_flags = e[4];
            return ChdError::none;
        }
        offset = chd_be64(e + 8, 8);
    }
    return ChdError::metadata_not_found;
}

ChdError chd_read(ChdFile* chd, uint32_t hunk, void* buffer) {
    if (!chd || !buffer) return ChdError::invalid_parameter;
    if (hunk >= chd->header.hunk_count) return ChdError::hunk_out_of_range;
    return read_hunk(*chd, hunk, static_cast<uint8_t*>(buffer), 0);
}

void chd_close(ChdFile* chd) {
    if (!chd) return;
    // The handle holds a plain pointer to the contexts, so deleting it alone would leak them.
    chd_codecs_destroy(chd->codecs);
    delete chd;
}
