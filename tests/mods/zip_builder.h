// ZIP archives built in the tests, with every field the installer reads
// under the test's control.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/mods/raw_deflate.h"

using Bytes = std::vector<uint8_t>;

// One entry for make_zip, which writes the same values into its local header and its central
// record. Tests fill it by position, so the field order matters.
struct ZipItem {
    std::string name;
    std::string data;
    // 8 makes make_zip deflate the data; with other values the bytes are stored as they are and
    // only the header names the method.
    uint16_t method = 0;
    uint16_t flags = 0;
    // Left empty, this and the two sizes are computed from the data. A set value changes the
    // headers only, not the payload, which is how tests build archives that lie about their
    // contents.
    std::optional<uint32_t> crc = {};
    std::optional<uint32_t> compressed_size = {};
    std::optional<uint32_t> uncompressed_size = {};
    uint32_t external_attributes = 0;  // the upper 16 bits carry a Unix file mode
};

// Low byte first, as ZIP requires. Bits above 16 are dropped: 0x12345 is written as 45 23.
inline void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Writes the values as given, without checking them, so tests can state counts and offsets that
// match no directory.
inline Bytes end_record(uint32_t count, uint32_t dir_size, uint32_t dir_offset, const std::string& comment = "") {
    Bytes b;
    put32(b, 0x06054B50);
    put16(b, 0);
    put16(b, 0);
    put16(b, count);
    // The count appears twice: entries on this disk and entries in total.
    put16(b, count);
    put32(b, dir_size);
    put32(b, dir_offset);
    put16(b, static_cast<uint32_t>(comment.size()));
    b.insert(b.end(), comment.begin(), comment.end());
    return b;
}

inline Bytes make_zip(const std::vector<ZipItem>& items, const std::string& comment = "") {
    Bytes out;
    Bytes central;
    for (const ZipItem& it : items) {
        const Bytes plain(it.data.begin(), it.data.end());
        const Bytes payload = it.method == 8 ? zlib_raw_deflate(plain) : plain;
        // The checksum covers the uncompressed bytes, even for deflated entries.
        const uint32_t crc =
            it.crc.value_or(static_cast<uint32_t>(crc32(0, plain.data(), static_cast<uInt>(plain.size()))));
        const uint32_t csize = it.compressed_size.value_or(static_cast<uint32_t>(payload.size()));
        const uint32_t usize = it.uncompressed_size.value_or(static_cast<uint32_t>(it.data.size()));
        // Taken before the local header is appended, so it points at that header's signature.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, it.flags);
        put16(out, it.method);
        put32(out, 0);
        put32(out, crc);
        put32(out, csize);
        put32(out, usize);
        put16(out, static_cast<uint32_t>(it.name.size()));
        put16(out, 3);  // an extra field the installer must skip
        out.insert(out.end(), it.name.begin(), it.name.end());
        out.insert(out.end(), {0xEE, 0xEE, 0xEE});
        out.insert(out.end(), payload.begin(), payload.end());

        put32(central, 0x02014B50);
        put16(central, 20);
        put16(central, 20);
        put16(central, it.flags);
        put16(central, it.method);
        put32(central, 0);
        put32(central, crc);
        put32(central, csize);
        put32(central, usize);
        put16(central, static_cast<uint32_t>(it.name.size()));
        // The extra field is 2 bytes here but 3 in the local header, so a reader that locates the
        // payload with the central length lands one byte early.
        put16(central, 2);  // extra
        put16(central, 1);  // comment
        put16(central, 0);
        put16(central, 0);
        put32(central, it.external_attributes);
        put32(central, offset);
        central.insert(central.end(), it.name.begin(), it.name.end());
        // Must match the lengths 2 and 1 declared above; the truncated-name test also counts on
        // these 3 bytes.
        central.insert(central.end(), {0xAB, 0xCD, 'c'});
    }
    const uint32_t dir_offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    const Bytes end = end_record(static_cast<uint32_t>(items.size()), static_cast<uint32_t>(central.size()),
                                 dir_offset, comment);
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

