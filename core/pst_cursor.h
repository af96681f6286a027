// Serialisation cursor for device snapshot sections: one writer routine serves
// both the size query (no buffer: bytes are only counted) and the write.
#pragma once
#include <cstdint>

struct PstCursor {
    uint8_t* cur;
    uint8_t* end;
    uint64_t total;  // bytes written or counted
};

// A cursor over n bytes at p; null p only counts.
inline PstCursor pst_cursor(uint8_t* p, uint32_t n) { return PstCursor{p, p ? p + n : nullptr, 0}; }
// A reading cursor; the reads never store through it.
inline PstCursor pst_reader(const uint8_t* p, uint32_t n) { return pst_cursor(const_cast<uint8_t*>(p), n); }

// Each returns 1 on success, 0 when the buffer is too short (or, reading, missing).
int pst_w_bytes(PstCursor* c, const void* src, uint32_t n);
int pst_w_u32(PstCursor* c, uint32_t v);
int pst_w_u16(PstCursor* c, uint16_t v);
int pst_r_u32(PstCursor* c, uint32_t* v);
int pst_r_u16(PstCursor* c, uint16_t* v);
