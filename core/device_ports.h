// The machine core's side of the devices that live above it: the serial port,
// the CD-ROM drive, the GPU, the MDEC and the SPU. The memory bus, DMA, the
// device scheduler and the VBlank and interrupt code reach them only through
// these tables, which each device fills when it is initialised (sio_init,
// cdrom_init, gpu_init, mdec_init, spu_init). An empty port reads 0, ignores
// writes, has no event, never asks for DMA and takes no DMA words. RAM and
// scratchpad accesses never pass through here.
//
// The scheduler steps the devices in a fixed order: serial port, CD-ROM drive,
// DMA, root counters, VBlank and interrupts, SPU sample event; only the first
// two are ports (the rest are the core's own).
#pragma once
#include <cstdint>

enum PsxDeviceId : int { PSX_DEV_SIO, PSX_DEV_CDROM, PSX_DEV_GPU, PSX_DEV_MDEC, PSX_DEV_SPU, PSX_DEV_COUNT };

// What every device offers. Addresses are physical I/O addresses; values are
// cut to the access width by the bus.
struct PsxDevicePort {
    uint32_t (*read)(uint32_t address) = nullptr;
    void (*write)(uint32_t address, uint32_t value) = nullptr;
    // Cycles to the next event on the interrupt lines selected by mask (by
    // I_MASK bit; 0xFFFFFFFF selects every line): 0 due now, 0xFFFFFFFF none.
    uint32_t (*cycles_to_event)(uint32_t mask) = nullptr;
    void (*advance)(uint32_t cycles) = nullptr;
    // DMA: whether the device takes a word from RAM now, or has one for RAM;
    // one word in, a block in (returns the words taken), one word out.
    int (*dma_in_ready)() = nullptr;
    int (*dma_out_ready)() = nullptr;
    void (*dma_in)(uint32_t word) = nullptr;
    uint32_t (*dma_in_block)(const uint32_t* words, uint32_t count) = nullptr;
    uint32_t (*dma_out)() = nullptr;
};

// Never null members; index by PsxDeviceId.
extern PsxDevicePort g_psx_device_ports[PSX_DEV_COUNT];
// Takes the non-null members of port for device id; null empties the port.
void psx_device_port_set(PsxDeviceId id, const PsxDevicePort* port);
inline const PsxDevicePort& psx_device(PsxDeviceId id) { return g_psx_device_ports[id]; }

// What only one device offers. Each setter takes the non-null members and
// empties the rest; null empties the whole table.

// Serial port: the pad and memory-card protocol's interplay with I_MASK bit 7,
// the card-write watch on RAM stores and the progress the VBlank watchdog reads.
struct PsxSioOps {
    void (*tick)(uint32_t cycles) = nullptr;                           // on every I_STAT read
    int (*card_should_hold_imask_bit7)() = nullptr;
    void (*card_handoff_on_imask)(uint32_t old_mask, uint32_t new_mask) = nullptr;
    int32_t (*seq)() = nullptr;                                        // advances with every transfer
    int (*card_protocol_active)() = nullptr;
    void (*card_unstick_pump)() = nullptr;
    int (*card_data_writes_check)(uint32_t address, uint32_t value, uint32_t width) = nullptr;
    const uint32_t* seq_word = nullptr;  // the sequence itself, when the port lends it: read without a call
};
extern PsxSioOps g_psx_sio_ops;
void psx_sio_ops_set(const PsxSioOps* ops);
// The transfer sequence: the device scheduler asks on every step.
inline int32_t psx_sio_seq_now() {
    const uint32_t* w = g_psx_sio_ops.seq_word;
    return w ? static_cast<int32_t>(*w) : g_psx_sio_ops.seq();
}

// The drive as the DMA channel-3 capture records it.
struct CdromDebugSnapshot {
    uint8_t index;
    uint8_t status;
    uint8_t mode;
    uint8_t request;
    uint8_t irq_enable;
    uint8_t irq_flags;
    uint8_t reading;
    uint8_t sector_available;
    uint32_t sector_read_pos;
    uint32_t sector_size;
    int32_t last_lba;
    uint32_t last_size;
    uint32_t last_mode;
    uint64_t ring_pushed;
    uint64_t ring_popped;
    uint64_t ring_starved;
};

// CD-ROM drive: the words of a whole-sector DMA, the last Setloc position and
// the drive state the DMA history records.
struct PsxCdromOps {
    uint32_t (*dma_sector_word_count)() = nullptr;
    int32_t (*setloc_lba)() = nullptr;                                  // -1 none
    CdromDebugSnapshot* (*debug_snapshot)(CdromDebugSnapshot* record) = nullptr;  // null when not filled
    void (*game_started)() = nullptr;                         // the game's own code first ran
};
extern PsxCdromOps g_psx_cdrom_ops;
void psx_cdrom_ops_set(const PsxCdromOps* ops);

// GPU: where GP0 words come from, the VBlank tick and its deferred present,
// the widescreen passes over a linked-list DMA, and what the GTE asks.
struct PsxGpuOps {
    void (*set_gp0_source)(uint32_t address) = nullptr;
    void (*set_gp0_linked_list_node)(uint32_t node, uint32_t count) = nullptr;
    void (*vblank_tick)() = nullptr;
    void (*vblank_flush_present)() = nullptr;
    void (*vblank_clear_deferred_present)() = nullptr;
    void (*ws_begin_linked_list)() = nullptr;
    void (*ws_end_linked_list)() = nullptr;
    void (*ws_prepass_linked_list)(uint32_t head) = nullptr;
    void (*ws_restore_linked_list_rank)(uint32_t rank) = nullptr;
    void (*pgxp_rederive_enable)() = nullptr;
    int (*ws_present_native_43)() = nullptr;
    int (*ws_precise_nclip_enabled)() = nullptr;
    void (*ws_note_gte_project)(int vertices) = nullptr;
};
extern PsxGpuOps g_psx_gpu_ops;
void psx_gpu_ops_set(const PsxGpuOps* ops);

// MDEC: the start and end of each DMA transfer, for its diagnostics.
struct PsxMdecOps {
    void (*dma_in_start)(uint32_t address) = nullptr;
    void (*dma_in_end)(uint32_t address, uint32_t words) = nullptr;
    void (*dma_out_start)(uint32_t address) = nullptr;
    void (*dma_out_end)(uint32_t address, uint32_t words) = nullptr;
};
extern PsxMdecOps g_psx_mdec_ops;
void psx_mdec_ops_set(const PsxMdecOps* ops);

// SPU: the control register the sample event reads, and the CD audio input
// the drive feeds (stereo frames of XA or CD-DA audio).
struct PsxSpuOps {
    uint32_t (*ctrl_read)() = nullptr;
    void (*cd_audio_push)(const int16_t* frames, int32_t count) = nullptr;
    void (*cd_audio_reset)() = nullptr;
    const uint16_t* ctrl_word = nullptr;  // the control register itself, when the SPU lends it
};
extern PsxSpuOps g_psx_spu_ops;
void psx_spu_ops_set(const PsxSpuOps* ops);
// SPUCNT: the sample event asks on every scheduler step.
inline uint32_t psx_spu_ctrl_now() {
    const uint16_t* w = g_psx_spu_ops.ctrl_word;
    return w ? *w : g_psx_spu_ops.ctrl_read();
}
