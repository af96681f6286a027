// Sound into real-time XA-ADPCM: mono, 4 bits a sample, 18 sound groups of
// 128 bytes a sector (4,032 samples), each sound unit of 28 samples coded with
// the filter and shift that follow it best.
#pragma once
#include <cstdint>
#include <vector>

constexpr int k_xa_sector_samples = 4032;
constexpr int k_xa_payload_bytes = 2324;  // Mode 2 Form 2 user data

// One sector's payload (2,324 bytes: 18 sound groups, then zeros) from
// k_xa_sector_samples samples; `history` carries the last two decoded samples
// from one sector to the next, as the drive's decoder does within a stream.
std::vector<uint8_t> xa_encode_mono_sector(const int16_t* samples, int32_t history[2]);
