/*
 * Hashes a byte stream of any length into a 32-byte digest, keeping only the unfinished 64-byte
 * block between calls. Init loads the starting words, update compresses each full block and holds
 * back the remainder, and final pads that remainder and writes the state words out big-endian.
 * Everything that changes lives in the caller's context, so several hashes can be in progress at
 * once. The one-shot form runs the three steps on a context of its own.
 */
#include "disc/psx_sha256.h"

#include <cstring>

namespace {

constexpr uint32_t k_sha256_round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t k_sha256_initial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// n must lie in 1..31; 0 would shift left by 32, which is undefined for a 32-bit value.
constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one 64-byte block into the state. Words are assembled byte by byte, so p needs no
// alignment and the host's byte order does not matter; the sums rely on wrapping modulo 2^32.
void block(uint32_t state[8], const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 |
               uint32_t(p[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t big1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const uint32_t ch = (e & f) ^ (~e & g);
        const uint32_t t1 = h + big1 + ch + k_sha256_round[i] + w[i];
        const uint32_t big0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = big0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old words instead of replacing them chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

} // namespace

extern "C" void psx_sha256_init(psx_sha256_ctx* ctx) {
    std::memcpy(ctx->state, k_sha256_initial, sizeof ctx->state);
    ctx->total_bytes = 0;
    ctx->buffered = 0;
}

extern "C" void psx_sha256_update(psx_sha256_ctx* ctx, const void* data, uint64_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    ctx->total_bytes += len;
    // Leaving before any copy lets data be null when len is 0.
    if (len == 0) return;
    if (ctx->buffered > 0) {
        // With 60 bytes held and 10 given, take is 4: that block is completed and hashed, and the
        // other 6 bytes become the new remainder.
        const uint64_t take = len < 64 - ctx->buffered ? len : 64 - ctx->buffered;
        std::memcpy(ctx->buffer + ctx->buffered, p, take);
        ctx->buffered += take;
        p += take;
        len -= take;
        if (ctx->buffered < 64) return;
        block(ctx->state, ctx->buffer);
        ctx->buffered = 0;
    }
    for (; len >= 64; len -= 64, p += 64) block(ctx->state, p);
    if (len > 0) std::memcpy(ctx->buffer, p, len);
    // len is below 64 here, the bound that the next update and final depend on.
    ctx->buffered = len;
}

extern "C" void psx_sha256_final(psx_sha256_ctx* ctx, uint8_t out[32]) {
    uint8_t tail[128] = {};
    const uint64_t held = ctx->buffered;
    std::memcpy(tail, ctx->buffer, held);
    tail[held] = 0x80;
    // The 0x80 byte and the 8 length bytes must fit behind the held bytes. With 55 held they end
    // exactly at 64, so one block is enough; with 56 held the length moves to 120..127 and a
    // second block is hashed.
    const uint64_t length_at = held > 55 ? 120 : 56;
    const uint64_t bits = ctx->total_bytes * 8;
    for (int i = 0; i < 8; ++i) tail[length_at + i] = uint8_t(bits >> (56 - 8 * i));
    block(ctx->state, tail);
    if (length_at == 120) block(ctx->state, tail + 64);
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = uint8_t(ctx->state[i] >> 24);
        out[4 * i + 1] = uint8_t(ctx->state[i] >> 16);
        out[4 * i + 2] = uint8_t(ctx->state[i] >> 8);
        out[4 * i + 3] = uint8_t(ctx->state[i]);
    }
}

extern "C" void psx_sha256_compute(const void* data, uint64_t len, uint8_t out[32]) {
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, len);
    psx_sha256_final(&ctx, out);
}
