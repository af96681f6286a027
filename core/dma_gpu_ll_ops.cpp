// The DMA controller's side of the GPU linked-list walk: guest memory through
// the bus, words into GP0, the ordering-table rank, and one node filter.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "core/device_ports.h"
#include "core/dma_internal.h"
#include "core/memory.h"
#include "platform/psx_env.h"

// -1 until the environment has been read; the answer is then kept, so later changes to the
// variables have no effect.
static int s_node_filter_enabled = -1;

static uint32_t gpu_ll_resolve_address(void*, uint32_t addr) { return psx_mod_gpu_dma_resolve_address(addr); }

static uint32_t gpu_ll_read_word(void*, uint32_t addr) { return psx_read_word(addr); }

static int node_filter_enabled() {
    if (s_node_filter_enabled < 0) {
        const char* v = psx_env_nonempty("PSX_QZ_SIB_FLAP_LAST");
        if (!v) v = psx_env_nonempty("PSX_QZ_OT_OPAQUE_LAST");
        s_node_filter_enabled = psx_env_rule_eval(v, PSX_ENV_ON_WHEN_SET);
        if (s_node_filter_enabled) std::printf("vandrel: PSX_QZ_SIB_FLAP_LAST enabled\n");
    }
    return s_node_filter_enabled;
}

// Sign-extends the low 11 bits: 0x3FF is 1023, 0x400 is -1024 and 0x7FF is -1.
static int32_t signed_x11(uint32_t word) {
    int32_t x = static_cast<int32_t>(word & 0x7FFu);
    return (x & 0x400) ? x - 0x800 : x;
}

// A shaded, textured, semi-transparent triangle in the scene's last ordering-table
// band whose X reaches the right edge is left out of the frame.
static bool node_filtered_out(uint32_t node, uint32_t count) {
    int32_t rank = g_dma.gpu_linked_list.empty_nodes;
    // The rank is the count of empty nodes passed so far, and -1 before the first fails the range
    // too. More than 5 words are required so that the read at packet + 20, the sixth word, stays
    // inside the node.
    if (!node_filter_enabled() || rank < 1600 || rank > 2099 || count <= 5) return false;
    uint32_t packet = gpu_ll_resolve_address(nullptr, node + 4);
    if ((gpu_ll_read_word(nullptr, packet) >> 24) != 0x36) return false;
    int32_t max_x = -32768;
    for (uint32_t offset : {4u, 12u, 20u}) {
        int32_t x = signed_x11(gpu_ll_read_word(nullptr, gpu_ll_resolve_address(nullptr, packet + offset)));
        if (x > max_x) max_x = x;
    }
    return max_x >= 280;
}

// Returning 0 makes the walker skip the payload, and the GPU is not told of the node. Empty nodes
// always pass, as the filter needs a longer packet.
static int gpu_ll_begin_node(void*, uint32_t node, uint32_t count) {
    if (node_filtered_out(node, count)) return 0;
    g_psx_gpu_ops.set_gp0_linked_list_node(node, count);
    return 1;
}

static void gpu_ll_emit_word(void*, uint32_t addr, uint32_t word) {
    g_psx_gpu_ops.set_gp0_source(addr);
    psx_device(PSX_DEV_GPU).dma_in(word);
}

static void gpu_ll_complete(void*, int aborted) {
    // A normal end leaves the end marker in MADR; an aborted walk leaves the address it had
    // reached. This comes before dma_complete_transfer so that the trace shows the final value.
    g_dma.channels[DMA_CH_GPU].madr = aborted ? g_dma.gpu_linked_list.cur : 0x00FFFFFFu;
    g_psx_gpu_ops.ws_end_linked_list();
    dma_complete_transfer(DMA_CH_GPU);
}

const DmaGpuLinkedListOps g_dma_gpu_ll_ops = {
    gpu_ll_resolve_address, gpu_ll_read_word, gpu_ll_begin_node, gpu_ll_emit_word, gpu_ll_complete,
};

// The GPU side is told of the list and scans it from the resolved head before the timed walk is
// set up. The begin call is matched by an end call in gpu_ll_complete or, if the walk is stopped
// early, in cancel_async_transfer.
void dma_gpu_ll_begin(uint32_t madr) {
    uint32_t head = psx_mod_gpu_dma_resolve_address(madr);
    g_psx_gpu_ops.ws_begin_linked_list();
    g_psx_gpu_ops.ws_prepass_linked_list(head);
    dma_gpu_ll_start(&g_dma.gpu_linked_list, head, DMA_LL_NODE_LIMIT);
}
