// What the DMA controller did, kept for the debug server: a trace of channel
// starts, completions and DICR writes; a history of CD-ROM DMA transfers with
// the drive's state at both ends; a log of completed CD-ROM reads into RAM; and
// a record of all channels on request. None of it is part of a machine snapshot.
#pragma once
#include <cstdint>

enum : uint32_t {
    DMA_TRACE_SIZE = 16384,
    CDROM_DMA_HISTORY_SIZE = 8192,
    CD_DMA_LOG_SIZE = 65536,
    DMA_TRACE_START = 'S',
    DMA_TRACE_COMPLETE = 'C',
    DMA_TRACE_DICR_WRITE = 'W',
};

struct DmaTraceRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    int32_t ch;  // -1 for a DICR write
    uint32_t words;
    uint32_t reg_addr;
    uint32_t value;
    uint32_t mask;
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t dpcr;
    uint32_t dicr_before;
    uint32_t dicr_after;
    uint32_t i_stat_before;
    uint32_t i_stat_after;
    uint32_t func;
    uint32_t pc;
    uint32_t reserved;
};
static_assert(sizeof(DmaTraceRecord) == 80);

struct CdromDmaHistoryRecord {
    uint64_t seq;
    uint32_t frame_start;
    uint32_t frame_end;
    uint32_t start_addr;
    uint32_t final_addr;
    uint32_t requested_words;
    uint32_t moved_words;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t dpcr;
    uint32_t dicr_start;
    uint32_t dicr_end;
    uint32_t i_stat_start;
    uint32_t i_stat_end;
    uint32_t func;
    uint32_t pc;
    int32_t lba;
    int32_t sector_size;
    int32_t sector_read_pos_start;
    int32_t sector_read_pos_end;
    uint8_t mode;
    uint8_t sector_available_start;
    uint8_t sector_available_end;
    uint8_t completed;
    uint8_t first_count;
    uint8_t last_count;
    uint8_t pad[2];
    uint32_t first_words[16];
    uint32_t last_words[16];  // oldest first
    uint32_t reserved;
};
static_assert(sizeof(CdromDmaHistoryRecord) == 224);

struct DmaDebugChannel {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t active;
    uint32_t remaining_words;
    uint32_t cycles_accum;
};

struct DmaDebugState {
    uint32_t dpcr;
    uint32_t dicr;  // read form
    DmaDebugChannel channels[7];
};

// Recording, called by the controller.
void trace_dma(uint32_t kind, int ch, uint32_t words, uint32_t dicr_before, uint32_t i_stat_before);
void trace_dma_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t i_stat_before);
void open_cdrom_dma_capture(uint32_t start_addr, uint32_t requested_words);
void note_cdrom_dma_word(uint32_t word);
void finish_cdrom_dma_capture(uint32_t final_addr, int completed);
void cd_dma_log_append(int32_t lba, uint32_t dest, uint32_t size);

// Reading, for the debug server. The getters return the number of records ever
// written and, when out is not null, the ring's address (slot = seq & (size - 1)).
uint64_t dma_debug_get_trace(const DmaTraceRecord** out);
void dma_debug_clear_trace();
uint64_t dma_debug_get_cdrom_history(const CdromDmaHistoryRecord** out);
void dma_debug_clear_cdrom_history();
uint32_t cd_dma_log_get_total();
// Entry i (0 = oldest ever written); lba_out gets -1 when i was never written or
// has been overwritten.
void cd_dma_log_get_entry(uint32_t i, int32_t* lba_out, uint32_t* dest_out, uint32_t* size_out);
DmaDebugState* dma_debug_get_state(DmaDebugState* state);
