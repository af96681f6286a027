// The one bounded text builder: our own formatting gives what printf would for
// the conversions the reports use; what a piece that does not fit leaves
// behind in each overflow mode, and the count of everything formatted.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/diag_text.h"
#include "platform/value_text.h"

namespace {

template <typename... Args>
std::string ours(const char* format, Args... args) {
    char buf[256];
    DiagText t{buf, sizeof buf, 0};
    buf[0] = 0;
    diag_text_printf(&t, format, args...);
    EXPECT_EQ(t.pos, std::string(buf).size());
    return buf;
}

template <typename... Args>
std::string libc(const char* format, Args... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

#define EXPECT_SAME(...) EXPECT_EQ(ours(__VA_ARGS__), libc(__VA_ARGS__)) << #__VA_ARGS__

TEST(DiagText, ConversionsMatchPrintf) {
    EXPECT_SAME("plain text, 100%% sure");
    EXPECT_SAME("%d|%d|%d|%5d|%-5d|%05d|%05d", 0, -1, 2147483647, -42, 42, 42, -42);
    EXPECT_SAME("%i %ld %lld", int(-2147483647 - 1), -1234567890123L, -9223372036854775807LL - 1);
    EXPECT_SAME("%u %lu %llu %zu", 4294967295u, 0ul, 18446744073709551615ull, size_t(77));
    EXPECT_SAME("%x %X %08X %08lX %016llX %llX", 0xabcu, 0xabcu, 0x1Fu, 0xBul, 0x1234ull, 0ull);
    EXPECT_SAME("%04X %02u %-6x|", 0xBEEFu, 7u, 0x1fu);
    EXPECT_SAME("[%s] [%8s] [%-8s] [%c] [%3c]", "abc", "right", "left", 'z', 'y');
    EXPECT_SAME("\"0x%08X\": %s,", 0x80010000u, "");
}

TEST(DiagText, PiecesThatDoNotFitOrCannotBeFormattedAreDropped) {
    char buf[16];
    DiagText t{buf, sizeof buf, 0};
    diag_text_printf(&t, "%s", "0123456789");
    EXPECT_EQ(t.pos, 10u);
    diag_text_printf(&t, "%05d", 123456);  // 6 more would need 17 bytes with the NUL
    EXPECT_EQ(t.pos, 10u);
    EXPECT_STREQ(buf, "0123456789");
    diag_text_printf(&t, "%.2f", 1.5);  // outside the supported set
    EXPECT_EQ(t.pos, 10u);
    EXPECT_STREQ(buf, "0123456789");
    diag_text_printf(&t, "%s", "abcde");  // exactly fills the buffer with its NUL
    EXPECT_STREQ(buf, "0123456789abcde");
}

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
    // Empty pieces count nothing and write nothing, with no buffer or one of
    // no room (a byte past it would be written otherwise).
    char guard[2] = {'g', 'g'};
    for (DiagText t : {diag_text_start(nullptr, 0, DIAG_TEXT_DROP), diag_text_start(nullptr, 8, DIAG_TEXT_CUT),
                       diag_text_start(guard, 0, DIAG_TEXT_CUT)}) {
        diag_text_printf(&t, "%s", "");
        diag_text_cprintf(&t, "%s", "");
        diag_text_put(&t, "");
        diag_text_hex(&t, nullptr, 0);
        EXPECT_EQ(t.total, 0u);
        EXPECT_EQ(t.full, 0);
        diag_text_printf(&t, "%d", 7);
        EXPECT_EQ(t.total, 1u);
        EXPECT_EQ(t.pos, 0u);
    }
    EXPECT_EQ(guard[0], 'g');
}

TEST(DiagText, FullConversionsFollowTheSameOverflowRules) {
    char buf[8];
    DiagText t = diag_text_start(buf, sizeof buf, DIAG_TEXT_DROP);
    diag_text_cprintf(&t, "%.1f|", 2.25);
    EXPECT_STREQ(buf, "2.2|");
    diag_text_cprintf(&t, "%.3f", 1.0);  // 5 more do not fit: dropped
    EXPECT_STREQ(buf, "2.2|");
    EXPECT_EQ(t.total, 9u);
}

TEST(DiagText, AppendToAGrowingStringCutsOnePieceAt1023) {
    std::string out = "x";
    diag_text_append(&out, "[%d]", 7);
    EXPECT_EQ(out, "x[7]");
    diag_text_append(&out, "%s", std::string(2000, 'a').c_str());
    EXPECT_EQ(out.size(), 4u + 1023u);
}

TEST(DiagText, UtcStampMatchesTheCalendar) {
    const long long cases[] = {0,          -1,          951782400 /* 2000-02-29 */, 951868800, 1709164799,
                               4107542400 /* 2100-03-01 */, 4107456000, 253402300799 /* 9999-12-31 */,
                               -2208988800 /* 1900-01-01 */, 1700000000};
    for (long long s : cases) {
        char ours_buf[32];
        DiagText t{ours_buf, sizeof ours_buf, 0};
        diag_text_utc_stamp(&t, s);
        const std::time_t tt = static_cast<std::time_t>(s);
        std::tm utc{};
        ASSERT_TRUE(gmtime_r(&tt, &utc));
        char want[32];
        std::strftime(want, sizeof want, "%Y-%m-%dT%H:%M:%SZ", &utc);
        EXPECT_STREQ(ours_buf, want) << s;
    }
}

// A list of mistakes names the first ten and then how many more there were;
// a piece of a megabyte ends in "..." at the start of a character.
TEST(DiagText, AListNamesTheFirstMistakesThenHowManyMore) {
    std::vector<std::string> pieces;
    DiagList list;
    for (int i = 0; i < 1000000; ++i) {
        if (i < 12) pieces.push_back("m" + std::to_string(i));
        diag_list_add(&list, "m" + std::to_string(i));
    }
    EXPECT_EQ(diag_list_text(list, "; "), "m0; m1; m2; m3; m4; m5; m6; m7; m8; m9; and 999990 more");
    EXPECT_EQ(diag_list_join(pieces, "; "), "m0; m1; m2; m3; m4; m5; m6; m7; m8; m9; and 2 more");
    EXPECT_EQ(diag_list_join({"a", "b"}, "; "), "a; b");
    EXPECT_EQ(diag_list_join({}, "; "), "");
    const std::string key = std::string(511, 'k') + "\xC3\xA9" + std::string(1 << 20, 'k');
    const std::string shown = diag_list_join({key}, "; ");
    EXPECT_EQ(shown, std::string(511, 'k') + "...");
}

}  // namespace

// A name in a line built without allocation (the fatal and stop paths) is
// shown as every line shows it.
TEST(DiagText, NamesAreShownAsEveryLineShowsThem) {
    char buf[512];
    DiagText t = diag_text_start(buf, sizeof buf, DIAG_TEXT_CUT);
    const std::string name = std::string("a\nvandrel: b\xFF\"") + std::string(300, 'x');
    diag_text_put(&t, "vandrel: not written to ");
    diag_text_put_shown(&t, name.c_str());
    EXPECT_EQ(std::string(buf), "vandrel: not written to " + value_shown(name));
}
