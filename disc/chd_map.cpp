// The hunk map of a CHD version 5 file: four-byte hunk numbers for an
// uncompressed file, or for a compressed one a Huffman-coded list of hunk
// types followed by a bit stream of lengths, references and checksums.
#include "disc/chd_format.h"

#include <cstring>

namespace {

constexpr uint32_t k_map_header_bytes = 16;
constexpr uint32_t k_map_entry_bytes = 12; // type, length (24), offset (48), crc (16)
// Sixteen symbols make one decoded symbol worth four bits, which lets the run codes send their
// counts through the same decoder.
constexpr int k_type_codes = 16;
constexpr int k_type_max_bits = 8;

// Most significant bit first; reads past the end give zero bits and are
// remembered, so a truncated map is detected once at the end.
struct BitReader {
    const uint8_t* data;
    size_t bytes;
    size_t pos = 0; // in bits

    // Looks ahead without moving pos. The bound is tested for each bit, so a table lookup may ask
    // for more bits than the stream has left.
    uint32_t peek(int count) const {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            const size_t bit = pos + size_t(i);
            const uint32_t b = bit / 8 < bytes ? (data[bit / 8] >> (7 - bit % 8)) & 1u : 0u;
            v = (v << 1) | b;
        }
        return v;
    }
    uint32_t read(int count) {
        const uint32_t v = peek(count);
        pos += size_t(count);
        return v;
    }
    // Taken in pieces of at most 32 bits, high piece first, because read() returns 32 bits. A
    // width of 0 reads nothing and gives 0.
    uint64_t read_wide(int count) { // up to 64 bits
        uint64_t v = 0;
        while (count > 0) {
            const int n = count > 32 ? 32 : count;
            v = (v << n) | read(n);
            count -= n;
        }
        return v;
    }
    // Ending exactly on the last bit is still within the data.
    bool overflowed() const { return pos > bytes * 8; }
};

// The canonical Huffman code of the hunk types. Code lengths come first, run
// length coded; codes are then given out from the longest length down.
struct TypeDecoder {
    uint8_t lengths[k_type_codes] = {};
    // (symbol << 4 | length) for every k_type_max_bits-bit prefix; 0 = no code.
    uint16_t lookup[1 << k_type_max_bits] = {};

    bool import(BitReader& in) {
        int node = 0;
        while (node < k_type_codes) {
            uint32_t bits = in.read(4);
            // A nibble of 1 is the escape: 1 1 means a single length of 1, and 1 n r means length
            // n for r + 3 symbols. So 1 8 2 gives five symbols the length 8.
            if (bits != 1) {
                lengths[node++] = uint8_t(bits);
                continue;
            }
            bits = in.read(4);
            if (bits == 1) {
                lengths[node++] = 1;
                continue;
            }
            uint32_t repeat = in.read(4) + 3;
            // A run must end within the table; without this test it would write past lengths.
            if (node + int(repeat) > k_type_codes) return false;
            while (repeat--) lengths[node++] = uint8_t(bits);
        }
        uint32_t histogram[33] = {};
        for (uint8_t len : lengths) {
            if (len > k_type_max_bits) return false;
            histogram[len]++;
        }
        uint32_t start[33] = {};
        uint32_t current = 0;
        for (int len = 32; len > 0; --len) {
            // Each pair of codes at one length uses up one code of the next shorter length. With
            // lengths 1, 2, 2, start[2] is 0 and start[1] is (0 + 2) >> 1 = 1, giving the codes 1,
            // 00 and 01.
            const uint32_t next = (current + histogram[len]) >> 1;
            start[len] = current;
            current = next;
        }
        for (int sym = 0; sym < k_type_codes; ++sym) {
            const int len = lengths[sym];
            if (len == 0) continue;
            const uint32_t code = start[len]++;
            if (code >= (1u << len)) return false;
            const int shift = k_type_max_bits - len;
            // A short code owns every 8-bit prefix that begins with it: code 01 of length 2 fills
            // entries 64 to 127. Prefixes left at 0 make decode() return -1.
            for (uint32_t i = code << shift; i < (code + 1) << shift; ++i) {
                if (lookup[i] != 0) return false; // overlapping codes
                lookup[i] = uint16_t(sym << 4 | len);
            }
        }
        return true;
    }

    // -1 for a bit pattern that is no code.
    int decode(BitReader& in) const {
        const uint16_t e = lookup[in.peek(k_type_max_bits)];
        if (e == 0) return -1;
        // Only the code's own length is consumed; the other bits peeked belong to what follows.
        in.pos += e & 15;
        return e >> 4;
    }
};

ChdError load_uncompressed_map(ChdFile& chd) {
    const ChdHeader& h = chd.header;
    std::vector<uint8_t> raw(size_t(h.hunk_count) * 4);
    if (!chd_read_at(chd, h.map_offset, raw.data(), raw.size())) return ChdError::invalid_map;
    for (uint32_t i = 0; i < h.hunk_count; ++i) {
        ChdMapEntry& e = chd.map[i];
        const uint64_t block = chd_be(&raw[size_t(i) * 4], 4);
        // The entry keeps the default that chd_load_map gave it.
        if (block == 0) continue; // never written: zeros
        e.type = k_chd_hunk_none;
        // Block numbers count whole hunks from the start of the file: block 3 with 4096-byte hunks
        // lies at 12288.
        e.offset = block * h.hunk_bytes;
        e.length = h.hunk_bytes;
    }
    return ChdError::none;
}

ChdError load_compressed_map(ChdFile& chd) {
    const ChdHeader& h = chd.header;
    uint8_t head[k_map_header_bytes];
    if (!chd_read_at(chd, h.map_offset, head, sizeof head)) return ChdError::invalid_map;
    const uint32_t map_bytes = chd_be(head, 4);
    // Where the first stored hunk lies; later positions are not in the map but add up from the
    // lengths in pass 2.
    uint64_t offset = chd_be64(head + 4, 6);
    const uint16_t map_crc = uint16_t(chd_be(head + 10, 2));
    const int length_bits = head[12], self_bits = head[13], parent_bits = head[14];
    // Lengths are read with read(), which holds 32 bits, and an encoded entry has 48 bits for the
    // offset.
    if (length_bits > 32 || self_bits > 32 || parent_bits > 48) return ChdError::invalid_map;
    // Tested before the buffer is allocated, so a damaged size cannot ask for more memory than the
    // file's own size.
    if (map_bytes > chd.file_bytes) return ChdError::invalid_map;
    std::vector<uint8_t> bits(map_bytes);
    if (!chd_read_at(chd, h.map_offset + k_map_header_bytes, bits.data(), bits.size())) return ChdError::invalid_map;

    BitReader in{bits.data(), bits.size()};
    TypeDecoder types;
    if (!types.import(in)) return ChdError::invalid_map;

    // Pass 1: the hunk types, with runs of the previous type.
    std::vector<uint8_t> type(h.hunk_count);
    // Holds the code as read, before pass 2 resolves it, so a run of k_chd_hunk_self_1 steps
    // last_self once for each hunk.
    uint8_t last = 0;
    uint32_t repeat = 0;
    for (uint32_t i = 0; i < h.hunk_count; ++i) {
        if (repeat > 0) {
            type[i] = last;
            --repeat;
            continue;
        }
        const int v = types.decode(in);
        if (v < 0 || in.overflowed()) return ChdError::invalid_map;
        if (v == k_chd_hunk_rle_small || v == k_chd_hunk_rle_large) {
            const int a = types.decode(in);
            const int b = v == k_chd_hunk_rle_large ? types.decode(in) : 0;
            if (a < 0 || b < 0) return ChdError::invalid_map;
            type[i] = last;
            // The count excludes the current hunk, set just above. Small runs cover 3 to 18 hunks
            // in all, large ones 19 to 274: a = 1, b = 2 gives 36 more. A run reaching past the
            // last hunk is cut off by the loop.
            repeat = v == k_chd_hunk_rle_small ? 2 + uint32_t(a) : 2 + 16 + (uint32_t(a) << 4) + uint32_t(b);
        } else {
            type[i] = last = uint8_t(v);
        }
    }

    // Pass 2: lengths, offsets and checksums.
    const uint64_t units_per_hunk = h.hunk_bytes / h.unit_bytes;
    // These carry from hunk to hunk, so the entries must be resolved in order.
    uint64_t last_self = 0, last_parent = 0;
    std::vector<uint8_t> encoded(size_t(h.hunk_count) * k_map_entry_bytes);
    for (uint32_t i = 0; i < h.hunk_count; ++i) {
        ChdMapEntry e;
        e.type = type[i];
        switch (type[i]) {
        case k_chd_hunk_codec0:
        case k_chd_hunk_codec0 + 1:
        case k_chd_hunk_codec0 + 2:
        case k_chd_hunk_codec0 + 3:
            e.length = in.read(length_bits);
            e.offset = offset;
            // Stored hunks lie back to back: from 1000, lengths 300 and 200 put the next hunk at
            // 1500. References to other hunks take no space and leave offset alone.
            offset += e.length;
            e.crc = uint16_t(in.read(16));
            e.has_crc = true;
            break;
        case k_chd_hunk_none:
            e.length = h.hunk_bytes;
            e.offset = offset;
            offset += e.length;
            e.crc = uint16_t(in.read(16));
            e.has_crc = true;
            break;
        case k_chd_hunk_self:
            e.offset = last_self = in.read_wide(self_bits);
            break;
        case k_chd_hunk_parent:
            e.offset = last_parent = in.read_wide(parent_bits);
            break;
        case k_chd_hunk_self_1:
            ++last_self;
            [[fallthrough]];
        case k_chd_hunk_self_0:
            e.type = k_chd_hunk_self;
            e.offset = last_self;
            break;
        case k_chd_hunk_parent_self:
            e.type = k_chd_hunk_parent;
            // The same place in the parent: hunk 5 at 8 units per hunk is unit 40. It also becomes
            // the base for a following k_chd_hunk_parent_1, which gives 48.
            e.offset = last_parent = uint64_t(i) * units_per_hunk;
            break;
        case k_chd_hunk_parent_1:
            last_parent += units_per_hunk;
            [[fallthrough]];
        case k_chd_hunk_parent_0:
            e.type = k_chd_hunk_parent;
            e.offset = last_parent;
            break;
        default:
            return ChdError::invalid_map;
        }
        // The checksum covers the expanded entries, not the bit stream, so the type goes in after
        // the short forms are resolved, and fields a case leaves unset go in at their defaults.
        uint8_t* out = &encoded[size_t(i) * k_map_entry_bytes];
        out[0] = e.type;
        for (int b = 0; b < 3; ++b) out[1 + b] = uint8_t(e.length >> (16 - 8 * b));
        for (int b = 0; b < 6; ++b) out[4 + b] = uint8_t(e.offset >> (40 - 8 * b));
        out[10] = uint8_t(e.crc >> 8);
        out[11] = uint8_t(e.crc);
        chd.map[i] = e;
    }
    // chd.map is already filled here, so after an error its contents must not be used.
    if (in.overflowed()) return ChdError::invalid_map;
    if (chd_crc16(encoded.data(), encoded.size()) != map_crc) return ChdError::invalid_map;
    return ChdError::none;
}

} // namespace

ChdError chd_load_map(ChdFile& chd) {
    // Sizes the map before either loader indexes it and clears entries from an earlier load.
    chd.map.assign(chd.header.hunk_count, ChdMapEntry{});
    return chd.header.compressors[0] == 0 ? load_uncompressed_map(chd) : load_compressed_map(chd);
}
