#include "disc/crc32.h"

#include <array>

namespace {

using CrcRows = std::array<std::array<uint32_t, 256>, 8>;

// Row 0 is the byte-wise table; row k advances row k-1 by one more zero byte,
// which lets eight bytes be folded in per step.
constexpr CrcRows make_tables() {
    CrcRows t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr CrcRows k_crc_tables = make_tables();
static_assert(k_crc_tables[0][1] == 0x77073096u);
static_assert(k_crc_tables[0][255] == 0x2D02EF8Du);

uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void* data, uint64_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    const auto& t = k_crc_tables;
    for (; len >= 8; len -= 8, p += 8) {
        const uint32_t lo = load_le32(p) ^ crc;
        const uint32_t hi = load_le32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; len > 0; --len, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
    return crc;
}

extern "C" uint32_t crc32_compute(const void* data, uint64_t len) {
    return ~crc32_update(0xFFFFFFFFu, data, len);
}
