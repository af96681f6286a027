/*
 * Holds the stores behind the debug server's frame queries and fills them from two sides: the
 * end-of-frame call copies machine state and the displayed picture into slots chosen by frame
 * number, and the RAM read hook logs reads during one armed frame. Both depend on s_frame_count,
 * which numbers the slots and is compared with the armed frame. The start must run first, since
 * outside quiet video playback nothing is recorded until the history is mapped and a CPU context
 * exists. Slots are reused, so a reader must check the frame number stored in them.
 */
#include "diag/frame_history.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "diag/debug_server.h"
#include "diag/frame_history_state.h"
#include "diag/machine_probe.h"
#include "platform/page_map.h"
#include "platform/number_text.h"
#include "platform/value_text.h"
#include "platform/psx_env.h"

FrameHistoryRecord* g_frame_history = nullptr;
// One more than the last frame number passed, not a count of records written: frames that went by
// unrecorded are included.
uint64_t g_history_count = 0;
uint32_t g_snapshot_addrs[k_snapshot_regions];
int32_t g_snapshot_active[k_snapshot_regions];
TraceRing<FrameFingerprint, k_fp_ring_size> g_fp_ring;
PLATFORM_LARGE_STATIC RecordedAccess g_rec_buf[k_rec_buf_size];
uint32_t g_rec_count = 0;
uint32_t g_rec_overflow = 0;
// -1 means no frame is armed; 0 is a valid frame.
int64_t g_rec_frame = -1;

// Running values that are copied into a fingerprint at the end of a frame and not reset there, so
// two fingerprints differ by what happened between them.
uint64_t g_fp_wr_hash = k_fp_hash_start, g_fp_pc_hash = k_fp_hash_start, g_fp_write_count = 0,
         g_fp_mmio_hash = k_fp_hash_start, g_fp_mmio_count = 0, g_fp_sp_hash = k_fp_hash_start, g_fp_sp_count = 0;

// Half-open range: lo is watched, hi is not. Both at 0 match no address.
static uint32_t s_rwatch_lo = 0;
static uint32_t s_rwatch_hi = 0;

static constexpr uint32_t k_vram_words = 1024 * 512;
static constexpr size_t k_disp_px_words = size_t{k_disp_max_w} * k_disp_max_h;
static DisplayRingEntry s_disp_ring[k_disp_ring_size];
static uint16_t* s_disp_ring_px = nullptr;
static int s_disp_ring_on = -1;  // -1 until PSX_DISPLAY_RING is read

bool read_watch_parse(const char* text, uint32_t* lo, uint32_t* hi, std::string* why) {
    return value_list_range32(text, PSX_NUMBER_WHOLE, lo, hi, why);
}

static void read_environment() {
    if (const char* v = psx_env_get("PSX_READ_WATCH")) {
        uint32_t lo = 0, hi = 0;
        std::string why;
        if (read_watch_parse(v, &lo, &hi, &why)) {
            s_rwatch_lo = lo;
            s_rwatch_hi = hi;
            // Raised once the range is in place; a value that fails to parse leaves both the range
            // and this flag as they were.
            g_ram_read_watch_active = 1;
        } else {
            std::fprintf(stderr, "vandrel: PSX_READ_WATCH: %s; RAM reads are not recorded\n", why.c_str());
        }
    }
    if (const char* v = psx_env_get("PSX_RECORD_FRAME")) {
        int64_t f = 0;
        if (psx_env_whole(v, &f) && f >= 0) {
            g_rec_frame = f;
            g_rec_count = 0;
            g_rec_overflow = 0;
        } else {
            std::fprintf(stderr, "vandrel: PSX_RECORD_FRAME=%s is not a frame number\n", value_quote(v).c_str());
        }
    }
}

// Mapping, committing and unmapping must all use this same size.
static constexpr size_t k_frame_history_bytes = size_t{k_frame_history_size} * sizeof(FrameHistoryRecord);

int frame_history_start() {
    // A second start without a stop keeps the mapped pages and resets the counts and snapshot
    // regions; old records stay in memory but fall outside the count.
    if (!g_frame_history) {
        // Every frame writes a record, so the whole history is committed now:
        // the process does not grow by a record a frame for its first ten minutes.
        g_frame_history = static_cast<FrameHistoryRecord*>(platform_pages_map(k_frame_history_bytes));
        if (!g_frame_history) return 0;
        platform_pages_commit(g_frame_history, k_frame_history_bytes);
    }
    g_history_count = 0;
    std::memset(g_snapshot_addrs, 0, sizeof g_snapshot_addrs);
    std::memset(g_snapshot_active, 0, sizeof g_snapshot_active);
    read_environment();
    return 1;
}

void frame_history_stop() {
    platform_pages_unmap(g_frame_history, k_frame_history_bytes);
    g_frame_history = nullptr;
    g_history_count = 0;
    // What the start armed from the environment ends with the store.
    g_rec_frame = -1;
    g_rec_count = 0;
    g_rec_overflow = 0;
    s_rwatch_lo = s_rwatch_hi = 0;
    g_ram_read_watch_active = 0;
}

int frame_history_allocated() { return g_frame_history != nullptr; }
uint64_t frame_history_count() { return g_history_count; }
uint64_t frame_history_oldest() {
    // With a count of 36,010 the oldest frame still held is 10 and the newest is 36,009.
    return g_history_count < k_frame_history_size ? 0 : g_history_count - k_frame_history_size;
}

static void fill_record(FrameHistoryRecord& r, uint64_t f, const CPUState* cpu) {
    r.frame = static_cast<uint32_t>(f);
    r.verify_pass = -1;
    r.diff_count = 0;
    std::memcpy(r.gpr, cpu->gpr, sizeof r.gpr);
    r.hi = cpu->hi;
    r.lo = cpu->lo;
    r.cop0_sr = cpu->cop0[12];
    r.cop0_cause = cpu->cop0[13];
    r.cop0_epc = cpu->cop0[14];
    r.i_stat = diag_i_stat();
    r.i_mask = diag_i_mask();
    GpuDisplayInfo d;
    diag_display_info(&d);
    r.display_x = static_cast<uint16_t>(d.display_x);
    r.display_y = static_cast<uint16_t>(d.display_y);
    r.display_w = static_cast<uint16_t>(d.width);
    r.display_h = static_cast<uint16_t>(d.height);
    r.display_disabled = d.disabled ? 1 : 0;
    r.pad_buttons = diag_pad_buttons();
    r.sio_stat = diag_sio_stat();
    r.sio_ctrl = diag_sio_ctrl();
    r.dispatch_count = 0;
    r.total_dispatches = f;
    std::snprintf(r.last_func, sizeof r.last_func, "(no tracking)");
    for (int i = 0; i < k_snapshot_regions; ++i) {
        uint32_t a = g_snapshot_addrs[i];
        r.snap_addr[i] = a;
        // An inactive region or address 0 is stored as zeros, because the slot may still hold the
        // bytes of a frame recorded 36,000 frames earlier.
        if (g_snapshot_active[i] && a != 0)
            for (uint32_t b = 0; b < k_snapshot_bytes; ++b) r.snap_data[i][b] = diag_read_byte(a + b);
        else
            std::memset(r.snap_data[i], 0, k_snapshot_bytes);
    }
}

static void capture_display(uint64_t f) {
    // The variable is read at the first capture and the answer kept, so a later change has no
    // effect.
    if (s_disp_ring_on < 0) s_disp_ring_on = psx_env_rule_eval(psx_env_get("PSX_DISPLAY_RING"), PSX_ENV_DEFAULT_ON);
    if (!s_disp_ring_on) return;
    if (!s_disp_ring_px) {
        // One block serves all 64 slots, each with 163,840 picture words followed by 524,288 VRAM
        // words, 84 MiB in total. If the allocation fails the pointer stays null and the next
        // frame tries again.
        s_disp_ring_px = new (std::nothrow) uint16_t[k_disp_ring_size * (k_disp_px_words + k_vram_words)];
        if (!s_disp_ring_px) return;
        for (uint32_t i = 0; i < k_disp_ring_size; ++i) {
            s_disp_ring[i].pixels = s_disp_ring_px + i * (k_disp_px_words + k_vram_words);
            s_disp_ring[i].vram = s_disp_ring[i].pixels + k_disp_px_words;
        }
    }
    // The mask works because the ring size is a power of two: frames 6 and 70 both use slot 6.
    DisplayRingEntry& e = s_disp_ring[f & (k_disp_ring_size - 1)];
    e.frame = static_cast<uint32_t>(f);
    // Stays 0 until both copies are complete. A frame with the display off returns early and
    // leaves the slot with its number but no picture, so readers must check valid as well as
    // frame.
    e.valid = 0;
    GpuDisplayInfo d;
    diag_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) return;
    uint32_t w = d.width > static_cast<int32_t>(k_disp_max_w) ? k_disp_max_w : static_cast<uint32_t>(d.width);
    uint32_t h = d.height > static_cast<int32_t>(k_disp_max_h) ? k_disp_max_h : static_cast<uint32_t>(d.height);
    uint32_t x = static_cast<uint32_t>(d.display_x), y = static_cast<uint32_t>(d.display_y);
    e.width = static_cast<uint16_t>(w);
    e.height = static_cast<uint16_t>(h);
    e.depth24 = d.depth24 ? 1 : 0;
    // The block copy is tried just for a window inside VRAM. A window at x 600 and 640 wide would
    // end at 1240, past 1024, so it is read word by word instead, as it is when the block copy
    // reports failure.
    bool inside = x + w <= 1024 && y + h <= 512;
    if (!inside || !diag_fbo_peek(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h),
                                  e.pixels))
        for (uint32_t row = 0; row < h; ++row)
            for (uint32_t col = 0; col < w; ++col) e.pixels[row * w + col] = diag_vram_peek(x + col, y + row);
    if (!diag_fbo_peek(0, 0, 1024, 512, e.vram)) {
        const uint16_t* vram = diag_vram();
        if (vram)
            std::memcpy(e.vram, vram, k_vram_words * sizeof(uint16_t));
        else
            std::memset(e.vram, 0, k_vram_words * sizeof(uint16_t));
    }
    e.valid = 1;
}

const DisplayRingEntry* frame_history_display(uint32_t frame) {
    // A frame this history has not recorded yet may still hold one of an earlier history.
    if (!s_disp_ring_px || frame >= g_history_count) return nullptr;
    const DisplayRingEntry& e = s_disp_ring[frame & (k_disp_ring_size - 1)];
    // The slot may have been taken over by a later frame, or skipped, so the stored number
    // decides.
    return e.frame == frame ? &e : nullptr;
}

const DisplayRingEntry* frame_history_display_slot(uint32_t i) {
    return s_disp_ring_px ? &s_disp_ring[i & (k_disp_ring_size - 1)] : nullptr;
}

void debug_server_record_frame() {
    if (debug_server_fmv_quiet()) {
        // Quiet frames move both counters but store nothing, so a slot inside the counted range
        // can still hold an older frame's record.
        g_history_count = ++s_frame_count;
        return;
    }
    if (!g_frame_history || !debug_cpu_ptr) return;
    uint64_t f = s_frame_count;
    // The modulo is needed here because 36,000 is not a power of two.
    fill_record(g_frame_history[f % k_frame_history_size], f, debug_cpu_ptr);
    capture_display(f);
    // Raised after the record and picture are written, since a frame below the count is what the
    // lookups accept.
    g_history_count = s_frame_count = f + 1;
    // The fingerprint is numbered f + 1, the count of frames completed, while the history record
    // of the same moment carries f.
    trace_ring_put(g_fp_ring,
                   FrameFingerprint{static_cast<uint32_t>(f + 1), g_fp_wr_hash, g_fp_pc_hash, g_fp_write_count,
                                    g_fp_mmio_hash, g_fp_mmio_count, g_fp_sp_hash, g_fp_sp_count, diag_cycle_count()});
}

void debug_server_frame_end() {
    // This test mirrors the conditions under which the recording call advances s_frame_count
    // itself. If the two drifted apart, a frame would be counted twice or not at all.
    if ((g_frame_history && debug_cpu_ptr) || debug_server_fmv_quiet())
        debug_server_record_frame();
    else
        ++s_frame_count;
}

void debug_server_trace_ram_read_watch(uint32_t phys, uint32_t value) {
    // The frame counter moves at the end of a frame, so reads match while the armed frame is still
    // running.
    if (phys < s_rwatch_lo || phys >= s_rwatch_hi || g_rec_frame < 0 ||
        static_cast<uint64_t>(g_rec_frame) != s_frame_count)
        return;
    // A full buffer keeps the first 400,000 reads and counts the rest, so a dump can tell that it
    // is incomplete.
    if (g_rec_count >= k_rec_buf_size) {
        ++g_rec_overflow;
        return;
    }
    g_rec_buf[g_rec_count++] = RecordedAccess{4, phys, value, 0, 0, diag_cycle_count()};
}
