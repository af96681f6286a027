/*
 * Builds the whole archive in memory and writes it out in one go. Each file is read, deflated and
 * added to `out` as a local record, while its directory entry, with the same fields and the
 * record's offset, gathers in `central`. After the last file the directory is appended, then the
 * end record that gives its place and size. An error on the way returns false before the archive
 * path has been touched.
 */
#include "tools/modpack/modpack_zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/file_atomic.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as ZIP wants its numbers; bits above the low 16 are dropped. Through put32,
// 0x04034B50 comes out as 50 4B 03 04.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Negative window bits ask zlib for a bare DEFLATE stream without its own header and checksum,
// which is what ZIP method 8 holds.
bool raw_deflate(const Bytes& in, Bytes& out) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // deflateBound gives room for the worst case, so one call with Z_FINISH can complete; any
    // result but Z_STREAM_END counts as failure. The buffer is cut to the bytes written
    // afterwards.
    out.resize(deflateBound(&z, in.size()));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(z.total_out);
    deflateEnd(&z);
    return done;
}

// One record's common part: version, flags, method, DOS time and date
// (1980-01-01 00:00), CRC-32 and the two sizes.
void put_entry_fields(Bytes& b, uint32_t crc, size_t compressed, size_t size) {
    put16(b, 20);
    put16(b, 0);
    put16(b, 8);
    put16(b, 0);
    put16(b, 0x21);
    put32(b, crc);
    put32(b, static_cast<uint32_t>(compressed));
    put32(b, static_cast<uint32_t>(size));
}

// Always returns false, so a caller can report and leave in one statement; a null `error` drops
// the text.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

bool modpack_zip_folder(const fs::path& folder, const fs::path& archive, std::string* error) {
    std::vector<std::string> names;
    std::error_code ec;
    // A failed open or step turns the iterator into the end one, so the loop simply stops and `ec`
    // is examined after it. Directories get no entry of their own, so empty ones are left out.
    for (fs::recursive_directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
        // generic_string gives forward slashes on every host, as ZIP names need.
        if (it->is_regular_file(ec)) names.push_back(it->path().lexically_relative(folder).generic_string());
    }
    if (ec) return fail(error, "cannot list " + folder.string() + ": " + ec.message());
    // Directory order is unspecified, so without the sort the same folder could give different
    // archives.
    std::sort(names.begin(), names.end());

    Bytes out;
    Bytes central;
    for (const std::string& name : names) {
        std::ifstream in(folder / name, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Bytes packed;
        // Catches a file that could not be opened: its stream has failed without being at its end.
        if (!in.good() && !in.eof()) return fail(error, "cannot read " + (folder / name).string());
        if (!raw_deflate(data, packed)) return fail(error, "cannot compress " + name);
        const uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
        // Taken before the record is appended, because the directory entry must point at the
        // record's signature. A first file with a 5-byte name and 20 packed bytes takes 30 + 5 +
        // 20, so the second starts at 55.
        const uint32_t offset = static_cast<uint32_t>(out.size());

        put32(out, 0x04034B50);
        put_entry_fields(out, crc, packed.size(), data.size());
        put16(out, static_cast<uint32_t>(name.size()));
        put16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), packed.begin(), packed.end());

        put32(central, 0x02014B50);
        // The directory entry has one version field more than the local record, the version that
        // made it, ahead of the common fields.
        put16(central, 20);
        put_entry_fields(central, crc, packed.size(), data.size());
        put16(central, static_cast<uint32_t>(name.size()));
        put16(central, 0);  // extra field
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, offset);
        central.insert(central.end(), name.begin(), name.end());
    }
    // Must be taken before `central` is appended, or it would point past the directory.
    const uint32_t directory_offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    // The count goes in twice, for this disk and for the whole archive, which are the same here.
    put16(out, static_cast<uint32_t>(names.size()));
    put16(out, static_cast<uint32_t>(names.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, directory_offset);
    put16(out, 0);
    if (!platform_write_file_atomic(archive.c_str(), out.data(), out.size())) {
        return fail(error, "cannot write " + archive.string());
    }
    return true;
}
