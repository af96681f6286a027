// The MDEC's side of the machine core's device port: registers and DMA channels 0 and 1.
#include "core/device_ports.h"
#include "devices/mdec.h"

// Passes two static tables to the machine core: one of register and DMA handlers, one of hooks for
// DMA starts and ends. Being static, they outlive the call. The PsxMdecOps entries are positional,
// so their order must match the struct's fields.
void mdec_port_install() {
    static const PsxDevicePort k_port = {.read = mdec_read,
                                         .write = mdec_write,
                                         .dma_in_ready = mdec_dma_write_ready,
                                         .dma_out_ready = mdec_dma_read_ready,
                                         .dma_in = mdec_dma_write_word,
                                         .dma_in_block = mdec_dma_write_words,
                                         .dma_out = mdec_dma_read_word};
    static const PsxMdecOps k_ops = {mdec_debug_dma_in_start, mdec_debug_dma_in_end, mdec_debug_dma_out_start,
                                     mdec_debug_dma_out_end};
    psx_device_port_set(PSX_DEV_MDEC, &k_port);
    psx_mdec_ops_set(&k_ops);
}
