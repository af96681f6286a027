// Our own decoder of raw DEFLATE streams (RFC 1951) for package archives:
// canonical codes decoded bit by bit, into an output of known final size.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace VandrelV4 {

// Bits are taken least significant first; a byte is fetched only when the
// buffer holds too few bits, so at most 7 bits of one byte are pending.
struct DeflateBits {
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    uint64_t bit_buffer = 0;
    uint32_t bit_count = 0;
};

// A canonical code: how many codes each length 0..15 has, and the coded
// symbols ordered by length, then by symbol value.
struct DeflateHuffman {
    uint16_t counts[16] = {};
    std::vector<uint16_t> symbols;
};

// lengths[s] is the code length of symbol s (0: no code). Refuses lengths
// above 15, all-zero lengths and over-subscribed codes; incomplete codes pass.
bool build_huffman(std::span<const uint8_t> lengths, DeflateHuffman& table);
bool decode_symbol(DeflateBits& bits, const DeflateHuffman& table, uint16_t& symbol);

// Expands one raw DEFLATE stream; true only when it ends its final block with
// exactly `expected_size` bytes in `out`. Bytes after the final block are ignored.
bool inflate_deflate(const uint8_t* data, uint64_t size, uint64_t expected_size, std::vector<uint8_t>& out);

}  // namespace VandrelV4
