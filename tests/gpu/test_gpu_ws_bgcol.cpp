// Background column streaming: the widening hooks, the once-per-frame refill
// of the column rings from the map, the validator and the stage hook.
#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws_bg2d.h"
#include "tests/gpu/ws_fixture.h"

namespace {

// A one-layer background: layer record, map, tiles and ring in guest RAM.
constexpr uint32_t k_layer = 0x80010000u, k_ring = 0x80020000u, k_map_w = 0x80030000u, k_stride = 0x80030010u,
                   k_map = 0x80040000u, k_tiles = 0x80050000u;

// Sets up one layer with a 64-column ring and a cap of 1200, which differs from the cap of 1000
// used without widening, so that tests can tell which one applied. The teardown puts a three-layer
// configuration back, because the settings are global.
class WsBgcol : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        hres1 = 1;  // 320-pixel display
        gpu_ws_bg2d_configure(k_layer, k_ring, k_map_w, k_stride, 64, 1, 84, 1200);
        gpu_ws_bexo_set_freshfix(1);
        // -1 matches no frame used here, so the first hook call of a test is not taken for a
        // repeat within the same frame.
        g_bexo_refill_frame = -1;
        g_bexo_refill_cols = 0;
        g_bg2d_native_cols = 21;
        native_wide_16_9();
    }
    void TearDown() override {
        gpu_ws_bg2d_configure(0x800971F8u, 0x800A21B8u, 0x800CD338u, 0x8008EC10u, 64, 3, 84, 1000);
        // These two words hold the guest pointers to the map and the tiles. They are cleared so
        // that no later refill follows them into this test's data.
        psx_write_word(0x1F800004u, 0);
        psx_write_word(0x1F800008u, 0);
        WsTest::TearDown();
    }
    static void native_wide_16_9() {
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
    }
    // Layer scrolled to (sx, sy) over a map one block wide (it repeats every
    // 256 pixels) whose block rows use tiles 2 and 3; ring full of junk.
    static void build_background(int16_t sx, int16_t sy) {
        put_half(k_layer + 10, static_cast<uint16_t>(sx));
        put_half(k_layer + 14, static_cast<uint16_t>(sy));
        put_byte(k_layer + 77, 0);
        put_byte(k_layer + 78, 0);
        put_byte(k_layer + 82, 0x80);
        put_byte(k_map_w, 1);
        put_half(k_stride, 0);
        put_byte(k_map, 2);
        put_byte(k_map + 1, 3);
        // A tile takes 512 bytes: 16 rows of 16 halfwords, 32 bytes per row.
        for (uint32_t t = 2; t <= 3; t++)
            for (uint32_t row = 0; row < 16; row++)
                for (uint32_t col = 0; col < 16; col++)
                    put_half(k_tiles + t * 512 + row * 32 + col * 2, texel(t, row, col));
        // The ring is 64 columns by 32 rows. 0xEEEE cannot be a texel, since those lie between
        // 0x2000 and 0x30FF, so an entry that was not written stays recognisable.
        for (uint32_t i = 0; i < 64 * 32; i++) put_half(k_ring + 2 * i, 0xEEEE);
        psx_write_word(0x1F800004u, k_map);
        psx_write_word(0x1F800008u, k_tiles);
    }
    // Packs the source position into the value, so a wrong entry tells where it came from: tile 3,
    // row 1, column 6 is 0x3016.
    static uint16_t texel(uint32_t tile, uint32_t row, uint32_t col) {
        return static_cast<uint16_t>(0x1000 * tile + 0x10 * row + col);
    }
    static uint16_t ring(uint32_t row, uint32_t col) {
        return static_cast<uint16_t>(psx_read_half(k_ring + row * 128 + col * 2));
    }
};

// A column is 16 pixels, so the 53-pixel extension rounds up to 4 columns or 64 pixels. Start
// positions move from 100 to 36 on the left and to 164 on the right, the column count grows by 4
// on both sides from 21 to 29, and a start column wraps in the ring: 2 - 4 becomes 62.
TEST_F(WsBgcol, HooksWidenByTheExtensionInWholeColumns) {
    frame(10);
    // No background is built in this test, so the refill that the column hooks would trigger is
    // switched off.
    gpu_ws_bexo_set_freshfix(0);
    ASSERT_EQ(ws_bg2d_extension(), 53);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 36);
    EXPECT_EQ(psx_ws_bexo_bg_startx(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_left(100), 36);
    EXPECT_EQ(psx_ws_bexo_bg_stream_left(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 164);
    EXPECT_EQ(psx_ws_bexo_bg_stream_right(100), 164);
    EXPECT_EQ(psx_ws_bg2d_startcol(10, 63), 6);
    EXPECT_EQ(psx_ws_bexo_bg_startcol(2), 62);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 29);
    EXPECT_EQ(psx_ws_bexo_bg_cols(21), 29);
    EXPECT_EQ(psx_ws_bg2d_undercap(1100, 900), 1) << "the configured cap while widened";
    EXPECT_EQ(psx_ws_bexo_bg_undercap(1200), 0);
    EXPECT_EQ(psx_ws_bexo_bg_bufbase(0x80123456u), 0x80123456u);
}

TEST_F(WsBgcol, HooksAreIdentityWithoutAnExtension) {
    struct {
        const char* what;
        int hres, num, den, mode;
    } cases[] = {
        {"512-pixel display", 2, 16, 9, 2},
        {"squeeze", 1, 16, 9, 1},
        {"off", 1, 16, 9, 0},
        {"4:3 target", 1, 4, 3, 2},
    };
    for (const auto& c : cases) {
        hres1 = c.hres;
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_bg2d_extension(), 0) << c.what;
        EXPECT_EQ(psx_ws_bg2d_startx(100), 100) << c.what;
        EXPECT_EQ(psx_ws_bg2d_stream_right(100), 100) << c.what;
        // The ring mask still applies without an extension: 70 & 63 is 6.
        EXPECT_EQ(psx_ws_bg2d_startcol(70, 63), 6) << c.what;
        EXPECT_EQ(psx_ws_bg2d_undercap(950, 900), 0) << c.what << ": the caller's cap";
        // This variant has no cap argument. Unwidened it uses 1000, not the configured 1200, so
        // 999 passes and 1000 does not.
        EXPECT_EQ(psx_ws_bexo_bg_undercap(999), 1) << c.what;
        EXPECT_EQ(psx_ws_bexo_bg_undercap(1000), 0) << c.what;
        EXPECT_EQ(psx_ws_bg2d_cols(17), 17) << c.what;
        EXPECT_EQ(g_bg2d_native_cols, 17) << c.what << ": the count is recorded anyway";
    }
}

// The validator compares the 21 native columns over 18 rows, returns the number of entries
// compared and stores the mismatches. Before the refill the ring is junk, so the two numbers are
// equal.
TEST_F(WsBgcol, RefillWritesTheWideColumnsFromTheMap) {
    build_background(16, 16);  // 18 rows from map row 0; columns left of x 0 are cleared
    int bad = 0;
    EXPECT_EQ(gpu_ws_bexo_validate(&bad), 21 * 18);
    EXPECT_EQ(bad, 21 * 18);

    frame(20);
    psx_ws_bexo_bg_refill_all();
    // The wide range has 29 columns and starts 4 to the left of scroll position 16, at x -48. The
    // 3 columns with negative x have no map data, which leaves 26 filled; the 3 are ring columns
    // 61 to 63 and are set to 0.
    EXPECT_EQ(g_bexo_refill_cols, 21 + 2 * 4 - 3);
    EXPECT_EQ(gpu_ws_bexo_validate(&bad), 21 * 18);
    EXPECT_EQ(bad, 0);
    // Ring column c holds map column c & 15; row 16 and 17 come from tile 3.
    EXPECT_EQ(ring(0, 1), texel(2, 0, 1));
    EXPECT_EQ(ring(15, 1), texel(2, 15, 1));
    EXPECT_EQ(ring(16, 1), texel(3, 0, 1));
    EXPECT_EQ(ring(17, 22), texel(3, 1, 6)) << "x 352 lies past the map's one block and wraps";
    EXPECT_EQ(ring(18, 1), 0xEEEE) << "only 18 rows are written";
    for (uint32_t c : {61u, 62u, 63u}) {
        EXPECT_EQ(ring(0, c), 0) << c;
        EXPECT_EQ(ring(17, c), 0) << c;
    }
    EXPECT_EQ(ring(0, 0), texel(2, 0, 0)) << "x 0 is the first column filled";
}

// With a vertical scroll of 8 the first row would begin at -8, above the map. That row is left
// out, so 17 rows are written and ring row 17 keeps its junk.
TEST_F(WsBgcol, RefillStartsAtTheMapTopWhenTheLayerIsAboveIt) {
    build_background(16,
                     8);  // 16 pixels above is above the map: 17 rows from row 0
    frame(21);
    psx_ws_bexo_bg_refill_all();
    EXPECT_EQ(ring(16, 1), texel(3, 0, 1));
    EXPECT_EQ(ring(17, 1), 0xEEEE);
    int bad = -1;
    EXPECT_EQ(gpu_ws_bexo_validate(&bad), 21 * 17);
    EXPECT_EQ(bad, 0);
}

// Without a map there is nothing to copy or to compare, so the validator reports 0 entries. bad
// starts at -1 to show that the output is written even then.
TEST_F(WsBgcol, MissingMapPointerLeavesTheRingsAlone) {
    build_background(16, 16);
    psx_write_word(0x1F800004u, 0);
    frame(22);
    psx_ws_bexo_bg_refill_all();
    EXPECT_EQ(g_bexo_refill_cols, 0);
    EXPECT_EQ(ring(0, 1), 0xEEEE);
    EXPECT_EQ(ring(0, 63), 0) << "columns left of the map are cleared all the same";
    int bad = -1;
    EXPECT_EQ(gpu_ws_bexo_validate(&bad), 0);
    EXPECT_EQ(bad, 0);
}

TEST_F(WsBgcol, ColumnHooksRefillOncePerFrame) {
    build_background(16, 16);
    frame(30);
    psx_ws_bg2d_cols(21);
    EXPECT_EQ(ring(0, 1), texel(2, 0, 1));
    // Spoils row 0, column 1, so that a second refill in this frame would be seen to repair it.
    // The hooks share one frame guard, so neither call below may do so.
    put_half(k_ring + 2, 0xEEEE);
    psx_ws_bg2d_startcol(10, 63);
    psx_ws_bexo_bg_cols(21);
    EXPECT_EQ(ring(0, 1), 0xEEEE) << "already decided this frame";
    frame(31);
    psx_ws_bexo_bg_startcol(10);
    EXPECT_EQ(ring(0, 1), texel(2, 0, 1));

    gpu_ws_bexo_set_freshfix(0);
    put_half(k_ring + 2, 0xEEEE);
    frame(32);
    psx_ws_bg2d_cols(21);
    EXPECT_EQ(ring(0, 1), 0xEEEE) << "refill switched off";
    // The frame number is recorded although nothing was refilled.
    EXPECT_EQ(g_bexo_refill_frame, 32);
}

// Two remembered framebuffers give two margin clears per frame, while the void generation rises by
// one per frame, not per framebuffer. The second call in frame 40 adds nothing.
TEST_F(WsBgcol, StageHookClearsEveryRememberedFramebufferOncePerFrame) {
    ws_fb_base[0] = 0;
    ws_fb_base[1] = 320;
    ws_fb_n = 2;
    const int32_t gen = g_bexo_void_generation;
    gpu_ws_set_clear_reveal(1);
    frame(40);
    psx_ws_bexo_bg_stage_init();
    psx_ws_bexo_bg_stage_init();
    EXPECT_EQ(recording_count("wide_clear_margins"), 2u);
    EXPECT_EQ(g_bexo_void_generation, gen + 1);
    const RecordedCall* last = recording_last("wide_clear_margins");
    ASSERT_NE(last, nullptr);
    // The framebuffers are cleared in order, so the last call is for the second base, 320.
    EXPECT_EQ(last->args, (std::vector<double>{320, 0, 512, 0, 3}));
    frame(41);
    // A call made while the switch is off does not use up the frame: once it is on again, the next
    // call in frame 41 still clears both framebuffers, taking the count from 2 to 4.
    gpu_ws_set_clear_reveal(0);
    psx_ws_bexo_bg_stage_init();
    EXPECT_EQ(recording_count("wide_clear_margins"), 2u);
    gpu_ws_set_clear_reveal(1);
    psx_ws_bexo_bg_stage_init();
    EXPECT_EQ(recording_count("wide_clear_margins"), 4u);
    // The switch is global, so it is turned off again for the tests that follow.
    gpu_ws_set_clear_reveal(0);
}

}  // namespace
