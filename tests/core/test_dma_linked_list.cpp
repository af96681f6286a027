// Channel 2 in linked-list mode: the walk as the controller drives it.
#include <vector>

#include "tests/core/dma_fixture.h"

using namespace dma_test;

namespace {

constexpr uint32_t LL_FROM_RAM = FROM_RAM | SYNC_LL;

class DmaLinkedListTest : public DmaTest {
protected:
    void SetUp() override {
        DmaTest::SetUp();
        enable_irq(2);
    }
};

// An ordering table of three slots (0x1008 -> 0x1004 -> 0x1000) with a packet
// of two words hung between the first and second slot.
void build_list() {
    put_ram_word(0x1008, header(0x2000, 0));
    put_ram_word(0x2000, header(0x1004, 2));
    put_ram_word(0x2004, 0x28000000);
    put_ram_word(0x2008, 0x00100010);
    put_ram_word(0x1004, header(0x1000, 0));
    put_ram_word(0x1000, header(0xFFFFFF, 0));
}

TEST_F(DmaLinkedListTest, WalksTheListIntoGp0AndCompletesWithTheEndMarkerInMadr) {
    build_list();
    start(2, 0x80001008, 0, LL_FROM_RAM);
    EXPECT_EQ(spy_names({"gpu_ws_begin_linked_list", "gpu_ws_prepass_linked_list"}),
              (std::vector<std::string>{"gpu_ws_begin_linked_list", "gpu_ws_prepass_linked_list"}));
    EXPECT_EQ(calls_of("gpu_ws_prepass_linked_list", 0), std::vector<uint32_t>{0x1008}) << "the resolved head";
    EXPECT_TRUE(busy(2));
    uint32_t spent = run_until_idle(1000);
    // 8 to the first header, 8 to the packet's header, 5 to its payload, 2 + 8
    // to the next header, 8 to the last, which ends the walk in its own step.
    EXPECT_EQ(spent, 8u + 8u + 5u + 10u + 8u);
    EXPECT_EQ(fake_gpu().gp0, (std::vector<uint32_t>{0x28000000, 0x00100010}));
    EXPECT_FALSE(busy(2));
    EXPECT_TRUE(flagged(2));
    EXPECT_EQ(i_stat, IRQ3);
    EXPECT_EQ(dma_read(MADR(2)), 0x00FFFFFFu);
    EXPECT_EQ(spy_count("gpu_ws_end_linked_list"), 1u);
    EXPECT_EQ(calls_of("gpu_set_gp0_linked_list_node", 0), (std::vector<uint32_t>{0x1008, 0x2000, 0x1004, 0x1000}));
    EXPECT_EQ(calls_of("gpu_set_gp0_linked_list_node", 1), (std::vector<uint32_t>{0, 2, 0, 0}));
}

TEST_F(DmaLinkedListTest, ALoopIsCutOffAtTheNodeLimitAndStillCompletes) {
    put_ram_word(0x3000, header(0x3010, 0));
    put_ram_word(0x3010, header(0x3000, 0));
    start(2, 0x00003000, 0, LL_FROM_RAM);
    uint32_t spent = run_until_idle(0xFFFFFFFFu);
    EXPECT_EQ(spent, 8u * 0x40000u + 8u) << "262,144 headers, then the aborting step";
    EXPECT_TRUE(flagged(2));
    EXPECT_EQ(dma_read(MADR(2)), 0x3000u) << "the node that would have come next";
}

TEST_F(DmaLinkedListTest, DpcrPausesTheWalkWithItsCyclesKept) {
    build_list();
    start(2, 0x80001008, 0, LL_FROM_RAM);
    dma_advance(3);
    dma_write(DPCR, DPCR_ALL_ON & ~(1u << 11));
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    EXPECT_EQ(dma_cycles_to_irq(IRQ3), 5u) << "the completion estimate still sees the walk";
    dma_advance(100);
    dma_write(DPCR, DPCR_ALL_ON);
    EXPECT_EQ(dma_cycles_to_internal_event(), 5u);
    EXPECT_EQ(run_until_idle(1000), 5u + 8u + 5u + 10u + 8u);
    EXPECT_TRUE(flagged(2));
}

TEST_F(DmaLinkedListTest, SecondStartIsIgnoredAndACancelEndsWithoutCompletion) {
    build_list();
    start(2, 0x80001008, 0, LL_FROM_RAM);
    dma_advance(8);
    start(2, 0x80001004, 0, LL_FROM_RAM);
    EXPECT_EQ(spy_count("gpu_ws_prepass_linked_list"), 1u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 8u);

    dma_write(CHCR(2), LL_FROM_RAM);
    EXPECT_EQ(spy_count("gpu_ws_end_linked_list"), 1u);
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    dma_advance(100);
    EXPECT_FALSE(flagged(2));
    EXPECT_EQ(dma_read(MADR(2)), 0x80001004u) << "MADR as written";
    EXPECT_TRUE(fake_gpu().gp0.empty());
}

// The controller learns when a walk runs alone and then skips the other
// channels; a transfer started after that must still move and complete.
TEST_F(DmaLinkedListTest, TransfersStartedDuringALoneWalkStillComplete) {
    struct Case {
        const char* name;
        int ch;
        void (*begin)();
    };
    const Case cases[] = {
        {"spu block, delayed completion", 4, [] { start(4, 0x80050000, 4, FROM_RAM); }},
        {"mdec out", 1, [] {
             fake_devices().mdec_out = {7};
             start(1, 0x80070000, 1, 0);
         }},
        {"cd-rom", 3, [] {
             fake_disc().dma_words = {1, 2};
             start(3, 0x80040000, 2, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dma_init();
        dma_write(DPCR, DPCR_ALL_ON);
        fakes_reset();
        build_list();
        start(2, 0x80001008, 0, LL_FROM_RAM);
        dma_advance(3);
        EXPECT_EQ(dma_cycles_to_internal_event(), 5u);
        c.begin();
        EXPECT_TRUE(busy(c.ch));
        run_until_idle(10000);
        EXPECT_FALSE(busy(c.ch));
        EXPECT_FALSE(busy(2));
    }
}

TEST_F(DmaLinkedListTest, DebugStateShowsTheWalk) {
    build_list();
    start(2, 0x80001008, 0, LL_FROM_RAM);
    run_until_idle(8 + 8);  // the packet's header is read
    DmaDebugState state;
    ASSERT_EQ(dma_debug_get_state(&state), &state);
    EXPECT_EQ(state.channels[2].active, 1u);
    EXPECT_EQ(state.channels[2].remaining_words, 2u);
    EXPECT_EQ(state.channels[2].cycles_accum, 5u);
    EXPECT_EQ(dma_debug_get_state(nullptr), nullptr);
}

// The scene filter is switched on through the environment (see CMakeLists.txt).
class DmaNodeFilterEnv : public DmaLinkedListTest {};

TEST_F(DmaNodeFilterEnv, SkipsWideTranslucentTrianglesInTheLastBand) {
    // 1,600 empty slots, then a 0x36 packet whose tested X reaches 280, then one
    // whose X stays left of it, then the end.
    uint32_t a = 0x10000;
    for (int i = 0; i < 1601; ++i, a += 4) put_ram_word(a, header(a + 4, 0));
    auto packet = [](uint32_t at, uint32_t next, int32_t x) {
        put_ram_word(at, header(next, 9));
        put_ram_word(at + 4, 0x36000000);
        for (uint32_t k = 1; k < 9; ++k) put_ram_word(at + 4 + 4 * k, 0x00100000 | 10);
        put_ram_word(at + 4 + 12, static_cast<uint32_t>(x) & 0x7FF);
    };
    put_ram_word(a - 4, header(0x30000, 0));
    packet(0x30000, 0x30100, 280);
    packet(0x30100, 0x30200, 279);
    put_ram_word(0x30200, 0x00FFFFFF);
    start(2, 0x00010000, 0, LL_FROM_RAM);
    run_until_idle(0xFFFFFFFFu);
    EXPECT_EQ(fake_gpu().gp0.size(), 9u) << "only the second packet goes out";
    EXPECT_TRUE(flagged(2));
}

}  // namespace
