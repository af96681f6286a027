// Shift-JIS records, the inventory filter, the three written forms, the text
// hash and the hexadecimal fields of the tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xlate/sjis.h"
#include "xlate/text_xlate_hash.h"
#include "xlate/text_xlate_state.h"

using Bytes = std::vector<uint8_t>;

namespace {

// All zero at the start, so bytes put without a terminator are followed by zeros. put() masks the
// address to 21 bits but does not wrap, so the bytes must fit before offset 0x200000.
struct Ram {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x200000, 0);
    void put(uint32_t address, const Bytes& b) { std::memcpy(&bytes[address & 0x1FFFFF], b.data(), b.size()); }
};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes transcode(const std::string& s) {
    Bytes out;
    sj_transcode(s, out);
    return out;
}

}  // namespace

// The length leaves out the terminator, which counts 1 for a NUL and 2 for FF FF. Three bytes make
// a record and two do not, be they letters or one kana. In the last case 0x20 cannot be a trail
// byte, so 0x82 stays as a byte of its own and the record runs on to length 4.
TEST(SjisRecord, ReadsRecordsAndTheirTerminators) {
    struct Case {
        const char* name;
        Bytes ram;
        bool ok;
        uint32_t len, term;
    };
    const Case cases[] = {
        {"two kana then NUL", {0x82, 0xA0, 0x82, 0xA2, 0x00}, true, 4, 1},
        {"one kana is too short", {0x82, 0xA0, 0x00}, false, 0, 0},
        {"ABC then FF FF", cat(text("ABC"), {0xFF, 0xFF}), true, 3, 2},
        {"AB is too short", cat(text("AB"), {0x00}), false, 0, 0},
        {"ABC then NUL", cat(text("ABC"), {0x00}), true, 3, 1},
        {"a lone FF stays inside", cat(text("AB"), {0xFF, 0x43, 0x00}), true, 4, 1},
        {"line feed kept, not counted", cat(text("AB\nC"), {0x00}), true, 4, 1},
        {"starts with a line feed", cat(text("\nABC"), {0x00}), false, 0, 0},
        {"starts with 0x80", {0x80, 0x41, 0x42, 0x43, 0x00}, false, 0, 0},
        {"lead byte without trail", {0x41, 0x82, 0x20, 0x42, 0x00}, true, 4, 1},
    };
    for (const Case& c : cases) {
        Ram ram;
        ram.put(0x1000, c.ram);
        uint8_t buf[k_sj_record_buffer];
        uint32_t len = 0, term = 0;
        const bool ok = sj_read_record(ram.bytes.data(), 0x80001000, buf, &len, &term);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (!ok || !c.ok) continue;
        EXPECT_EQ(len, c.len) << c.name;
        EXPECT_EQ(term, c.term) << c.name;
        EXPECT_EQ(Bytes(buf, buf + len), Bytes(c.ram.begin(), c.ram.begin() + len)) << c.name;
    }
}

TEST(SjisRecord, LimitsARecordTo511Bytes) {
    uint8_t buf[k_sj_record_buffer];
    uint32_t len = 0, term = 0;
    Ram ram;
    ram.put(0x2000, Bytes(600, 'x'));
    EXPECT_FALSE(sj_read_record(ram.bytes.data(), 0x80002000, buf, &len, &term));

    ram.bytes[0x2000 + 511] = 0;
    ASSERT_TRUE(sj_read_record(ram.bytes.data(), 0x80002000, buf, &len, &term));
    EXPECT_EQ(len, 511u);

    // A double-byte character that would end at offset 512 has no room left for a terminator.
    Ram pairs;
    // The letters fill offsets 0 to 509 and the kana takes 510 and 511, which would make a record
    // of 512 bytes with its NUL at offset 512.
    pairs.put(0x3000, Bytes(510, 'x'));
    pairs.put(0x3000 + 510, {0x82, 0xA0, 0x00});
    EXPECT_FALSE(sj_read_record(pairs.bytes.data(), 0x80003000, buf, &len, &term));
}

TEST(SjisRecord, RamEdgesAndMirrors) {
    uint8_t buf[k_sj_record_buffer];
    uint32_t len = 0, term = 0;
    Ram ram;
    ram.put(0x10, cat(text("ABC"), {0x00}));
    // KSEG1 and a 2 MiB mirror read the same bytes.
    EXPECT_TRUE(sj_read_record(ram.bytes.data(), 0xA0000010, buf, &len, &term));
    EXPECT_TRUE(sj_read_record(ram.bytes.data(), 0x80600010, buf, &len, &term));
    // Outside the RAM window: the scratchpad and the BIOS ROM are not text.
    EXPECT_FALSE(sj_read_record(ram.bytes.data(), 0x1F800010, buf, &len, &term));
    // Masked to 21 bits, this address and the one before it both give 0x10, where ABC lies, so a
    // reader that masked without checking the range would accept them.
    EXPECT_FALSE(sj_read_record(ram.bytes.data(), 0xBFC00010, buf, &len, &term));
    // The end of the RAM window ends a record as a NUL would.
    ram.put(0x1FFFFD, text("XYZ"));
    // The letters fill the last three bytes of the last mirror, so term 1 is reported although no
    // zero byte follows inside the window.
    ASSERT_TRUE(sj_read_record(ram.bytes.data(), 0x807FFFFD, buf, &len, &term));
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(term, 1u);
}

// Four of the twelve bytes in mixed are kana, a third. The last two texts share their katakana and
// differ in the kanji after it: EB 40 and EB 41 are refused, 88 9F and E0 40 are kept, so half a
// text in kana is not enough by itself.
TEST(SjisCapture, KeepsJapaneseTextOnly) {
    const Bytes hiragana = {0x82, 0xA0, 0x82, 0xA2};
    EXPECT_TRUE(sj_capture_worthy(hiragana.data(), hiragana.size()));
    const Bytes mixed = cat(hiragana, text("ABCDEFGH"));
    EXPECT_FALSE(sj_capture_worthy(mixed.data(), mixed.size()));  // common bytes below half
    const Bytes short_text = {0x82, 0xA0, 0x82};
    EXPECT_FALSE(sj_capture_worthy(short_text.data(), short_text.size()));
    const Bytes one_kana = {0x82, 0xA0, 0x88, 0x9F};  // one kana, one kanji
    EXPECT_FALSE(sj_capture_worthy(one_kana.data(), one_kana.size()));
    const Bytes rare = {0x83, 0x41, 0x83, 0x42, 0xEB, 0x40, 0xEB, 0x41};  // half of it uncommon kanji
    EXPECT_FALSE(sj_capture_worthy(rare.data(), rare.size()));
    const Bytes katakana_kanji = {0x83, 0x41, 0x83, 0x42, 0x88, 0x9F, 0xE0, 0x40};
    EXPECT_TRUE(sj_capture_worthy(katakana_kanji.data(), katakana_kanji.size()));
}

// Letters and digits count up from a base code: H is seven after A (82 60), giving 82 67, and 9 is
// nine after 0 (82 4F), giving 82 58. A character without a mapping becomes one full-width space,
// 81 40, but a four-byte sequence gives one for each of its bytes.
TEST(SjisTranscode, MapsCharactersToFullWidthCodes) {
    struct Case {
        const char* in;
        Bytes out;
    };
    const Case cases[] = {
        {"Hi!", {0x82, 0x67, 0x82, 0x89, 0x81, 0x49}},
        {"a b", {0x82, 0x81, 0x81, 0x40, 0x82, 0x82}},
        {"09Zz", {0x82, 0x4F, 0x82, 0x58, 0x82, 0x79, 0x82, 0x9A}},
        {"#", {0x81, 0x40}},
        {"\xC3\xA9", {0x81, 0x40}},                      // e with accent: unmapped
        {"\xEF\xBC\xA1", {0x82, 0x60}},                  // full-width A folds to A
        {"\xE3\x81\x82", {0x81, 0x40}},                  // hiragana: unmapped
        {"A\nB\x0C\r", {0x82, 0x60, 0x0A, 0x82, 0x61, 0x0C, 0x0D}},
        {"\xC3", {0x81, 0x40}},                          // cut short
        {"\x80", {0x81, 0x40}},                          // stray continuation byte
        {"\xF0\x9F\x98\x80", {0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40}},  // 4 bytes: 4 spaces
        {"@[]_", {0x81, 0x97, 0x81, 0x6D, 0x81, 0x6E, 0x81, 0x51}},
    };
    for (const Case& c : cases) EXPECT_EQ(transcode(c.in), c.out) << c.in;
}

TEST(SjisForms, InPlaceAndLabelFormsPutTheTrailByteFirst) {
    Bytes inplace;
    sj_inplace_form("A\n\x0C\r", inplace);
    EXPECT_EQ(inplace, (Bytes{0x60, 0x82, 0xFE, 0xFF, 0x30, 0xFC, 0x10, 0xFC}));

    struct Case {
        const char* in;
        uint32_t width;
        Bytes out;
    };
    // The width counts bytes, and an odd last byte goes unused: width 7 holds AB and one space (40
    // 81), width 5 holds two of the four letters, and width 1 holds nothing.
    const Case labels[] = {
        {"AB", 7, {0x60, 0x82, 0x61, 0x82, 0x40, 0x81}},
        {"ABCD", 5, {0x60, 0x82, 0x61, 0x82}},  // cut at the usable width
        {"A\n", 4, {0x60, 0x82, 0x40, 0x81}},   // a control is a space here
        {"A", 1, {}},
    };
    for (const Case& c : labels) {
        Bytes out;
        sj_label_form(c.in, c.width, out);
        EXPECT_EQ(out, c.out) << c.in << " width " << c.width;
    }
}

// The SjisTranscode test expects the lead byte first from the same call, so the order must be
// switched from outside before this test runs; it sets nothing itself. The line feed stays a
// single byte.
TEST(SjisLittleEndianEnv, DispatchFormPutsTheTrailByteFirst) {
    EXPECT_EQ(transcode("Hi!\n"), (Bytes{0x67, 0x82, 0x89, 0x82, 0x49, 0x81, 0x0A}));
}

TEST(XlateHash, UsesItsOwnStartValue) {
    EXPECT_EQ(xlate_text_hash(nullptr, 0), 0x14650FB0739D0383ull);
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(xlate_text_hash(abc, 3), 0xE16801510DB89EFDull);
}

TEST(XlateHex, DecodesPairsAndRejectsAnythingElse) {
    using Vandrel::hex_to_bytes;
    using Vandrel::hex_to_halfwords;
    // Digits of either case are read, and one bad character or an odd digit empties the whole
    // result instead of keeping the bytes before it.
    EXPECT_EQ(hex_to_bytes("82a0FF"), (Bytes{0x82, 0xA0, 0xFF}));
    EXPECT_TRUE(hex_to_bytes("826").empty());  // a byte cut in half
    EXPECT_TRUE(hex_to_bytes("82 a0").empty());
    EXPECT_TRUE(hex_to_bytes("0x82").empty());
    // Halfwords are low byte first, so 34 12 reads as 0x1234. Three bytes give nothing, just as
    // empty text does.
    EXPECT_EQ(hex_to_halfwords("34120080"), (std::vector<uint16_t>{0x1234, 0x8000}));
    EXPECT_TRUE(hex_to_halfwords("341200").empty());
    EXPECT_TRUE(hex_to_halfwords("").empty());
}
