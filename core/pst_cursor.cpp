#include "core/pst_cursor.h"

#include <cstring>

#include "core/le_bytes.h"

static bool pst_room(const PstCursor* c, uint32_t n) {
    return static_cast<uint64_t>(c->end - c->cur) >= n;
}

int pst_w_bytes(PstCursor* c, const void* src, uint32_t n) {
    c->total += n;
    if (!c->cur) return 1;
    if (!pst_room(c, n)) return 0;
    std::memcpy(c->cur, src, n);
    c->cur += n;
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

int pst_r_u32(PstCursor* c, uint32_t* v) {
    if (!c->cur || !pst_room(c, 4)) return 0;
    *v = le_get_u32(c->cur);
    c->cur += 4;
    c->total += 4;
    return 1;
}

int pst_r_u16(PstCursor* c, uint16_t* v) {
    if (!c->cur || !pst_room(c, 2)) return 0;
    *v = le_get_u16(c->cur);
    c->cur += 2;
    c->total += 2;
    return 1;
}
