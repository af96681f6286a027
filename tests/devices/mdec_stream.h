// Building decoder input by hand: command words, scale and quantisation
// tables whose results are easy to work out, and run-length halfwords.
#pragma once
#include <cstdint>
#include <vector>

#include "devices/mdec.h"

namespace mdec_test {

constexpr uint32_t DATA = 0x1F801820u;
constexpr uint32_t CONTROL = 0x1F801824u;
constexpr uint16_t EOB = 0xFE00;

// Command words: decode (depth 0..3, with the signed and bit-15 flags), tables.
inline uint32_t decode_cmd(uint32_t depth, uint32_t words, bool is_signed = false, bool bit15 = false) {
    return (1u << 29) | (depth << 27) | (is_signed ? 1u << 26 : 0) | (bit15 ? 1u << 25 : 0) | words;
}
constexpr uint32_t QUANT_BOTH = 0x40000001u;
constexpr uint32_t SCALE = 0x60000000u;

// A coefficient halfword: run of zeros before it, 10-bit value.
inline uint16_t coef(uint32_t run, int value) { return static_cast<uint16_t>((run << 10) | (value & 0x3FF)); }
// The first halfword of a block: quantiser scale q and the DC value.
inline uint16_t dc(uint32_t q, int value) { return coef(q, value); }

// Halfwords into words, low half first, an odd count padded with an end code.
inline std::vector<uint32_t> pack(const std::vector<uint16_t>& halves) {
    std::vector<uint32_t> words;
    for (size_t i = 0; i < halves.size(); i += 2)
        words.push_back(halves[i] | (uint32_t{i + 1 < halves.size() ? halves[i + 1] : EOB} << 16));
    return words;
}

// A command followed by its parameter words, as the guest would send them.
inline std::vector<uint32_t> command(uint32_t cmd, const std::vector<uint16_t>& halves) {
    std::vector<uint32_t> w = pack(halves);
    w.insert(w.begin(), cmd);
    return w;
}
inline std::vector<uint32_t> decode(uint32_t depth, const std::vector<uint16_t>& halves, bool is_signed = false,
                                    bool bit15 = false) {
    return command(decode_cmd(depth, static_cast<uint32_t>((halves.size() + 1) / 2), is_signed, bit15), halves);
}

inline void send(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) mdec_write(DATA, w);
}

// Scale table from the guest's 8 x 8 matrix M (row r, column c), each entry
// given as the parameter halfword (the table keeps it >> 3).
struct Matrix {
    uint16_t m[8][8] = {};
};
inline std::vector<uint16_t> scale_params(const Matrix& mx) {
    std::vector<uint16_t> p;
    for (auto& row : mx.m) p.insert(p.end(), row, row + 8);
    return p;
}
// Diagonal 2048: a coefficient at stream position p lands on one sample,
// divided by 16 twice with rounding: g(g(v)), g(v) = (v + 8) >> 4.
inline Matrix diagonal_2048() {
    Matrix mx;
    for (int i = 0; i < 8; ++i) mx.m[i][i] = 0x4000;
    return mx;
}
// First row -4096 and, with the luma and chroma DC quantiser 4, a DC-only
// block of value v decodes to v in every sample. The second row is -4096 in
// its left half: a first horizontal coefficient of 64w - 8 adds w there.
inline Matrix flat_4096_with_left_step() {
    Matrix mx;
    for (int c = 0; c < 8; ++c) mx.m[0][c] = 0x8000;
    for (int c = 0; c < 4; ++c) mx.m[1][c] = 0x8000;
    return mx;
}
// Both quantisation tables: DC factor q0, every other factor 1.
inline std::vector<uint16_t> quant_params(uint8_t q0) {
    std::vector<uint16_t> p(64, 0x0101);
    p[0] = static_cast<uint16_t>(0x0100 | q0);
    p[32] = static_cast<uint16_t>(0x0100 | q0);
    return p;
}

inline std::vector<uint8_t> read_all_output() {
    std::vector<uint8_t> bytes;
    while (mdec_dma_read_ready()) {
        uint32_t w = mdec_dma_read_word();
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return bytes;
}

}  // namespace mdec_test
