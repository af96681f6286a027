// The CD-ROM drive's side of the machine core's device port: its four ports,
// its events and DMA channel 3.
#include "core/device_ports.h"
#include "disc/cdrom.h"

void cdrom_port_install() {
    static const PsxDevicePort k_port = {.read = cdrom_read,
                                         .write = cdrom_write,
                                         .cycles_to_event = cdrom_cycles_to_irq,
                                         .advance = cdrom_advance,
                                         .dma_out_ready = cdrom_dma_ready,
                                         .dma_out = cdrom_dma_read};
    static const PsxCdromOps k_ops = {cdrom_dma_sector_word_count, cdrom_get_setloc_lba, cdrom_debug_snapshot,
                                      cdrom_notify_game_started};
    psx_device_port_set(PSX_DEV_CDROM, &k_port);
    psx_cdrom_ops_set(&k_ops);
}
