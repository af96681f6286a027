// CD-ROM read streaming: the sector period, the sector read with its format
// rules, the eight-slot ring the host reads from, and DMA channel 3.
#include "core/device_ports.h"
#include "core/diag_hooks.h"
#include "core/dma.h"
#include "disc/cd_frame.h"
#include "disc/cdrom_internal.h"
#include "disc/iso_reader_c.h"
#include "platform/page_map.h"
#include "platform/psx_env.h"

#include <cstring>

namespace {

// Paces a disc read, stores its sectors in the ring and hands them to the host word by word.
// Starting a stream copies the seek position and sets the first countdown; cd_stream_step then
// subtracts elapsed cycles and, at zero, reads a sector, advances the position and schedules the
// next. ring_write is the newest slot and ring_read the one DMA takes from. If the host has not
// answered the last interrupt, the data-ready is pended and cd_present_pended_dataready delivers
// it later. XA sectors for audio stay out of the ring.
uint32_t native_first_period() { return (g_cd.mode_reg & CD_MODE_DOUBLE_SPEED) ? CD_PERIOD_1X : 2 * CD_PERIOD_1X; }
uint32_t native_further_period() { return (g_cd.mode_reg & CD_MODE_DOUBLE_SPEED) ? CD_PERIOD_2X : CD_PERIOD_1X; }

uint8_t to_bcd(int32_t n) { return uint8_t((n / 10) * 16 + n % 10); }

// The host is behind when a data-ready is still pended, or when an interrupt is unanswered and no
// DMA transfer is running. A running transfer means it is already taking data.
int consumer_behind() {
    return g_cd.pending_dataready || (g_cd.irq_flag != 0 && !dma_cdrom_transfer_active());
}

// A sector the post-load catch-up brought forward waits while the host has
// not taken the one before (its data-ready interrupt still unanswered), until
// the time it would have come uncut: the catch-up shortens the waits, never
// the time the host has for a sector, so the data it reads stays the same.
// The drive looks again every k_cut_hold_step cycles.
constexpr uint32_t k_cut_hold_step = 500;

bool cut_sector_waits(uint64_t now) {
    if (now >= g_cd.uncut_next_due || !consumer_behind()) return false;
    const uint64_t left = g_cd.uncut_next_due - now;
    // With 1200 cycles left the drive looks again after 500, 500 and 200 cycles; then the uncut
    // time is reached and the sector is delivered even if the host is still behind.
    g_cd.read_delay = int32_t(left < k_cut_hold_step ? left : k_cut_hold_step);
    return true;
}

} // namespace

void cd_ring_clear() {
    // Every slot empty and zeroed; pages never written stay untouched.
    platform_pages_zero(g_cd.ring, sizeof g_cd.ring);
    g_cd.ring_read = 0;
    g_cd.ring_write = 0;
}

// Position parts are plain binary, not BCD. A second has 75 sectors and LBA 0 lies at 00:02:00,
// hence the 150.
int32_t cd_read_position_lba() { return g_cd.read_min * 4500 + g_cd.read_sec * 75 + g_cd.read_sect - 150; }

void cd_advance_read_position() {
    if (++g_cd.read_sect > 74) {
        g_cd.read_sect = 0;
        if (++g_cd.read_sec > 59) {
            g_cd.read_sec = 0;
            ++g_cd.read_min;
        }
    }
}

// The timing side forgets its pended record too, so a later event cannot be booked on a data-ready
// that was dropped.
void cd_clear_pended_dataready() {
    g_cd.pending_dataready = 0;
    g_cd.pending_dataready_stat = 0;
    g_cd.pending_present_due = 0;
    cd_timing_clear_pended();
}

// Leaves the ring and stat_reg alone, so sectors already buffered stay readable.
void cd_stop_reading() {
    g_cd.reading = 0;
    g_cd.read_cmd = 0;
    g_cd.read_delay = 0;
    g_cd.timing_next_due = 0;
    g_cd.uncut_next_due = 0;
    cd_clear_pended_dataready();
}

void cd_start_read_stream(uint8_t cmd) {
    // Clears bit 7, the data request. cdrom_dma_ready reports 0 until the host sets it again, so
    // nothing is taken from the emptied ring.
    g_cd.request_reg &= 0x7F;
    cd_cdda_stop();
    // Zero lengths are enough to empty the slots; the data bytes need no clearing because each
    // push zeroes its slot.
    for (CdromRingSlot& s : g_cd.ring) s.length = s.read_pos = 0;
    g_cd.ring_read = g_cd.ring_write = 0;
    g_cd.stat_reg &= uint8_t(~CD_STAT_PLAYING);
    cd_clear_pended_dataready();
    if (g_cd.mode_reg & CD_MODE_XA_ADPCM) {
        cd_xa_reset();
        g_psx_spu_ops.cd_audio_reset();
    }
    g_cd.read_cmd = cmd;
    // The Setloc is used up here. Leaving it pending would make cd_read_continues_current_stream
    // compare later reads with an old target.
    g_cd.setloc_pending = 0;
    g_cd.read_min = g_cd.seek_min;
    g_cd.read_sec = g_cd.seek_sec;
    g_cd.read_sect = g_cd.seek_sect;
    const uint32_t period = cd_sector_period(native_first_period());
    g_cd.read_delay = int32_t(period);
    cd_probe_add(CD_PROBE_READ_START, period);
    g_cd.timing_next_due = cd_now() + period;
    g_cd.uncut_next_due = g_cd.timing_next_due;
    cd_timing_note_stream_start();
    g_cd.stat_reg |= CD_STAT_READING;
    g_cd.reading = 1;
    g_cd.accel_block_accum = 0;
    g_psx_diag.event_ring_record_aux(9, 0x12, period);
    cd_log_stream_start(period);
}

// Handles a read command that asks for what is already streaming: it is acknowledged with INT3 and
// the stream runs on, keeping its ring and countdown. Returns 0 when no stream runs or a pending
// Setloc points elsewhere. pos still includes the 150 offset, so 00:02:10 gives 160 and matches
// setloc_lba 10.
int cd_read_continues_current_stream() {
    if (!g_cd.reading) return 0;
    int32_t pos = g_cd.read_min * 4500 + g_cd.read_sec * 75 + g_cd.read_sect;
    if (g_cd.setloc_pending && pos != g_cd.setloc_lba + 150) return 0;
    g_cd.setloc_pending = 0;
    cd_response_push(g_cd.stat_reg);
    cd_set_irq(3);
    return 1;
}

// Reads one sector and returns 1 if it went into the ring, or 0 if it was XA audio or filtered
// out. It prefers the raw frame, falls back to user data alone, and delivers zeros if both reads
// fail, so the stream keeps its pace on a bad position.
int cd_read_sector_at(int32_t minute, int32_t second, int32_t sector) {
    const int32_t lba = minute * 4500 + second * 75 + sector - 150;
    uint8_t frame[CD_RAW_BYTES];
    uint8_t cooked[CD_USER_BYTES];
    const uint8_t* user = cooked;  // the user data: inside the raw frame when there is one
    uint8_t mode = 0;
    uint8_t sub[4] = {0, 0, 0, 0};
    uint8_t have_raw = 0;
    if (iso_handle && lba >= 0 && iso_read_raw_sector(iso_handle, lba, frame, CD_RAW_BYTES)) {
        user = frame + cd_frame_user_offset(frame);
        mode = frame[15];
        // Mode 2 frames carry the subheader here: file, channel, submode and coding.
        if (mode == 2) std::memcpy(sub, frame + 16, 4);
        have_raw = 1;
    } else {
        std::memset(frame, 0, sizeof frame);
        if (!iso_handle || lba < 0 || !iso_read_sector(iso_handle, lba, cooked)) std::memset(cooked, 0, sizeof cooked);
    }

    int xa = cd_maybe_deliver_xa_audio(frame, lba, mode, sub[0], sub[1], sub[2], sub[3]);
    // Submode bits 0x04 (audio) and 0x40 (real time) must both be set: 0x64 passes, 0x08 does not.
    // With the filter on, such a sector stays out of the ring even when the audio side did not
    // take it.
    const bool filtered = (g_cd.mode_reg & CD_MODE_XA_FILTER) && mode == 2 && (sub[2] & 0x44) == 0x44;
    int entered = 0;
    if (xa || filtered) {
        std::memcpy(g_cd.last_sector_buffer, user, CD_USER_BYTES);
        std::memset(g_cd.last_sector_buffer + CD_USER_BYTES, 0, CD_SLOT_BYTES - CD_USER_BYTES);
        g_cd.last_sector_lba = lba;
        g_cd.last_sector_size = CD_USER_BYTES;
        g_cd.last_sector_mode = g_cd.mode_reg;
    } else {
        // The mask wraps 7 to 0 and needs a power of two. The first sector after a clear lands in
        // slot 1.
        const int32_t slot = (g_cd.ring_write + 1) & (CD_RING_SLOTS - 1);
        CdromRingSlot& s = g_cd.ring[slot];
        if (cd_slot_has_unread(s)) g_cd.ring_dropped += 1;
        std::memset(s.data, 0, sizeof s.data);
        if (!(g_cd.mode_reg & CD_MODE_WHOLE_SECTOR)) {
            std::memcpy(s.data, user, CD_USER_BYTES);
            s.length = CD_USER_BYTES;
        } else if (have_raw) {
            // Whole-sector mode delivers the frame from the header on, without the 12 sync bytes.
            std::memcpy(s.data, frame + 12, CD_SLOT_BYTES);
            s.length = CD_SLOT_BYTES;
        } else {
            // Without a raw frame the header is built from the position, in BCD, with mode 2. The
            // eight subheader bytes after it stay zero from the memset, and the user data follows
            // at offset 12.
            s.data[0] = to_bcd(minute);
            s.data[1] = to_bcd(second);
            s.data[2] = to_bcd(sector);
            s.data[3] = 0x02;
            std::memcpy(s.data + 12, user, CD_USER_BYTES);
            s.length = CD_SYNTH_RAW_BYTES;
        }
        s.read_pos = 0;
        g_cd.ring_write = slot;
        g_cd.ring_pushed += 1;
        std::memcpy(g_cd.last_sector_buffer, s.data, size_t(s.length));
        cd_burst_note_sector();
        if (cd_warm_route_active()) cd_warm_route_note_sector();
        g_cd.last_sector_lba = lba;
        g_cd.last_sector_mode = g_cd.mode_reg;
        g_cd.last_sector_size = s.length;
        entered = 1;
    }
    g_cd.last_sector_raw_mode = mode;
    g_cd.last_sector_xa_file = sub[0];
    g_cd.last_sector_xa_channel = sub[1];
    g_cd.last_sector_xa_submode = sub[2];
    g_cd.last_sector_xa_coding = sub[3];
    g_cd.last_sector_frame = cd_host_frame();
    g_cd.last_sector_have_raw = have_raw;
    cd_sector_history(lba, entered ? g_cd.last_sector_size : CD_USER_BYTES, have_raw, mode, sub, uint8_t(entered),
                      uint8_t(xa ? 1 : 0), entered ? g_cd.ring[g_cd.ring_write].data : user);
    cd_trace('S', 0, uint32_t(lba), 0);
    if (!entered)
        cd_trace('s', 0, (uint32_t(sub[0]) << 24) | (uint32_t(sub[1]) << 16) | (uint32_t(sub[2]) << 8) | sub[3], 0);
    return entered;
}

// Advances the stream by e elapsed cycles. A step may be spent waiting for the host, only shorten
// the countdown, or deliver at most one sector.
void cd_stream_step(uint32_t e) {
    // On a warm route the countdown stands still for as long as the host is behind, with no limit.
    if (cd_warm_route_active() && consumer_behind()) {
        cd_warm_route_note_wait(e);
        return;
    }
    const uint32_t native_further = native_further_period();
    if (!g_cd.xa_stream_active && !(g_cd.mode_reg & (CD_MODE_XA_ADPCM | CD_MODE_WHOLE_SECTOR | CD_MODE_XA_FILTER)) &&
        g_disc_speed_divisor != 1 && consumer_behind() && uint32_t(g_cd.accel_block_accum) < native_further) {
        // Hold at most one native period per sector, however the time is stepped:
        // the part of a step beyond it counts down the sector's own period.
        const uint32_t room = native_further - uint32_t(g_cd.accel_block_accum);
        const uint32_t held = e < room ? e : room;
        g_cd.accel_consumer_waits += 1;
        g_cd.accel_consumer_wait_cycles += held;
        g_cd.accel_block_accum += int32_t(held);
        if (held == e) return;
        e -= held;
    }
    g_cd.read_delay -= int32_t(e);
    if (g_cd.read_delay > 0) return;

    const uint64_t now = cd_now();
    // Must come before cd_timing_open, which adds a record at each call; otherwise every repeated
    // look would leave one behind.
    if (cut_sector_waits(now)) return;
    const int64_t seq = cd_timing_open(g_cd.timing_next_due ? g_cd.timing_next_due : now, cd_read_position_lba());
    // The host is still transferring with its interrupt unanswered, so DMA goes on with the new
    // sector and no further INT1 is raised for it.
    if (g_cd.irq_flag != 0 && dma_cdrom_transfer_active()) {
        int entered = cd_read_sector_at(g_cd.read_min, g_cd.read_sec, g_cd.read_sect);
        cd_advance_read_position();
        if (entered) {
            g_cd.ring_read = g_cd.ring_write;
            cd_timing_mark(seq, CD_TIMING_DATA | CD_TIMING_DMA);
        }
    } else if (g_cd.irq_flag != 0) {
        int entered = cd_read_sector_at(g_cd.read_min, g_cd.read_sec, g_cd.read_sect);
        cd_advance_read_position();
        if (entered) {
            g_cd.ring_read = g_cd.ring_write;
            cd_timing_mark(seq, CD_TIMING_DATA);
            // Only one data-ready can be pended. An older one is counted as lost, and its record
            // must be marked before cd_timing_mark_pended replaces the remembered number.
            if (g_cd.pending_dataready) {
                g_cd.int1_lost += 1;
                cd_trace('P', 0, uint32_t(g_cd.last_sector_lba), 0);
                cd_timing_mark_lost_pended();
            }
            g_cd.int1_pended += 1;
            g_cd.pending_dataready = 1;
            // Status and slot are saved as they are now, because both may have changed by the time
            // the interrupt is presented.
            g_cd.pending_dataready_stat = g_cd.stat_reg;
            g_cd.pending_dataready_slot = g_cd.ring_write;
            cd_timing_mark_pended(seq);
        }
    } else {
        CdromRingSlot& cur = cd_current_slot();
        if (cd_slot_has_unread(cur)) cd_trace('O', 0, uint32_t(cur.read_pos), 0);
        int entered = cd_read_sector_at(g_cd.read_min, g_cd.read_sec, g_cd.read_sect);
        cd_advance_read_position();
        if (entered) {
            const uint8_t status = g_cd.stat_reg;
            // Response byte and read slot are set before the interrupt fires, so its handler finds
            // the new sector. The record is armed first as well, since cd_timing_note_intc stamps
            // the one armed last.
            cd_response_set(&status, 1);
            g_cd.ring_read = g_cd.ring_write;
            cd_set_irq(1);
            cd_timing_mark(seq, CD_TIMING_DATA);
            cd_timing_mark_armed(seq);
            cd_fire_irq();
            g_cd.dataready_fires += 1;
        }
    }

    g_cd.accel_block_accum = 0;
    const uint32_t period = cd_sector_period(native_further);
    // read_delay is zero or negative here, and the overshoot is taken off the next period: -300 +
    // 1000 gives 700. If a step overran a whole period, as in -1500 + 1000, a full period starts
    // afresh instead of a run of sectors to catch up.
    int64_t next = int64_t(g_cd.read_delay) + int64_t(period);
    g_cd.read_delay = next > 0 ? int32_t(next) : int32_t(period);
    g_cd.timing_next_due = now + uint32_t(g_cd.read_delay);
    g_cd.uncut_next_due = g_cd.timing_next_due;
}

// Delivers a pended data-ready once its time has come; 0 means none is scheduled. The due time is
// cleared even if an interrupt is still unanswered; the data-ready then stays pended until a new
// time is set.
void cd_present_pended_dataready() {
    if (g_cd.pending_present_due != 0 && cd_now() >= g_cd.pending_present_due) {
        g_cd.pending_present_due = 0;
        if (g_cd.pending_dataready && g_cd.irq_flag == 0) {
            const uint8_t status = g_cd.pending_dataready_stat;
            cd_response_set(&status, 1);
            g_cd.ring_read = g_cd.pending_dataready_slot & (CD_RING_SLOTS - 1);
            g_cd.pending_dataready = 0;
            cd_set_irq(1);
            cd_timing_arm_pended();
            cd_fire_irq();
            g_cd.dataready_fires += 1;
        }
    }
}

// ---- DMA channel 3 ----

int cdrom_dma_ready() {
    // Ready means that the host has requested data and a full word is left in the current slot.
    if (!(g_cd.request_reg & 0x80)) return 0;
    const CdromRingSlot& s = cd_current_slot();
    if (cd_slot_has_unread(s)) return s.read_pos + 3 < s.length ? 1 : 0;
    // The current slot is used up although a newer sector is in the ring. Reading does not move
    // ring_read; that happens when a sector is delivered.
    if (g_cd.ring_read != g_cd.ring_write) g_cd.ring_starved += 1;
    return 0;
}

// Takes the next four bytes as a little-endian word. It repeats the readiness tests and returns 0
// without moving the position if they fail.
uint32_t cdrom_dma_read() {
    static int s_dma_trace = -1;
    CdromRingSlot& s = cd_current_slot();
    if (!(g_cd.request_reg & 0x80) || !cd_slot_has_unread(s) || s.read_pos + 3 >= s.length) return 0;
    const uint8_t* p = s.data + s.read_pos;
    uint32_t w = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    s.read_pos += 4;
    if (s.read_pos == s.length) g_cd.ring_popped += 1;
    if (psx_env_flag(&s_dma_trace, "PSX_CD_DMA_TRACE", PSX_ENV_ON_WHEN_SET)) cd_trace('D', 0, w, 4);
    return w;
}

uint32_t cdrom_dma_sector_word_count() {
    const CdromRingSlot& s = cd_current_slot();
    // Rounds up to whole words. An empty slot has no length, so the count then follows the mode:
    // 585 words are 2340 bytes, 512 are 2048.
    if (s.length > 0) return uint32_t(s.length + 3) / 4;
    return (g_cd.mode_reg & CD_MODE_WHOLE_SECTOR) ? 585u : 512u;
}

int32_t cdrom_get_setloc_lba() { return g_cd.setloc_lba; }
int32_t cdrom_get_delivered_lba() { return g_cd.last_sector_lba; }

int cdrom_data_read_active() { return g_cd.reading && !g_cd.xa_stream_active ? 1 : 0; }

// The mode bits count as well, so a stream set up for XA or whole sectors is recognised before its
// first audio sector.
int cdrom_fmv_stream_pending() {
    if (g_cd.xa_stream_active) return 1;
    return g_cd.reading && (g_cd.mode_reg & (CD_MODE_XA_ADPCM | CD_MODE_WHOLE_SECTOR | CD_MODE_XA_FILTER)) ? 1 : 0;
}
