// The SPU's side of the machine core's device port: registers and DMA channel 4.
#include "core/device_ports.h"
#include "devices/spu.h"

void spu_port_install() {
    static const PsxDevicePort k_port = {
        .read = spu_read, .write = spu_write, .dma_in = spu_dma_write, .dma_out = spu_dma_read};
    static const PsxSpuOps k_ops = {spu_ctrl_read, spu_cd_audio_push, spu_cd_audio_reset, spu_ctrl_word()};
    psx_device_port_set(PSX_DEV_SPU, &k_port);
    psx_spu_ops_set(&k_ops);
}
