#include "tools/discmaker/cd_sector.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<uint32_t, 256> make_edc_table() {
    // The product polynomial, its x^0..x^31 coefficients reflected into bits 31..0.
    constexpr uint32_t poly = 0xD8018001u;
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ poly : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> k_edc_table = make_edc_table();

// GF(2^8) over x^8 + x^4 + x^3 + x^2 + 1, the field of the CD's Reed-Solomon codes.
constexpr uint8_t gf_times_alpha(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1D : 0)); }

// Division by (1 + alpha), the one division the parity needs, as a table:
// y = x * (1 + alpha) is a bijection, so invert it.
constexpr std::array<uint8_t, 256> make_div_one_plus_alpha() {
    std::array<uint8_t, 256> t{};
    for (int x = 0; x < 256; ++x) t[uint8_t(x) ^ gf_times_alpha(uint8_t(x))] = uint8_t(x);
    return t;
}
constexpr std::array<uint8_t, 256> k_div_one_plus_alpha = make_div_one_plus_alpha();

// Two parity bytes for a codeword whose data are the bytes at base + step*i
// (modulo wrap): they make both syndromes zero, with the check matrix rows
// [1 1 ... 1] and [a^(n-1) ... a 1], the parity at the last two places.
void rs_parity(const uint8_t* area, size_t first, size_t step, size_t wrap, size_t count, uint8_t* p0, uint8_t* p1) {
    uint8_t sum = 0, horner = 0;
    size_t at = first;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t d = area[at];
        sum ^= d;
        horner = gf_times_alpha(uint8_t(horner ^ d));
        at += step;
        if (at >= wrap) at -= wrap;
    }
    // sum + p0 + p1 = 0 and alpha*horner + alpha*p0 + p1 = 0.
    *p0 = k_div_one_plus_alpha[uint8_t(sum ^ gf_times_alpha(horner))];
    *p1 = uint8_t(*p0 ^ sum);
}

uint8_t to_bcd(uint32_t v) { return uint8_t((v / 10) * 16 + v % 10); }

constexpr size_t k_ecc_area = 12;   // header onwards
constexpr size_t k_p_columns = 86;  // 43 word columns x 2 byte planes
constexpr size_t k_p_rows = 24;
constexpr size_t k_q_diagonals = 52; // 26 word rows x 2 byte planes
constexpr size_t k_q_length = 43;

} // namespace

uint32_t cd_edc(const uint8_t* data, size_t len) {
    uint32_t edc = 0;
    for (size_t i = 0; i < len; ++i) edc = (edc >> 8) ^ k_edc_table[(edc ^ data[i]) & 0xFF];
    return edc;
}

void cd_fill_ecc(uint8_t frame[k_cd_frame_bytes]) {
    uint8_t header[4];
    std::memcpy(header, frame + 12, 4);
    std::memset(frame + 12, 0, 4);
    uint8_t* area = frame + k_ecc_area;
    // P: each byte column of the 24 x 43-word matrix (stride 86 bytes).
    uint8_t* p = area + k_p_columns * k_p_rows;
    for (size_t c = 0; c < k_p_columns; ++c)
        rs_parity(area, c, k_p_columns, k_p_columns * k_p_rows, k_p_rows, &p[c], &p[c + k_p_columns]);
    // Q: each byte diagonal of the 26 x 43-word matrix including P (one word
    // down and one across per step, wrapping round the 1,118 words).
    const size_t q_area = 2 * 1118;
    uint8_t* q = area + q_area;
    for (size_t d = 0; d < k_q_diagonals; ++d)
        rs_parity(area, (d / 2) * 86 + (d & 1), 88, q_area, k_q_length, &q[d], &q[d + k_q_diagonals]);
    std::memcpy(frame + 12, header, 4);
}

void cd_encode_mode2(uint32_t lba, const uint8_t subheader[4], const uint8_t* user, uint8_t frame[k_cd_frame_bytes]) {
    std::memset(frame, 0, k_cd_frame_bytes);
    std::memset(frame + 1, 0xFF, 10);
    const uint32_t t = lba + 150;
    frame[12] = to_bcd(t / 4500);
    frame[13] = to_bcd((t / 75) % 60);
    frame[14] = to_bcd(t % 75);
    frame[15] = 2;
    std::memcpy(frame + 16, subheader, 4);
    std::memcpy(frame + 20, subheader, 4);
    const bool form2 = subheader[2] & k_cd_submode_form2;
    const size_t user_bytes = form2 ? k_cd_form2_user_bytes : k_cd_user_bytes;
    std::memcpy(frame + 24, user, user_bytes);
    const uint32_t edc = cd_edc(frame + 16, 8 + user_bytes);
    for (int i = 0; i < 4; ++i) frame[24 + user_bytes + size_t(i)] = uint8_t(edc >> (8 * i));
    if (!form2) cd_fill_ecc(frame);
}

void cd_encode_mode2_form1(uint32_t lba, const uint8_t user[k_cd_user_bytes], uint8_t submode,
                           uint8_t frame[k_cd_frame_bytes]) {
    // Always Form 1: a Form 2 bit in the submode would make the encoder read
    // 2,324 bytes from a 2,048-byte block (cd_encode_mode2 takes Form 2).
    const uint8_t subheader[4] = {0, 0, uint8_t(submode & ~k_cd_submode_form2), 0};
    cd_encode_mode2(lba, subheader, user, frame);
}
