// Zeroed memory from the system, and zeroing that gives whole pages of static
// storage back instead of writing them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/page_map.h"

namespace {

alignas(4096) uint8_t s_static[5 * 4096];
uint8_t s_initialised[3 * 4096] = {1};  // initialised data: must be written, never given back

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

TEST(PageMap, MappedMemoryReadsZeroAndIsWritable) {
    auto* p = static_cast<uint8_t*>(platform_pages_map(3 * 4096 + 5));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(all_zero(p, 3 * 4096 + 5));
    p[3 * 4096 + 4] = 7;
    EXPECT_EQ(p[3 * 4096 + 4], 7);
    platform_pages_unmap(p, 3 * 4096 + 5);
    EXPECT_EQ(platform_pages_map(0), nullptr);
}

// Every byte of the range reads zero afterwards, wherever it lies (whole pages,
// partial edges, initialised data, the heap), and nothing past it changes.
TEST(PageMap, ZeroingClearsExactlyTheRange) {
    struct Case {
        const char* name;
        uint8_t* base;
        size_t size;
        size_t from, to;
    };
    std::vector<uint8_t> heap(4 * 4096);
    const Case cases[] = {
        {"static, whole pages", s_static, sizeof s_static, 4096, 3 * 4096},
        {"static, ragged edges", s_static, sizeof s_static, 100, 4 * 4096 + 7},
        {"static, inside one page", s_static, sizeof s_static, 10, 20},
        {"initialised data", s_initialised, sizeof s_initialised, 1, 3 * 4096 - 1},
        {"heap", heap.data(), heap.size(), 3, 4 * 4096 - 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.size; ++i) c.base[i] = static_cast<uint8_t>(i % 251 + 1);
        platform_pages_zero(c.base + c.from, c.to - c.from);
        EXPECT_TRUE(all_zero(c.base + c.from, c.to - c.from));
        for (size_t i = 0; i < c.from; ++i) ASSERT_EQ(c.base[i], i % 251 + 1) << i;
        for (size_t i = c.to; i < c.size; ++i) ASSERT_EQ(c.base[i], i % 251 + 1) << i;
    }
}

// One set byte anywhere (the first block, the last word of a block, the
// ragged tail) makes the bytes not zero; a range that ends before it is.
TEST(PageMap, BytesZeroFindsASetByteAnywhere) {
    std::vector<uint8_t> v(1000);
    EXPECT_TRUE(platform_bytes_zero(v.data(), v.size()));
    EXPECT_TRUE(platform_bytes_zero(v.data(), 0));
    for (size_t at : {size_t(0), size_t(255), size_t(256), size_t(511), size_t(767), size_t(768), size_t(999)}) {
        v[at] = 0x80;
        EXPECT_FALSE(platform_bytes_zero(v.data(), v.size())) << at;
        EXPECT_TRUE(platform_bytes_zero(v.data(), at)) << at;
        v[at] = 0;
    }
}

// Pages of static storage are unwritten until written or read (a read maps
// the page), and again once zeroed; memory elsewhere (the heap, initialised
// data) is never vouched for.
TEST(PageMap, UnwrittenPagesAreTheOnesWithNoContent) {
    uint8_t* base = s_static;
    platform_pages_zero(base, sizeof s_static);
    base[1 * 4096 + 5] = 1;
    base[3 * 4096] = 2;
    volatile uint8_t sink = base[4 * 4096 + 9];
    (void)sink;
    uint8_t state[5] = {9, 9, 9, 9, 9};
    ASSERT_EQ(platform_pages_unwritten(base + 1, sizeof s_static - 1, state, 5), 4u) << "whole pages from the second";
    EXPECT_EQ(state[0], 0) << "page 1 was written";
    EXPECT_EQ(state[1], 1);
    EXPECT_EQ(state[2], 0) << "page 3 was written";
    EXPECT_EQ(state[3], 0) << "page 4 was read, which mapped it";
    platform_pages_zero(base, sizeof s_static);
    ASSERT_EQ(platform_pages_unwritten(base, sizeof s_static, state, 5), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(state[i], 1) << i;
    EXPECT_EQ(platform_pages_unwritten(base, sizeof s_static, state, 2), 2u) << "at most max_pages";
    std::vector<uint8_t> heap(4 * 4096);
    EXPECT_EQ(platform_pages_unwritten(heap.data(), heap.size(), state, 5), 0u);
    EXPECT_EQ(platform_pages_unwritten(s_initialised, sizeof s_initialised, state, 5), 0u);
}

}  // namespace
