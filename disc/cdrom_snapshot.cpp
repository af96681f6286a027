// The CD-ROM controller's machine-snapshot section: a fixed little-endian
// record of 4,931 bytes. Deadlines are stored as cycles ahead of the moment of
// writing, so a state restores at any cycle count. The reader decodes into a
// staging copy, checks it, and only then replaces the live state.
#include "core/le_bytes.h"
#include "core/pst_cursor.h"
#include "disc/cdrom_internal.h"

#include <cstring>

namespace {

// Everything the record holds, in one place for the writer and the reader.
struct CdromSnapshotImage {
    CdromState cd;
    CdromRingSlot current;
    uint32_t present_ahead;
    uint32_t pending_ahead;
    uint32_t current_unread;
    uint32_t frame;
    int32_t disc_speed_divisor, game_divisor, instant_max_per_frame;
};

struct SnapshotWriter {
    PstCursor c;
    int ok = 1;
    void bytes(const void* p, uint32_t n) { ok &= pst_w_bytes(&c, p, n); }
    void u8(uint8_t& v) { bytes(&v, 1); }
    void u32(uint32_t& v) { ok &= pst_w_u32(&c, v); }
    void i32(int32_t& v) { ok &= pst_w_u32(&c, uint32_t(v)); }
    void u64(uint64_t& v) {
        ok &= pst_w_u32(&c, uint32_t(v));
        ok &= pst_w_u32(&c, uint32_t(v >> 32));
    }
    void zeros(uint32_t n) {
        static const uint8_t k_zero[16] = {};
        bytes(k_zero, n);
    }
};

struct SnapshotReader {
    PstCursor c;
    int ok = 1;
    void bytes(void* p, uint32_t n) {
        if (!ok || !c.cur || uint64_t(c.end - c.cur) < n) {
            ok = 0;
            return;
        }
        std::memcpy(p, c.cur, n);
        c.cur += n;
        c.total += n;
    }
    void u8(uint8_t& v) { bytes(&v, 1); }
    void u32(uint32_t& v) { ok &= ok ? pst_r_u32(&c, &v) : 0; }
    void i32(int32_t& v) {
        uint32_t u = 0;
        u32(u);
        v = int32_t(u);
    }
    void u64(uint64_t& v) {
        uint32_t lo = 0, hi = 0;
        u32(lo);
        u32(hi);
        v = uint64_t(lo) | (uint64_t(hi) << 32);
    }
    void zeros(uint32_t n) {
        uint8_t skip[16];
        bytes(skip, n);
    }
};

// The record's fields in their stored order.
template <class Io>
int walk(Io& io, CdromSnapshotImage& s) {
    CdromState& cd = s.cd;
    io.u8(cd.index_reg);
    io.u8(cd.stat_reg);
    io.u8(cd.request_reg);
    io.u8(cd.irq_enable);
    io.u8(cd.irq_flag);
    io.i32(cd.cdrom_intc_request_latched);
    io.u32(cd.cdrom_irq_generation);
    io.u32(cd.cdrom_intc_latched_generation);
    io.u32(s.present_ahead);
    io.bytes(cd.param_fifo, CD_FIFO_BYTES);
    io.i32(cd.param_count);
    io.bytes(cd.response_fifo, CD_FIFO_BYTES);
    io.i32(cd.response_read);
    io.i32(cd.response_count);
    io.bytes(s.current.data, CD_SLOT_BYTES);
    io.i32(s.current.read_pos);
    io.u32(s.current_unread);
    io.i32(s.current.length);
    io.bytes(cd.last_sector_buffer, CD_SLOT_BYTES);
    io.i32(cd.last_sector_lba);
    io.i32(cd.last_sector_size);
    io.zeros(12);
    io.zeros(4);
    io.u32(s.frame);
    io.u8(cd.last_sector_mode);
    io.u8(cd.last_sector_have_raw);
    io.u8(cd.last_sector_raw_mode);
    io.u8(cd.last_sector_xa_file);
    io.u8(cd.last_sector_xa_channel);
    io.u8(cd.last_sector_xa_submode);
    io.u8(cd.last_sector_xa_coding);
    io.u8(cd.seek_min);
    io.u8(cd.seek_sec);
    io.u8(cd.seek_sect);
    io.i32(cd.setloc_lba);
    io.i32(cd.setloc_seek_far);
    io.i32(cd.reading);
    io.i32(cd.read_min);
    io.i32(cd.read_sec);
    io.i32(cd.read_sect);
    io.u8(cd.mode_reg);
    io.u8(cd.read_cmd);
    io.i32(cd.read_delay);
    io.u8(cd.filter_file);
    io.u8(cd.filter_channel);
    io.u8(cd.cd_muted);
    io.i32(cd.cdda_playing);
    io.i32(cd.cdda_track);
    io.i32(cd.cdda_lba);
    io.i32(cd.cdda_delay);
    io.i32(cd.cdda_data_end_pending);
    io.u64(cd.cdda_sectors_played);
    io.i32(cd.xa_hist_l[0]);
    io.i32(cd.xa_hist_l[1]);
    io.i32(cd.xa_hist_r[0]);
    io.i32(cd.xa_hist_r[1]);
    io.u8(cd.xa_stream_file);
    io.u8(cd.xa_stream_channel);
    io.u8(cd.xa_stream_coding);
    io.i32(cd.xa_stream_active);
    io.i32(s.disc_speed_divisor);
    io.i32(s.game_divisor);
    io.i32(s.instant_max_per_frame);
    io.u8(cd.pending.cmd);
    io.i32(cd.pending.active);
    io.u32(s.pending_ahead);
    io.i32(cd.pending.phase);
    io.u8(cd.queued_cmd.cmd);
    io.bytes(cd.queued_cmd.params, CD_FIFO_BYTES);
    io.i32(cd.queued_cmd.count);
    io.i32(cd.queued_cmd.valid);
    io.u8(cd.pending_dataready);
    io.u8(cd.pending_dataready_stat);
    return io.ok;
}

CdromSnapshotImage s_image;  // staging for both directions (the emulation thread only)

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Counts that index the controller's arrays, and positions its arithmetic uses.
bool image_is_sound(const CdromSnapshotImage& s) {
    const CdromState& cd = s.cd;
    return in_range(cd.param_count, 0, CD_FIFO_BYTES) && in_range(cd.response_count, 0, CD_FIFO_BYTES) &&
           in_range(cd.response_read, 0, CD_FIFO_BYTES) && in_range(cd.last_sector_size, 0, CD_SLOT_BYTES) &&
           in_range(cd.queued_cmd.count, 0, CD_FIFO_BYTES) && in_range(cd.read_min, 0, 0xFFFF) &&
           in_range(cd.read_sec, 0, 0xFFFF) && in_range(cd.read_sect, 0, 0xFFFF);
}

} // namespace

uint32_t cdrom_snapshot_bytes() {
    SnapshotWriter w{pst_cursor(nullptr, 0)};
    walk(w, s_image);
    return uint32_t(w.c.total);
}

int cdrom_snapshot_write(uint8_t* buffer) {
    CdromSnapshotImage& s = s_image;
    s.cd = g_cd;
    s.current = cd_current_slot();
    s.current_unread = uint32_t(cd_slot_has_unread(s.current));
    s.present_ahead = cd_cycles_ahead(g_cd.cdrom_irq_present_due);
    s.pending_ahead = g_cd.pending.active ? cd_cycles_ahead(g_cd.pending.due) : 0;
    s.frame = 0;
    s.disc_speed_divisor = g_disc_speed_divisor;
    s.game_divisor = g_game_divisor;
    s.instant_max_per_frame = g_instant_max_per_frame;
    SnapshotWriter w{pst_cursor(buffer, buffer ? cdrom_snapshot_bytes() : 0)};
    return walk(w, s);
}

int cdrom_snapshot_read(const uint8_t* bytes, uint32_t size) {
    if (!bytes || size != cdrom_snapshot_bytes()) return 0;
    CdromSnapshotImage& s = s_image;
    s.cd = g_cd;  // what the record does not hold stays as it is
    SnapshotReader r{pst_reader(bytes, size)};
    if (!walk(r, s) || !image_is_sound(s)) return 0;

    CdromState& cd = s.cd;
    CdromRingSlot cur = s.current;
    if (cur.length < 0 || cur.length > CD_SLOT_BYTES) cur.length = 0;
    if (cur.read_pos < 0 || cur.read_pos > cur.length) cur.read_pos = 0;
    for (CdromRingSlot& slot : cd.ring) {
        std::memset(slot.data, 0, sizeof slot.data);
        slot.length = slot.read_pos = 0;
    }
    cd.ring[0] = cur;
    cd.ring_read = cd.ring_write = 0;
    cd.pending_dataready_slot = 0;
    cd.pending_present_due = 0;
    cd.setloc_pending = 0;
    cd.last_sector_frame = s.frame;

    const uint64_t now = cd_now();
    cd.cdrom_irq_present_due = s.present_ahead > 0 ? now + s.present_ahead : 0;
    cd.pending.due = cd.pending.active ? now + s.pending_ahead : 0;
    if (cd.reading && cd.read_delay > 0)
        cd.timing_next_due = now + uint32_t(cd.read_delay);
    else if (!cd.reading)
        cd.timing_next_due = 0;
    // A pended data-ready interrupt with nothing waiting ahead of it would never be
    // presented (its acknowledge is gone): present it as after an acknowledge.
    if (cd.pending_dataready && cd.irq_flag == 0) cd.pending_present_due = now + CD_DATAREADY_AFTER_ACK;

    g_cd = cd;
    g_disc_speed_divisor = s.disc_speed_divisor;
    g_game_divisor = s.game_divisor;
    g_instant_max_per_frame = s.instant_max_per_frame;

    cd_lid_clear();
    if (iso_handle && (g_cd.stat_reg & CD_STAT_SHELL_OPEN)) {
        g_cd.lid.shell_latch = 1;
        if (g_cd.stat_reg & CD_STAT_ERROR) {
            g_cd.lid.open = 1;
            g_cd.lid.close_due = now + CD_LID_CLOSE_CYCLES;
        }
    }
    return 1;
}
