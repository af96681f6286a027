// The CD-ROM controller's state and the helpers its files share (registers and
// interrupts, commands, the read stream, speed, audio, diagnostics, snapshot).
// Not for other subsystems: they use cdrom.h.
#pragma once
#include "disc/cdrom.h"

#include <cstdint>

enum : int32_t {
    CD_FIFO_BYTES = 16,
    CD_RING_SLOTS = 8,
    CD_SLOT_BYTES = 2340,
    CD_USER_BYTES = 2048,
    CD_RAW_BYTES = 2352,
    CD_SYNTH_RAW_BYTES = 2060,  // whole-sector mode without a raw frame: 12-byte header + user data
};

// Guest cycles of the drive's fixed delays.
enum : uint32_t {
    CD_IRQ_PRESENT_DELAY = 5000,
    CD_DATAREADY_AFTER_ACK = 500,
    CD_LID_CLOSE_CYCLES = 67737600,
    CD_FRAME_CYCLES = 564480,
    CD_PERIOD_1X = 451584,        // one sector at single speed
    CD_PERIOD_2X = 225792,
    CD_MIN_DELAY = 500,
};

// Status bits.
enum : uint8_t {
    CD_STAT_ERROR = 0x01,
    CD_STAT_MOTOR = 0x02,
    CD_STAT_SEEK_ERROR = 0x04,
    CD_STAT_ID_ERROR = 0x08,
    CD_STAT_SHELL_OPEN = 0x10,
    CD_STAT_READING = 0x20,
    CD_STAT_SEEKING = 0x40,
    CD_STAT_PLAYING = 0x80,
};

// Mode bits.
enum : uint8_t {
    CD_MODE_AUTOPAUSE = 0x02,
    CD_MODE_REPORT = 0x04,
    CD_MODE_XA_FILTER = 0x08,
    CD_MODE_WHOLE_SECTOR = 0x20,
    CD_MODE_XA_ADPCM = 0x40,
    CD_MODE_DOUBLE_SPEED = 0x80,
};

struct CdromRingSlot {
    uint8_t data[CD_SLOT_BYTES];
    int32_t length;    // 0 empty, else 2048, 2340 or 2060
    int32_t read_pos;  // next byte the host takes
};

struct CdromQueuedCmd {
    uint8_t cmd;
    uint8_t params[CD_FIFO_BYTES];
    int32_t count;
    int32_t valid;
};

struct CdromPending {
    uint8_t cmd;
    int32_t active;
    int32_t phase;
    uint64_t due;
};

struct CdromLid {
    uint64_t close_due;
    uint8_t open;
    uint8_t shell_latch;  // the next Getstat still shows the shell bit
};

struct CdromState {
    // Register latches.
    uint8_t index_reg;
    uint8_t stat_reg;
    uint8_t request_reg;
    uint8_t irq_enable;
    uint8_t irq_flag;  // the waiting interrupt's number, 0 none
    uint8_t mode_reg;
    uint8_t param_fifo[CD_FIFO_BYTES];
    int32_t param_count;
    uint8_t response_fifo[CD_FIFO_BYTES];
    int32_t response_count;
    int32_t response_read;

    // Interrupt presentation.
    uint64_t cdrom_irq_present_due;
    int32_t cdrom_intc_request_latched;
    uint32_t cdrom_irq_generation;
    uint32_t cdrom_intc_latched_generation;

    CdromQueuedCmd queued_cmd;
    CdromPending pending;
    CdromLid lid;
    int32_t lid_irq_pending;

    // Volume matrix LL, LR, RL, RR.
    uint8_t cd_pending_vol[4];
    uint8_t cd_decode_vol[4];

    // Seek target and filters.
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba;
    int32_t setloc_pending;
    int32_t setloc_seek_far;
    uint8_t cd_muted;
    uint8_t filter_file, filter_channel;

    // Read stream and the sector ring.
    CdromRingSlot ring[CD_RING_SLOTS];
    int32_t ring_write;
    int32_t ring_read;
    int32_t reading;
    uint8_t read_cmd;
    int32_t read_min, read_sec, read_sect;
    int32_t read_delay;
    uint64_t timing_next_due;
    // When the next sector would come had the post-load catch-up not cut its
    // wait (0 none): a cut sector never overtakes a consumer before then.
    uint64_t uncut_next_due;
    uint8_t pending_dataready;
    uint8_t pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;
    int32_t accel_block_accum;

    // The last sector read, delivered or not.
    uint8_t last_sector_buffer[CD_SLOT_BYTES];
    int32_t last_sector_lba;
    int32_t last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode;
    uint8_t last_sector_have_raw;
    uint8_t last_sector_raw_mode;
    uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;

    // Stream counters.
    uint64_t ring_starved, ring_dropped, int1_pended, int1_lost, dataready_fires;
    uint64_t ring_pushed, ring_popped;  // sectors that entered the ring, sectors read to their end
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;

    // XA-ADPCM and CD-DA.
    int32_t xa_stream_active;
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_hist_l[2], xa_hist_r[2];
    int32_t cdda_playing;
    int32_t cdda_track;
    int32_t cdda_lba;
    int32_t cdda_delay;
    int32_t cdda_data_end_pending;
    uint64_t cdda_sectors_played;
};

extern CdromState g_cd;
extern void* iso_handle;  // the mounted image (disc/iso_reader_c.h), or null

// ---- registers and interrupts ----

uint64_t cd_now();
// Cycles from now to t: 0 when passed or unset, at most 0x7FFFFFFF.
uint32_t cd_cycles_ahead(uint64_t t);
int cd_disc_present();  // an image is mounted and the lid is closed
int cd_slot_has_unread(const CdromRingSlot& s);
CdromRingSlot& cd_current_slot();
void cd_response_clear();
// Appends while there is room (the response FIFO never grows past 16 bytes).
void cd_response_push(uint8_t b);
void cd_response_set(const uint8_t* bytes, int32_t n);
// Sets interrupt n (responses are written before) without presenting it.
void cd_set_irq(uint8_t n);
// Raises the waiting interrupt to the interrupt controller when it may be.
void cd_fire_irq();
void cd_lid_clear();

// ---- commands ----

void cd_exec_command(uint8_t cmd);
void cd_process_pending();
void cd_reset_command_state();

// ---- read stream ----

void cd_start_read_stream(uint8_t cmd);
int cd_read_continues_current_stream();
int cd_read_sector_at(int32_t minute, int32_t second, int32_t sector);
void cd_advance_read_position();
int32_t cd_read_position_lba();
// Reading off, read command 0, delays 0, pended data-ready cleared.
void cd_stop_reading();
void cd_clear_pended_dataready();
void cd_stream_step(uint32_t elapsed);
void cd_present_pended_dataready();
void cd_ring_clear();

// ---- speed and warm routes ----

// Scaled delay of MotorOn, Stop and the seeks.
uint32_t cd_scaled_delay(uint32_t base);
// Actual sector period for a native one.
uint32_t cd_sector_period(uint32_t native);
int cd_warm_route_active();
void cd_warm_route_note_setloc(int32_t lba);
void cd_warm_route_note_sector();
void cd_warm_route_note_wait(uint32_t elapsed);
void cd_warm_routes_reset();
int32_t cd_warm_route_rate_for_burst();  // the active route's rate, or the instant budget

// ---- XA-ADPCM and CD-DA ----

void cd_xa_reset();
void cd_cdda_stop();
void cd_cdda_start(int32_t track, int32_t lba, int32_t first_delay);
// Offers a sector to the XA decoder; 1 when it was taken as audio.
int cd_maybe_deliver_xa_audio(const uint8_t* frame, int32_t lba, uint8_t mode, uint8_t file, uint8_t channel,
                              uint8_t submode, uint8_t coding);
void cd_process_cdda_stream(uint32_t elapsed);
// The CD volume matrix (LL, LR, RL, RR) over interleaved stereo frames; the
// identity matrix leaves them untouched.
void cd_apply_volume(int16_t* frames, int32_t count);

// ---- diagnostics ----

enum : uint8_t {
    CD_TIMING_DATA = 0x01,
    CD_TIMING_DMA = 0x02,
    CD_TIMING_PENDED = 0x04,
    CD_TIMING_LOST = 0x08,
    CD_TIMING_ARMED = 0x10,
    CD_TIMING_INTC = 0x20,
};

void cd_trace(uint8_t kind, uint32_t address, uint32_t value, uint8_t width);
void cd_command_history(uint8_t kind, uint8_t cmd, const uint8_t* params, int32_t count);
void cd_sector_history(int32_t lba, int32_t size, uint8_t have_raw, uint8_t raw_mode, const uint8_t* sub4,
                       uint8_t delivered, uint8_t xa_delivered, const uint8_t* bytes);
void cd_probe_add(int which, uint32_t cycles);
enum { CD_PROBE_READ_START, CD_PROBE_PAUSE, CD_PROBE_SEEK, CD_PROBE_MOTOR, CD_PROBE_STOP };
void cd_timing_note_stream_start();
// Opens the timing record of a sector that fell due; returns its sequence.
int64_t cd_timing_open(uint64_t due, int32_t lba);
void cd_timing_mark(int64_t seq, uint8_t flags);
void cd_timing_mark_armed(int64_t seq);
void cd_timing_mark_pended(int64_t seq);
void cd_timing_mark_lost_pended();
void cd_timing_clear_pended();
void cd_timing_arm_pended();
// INT1 reached the interrupt controller.
void cd_timing_note_intc();
void cd_burst_note_sector();
uint32_t cd_burst_last_frame(int* any);
void cd_diag_reset();
void cd_log_stream_start(uint32_t period);
void cd_log_command(const char* tag, uint8_t cmd, const uint8_t* params, int32_t count);
uint32_t cd_host_frame();
