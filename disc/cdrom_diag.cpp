// CD-ROM diagnostics: the event trace, the command and sector histories, the
// state dumps and the log lines. Fixed rings written on the emulation thread and
// read in place by the debug server; none of it changes what the drive does.
#include "disc/cdrom_diag.h"

#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/state_hooks.h"
#include "core/trace_ring.h"
#include "disc/cdrom_internal.h"
#include "disc/iso_reader_c.h"
#include "platform/psx_env.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies the drive's state out of g_cd into three fixed rings, for events, commands and sectors,
// without writing back to it. Each recording function takes the ring's running total as the
// sequence number, claims the next slot and fills it. The debug getters hand out the ring storage
// itself with the total, while the snapshot and last-sector calls copy into the caller's memory.
// Two log functions print to stderr only when their switch is on.
TraceRing<CdromTraceRecord, CDROM_TRACE_SIZE> s_trace;
TraceRing<CdromCommandRecord, CDROM_COMMAND_HISTORY_SIZE> s_commands;
TraceRing<CdromSectorRecord, CDROM_SECTOR_HISTORY_SIZE> s_sectors;

// The due time may be left over from a cancelled command, so it is read only while the slot is
// active. A result of 0 must be judged together with pending_active.
int32_t pending_ahead() { return g_cd.pending.active ? int32_t(cd_cycles_ahead(g_cd.pending.due)) : 0; }

// Writes bytes as "0a,1b,2c", or "-" when there are none. A list that does not fit is cut at a
// whole byte with no mark: a 64-byte buffer holds 21 bytes in 62 characters.
void hex_list(char* out, size_t size, const uint8_t* bytes, int32_t n) {
    if (n <= 0) {
        std::snprintf(out, size, "-");
        return;
    }
    size_t used = 0;
    out[0] = 0;
    // A later item takes a comma, two digits and the terminator, four characters in all. Stopping
    // early keeps snprintf from truncating, so `used` stays a true length.
    for (int32_t i = 0; i < n && used + 4 < size; ++i)
        used += size_t(std::snprintf(out + used, size - used, i ? ",%02x" : "%02x", bytes[i]));
}

} // namespace

uint32_t cd_host_frame() { return uint32_t(s_frame_count); }

// ---- trace and histories ----

void cd_trace(uint8_t kind, uint32_t address, uint32_t value, uint8_t width) {
    // Read before the push, so seq is the total as it stood without this record.
    const uint64_t seq = trace_ring_total(s_trace);
    CdromTraceRecord& r = trace_ring_push(s_trace);
    const CdromRingSlot& s = cd_current_slot();
    // The slot is not cleared here, so every field of CdromTraceRecord needs an assignment; one
    // added to the struct and forgotten could show an older event's value.
    r.seq = seq;
    r.address = address;
    r.value = value;
    r.func = g_debug_current_func_addr;
    r.pc = g_debug_last_store_pc;
    r.frame = cd_host_frame();
    r.i_stat = i_stat;
    r.kind = kind;
    r.width = width;
    // Registers are taken as they stand at the call. cd_exec_command traces 'C' before it
    // dispatches, so that record shows the drive as the command found it.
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
    // The opcode stays in the slot after the answer is delivered or cancelled; only pending_active
    // tells whether it is still waiting.
    r.pending_cmd = g_cd.pending.cmd;
    r.pending_active = uint8_t(g_cd.pending.active ? 1 : 0);
    r.reading = uint8_t(g_cd.reading ? 1 : 0);
    r.read_cmd = g_cd.read_cmd;
    r.sector_read_pos = s.read_pos;
    r.sector_length = s.length;
    r.pending_ahead = pending_ahead();
    r.read_delay = g_cd.read_delay;
}

// Called by cd_exec_command after the handler has run and the interrupt has fired, so a 'C' record
// holds the state the command left behind, unlike the trace event of the same kind.
void cd_command_history(uint8_t kind, uint8_t cmd, const uint8_t* params, int32_t count) {
    const uint64_t seq = trace_ring_total(s_commands);
    CdromCommandRecord& r = trace_ring_push(s_commands);
    // Parameter bytes past the count read as zero instead of showing an older command's.
    std::memset(&r, 0, sizeof r);
    r.seq = seq;
    r.cycle = cd_now();
    r.frame = cd_host_frame();
    r.func = g_debug_current_func_addr;
    r.pc = g_debug_last_store_pc;
    r.i_stat = i_stat;
    r.kind = kind;
    r.cmd = cmd;
    // 16 is the size of the record's params array; a longer list is cut and the stored count is
    // cut with it.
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
    // The read position is held in wider integers in g_cd; only the low byte is kept here.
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

// `sub4` must point to four bytes and `bytes` to at least CDROM_SECTOR_HISTORY_BYTES, whatever
// `size` says, because both are read in full without a check.
void cd_sector_history(int32_t lba, int32_t size, uint8_t have_raw, uint8_t raw_mode, const uint8_t* sub4,
                       uint8_t delivered, uint8_t xa_delivered, const uint8_t* bytes) {
    const uint64_t seq = trace_ring_total(s_sectors);
    CdromSectorRecord& r = trace_ring_push(s_sectors);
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
    // Follows data delivery alone: a sector that went only to XA audio still gets 1.
    r.skip_reason = delivered ? 0 : 1;
    r.bytes_kept = CDROM_SECTOR_HISTORY_BYTES;
    std::memcpy(r.bytes, bytes, CDROM_SECTOR_HISTORY_BYTES);
}

// Passing null asks for the total alone. Otherwise the caller gets the live storage, which later
// events overwrite, so records it wants to keep must be copied.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord** out) {
    if (out) *out = trace_ring_slots(s_trace);
    return trace_ring_total(s_trace);
}

void cdrom_debug_clear_trace() { trace_ring_wipe(s_trace); }

// Works as cdrom_debug_get_trace does, on the command ring.
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** out) {
    if (out) *out = trace_ring_slots(s_commands);
    return trace_ring_total(s_commands);
}

void cdrom_debug_clear_command_history() { trace_ring_wipe(s_commands); }

uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** out) {
    if (out) *out = trace_ring_slots(s_sectors);
    return trace_ring_total(s_sectors);
}

void cdrom_debug_clear_sector_history() { trace_ring_wipe(s_sectors); }

// Empties the three rings of this unit; the sector timing and burst records are not touched here.
void cd_diag_reset() {
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
}

// ---- state dumps ----

CdromDebugState* cdrom_debug_snapshot(CdromDebugState* record) {
    if (!record) return nullptr;
    // Fields with no assignment below, such as read_hold_cycles and read_hold_events, therefore
    // read as 0.
    std::memset(record, 0, sizeof *record);
    CdromDebugState& r = *record;
    const CdromRingSlot& s = cd_current_slot();
    r.trace_seq = trace_ring_total(s_trace);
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
    // Taken whether or not an interrupt is waiting, unlike pending_ahead, which is 0 for an idle
    // slot.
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

// The two outputs are independent: `info` is filled even when no bytes can be copied, so a null
// `dest` serves to ask for the size first.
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
    // With offset known to lie inside the sector, size - offset below is at least 1 and cannot
    // overflow.
    if (!dest || size <= 0 || offset < 0 || offset >= size || length <= 0) return 0;
    // Cut at the sector's end: offset 2000 and length 100 in a 2048-byte sector copy 48 bytes, and
    // the return value says so.
    int32_t n = size - offset < length ? size - offset : length;
    std::memcpy(dest, g_cd.last_sector_buffer + offset, size_t(n));
    return n;
}

// ---- log lines ----

void cd_log_stream_start(uint32_t period) {
    // Static so that the flag's state lasts between calls; it is handed to psx_env_flag by
    // address.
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

// Called with "ISSUE" after the first response is built and with "DONE" after the second, so the
// response text is the one belonging to that stage. The second call has no parameters and prints
// "-".
void cd_log_command(const char* tag, uint8_t cmd, const uint8_t* params, int32_t count) {
    if (!g_psx_state.netplay_cd_bisect_active()) return;
    char ptext[64];
    char rtext[64];
    hex_list(ptext, sizeof ptext, params, params ? count : 0);
    // Lists the response from its first byte, including any the guest has already read.
    hex_list(rtext, sizeof rtext, g_cd.response_fifo, g_cd.response_count);
    // tracks and td_lba mean something only for commands 0x13 and 0x14; elsewhere they print as 0
    // and -1.
    int32_t tracks = 0, td_lba = -1;
    if (cmd == 0x13) {
        tracks = iso_track_count(iso_handle);
    } else if (cmd == 0x14 && params && count > 0) {
        // Same decoding and end-of-disc cases as cmd_gettd, repeated to show the sector number,
        // which the guest's answer reduces to minutes and seconds.
        const int32_t t = (params[0] >> 4) * 10 + (params[0] & 0x0F);
        td_lba = (params[0] == 0xAA || t == 0) ? int32_t(iso_sector_count(iso_handle))
                                               : int32_t(iso_track_start_lba(iso_handle, t));
    }
    // Repeats seek_target_lba's sum, so an unset target prints as -150.
    const int32_t seek_lba = g_cd.seek_min * 4500 + g_cd.seek_sec * 75 + g_cd.seek_sect - 150;
    std::fprintf(stderr,
                 "vandrel: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 tag, g_psx_state.netplay_sim_tick(), (unsigned long long)cd_now(), interrupts_get_cycles_since_vblank(), cmd,
                 int(count), ptext, g_cd.stat_reg, g_cd.response_count, rtext, g_cd.irq_flag, g_cd.mode_reg,
                 g_cd.reading, g_cd.pending.active, pending_ahead(), g_cd.pending.active ? g_cd.pending.cmd : 0,
                 g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect, seek_lba, g_cd.read_min, g_cd.read_sec, g_cd.read_sect,
                 tracks, td_lba, g_psx_state.netplay_is_resimulating());
}
