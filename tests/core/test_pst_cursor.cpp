// The two-way field visitor that every snapshot section is written and read
// through: widths, signs, measuring without a buffer, and short buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/pst_cursor.h"

namespace {

struct Fields {
    uint8_t a;
    int16_t b[2];
    int32_t c;
    uint64_t d;
    int8_t narrow;  // stored in two bytes
};

// The PstIo decides whether this measures, writes or reads, so the order of calls here is the
// stored layout for all three. The fields are taken by non-const reference because reading assigns
// them.
void walk(PstIo* io, Fields& f) {
    pst_io_int(io, f.a);
    pst_io_int(io, f.b);
    pst_io_zeros(io, 3);
    pst_io_int(io, f.c);
    pst_io_int(io, f.d);
    pst_io_int(io, f.narrow, 2);
}

// In walk order: a, the two halves of b, three zero bytes, c, d and the widened narrow, 22 bytes
// in total.
constexpr uint32_t k_bytes = 1 + 4 + 3 + 4 + 8 + 2;

TEST(PstIo, OneWalkMeasuresWritesAndReadsLittleEndian) {
    Fields f{0xA5, {-2, 0x1234}, -7, 0x0102030405060708ull, -3};
    PstIo measure = pst_io_writer(nullptr, 0);
    walk(&measure, f);
    EXPECT_EQ(measure.ok, 1);
    EXPECT_EQ(measure.c.total, k_bytes);

    // The 0xEE fill shows that the three zero bytes are really written and not just skipped.
    std::vector<uint8_t> buf(k_bytes, 0xEE);
    PstIo w = pst_io_writer(buf.data(), k_bytes);
    walk(&w, f);
    ASSERT_TRUE(pst_io_done(&w, k_bytes));
    const std::vector<uint8_t> want = {0xA5, 0xFE, 0xFF, 0x34, 0x12, 0, 0, 0, 0xF9, 0xFF, 0xFF, 0xFF,
                                       8,    7,    6,    5,    4,    3, 2, 1, 0xFD, 0xFF};
    EXPECT_EQ(buf, want);

    Fields back{};
    PstIo r = pst_io_reader(buf.data(), k_bytes);
    walk(&r, back);
    ASSERT_TRUE(pst_io_done(&r, k_bytes));
    EXPECT_EQ(back.a, f.a);
    EXPECT_EQ(back.b[0], -2);
    EXPECT_EQ(back.b[1], 0x1234);
    EXPECT_EQ(back.c, -7);
    EXPECT_EQ(back.d, f.d);
    EXPECT_EQ(back.narrow, -3);
}

TEST(PstIo, ShortBufferStopsTheWalkWithoutWritingPastItsEnd) {
    Fields f{1, {2, 3}, 4, 5, 6};
    std::vector<uint8_t> buf(k_bytes + 4, 0xEE);
    // a, b and the zeros take 8 bytes, so the 4 bytes of c do not fit in the limit of 10 and the
    // walk fails there. The vector is larger than the limit so that an overrun can be seen.
    PstIo w = pst_io_writer(buf.data(), 10);
    walk(&w, f);
    EXPECT_EQ(w.ok, 0);
    for (size_t i = 10; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << i;

    // Reading: a missing tail fails, and a longer section is not consumed whole.
    std::vector<uint8_t> full(k_bytes + 1, 0);
    Fields back{};
    // With 21 bytes, narrow lacks its second byte.
    PstIo short_read = pst_io_reader(full.data(), k_bytes - 1);
    walk(&short_read, back);
    EXPECT_FALSE(pst_io_done(&short_read, k_bytes - 1));
    PstIo long_read = pst_io_reader(full.data(), k_bytes + 1);
    walk(&long_read, back);
    EXPECT_FALSE(pst_io_done(&long_read, k_bytes + 1));
}

}  // namespace
