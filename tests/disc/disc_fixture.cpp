/*
 * Builds disc images for tests and judges raw Mode 2 frames without calling the encoder's own
 * code. A file tree goes through make_fixture_iso to an ISO, which make_mode1_image can wrap into
 * raw frames. The two fault functions share the head check, then test the checksum with a bitwise
 * division and, for Form 1, the parity with syndromes, returning the name of the first fault met.
 */
#include "tests/disc/disc_fixture.h"

#include "tools/discmaker/cd_sector.h"
#include "tools/discmaker/disc_maker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

bool write_track_file(const std::string& path, uint64_t frames) {
    // resize_file needs an existing file, so an empty one is made before it is grown.
    if (!write_file(path, "")) return false;
    std::error_code ec;
    fs::resize_file(path, frames * 2352, ec);
    return !ec;
}

std::string make_fixture_iso(const TempDir& dir, const DiscFiles& files, const std::string& volume_id) {
    const fs::path root = fs::path(dir.path()) / "root";
    fs::create_directories(root);
    for (const auto& [name, bytes] : files) {
        const fs::path p = root / name;
        fs::create_directories(p.parent_path());
        write_file(p.string(), bytes);
    }
    const std::string iso = dir.file("disc.iso");
    std::string error;
    if (!discmaker_make_iso(root.string(), volume_id, iso, &error)) {
        ADD_FAILURE() << error;
        return "";
    }
    return iso;
}

bool make_mode1_image(const std::string& iso_path, const std::string& out_path) {
    const std::string iso = read_file(iso_path);
    // A partial last sector would be lost by the division below, so such a size is refused.
    if (iso.empty() || iso.size() % k_cd_user_bytes != 0) return false;
    auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | v % 10); };
    std::string image;
    for (uint32_t lba = 0; lba < iso.size() / k_cd_user_bytes; ++lba) {
        uint8_t frame[k_cd_frame_bytes] = {};
        for (int i = 1; i < 11; ++i) frame[i] = 0xFF;
        // Disc addresses run 150 frames ahead of lba: 4350 becomes 4500, which is 01:00:00.
        const uint32_t t = lba + 150;
        frame[12] = bcd(t / 4500);
        frame[13] = bcd(t / 75 % 60);
        frame[14] = bcd(t % 75);
        frame[15] = 1;
        std::memcpy(frame + 16, iso.data() + size_t(lba) * k_cd_user_bytes, k_cd_user_bytes);
        // The EDC covers bytes 0 to 2063, so sync, header and user data must be in place first; it
        // is stored low byte first.
        const uint32_t edc = cd_edc(frame, 16 + k_cd_user_bytes);
        for (int i = 0; i < 4; ++i) frame[2064 + i] = uint8_t(edc >> (8 * i));
        image.append(reinterpret_cast<const char*>(frame), sizeof frame);
    }
    return write_file(out_path, image);
}

std::string pattern_bytes(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so the byte is taken from
        // bits 16 to 23.
        s[i] = char(x >> 16);
    }
    return s;
}

namespace {

// Long division by the EDC polynomial, bit by bit, least significant bit of
// each byte first.
uint32_t edc_bitwise(const uint8_t* data, size_t len) {
    uint32_t r = 0;
    for (size_t i = 0; i < len; ++i)
        for (int b = 0; b < 8; ++b) {
            const uint32_t in = (data[i] >> b) & 1u;
            const uint32_t out = (r ^ in) & 1u;
            r >>= 1;
            if (out) r ^= 0xD8018001u;
        }
    return r;
}

uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1) r ^= a;
        b >>= 1;
        // Doubling past 8 bits folds back with 0x1D: 0x80 times 2 gives 0x1D.
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
    }
    return r;
}

// Syndromes of one codeword: sum of v_i and sum of alpha^(n-1-i) v_i.
bool syndromes_zero(const std::vector<uint8_t>& v) {
    uint8_t s0 = 0, s1 = 0;
    for (uint8_t x : v) {
        s0 ^= x;
        // Horner's scheme: each step doubles the sum so far, so the last byte has weight 1 and the
        // order of v matters.
        s1 = uint8_t(gf_mul(s1, 2) ^ x);
    }
    return s0 == 0 && s1 == 0;
}

} // namespace

namespace {

// Sync, the header of lba and the subheader's copy of a Mode 2 frame.
std::string mode2_head_fault(const uint8_t* frame, uint32_t lba) {
    for (int i = 0; i < 12; ++i)
        if (frame[i] != ((i == 0 || i == 11) ? 0x00 : 0xFF)) return "sync";
    const uint32_t t = lba + 150;
    auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | v % 10); };
    if (frame[12] != bcd(t / 4500) || frame[13] != bcd(t / 75 % 60) || frame[14] != bcd(t % 75) || frame[15] != 2)
        return "header";
    for (int i = 0; i < 4; ++i)
        if (frame[16 + i] != frame[20 + i]) return "subheader";
    return "";
}

} // namespace

std::string mode2_form2_fault(const uint8_t* frame, uint32_t lba) {
    const std::string head = mode2_head_fault(frame, lba);
    if (!head.empty()) return head;
    if (!(frame[18] & 0x20)) return "form";
    const uint32_t edc = uint32_t(frame[2348]) | uint32_t(frame[2349]) << 8 | uint32_t(frame[2350]) << 16 |
                         uint32_t(frame[2351]) << 24;
    // The 2,332 bytes are 8 of subheader and 2,324 of user data, ending at byte 2348 where the EDC
    // starts.
    return edc == edc_bitwise(frame + 16, 2332) ? "" : "edc";
}

std::string mode2_form1_fault(const uint8_t* frame, uint32_t lba) {
    const std::string head = mode2_head_fault(frame, lba);
    if (!head.empty()) return head;
    const uint32_t edc = uint32_t(frame[2072]) | uint32_t(frame[2073]) << 8 | uint32_t(frame[2074]) << 16 |
                         uint32_t(frame[2075]) << 24;
    // Tested before the parity, so a damaged user byte is reported as edc, while a damaged parity
    // byte gets past this check to the ones below.
    if (edc != edc_bitwise(frame + 16, 2056)) return "edc";
    // The product code works on 16-bit words of the frame from byte 12, the
    // header counted as zeros, split into the even-byte and odd-byte planes.
    std::vector<uint8_t> area(frame + 12, frame + 2352);
    area[0] = area[1] = area[2] = area[3] = 0;
    for (int plane = 0; plane < 2; ++plane) {
        // P: word columns of 24 data words and 2 parity words (rows 24, 25).
        for (int col = 0; col < 43; ++col) {
            std::vector<uint8_t> v;
            // Words of a column lie 43 apart; the 26 rows take in bytes 12 to 2247 of the frame.
            for (int row = 0; row < 26; ++row) v.push_back(area[2 * (43 * row + col) + plane]);
            if (!syndromes_zero(v)) return "p parity";
        }
        // Q: diagonals of 43 words over the 1,118 words, then 2 parity words.
        for (int diag = 0; diag < 26; ++diag) {
            std::vector<uint8_t> v;
            // A step of 44 goes one row down and one column right, wrapping at 1,118: diagonal 25
            // starts at word 1075 and goes on to word 1.
            for (int k = 0; k < 43; ++k) v.push_back(area[2 * ((44 * k + 43 * diag) % 1118) + plane]);
            v.push_back(area[2 * (1118 + diag) + plane]);
            v.push_back(area[2 * (1144 + diag) + plane]);
            if (!syndromes_zero(v)) return "q parity";
        }
    }
    return "";
}
