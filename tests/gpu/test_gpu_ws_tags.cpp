// Sprite tags, the backdrop classifier with its debug selector, the backdrop
// store sites and the trace ring.
#include <cstring>
#include <string>

#include "core/cpu_state.h"
#include "exec/interp_ws_services.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws_backdrop.h"
#include "tests/gpu/ws_fixture.h"

namespace {

// Guest address of the word that holds the anchor; tests write it before tagging when the stored
// value matters.
constexpr uint32_t k_anchor = 0x80001000u;

uint32_t read_word(uint32_t addr) { return psx_read_word(addr); }

class WsTags : public WsTest {
protected:
    // Tags, counters, the ring and the selector are globals, so leftovers from another test could
    // match. Mode 2 with an anchor address and full 2D is the common starting point.
    void SetUp() override {
        WsTest::SetUp();
        std::memset(ws_tags, 0, sizeof ws_tags);
        std::memset(&ctx, 0, sizeof ctx);
        // Set after the memset, which would otherwise clear the pointer that gives the context
        // access to guest memory.
        ctx.mem_read_word = read_word;
        g_dbg_mode = 0;
        s_dbg_match_n = s_dbg_match_tagged = 0;
        trace_ring_clear(s_bd_ring);
        gpu_ws_set_nw_phase_backdrop(0);
        gpu_ws_set_nw_textured_edges(0, 0);
        gpu_ws_configure(16, 9, k_anchor, 0, 2);
        gpu_ws_set_full_2d(1);
    }
    // The packet address is passed in register 4, the first argument register of the MIPS calling
    // convention, as a guest call would do.
    void tag(uint32_t packet) {
        ctx.gpr[4] = packet;
        psx_ws_sprite_tag(&ctx);
    }
    static int tagged_from(uint32_t src) {
        gp0_cmd_source_addr = src;
        return psx_ws_prim_is_tagged();
    }
    // The current primitive: its first command word and guest source.
    static int classify(uint32_t word0, uint32_t src) {
        gp0_cmd_buf[0] = word0;
        gp0_cmd_source_addr = src;
        return psx_ws_prim_in_backdrop();
    }
    CPUState ctx;
};

TEST_F(WsTags, TagLivesThreeFramesAndIsFoundFromHeaderOrFirstWord) {
    put_word(k_anchor, 0x1234FFF0u);
    frame(100);
    tag(0x80012340u);
    EXPECT_EQ(ws_last_tag_stamp, 100);
    // The slot index is the packet's word address modulo 4096: 0x12340 >> 2 is 0x48D0, which gives
    // slot 0x8D0. The key drops the segment bits.
    const WsTagSlot& slot = ws_tags[(0x12340u >> 2) & 0xFFF];
    EXPECT_EQ(slot.key, 0x12340u);
    EXPECT_EQ(slot.anchor, -16) << "the anchor's low half, signed";

    // A source matches when it is the packet header or the word after it, whatever its segment; 8
    // bytes in is too far. Ages of 0, 1 and 2 frames are live and 3 is not.
    struct {
        uint64_t frame;
        uint32_t src;
        int tagged;
    } cases[] = {
        {100, 0x80012344u, 1}, {101, 0x00012344u, 1}, {102, 0xA0012344u, 1},
        {103, 0x80012344u, 0}, {100, 0x80012340u, 1}, {102, 0x80012340u, 1},
        {103, 0x80012340u, 0}, {100, 0x80012348u, 0}, {100, 0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) {
        frame(c.frame);
        EXPECT_EQ(tagged_from(c.src), c.tagged) << std::hex << c.src << " frame " << std::dec << c.frame;
    }
}

TEST_F(WsTags, NothingIsTaggedWithoutWidescreenOrAnchorOrPacket) {
    frame(1);  // empty slots are young at frames 0-2
    tag(0);    // key 0 is never stored
    // Source 4 would look up a header at address 0, the key that zeroed slots also hold, so key 0
    // has to be refused explicitly.
    EXPECT_EQ(tagged_from(4), 0) << "an empty slot does not match key 0";
    gpu_ws_configure(16, 9, 0, 0, 2);
    tag(0x80012340u);
    EXPECT_EQ(tagged_from(0x80012344u), 0);
    gpu_ws_configure(16, 9, k_anchor, 0, 2);
    // This tag is stored while widescreen is on, so the following miss is caused by the lookup and
    // not by an absent tag.
    tag(0x80012340u);
    gpu_ws_configure(16, 9, k_anchor, 0, 0);
    EXPECT_EQ(tagged_from(0x80012344u), 0) << "lookups answer 0 with widescreen off";
}

// Nine packets share one home slot (keys 0x4000 apart); the first eight fill
// the window, the ninth takes the highest stale probe among 1-7, else home.
TEST_F(WsTags, FullWindowReplacesTheLastStaleProbeOrTheHomeSlot) {
    // A distance of 0x4000 bytes is 0x1000 words, which the 12-bit index mask discards. The
    // packets therefore share slot 4 and differ only in their keys.
    constexpr uint32_t base = 0x80010010u, home = (0x10010u >> 2) & 0xFFF;
    struct {
        const char* what;
        uint64_t stale_mask;  // probes tagged long ago (bit k = probe k)
        uint32_t expect_slot;
    } cases[] = {
        {"probes 2 and 5 stale", (1u << 2) | (1u << 5), home + 5},
        {"only probe 1 stale", 1u << 1, home + 1},
        {"all of 1-7 recent, home stale", 1u << 0, home},
        {"all recent", 0, home},
    };
    for (const auto& c : cases) {
        std::memset(ws_tags, 0, sizeof ws_tags);
        for (uint32_t k = 0; k < 8; k++) {
            // Tags from frame 100 are long dead at frame 202, while those from frame 200 are two
            // frames old and still live. With probes 2 and 5 stale the search settles on 5, slot
            // 9.
            frame((c.stale_mask >> k) & 1 ? 100 : 200);
            tag(base + k * 0x4000u);
        }
        frame(202);
        tag(base + 8 * 0x4000u);
        // The key is the word-aligned offset within 2 MB of RAM, here 0x30010.
        EXPECT_EQ(ws_tags[c.expect_slot].key, (base + 8 * 0x4000u) & 0x1FFFFCu) << c.what;
        EXPECT_EQ(tagged_from(base + 8 * 0x4000u), 1) << c.what;
    }
}

TEST_F(WsTags, ProbeWindowWrapsAtTheTableEnd) {
    constexpr uint32_t last = 0xFFFu << 2;  // home slot 4095
    frame(50);
    // The second and third packets collide with slot 4095 and must continue at slots 0 and 1;
    // without the wrap they would be written past the table.
    for (uint32_t k = 0; k < 3; k++) tag(0x80000000u + last + k * 0x4000u);
    EXPECT_EQ(ws_tags[4095].key, last);
    EXPECT_EQ(ws_tags[0].key, last + 0x4000u);
    EXPECT_EQ(ws_tags[1].key, last + 0x8000u);
    EXPECT_EQ(tagged_from(0x80000000u + last + 0x8000u + 4), 1);
}

TEST_F(WsTags, ClassifierFollowsTexturedEdgesPhaseAndTags) {
    frame(300);
    tag(0x80020000u);
    // Normal rule: tagged primitives are backdrop until the 3D phase starts.
    EXPECT_EQ(classify(0x20000000u, 0x80020004u), 1);
    EXPECT_EQ(classify(0x20000000u, 0x80020104u), 0);
    EXPECT_EQ(classify(0x20000000u, 0xFFFFFFFFu), 0);
    // Set by hand to stand for a shaded polygon seen earlier in the frame; the next frame number
    // clears it on the first classification.
    s_bg_phase_over = 1;
    EXPECT_EQ(classify(0x20000000u, 0x80020004u), 0) << "the frame's 3D phase has begun";
    frame(301);
    EXPECT_EQ(classify(0x20000000u, 0x80020004u), 1) << "a new frame restarts the phase";
    EXPECT_EQ(s_bg_phase_over, 0);

    // Textured polygons answer 2 first when textured edges are on.
    gpu_ws_set_nw_textured_edges(1, 100);
    // Opcodes 0x24 and 0x3C are a textured triangle and a shaded textured quad. They answer 2 even
    // without a known source, because this rule comes before the tag lookup.
    EXPECT_EQ(classify(0x24000000u, 0xFFFFFFFFu), 2);
    EXPECT_EQ(classify(0x3C000000u, 0xFFFFFFFFu), 2);
    EXPECT_EQ(classify(0x64000000u, 0xFFFFFFFFu), 0) << "sprites are not polygons";
    gpu_ws_set_nw_textured_edges(0, 0);

    // Phase mode: everything before the first shaded polygon is backdrop, even
    // the first primitive of a frame that GP0 has not seen yet.
    gpu_ws_set_nw_phase_backdrop(1);
    // A leftover from the previous frame: the classifier must notice frame 302 by itself and clear
    // it, or the first primitive would be refused.
    s_bg_phase_over = 1;
    frame(302);
    EXPECT_EQ(classify(0x20000000u, 0xFFFFFFFFu), 1);
    EXPECT_EQ(s_bg_phase_frame, 302);
    EXPECT_EQ(classify(0x20000000u, 0xFFFFFFFFu), 1);
    // Opcode 0x30 is a shaded triangle. It ends the backdrop phase and stamps the frame as 3D,
    // after which even a tagged source answers 0.
    ws_bg_phase_note(0x30);
    EXPECT_EQ(ws_last_3d_stamp, 302);
    EXPECT_EQ(classify(0x20000000u, 0x80020004u), 0);

    // With widescreen off only those two rules can answer.
    gpu_ws_set_nw_phase_backdrop(0);
    gpu_ws_configure(16, 9, k_anchor, 0, 0);
    frame(303);
    EXPECT_EQ(classify(0x20000000u, 0x80020004u), 0);
}

// The low and high bounds grow with each known source. 0xFFFFFFFF means no source and must be
// skipped, or it would become the upper bound. The first primitive of a new frame starts both
// bounds again.
TEST_F(WsTags, SourceWindowSpansTheFrame) {
    frame(400);
    classify(0x20000000u, 0x80030000u);
    classify(0x20000000u, 0x80020000u);
    classify(0x20000000u, 0xFFFFFFFFu);
    classify(0x20000000u, 0x80040000u);
    EXPECT_EQ(g_bdg_src_lo, 0x80020000u);
    EXPECT_EQ(g_bdg_src_hi, 0x80040000u);
    frame(401);
    classify(0x20000000u, 0x80050000u);
    EXPECT_EQ(g_bdg_src_lo, 0x80050000u);
    EXPECT_EQ(g_bdg_src_hi, 0x80050000u);
}

TEST_F(WsTags, DebugSelectorMatchesByModeAndCounts) {
    frame(500);
    tag(0x80020000u);
    // The window is a half-open range of physical addresses: 0x80020004 is inside and 0x80020014
    // is beyond the end at 0x20010.
    g_dbg_lo = 0x20000;
    g_dbg_hi = 0x20010;
    g_dbg_clut = 0x7A12;
    gp0_cmd_buf[2] = 0x7A120000u;
    gp0_cmd_buf[4] = 0x82120000u;  // low 9 bits 0x012 agree with the CLUT's
    // The rows for modes 4 and 5 use the same two sources with opposite answers, and mode 9
    // matches nothing here.
    struct {
        int mode;
        uint32_t word0, src;
        int expect;
    } cases[] = {
        {1, 0x20000000u, 0x80020004u, 1}, {1, 0x20000000u, 0x80020014u, 0}, {2, 0x24000000u, 0xFFFFFFFFu, 1},
        {2, 0x20000000u, 0xFFFFFFFFu, 0}, {3, 0x65000000u, 0xFFFFFFFFu, 1}, {4, 0x20000000u, 0x80020004u, 1},
        {4, 0x20000000u, 0x80030004u, 0}, {5, 0x24000000u, 0x80020004u, 0}, {5, 0x24000000u, 0x80030004u, 1},
        {6, 0x64000000u, 0xFFFFFFFFu, 1}, {6, 0x60000000u, 0xFFFFFFFFu, 0}, {7, 0x02000000u, 0xFFFFFFFFu, 1},
        {8, 0x24000000u, 0xFFFFFFFFu, 0}, {8, 0x60000000u, 0xFFFFFFFFu, 1}, {9, 0x60000000u, 0xFFFFFFFFu, 0},
    };
    // Expected totals are gathered from the table itself: eight rows match, and two of them, in
    // modes 1 and 4, come from the tagged packet.
    int matches = 0, tagged_matches = 0;
    for (const auto& c : cases) {
        g_dbg_mode = c.mode;
        EXPECT_EQ(classify(c.word0, c.src), c.expect) << "mode " << c.mode << " word " << std::hex << c.word0;
        matches += c.expect;
        if (c.expect && c.src == 0x80020004u) tagged_matches++;
    }
    EXPECT_EQ(s_dbg_match_n, matches);
    EXPECT_EQ(s_dbg_match_tagged, tagged_matches);
    // The snapshot moves the running counts into the published ones and restarts them, so readers
    // see the figures of a complete frame.
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(g_dbg_match_n, matches);
    EXPECT_EQ(g_dbg_match_tagged, tagged_matches);
    EXPECT_EQ(s_dbg_match_n, 0);
    g_dbg_lo = g_dbg_hi = 0x20004;
    g_dbg_mode = 1;
    EXPECT_EQ(classify(0x20000000u, 0x80020004u), 0) << "an empty address window matches nothing";
    g_dbg_mode = 0;
}

TEST_F(WsTags, BackdropSitesKeepSixteenMaskedAddresses) {
    uint32_t sites[20];
    for (uint32_t i = 0; i < 20; i++) sites[i] = 0x80010000u + 4 * i;
    psx_ws_set_backdrop_sites(sites, 20);
    EXPECT_EQ(ws_backdrop_site_total(), 16);
    EXPECT_EQ(g_ws_interp_hooks, 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0xA001003Cu), 1) << "KSEG1 form of the 16th";
    EXPECT_EQ(psx_ws_is_backdrop_site(0x80010040u), 0) << "the 17th was dropped";
    // A null list clears the sites whatever count comes with it, and the interpreter hook flag
    // falls with them.
    psx_ws_set_backdrop_sites(nullptr, 5);
    EXPECT_EQ(ws_backdrop_site_total(), 0);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x80010000u), 0);
    EXPECT_EQ(g_ws_interp_hooks, 0);
}

TEST_F(WsTags, RingKeepsTheLast512AndPrintsThemOldestFirst) {
    frame(77);
    // Of 600 notes numbered from 0, the last 512 remain, so the oldest is 88 (0x58) and the newest
    // 599 (0x257). The sequence number still counts all 600.
    for (uint32_t i = 0; i < 600; i++)
        psx_ws_backdrop_ring_note(i, 2, 5, 0x1FFFFu, 0x12345u, 0xFFFE, 0x8001, 0xC8, 0x80100000u, 0x80100010u);
    static char buf[200000];
    const int len = psx_ws_backdrop_ring_json(buf, sizeof buf);
    const std::string s(buf);
    EXPECT_EQ(len, static_cast<int>(s.size()));
    // Searching backwards from position 0 makes this a prefix test. Values are cut to 16 bits on
    // the way: 0x1FFFF prints as -1, 0x12345 as 0x2345 = 9029 and 0xFFFE as -2, while 0x8001 stays
    // unsigned as 32769.
    EXPECT_EQ(s.rfind("\"seq\":600,\"n\":512,\"ents\":[{\"f\":77,\"pc\":"
                      "\"00000058\",\"k\":2,\"wc\":5,\"o\":-1,"
                      "\"fin\":9029,\"ext\":-2,\"cam\":32769,\"cnt\":200,"
                      "\"base\":\"80100000\",\"dl\":\"80100010\"}",
                      0),
              0u)
        << s.substr(0, 200);
    EXPECT_NE(s.find("\"pc\":\"00000257\""), std::string::npos);
    EXPECT_EQ(s.back(), ']');

    // A small buffer stops the entries early and stays terminated in bounds.
    char small[320];
    std::memset(small, 'x', sizeof small);
    // The call is told 300 of the 320 bytes, so the filler at index 310 shows whether anything was
    // written beyond the stated size.
    const int n = psx_ws_backdrop_ring_json(small, 300);
    EXPECT_GT(n, 0);
    EXPECT_LT(std::strlen(small), 300u);
    EXPECT_EQ(small[310], 'x');
}

}  // namespace

// The lookup returns the anchor stored when the packet was tagged, here 0x2A = 42, and accepts
// null when only the match matters.
TEST_F(WsTags, FindGivesTheAnchorOfTheLiveTag) {
    put_word(k_anchor, 0x0000002Au);
    frame(200);
    tag(0x80012340u);
    int32_t anchor = 0;
    EXPECT_EQ(ws_sprite_tag_find(0x80012344u, &anchor), 1) << "tagged under the packet's header";
    EXPECT_EQ(anchor, 42);
    EXPECT_EQ(ws_sprite_tag_find(0x80012340u, nullptr), 1);
    EXPECT_EQ(ws_sprite_tag_find(0xFFFFFFFFu, &anchor), 0);
    frame(203);
    EXPECT_EQ(ws_sprite_tag_find(0x80012340u, &anchor), 0) << "three frames old";
}
