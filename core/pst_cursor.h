// Serialisation cursor for device snapshot sections: one writer routine serves
// both the size query (no buffer: bytes are only counted) and the write.
#pragma once
#include <cstdint>
#include <type_traits>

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
int pst_r_bytes(PstCursor* c, void* dst, uint32_t n);
int pst_r_u32(PstCursor* c, uint32_t* v);
int pst_r_u16(PstCursor* c, uint16_t* v);

// Two-way field visitor: a section's field list is written once, as a walk
// over PstIo, and the same walk writes, measures (no buffer) or reads. After
// the first short buffer every further field is skipped and ok stays 0.
struct PstIo {
    PstCursor c;
    int reading;
    int ok;
};

inline PstIo pst_io_writer(uint8_t* p, uint32_t n) { return PstIo{pst_cursor(p, n), 0, 1}; }
inline PstIo pst_io_reader(const uint8_t* p, uint32_t n) { return PstIo{pst_reader(p, n), 1, 1}; }

// n bytes as they stand.
void pst_io_bytes(PstIo* io, void* p, uint32_t n);
// n zero bytes when writing; n bytes skipped when reading.
void pst_io_zeros(PstIo* io, uint32_t n);
// The low `width` bytes (1..8) of an integer as a little-endian field; reading
// zero-extends the stored bytes and converts them to the field's type.
void pst_io_u64(PstIo* io, uint64_t* v, uint32_t width);

template <typename T>
void pst_io_int(PstIo* io, T& v, uint32_t width = sizeof(T)) {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "integer fields only");
    uint64_t x = static_cast<uint64_t>(v);
    pst_io_u64(io, &x, width);
    if (io->reading && io->ok) v = static_cast<T>(x);
}

// An integer array, each element at its own width.
template <typename T, uint32_t N>
void pst_io_int(PstIo* io, T (&a)[N]) {
    for (T& v : a) pst_io_int(io, v);
}

// 1 when every field fitted and, reading, exactly size bytes were consumed.
inline int pst_io_done(const PstIo* io, uint32_t size) { return io->ok && io->c.total == size; }
