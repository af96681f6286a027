// The one UTF-8 reader over every kind of sequence: each fault is named as
// itself, and the writer's output reads back as the code point it was given.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.h"

namespace {

// The good rows sit at the edges of each length: 0x7FF is the last code point of two bytes, 0x800
// the first of three.
TEST(Utf8, EachSequenceIsReadOrNamedByItsFault) {
    const struct {
        const char* text;
        uint32_t cp;
        // A fault takes one byte however many its lead announces: E2 82 gives 1, not 2.
        size_t bytes;
        Utf8Fault fault;
    } cases[] = {
        {"A", 0x41, 1, Utf8Fault::none},
        {"\xC2\x80", 0x80, 2, Utf8Fault::none},
        {"\xDF\xBF", 0x7FF, 2, Utf8Fault::none},
        {"\xE0\xA0\x80", 0x800, 3, Utf8Fault::none},
        {"\xED\x9F\xBF", 0xD7FF, 3, Utf8Fault::none},
        {"\xEE\x80\x80", 0xE000, 3, Utf8Fault::none},
        {"\xF0\x90\x80\x80", 0x10000, 4, Utf8Fault::none},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, Utf8Fault::none},
        {"\x80", 0, 1, Utf8Fault::bad_lead},
        {"\xF5\x80\x80\x80", 0, 1, Utf8Fault::bad_lead},
        {"\xFF", 0, 1, Utf8Fault::bad_lead},
        {"\xC0\x80", 0, 1, Utf8Fault::overlong},
        {"\xC1\xBF", 0, 1, Utf8Fault::overlong},
        {"\xE0\x9F\xBF", 0, 1, Utf8Fault::overlong},
        {"\xF0\x8F\xBF\xBF", 0, 1, Utf8Fault::overlong},
        {"\xED\xA0\x80", 0, 1, Utf8Fault::surrogate},
        {"\xED\xBF\xBF", 0, 1, Utf8Fault::surrogate},
        {"\xF4\x90\x80\x80", 0, 1, Utf8Fault::too_large},
        {"\xE2\x82", 0, 1, Utf8Fault::truncated},
        {"\xE2\x28\xA1", 0, 1, Utf8Fault::bad_continuation},
    };
    for (const auto& c : cases) {
        const Utf8Char got = utf8_decode(c.text, 0);
        EXPECT_EQ(got.fault, c.fault) << c.text;
        EXPECT_EQ(got.cp, c.cp) << c.text;
        EXPECT_EQ(got.bytes, c.bytes) << c.text;
    }
}

TEST(Utf8, EveryScalarValueWrittenReadsBack) {
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are no scalar values; the reader refuses their three-byte forms, as ED A0 80
        // for 0xD800.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string out;
        utf8_append(out, cp);
        const Utf8Char got = utf8_decode(out, 0);
        // ASSERT ends the test at the first bad code point, where EXPECT could report over a
        // million.
        ASSERT_EQ(got.fault, Utf8Fault::none) << cp;
        ASSERT_EQ(got.cp, cp);
        // Code point 0 is one NUL byte, which counts because the string carries its own length.
        ASSERT_EQ(got.bytes, out.size());
    }
}

TEST(Utf8, TheWellFormedPrefixStopsAtTheFirstFault) {
    // The result counts bytes, not characters: 2 + 2 + 1. The literal is split because \xA9 would
    // take the c as another hex digit.
    EXPECT_EQ(utf8_well_formed_prefix("ab\xC3\xA9" "c"), 5u);
    EXPECT_EQ(utf8_well_formed_prefix("ab\xED\xA0\x80z"), 2u);
    // A sequence cut short by the end adds none of its bytes.
    EXPECT_EQ(utf8_well_formed_prefix("ab\xE2\x82"), 2u);
    EXPECT_EQ(utf8_well_formed_prefix(""), 0u);
}

}  // namespace
