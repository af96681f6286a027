/*
 * Moves bytes and little-endian integers between memory and a bounded cursor, or merely counts
 * them. The integer helpers go through the byte routines, which hold the bounds check and advance
 * position and total together. The PstIo routines pick the direction from reading and stop at the
 * first failure, so a caller can walk a whole field list and test the result once at the end.
 */
#include "core/pst_cursor.h"

#include <cstring>

#include "core/le_bytes.h"

static bool pst_room(const PstCursor* c, uint32_t n) {
    return static_cast<uint64_t>(c->end - c->cur) >= n;
}

int pst_w_bytes(PstCursor* c, const void* src, uint32_t n) {
    // With a null cur, src is not read and no bound applies; only total grows.
    if (c->cur) {
        if (!pst_room(c, n)) return 0;
        if (n) std::memcpy(c->cur, src, n);
        c->cur += n;
    }
    c->total += n;
    return 1;
}

int pst_w_u32(PstCursor* c, uint32_t v) {
    uint8_t b[4];
    le_put_u32(b, v);
    return pst_w_bytes(c, b, 4);
}

int pst_w_u16(PstCursor* c, uint16_t v) {
    uint8_t b[2];
    le_put_u16(b, v);
    return pst_w_bytes(c, b, 2);
}

int pst_r_bytes(PstCursor* c, void* dst, uint32_t n) {
    if (!c->cur || !pst_room(c, n)) return 0;
    if (n) std::memcpy(dst, c->cur, n);
    c->cur += n;
    c->total += n;
    return 1;
}

int pst_r_u32(PstCursor* c, uint32_t* v) {
    uint8_t b[4];
    if (!pst_r_bytes(c, b, 4)) return 0;
    *v = le_get_u32(b);
    return 1;
}

int pst_r_u16(PstCursor* c, uint16_t* v) {
    uint8_t b[2];
    if (!pst_r_bytes(c, b, 2)) return 0;
    *v = le_get_u16(b);
    return 1;
}

void pst_io_bytes(PstIo* io, void* p, uint32_t n) {
    if (!io->ok) return;
    io->ok = io->reading ? pst_r_bytes(&io->c, p, n) : pst_w_bytes(&io->c, p, n);
}

void pst_io_zeros(PstIo* io, uint32_t n) {
    static const uint8_t k_zeros[64] = {};
    uint8_t skipped[64];
    while (n > 0 && io->ok) {
        const uint32_t step = n < sizeof k_zeros ? n : static_cast<uint32_t>(sizeof k_zeros);
        if (io->reading) pst_io_bytes(io, skipped, step);
        else io->ok = pst_w_bytes(&io->c, k_zeros, step);
        n -= step;
    }
}

void pst_io_u64(PstIo* io, uint64_t* v, uint32_t width) {
    uint8_t b[8];
    if (width > 8) width = 8;
    for (uint32_t i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(*v >> (8 * i));
    pst_io_bytes(io, b, width);
    // A writer or a failed read leaves *v as it was.
    if (!io->reading || !io->ok) return;
    uint64_t x = 0;
    for (uint32_t i = 0; i < width; ++i) x |= static_cast<uint64_t>(b[i]) << (8 * i);
    *v = x;
}
