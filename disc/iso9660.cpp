// ISO9660 file access of the disc image reader: the primary volume
// descriptor, directory listings and files by path. Every length read from
// the disc is bounded before it sizes a buffer or a read.
#include "disc/iso_reader.h"

#include "disc/path_utf8.h"

#include <cstring>

namespace PS1 {

namespace {

constexpr uint32_t k_sector = 2048;
constexpr uint32_t k_pvd_lba = 16;
constexpr uint32_t k_record_header = 33; // fixed part of a directory record
// No directory of a real disc comes near this; a larger recorded length is
// taken as a damaged or hostile image.
constexpr uint32_t k_max_directory_bytes = 16u << 20;

} // namespace

uint32_t ISOReader::Read733(const uint8_t* field) const {
    return uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 | uint32_t(field[3]) << 24;
}

bool ISOReader::ParseVolumeDescriptor() {
    uint8_t sector[k_sector];
    if (!ReadSector(k_pvd_lba, sector)) return false;
    if (sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0) return false;
    volume_id.clear();
    for (int i = 40; i < 72; ++i)
        if (sector[i] != ' ' && sector[i] != 0) volume_id += char(sector[i]);
    root_directory = uint64_t(Read733(sector + 158)) | uint64_t(Read733(sector + 166)) << 32;
    return true;
}

// The caller guarantees that the record's recorded length lies in readable
// memory; the identifier must lie inside the record.
bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& entry) const {
    const uint32_t length = record[0];
    if (length < k_record_header) return false;
    entry.lba = Read733(record + 2);
    entry.size = Read733(record + 10);
    entry.is_dir = (record[25] & 0x02) != 0;
    const uint32_t id_length = record[32];
    if (id_length == 0 || k_record_header + id_length > length) return false;
    const uint8_t* id = record + k_record_header;
    if (id_length == 1 && id[0] == 0x00) {
        entry.name.assign(1, '.');
    } else if (id_length == 1 && id[0] == 0x01) {
        entry.name.assign(2, '.');
    } else {
        uint32_t n = 0;
        while (n < id_length && id[n] != ';') ++n;
        entry.name.assign(reinterpret_cast<const char*>(id), n);
    }
    return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t length) {
    std::vector<ISOFileEntry> out;
    if (!is_open || lba == 0 || length == 0 || length > k_max_directory_bytes) return out;
    const uint32_t sectors = (length + k_sector - 1) / k_sector;
    if (uint64_t(lba) + sectors > GetSectorCount()) return out;
    std::vector<uint8_t> buf(size_t(sectors) * k_sector, 0);
    for (uint32_t i = 0; i < sectors; ++i)
        if (!ReadSector(lba + i, buf.data() + size_t(i) * k_sector)) return out;

    size_t offset = 0;
    while (offset < length) {
        uint32_t record_length = buf[offset];
        if (record_length == 0) {
            // Records never straddle a sector: the rest of this one is padding.
            if (offset % k_sector == 0) break;
            offset = (offset / k_sector + 1) * k_sector;
            if (offset >= length || buf[offset] == 0) break;
            record_length = buf[offset];
        }
        const size_t record = offset;
        offset += record_length;
        if (offset > buf.size()) break;
        ISOFileEntry entry;
        if (record_length < k_record_header || !ParseDirectoryRecord(buf.data() + record, entry)) continue;
        if (entry.name == "." || entry.name == "..") continue;
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) {
    if (!is_open) return {};
    const std::vector<ISOFileEntry> root = ListFilesByLBA(uint32_t(root_directory), uint32_t(root_directory >> 32));
    if (directory.empty()) return root;
    for (const ISOFileEntry& e : root)
        if (e.is_dir && VandrelV4::equal_ascii_ci(e.name, directory)) return ListFilesByLBA(e.lba, e.size ? e.size : k_sector);
    return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry& entry) {
    if (!is_open) return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos) sep = path.find('\\');
    std::string directory, name = path;
    if (sep != std::string::npos) {
        directory = path.substr(0, sep);
        name = path.substr(sep + 1);
    }
    for (const ISOFileEntry& e : ListFiles(directory)) {
        if (VandrelV4::equal_ascii_ci(e.name, name)) {
            entry = e;
            return true;
        }
    }
    return false;
}

uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* buffer, uint64_t buffer_size) {
    ISOFileEntry entry;
    if (!buffer || !FindFile(path, entry)) return 0;
    const uint64_t n = buffer_size < entry.size ? buffer_size : entry.size;
    const uint64_t sectors = GetSectorCount();
    uint8_t sector[k_sector];
    uint64_t copied = 0;
    for (uint64_t lba = entry.lba; copied < n; ++lba) {
        if (lba >= sectors || !ReadSector(uint32_t(lba), sector)) break;
        const uint64_t take = n - copied < k_sector ? n - copied : k_sector;
        std::memcpy(buffer + copied, sector, take);
        copied += take;
    }
    return copied;
}

uint64_t ISOReader::GetFileSize(const std::string& path) {
    ISOFileEntry entry;
    return FindFile(path, entry) ? entry.size : 0;
}

} // namespace PS1
