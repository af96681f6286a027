/*
 * Checks the CRC-32 and SHA-256 routines against answers from outside: zlib, well-known check
 * values and digests from sha256sum. The input comes from fixed formulas, so a failure repeats
 * with the same bytes on the next run. Where a routine takes its data another way, from memory
 * with unwritten pages, from a file or in pieces, it is held to the one-call result over the same
 * bytes.
 */
#include "disc/crc32.h"
#include "disc/psx_sha256.h"
#include "platform/page_map.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// 31 is odd, so the bytes run through all 256 values before they repeat: 7, 38, 69 and so on. The
// digest table further down was taken over these bytes, so another formula here would make it
// wrong.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + 7);
    return v;
}

uint32_t zlib_crc(const std::vector<uint8_t>& v, size_t n) {
    return uint32_t(crc32(0L, v.data(), uInt(n)));
}

std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    // Two hex digits and the NUL that snprintf adds. The %02x keeps a leading zero, so 32 bytes
    // give 64 characters.
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

std::string sha_hex(const void* data, size_t n) {
    uint8_t out[32];
    psx_sha256_compute(data, n, out);
    return hex(out, 32);
}

} // namespace

TEST(Crc32, CheckValueAndEmpty) {
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
}

// Lengths around the eight-byte step, the 16-byte lanes and the 64-byte
// folding step, and odd tails, with every start alignment, agree with zlib.
TEST(Crc32, MatchesZlibAcrossLengthsAndAlignments) {
    // Eight bytes more than the longest length: at offset 7 the copy still holds 4097 bytes,
    // enough for n = 4096.
    const std::vector<uint8_t> v = pattern(4096 + 8);
    for (size_t offset = 0; offset < 8; ++offset) {
        const std::vector<uint8_t> shifted(v.begin() + long(offset), v.end());
        for (size_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 255u, 256u, 257u, 271u, 319u, 320u, 1000u,
                         4095u, 4096u})
            EXPECT_EQ(crc32_compute(shifted.data(), n), zlib_crc(shifted, n)) << "len " << n << " offset " << offset;
    }
}

// Noise in place of the periodic pattern, long enough for many folding steps.
TEST(Crc32, MatchesZlibOverNoise) {
    std::vector<uint8_t> v((1u << 20) + 77);
    uint32_t s = 0x12345678u;
    // The multiply and add wrap modulo 2^32, and the top byte is taken because the low bits of
    // such a generator repeat after short periods. The fixed seed gives the same noise on each
    // run.
    for (uint8_t& b : v) b = uint8_t((s = s * 1664525u + 1013904223u) >> 24);
    for (size_t n : {v.size(), size_t(1u << 20), size_t(4099)})
        EXPECT_EQ(crc32_compute(v.data() + 3, n - 3), uint32_t(crc32(0L, v.data() + 3, uInt(n - 3)))) << "len " << n;
}

// The alignment puts 4096-byte borders at multiples of 4096 in the array, which the page numbers
// below count on: eight pages and a ragged end of 100 bytes.
alignas(4096) uint8_t s_mostly_unwritten[8 * 4096 + 100];

// Over memory, pages never written give the CRC of their zeroes and stay
// unread; written pages and ragged ends count as they are.
TEST(Crc32, MemoryNeverWrittenCountsAsZeroesWithoutBeingRead) {
    platform_pages_zero(s_mostly_unwritten, sizeof s_mostly_unwritten);
    s_mostly_unwritten[5] = 1;
    s_mostly_unwritten[3 * 4096 + 7] = 9;
    s_mostly_unwritten[8 * 4096 + 50] = 3;
    s_mostly_unwritten[6 * 4096 + 9] = 0; // written, still all zeroes
    // Starting at byte 3 makes page 0 ragged, and the last 100 bytes fill no page, so pages 1 to 7
    // are whole. Of these, 3 and 6 were written above, which leaves five.
    const uint8_t* from = s_mostly_unwritten + 3;
    const size_t len = sizeof s_mostly_unwritten - 3;
    const uint32_t crc = crc32_compute_memory(from, len);
    uint8_t unwritten[8] = {};
    // This must be asked before the plain crc32_compute below, which reads the whole range and
    // would spoil the proof that the first call left those pages alone.
    ASSERT_EQ(platform_pages_unwritten(from, len, unwritten, 8), 7u) << "whole pages 1 to 7";
    EXPECT_EQ(std::count(unwritten, unwritten + 7, 1), 5) << "pages 1, 2, 4, 5 and 7 were not read";
    EXPECT_EQ(crc, crc32_compute(from, len));
    EXPECT_EQ(crc32_compute_memory(from, 10), crc32_compute(from, 10)) << "no whole page";
}

// A file from where it stands, to the limit or its end, in several pieces.
TEST(Crc32, FilesToTheLimitOrTheirEnd) {
    const std::vector<uint8_t> v = pattern(40000);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(v.data(), 1, v.size(), f), v.size());
    const struct {
        long start;
        uint64_t limit, expect_size;
    } cases[] = {{0, ~uint64_t(0), 40000}, {0, 40001, 40000}, {0, 16384, 16384}, {5, 20000, 20000}, {0, 0, 0}};
    for (const auto& c : cases) {
        std::fseek(f, c.start, SEEK_SET);
        // Both results start at 1, so a call that leaves them untouched fails the case with limit
        // 0, where size and CRC must both come back as 0.
        uint32_t crc = 1;
        uint64_t size = 1;
        EXPECT_EQ(crc32_compute_file(f, c.limit, &crc, &size), 1);
        EXPECT_EQ(size, c.expect_size) << c.start << " " << c.limit;
        EXPECT_EQ(crc, crc32_compute(v.data() + c.start, c.expect_size)) << c.start << " " << c.limit;
    }
    std::fclose(f);
}

TEST(Crc32, ChainedUpdatesEqualOneCall) {
    const std::vector<uint8_t> v = pattern(100);
    const uint32_t whole = crc32_compute(v.data(), v.size());
    for (size_t split = 0; split <= v.size(); ++split) {
        // The update works on the raw register: it starts as all ones and is inverted once at the
        // end, not between pieces. Splits 0 and 100 also pass an empty piece.
        uint32_t reg = crc32_update(0xFFFFFFFFu, v.data(), split);
        reg = crc32_update(reg, v.data() + split, v.size() - split);
        EXPECT_EQ(~reg, whole) << "split " << split;
    }
}

// Digests from sha256sum over the same pattern: the one- and two-block
// padding cases and several blocks.
TEST(Sha256, MatchesReferenceDigests) {
    // Padding takes one byte and an eight-byte length: 55 + 9 fills one 64-byte block, while 56
    // spills into a second. 119 and 120 stand at the same border one block later.
    const struct {
        size_t len;
        const char* digest;
    } cases[] = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {1, "ca358758f6d27e6cf45272937977a748fd88391db679ceda7dc7bf1f005ee879"},
        {55, "8aa994584139d128848eeebc4e815639ba5ab6e6e39574195a63ac4f14f7c43b"},
        {56, "ad574708f75c044c9b85de64cb568ee7711ff4f36448c6242f053ba8f6cc2b63"},
        {63, "280ed3e8ff1df845b2e7dfe6ac6cee817bef20e783cc65abc41b818b4d2fe076"},
        {64, "c6ab9724ade5b6a7a1edfffb12f3aa9181351355af8fd08c919952ad211339dd"},
        {65, "788367c73c7ddf4c53f65e68cc0d943e6227ab55b0e78ba63ace822b1c6301c0"},
        {119, "3d610547d68216dedf7435a4fb6260353911f6b3fd3f18805ddb8be285d726fe"},
        {120, "1f80156a804cb7862ad113e8200e9d74499723e7c7854d5f48776d3148e09656"},
        {127, "192409cd280e14b743642ad1343fbd3e82d9305de72c078117745a679210cc3d"},
        {128, "cc548ca2dec1f6fe4f58b2e27aa9c7521607df1130d140b55a4dad0665302356"},
        {129, "81e89a7b2911aaa7795f9e3d4910cb47d6cd2b00d83b8399481527261a1a7519"},
        {1000, "5097e7d587352f5097062ae679f37bda5802d9f875aba14c8cb4d1a188ada179"},
    };
    const std::vector<uint8_t> v = pattern(1000);
    for (const auto& c : cases) EXPECT_EQ(sha_hex(v.data(), c.len), c.digest) << "len " << c.len;
    EXPECT_EQ(sha_hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecewiseUpdatesEqualOneCall) {
    const std::vector<uint8_t> v = pattern(300);
    for (size_t step : {1u, 3u, 63u, 64u, 65u}) {
        psx_sha256_ctx ctx;
        psx_sha256_init(&ctx);
        // The last piece is cut to what is left: with step 64, the 300 bytes go as four pieces of
        // 64 and one of 44.
        for (size_t at = 0; at < v.size(); at += step)
            psx_sha256_update(&ctx, v.data() + at, std::min(step, v.size() - at));
        uint8_t out[32];
        psx_sha256_final(&ctx, out);
        EXPECT_EQ(hex(out, 32), sha_hex(v.data(), v.size())) << "step " << step;
    }
}

// 1,000,000 bytes are exactly 15,625 blocks of 64, so the padding takes a block of its own after
// them.
TEST(Sha256, MillionLetters) {
    const std::string a(1000000, 'a');
    EXPECT_EQ(sha_hex(a.data(), a.size()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}
