// Timed walk of a GPU linked list (DMA channel 2, linked-list mode). The walker
// knows nothing of guest memory or the GPU: everything goes through the ops.
#pragma once
#include <cstdint>

struct DmaGpuLinkedList {
    uint8_t active;
    uint8_t phase;      // 1 read header, 2 deliver payload, 3 finish; 0 idle
    uint8_t delivered;
    uint8_t aborted;
    uint32_t head;
    uint32_t cur;
    uint32_t next;
    uint32_t count;
    uint32_t cycles;
    uint32_t nodes;
    uint32_t limit;
    uint32_t words;
    int32_t empty_nodes;
};
static_assert(sizeof(DmaGpuLinkedList) == 40);

struct DmaGpuLinkedListOps {
    uint32_t (*resolve_address)(void* ctx, uint32_t addr);
    uint32_t (*read_word)(void* ctx, uint32_t addr);
    int (*begin_node)(void* ctx, uint32_t node, uint32_t count);
    void (*emit_word)(void* ctx, uint32_t addr, uint32_t word);
    void (*complete)(void* ctx, int aborted);
};

void dma_gpu_ll_start(DmaGpuLinkedList* ll, uint32_t head, uint32_t limit);
void dma_gpu_ll_cancel(DmaGpuLinkedList* ll);
// Cycles to the walk's next step (a due step counts as 1; none while idle).
// Asked on every scheduler step, so inline.
inline uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList* ll) {
    if (!ll->active) return 0xFFFFFFFFu;
    return ll->cycles ? ll->cycles : 1u;
}
void dma_gpu_ll_advance(DmaGpuLinkedList* ll, uint32_t elapsed, const DmaGpuLinkedListOps* ops, void* ctx);
