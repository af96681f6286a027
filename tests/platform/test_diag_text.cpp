// The one bounded text builder: what a piece that does not fit leaves behind
// in each overflow mode, the count of everything formatted, and the limits.
#include <gtest/gtest.h>

#include <string>

#include "platform/diag_text.h"

namespace {

struct OverflowCase {
    DiagTextOverflow mode;
    const char* held;  // after "abc", "defgh", "i" into 8 bytes
    size_t pos;
};

TEST(DiagText, PieceThatDoesNotFitIsDroppedOrCut) {
    const OverflowCase cases[] = {
        {DIAG_TEXT_DROP, "abci", 4},     // the dropped piece leaves room for a later, shorter one
        {DIAG_TEXT_CUT, "abcdefg", 7},  // cut at the end; nothing more fits
    };
    for (const OverflowCase& c : cases) {
        char buf[8];
        DiagText t = diag_text_start(buf, sizeof buf, c.mode);
        diag_text_printf(&t, "%s", "abc");
        EXPECT_EQ(t.full, 0);
        diag_text_printf(&t, "%s", "defgh");
        diag_text_put(&t, "i");
        EXPECT_STREQ(buf, c.held) << c.mode;
        EXPECT_EQ(t.pos, c.pos) << c.mode;
        EXPECT_EQ(t.total, 9u) << c.mode;
        EXPECT_EQ(t.full, 1) << c.mode;
        EXPECT_EQ(diag_text_room(&t), 7 - c.pos) << c.mode;
    }
}

TEST(DiagText, FixedPiecesHexAndCountingWithoutABuffer) {
    char buf[8];
    DiagText t = diag_text_start(buf, sizeof buf, DIAG_TEXT_CUT);
    const uint8_t bytes[] = {0x0A, 0xFF, 0x10, 0x20};
    diag_text_hex(&t, bytes, 4);  // two digits per byte; the fourth no longer fits
    EXPECT_STREQ(buf, "0aff10");
    EXPECT_EQ(t.total, 8u);
    diag_text_put(&t, "xyz");
    EXPECT_STREQ(buf, "0aff10x");
    EXPECT_EQ(t.total, 11u);

    DiagText none = diag_text_start(nullptr, 100, DIAG_TEXT_CUT);
    diag_text_printf(&none, "%d-%s", 42, "long enough");
    diag_text_put(&none, "!");
    EXPECT_EQ(none.pos, 0u);
    EXPECT_EQ(none.total, 15u);
    EXPECT_EQ(diag_text_room(&none), 0u);
}

TEST(DiagText, AppendToAGrowingStringCutsOnePieceAt1023) {
    std::string out = "x";
    diag_text_append(&out, "[%d]", 7);
    EXPECT_EQ(out, "x[7]");
    diag_text_append(&out, "%s", std::string(2000, 'a').c_str());
    EXPECT_EQ(out.size(), 4u + 1023u);
}

}  // namespace
