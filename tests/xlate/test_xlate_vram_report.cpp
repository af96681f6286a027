// VRAM patches applied after CPU-to-VRAM uploads through the GPU, and the
// JSON report of the debug command.
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "tests/testkit/recording_backend.h"
#include "tests/xlate/xlate_fixture.h"
#include "xlate/text_xlate_hash.h"

using namespace Vandrel;

namespace {

// The picture every test upload carries: a distinct value per pixel.
uint16_t picture(int x, int y) { return static_cast<uint16_t>(0x100 + x + 64 * (y & 63)); }

std::string halfword_hex(int x, int y, int w, int h, uint16_t (*f)(int, int)) {
    std::string s;
    char b[8];
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const uint16_t v = f(x + j, y + i);
            std::snprintf(b, sizeof b, "%02x%02x", v & 0xFF, v >> 8);
            s += b;
        }
    return s;
}

uint16_t replacement(int x, int y) { return static_cast<uint16_t>(0x7000 + x + 16 * y); }

// A 2 x 2 patch at (16, 16) expecting the test picture.
std::string patch_table(int x = 16, int y = 16) {
    return "[[vram_patch]]\nx = " + std::to_string(x) + "\ny = " + std::to_string(y) + "\nw = 2\nh = 2\nsrc_hex = \"" +
           halfword_hex(x, y, 2, 2, picture) + "\"\nen_hex = \"" + halfword_hex(x, y, 2, 2, replacement) + "\"\n";
}

}  // namespace

class VramReportTest : public XlateTest {
protected:
    void SetUp() override {
        XlateTest::SetUp();
        gr_use_table(recording_backend());
        gpu_init();
    }
    void TearDown() override { gr_use_table(nullptr); }

    // Uploads the test picture into the rectangle through GP0 0xA0.
    static void upload(int x, int y, int w, int h) {
        gpu_write_gp0(0xA0000000);
        gpu_write_gp0(static_cast<uint32_t>(y << 16 | x));
        gpu_write_gp0(static_cast<uint32_t>(h << 16 | w));
        for (int i = 0; i < w * h; i += 2) {
            const int q = i + 1;
            const uint32_t lo = picture(x + i % w, y + i / w);
            const uint32_t hi = q < w * h ? picture(x + q % w, y + q / w) : 0;
            gpu_write_gp0(hi << 16 | lo);
        }
    }
    static bool patched_at(int x, int y) {
        return gr_vram_read(x, y) == replacement(x, y) && gr_vram_read(x + 1, y + 1) == replacement(x + 1, y + 1);
    }
};

TEST_F(VramReportTest, UploadRepaintsPatchesWhollyInsideIt) {
    write_table("v.toml", patch_table());
    load();
    upload(20, 0, 44, 64);  // begins right of the patch: not applied
    EXPECT_FALSE(patched_at(16, 16));
    upload(0, 0, 64, 64);
    EXPECT_TRUE(patched_at(16, 16));
    EXPECT_EQ(gr_vram_read(18, 16), picture(18, 16));
    EXPECT_EQ(g_vram_patches[0].applied, 1u);

    // VRAM now holds the replacement: the same rectangle again writes nothing.
    text_xlate_vram_upload(0, 0, 64, 64);
    EXPECT_EQ(g_vram_patches[0].applied, 1u);
    // Another picture in the same place leaves the area alone.
    gr_vram_write(16, 16, 0);
    text_xlate_vram_upload(0, 0, 64, 64);
    EXPECT_EQ(g_vram_patches[0].applied, 1u);
}

TEST_F(VramReportTest, EdgesOfTheUploadCount) {
    write_table("v.toml", patch_table());
    load();
    upload(16, 16, 2, 2);  // exactly the patch
    EXPECT_TRUE(patched_at(16, 16));
    write_table("v.toml", patch_table(1022, 510));
    load();
    upload(1000, 500, 24, 12);  // reaches the last column and row of VRAM
    EXPECT_TRUE(patched_at(1022, 510));
}

TEST_F(VramReportTest, VpatchRepaintsWhereverThePictureIs) {
    write_table("v.toml", patch_table() + patch_table(100, 100));
    load();
    for (int y = 16; y < 18; ++y)
        for (int x = 16; x < 18; ++x) gr_vram_write(x, y, picture(x, y));
    EXPECT_EQ(report("vpatch"), "{\"applied_now\":1,\"patches\":[{\"x\":16,\"y\":16,\"w\":2,\"h\":2,\"applied\":1},"
                                "{\"x\":100,\"y\":100,\"w\":2,\"h\":2,\"applied\":0}]}");
    EXPECT_TRUE(patched_at(16, 16));
    EXPECT_EQ(report("vpatch").substr(0, 16), "{\"applied_now\":0");

    load("jp");  // translation off: nothing loaded, nothing written
    EXPECT_EQ(report("vpatch"), "{\"applied_now\":0,\"patches\":[]}");
}

TEST_F(VramReportTest, StatsCountEverything) {
    write_table("t.toml", patch_table() + std::string(R"(
[[entry]]
src_hex = "82a082a2"
en = "Hi"
ram_addr = 0x80010000
[[glyph_label]]
addr = 0x80011000
src_hex = "82a082a2"
en = "OK"
[[glyph_label]]
addr = 0x80012000
src_hex = "82a082a2"
en = "No"
)"));
    g_capture_on = true;
    load();
    poke(0x80010000, {0x82, 0xA0, 0x82, 0xA2, 0x00});
    poke(0x80011000, {0x82, 0xA0, 0x82, 0xA2});
    CPUState ctx{};
    ctx.gpr[29] = 0x801FFF00;
    ctx.gpr[4] = 0x80010000;
    text_xlate_on_dispatch(&ctx, 0x80020000);  // labels and message first, then a0 (now "Hi" in place)
    upload(0, 0, 64, 64);
    EXPECT_EQ(report(nullptr),
              "{\"lang\":\"en\",\"apply\":true,\"capture\":true,\"table_entries\":1,\"distinct_captured\":0,\"calls\":1,"
              "\"hits\":0,\"glyph_labels\":2,\"glyph_patched\":1,\"glyph_pending\":1,\"vram_patches\":1,"
              "\"vram_applied\":1,\"msg_inplace\":1,\"msg_inplace_patched\":1,\"msg_inplace_pending\":0}");
    EXPECT_EQ(report("stats"), report(nullptr));
}

TEST_F(VramReportTest, GlyphListing) {
    write_table("t.toml", R"(
[[glyph_label]]
addr = 0x8001A0B0
src_hex = "82a082a2"
de = "Los \"Go\""
width = 6
)");
    load("de");
    EXPECT_EQ(report("glyph"), "[{\"addr\":\"8001a0b0\",\"width\":6,\"patched\":false,\"en\":\"Los \\\"Go\\\"\"}]");
}

TEST_F(VramReportTest, RecordListings) {
    write_table("t.toml", std::string("[[entry]]\nsrc_hex = \"") + k_aiue_hex + "\"\nen = \"Hi\"\nterm = \"ffff\"\n");
    load();
    const uint64_t known = xlate_text_hash(k_aiue.data(), k_aiue.size());
    CapturedRecord& r = g_inv[known];
    r.addr = 0x80010000, r.pc = 0x8002ABCD, r.ra = 0x80030000, r.len = 8, r.count = 3, r.term = TERM_FFFF, r.xl = true;
    r.sample_len = 8;
    std::memcpy(r.sample, k_aiue.data(), 8);
    CapturedRecord& other = g_inv[0x0123456789ABCDEFull];
    other.addr = 0x80010100, other.len = 2, other.count = 1, other.sample_len = 2, other.sample[0] = 0x41;

    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(known));
    const std::string translated = std::string("{\"hash\":\"") + hash +
                                   "\",\"addr\":\"80010000\",\"pc\":\"8002abcd\",\"ra\":\"80030000\",\"len\":8,"
                                   "\"count\":3,\"term\":\"ffff\",\"xl\":true,\"hex\":\"82a082a282a482a6\"}";
    const std::string untranslated = "{\"hash\":\"0123456789abcdef\",\"addr\":\"80010100\",\"pc\":\"00000000\","
                                      "\"ra\":\"00000000\",\"len\":2,\"count\":1,\"term\":\"nul\",\"xl\":false,"
                                      "\"hex\":\"4100\"}";
    EXPECT_EQ(report("todo"), "[" + untranslated + "]");
    const std::string all = report("xyz");
    EXPECT_TRUE(all == "[" + translated + "," + untranslated + "]" || all == "[" + untranslated + "," + translated + "]")
        << all;
}

TEST_F(VramReportTest, ReloadRereadsTheFilesAndRearmsLabels) {
    write_table("t.toml", "[[glyph_label]]\naddr = 0x80011000\nsrc_hex = \"82a082a2\"\nen = \"OK\"\n");
    load();
    poke(0x80011000, {0x82, 0xA0, 0x82, 0xA2});
    CPUState ctx{};
    text_xlate_on_dispatch(&ctx, 0x80020000);
    ASSERT_TRUE(g_glyph_labels[0].patched);

    write_table("u.toml", std::string("[[entry]]\nsrc_hex = \"") + k_aiue_hex + "\"\nen = \"Hi\"\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(report("reload"), "{\"reloaded\":true,\"entries\":1}");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("loaded 1 entries + 1 glyph-labels"), std::string::npos);
    EXPECT_FALSE(g_glyph_labels[0].patched);
    EXPECT_EQ(g_glyph_pending, 1);
}

TEST_F(VramReportTest, BufferLimits) {
    load();
    char buf[8] = "unused";
    EXPECT_EQ(text_xlate_debug_json("stats", buf, 0), 0);
    EXPECT_STREQ(buf, "unused");
    EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 100), 0);

    // A short buffer keeps what fits, terminated, and the result is the full length.
    const std::string full = report("stats");
    EXPECT_EQ(text_xlate_debug_json("stats", buf, sizeof buf), static_cast<int>(full.size()));
    EXPECT_EQ(std::string(buf), full.substr(0, 7));

    // Lists stop adding elements near the end but still close.
    for (uint64_t i = 1; i <= 50; ++i) g_inv[i].count = 1;
    const std::string cut = report("xyz", 2048);
    EXPECT_EQ(cut.back(), ']');
    EXPECT_LT(cut.size(), 2048u);
    EXPECT_GT(cut.size(), 1000u);
}

// After a load VRAM holds the saved run's picture, in whatever language that
// run used: another language's picture is put back to the source and the
// current language's patch painted over it; with translation off the source
// stays. The current language's own picture is left as it is.
namespace {
uint16_t french(int x, int y) { return static_cast<uint16_t>(0x3000 + x + 16 * y); }
}  // namespace

TEST_F(VramReportTest, ALoadShowsTheCurrentLanguagesPicture) {
    write_table("v.toml", patch_table() + "fr_hex = \"" + halfword_hex(16, 16, 2, 2, french) + "\"\n");
    const struct {
        const char* lang;
        uint16_t (*saved)(int, int);
        uint16_t (*shown)(int, int);
    } cases[] = {{"en", french, replacement}, {"en", replacement, replacement}, {"fr", replacement, french},
                 {"off", replacement, picture},  {"off", french, picture},      {"off", picture, picture}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        load(c.lang);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) gr_vram_write(16 + j, 16 + i, c.saved(16 + j, 16 + i));
        text_xlate_on_state_restored();
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) EXPECT_EQ(gr_vram_read(16 + j, 16 + i), c.shown(16 + j, 16 + i)) << i << j;
    }
}
