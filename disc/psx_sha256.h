// SHA-256 (FIPS 180-4), streaming and one-shot.
#pragma once
#include <cstdint>

extern "C" {

struct psx_sha256_ctx {
    uint32_t state[8];    // hash words
    uint64_t total_bytes; // bytes hashed so far
    uint8_t buffer[64];   // partial input block
    uint64_t buffered;    // bytes held in buffer, 0..63
};

void psx_sha256_init(psx_sha256_ctx* ctx);
void psx_sha256_update(psx_sha256_ctx* ctx, const void* data, uint64_t len);
// Writes the 32-byte digest; the context is used up afterwards.
void psx_sha256_final(psx_sha256_ctx* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, uint64_t len, uint8_t out[32]);
}
