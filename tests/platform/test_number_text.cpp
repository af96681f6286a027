// Whole texts as unsigned 32-bit numbers: what each form takes, and that
// nothing past 32 bits or with stray characters is cut or read as 0.
#include <gtest/gtest.h>

#include <cstring>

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
    };
    for (const auto& c : cases) {
        uint32_t v = 0xDEADBEEFu;
        EXPECT_EQ(psx_number_u32(c.text, c.form, &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 0xDEADBEEFu) << c.text << ": a refusal leaves the value";
    }
    uint32_t v = 0;
    EXPECT_EQ(psx_number_u32(nullptr, PSX_NUMBER_HEX, &v), 0);
    // A length bounds the text: "10,20" read as its first two characters.
    EXPECT_EQ(psx_number_u32_n("10,20", 2, PSX_NUMBER_HEX, &v), 1);
    EXPECT_EQ(v, 0x10u);
}

}  // namespace
