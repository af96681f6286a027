// Key of the translation table and of the text inventory: FNV-1a over the
// Shift-JIS bytes of a text without its terminator, from a fixed start value.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint64_t k_xlate_hash_start = 0x14650FB0739D0383ull;

constexpr uint64_t xlate_text_hash(const uint8_t* bytes, size_t n) {
    uint64_t h = k_xlate_hash_start;
    for (size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= 0x100000001B3ull;
    }
    return h;
}
