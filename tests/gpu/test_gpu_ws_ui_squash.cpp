/*
 * Checks how flat screen elements are narrowed to three quarters of their width about an anchor
 * when the picture is set up for 16:9. Some tests call the rounding and grouping functions
 * directly. The others build a small display list in guest RAM, run the prepass over it and then
 * offer packets, which are matched to the prepass records by their source address. These settings
 * are global, so the squash switch, the game mode and the source address must be in place before
 * the call that depends on them.
 */
#include <string>

#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws_ui.h"
#include "gpu/ws_ui_group.h"
#include "tests/gpu/ws_fixture.h"

using Args = std::vector<double>;

class UiSquash : public WsTest {
protected:
    void SetUp() override {
        WsTest::SetUp();
        display();
        squeeze_16_9();
        // All ones stands for an unknown source, so no packet matches a prepass record until a
        // test sets an address itself.
        gp0_cmd_source_addr = 0xFFFFFFFFu;
    }
    // The switches are global and would carry over into the next test; one test below relies on
    // automatic squash being off when it starts.
    void TearDown() override {
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_gte_game_mode(0);
        widescreen_off();
        WsTest::TearDown();
    }

    // A display list in guest RAM from 0x1000: nodes linked in order, each
    // node's payload given as words (an empty vector is an ordering-table slot).
    // Returns the guest address of each node's first payload word.
    static std::vector<uint32_t> list(const std::vector<std::vector<uint32_t>>& nodes) {
        // A node is one header word, with the payload length in the top byte and the link in the
        // low 24 bits, followed by its payload. Three words at 0x1000 put the next node at 0x1010.
        // An empty node takes only its header, so the address returned for it is that of the
        // following node's header.
        std::vector<uint32_t> payloads;
        uint32_t addr = 0x1000;
        for (size_t i = 0; i < nodes.size(); i++) {
            const uint32_t next = addr + 4 + 4 * static_cast<uint32_t>(nodes[i].size());
            // The last node carries the end mark 0xFFFFFF instead of a link.
            const uint32_t link = i + 1 == nodes.size() ? 0xFFFFFFu : next;
            put_word(addr, static_cast<uint32_t>(nodes[i].size()) << 24 | link);
            for (size_t k = 0; k < nodes[i].size(); k++) put_word(addr + 4 + 4 * static_cast<uint32_t>(k), nodes[i][k]);
            payloads.push_back(addr + 4);
            addr = next;
        }
        return payloads;
    }
    // A 16x16 textured sprite (command 7C) at (x, y) with CLUT word clut.
    static std::vector<uint32_t> sprite16(uint32_t x, uint32_t y, uint32_t clut = 0x1234) {
        // The x is cut to 11 bits so that it cannot spill into the y in the upper half of the
        // word.
        return {0x7C808080u, (y << 16) | (x & 0x7FFu), clut << 16};
    }
    // Joins packets into one payload, which places them in the same node and so under the same
    // ordering-table rank.
    static std::vector<uint32_t> cat(std::initializer_list<std::vector<uint32_t>> parts) {
        std::vector<uint32_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
};

TEST_F(UiSquash, SquashRoundsHalfAwayFromTheAnchor) {
    gpu_ws_configure(16, 9, 0, 1, 1);  // HUD-sprite fallback on
    struct {
        int32_t x, w, new_x, new_w;
    } cases[] = {{10, 20, 8, 15}, {290, 20, 297, 15}, {150, 20, 152, 15}};
    for (const auto& c : cases) {
        int32_t x = c.x, w = c.w;
        EXPECT_EQ(ws_squash_textured_rect(&x, 0, &w, 20), 1);
        EXPECT_EQ(x, c.new_x) << "x " << c.x;
        EXPECT_EQ(w, c.new_w) << "x " << c.x;
    }
    EXPECT_EQ(ws_squash_x(290, 320), 297);
    // A width of 1 would scale to 0.75; it must stay 1, or thin elements would vanish.
    EXPECT_EQ(ws_squash_w(1), 1);
    // Without the fallback an untagged, unlisted packet keeps its place.
    gpu_ws_configure(16, 9, 0, 0, 1);
    int32_t x = 10;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, 0, 16), 0);
    EXPECT_EQ(x, 10);
}

// The items read as family, x, width, y, height, and then the anchor and group that the call fills
// in. Gaps run from the right edge of one item to the left edge of the next: 100 + 8 to 128 is 20
// and joins, while 108 to 138 is 30 and splits. Items of different families join here only when
// they follow each other in the list.
TEST_F(UiSquash, GroupingJoinsFamiliesRowsAndNeighbours) {
    struct Case {
        const char* what;
        std::vector<WsUiGroupItem> items;
        std::vector<int32_t> groups;
    } cases[] = {
        {"same font 20 apart", {{7, 100, 8, 50, 8, 0, 0}, {7, 128, 8, 50, 8, 0, 0}}, {0, 0}},
        {"same font 30 apart", {{7, 100, 8, 50, 8, 0, 0}, {7, 138, 8, 50, 8, 0, 0}}, {0, 1}},
        {"other family, consecutive", {{7, 100, 8, 50, 8, 0, 0}, {9, 118, 8, 50, 8, 0, 0}}, {0, 0}},
        {"other family, not consecutive",
         {{7, 100, 8, 50, 8, 0, 0}, {5, 0, 8, 200, 8, 0, 0}, {9, 118, 8, 50, 8, 0, 0}},
         {0, 1, 2}},
        {"stacked columns 4 apart", {{7, 100, 8, 50, 8, 0, 0}, {9, 104, 8, 62, 8, 0, 0}}, {0, 0}},
    };
    for (Case& c : cases) {
        ws_ui_group_assign(c.items.data(), static_cast<int>(c.items.size()), 320, 0);
        for (size_t i = 0; i < c.items.size(); i++) EXPECT_EQ(c.items[i].group, c.groups[i]) << c.what << " #" << i;
    }
    // A number near the right edge whose first glyph alone would sit in the
    // middle third anchors as one element at the right edge.
    std::vector<WsUiGroupItem> digits = {{7, 200, 8, 10, 8, 0, 0}, {7, 220, 8, 10, 8, 0, 0}, {7, 240, 80, 10, 8, 0, 0}};
    // Joined, the digits span 200 to 320 with their centre at 260, in the right third. The first
    // glyph alone has its centre at 204, still below 213.
    ws_ui_group_assign(digits.data(), 3, 320, 0);
    for (const auto& d : digits) EXPECT_EQ(d.anchor, 320);
    // With the last argument set, nothing is joined: each item is its own group and is squeezed
    // about the screen centre, 160.
    ws_ui_group_assign(digits.data(), 3, 320, 1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(digits[i].anchor, 160);
        EXPECT_EQ(digits[i].group, i);
    }
}

// Each empty node opens a new rank, so the pair at y 10 after the first slot has rank 0 and the
// pair after the second has rank 1. Only the last rank is kept, and the two sprites of rank 0 are
// counted as rejected.
TEST_F(UiSquash, PrepassKeepsTheLastRankAndSquashesMatchingPackets) {
    gpu_ws_set_auto_ui_squash(1);
    const auto payloads = list({
        sprite16(100, 100),  // before the first ordering-table slot: skipped
        {},
        cat({sprite16(0, 10), sprite16(300, 10)}),
        {},
        cat({sprite16(10, 10), sprite16(28, 10)}),
    });
    gpu_ws_prepass_linked_list(0x1000);
    ASSERT_EQ(ws_ui_prepass_count, 2u);
    EXPECT_EQ(ws_ui_prepass_rank, 1);
    EXPECT_EQ(ws_ui_reject[WS_UI_REJ_RANK], 2u);
    // The glyphs cover 10 to 26 and 28 to 44, so they join into one element in the left third,
    // anchored at 0.
    EXPECT_EQ(ws_ui_prepass[0].anchor, 0);
    EXPECT_EQ(ws_ui_prepass[1].group, 0);

    // The second glyph squashes about its element's left-edge anchor.
    gp0_cmd_source_addr = 0x80000000u | (payloads[4] + 12);
    int32_t x = 28, w = 16;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, 10, &w, 16), 1);
    EXPECT_EQ(x, 21);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(ws_auto_ui_transform_count, 1u);
    // A packet of a dropped rank, or of unknown source, is left alone.
    for (uint32_t src : {payloads[2], 0xFFFFFFFFu}) {
        gp0_cmd_source_addr = src;
        x = 0;
        EXPECT_EQ(ws_auto_ui_transform_rect(&x, 10, &w, 16), 0);
    }

    char json[2048];
    const int n = psx_ws_ui_groups_json(json, sizeof json);
    const std::string s(json);
    EXPECT_EQ(n, static_cast<int>(s.size()));
    EXPECT_NE(s.find("\"rank\":1,"), std::string::npos) << s;
    // The text is compared literally, so key order and spacing are part of what is checked.
    EXPECT_NE(s.find("\"rejected\":{\"opcode\":0,\"not_axis\":0,\"degenerate\":0,\"too_big\":0,\"cap\":0,\"rank\":2},"
                     "\"n\":2,\"rank_dropped\":[{\"op\":\"7c\",\"rank\":0,\"x\":0,\"w\":16,\"y\":10,\"h\":16},"),
              std::string::npos)
        << s;
    EXPECT_EQ(s.back(), ']');
    // A 40-byte buffer holds the first 39 characters and the terminator, and these must equal the
    // start of the full text.
    char small[40];
    psx_ws_ui_groups_json(small, sizeof small);
    EXPECT_EQ(std::string(small), s.substr(0, sizeof small - 1)) << "cut, never overrun";
}

// One packet for each reason: a 320 by 240 quad is too big, a quad whose third corner is at x 1
// instead of 0 is not upright, command 20 is an untextured triangle, and the last rectangle has
// height 0.
TEST_F(UiSquash, PrepassRejectsWhatIsNoUiElement) {
    gpu_ws_set_auto_ui_squash(1);
    const uint32_t full_quad[] = {0x2C808080u, 0x00000000u, 0, 0x00000140u, 0, 0x00F00000u, 0, 0x00F00140u, 0};
    const uint32_t skew_quad[] = {0x2C808080u, 0x00000000u, 0, 0x00000010u, 0, 0x00100001u, 0, 0x00100010u, 0};
    list({{}, cat({std::vector<uint32_t>(full_quad, full_quad + 9), std::vector<uint32_t>(skew_quad, skew_quad + 9),
                   {0x20000000u, 0, 0, 0}, {0x64000000u, 0x00100010u, 0, 0x00000010u}})});
    gpu_ws_prepass_linked_list(0x1000);
    EXPECT_EQ(ws_ui_prepass_count, 0u);
    EXPECT_EQ(ws_ui_reject[WS_UI_REJ_TOO_BIG], 1u);
    EXPECT_EQ(ws_ui_reject[WS_UI_REJ_NOT_AXIS], 1u);
    EXPECT_EQ(ws_ui_reject[WS_UI_REJ_OPCODE], 1u);
    EXPECT_EQ(ws_ui_reject[WS_UI_REJ_DEGENERATE], 1u);
    // The full-screen textured quad is drawn unsquashed.
    gp0_cmd_source_addr = 0x1004;
    int32_t xs[4] = {0, 320, 0, 320};
    const int32_t ys[4] = {0, 0, 240, 240};
    EXPECT_EQ(ws_auto_ui_transform_quad(xs, ys), 0);
    EXPECT_EQ(xs[1], 320);
}

TEST_F(UiSquash, ManyElementsWithoutGteGameModeAreDense) {
    gpu_ws_set_auto_ui_squash(1);
    std::vector<uint32_t> glyphs;
    // Two rows of twenty sprites, 8 apart and 16 wide, so neighbours overlap and would otherwise
    // join into long elements.
    for (uint32_t i = 0; i < 40; i++) {
        const auto g = sprite16(8 * (i % 20), 20 * (i / 20));
        glyphs.insert(glyphs.end(), g.begin(), g.end());
    }
    list({{}, glyphs});
    gpu_ws_prepass_linked_list(0x1000);
    ASSERT_EQ(ws_ui_prepass_count, 40u);
    EXPECT_EQ(ws_auto_ui_dense, 1);
    // In a dense frame the elements stay ungrouped and share the centre anchor, so the whole
    // layout shrinks evenly.
    for (uint32_t i = 0; i < 40; i++) {
        EXPECT_EQ(ws_ui_prepass[i].anchor, 160);
        EXPECT_EQ(ws_ui_prepass[i].group, static_cast<int32_t>(i));
    }
    gpu_ws_set_gte_game_mode(1);
    gpu_ws_prepass_linked_list(0x1000);
    EXPECT_EQ(ws_auto_ui_dense, 0);
}

TEST_F(UiSquash, PrepassIsOffWithoutSquashOrWhileSuspended) {
    list({{}, sprite16(10, 10)});
    gpu_ws_prepass_linked_list(0x1000);
    EXPECT_EQ(ws_ui_prepass_count, 0u) << "automatic squash off";
    // The squash is switched on first, so that the second zero can only come from the suspended
    // widescreen state.
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_set_full_2d(0);  // no 3D evidence: the frame is native 4:3
    gpu_ws_prepass_linked_list(0x1000);
    EXPECT_EQ(ws_ui_prepass_count, 0u);
}

TEST_F(UiSquash, TexturedRectanglesFollowTheirElementThroughTheExecutor) {
    gpu_ws_set_auto_ui_squash(1);
    const auto payloads = list({{}, {0x64808080u, 0x000A0120u, 0x12340000u, 0x00100014u}});
    gpu_ws_prepass_linked_list(0x1000);
    ASSERT_EQ(ws_ui_prepass_count, 1u);
    draw_area(0, 0, 319, 239);
    // The source address ties the packet to its record, so it has to be set before the words are
    // executed.
    gpu_set_gp0_source(payloads[1]);
    recording_clear();
    gp0({0x64808080u, 0x000A0120u, 0x12340000u, 0x00100014u});
    // x 288, w 20 anchors at 320: 320 + (-32 * 3 - 2) / 4 = 296, w 15, scaled.
    const RecordedCall* c = recording_last("draw_textured_rect_scaled");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->args[0], 296);
    EXPECT_EQ(c->args[2], 15);
}

TEST_F(UiSquash, ACyclicListEndsTheWalkWithoutRecords) {
    gpu_ws_set_auto_ui_squash(1);
    list({{}, sprite16(10, 10)});
    // The walk would pass the sprite again on every lap; records gathered before the cycle is
    // noticed must not survive.
    put_word(0x1004, 3u << 24 | 0x1000);  // the sprite node links back to the slot
    gpu_ws_prepass_linked_list(0x1000);
    EXPECT_EQ(ws_ui_prepass_count, 0u);
    EXPECT_EQ(ws_ui_prepass_rank, 0xFFFF);
}
