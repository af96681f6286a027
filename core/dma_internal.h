// State and operations shared by the DMA controller's source files.
#pragma once
#include <cstdint>

#include "core/dma.h"
#include "core/dma_gpu_ll.h"

enum : uint32_t {
    DMA_ADDR_MASK = 0x1FFFFCu,
    DMA_CHCR_FROM_RAM = 1u << 0,
    DMA_CHCR_STEP_BACK = 1u << 1,
    DMA_CHCR_START = 1u << 24,
    DMA_CHCR_TRIGGER = 1u << 28,
    DMA_SYNC_MANUAL = 0,
    DMA_SYNC_BLOCK = 1,
    DMA_SYNC_LINKED_LIST = 2,
    DMA_DICR_FORCE = 1u << 15,
    DMA_DICR_MASTER_ENABLE = 1u << 23,
    DMA_DICR_FLAGS = 0x7F000000u,
    DMA_DICR_MASTER_FLAG = 1u << 31,
    DMA_MAX_BLOCK_WORDS = 0x80000u,
    DMA_LL_NODE_LIMIT = 0x40000u,
};

enum DmaChannel : int {
    DMA_CH_MDEC_IN = 0,
    DMA_CH_MDEC_OUT = 1,
    DMA_CH_GPU = 2,
    DMA_CH_CDROM = 3,
    DMA_CH_SPU = 4,
    DMA_CH_PIO = 5,
    DMA_CH_OTC = 6,
};

struct DmaChannelRegs {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
};

// Progress of a transfer that moves its words as guest cycles pass.
struct DmaAsyncTransfer {
    uint8_t active;
    uint8_t started;
    uint32_t total_words;
    uint32_t remaining_words;
    uint32_t cycles_accum;  // granted and not yet spent on words
    uint32_t start_addr;    // CD-ROM only
};

struct DmaDelayedCompletion {
    uint8_t pending;
    uint32_t words;
    uint32_t cycles_left;
};

struct DmaControllerState {
    DmaChannelRegs channels[DMA_CHANNELS];
    uint32_t dpcr;
    uint32_t dicr;  // stored form; bit 31 is computed on read
    DmaAsyncTransfer mdec_async[2];
    DmaAsyncTransfer cdrom_async;
    DmaGpuLinkedList gpu_linked_list;
    DmaDelayedCompletion delayed_complete[DMA_CHANNELS];
};

extern DmaControllerState g_dma;
// Set by everything that may start a timed transfer other than the GPU walk
// (MDEC, CD-ROM, a delayed completion, a loaded state); cleared by the clock's
// step once it finds none under way, so 0 means none without looking.
extern uint8_t g_dma_other_timed_maybe;
extern uint32_t g_dma_ch_initiator_pc[DMA_CHANNELS];
extern const DmaGpuLinkedListOps g_dma_gpu_ll_ops;

inline uint32_t dma_sync_mode(uint32_t chcr) { return (chcr >> 9) & 3u; }
inline bool dma_channel_enabled(int ch) { return (g_dma.dpcr >> (4 * ch + 3)) & 1u; }
uint32_t dma_dicr_read_form(uint32_t stored);

// Clear CHCR start and trigger, set the channel's DICR flag when enabled and
// raise line 3 on the master-flag edge, and record the completion.
void dma_complete_transfer(int ch);

// Channel 2 in linked-list mode: the walk's ops and its GPU-side bracket.
void dma_gpu_ll_begin(uint32_t madr);
