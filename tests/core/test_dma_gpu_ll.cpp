// The timed linked-list walker on its own, through a scripted ops table.
#include "core/dma_gpu_ll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

// Exercises the linked-list walker with no controller or GPU around it. Walk is both the scripted
// RAM and the log: the k_ops functions get it back as ctx, read headers and payload from mem, and
// record addresses, words and completion codes for the tests to compare. A test fills mem, calls
// dma_gpu_ll_start, then spends cycles through dma_gpu_ll_advance until active drops. The expected
// times follow one pattern: 8 cycles to a header, 5 more to its payload, then one per payload
// word.
struct Walk {
    std::map<uint32_t, uint32_t> mem;
    std::vector<uint32_t> reads;
    std::vector<std::pair<uint32_t, uint32_t>> emitted;  // (address, word)
    std::vector<std::pair<uint32_t, uint32_t>> nodes;    // (node, count) asked
    std::vector<int> completions;
    bool skip_payloads = false;
    uint32_t resolve_mask = 0xFFFFFFFFu;
};

uint32_t op_resolve(void* ctx, uint32_t a) { return a & static_cast<Walk*>(ctx)->resolve_mask; }
uint32_t op_read(void* ctx, uint32_t a) {
    Walk* w = static_cast<Walk*>(ctx);
    w->reads.push_back(a);
    // An address missing from mem reads as 0 and gains an entry, so a test may leave payload words
    // unlisted.
    return w->mem[a];
}
// The return value decides the payload: 1 lets the walker read and emit the words, 0 makes it pass
// over them.
int op_begin(void* ctx, uint32_t node, uint32_t count) {
    Walk* w = static_cast<Walk*>(ctx);
    w->nodes.push_back({node, count});
    return w->skip_payloads ? 0 : 1;
}
void op_emit(void* ctx, uint32_t a, uint32_t word) { static_cast<Walk*>(ctx)->emitted.push_back({a, word}); }
void op_complete(void* ctx, int aborted) { static_cast<Walk*>(ctx)->completions.push_back(aborted); }

const DmaGpuLinkedListOps k_ops = {op_resolve, op_read, op_begin, op_emit, op_complete};

// Payload count in the top byte, next address in the low 24 bits: node_header(0x200, 2) gives
// 0x02000200. A next of 0xFFFFFF ends the list.
uint32_t node_header(uint32_t next, uint32_t count) { return (count << 24) | (next & 0xFFFFFF); }

// Advances one cycle at a time and returns the cycles (from the start) at which
// each step ran: a step is any change of phase, node count or activity.
std::vector<uint32_t> step_times(DmaGpuLinkedList& ll, Walk& w, uint32_t max_cycles) {
    std::vector<uint32_t> times;
    for (uint32_t t = 1; t <= max_cycles && ll.active; ++t) {
        DmaGpuLinkedList before = ll;
        // One cycle per call, because a longer advance loses what is left over after a step and t
        // would drift from the walker's own time.
        dma_gpu_ll_advance(&ll, 1, &k_ops, &w);
        // cycles stays out of the comparison, since it also changes on ticks that run no step.
        if (before.phase != ll.phase || before.nodes != ll.nodes || before.active != ll.active) times.push_back(t);
    }
    return times;
}

TEST(DmaGpuLinkedList, StartSetsTheRecordAndCancelZeroesIt) {
    DmaGpuLinkedList ll;
    // A garbage fill makes a field that start forgets to set show up in the checks below.
    std::memset(&ll, 0xAB, sizeof ll);
    dma_gpu_ll_start(&ll, 0x1000, 7);
    EXPECT_EQ(ll.active, 1);
    EXPECT_EQ(ll.phase, 1);
    EXPECT_EQ(ll.delivered, 0);
    EXPECT_EQ(ll.aborted, 0);
    EXPECT_EQ(ll.head, 0x1000u);
    EXPECT_EQ(ll.cur, 0x1000u);
    EXPECT_EQ(ll.cycles, 8u);
    EXPECT_EQ(ll.limit, 7u);
    EXPECT_EQ(ll.nodes, 0u);
    EXPECT_EQ(ll.words, 0u);
    // Starting at -1 gives the first empty node rank 0.
    EXPECT_EQ(ll.empty_nodes, -1);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&ll), 8u);
    ll.cycles = 0;
    // Loops here advance by this value, and an advance of 0 changes nothing, so a result of 0
    // would leave them spinning.
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&ll), 1u) << "a due step never reports 0";
    dma_gpu_ll_cancel(&ll);
    DmaGpuLinkedList zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&ll, &zero, sizeof ll), 0);
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&ll), 0xFFFFFFFFu);
}

// The last gap comes from the count: 13 + 3 words = 16. The 8 cycles for another header are not
// added, because next is the end marker.
TEST(DmaGpuLinkedList, OneNodeOfThreeWordsReadsAt8DeliversAt13CompletesAt16) {
    Walk w;
    w.mem = {{0x100, node_header(0xFFFFFF, 3)}, {0x104, 0xA}, {0x108, 0xB}, {0x10C, 0xC}};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x100, 0x40000);
    EXPECT_EQ(step_times(ll, w, 100), (std::vector<uint32_t>{8, 13, 16}));
    EXPECT_EQ(w.emitted, (std::vector<std::pair<uint32_t, uint32_t>>{{0x104, 0xA}, {0x108, 0xB}, {0x10C, 0xC}}));
    EXPECT_EQ(w.completions, (std::vector<int>{0}));
    // The header counts as a word too: 1 + 3.
    EXPECT_EQ(ll.words, 4u);
    EXPECT_EQ(ll.nodes, 1u);
    EXPECT_EQ(ll.active, 0);
    EXPECT_EQ(ll.phase, 0);
}

// With no payload to wait for and no next node, completion is reported by the same step that reads
// the header, so one step time is recorded.
TEST(DmaGpuLinkedList, EmptyEndNodeCompletesInItsOwnStep) {
    Walk w;
    w.mem = {{0x200, 0x00FFFFFF}};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x200, 0x40000);
    EXPECT_EQ(step_times(ll, w, 100), (std::vector<uint32_t>{8}));
    EXPECT_EQ(w.completions, (std::vector<int>{0}));
    EXPECT_EQ(ll.empty_nodes, 0);
    EXPECT_EQ(w.nodes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x200, 0}}));
}

// 255 is the largest count the header's top byte can hold. The gap of 263 is 255 cycles for the
// words plus 8 for the next header.
TEST(DmaGpuLinkedList, FullNodeGoesOutInOneStepAndTheNextHeaderFollows263CyclesLater) {
    Walk w;
    w.mem[0x1000] = node_header(0x2000, 255);
    for (uint32_t i = 0; i < 255; ++i) w.mem[0x1004 + 4 * i] = i;
    w.mem[0x2000] = 0x00FFFFFF;
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x1000, 0x40000);
    EXPECT_EQ(step_times(ll, w, 1000), (std::vector<uint32_t>{8, 13, 13 + 263}));
    EXPECT_EQ(w.emitted.size(), 255u);
    EXPECT_EQ(ll.words, 1u + 255u + 1u);
}

TEST(DmaGpuLinkedList, ASurplusOfElapsedCyclesIsDroppedAfterOneStep) {
    Walk w;
    w.mem = {{0x100, node_header(0x200, 2)}, {0x200, node_header(0xFFFFFF, 0)}};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x100, 0x40000);
    dma_gpu_ll_advance(&ll, 3, &k_ops, &w);
    EXPECT_EQ(ll.cycles, 5u);
    // Of these 1000 cycles, 5 reach the header step. The other 995 are not carried over, so the
    // payload wait begins at its full 5.
    dma_gpu_ll_advance(&ll, 1000, &k_ops, &w);
    EXPECT_EQ(ll.nodes, 1u);
    EXPECT_EQ(ll.phase, 2);
    EXPECT_EQ(ll.cycles, 5u);
    dma_gpu_ll_advance(&ll, 0, &k_ops, &w);
    EXPECT_EQ(ll.cycles, 5u) << "no time, no change";
}

TEST(DmaGpuLinkedList, SkippedPayloadIsNotReadButCountsAndKeepsTheTiming) {
    Walk w;
    w.skip_payloads = true;
    w.mem = {{0x100, node_header(0xFFFFFF, 3)}};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x100, 0x40000);
    EXPECT_EQ(step_times(ll, w, 100), (std::vector<uint32_t>{8, 13, 16}));
    EXPECT_EQ(w.reads, (std::vector<uint32_t>{0x100}));
    EXPECT_TRUE(w.emitted.empty());
    EXPECT_EQ(ll.words, 4u);
    EXPECT_EQ(ll.delivered, 0);
}

// The limit is checked before a header is read: after one node the walker has already moved cur to
// 0x200, but it aborts there instead of reading it. Completion is still reported, with 1 as its
// code.
TEST(DmaGpuLinkedList, NodeLimitCutsTheWalkOffAsAborted) {
    Walk w;
    w.mem = {{0x100, node_header(0x200, 1)}, {0x104, 0x55}, {0x200, node_header(0xFFFFFF, 0)}};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x100, 1);
    step_times(ll, w, 100);
    EXPECT_EQ(w.completions, (std::vector<int>{1}));
    EXPECT_EQ(ll.aborted, 1);
    EXPECT_EQ(ll.nodes, 1u);
    EXPECT_EQ(ll.cur, 0x200u) << "the node that would have come next";
    for (uint32_t a : w.reads) EXPECT_NE(a, 0x200u) << "the second header is never read";
}

// Only nodes without payload raise the rank. From -1, node 0x10 gives 0, 0x20 carries a word and
// leaves it at 0, 0x30 gives 1 and 0x40 gives 2.
TEST(DmaGpuLinkedList, EmptyNodesCountTheOrderingTableRank) {
    Walk w;
    w.mem = {{0x10, node_header(0x20, 0)}, {0x20, node_header(0x30, 1)}, {0x24, 7}, {0x30, node_header(0x40, 0)},
             {0x40, node_header(0xFFFFFF, 0)}};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x10, 0x40000);
    std::vector<int32_t> ranks;
    while (ll.active) {
        uint32_t nodes = ll.nodes;
        dma_gpu_ll_advance(&ll, dma_gpu_ll_cycles_to_event(&ll), &k_ops, &w);
        // nodes changes when a header is read, so payload steps add no entry to ranks.
        if (ll.nodes != nodes) ranks.push_back(ll.empty_nodes);
    }
    EXPECT_EQ(ranks, (std::vector<int32_t>{0, 0, 1, 2}));
    EXPECT_EQ(w.completions, (std::vector<int>{0}));
}

// The mask stands in for RAM mirroring and must apply to the head, the payload and the next
// pointer alike: 0x70100 becomes 0x100 and 0x30200 becomes 0x200.
TEST(DmaGpuLinkedList, AddressesGoThroughResolve) {
    Walk w;
    w.resolve_mask = 0xFFFF;
    w.mem = {{0x0100, node_header(0x30200, 1)}, {0x0104, 9}, {0x0200, 0x00FFFFFF}};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x70100, 0x40000);
    step_times(ll, w, 100);
    EXPECT_EQ(w.reads, (std::vector<uint32_t>{0x100, 0x104, 0x200}));
    EXPECT_EQ(w.completions, (std::vector<int>{0}));
}

TEST(DmaGpuLinkedList, MissingOptionalSlotsAndBadPhases) {
    Walk w;
    w.mem = {{0x100, node_header(0xFFFFFF, 2)}};
    // With no begin slot the payload counts as wanted, and with no resolve slot addresses are used
    // as they are.
    DmaGpuLinkedListOps only_read = {nullptr, op_read, nullptr, nullptr, nullptr};
    DmaGpuLinkedList ll;
    dma_gpu_ll_start(&ll, 0x100, 0x40000);
    while (ll.active) dma_gpu_ll_advance(&ll, dma_gpu_ll_cycles_to_event(&ll), &only_read, &w);
    EXPECT_EQ(w.reads, (std::vector<uint32_t>{0x100, 0x104, 0x108})) << "words are read and dropped";
    EXPECT_EQ(ll.delivered, 1);

    DmaGpuLinkedListOps no_read = k_ops;
    no_read.read_word = nullptr;
    dma_gpu_ll_start(&ll, 0x100, 0x40000);
    dma_gpu_ll_advance(&ll, 100, &no_read, &w);
    dma_gpu_ll_advance(&ll, 100, nullptr, &w);
    EXPECT_EQ(ll.active, 1);
    EXPECT_EQ(ll.cycles, 8u) << "without a reader the walk stands still";

    // An unknown phase ends the walk as aborted when its step falls due. The completion log holds
    // just this one entry because the first walk had no complete slot.
    ll.phase = 9;
    dma_gpu_ll_advance(&ll, 8, &k_ops, &w);
    EXPECT_EQ(w.completions, (std::vector<int>{1}));
    EXPECT_EQ(ll.aborted, 1);
    EXPECT_EQ(ll.active, 0);
}

}  // namespace
