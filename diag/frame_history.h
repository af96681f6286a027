// Per-frame history of the guest machine for the debug server: CPU registers,
// interrupt state, display window, pad and serial-port words and four watched
// 128-byte guest regions at the end of each of the last 36,000 host frames;
// beside it a ring of the last 64 displayed pictures with a VRAM copy, a ring
// of per-frame fingerprints, and the recording of the guest RAM reads of one
// armed frame. Everything runs on the emulation thread.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t k_frame_history_size = 36000;
constexpr int k_snapshot_regions = 4;
constexpr uint32_t k_snapshot_bytes = 128;
constexpr uint32_t k_disp_ring_size = 64;
constexpr uint32_t k_disp_max_w = 640;
constexpr uint32_t k_disp_max_h = 256;
constexpr uint32_t k_fp_ring_size = 32768;
constexpr uint32_t k_rec_buf_size = 400000;

struct FrameHistoryRecord {
    uint32_t frame;
    int32_t verify_pass;  // -1 not verified, 0 failed
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t cop0_sr, cop0_cause, cop0_epc;
    uint32_t i_stat, i_mask;
    uint16_t display_x, display_y, display_w, display_h;
    uint8_t display_disabled;
    uint16_t pad_buttons, sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    char last_func[32];
    uint32_t snap_addr[k_snapshot_regions];
    uint8_t snap_data[k_snapshot_regions][k_snapshot_bytes];
};

struct DisplayRingEntry {
    uint32_t frame;
    uint16_t width, height;  // at most 640 x 256
    uint8_t depth24;
    uint8_t valid;
    uint16_t* pixels;  // width x height words, row by row
    uint16_t* vram;    // copy of the whole 1024 x 512 VRAM
};

struct FrameFingerprint {
    uint32_t frame;
    uint64_t wr, pc, wc, mmio, mc, sp, sc;
    uint64_t cyc;
};

struct RecordedAccess {
    uint8_t kind;  // 0 ramw, 1 spw, 2 mmiow, 3 mmior, 4 ramr
    uint32_t addr, val, pc, ra;
    uint64_t cyc;
};

constexpr uint64_t k_fp_hash_start = 0x14650FB0739D0383ull;
extern uint64_t g_fp_wr_hash, g_fp_pc_hash, g_fp_write_count, g_fp_mmio_hash, g_fp_mmio_count, g_fp_sp_hash,
    g_fp_sp_count;

// Server start: allocates the history zeroed, empties it, clears the snapshot
// regions and reads PSX_RECORD_FRAME (a frame to record the reads of) and
// PSX_READ_WATCH ("lo,hi", the RAM range whose reads are recorded). Returns 0
// when the history could not be allocated.
int frame_history_start();
// PSX_READ_WATCH: "lo,hi", two numbers of at most 32 bits in the one list
// grammar (value_list_range32), lo below hi. False with *why and *lo, *hi as they were. Arms nothing: the start-up
// checks the variable with it.
bool read_watch_parse(const char* text, uint32_t* lo, uint32_t* hi, std::string* why);
// Frees the history (the server stopped) and disarms the read recording the
// start armed; the display ring stays.
void frame_history_stop();

// Records the end of one host frame and advances s_frame_count. Does nothing
// (and does not advance the counter) until the history is allocated and a CPU
// context is registered (debug_cpu_ptr).
void debug_server_record_frame();

// The end of one host frame: recorded when the history runs (which advances
// s_frame_count), else the counter alone advances.
void debug_server_frame_end();

// The display ring entry of frame f, or null when the capture is off, never
// ran or that slot holds another frame.
const DisplayRingEntry* frame_history_display(uint32_t frame);
// Slot i of the display ring whatever it holds, or null until the ring started.
const DisplayRingEntry* frame_history_display_slot(uint32_t i);

// Read access to the stores for the command replies.
uint64_t frame_history_count();
uint64_t frame_history_oldest();
int frame_history_allocated();

// --- command replies -------------------------------------------------------
// Each fills *out with the members after "id" and "ok" and returns null, or
// returns the failure's "error" text and leaves the stores unchanged. Request
// numbers are passed as read, with -1 where the key is absent; has_addr is 0
// when "addr" is absent.
const char* frame_reply(std::string* out);
const char* history_reply(std::string* out);
const char* get_frame_reply(std::string* out, int64_t frame);
const char* frame_range_reply(std::string* out, int64_t start, int64_t end);
const char* frame_timeseries_reply(std::string* out, int64_t start, int64_t end);
const char* first_failure_reply(std::string* out);
const char* set_snapshot_reply(std::string* out, int64_t slot, int has_addr, uint32_t addr);
const char* get_snapshots_reply(std::string* out);
const char* read_frame_ram_reply(std::string* out, int64_t frame, int has_addr, uint32_t addr, int64_t len);
const char* record_frame_reply(std::string* out, int64_t frame);
const char* record_frame_dump_reply(std::string* out, int64_t offset, int64_t count, int64_t kind);
const char* record_reads_dump_reply(std::string* out, int64_t offset, int64_t count);
const char* frame_fingerprint_reply(std::string* out, int64_t count, int64_t frame_lo, int64_t frame_hi);
