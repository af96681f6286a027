/*
 * Reads a ZIP archive held in memory in two steps. zip_read_directory finds the end record and
 * walks the central directory into entries; zip_entry_data then unpacks one of those entries from
 * the same archive bytes. Method, sizes and checksum come from the central directory, and the
 * local header serves only to locate the payload. Offsets are 64-bit, so sums of the 16-bit and
 * 32-bit fields cannot wrap before they are compared with the archive size.
 */
#include "mods/mod_zip_directory.h"

#include <algorithm>

#include "disc/crc32.h"
#include "mods/mod_archive.h"
#include "mods/mod_deflate.h"

namespace VandrelV4 {
namespace {

// Signatures as le32 reads them: 0x06054B50 is stored as the bytes 50 4B 05 06.
constexpr uint32_t k_end_signature = 0x06054B50;
constexpr uint32_t k_entry_signature = 0x02014B50;
constexpr uint32_t k_local_signature = 0x04034B50;
constexpr uint64_t k_end_size = 22;
constexpr uint64_t k_end_search_window = k_end_size + 0xFFFF;  // record plus the longest comment
constexpr uint64_t k_entry_size = 46;
constexpr uint64_t k_local_size = 30;

// Neither reader checks bounds, so callers must first show that the whole record lies inside the
// archive.
uint16_t le16(const std::vector<uint8_t>& b, uint64_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

uint32_t le32(const std::vector<uint8_t>& b, uint64_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Needs at least k_end_size bytes, or the starting position would wrap. The search runs backwards
// because a comment of up to 0xFFFF bytes may follow the record; in a 100-byte archive it goes
// from 78 down to 0.
bool find_end_record(const std::vector<uint8_t>& archive, uint64_t& at) {
    const uint64_t size = archive.size();
    const uint64_t lowest = size > k_end_search_window ? size - k_end_search_window : 0;
    for (uint64_t p = size - k_end_size;; --p) {
        if (le32(archive, p) == k_end_signature) {
            at = p;
            return true;
        }
        // Tested before the decrement, since an unsigned position would wrap below 0 and never end
        // the loop.
        if (p == lowest) return false;
    }
}

bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

}  // namespace

// On false, `entries` may hold the records read before the failure, so callers should use it only
// after true.
bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string& error) {
    entries.clear();
    const uint64_t size = archive.size();
    if (size < k_end_size) return fail(error, "not a ZIP archive");
    uint64_t end = 0;
    if (!find_end_record(archive, end)) return fail(error, "ZIP end record is missing");

    const uint32_t count = le16(archive, end + 10);
    const uint64_t dir_size = le32(archive, end + 12);
    const uint64_t dir_offset = le32(archive, end + 16);
    if (count > k_zip_max_entries || dir_offset + dir_size > size) {
        return fail(error, "ZIP central directory is invalid");
    }
    if (count == 0) return fail(error, "archive root does not contain manifest.toml");

    uint64_t total = 0;
    uint64_t p = dir_offset;
    entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (p + k_entry_size > size || le32(archive, p) != k_entry_signature) {
            return fail(error, "ZIP entry record is invalid");
        }
        if (le16(archive, p + 8) & 1) return fail(error, "encrypted ZIP entries are not supported");
        ZipEntry e;
        e.method = le16(archive, p + 10);
        if (e.method != 0 && e.method != 8) return fail(error, "ZIP compression method is not supported");
        const uint64_t name_len = le16(archive, p + 28);
        // Name, extra field and comment follow the fixed part. A 13-byte name with neither of the
        // others makes a 59-byte record, and the next one starts right there.
        const uint64_t record_end = p + k_entry_size + name_len + le16(archive, p + 30) + le16(archive, p + 32);
        if (record_end > size) return fail(error, "ZIP entry name is truncated");

        e.name.assign(archive.begin() + static_cast<ptrdiff_t>(p + k_entry_size),
                      archive.begin() + static_cast<ptrdiff_t>(p + k_entry_size + name_len));
        // Done before the directory and name checks so that both see one separator: "a\b\" becomes
        // "a/b/", is marked a directory, and is checked as "a/b".
        std::replace(e.name.begin(), e.name.end(), '\\', '/');
        e.is_directory = !e.name.empty() && e.name.back() == '/';
        const std::string checked = e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        if (!safe_archive_name(checked)) return fail(error, "unsafe ZIP path: " + e.name);

        e.crc32 = le32(archive, p + 16);
        e.compressed_size = le32(archive, p + 20);
        e.uncompressed_size = le32(archive, p + 24);
        e.local_header_offset = le32(archive, p + 42);
        total += e.uncompressed_size;
        // The running total uses declared sizes, so an oversized archive is refused before
        // anything is inflated.
        if (total > k_mod_file_size_limit) return fail(error, "expanded archive exceeds the size limit");
        entries.push_back(std::move(e));
        p = record_end;
    }
    const bool has_manifest = std::any_of(entries.begin(), entries.end(), [](const ZipEntry& e) {
        return !e.is_directory && e.name == "manifest.toml";
    });
    if (!has_manifest) return fail(error, "archive root does not contain manifest.toml");
    return true;
}

bool zip_entry_data(const std::vector<uint8_t>& archive, const ZipEntry& entry, std::vector<uint8_t>& data,
                    std::string& error) {
    const uint64_t size = archive.size();
    const uint64_t local = entry.local_header_offset;
    if (local + k_local_size > size || le32(archive, local) != k_local_signature) {
        return fail(error, "ZIP local entry is invalid");
    }
    // The name and extra lengths are read again here because the local header's extra field may
    // differ in length from the central one.
    const uint64_t payload = local + k_local_size + le16(archive, local + 26) + le16(archive, local + 28);
    if (payload + entry.compressed_size > size) return fail(error, "ZIP entry payload is invalid");

    const uint8_t* bytes = archive.data() + payload;
    if (entry.method == 0) {
        if (entry.compressed_size != entry.uncompressed_size) {
            return fail(error, "stored ZIP entry has inconsistent size");
        }
        data.assign(bytes, bytes + entry.compressed_size);
    } else if (!inflate_deflate(bytes, entry.compressed_size, entry.uncompressed_size, data)) {
        return fail(error, "cannot inflate ZIP entry: " + entry.name);
    }
    // The checksum covers the unpacked bytes for both methods. `data` is already filled by then,
    // so its contents count only when the result is true.
    if (crc32_compute(data.data(), data.size()) != entry.crc32) {
        return fail(error, "ZIP entry checksum failed: " + entry.name);
    }
    return true;
}

}  // namespace VandrelV4
