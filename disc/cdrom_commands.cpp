// CD-ROM command interpreter: first responses at once, second responses from
// the one scheduled `pending` slot.
#include "core/device_ports.h"
#include "core/diag_hooks.h"
#include "disc/cdrom_internal.h"
#include "disc/iso_reader_c.h"

#include <cstring>

namespace {

// Runs the guest's CD-ROM commands in two stages. cd_exec_command copies the parameters, empties
// the response FIFO, lets run_command pick a handler that pushes the first response and sets an
// interrupt level, then fires it. Handlers with a later answer leave their opcode and due time in
// the single g_cd.pending slot, which cd_process_pending empties and completes. A new command
// drops an answer still waiting there. Status bits live in g_cd.stat_reg, so changing it before or
// after a push decides what the guest sees.
constexpr uint32_t k_port_1 = 0x1F801801u;

// Native delays of the second responses.
constexpr uint32_t k_motor_cycles = 30000;
constexpr uint32_t k_stop_cycles = 30000;
constexpr uint32_t k_init_cycles = 131072;
constexpr uint32_t k_getid_cycles = 33868;
constexpr uint32_t k_readtoc_cycles = 30000000;
constexpr uint32_t k_seek_far_cycles = 1806336;
constexpr uint32_t k_seek_near_cycles = 2048;
// A distance of 16 sectors still counts as near; 17 is the first far one.
constexpr int32_t k_seek_far_sectors = 16;
constexpr uint32_t k_idle_pause_cycles = 5000;

// Controller date and version answered by Test 0x20.
constexpr uint8_t k_test_version[4] = {0x94, 0x09, 0x19, 0xC0};
// The four region bytes that close GetID's answer for a data disc: none is claimed.
constexpr uint8_t k_getid_region[4] = {0x00, 0x00, 0x00, 0x00};

// Valid for 0 to 99: 45 gives 4 * 16 + 5 = 0x45, but 100 would give 0xA0, which is not BCD.
uint8_t to_bcd(int32_t n) { return uint8_t((n / 10) * 16 + n % 10); }
// Digits are not checked: 0x45 gives 45 and 0xAA gives 110, so special codes must be tested on the
// raw byte.
int32_t from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// BCD minute, second, frame of a sector number n >= 0.
void push_msf(int32_t n) {
    // 75 frames make a second and 4,500 a minute: 5000 goes out as 01:06:50. Callers that want an
    // absolute position add the 150-frame offset first.
    cd_response_push(to_bcd(n / 4500));
    cd_response_push(to_bcd((n % 4500) / 75));
    cd_response_push(to_bcd(n % 75));
}

// Sets the level without firing it; cd_exec_command fires once the handler has returned.
void answer(uint8_t irq) {
    cd_response_push(g_cd.stat_reg);
    cd_set_irq(irq);
}

// The error bit goes only into the pushed byte; g_cd.stat_reg keeps its value. A zero `second`
// means a one-byte answer.
void answer_error(uint8_t second) {
    cd_response_push(uint8_t(g_cd.stat_reg | CD_STAT_ERROR));
    if (second) cd_response_push(second);
    cd_set_irq(5);
}

// Overwrites the one slot, so at most one second response can wait. The due time is absolute, on
// the cd_now() clock.
void schedule(uint8_t cmd, uint32_t delay) {
    g_cd.pending.cmd = cmd;
    g_cd.pending.active = 1;
    g_cd.pending.phase = 1;
    g_cd.pending.due = cd_now() + delay;
}

// Minute, second, frame to sector number: 00:02:00 is sector 0, and an unset 00:00:00 gives -150,
// so callers must expect negatives.
int32_t seek_target_lba() { return g_cd.seek_min * 4500 + g_cd.seek_sec * 75 + g_cd.seek_sect - 150; }

// Leaves stat_reg alone; callers clear the playing bit themselves.
void stop_all_audio() {
    cd_cdda_stop();
    cd_xa_reset();
    g_psx_spu_ops.cd_audio_reset();
}

void cmd_getstat() {
    if (iso_handle && !g_cd.lid.open)
        g_cd.stat_reg |= CD_STAT_MOTOR;
    else
        g_cd.stat_reg |= CD_STAT_SHELL_OPEN;
    cd_response_push(g_cd.stat_reg);
    // The latch is released only after the push, so the first GetStat with the lid closed again
    // still reports the shell-open bit and the next one can report it clear.
    if (!g_cd.lid.open && g_cd.lid.shell_latch) {
        g_cd.stat_reg &= uint8_t(~CD_STAT_SHELL_OPEN);
        g_cd.lid.shell_latch = 0;
    }
    cd_set_irq(3);
}

void cmd_setloc(const uint8_t* p, int32_t n) {
    if (n >= 3) {
        // Must be taken before the seek fields are overwritten, because the fallback is the old
        // target. The seek distance runs from the last sector read, if there was one.
        int32_t previous = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba : seek_target_lba();
        g_cd.seek_min = uint8_t(from_bcd(p[0]));
        g_cd.seek_sec = uint8_t(from_bcd(p[1]));
        g_cd.seek_sect = uint8_t(from_bcd(p[2]));
        g_cd.setloc_pending = 1;
        g_cd.setloc_lba = seek_target_lba();
        int32_t distance = g_cd.setloc_lba - previous;
        if (distance < 0) distance = -distance;
        g_cd.setloc_seek_far = distance > k_seek_far_sectors ? 1 : 0;
        cd_warm_route_note_setloc(g_cd.setloc_lba);
    }
    answer(3);
}

void cmd_play(const uint8_t* p, int32_t n) {
    if (!cd_disc_present()) return answer_error(0);
    const int32_t tracks = iso_track_count(iso_handle);
    int32_t track = n >= 1 ? from_bcd(p[0]) : 0;
    int32_t play_track = 0;
    int32_t play_lba = 0;
    if (track != 0) {
        if (track > tracks || !iso_track_is_audio(iso_handle, track)) return answer_error(0x10);
        play_track = track;
        play_lba = int32_t(iso_track_start_lba(iso_handle, track));
    } else {
        // -1 in setloc_lba means no Setloc since the reset. The fallback can be -150, hence the
        // clamp to 0.
        int32_t pos = g_cd.setloc_lba != -1 ? g_cd.setloc_lba : seek_target_lba();
        if (pos < 0) pos = 0;
        int32_t found = 0;
        // Keeps the last track whose pregap starts at or before pos, so a position inside a pregap
        // belongs to the track that follows it. With pregaps at 0, 1000 and 5000, position 1200
        // finds track 2.
        for (int32_t t = 1; t <= tracks; ++t)
            if (int32_t(iso_track_pregap_lba(iso_handle, t)) <= pos) found = t;
        if (found && iso_track_is_audio(iso_handle, found)) {
            play_track = found;
            play_lba = pos;
        }
    }
    cd_stop_reading();
    if (play_track) {
        g_psx_spu_ops.cd_audio_reset();
        cd_cdda_start(play_track, play_lba, int32_t(CD_PERIOD_1X));
    } else {
        // No audio track here, so nothing starts; an end-of-track answer still owed is dropped, as
        // cd_cdda_start does on the other path.
        g_cd.cdda_data_end_pending = 0;
    }
    // Clears bits 7, 6, 5 and 1, then sets 7 and 1: 0x22 becomes 0x82. It comes before answer so
    // that the first response already shows playback.
    g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x1D) | 0x82);
    answer(3);
}

void cmd_read(uint8_t cmd) {
    if (!cd_disc_present()) return answer_error(0);
    // Returns without restarting the stream or pushing a response of its own.
    if (cd_read_continues_current_stream()) return;
    cd_start_read_stream(cmd);
    answer(3);
}

// The first response still shows the motor off; cd_process_pending sets the bit for the second
// one. A motor already on is an error, not a repeat.
void cmd_motor_on() {
    if (g_cd.stat_reg & CD_STAT_MOTOR) return answer_error(0x20);
    answer(3);
    uint32_t d = cd_scaled_delay(k_motor_cycles);
    cd_probe_add(CD_PROBE_MOTOR, d);
    schedule(0x07, d);
}

void cmd_stop() {
    g_cd.stat_reg &= uint8_t(~CD_STAT_PLAYING);
    cd_stop_reading();
    stop_all_audio();
    // Clears bits 5 to 7 but keeps bit 1, which goes only when cd_process_pending applies 0x1D for
    // the second response.
    g_cd.stat_reg &= 0x1F;
    answer(3);
    uint32_t d = cd_scaled_delay(k_stop_cycles);
    cd_probe_add(CD_PROBE_STOP, d);
    schedule(0x08, d);
}

// The delay is worked out before cd_stop_reading, since it depends on whether a read is running
// and where. It grows with the disc position; an idle drive gets the short fixed delay.
void cmd_pause() {
    uint32_t d = k_idle_pause_cycles;
    int32_t lba = 0;
    bool timed = false;
    if (g_cd.reading) {
        lba = cd_read_position_lba();
        timed = true;
    } else if (g_cd.stat_reg & (CD_STAT_READING | CD_STAT_PLAYING)) {
        lba = g_cd.last_sector_lba;
        timed = true;
    }
    if (timed) {
        // Sector 4500 gives 42596 + 1124584 = 1167180 cycles, doubled to 2334360 at single speed.
        // The product needs 64 bits: beyond sector 100830 it no longer fits in 32.
        uint64_t t = uint64_t(lba < 0 ? 0 : lba) * 42596u / 4500u + 1124584u;
        if (!(g_cd.mode_reg & CD_MODE_DOUBLE_SPEED)) t *= 2;
        d = uint32_t(t);
    }
    cd_stop_reading();
    cd_cdda_stop();
    g_cd.stat_reg &= uint8_t(~CD_STAT_PLAYING);
    cd_xa_reset();
    g_psx_spu_ops.cd_audio_reset();
    g_cd.stat_reg &= 0x5F;
    answer(3);
    cd_probe_add(CD_PROBE_PAUSE, d);
    schedule(0x09, d);
}

void cmd_init() {
    g_cd.stat_reg &= uint8_t(~CD_STAT_PLAYING);
    cd_stop_reading();
    stop_all_audio();
    // Assigned rather than masked, so every earlier status bit is gone before the first response.
    g_cd.stat_reg = cd_disc_present() ? CD_STAT_MOTOR : CD_STAT_SHELL_OPEN;
    answer(3);
    schedule(0x0A, k_init_cycles);
}

void cmd_setfilter(const uint8_t* p, int32_t n) {
    if (n >= 2) {
        g_cd.filter_file = p[0];
        g_cd.filter_channel = p[1];
        // The ADPCM history and stream identity belong to the old filter's stream and must not
        // carry over into the new one.
        cd_xa_reset();
    }
    answer(3);
}

void cmd_setmode(const uint8_t* p, int32_t n) {
    if (n >= 1) {
        g_cd.mode_reg = p[0];
        // Only a mode without XA-ADPCM drops the audio stream; rewriting the mode with the bit
        // still set leaves decoding undisturbed.
        if (!(p[0] & CD_MODE_XA_ADPCM)) {
            cd_xa_reset();
            g_psx_spu_ops.cd_audio_reset();
        }
    }
    answer(3);
}

void cmd_getparam() {
    const uint8_t r[5] = {g_cd.stat_reg, g_cd.mode_reg, 0x00, g_cd.filter_file, g_cd.filter_channel};
    cd_response_set(r, 5);
    cd_set_irq(3);
}

void cmd_getloc_l() {
    // A negative last_sector_lba means no sector yet. The read position is then used, already in
    // minute, second, frame form and so without the added 150. The answer is eight bytes with no
    // status byte.
    if (g_cd.last_sector_lba >= 0) {
        push_msf(g_cd.last_sector_lba + 150);
    } else {
        cd_response_push(to_bcd(g_cd.read_min));
        cd_response_push(to_bcd(g_cd.read_sec));
        cd_response_push(to_bcd(g_cd.read_sect));
    }
    cd_response_push(g_cd.last_sector_raw_mode ? g_cd.last_sector_raw_mode : 2);
    cd_response_push(g_cd.last_sector_xa_file);
    cd_response_push(g_cd.last_sector_xa_channel);
    cd_response_push(g_cd.last_sector_xa_submode);
    cd_response_push(g_cd.last_sector_xa_coding);
    cd_set_irq(3);
}

// During CD audio the relative time counts from the track's start; otherwise track 1 is reported
// and the sector number itself serves as relative time.
void cmd_getloc_p() {
    int32_t track = 1;
    int32_t lba = 0;
    int32_t relative = 0;
    if (g_cd.cdda_playing) {
        track = g_cd.cdda_track;
        lba = g_cd.cdda_lba;
        relative = lba - int32_t(iso_track_start_lba(iso_handle, track));
    } else {
        if (g_cd.reading)
            lba = cd_read_position_lba();
        else
            lba = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba : seek_target_lba();
        relative = lba;
    }
    cd_response_push(to_bcd(track));
    cd_response_push(0x01);
    // Playback inside a pregap lies before the track start, so the relative time would be
    // negative; to_bcd cannot express that and 0 is sent instead.
    push_msf(relative < 0 ? 0 : relative);
    push_msf(lba + 150 < 0 ? 0 : lba + 150);
    cd_set_irq(3);
}

void cmd_gettn() {
    int32_t tracks = iso_handle ? iso_track_count(iso_handle) : 1;
    cd_response_push(g_cd.stat_reg);
    cd_response_push(0x01);
    cd_response_push(to_bcd(tracks < 1 ? 1 : tracks));
    cd_set_irq(3);
}

void cmd_gettd(const uint8_t* p, int32_t n) {
    if (!cd_disc_present()) return answer_error(0x80);
    uint8_t raw = n >= 1 ? p[0] : 0;
    int32_t track = from_bcd(raw);
    // 0xAA is compared raw because from_bcd would turn it into 110. Like track 0 or a missing
    // parameter, it asks for the end of the disc.
    int32_t lba = (n < 1 || raw == 0xAA || track == 0) ? int32_t(iso_sector_count(iso_handle))
                                                       : int32_t(iso_track_start_lba(iso_handle, track));
    int32_t a = lba + 150 < 0 ? 0 : lba + 150;
    cd_response_push(g_cd.stat_reg);
    // Frames are dropped, not rounded: sector 1000 becomes 1150 frames and is answered as 00:15.
    cd_response_push(to_bcd(a / 4500));
    cd_response_push(to_bcd((a % 4500) / 75));
    cd_set_irq(3);
}

void cmd_seek(uint8_t cmd) {
    if (!cd_disc_present()) {
        cd_response_push(uint8_t(g_cd.stat_reg | 0x05));
        cd_set_irq(5);
        return;
    }
    cd_xa_reset();
    g_psx_spu_ops.cd_audio_reset();
    cd_cdda_stop();
    g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x7F) | CD_STAT_SEEKING);
    answer(3);
    // The distance was judged by Setloc. The flag is cleared when the seek completes, so repeating
    // a seek without a new Setloc takes the near delay.
    uint32_t d = cd_scaled_delay(g_cd.setloc_seek_far ? k_seek_far_cycles : k_seek_near_cycles);
    cd_probe_add(CD_PROBE_SEEK, d);
    schedule(cmd, d);
}

void cmd_test(const uint8_t* p, int32_t n) {
    if (n >= 1 && p[0] == 0x20)
        cd_response_set(k_test_version, 4);
    else
        cd_response_push(g_cd.stat_reg);
    cd_set_irq(3);
}

// Handlers that share a case receive the opcode, because the pending slot or the read stream must
// remember which one was issued.
void run_command(uint8_t cmd, const uint8_t* p, int32_t n) {
    switch (cmd) {
    case 0x01: cmd_getstat(); break;
    case 0x02: cmd_setloc(p, n); break;
    case 0x03: cmd_play(p, n); break;
    case 0x06:
    case 0x1B: cmd_read(cmd); break;
    case 0x07: cmd_motor_on(); break;
    case 0x08: cmd_stop(); break;
    case 0x09: cmd_pause(); break;
    case 0x0A: cmd_init(); break;
    case 0x0B: g_cd.cd_muted = 1; answer(3); break;
    case 0x0C: g_cd.cd_muted = 0; answer(3); break;
    case 0x0D: cmd_setfilter(p, n); break;
    case 0x0E: cmd_setmode(p, n); break;
    case 0x0F: cmd_getparam(); break;
    case 0x10: cmd_getloc_l(); break;
    case 0x11: cmd_getloc_p(); break;
    case 0x13: cmd_gettn(); break;
    case 0x14: cmd_gettd(p, n); break;
    case 0x15:
    case 0x16: cmd_seek(cmd); break;
    case 0x19: cmd_test(p, n); break;
    case 0x1A: answer(3); schedule(0x1A, k_getid_cycles); break;
    case 0x1E: answer(3); schedule(0x1E, k_readtoc_cycles); break;
    default: answer_error(0); break;
    }
}

// Fires by itself, since cd_process_pending does not fire after its switch.
void complete_int2() {
    cd_response_push(g_cd.stat_reg);
    cd_set_irq(2);
    cd_fire_irq();
}

void complete_getid() {
    if (!cd_disc_present()) {
        cd_response_push(uint8_t(g_cd.stat_reg | CD_STAT_ID_ERROR));
        cd_response_push(0x80);
        cd_set_irq(5);
        cd_fire_irq();
        return;
    }
    const uint8_t r[8] = {g_cd.stat_reg, 0x00, 0x20, 0x00,
                          k_getid_region[0], k_getid_region[1], k_getid_region[2], k_getid_region[3]};
    cd_response_set(r, 8);
    cd_set_irq(2);
    cd_fire_irq();
}

// A read command's second response: only a restored snapshot can hold one.
void complete_read() {
    if (!g_cd.reading) return;
    int entered = cd_read_sector_at(g_cd.read_min, g_cd.read_sec, g_cd.read_sect);
    // The position moves on even when the sector was not entered, so a refused sector raises no
    // INT1 and is not tried again.
    cd_advance_read_position();
    if (!entered) return;
    cd_response_push(g_cd.stat_reg);
    g_cd.ring_read = g_cd.ring_write;
    cd_set_irq(1);
    cd_fire_irq();
}

} // namespace

// Clears the queued command and the pending slot along with the seek target, so no answer from
// before the reset can still arrive.
void cd_reset_command_state() {
    std::memset(&g_cd.queued_cmd, 0, sizeof g_cd.queued_cmd);
    std::memset(&g_cd.pending, 0, sizeof g_cd.pending);
    g_cd.seek_min = g_cd.seek_sec = g_cd.seek_sect = 0;
    g_cd.setloc_lba = -1;
    g_cd.setloc_seek_far = 0;
    g_cd.setloc_pending = 0;
}

void cd_exec_command(uint8_t cmd) {
    cd_trace('C', k_port_1, cmd, 1);
    g_psx_diag.event_ring_record_aux(9, 0x11, cmd);
    // Traced before the slot is released, so the 'X' record still shows the dropped command as
    // active.
    if (g_cd.pending.active) {
        cd_trace('X', 0, g_cd.pending.cmd, 0);
        g_cd.pending.active = 0;
    }
    // Bounds the copy below to the FIFO size whatever the counter holds.
    int32_t n = g_cd.param_count < 0 ? 0 : (g_cd.param_count > CD_FIFO_BYTES ? CD_FIFO_BYTES : g_cd.param_count);
    uint8_t params[CD_FIFO_BYTES] = {};
    std::memcpy(params, g_cd.param_fifo, size_t(n));
    // Handlers append their bytes, so leftovers of the previous response would otherwise lead the
    // new one.
    cd_response_clear();
    run_command(cmd, params, n);
    g_cd.param_count = 0;
    cd_fire_irq();
    cd_command_history('C', cmd, params, n);
    cd_log_command("ISSUE", cmd, params, n);
}

// Tests neither `active` nor `due`; the caller must call it only when the slot is active and its
// time has come.
void cd_process_pending() {
    const uint8_t cmd = g_cd.pending.cmd;
    g_cd.pending.active = 0;
    g_cd.pending.due = 0;
    cd_response_clear();
    switch (cmd) {
    case 0x07: g_cd.stat_reg |= CD_STAT_MOTOR; complete_int2(); break;
    case 0x08: g_cd.stat_reg &= 0x1D; complete_int2(); break;
    case 0x09: g_cd.stat_reg &= 0xDF; complete_int2(); break;
    case 0x0A:
    case 0x1E: complete_int2(); break;
    case 0x15:
    case 0x16:
        // The seek uses up the Setloc, but setloc_lba stays, so a later Play without a track still
        // starts there.
        g_cd.setloc_seek_far = 0;
        g_cd.setloc_pending = 0;
        g_cd.stat_reg = uint8_t((g_cd.stat_reg & ~CD_STAT_SEEKING) | CD_STAT_READING);
        complete_int2();
        break;
    case 0x1A: complete_getid(); break;
    case 0x06:
    case 0x1B: complete_read(); break;
    default: break;
    }
    cd_log_command("DONE", cmd, nullptr, 0);
}
