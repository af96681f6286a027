#include "disc/crc32.h"

#include <immintrin.h>

#include <array>

#include "platform/page_map.h"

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

// Eight bytes per step through the tables.
uint32_t update_by_table(uint32_t crc, const uint8_t* p, uint64_t len) {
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

// Folding with carry-less multiplies. A 128-bit lane X, loaded little-endian,
// holds the message polynomial with bit j the coefficient of x^(127-j); its low
// half L and high half H give X = L*x^64 + H. Moving X on by T bits, modulo
// the polynomial P, is L*(x^(T+64) mod P) + H*(x^T mod P), both below 96 bits.
// The product of two 64-bit reflected operands lands one bit short of that
// layout, so the constants carry one power of x less: x^(T+63) and x^(T-1)
// mod P, reflected into the upper half of a 64-bit word. Four lanes move 512
// bits at a time; they are then folded into one, 128 bits at a time, and the
// last lane and the tail run through the tables (a register of 0 over the
// lane's 16 bytes is the lane times x^32 modulo P, which is the CRC).

// x^n mod P, reflected: bit 31 is the coefficient of x^0.
constexpr uint32_t x_pow_mod(unsigned n) {
    uint32_t r = 0x80000000u;
    for (unsigned i = 0; i < n; ++i) r = (r >> 1) ^ ((r & 1u) ? 0xEDB88320u : 0u);
    return r;
}

constexpr uint64_t fold_constant(unsigned n) { return uint64_t(x_pow_mod(n)) << 32; }

constexpr uint64_t k_fold512_lo = fold_constant(512 + 63), k_fold512_hi = fold_constant(512 - 1);
constexpr uint64_t k_fold128_lo = fold_constant(128 + 63), k_fold128_hi = fold_constant(128 - 1);
static_assert(x_pow_mod(32) == 0xEDB88320u, "x^32 mod P is P without its top term");

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse2"))) uint32_t update_by_folding(uint32_t crc, const uint8_t* p, uint64_t len) {
    auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(k_fold512_hi), static_cast<long long>(k_fold512_lo));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(k_fold128_hi), static_cast<long long>(k_fold128_lo));
    // The register enters as the first four bytes' complement, as in the tables.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    len -= 64;
    for (; len >= 64; p += 64, len -= 64) {
        x0 = fold(x0, k512, load(p));
        x1 = fold(x1, k512, load(p + 16));
        x2 = fold(x2, k512, load(p + 32));
        x3 = fold(x3, k512, load(p + 48));
    }
    __m128i x = fold(fold(fold(x0, k128, x1), k128, x2), k128, x3);
    for (; len >= 16; p += 16, len -= 16) x = fold(x, k128, load(p));
    uint8_t lane[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x);
    return update_by_table(update_by_table(0, lane, sizeof lane), p, len);
}

// a(x) * b(x) mod P, both reflected.
uint32_t multiply_mod(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 0x80000000u; bit; bit >>= 1) {
        if (a & bit) product ^= b;
        b = (b >> 1) ^ ((b & 1u) ? 0xEDB88320u : 0u);
    }
    return product;
}

// The register after a run of pages of zero bytes: times x^(8 * page size)
// mod P once per page, the page factor squared up for each bit of the count.
uint32_t skip_zero_pages(uint32_t crc, size_t pages) {
    static const uint32_t s_factor = [] {
        uint32_t f = x_pow_mod(1);
        for (size_t bits = 1; bits < 8 * platform_page_size(); bits <<= 1) f = multiply_mod(f, f);
        return f;
    }();
    for (uint32_t f = s_factor; pages > 0; pages >>= 1) {
        if (pages & 1) crc = multiply_mod(crc, f);
        if (pages > 1) f = multiply_mod(f, f);
    }
    return crc;
}

bool have_clmul() {
    static const bool s_have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return s_have;
}

} // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void* data, uint64_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    // Below a few lanes the set-up costs more than the tables do.
    if (len >= 256 && have_clmul()) return update_by_folding(crc, p, len);
    return update_by_table(crc, p, len);
}

extern "C" void crc32_update_at(void* reg, const uint8_t* data, size_t len) {
    auto* r = static_cast<uint32_t*>(reg);
    *r = crc32_update(*r, data, len);
}

extern "C" uint32_t crc32_compute(const void* data, uint64_t len) {
    return ~crc32_update(0xFFFFFFFFu, data, len);
}

extern "C" uint32_t crc32_compute_memory(const void* data, uint64_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    const size_t page = platform_page_size();
    uint32_t reg = 0xFFFFFFFFu;
    constexpr size_t k_batch = 1024;
    uint8_t unwritten[k_batch];
    while (len > 0) {
        const size_t pages = platform_pages_unwritten(p, len, unwritten, k_batch);
        if (pages == 0) break;
        // Up to the first whole page, then page by page. A page of zeroes is
        // tested far faster than it is folded (much of guest RAM and VRAM is
        // still clear when a short run ends), and a run of them is skipped at once.
        const uint64_t head = (page - reinterpret_cast<uintptr_t>(p) % page) % page;
        reg = crc32_update(reg, p, head);
        p += head;
        len -= head;
        size_t zero_run = 0;
        for (size_t i = 0; i < pages; ++i, p += page, len -= page) {
            if (unwritten[i] || platform_bytes_zero(p, page)) {
                ++zero_run;
                continue;
            }
            reg = crc32_update(skip_zero_pages(reg, zero_run), p, page);
            zero_run = 0;
        }
        reg = skip_zero_pages(reg, zero_run);
    }
    return ~crc32_update(reg, p, len);
}

extern "C" int crc32_compute_file(FILE* f, uint64_t limit, uint32_t* crc, uint64_t* size) {
    // A small buffer: every page of a fresh one costs a fault.
    uint8_t buf[16384];
    uint32_t reg = 0xFFFFFFFFu;
    uint64_t got = 0;
    while (got < limit) {
        const uint64_t want = limit - got < sizeof buf ? limit - got : sizeof buf;
        const size_t n = std::fread(buf, 1, static_cast<size_t>(want), f);
        reg = crc32_update(reg, buf, n);
        got += n;
        if (n < want) break;
    }
    *crc = ~reg;
    *size = got;
    return std::ferror(f) == 0;
}
