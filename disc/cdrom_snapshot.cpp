// The CD-ROM controller's machine-snapshot section: a fixed little-endian
// record of 4,931 bytes. Deadlines are stored as cycles ahead of the moment of
// writing, so a state restores at any cycle count. The reader decodes into a
// staging copy, checks it, and only then replaces the live state.
#include "core/pst_cursor.h"
#include "disc/cdrom_internal.h"

#include <cstring>

namespace {

// Everything the record holds, in one place for the writer and the reader.
struct CdromSnapshotImage {
    // Holds the whole controller state, though walk stores only part of it. Ring indexes, stream
    // counters and absolute times are among the fields that stay out of the record.
    CdromState cd;
    // The slot the guest is reading from, the one ring slot that is stored.
    CdromRingSlot current;
    uint32_t present_ahead;
    uint32_t pending_ahead;
    uint32_t current_unread;
    uint32_t frame;
    // Speed settings that live outside CdromState but travel with the record.
    int32_t disc_speed_divisor, game_divisor, instant_max_per_frame;
};

// The record's fields in their stored order.
int walk(PstIo* io, CdromSnapshotImage& s) {
    // Sizing, writing and reading all use this one walk, so their field order cannot drift apart.
    // Adding, removing or moving a line changes the layout, and records stored earlier no longer
    // decode properly.
    CdromState& cd = s.cd;
    pst_io_int(io, cd.index_reg);
    pst_io_int(io, cd.stat_reg);
    pst_io_int(io, cd.request_reg);
    pst_io_int(io, cd.irq_enable);
    pst_io_int(io, cd.irq_flag);
    pst_io_int(io, cd.cdrom_intc_request_latched);
    pst_io_int(io, cd.cdrom_irq_generation);
    pst_io_int(io, cd.cdrom_intc_latched_generation);
    pst_io_int(io, s.present_ahead);
    pst_io_bytes(io, cd.param_fifo, CD_FIFO_BYTES);
    pst_io_int(io, cd.param_count);
    pst_io_bytes(io, cd.response_fifo, CD_FIFO_BYTES);
    pst_io_int(io, cd.response_read);
    pst_io_int(io, cd.response_count);
    pst_io_bytes(io, s.current.data, CD_SLOT_BYTES);
    pst_io_int(io, s.current.read_pos);
    pst_io_int(io, s.current_unread);
    pst_io_int(io, s.current.length);
    pst_io_bytes(io, cd.last_sector_buffer, CD_SLOT_BYTES);
    pst_io_int(io, cd.last_sector_lba);
    pst_io_int(io, cd.last_sector_size);
    // Filler that keeps the fields after it at their fixed offsets.
    pst_io_zeros(io, 12);
    pst_io_zeros(io, 4);
    pst_io_int(io, s.frame);
    pst_io_int(io, cd.last_sector_mode);
    pst_io_int(io, cd.last_sector_have_raw);
    pst_io_int(io, cd.last_sector_raw_mode);
    pst_io_int(io, cd.last_sector_xa_file);
    pst_io_int(io, cd.last_sector_xa_channel);
    pst_io_int(io, cd.last_sector_xa_submode);
    pst_io_int(io, cd.last_sector_xa_coding);
    pst_io_int(io, cd.seek_min);
    pst_io_int(io, cd.seek_sec);
    pst_io_int(io, cd.seek_sect);
    pst_io_int(io, cd.setloc_lba);
    pst_io_int(io, cd.setloc_seek_far);
    pst_io_int(io, cd.reading);
    pst_io_int(io, cd.read_min);
    pst_io_int(io, cd.read_sec);
    pst_io_int(io, cd.read_sect);
    pst_io_int(io, cd.mode_reg);
    pst_io_int(io, cd.read_cmd);
    pst_io_int(io, cd.read_delay);
    pst_io_int(io, cd.filter_file);
    pst_io_int(io, cd.filter_channel);
    pst_io_int(io, cd.cd_muted);
    pst_io_int(io, cd.cdda_playing);
    pst_io_int(io, cd.cdda_track);
    pst_io_int(io, cd.cdda_lba);
    pst_io_int(io, cd.cdda_delay);
    pst_io_int(io, cd.cdda_data_end_pending);
    pst_io_int(io, cd.cdda_sectors_played);
    pst_io_int(io, cd.xa_hist_l[0]);
    pst_io_int(io, cd.xa_hist_l[1]);
    pst_io_int(io, cd.xa_hist_r[0]);
    pst_io_int(io, cd.xa_hist_r[1]);
    pst_io_int(io, cd.xa_stream_file);
    pst_io_int(io, cd.xa_stream_channel);
    pst_io_int(io, cd.xa_stream_coding);
    pst_io_int(io, cd.xa_stream_active);
    pst_io_int(io, s.disc_speed_divisor);
    pst_io_int(io, s.game_divisor);
    pst_io_int(io, s.instant_max_per_frame);
    pst_io_int(io, cd.pending.cmd);
    pst_io_int(io, cd.pending.active);
    pst_io_int(io, s.pending_ahead);
    pst_io_int(io, cd.pending.phase);
    pst_io_int(io, cd.queued_cmd.cmd);
    pst_io_bytes(io, cd.queued_cmd.params, CD_FIFO_BYTES);
    pst_io_int(io, cd.queued_cmd.count);
    pst_io_int(io, cd.queued_cmd.valid);
    pst_io_int(io, cd.pending_dataready);
    pst_io_int(io, cd.pending_dataready_stat);
    return io->ok;
}

CdromSnapshotImage s_image;  // staging for both directions (the emulation thread only)

bool in_range(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Counts that index the controller's arrays, and positions its arithmetic uses.
bool image_is_sound(const CdromSnapshotImage& s) {
    const CdromState& cd = s.cd;
    // The upper bound of 16 is valid for the counts, as it means a full FIFO. Positions up to
    // 0xFFFF keep minute, second and sector arithmetic near 300 million sectors at most, well
    // inside 32 bits. The current slot's length and position are not judged here;
    // cdrom_snapshot_read repairs them.
    return in_range(cd.param_count, 0, CD_FIFO_BYTES) && in_range(cd.response_count, 0, CD_FIFO_BYTES) &&
           in_range(cd.response_read, 0, CD_FIFO_BYTES) && in_range(cd.last_sector_size, 0, CD_SLOT_BYTES) &&
           in_range(cd.queued_cmd.count, 0, CD_FIFO_BYTES) && in_range(cd.read_min, 0, 0xFFFF) &&
           in_range(cd.read_sec, 0, 0xFFFF) && in_range(cd.read_sect, 0, 0xFFFF);
}

} // namespace

uint32_t cdrom_snapshot_bytes() {
    // A writer without a buffer just adds up the bytes. What s_image holds at that moment does not
    // matter, because each field has a fixed width.
    PstIo w = pst_io_writer(nullptr, 0);
    walk(&w, s_image);
    return uint32_t(w.c.total);
}

// The buffer must have room for cdrom_snapshot_bytes() bytes. The live state is only read, but the
// shared staging image is overwritten.
int cdrom_snapshot_write(uint8_t* buffer) {
    CdromSnapshotImage& s = s_image;
    s.cd = g_cd;
    s.current = cd_current_slot();
    s.current_unread = uint32_t(cd_slot_has_unread(s.current));
    // At cycle 10000 an interrupt due at 12500 is stored as 2500, and one already due is stored as
    // 0.
    s.present_ahead = cd_cycles_ahead(g_cd.cdrom_irq_present_due);
    s.pending_ahead = g_cd.pending.active ? cd_cycles_ahead(g_cd.pending.due) : 0;
    s.frame = 0;
    s.disc_speed_divisor = g_disc_speed_divisor;
    s.game_divisor = g_game_divisor;
    s.instant_max_per_frame = g_instant_max_per_frame;
    PstIo w = pst_io_writer(buffer, buffer ? cdrom_snapshot_bytes() : 0);
    return walk(&w, s);
}

// Decodes the record into s_image; false when it could not be taken.
static bool cdrom_snapshot_stage(const uint8_t* bytes, uint32_t size) {
    // The size must match exactly; a longer or shorter record is refused before anything is
    // decoded.
    if (!bytes || size != cdrom_snapshot_bytes()) return false;
    CdromSnapshotImage& s = s_image;
    s.cd = g_cd;  // what the record does not hold stays as it is
    PstIo r = pst_io_reader(bytes, size);
    return walk(&r, s) && image_is_sound(s);
}

// Leaves the decoded record in s_image, but cdrom_snapshot_read does not depend on that: it stages
// the bytes again itself.
int cdrom_snapshot_check(const uint8_t* bytes, uint32_t size) { return cdrom_snapshot_stage(bytes, size); }

int cdrom_snapshot_read(const uint8_t* bytes, uint32_t size) {
    if (!cdrom_snapshot_stage(bytes, size)) return 0;
    CdromSnapshotImage& s = s_image;

    CdromState& cd = s.cd;
    CdromRingSlot cur = s.current;
    // A bad length empties the slot and a bad position rewinds it, instead of refusing the record.
    // A position equal to the length is kept, since it marks a sector read to its end.
    if (cur.length < 0 || cur.length > CD_SLOT_BYTES) cur.length = 0;
    if (cur.read_pos < 0 || cur.read_pos > cur.length) cur.read_pos = 0;
    // Sectors waiting in the live ring belong to the state being replaced, so they are wiped. The
    // restored slot then goes to index 0, whichever index it had when stored, and both ring
    // indexes follow it there.
    for (CdromRingSlot& slot : cd.ring) {
        std::memset(slot.data, 0, sizeof slot.data);
        slot.length = slot.read_pos = 0;
    }
    cd.ring[0] = cur;
    cd.ring_read = cd.ring_write = 0;
    cd.pending_dataready_slot = 0;
    // Not stored, so the staging copy still holds the live machine's time, which means nothing for
    // the restored state.
    cd.pending_present_due = 0;
    cd.setloc_pending = 0;
    cd.last_sector_frame = s.frame;

    const uint64_t now = cd_now();
    // A stored 2500 restored at cycle 50000 becomes 52500. A stored 0 becomes 0, which the
    // presenting code takes as no wait left.
    cd.cdrom_irq_present_due = s.present_ahead > 0 ? now + s.present_ahead : 0;
    // An active answer with 0 cycles left falls due now, so the next advance can process it.
    cd.pending.due = cd.pending.active ? now + s.pending_ahead : 0;
    if (cd.reading && cd.read_delay > 0)
        cd.timing_next_due = now + uint32_t(cd.read_delay);
    else if (!cd.reading)
        cd.timing_next_due = 0;
    // The restored wait counts as uncut, so this is the moment at which the stored delay runs out.
    cd.uncut_next_due = cd.reading ? now + uint32_t(cd.read_delay > 0 ? cd.read_delay : 0) : 0;
    // A pended data-ready interrupt with nothing waiting ahead of it would never be
    // presented (its acknowledge is gone): present it as after an acknowledge.
    if (cd.pending_dataready && cd.irq_flag == 0) cd.pending_present_due = now + CD_DATAREADY_AFTER_ACK;

    // The live state changes only from here on, after every check that can refuse the record, so a
    // refused one leaves the running machine as it was.
    g_cd = cd;
    g_disc_speed_divisor = s.disc_speed_divisor;
    g_game_divisor = s.game_divisor;
    g_instant_max_per_frame = s.instant_max_per_frame;

    // The lid is not stored, so it is rebuilt from the status bits. With an image mounted, 0x12
    // gives a shut lid whose shell bit is still to be shown, and 0x11 gives an open one.
    cd_lid_clear();
    if (iso_handle && (g_cd.stat_reg & CD_STAT_SHELL_OPEN)) {
        g_cd.lid.shell_latch = 1;
        if (g_cd.stat_reg & CD_STAT_ERROR) {
            g_cd.lid.open = 1;
            // The time left until closing is not in the record, so the full wait starts again.
            g_cd.lid.close_due = now + CD_LID_CLOSE_CYCLES;
        }
    }
    return 1;
}
