// Timed walk of a GPU linked list: one step per call that reaches the due
// cycle; memory and the GPU are reached only through the ops table.
#include "core/dma_gpu_ll.h"

#include <cstring>

// The end marker also serves as the mask for the 24-bit link in a header.
enum : uint32_t { LL_END_MARKER = 0xFFFFFFu, LL_HEADER_CYCLES = 8u, LL_PAYLOAD_CYCLES = 5u };

enum : uint8_t { LL_PHASE_IDLE = 0, LL_PHASE_HEADER = 1, LL_PHASE_PAYLOAD = 2, LL_PHASE_FINISH = 3 };

void dma_gpu_ll_start(DmaGpuLinkedList* ll, uint32_t head, uint32_t limit) {
    std::memset(ll, 0, sizeof *ll);
    ll->active = 1;
    ll->phase = LL_PHASE_HEADER;
    ll->head = head;
    ll->cur = head;
    ll->cycles = LL_HEADER_CYCLES;
    ll->limit = limit;
    // -1 means no empty node has been met. The first one makes it 0, so it can be used as a
    // zero-based rank in the ordering table.
    ll->empty_nodes = -1;
}

// Unlike a finished walk, a cancelled one does not call complete.
void dma_gpu_ll_cancel(DmaGpuLinkedList* ll) { std::memset(ll, 0, sizeof *ll); }

static uint32_t ll_resolve(const DmaGpuLinkedListOps* ops, void* ctx, uint32_t addr) {
    return ops->resolve_address ? ops->resolve_address(ctx, addr) : addr;
}

// The walk is made idle before the callback, which can still read cur and the counters.
static void ll_finish(DmaGpuLinkedList* ll, const DmaGpuLinkedListOps* ops, void* ctx, int aborted) {
    if (aborted) ll->aborted = 1;
    ll->active = 0;
    ll->phase = LL_PHASE_IDLE;
    if (ops->complete) ops->complete(ctx, ll->aborted ? 1 : 0);
}

static void ll_read_header(DmaGpuLinkedList* ll, const DmaGpuLinkedListOps* ops, void* ctx) {
    // A list that links back to itself would never end; the limit stops it as aborted.
    if (ll->nodes >= ll->limit) {
        ll_finish(ll, ops, ctx, 1);
        return;
    }
    ll->cur = ll_resolve(ops, ctx, ll->cur);
    uint32_t header = ops->read_word(ctx, ll->cur);
    ++ll->nodes;
    ++ll->words;
    // Header 0x04123456 links to 0x123456 and has 4 payload words.
    ll->next = header & LL_END_MARKER;
    ll->count = header >> 24;
    if (ll->count > 0) {
        ll->phase = LL_PHASE_PAYLOAD;
        ll->delivered = 1;
        ll->cycles = LL_PAYLOAD_CYCLES;
        return;
    }
    // An empty node: an ordering-table slot.
    ll->empty_nodes = ll->empty_nodes < 0 ? 0 : ll->empty_nodes + 1;
    // There is no payload to hold back, so the answer is only recorded.
    ll->delivered = ops->begin_node ? (ops->begin_node(ctx, ll->cur, 0) != 0) : 1;
    if (ll->next == LL_END_MARKER) {
        ll_finish(ll, ops, ctx, 0);
        return;
    }
    ll->cur = ll_resolve(ops, ctx, ll->next);
    ll->cycles = LL_HEADER_CYCLES;
}

static void ll_deliver_payload(DmaGpuLinkedList* ll, const DmaGpuLinkedListOps* ops, void* ctx) {
    uint32_t address = ll_resolve(ops, ctx, ll->cur + 4);
    // If begin_node refuses, the payload is neither read nor emitted, but its words and cycles are
    // still counted, so filtering does not change the timing.
    bool deliver = !ops->begin_node || ops->begin_node(ctx, ll->cur, ll->count) != 0;
    ll->delivered = deliver ? 1 : 0;
    if (deliver) {
        for (uint32_t i = 0; i < ll->count; ++i) {
            uint32_t word = ops->read_word(ctx, address);
            if (ops->emit_word) ops->emit_word(ctx, address, word);
            address = ll_resolve(ops, ctx, address + 4);
        }
    }
    ll->words += ll->count;
    if (ll->next == LL_END_MARKER) {
        ll->phase = LL_PHASE_FINISH;
        ll->cycles = ll->count;
    } else {
        ll->phase = LL_PHASE_HEADER;
        ll->cur = ll_resolve(ops, ctx, ll->next);
        // The payload's own time is charged after delivery, together with the next header: 4 words
        // give 4 + 8 = 12 cycles. After the last node only the 4 remain before the finish.
        ll->cycles = ll->count + LL_HEADER_CYCLES;
    }
}

// Takes at most one step per call, however large elapsed is. A step already due, with cycles at 0,
// runs on any nonzero elapsed.
void dma_gpu_ll_advance(DmaGpuLinkedList* ll, uint32_t elapsed, const DmaGpuLinkedListOps* ops, void* ctx) {
    if (!ll->active || elapsed == 0 || !ops || !ops->read_word) return;
    if (elapsed < ll->cycles) {
        ll->cycles -= elapsed;
        return;
    }
    // The surplus is dropped: the caller steps exactly to the next event.
    ll->cycles = 0;
    switch (ll->phase) {
    case LL_PHASE_HEADER: ll_read_header(ll, ops, ctx); break;
    case LL_PHASE_PAYLOAD: ll_deliver_payload(ll, ops, ctx); break;
    case LL_PHASE_FINISH: ll_finish(ll, ops, ctx, 0); break;
    // An unknown phase ends the walk as aborted, so the channel cannot stay busy for good.
    default: ll_finish(ll, ops, ctx, 1); break;
    }
}
