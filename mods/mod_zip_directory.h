// The central directory of a package archive held in memory: the entries the
// installer unpacks, checked against fixed limits before anything is written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace VandrelV4 {

inline constexpr uint32_t k_zip_max_entries = 4096;

struct ZipEntry {
    std::string name;  // "\" turned into "/"; a directory keeps its trailing "/"
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool is_directory = false;
};

// Locates the end record, walks the central directory and checks every
// entry (flags, method, name safety, expanded total); also requires a root
// "manifest.toml" file entry. False with one message in `error`.
bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string& error);

// The entry's data: stored bytes or expanded DEFLATE data, CRC-checked.
bool zip_entry_data(const std::vector<uint8_t>& archive, const ZipEntry& entry, std::vector<uint8_t>& data,
                    std::string& error);

}  // namespace VandrelV4
