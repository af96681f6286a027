// Capture and replacement through the dispatch hook, on a small RAM fixture:
// the text the guest passes in a0..a3, the scratch copy below the stack, and
// the periodic in-place passes.
#include <cstdlib>

#include "core/dirty_ram.h"
#include "tests/xlate/xlate_fixture.h"
#include "xlate/sjis.h"
#include "xlate/text_xlate_hash.h"
#include "xlate/text_xlate_state.h"

using namespace Vandrel;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t k_text = 0x80010000;  // the guest's own copy of the text
constexpr uint32_t k_sp = 0x801FFF00;
constexpr uint32_t k_scratch = 0x801FF600;  // (k_sp - 2304) & ~7
constexpr uint32_t k_fn = 0x80020000;

Bytes with(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

class DispatchTest : public XlateTest {
protected:
    void SetUp() override {
        XlateTest::SetUp();
        m_ctx.gpr[29] = k_sp;
        m_ctx.gpr[31] = 0x80030000;
    }
    void translate(const std::string& src_hex, const std::string& text, const std::string& extra = "") {
        write_table("t.toml", "[[entry]]\nsrc_hex = \"" + src_hex + "\"\nen = \"" + text + "\"\n" + extra);
        load();
    }
    void dispatch(uint32_t a0, uint32_t a1 = 0, uint32_t target = k_fn) {
        m_ctx.gpr[4] = a0;
        m_ctx.gpr[5] = a1;
        text_xlate_on_dispatch(&m_ctx, target);
    }
    CPUState m_ctx{};
};

class DispatchAllowNulEnv : public DispatchTest {};

TEST_F(DispatchTest, WritesTheTranslationBelowTheStack) {
    translate(k_aiue_hex, "Hi!");
    poke(k_text, with(k_aiue, {0x00}));
    dispatch(k_text);
    EXPECT_EQ(m_ctx.gpr[4], k_scratch);
    EXPECT_EQ(peek(k_scratch, 7), (Bytes{0x82, 0x67, 0x82, 0x89, 0x81, 0x49, 0x00}));
    EXPECT_EQ(peek(k_text, 8), k_aiue);  // the game's own text stays
    EXPECT_EQ(g_hits, 1u);
    EXPECT_EQ(m_ctx.gpr[5], 0u);
}

TEST_F(DispatchTest, TerminatorFollowsTheRecordUnlessTheEntryNamesOne) {
    struct Case {
        const char* term;  // the entry's
        Bytes record_end;
        Bytes written_end;
    };
    const Case cases[] = {
        {"nul", {0x00}, {0x00}},
        {"nul", {0xFF, 0xFF}, {0xFF, 0xFF}},
        {"ffff", {0x00}, {0xFF, 0xFF}},
        {"none", {0xFF, 0xFF}, {0x00}},
    };
    for (const Case& c : cases) {
        SetUp();
        translate(k_aiue_hex, "A", std::string("term = \"") + c.term + "\"\n");
        poke(k_text, with(k_aiue, c.record_end));
        dispatch(k_text);
        ASSERT_EQ(m_ctx.gpr[4], k_scratch) << c.term;
        EXPECT_EQ(peek(k_scratch, 2 + c.written_end.size()), with({0x82, 0x60}, c.written_end)) << c.term;
    }
}

TEST_F(DispatchTest, LineFeedsFollowTheMode) {
    translate(k_aiue_hex, "A\\nB\\f\\r");
    poke(k_text, with(k_aiue, {0xFF, 0xFF}));
    dispatch(k_text);
    EXPECT_EQ(peek(k_scratch, 14), (Bytes{0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0x30, 0xFC, 0x10, 0xFC, 0xFF, 0xFF, 0, 0}));

    poke(k_text, with(k_aiue, {0x00}));
    dispatch(k_text);
    EXPECT_EQ(peek(m_ctx.gpr[4], 9), (Bytes{0x82, 0x60, 0x82, 0x61, 0x30, 0xFC, 0x10, 0xFC, 0x00}));
}

TEST_F(DispatchTest, RefusesWhatDoesNotFit) {
    translate(k_aiue_hex, std::string(257, 'x'));  // 514 bytes
    poke(k_text, with(k_aiue, {0x00}));
    dispatch(k_text);
    EXPECT_EQ(m_ctx.gpr[4], k_text);
    EXPECT_EQ(g_hits, 0u);

    SetUp();
    translate(k_aiue_hex, std::string(256, 'x'));  // 512 bytes is the most
    poke(k_text, with(k_aiue, {0x00}));
    dispatch(k_text);
    EXPECT_EQ(m_ctx.gpr[4], k_scratch);
}

TEST_F(DispatchTest, LowStackReplacesNothingButStillCaptures) {
    g_capture_on = true;
    translate(k_aiue_hex, "Hi");
    poke(k_text, with(k_aiue, {0x00}));
    m_ctx.gpr[29] = 0x80000F00;
    dispatch(k_text);
    EXPECT_EQ(m_ctx.gpr[4], k_text);
    EXPECT_EQ(g_hits, 0u);
    ASSERT_EQ(g_inv.size(), 1u);
    const CapturedRecord& r = g_inv.begin()->second;
    EXPECT_EQ(g_inv.begin()->first, xlate_text_hash(k_aiue.data(), k_aiue.size()));
    EXPECT_EQ(r.addr, k_text);
    EXPECT_EQ(r.pc, k_fn);
    EXPECT_EQ(r.ra, 0x80030000u);
    EXPECT_EQ(r.len, 8u);
    EXPECT_EQ(r.term, 1u);
    EXPECT_TRUE(r.xl);
    EXPECT_EQ(Bytes(r.sample, r.sample + r.sample_len), k_aiue);
}

TEST_F(DispatchTest, SkipsPointersIntoItsOwnTranslations) {
    translate(k_aiue_hex, "Hi");
    poke(k_text, with(k_aiue, {0x00}));
    dispatch(k_text);
    ASSERT_EQ(m_ctx.gpr[4], k_scratch);
    // The same text copied into the scratch area 100 bytes further on is left
    // alone; 516 bytes on it is the guest's again.
    poke(k_scratch + 100, with(k_aiue, {0x00}));
    dispatch(k_scratch + 100);
    EXPECT_EQ(m_ctx.gpr[4], k_scratch + 100);
    m_ctx.gpr[29] = 0x801FE000;
    poke(k_scratch + 516, with(k_aiue, {0x00}));
    dispatch(k_scratch + 516);
    EXPECT_EQ(m_ctx.gpr[4], (0x801FE000u - 2304) & ~7u);
    EXPECT_EQ(g_hits, 2u);
}

TEST_F(DispatchTest, TwoRegistersReplacedInOneCallKeepTheirOwnTexts) {
    write_table("t.toml", std::string("[[entry]]\nsrc_hex = \"") + k_aiue_hex +
                              "\"\nen = \"One\"\n[[entry]]\nsrc_hex = \"82a682a4\"\nen = \"Two\"\n");
    load();
    poke(k_text, with(k_aiue, {0x00}));
    poke(k_text + 0x100, {0x82, 0xA6, 0x82, 0xA4, 0x00});
    dispatch(k_text, k_text + 0x100);
    EXPECT_EQ(m_ctx.gpr[4], k_scratch);
    EXPECT_NE(m_ctx.gpr[5], k_scratch);
    EXPECT_EQ(peek(m_ctx.gpr[4], 7), (Bytes{0x82, 0x6E, 0x82, 0x8E, 0x82, 0x85, 0x00}));
    EXPECT_EQ(peek(m_ctx.gpr[5], 7), (Bytes{0x82, 0x73, 0x82, 0x97, 0x82, 0x8F, 0x00}));
    EXPECT_EQ(m_ctx.gpr[5] & 7u, 0u);
}

TEST_F(DispatchTest, ControlBytesInANulRecordRefuseTheReplacement) {
    struct Case {
        uint8_t control;
        bool replaced;
    };
    for (const Case& c : {Case{0x1B, false}, Case{0x10, true}, Case{0x0A, true}}) {
        SetUp();
        const Bytes record = {0x82, 0xA0, c.control, 0x82, 0xA2, 0x82, 0xA4};
        translate("82a0" + std::string(c.control == 0x1B ? "1b" : c.control == 0x10 ? "10" : "0a") + "82a282a4", "X");
        poke(k_text, with(record, {0x00}));
        dispatch(k_text);
        EXPECT_EQ(m_ctx.gpr[4] == k_scratch, c.replaced) << int(c.control);
    }
    // The same byte in a record that ends with 0xFF 0xFF is part of its codes.
    SetUp();
    translate("82a01b82a282a4", "X");
    poke(k_text, {0x82, 0xA0, 0x1B, 0x82, 0xA2, 0x82, 0xA4, 0xFF, 0xFF});
    dispatch(k_text);
    EXPECT_EQ(m_ctx.gpr[4], k_scratch);
}

TEST_F(DispatchAllowNulEnv, LetsControlBytesThrough) {
    translate("82a01b82a282a4", "X");
    poke(k_text, {0x82, 0xA0, 0x1B, 0x82, 0xA2, 0x82, 0xA4, 0x00});
    dispatch(k_text);
    EXPECT_EQ(m_ctx.gpr[4], k_scratch);
}

TEST_F(DispatchTest, InventoriesOnlyStringStartsOfJapaneseText) {
    g_capture_on = true;
    load();  // no tables: capture only
    poke(k_text, with({'Q'}, with(k_aiue, {0x00})));  // preceded by a letter
    poke(k_text + 0x20, with({0xFF, 0xFF}, with(k_aiue, {0x00})));
    poke(k_text + 0x40, with(Bytes(8, 'A'), {0x00}));  // not Japanese
    dispatch(k_text + 1, k_text + 0x40);
    EXPECT_TRUE(g_inv.empty());
    dispatch(k_text + 0x22);
    dispatch(k_text + 0x22, 0, k_fn + 4);
    ASSERT_EQ(g_inv.size(), 1u);
    EXPECT_EQ(g_inv.begin()->second.count, 2u);
    EXPECT_EQ(g_inv.begin()->second.pc, k_fn + 4);
    EXPECT_FALSE(g_inv.begin()->second.xl);
    EXPECT_EQ(g_calls, 3u);
}

TEST_F(DispatchTest, TextPrecededByALetterIsStillReplaced) {
    g_capture_on = true;
    translate(k_aiue_hex, "Hi");
    poke(k_text, with({'Q'}, with(k_aiue, {0x00})));
    dispatch(k_text + 1);
    EXPECT_EQ(m_ctx.gpr[4], k_scratch);
    EXPECT_TRUE(g_inv.empty());
}

TEST_F(DispatchTest, InventoryStopsGrowingAtItsLimit) {
    g_capture_on = true;
    load();
    for (uint64_t i = 0; i < k_xlate_inventory_max; ++i) g_inv[i + 1].count = 1;
    const uint64_t known = 1;
    poke(k_text, with(k_aiue, {0x00}));
    dispatch(k_text);
    EXPECT_EQ(g_inv.size(), k_xlate_inventory_max);
    g_inv.erase(known);
    g_inv[xlate_text_hash(k_aiue.data(), k_aiue.size())].count = 5;
    dispatch(k_text);
    EXPECT_EQ(g_inv[xlate_text_hash(k_aiue.data(), k_aiue.size())].count, 6u);
}

TEST_F(DispatchTest, DoesNothingWithTranslationAndCaptureOff) {
    load();
    poke(k_text, with(k_aiue, {0x00}));
    dispatch(k_text);
    EXPECT_EQ(g_calls, 0u);
    EXPECT_EQ(m_ctx.gpr[4], k_text);
}

// ---- texts patched where they lie ----

TEST_F(DispatchTest, InPlaceMessagesKeepTheirLength) {
    // Ten source bytes: seven characters are cut to five, two are padded with
    // three full-width spaces and keep their NUL at addr + 10.
    const Bytes src = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x82, 0xA8};
    write_table("t.toml", R"(
[[entry]]
src_hex = "82a082a282a482a682a8"
en = "Goodbye"
ram_addr = 0x80010000
[[entry]]
src_hex = "82a082a282a482a682a8"
en = "Go"
ram_addr = 0x80010100
[[entry]]
src_hex = "82a082a282a482a682a8"
en = "A\n"
term = "ffff"
ram_addr = 0x80010200
)");
    load();
    poke(0x80010000, with(src, {0x00, 0x77}));
    poke(0x80010100, with(src, {0x00, 0x77}));
    poke(0x80010200, with(src, {0xFF, 0xFF, 0x77}));
    dispatch(0);
    EXPECT_EQ(peek(0x80010000, 12), (Bytes{0x66, 0x82, 0x8F, 0x82, 0x8F, 0x82, 0x84, 0x82, 0x82, 0x82, 0x00, 0x77}));
    EXPECT_EQ(peek(0x80010100, 12), (Bytes{0x66, 0x82, 0x8F, 0x82, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x00, 0x77}));
    EXPECT_EQ(peek(0x80010200, 13),
              (Bytes{0x60, 0x82, 0xFE, 0xFF, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0xFF, 0xFF, 0x77}));
    EXPECT_EQ(g_msg_inplace_pending, 0);
}

TEST_F(DispatchTest, InPlacePassesWaitForTheirBytesAndRunEvery512Calls) {
    write_table("t.toml", std::string(R"(
[[entry]]
src_hex = "82a082a2"
en = "Hi"
term = "none"
ram_addr = 0x80010000
[[glyph_label]]
addr = 0x80011000
src_hex = "82a082a2"
en = "OK"
width = 6
[[msg_sep]]
addr = 0x80010004
)"));
    load();
    dispatch(0);  // call 0: nothing loaded yet, all pending
    EXPECT_EQ(g_glyph_pending, 1);
    EXPECT_EQ(g_msg_inplace_pending, 1);
    EXPECT_EQ(g_msg_sep_pending, 1);

    poke(0x80010000, {0x82, 0xA0, 0x82, 0xA2, 0x40, 0x81});
    poke(0x80011000, {0x82, 0xA0, 0x82, 0xA2, 0x55, 0x55, 0x55});
    for (int i = 1; i < 512; ++i) dispatch(0);
    EXPECT_EQ(peek(0x80010000, 4), (Bytes{0x82, 0xA0, 0x82, 0xA2}));  // not before call 512
    dispatch(0);
    EXPECT_EQ(peek(0x80010000, 6), (Bytes{0x67, 0x82, 0x89, 0x82, 0xFF, 0xFF}));  // term "none": no padding
    EXPECT_EQ(peek(0x80011000, 7), (Bytes{0x6E, 0x82, 0x6A, 0x82, 0x40, 0x81, 0x55}));
    EXPECT_EQ(g_glyph_pending, 0);
    EXPECT_EQ(g_msg_inplace_pending, 0);
    EXPECT_EQ(g_msg_sep_pending, 0);

    // Patched once per load: the game reloading its text is not patched again.
    poke(0x80011000, {0x82, 0xA0, 0x82, 0xA2});
    for (int i = 0; i < 512; ++i) dispatch(0);
    EXPECT_EQ(peek(0x80011000, 4), (Bytes{0x82, 0xA0, 0x82, 0xA2}));
}

// A state load puts back RAM from before the patches (or from after them), and
// RAM where the scratch translations were no longer holds them.
TEST_F(DispatchTest, AfterAStateLoadTextsArePatchedAgainWhereTheirBytesAre) {
    write_table("t.toml", std::string(R"(
[[entry]]
src_hex = "82a082a2"
en = "Hi"
term = "none"
ram_addr = 0x80010000
[[entry]]
src_hex = ")") + k_aiue_hex + R"("
en = "Hi"
[[glyph_label]]
addr = 0x80011000
src_hex = "82a082a2"
en = "OK"
width = 4
[[glyph_label]]
addr = 0x80012000
src_hex = "82a082a2"
en = "OK"
width = 4
[[msg_sep]]
addr = 0x80010004
)");
    load();
    const Bytes message = {0x82, 0xA0, 0x82, 0xA2, 0x40, 0x81}, label = {0x82, 0xA0, 0x82, 0xA2};
    const Bytes patched_message = {0x67, 0x82, 0x89, 0x82, 0xFF, 0xFF}, patched_label = {0x6E, 0x82, 0x6A, 0x82};
    poke(0x80010000, message);
    poke(0x80011000, label);
    poke(0x80012000, label);
    poke(0x80013000, with(k_aiue, {0x00}));
    dispatch(0x80013000);  // call 0: every text patched, the record replaced at the scratch place
    ASSERT_EQ(peek(0x80010000, 6), patched_message);
    ASSERT_EQ(m_ctx.gpr[4], k_scratch);

    // The restored RAM: the message and the first label as the game loaded
    // them, the second label already patched, and the guest's own text where
    // the scratch translation was.
    poke(0x80010000, message);
    poke(0x80011000, label);
    poke(0x80012000, patched_label);
    poke(k_scratch, with(k_aiue, {0x00}));
    text_xlate_on_state_restored();
    EXPECT_EQ(g_glyph_pending, 2);
    EXPECT_EQ(g_msg_inplace_pending, 1);
    EXPECT_EQ(g_msg_sep_pending, 1);
    dispatch(k_scratch);
    EXPECT_EQ(m_ctx.gpr[4], (k_sp - 2304) & ~7u) << "the guest's text at the old scratch place is read";
    EXPECT_EQ(g_hits, 2u);

    for (int i = 2; i < 512; ++i) dispatch(0);
    EXPECT_EQ(peek(0x80010000, 6), message) << "not before call 512";
    dispatch(0);
    EXPECT_EQ(peek(0x80010000, 6), patched_message);
    EXPECT_EQ(peek(0x80011000, 4), patched_label);
    EXPECT_EQ(peek(0x80012000, 4), patched_label) << "written once, by the game's first patched copy";
    EXPECT_EQ(g_glyph_pending, 1) << "the label already patched in the restored RAM waits for its bytes";
    EXPECT_EQ(g_msg_inplace_pending, 0);
    EXPECT_EQ(g_msg_sep_pending, 0);
}

TEST_F(DispatchTest, PatchedBytesBecomeTheCodeReference) {
    static uint8_t s_image[0x2000];
    std::memset(s_image, 0, sizeof s_image);
    dirty_ram_register_text_image(0x10000, s_image, sizeof s_image);
    write_table("t.toml", "[[glyph_label]]\naddr = 0x80010010\nsrc_hex = \"82a082a2\"\nen = \"OK\"\n");
    load();
    poke(0x80010010, {0x82, 0xA0, 0x82, 0xA2});
    dispatch(0);
    EXPECT_EQ(Bytes(s_image + 0x10, s_image + 0x14), (Bytes{0x6E, 0x82, 0x6A, 0x82}));
}

TEST_F(DispatchTest, PatchesAtTheEndOfRamStayInside) {
    // A label whose width would wrap the 32-bit address space, and a message
    // ending on the last byte of the RAM window.
    write_table("t.toml", R"(
[[glyph_label]]
addr = 0x80010000
src_hex = "82a082a2"
en = "OK"
width = 0xFFFFFFFF
[[entry]]
src_hex = "82a082a2"
en = "Hi"
ram_addr = 0x807FFFFC
)");
    load();
    poke(0x80010000, {0x82, 0xA0, 0x82, 0xA2});
    poke(0x807FFFFC, {0x82, 0xA0, 0x82, 0xA2});
    dispatch(0);
    EXPECT_EQ(peek(0x80010000, 4), (Bytes{0x82, 0xA0, 0x82, 0xA2}));
    EXPECT_EQ(g_glyph_pending, 1);
    EXPECT_EQ(peek(0x807FFFFC, 4), (Bytes{0x67, 0x82, 0x89, 0x82}));
    EXPECT_EQ(g_msg_inplace_pending, 0);
}

// A state saved under another language brings that language's texts in RAM:
// the load puts their source back, which the current language (if any)
// patches again; the current language's own form stays as it is.
TEST_F(DispatchTest, AStateOfAnotherLanguageGetsItsTextsSourceBack) {
    write_table("t.toml", R"(
[[entry]]
src_hex = "82a082a282a482a6"
en = "Hi"
fr = "Oui"
ram_addr = 0x80010000
[[glyph_label]]
addr = 0x80011000
src_hex = "82a082a2"
en = "OK"
fr = "NO"
width = 4
[[msg_sep]]
addr = 0x80010006
)");
    const Bytes message = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6}, label = {0x82, 0xA0, 0x82, 0xA2};
    // The forms each language writes.
    const auto label_in = [](const std::string& lang) {
        Bytes form;
        sj_label_form(lang == "fr" ? "NO" : "OK", 4, form);
        return form;
    };
    // "Hi" leaves two full-width spaces, the second of which the separator splits.
    const auto message_in = [](const std::string& lang) {
        Bytes form = inplace_form(lang == "fr" ? "Oui" : "Hi", 8, TERM_NUL);
        if (form[6] == 0x40 && form[7] == 0x81) form[6] = form[7] = 0xFF;
        return form;
    };
    const struct {
        const char *lang, *saved;
        bool put_back;
    } cases[] = {{"en", "fr", true}, {"off", "en", true}, {"fr", "en", true}, {"en", "en", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " loading " + c.saved);
        load(c.lang);
        poke(0x80010000, message_in(c.saved));
        poke(0x80011000, label_in(c.saved));
        text_xlate_on_state_restored();
        EXPECT_EQ(peek(0x80010000, 8), c.put_back ? message : message_in(c.saved));
        EXPECT_EQ(peek(0x80011000, 4), c.put_back ? label : label_in(c.saved));
        if (std::string(c.lang) == "off") continue;
        for (int i = 0; i < 513; ++i) dispatch(0);
        EXPECT_EQ(peek(0x80010000, 8), message_in(c.lang)) << "patched again in the current language";
        EXPECT_EQ(peek(0x80011000, 4), label_in(c.lang));
    }
}
