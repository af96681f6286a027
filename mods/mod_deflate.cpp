/*
 * Turns a raw DEFLATE stream into bytes one block at a time, with the read position and pending
 * bits kept in one DeflateBits that the helpers share. inflate_deflate reads a 3-bit block header
 * and picks the path: stored bytes are copied, while coded blocks take a literal/length and a
 * distance table, fixed or read from the stream, into inflate_codes. Output goes to one vector
 * that is also the match window, so a match may reach back into earlier blocks. A false from a
 * helper ends the decode and leaves the bytes written so far in `out`.
 */
#include "mods/mod_deflate.h"

#include <algorithm>
#include <array>

namespace VandrelV4 {
namespace {

// The order in which the 3-bit lengths of the code-length code arrive. With hclen 0 just the first
// four (16, 17, 18, 0) are sent, and the other symbols keep length 0.
constexpr uint8_t k_code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
// Indexed by symbol - 257, together with the extra-bit counts below. Symbol 265 is entry 8: base
// 11 plus one extra bit, so a length of 11 or 12.
constexpr uint16_t k_length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t k_length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance symbol. Symbol 4 has base 5 and one extra bit, so a distance of 5 or 6.
constexpr uint16_t k_distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                          33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t k_distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool need_bits(DeflateBits& bits, uint32_t count) {
    while (bits.bit_count < count) {
        if (bits.next == bits.end) return false;
        bits.bit_buffer |= uint64_t{*bits.next++} << bits.bit_count;
        bits.bit_count += 8;
    }
    return true;
}

// A count of 0 is valid: the mask becomes 0, so `value` is set to 0 and no input is used. Symbols
// without extra bits rely on this to clear `extra`.
bool read_bits(DeflateBits& bits, uint32_t count, uint32_t& value) {
    if (!need_bits(bits, count)) return false;
    value = static_cast<uint32_t>(bits.bit_buffer & ((uint64_t{1} << count) - 1));
    bits.bit_buffer >>= count;
    bits.bit_count -= count;
    return true;
}

struct FixedTables {
    DeflateHuffman literal;
    DeflateHuffman distance;
};

// Built on the first fixed block and shared from then on. Symbols 286, 287 and distances 30, 31
// get codes here because the code needs them to be complete; inflate_codes refuses them when they
// turn up.
const FixedTables& fixed_tables() {
    static const FixedTables tables = [] {
        FixedTables t;
        std::array<uint8_t, 288> lit{};
        for (int s = 0; s < 288; ++s) lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        std::array<uint8_t, 32> dist{};
        dist.fill(5);
        build_huffman(lit, t.literal);
        build_huffman(dist, t.distance);
        return t;
    }();
    return tables;
}

// Dropping the buffer loses no whole byte, since fewer than 8 bits are pending after the block
// header. Both 16-bit fields then leave it empty again, so `next` points exactly at the first
// stored byte and the copy can bypass the bit reader.
bool inflate_stored(DeflateBits& bits, uint64_t expected_size, std::vector<uint8_t>& out) {
    bits.bit_buffer = 0;  // a stored block starts on a byte boundary
    bits.bit_count = 0;
    uint32_t len = 0;
    uint32_t nlen = 0;
    if (!read_bits(bits, 16, len) || !read_bits(bits, 16, nlen)) return false;
    if ((len ^ 0xFFFFu) != nlen) return false;
    if (out.size() + len > expected_size) return false;
    if (static_cast<uint64_t>(bits.end - bits.next) < len) return false;
    out.insert(out.end(), bits.next, bits.next + len);
    bits.next += len;
    return true;
}

bool read_dynamic_tables(DeflateBits& bits, DeflateHuffman& literal, DeflateHuffman& distance) {
    uint32_t hlit = 0;
    uint32_t hdist = 0;
    uint32_t hclen = 0;
    if (!read_bits(bits, 5, hlit) || !read_bits(bits, 5, hdist) || !read_bits(bits, 4, hclen)) return false;

    uint8_t cl_lengths[19] = {};
    for (uint32_t i = 0; i < hclen + 4; ++i) {
        uint32_t len = 0;
        if (!read_bits(bits, 3, len)) return false;
        cl_lengths[k_code_length_order[i]] = static_cast<uint8_t>(len);
    }
    DeflateHuffman cl_table;
    if (!build_huffman(cl_lengths, cl_table)) return false;

    // Literal/length and distance lengths form one list; a repeat may cross
    // from one part into the other.
    const uint32_t lit_count = hlit + 257;
    const uint32_t total = lit_count + hdist + 1;
    // The largest counts fit exactly: 31 + 257 = 288 literal/length entries and 31 + 1 = 32
    // distance entries.
    uint8_t lengths[288 + 32];
    uint32_t filled = 0;
    while (filled < total) {
        uint16_t symbol = 0;
        if (!decode_symbol(bits, cl_table, symbol)) return false;
        if (symbol < 16) {
            lengths[filled++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint32_t extra = 0;
        uint32_t repeat = 0;
        uint8_t value = 0;
        if (symbol == 16) {
            // Symbol 16 repeats the previous length, so it cannot come first in the list.
            if (filled == 0 || !read_bits(bits, 2, extra)) return false;
            repeat = 3 + extra;
            value = lengths[filled - 1];
        } else if (symbol == 17) {
            if (!read_bits(bits, 3, extra)) return false;
            repeat = 3 + extra;
        } else {
            if (!read_bits(bits, 7, extra)) return false;
            repeat = 11 + extra;
        }
        // Checked before the fill, as this keeps a long repeat from running past `lengths`.
        if (filled + repeat > total) return false;
        for (uint32_t i = 0; i < repeat; ++i) lengths[filled++] = value;
    }
    // A block of literals only may give every distance length 0: it has no
    // distance code, and any length symbol in it fails to find one.
    const std::span<const uint8_t> dist_lengths(lengths + lit_count, hdist + 1);
    const bool no_distances = std::all_of(dist_lengths.begin(), dist_lengths.end(), [](uint8_t l) { return l == 0; });
    // The caller reuses its tables between blocks, so an earlier block's distance code must be
    // cleared here.
    if (no_distances) distance = DeflateHuffman{};
    return build_huffman(std::span<const uint8_t>(lengths, lit_count), literal) &&
           (no_distances || build_huffman(dist_lengths, distance));
}

bool inflate_codes(DeflateBits& bits, const DeflateHuffman& literal, const DeflateHuffman& distance,
                   uint64_t expected_size, std::vector<uint8_t>& out) {
    for (;;) {
        uint16_t symbol = 0;
        if (!decode_symbol(bits, literal, symbol)) return false;
        if (symbol < 256) {
            if (out.size() >= expected_size) return false;
            out.push_back(static_cast<uint8_t>(symbol));
            continue;
        }
        if (symbol == 256) return true;
        if (symbol > 285) return false;
        uint32_t extra = 0;
        if (!read_bits(bits, k_length_extra[symbol - 257], extra)) return false;
        const uint32_t length = k_length_base[symbol - 257] + extra;

        uint16_t dsym = 0;
        // Distance symbols have their own code but come from the same bit stream: length symbol,
        // length bits, distance symbol, distance bits, in that order.
        if (!decode_symbol(bits, distance, dsym) || dsym >= 30) return false;
        if (!read_bits(bits, k_distance_extra[dsym], extra)) return false;
        const uint32_t dist = k_distance_base[dsym] + extra;
        // A match may not start before the first output byte, nor push the output past the
        // declared size. `dist` is at least 1, so `from` is always an existing byte.
        if (dist > out.size() || out.size() + length > expected_size) return false;

        // Byte by byte, so that an overlapping match repeats its pattern.
        size_t from = out.size() - dist;
        // With dist 1 and length 4 the last byte is appended four times, as each step reads what
        // the one before wrote.
        for (uint32_t i = 0; i < length; ++i) out.push_back(out[from++]);
    }
}

}  // namespace

bool build_huffman(std::span<const uint8_t> lengths, DeflateHuffman& table) {
    table = DeflateHuffman{};
    for (uint8_t len : lengths) {
        if (len > 15) return false;
        ++table.counts[len];
    }
    if (table.counts[0] == lengths.size()) return false;  // no symbol has a code

    int32_t left = 1;
    for (int len = 1; len <= 15; ++len) {
        // `left` counts the unused codes at this length. Lengths 1, 2, 2 give 1 and then 0, a full
        // code; three codes of length 1 give -1 and are refused.
        left = left * 2 - table.counts[len];
        if (left < 0) return false;  // over-subscribed
    }

    uint16_t offsets[16] = {};
    for (int len = 1; len < 15; ++len) offsets[len + 1] = static_cast<uint16_t>(offsets[len] + table.counts[len]);
    table.symbols.resize(lengths.size() - table.counts[0]);
    for (size_t s = 0; s < lengths.size(); ++s) {
        // A counting sort: offsets[n] is the next free slot for length n. Lengths {2, 1, 0, 2}
        // start at slots 0 and 1 and give symbols {1, 0, 3}.
        if (lengths[s] != 0) table.symbols[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    return true;
}

// Walks the lengths upward, keeping the first code of each length and its place in `symbols`. With
// lengths {1, 2, 2}, bits 1, 0 miss at length 1, then first is 2, index is 1 and code is 2, which
// gives symbols[1]. An empty table fails after 15 bits.
bool decode_symbol(DeflateBits& bits, const DeflateHuffman& table, uint16_t& symbol) {
    uint32_t code = 0;   // bits read so far, first bit most significant
    uint32_t first = 0;  // first code of the current length
    uint32_t index = 0;  // position of that code in `symbols`
    for (int len = 1; len <= 15; ++len) {
        uint32_t bit = 0;
        if (!read_bits(bits, 1, bit)) return false;
        code |= bit;
        const uint32_t count = table.counts[len];
        // The subtraction cannot wrap: a miss means code >= first + count, and both sides are then
        // doubled.
        if (code - first < count) {
            const uint32_t at = index + (code - first);
            if (at >= table.symbols.size()) return false;
            symbol = table.symbols[at];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return false;
}

bool inflate_deflate(const uint8_t* data, uint64_t size, uint64_t expected_size, std::vector<uint8_t>& out) {
    out.clear();
    if (expected_size > out.max_size()) return false;
    if (expected_size > 0) out.reserve(static_cast<size_t>(expected_size));

    DeflateBits bits;
    bits.next = data;
    bits.end = data + size;
    DeflateHuffman literal;
    DeflateHuffman distance;
    for (;;) {
        uint32_t final_block = 0;
        uint32_t type = 0;
        if (!read_bits(bits, 1, final_block) || !read_bits(bits, 2, type)) return false;
        // Stays false for block type 3, which has no branch and so ends the decode.
        bool ok = false;
        if (type == 0) {
            ok = inflate_stored(bits, expected_size, out);
        } else if (type == 1) {
            const FixedTables& fixed = fixed_tables();
            ok = inflate_codes(bits, fixed.literal, fixed.distance, expected_size, out);
        } else if (type == 2) {
            ok = read_dynamic_tables(bits, literal, distance) &&
                 inflate_codes(bits, literal, distance, expected_size, out);
        }
        if (!ok) return false;
        if (final_block) return out.size() == expected_size;
    }
}

}  // namespace VandrelV4
