// GPU linked-list walk: not built yet; a started walk stays idle.
#include "gpu/dma_gpu_ll.h"

#include <cstring>

void dma_gpu_ll_start(DmaGpuLinkedList* ll, uint32_t head, uint32_t limit) {
    std::memset(ll, 0, sizeof *ll);
    ll->head = ll->cur = head;
    ll->limit = limit;
}
void dma_gpu_ll_cancel(DmaGpuLinkedList* ll) { ll->active = 0; }
uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList*) { return 0xFFFFFFFFu; }
void dma_gpu_ll_advance(DmaGpuLinkedList*, uint32_t, const DmaGpuLinkedListOps*, void*) {}
