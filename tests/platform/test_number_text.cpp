// Whole texts as unsigned numbers: what each form takes, and that nothing past
// the bits asked for or with stray characters is cut, wrapped or read as 0.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/number_text.h"

namespace {

TEST(NumberText, TakesWholeNumbersOf32BitsOnly) {
    const struct {
        const char* text;
        PsxNumberForm form;
        int ok;
        uint32_t value;
    } cases[] = {
        {"80010000", PSX_NUMBER_HEX, 1, 0x80010000u},
        {"0x80010000", PSX_NUMBER_HEX, 1, 0x80010000u},
        {"0XffffFFFF", PSX_NUMBER_HEX, 1, 0xFFFFFFFFu},
        {"000000000080010000", PSX_NUMBER_HEX, 1, 0x80010000u},  // leading zeros are no bits
        {"010", PSX_NUMBER_HEX, 1, 0x10u},                       // no octal in the hexadecimal form
        {"0x180010000", PSX_NUMBER_HEX, 0, 0},                   // 33 bits: refused, not cut
        {"100000000", PSX_NUMBER_HEX, 0, 0},
        {"zz", PSX_NUMBER_HEX, 0, 0},
        {"12g", PSX_NUMBER_HEX, 0, 0},
        {"0x", PSX_NUMBER_HEX, 0, 0},
        {"", PSX_NUMBER_HEX, 0, 0},
        {" 10", PSX_NUMBER_HEX, 0, 0},
        {"-1", PSX_NUMBER_HEX, 0, 0},
        {"65536", PSX_NUMBER_C, 1, 65536u},
        {"020", PSX_NUMBER_C, 1, 16u},
        {"0", PSX_NUMBER_C, 1, 0u},
        {"0x10", PSX_NUMBER_C, 1, 16u},
        {"4294967295", PSX_NUMBER_C, 1, 0xFFFFFFFFu},
        {"4294967296", PSX_NUMBER_C, 0, 0},
        {"08", PSX_NUMBER_C, 0, 0},  // not an octal digit
        {"1f", PSX_NUMBER_C, 0, 0},
        {"+4", PSX_NUMBER_C, 0, 0},
        {" 4", PSX_NUMBER_C, 0, 0},  // the whole text: no blank before it either
        // The environment's and the files' notation: a leading zero is decimal.
        {"010", PSX_NUMBER_WHOLE, 1, 10u},
        {"08", PSX_NUMBER_WHOLE, 1, 8u},
        {"0x10", PSX_NUMBER_WHOLE, 1, 16u},
        {"1f", PSX_NUMBER_WHOLE, 0, 0},
        {"0x", PSX_NUMBER_WHOLE, 0, 0},
        {"1e3", PSX_NUMBER_WHOLE, 0, 0},
        {"\xEF\xBC\x97", PSX_NUMBER_WHOLE, 0, 0},  // a full-width 7
    };
    for (const auto& c : cases) {
        uint32_t v = 0xDEADBEEFu;
        EXPECT_EQ(psx_number_u32(c.text, c.form, &v), c.ok) << c.text << " form " << c.form;
        EXPECT_EQ(v, c.ok ? c.value : 0xDEADBEEFu) << c.text << ": a refusal leaves the value";
    }
    uint32_t v = 0;
    EXPECT_EQ(psx_number_u32(nullptr, PSX_NUMBER_HEX, &v), 0);
    // A length bounds the text: "10,20" read as its first two characters.
    EXPECT_EQ(psx_number_u32_n("10,20", 2, PSX_NUMBER_HEX, &v), 1);
    EXPECT_EQ(v, 0x10u);
}

// 2^64 and past: a number of the form that does not fit is known to be one,
// never wrapped (18446744073709551617 is no 1), however long it is.
TEST(NumberText, NumbersPast64BitsAreSaidToBeSoNotWrapped) {
    const struct {
        std::string text;
        PsxNumberForm form;
        PsxNumberRead read;
        uint64_t value;
    } cases[] = {
        {"18446744073709551615", PSX_NUMBER_WHOLE, PSX_NUMBER_FITS, UINT64_MAX},
        {"18446744073709551616", PSX_NUMBER_WHOLE, PSX_NUMBER_PAST_64_BITS, 0},
        {"18446744073709551617", PSX_NUMBER_WHOLE, PSX_NUMBER_PAST_64_BITS, 0},
        {"0x10000000000000008", PSX_NUMBER_WHOLE, PSX_NUMBER_PAST_64_BITS, 0},
        {"0xFFFFFFFFFFFFFFFF", PSX_NUMBER_C, PSX_NUMBER_FITS, UINT64_MAX},
        {"02000000000000000000000", PSX_NUMBER_C, PSX_NUMBER_PAST_64_BITS, 0},  // 2^64 in octal
        {std::string(300, '9'), PSX_NUMBER_WHOLE, PSX_NUMBER_PAST_64_BITS, 0},
        {std::string(299, '0') + "7", PSX_NUMBER_WHOLE, PSX_NUMBER_FITS, 7},
        {std::string(300, '9') + "x", PSX_NUMBER_WHOLE, PSX_NUMBER_NONE, 0},
        {"4294967296", PSX_NUMBER_WHOLE, PSX_NUMBER_FITS, 4294967296ull},
    };
    for (const auto& c : cases) {
        uint64_t v = 12345;
        EXPECT_EQ(psx_number_read(c.text.c_str(), c.text.size(), c.form, &v), c.read) << c.text;
        EXPECT_EQ(v, c.read == PSX_NUMBER_FITS ? c.value : 12345u) << c.text;
    }
    uint64_t v = 0;
    EXPECT_EQ(psx_number_u64_n("18446744073709551616", 20, PSX_NUMBER_C, &v), 0);
    uint32_t w = 0;
    EXPECT_EQ(psx_number_u32("18446744073709551617", PSX_NUMBER_WHOLE, &w), 0);
}

}  // namespace
