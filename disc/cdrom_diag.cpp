// CD-ROM diagnostics: fixed rings written on the emulation thread and read in
// place by the debug server; none of it changes what the drive does.
#include "disc/cdrom_diag.h"

#include "core/interrupts.h"
#include "core/memory.h"
#include "diag/debug_server.h"
#include "disc/cdrom_internal.h"
#include "disc/iso_reader_c.h"
#include "platform/psx_env.h"
#include "state/state_hooks.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

CdromTraceRecord s_trace[CDROM_TRACE_SIZE];
uint64_t s_trace_seq = 0;
CdromCommandRecord s_commands[CDROM_COMMAND_HISTORY_SIZE];
uint64_t s_commands_seq = 0;
CdromSectorRecord s_sectors[CDROM_SECTOR_HISTORY_SIZE];
uint64_t s_sectors_seq = 0;

CdromTimingRecord s_cd_timing[CDROM_TIMING_SIZE];
uint64_t s_cd_timing_total = 0;
int64_t s_cd_timing_irq_seq = -1;
int64_t s_cd_timing_pending_seq = -1;
uint64_t s_cd_timing_stream_starts = 0;
uint64_t s_probe_count[5] = {};
uint64_t s_probe_cycles[5] = {};
uint64_t s_cd_timing_reset_seq = 0;
uint64_t s_cd_timing_reset_cycle = 0;

CdromBurst s_bursts[CDROM_BURST_SIZE];
uint64_t s_burst_count = 0;

uint64_t host_ms() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int32_t pending_ahead() { return g_cd.pending.active ? int32_t(cd_cycles_ahead(g_cd.pending.due)) : 0; }

CdromTimingRecord* timing_at(int64_t seq) {
    if (seq < 0) return nullptr;
    uint64_t s = uint64_t(seq);
    if (s >= s_cd_timing_total || s_cd_timing_total - s > CDROM_TIMING_SIZE) return nullptr;
    CdromTimingRecord& r = s_cd_timing[s & (CDROM_TIMING_SIZE - 1)];
    return r.seq == s ? &r : nullptr;
}

void hex_list(char* out, size_t size, const uint8_t* bytes, int32_t n) {
    if (n <= 0) {
        std::snprintf(out, size, "-");
        return;
    }
    size_t used = 0;
    out[0] = 0;
    for (int32_t i = 0; i < n && used + 4 < size; ++i)
        used += size_t(std::snprintf(out + used, size - used, i ? ",%02x" : "%02x", bytes[i]));
}

} // namespace

uint32_t cd_host_frame() { return uint32_t(s_frame_count); }

// ---- trace and histories ----

void cd_trace(uint8_t kind, uint32_t address, uint32_t value, uint8_t width) {
    const uint64_t seq = s_trace_seq++;
    CdromTraceRecord& r = s_trace[seq & (CDROM_TRACE_SIZE - 1)];
    const CdromRingSlot& s = cd_current_slot();
    r.seq = seq;
    r.address = address;
    r.value = value;
    r.func = g_debug_current_func_addr;
    r.pc = g_debug_last_store_pc;
    r.frame = cd_host_frame();
    r.i_stat = i_stat;
    r.kind = kind;
    r.width = width;
    r.index_reg = g_cd.index_reg;
    r.stat_reg = g_cd.stat_reg;
    r.irq_enable = g_cd.irq_enable;
    r.irq_flag = g_cd.irq_flag;
    r.param_count = uint8_t(g_cd.param_count);
    r.response_read = uint8_t(g_cd.response_read);
    r.response_count = uint8_t(g_cd.response_count);
    r.sector_unread = uint8_t(cd_slot_has_unread(s));
    r.request_reg = g_cd.request_reg;
    r.mode_reg = g_cd.mode_reg;
    r.pending_cmd = g_cd.pending.cmd;
    r.pending_active = uint8_t(g_cd.pending.active ? 1 : 0);
    r.reading = uint8_t(g_cd.reading ? 1 : 0);
    r.read_cmd = g_cd.read_cmd;
    r.sector_read_pos = s.read_pos;
    r.sector_length = s.length;
    r.pending_ahead = pending_ahead();
    r.read_delay = g_cd.read_delay;
}

void cd_command_history(uint8_t kind, uint8_t cmd, const uint8_t* params, int32_t count) {
    const uint64_t seq = s_commands_seq++;
    CdromCommandRecord& r = s_commands[seq & (CDROM_COMMAND_HISTORY_SIZE - 1)];
    std::memset(&r, 0, sizeof r);
    r.seq = seq;
    r.cycle = cd_now();
    r.frame = cd_host_frame();
    r.func = g_debug_current_func_addr;
    r.pc = g_debug_last_store_pc;
    r.i_stat = i_stat;
    r.kind = kind;
    r.cmd = cmd;
    int32_t n = count < 0 ? 0 : (count > 16 ? 16 : count);
    r.param_count = uint8_t(n);
    if (params) std::memcpy(r.params, params, size_t(n));
    r.stat_reg = g_cd.stat_reg;
    r.request_reg = g_cd.request_reg;
    r.irq_enable = g_cd.irq_enable;
    r.irq_flag = g_cd.irq_flag;
    r.mode_reg = g_cd.mode_reg;
    r.seek_min = g_cd.seek_min;
    r.seek_sec = g_cd.seek_sec;
    r.seek_sect = g_cd.seek_sect;
    r.read_min = uint8_t(g_cd.read_min);
    r.read_sec = uint8_t(g_cd.read_sec);
    r.read_sect = uint8_t(g_cd.read_sect);
    r.read_cmd = g_cd.read_cmd;
    r.reading = uint8_t(g_cd.reading ? 1 : 0);
    r.pending_cmd = g_cd.pending.cmd;
    r.pending_active = uint8_t(g_cd.pending.active ? 1 : 0);
    r.queued_cmd = g_cd.queued_cmd.cmd;
    r.queued = uint8_t(g_cd.queued_cmd.valid ? 1 : 0);
}

void cd_sector_history(int32_t lba, int32_t size, uint8_t have_raw, uint8_t raw_mode, const uint8_t* sub4,
                       uint8_t delivered, uint8_t xa_delivered, const uint8_t* bytes) {
    const uint64_t seq = s_sectors_seq++;
    CdromSectorRecord& r = s_sectors[seq & (CDROM_SECTOR_HISTORY_SIZE - 1)];
    r.seq = seq;
    r.lba = lba;
    r.size = size;
    r.frame = cd_host_frame();
    r.mode_reg = g_cd.mode_reg;
    r.have_raw = have_raw;
    r.raw_mode = raw_mode;
    r.xa_file = sub4[0];
    r.xa_channel = sub4[1];
    r.xa_submode = sub4[2];
    r.xa_coding = sub4[3];
    r.data_delivered = delivered;
    r.xa_delivered = xa_delivered;
    r.skip_reason = delivered ? 0 : 1;
    r.bytes_kept = CDROM_SECTOR_HISTORY_BYTES;
    std::memcpy(r.bytes, bytes, CDROM_SECTOR_HISTORY_BYTES);
}

uint64_t cdrom_debug_get_trace(const CdromTraceRecord** out) {
    if (out) *out = s_trace;
    return s_trace_seq;
}

void cdrom_debug_clear_trace() {
    std::memset(s_trace, 0, sizeof s_trace);
    s_trace_seq = 0;
}

uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** out) {
    if (out) *out = s_commands;
    return s_commands_seq;
}

void cdrom_debug_clear_command_history() {
    std::memset(s_commands, 0, sizeof s_commands);
    s_commands_seq = 0;
}

uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** out) {
    if (out) *out = s_sectors;
    return s_sectors_seq;
}

void cdrom_debug_clear_sector_history() {
    std::memset(s_sectors, 0, sizeof s_sectors);
    s_sectors_seq = 0;
}

void cd_diag_reset() {
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
}

// ---- timing records ----

void cd_probe_add(int which, uint32_t cycles) {
    if (which < 0 || which > CD_PROBE_STOP) return;
    s_probe_count[which] += 1;
    s_probe_cycles[which] += cycles;
}

void cd_timing_note_stream_start() { s_cd_timing_stream_starts += 1; }

int64_t cd_timing_open(uint64_t due, int32_t lba) {
    const uint64_t seq = s_cd_timing_total++;
    CdromTimingRecord& r = s_cd_timing[seq & (CDROM_TIMING_SIZE - 1)];
    std::memset(&r, 0, sizeof r);
    r.seq = seq;
    r.due_cycle = due;
    r.buffered_cycle = cd_now();
    r.frame = cd_host_frame();
    r.lba = lba;
    return int64_t(seq);
}

void cd_timing_mark(int64_t seq, uint8_t flags) {
    if (CdromTimingRecord* r = timing_at(seq)) r->flags |= flags;
}

void cd_timing_mark_armed(int64_t seq) {
    if (CdromTimingRecord* r = timing_at(seq)) {
        r->flags |= CD_TIMING_ARMED;
        r->irq_arm_cycle = cd_now();
        s_cd_timing_irq_seq = seq;
    }
}

void cd_timing_mark_pended(int64_t seq) {
    cd_timing_mark(seq, CD_TIMING_PENDED);
    s_cd_timing_pending_seq = seq;
}

void cd_timing_mark_lost_pended() { cd_timing_mark(s_cd_timing_pending_seq, CD_TIMING_LOST); }

void cd_timing_clear_pended() { s_cd_timing_pending_seq = -1; }

void cd_timing_arm_pended() {
    cd_timing_mark_armed(s_cd_timing_pending_seq);
    s_cd_timing_pending_seq = -1;
}

void cd_timing_note_intc() {
    CdromTimingRecord* r = timing_at(s_cd_timing_irq_seq);
    if (r && !(r->flags & CD_TIMING_INTC)) {
        r->flags |= CD_TIMING_INTC;
        r->intc_cycle = cd_now();
    }
}

void cdrom_timing_reset() {
    s_cd_timing_stream_starts = 0;
    std::memset(s_probe_count, 0, sizeof s_probe_count);
    std::memset(s_probe_cycles, 0, sizeof s_probe_cycles);
    s_cd_timing_reset_seq = s_cd_timing_total;
    s_cd_timing_reset_cycle = cd_now();
}

uint64_t cdrom_timing_total() { return s_cd_timing_total; }

int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out) {
    if (seq > uint64_t(INT64_MAX)) return 0;
    const CdromTimingRecord* r = timing_at(int64_t(seq));
    if (!r || !out) return 0;
    *out = *r;
    return 1;
}

int cdrom_timing_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    typedef unsigned long long ull;
    const uint64_t total = s_cd_timing_total;
    const uint64_t records = total - s_cd_timing_reset_seq;
    const uint64_t dropped = records > CDROM_TIMING_SIZE ? records - CDROM_TIMING_SIZE : 0;
    uint64_t first = s_cd_timing_reset_seq;
    if (total - first > CDROM_TIMING_SIZE) first = total - CDROM_TIMING_SIZE;
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, intc = 0, exp_sum = 0, exp_max = 0, exp_over = 0;
    uint64_t pended = 0, lost = 0, dma = 0, min_due = UINT64_MAX, max_buf = 0;
    for (uint64_t s = first; s < total; ++s) {
        const CdromTimingRecord& r = s_cd_timing[s & (CDROM_TIMING_SIZE - 1)];
        if (r.seq != s || !(r.flags & CD_TIMING_DATA)) continue;
        const uint64_t d = r.due_cycle, b = r.buffered_cycle;
        data += 1;
        if (d < min_due) min_due = d;
        if (b > max_buf) max_buf = b;
        if (b == d) exact += 1;
        if (b < d) early += 1;
        if (b > d) late += 1;
        if (b >= d) {
            const uint64_t lag = b - d;
            late_sum += lag;
            if (lag > late_max) late_max = lag;
            bins[lag == 0 ? 0 : lag <= 64 ? 1 : lag <= 1024 ? 2 : lag <= 5000 ? 3 : 4] += 1;
        }
        if (r.flags & CD_TIMING_ARMED) {
            const uint64_t a = r.irq_arm_cycle - b;
            armed += 1;
            arm_sum += a;
            if (a > arm_max) arm_max = a;
        }
        if (r.flags & CD_TIMING_INTC) {
            const uint64_t x = r.intc_cycle - b;
            intc += 1;
            exp_sum += x;
            if (x > exp_max) exp_max = x;
            if (x > CD_PERIOD_1X) exp_over += 1;
        }
        if (r.flags & CD_TIMING_PENDED) pended += 1;
        if (r.flags & CD_TIMING_LOST) lost += 1;
        if (r.flags & CD_TIMING_DMA) dma += 1;
    }
    const uint64_t span = data ? max_buf - min_due : 0;
    uint64_t latency = 0;
    for (uint64_t c : s_probe_cycles) latency += c;
    int n = std::snprintf(
        buffer, size_t(size),
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,"
        "\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        ull(s_cd_timing_stream_starts), ull(records), ull(dropped), ull(data), ull(exact), ull(early), ull(late),
        ull(late ? late_sum / late : 0), ull(late_max), ull(bins[0]), ull(bins[1]), ull(bins[2]), ull(bins[3]),
        ull(bins[4]), ull(armed), ull(armed ? arm_sum / armed : 0), ull(arm_max), ull(intc),
        ull(intc ? exp_sum / intc : 0), ull(exp_max), ull(exp_over), ull(pended), ull(lost), ull(dma), ull(span),
        ull(cd_now() - s_cd_timing_reset_cycle), ull(s_probe_count[CD_PROBE_READ_START]),
        ull(s_probe_cycles[CD_PROBE_READ_START]), ull(s_probe_count[CD_PROBE_PAUSE]),
        ull(s_probe_cycles[CD_PROBE_PAUSE]), ull(s_probe_count[CD_PROBE_SEEK]), ull(s_probe_cycles[CD_PROBE_SEEK]),
        ull(s_probe_count[CD_PROBE_MOTOR]), ull(s_probe_cycles[CD_PROBE_MOTOR]), ull(s_probe_count[CD_PROBE_STOP]),
        ull(s_probe_cycles[CD_PROBE_STOP]), ull(latency));
    if (n < 0) return 0;
    return n < size ? n : size - 1;
}

// ---- sector bursts ----

void cd_burst_note_sector() {
    const uint32_t frame = cd_host_frame();
    const uint64_t ms = host_ms();
    CdromBurst* b = s_burst_count ? &s_bursts[(s_burst_count - 1) & (CDROM_BURST_SIZE - 1)] : nullptr;
    if (!b || uint32_t(b->last_frame + 30) < frame) {
        b = &s_bursts[s_burst_count & (CDROM_BURST_SIZE - 1)];
        std::memset(b, 0, sizeof *b);
        b->start_frame = frame;
        b->start_ms = ms;
        s_burst_count += 1;
    }
    b->sectors += 1;
    b->last_frame = frame;
    b->last_ms = ms;
    if (cd_warm_route_active()) {
        b->rate = uint32_t(cd_warm_route_rate_for_burst());
        b->divisor = 0;
    } else {
        b->rate = uint32_t(g_instant_max_per_frame);
        b->divisor = uint32_t(g_disc_speed_divisor);
    }
}

uint32_t cd_burst_last_frame(int* any) {
    *any = s_burst_count ? 1 : 0;
    return s_burst_count ? s_bursts[(s_burst_count - 1) & (CDROM_BURST_SIZE - 1)].last_frame : 0;
}

int32_t cdrom_get_bursts(CdromBurst* out, int32_t n) {
    if (!out || n <= 0) return 0;
    uint64_t have = s_burst_count < CDROM_BURST_SIZE ? s_burst_count : uint64_t(CDROM_BURST_SIZE);
    if (uint64_t(n) < have) have = uint64_t(n);
    for (uint64_t i = 0; i < have; ++i) out[i] = s_bursts[(s_burst_count - 1 - i) & (CDROM_BURST_SIZE - 1)];
    return int32_t(have);
}

uint64_t cdrom_get_burst_total() { return s_burst_count; }

uint64_t cdrom_get_dataready_fires() { return g_cd.dataready_fires; }

// ---- state dumps ----

CdromDebugState* cdrom_debug_snapshot(CdromDebugState* record) {
    if (!record) return nullptr;
    std::memset(record, 0, sizeof *record);
    CdromDebugState& r = *record;
    const CdromRingSlot& s = cd_current_slot();
    r.trace_seq = s_trace_seq;
    r.index_reg = g_cd.index_reg;
    r.stat_reg = g_cd.stat_reg;
    r.request_reg = g_cd.request_reg;
    r.irq_enable = g_cd.irq_enable;
    r.irq_flag = g_cd.irq_flag;
    r.mode_reg = g_cd.mode_reg;
    r.seek_min = g_cd.seek_min;
    r.seek_sec = g_cd.seek_sec;
    r.seek_sect = g_cd.seek_sect;
    r.pending_cmd = g_cd.pending.cmd;
    r.queued_cmd = g_cd.queued_cmd.cmd;
    r.queued_valid = uint8_t(g_cd.queued_cmd.valid ? 1 : 0);
    r.queued_count = uint8_t(g_cd.queued_cmd.count);
    r.disc_present = cd_disc_present();
    r.param_count = g_cd.param_count;
    r.response_read = g_cd.response_read;
    r.response_count = g_cd.response_count;
    r.sector_read_pos = s.read_pos;
    r.sector_unread = cd_slot_has_unread(s);
    r.sector_length = s.length;
    r.reading = g_cd.reading;
    r.read_min = g_cd.read_min;
    r.read_sec = g_cd.read_sec;
    r.read_sect = g_cd.read_sect;
    r.read_cmd = g_cd.read_cmd;
    r.filter_file = g_cd.filter_file;
    r.filter_channel = g_cd.filter_channel;
    r.cd_muted = g_cd.cd_muted;
    r.read_delay = g_cd.read_delay;
    r.irq_present_ahead = int32_t(cd_cycles_ahead(g_cd.cdrom_irq_present_due));
    r.pending_active = g_cd.pending.active;
    r.pending_ahead = pending_ahead();
    r.pending_phase = g_cd.pending.phase;
    r.disc_speed_divisor = g_disc_speed_divisor;
    r.i_stat = int32_t(i_stat);
    r.last_sector_lba = g_cd.last_sector_lba;
    r.last_sector_size = g_cd.last_sector_size;
    r.last_sector_frame = int32_t(g_cd.last_sector_frame);
    r.last_sector_mode = g_cd.last_sector_mode;
    r.last_sector_have_raw = g_cd.last_sector_have_raw;
    r.int1_pended = g_cd.int1_pended;
    r.int1_lost = g_cd.int1_lost;
    r.ring_starved = g_cd.ring_starved;
    r.ring_dropped = g_cd.ring_dropped;
    r.accel_consumer_waits = g_cd.accel_consumer_waits;
    r.accel_consumer_wait_cycles = g_cd.accel_consumer_wait_cycles;
    r.pending_dataready = g_cd.pending_dataready;
    return record;
}

int32_t cdrom_debug_copy_last_sector(int32_t offset, int32_t length, uint8_t* dest, CdromLastSectorInfo* info) {
    if (info) {
        const CdromRingSlot& s = cd_current_slot();
        info->sector_unread = cd_slot_has_unread(s);
        info->sector_read_pos = s.read_pos;
        info->sector_length = s.length;
        info->last_sector_lba = g_cd.last_sector_lba;
        info->last_sector_size = g_cd.last_sector_size;
        info->last_sector_frame = g_cd.last_sector_frame;
        info->last_sector_mode = g_cd.last_sector_mode;
        info->last_sector_have_raw = g_cd.last_sector_have_raw;
    }
    const int32_t size = g_cd.last_sector_size;
    if (!dest || size <= 0 || offset < 0 || offset >= size || length <= 0) return 0;
    int32_t n = size - offset < length ? size - offset : length;
    std::memcpy(dest, g_cd.last_sector_buffer + offset, size_t(n));
    return n;
}

// ---- log lines ----

void cd_log_stream_start(uint32_t period) {
    static int s_bisect = -1;
    if (!psx_env_flag(&s_bisect, "PSX_RB_CD_BISECT", PSX_ENV_ON_WHEN_SET)) return;
    std::fprintf(stderr,
                 "vandrel: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 (unsigned long long)cd_now(), interrupts_get_cycles_since_vblank(), int(period), g_cd.mode_reg,
                 g_disc_speed_divisor, g_cd.read_cmd, cd_read_position_lba(), g_cd.read_min, g_cd.read_sec,
                 g_cd.read_sect, g_cd.irq_flag, int(cd_cycles_ahead(g_cd.cdrom_irq_present_due)));
    std::fflush(stderr);
}

void cd_log_command(const char* tag, uint8_t cmd, const uint8_t* params, int32_t count) {
    if (!psx_netplay_cd_bisect_active()) return;
    char ptext[64];
    char rtext[64];
    hex_list(ptext, sizeof ptext, params, params ? count : 0);
    hex_list(rtext, sizeof rtext, g_cd.response_fifo, g_cd.response_count);
    int32_t tracks = 0, td_lba = -1;
    if (cmd == 0x13) {
        tracks = iso_track_count(iso_handle);
    } else if (cmd == 0x14 && params && count > 0) {
        const int32_t t = (params[0] >> 4) * 10 + (params[0] & 0x0F);
        td_lba = (params[0] == 0xAA || t == 0) ? int32_t(iso_sector_count(iso_handle))
                                               : int32_t(iso_track_start_lba(iso_handle, t));
    }
    const int32_t seek_lba = g_cd.seek_min * 4500 + g_cd.seek_sec * 75 + g_cd.seek_sect - 150;
    std::fprintf(stderr,
                 "vandrel: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 tag, psx_netplay_sim_tick(), (unsigned long long)cd_now(), interrupts_get_cycles_since_vblank(), cmd,
                 int(count), ptext, g_cd.stat_reg, g_cd.response_count, rtext, g_cd.irq_flag, g_cd.mode_reg,
                 g_cd.reading, g_cd.pending.active, pending_ahead(), g_cd.pending.active ? g_cd.pending.cmd : 0,
                 g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect, seek_lba, g_cd.read_min, g_cd.read_sec, g_cd.read_sect,
                 tracks, td_lba, psx_netplay_is_resimulating());
}
