// Reflected CRC-32 (polynomial 0xEDB88320), the one of zlib, PNG and Ethernet.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

// Runs the register over the data; no inversion inside. A streaming caller
// starts with 0xFFFFFFFF and complements the register at the end.
uint32_t crc32_update(uint32_t crc, const void* data, uint64_t len);

// crc32_update on the register *reg points to, in the form a reader that
// hands its pieces to a callback takes.
void crc32_update_at(void* reg, const uint8_t* data, size_t len);

// The finished CRC-32 of the data (0 for zero bytes).
uint32_t crc32_compute(const void* data, uint64_t len);

// The same over memory of this process that may be mostly never written (guest
// RAM, VRAM): whole pages the system holds no content for count as the zeroes
// they are, without reading them, since a read would map each one; written
// pages of zeroes are only scanned.
uint32_t crc32_compute_memory(const void* data, uint64_t len);

// The finished CRC-32 of an open file from where it stands, up to limit bytes
// or its end, read in small pieces; *size is the number of bytes read.
// Returns 0 when a read fails.
int crc32_compute_file(FILE* f, uint64_t limit, uint32_t* crc, uint64_t* size);
}
