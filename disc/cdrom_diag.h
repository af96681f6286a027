// What the CD-ROM controller records for the debug server and the post-load
// probe: an event trace of every port access and internal event, command and
// sector histories, per-sector timing records, sector bursts, and state dumps.
// Readers take the rings in place and filter by sequence number.
#pragma once
#include <cstdint>

// Lays out the records and calls through which a debug reader follows the CD-ROM controller. Ring
// records open with a sequence number, and the history getters return the running total with a
// pointer to the storage, so a reader can remember the last total and pick out what is newer. The
// sizes here bound how far back it can look, while the snapshot and last-sector calls fill
// structures owned by the caller.
enum : uint32_t {
    CDROM_TRACE_SIZE = 65536,
    CDROM_COMMAND_HISTORY_SIZE = 8192,
    CDROM_SECTOR_HISTORY_SIZE = 8192,
    CDROM_TIMING_SIZE = 4096,
    CDROM_BURST_SIZE = 128,
    CDROM_SECTOR_HISTORY_BYTES = 128,
};

// One event with the drive's registers at that moment. The counts are narrowed to bytes, while
// positions and delays stay signed.
struct CdromTraceRecord {
    uint64_t seq;
    uint32_t address;
    uint32_t value;
    uint32_t func;
    uint32_t pc;
    uint32_t frame;
    uint32_t i_stat;
    uint8_t kind;  // 'N','R','W','S','s','I','F','f','O','A','X','a','C','Q','P','w','D'
    uint8_t width;
    uint8_t index_reg, stat_reg, irq_enable, irq_flag, param_count, response_read, response_count;
    uint8_t sector_unread, request_reg, mode_reg, pending_cmd, pending_active, reading, read_cmd;
    int32_t sector_read_pos;
    int32_t sector_length;
    // 0 when no second response is scheduled, so read it with pending_active.
    int32_t pending_ahead;
    int32_t read_delay;
};

struct CdromCommandRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame, func, pc, i_stat;
    uint8_t kind;  // 'C' executed, 'Q' queued
    uint8_t cmd;
    uint8_t param_count;
    // Only the first param_count bytes were sent; the rest are zero.
    uint8_t params[16];
    uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect, read_min, read_sec, read_sect, read_cmd, reading;
    uint8_t pending_cmd, pending_active, queued_cmd, queued;
};

struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba;
    // Length of the sector itself, which may exceed the bytes kept below.
    int32_t size;
    uint32_t frame;
    uint8_t mode_reg, have_raw, raw_mode, xa_file, xa_channel, xa_submode, xa_coding;
    uint8_t data_delivered, xa_delivered, skip_reason;
    uint16_t bytes_kept;
    uint8_t bytes[CDROM_SECTOR_HISTORY_BYTES];
};

struct CdromTimingRecord {
    uint64_t seq;
    uint64_t due_cycle;
    uint64_t buffered_cycle;
    uint64_t irq_arm_cycle;
    uint64_t intc_cycle;
    uint32_t frame;
    int32_t lba;
    // The bits combine: 0x31 is a data sector whose INT1 was both set and raised, and 0x05 a data
    // sector that was pended.
    uint8_t flags;  // 0x01 data, 0x02 DMA, 0x04 pended, 0x08 lost, 0x10 INT1 set, 0x20 INT1 raised
};

struct CdromBurst {
    uint32_t start_frame, last_frame;
    uint64_t start_ms, last_ms;
    uint32_t sectors, rate, divisor;
};

// Filled in one go by cdrom_debug_snapshot, which zeroes it first; the caller provides the memory.
struct CdromDebugState {
    uint64_t trace_seq;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect, pending_cmd, queued_cmd, queued_valid, queued_count;
    int32_t disc_present, param_count, response_read, response_count;
    int32_t sector_read_pos, sector_unread, sector_length;
    int32_t reading, read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, cd_muted;
    int32_t read_delay, irq_present_ahead, pending_active, pending_ahead, pending_phase;
    int32_t disc_speed_divisor, i_stat;
    int32_t last_sector_lba, last_sector_size, last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint64_t read_hold_cycles, read_hold_events;
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
    uint8_t pending_dataready;
};

// Describes both the current ring slot and the last sector, which need not be the same one.
struct CdromLastSectorInfo {
    int32_t sector_unread;
    int32_t sector_read_pos;
    int32_t sector_length;
    int32_t last_sector_lba;
    int32_t last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode;
    uint8_t last_sector_have_raw;
};

// The total can exceed the ring size: at 70000 events the ring of 65536 has overwritten the oldest
// 4464. The pointer refers to storage the caller must not free.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord** out);
void cdrom_debug_clear_trace();
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** out);
void cdrom_debug_clear_command_history();
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** out);
void cdrom_debug_clear_sector_history();
CdromDebugState* cdrom_debug_snapshot(CdromDebugState* record);
// Returns the number of bytes copied, which may be less than `length`, or 0 when the range or
// destination gives nothing to copy.
int32_t cdrom_debug_copy_last_sector(int32_t offset, int32_t length, uint8_t* dest, CdromLastSectorInfo* info);

void cdrom_timing_reset();
uint64_t cdrom_timing_total();
int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out);
int cdrom_timing_stats_json(char* buffer, int size);
int32_t cdrom_get_bursts(CdromBurst* out, int32_t n);
uint64_t cdrom_get_burst_total();
uint64_t cdrom_get_dataready_fires();
