// CD-ROM controller: the port file, the one-deep command queue, the interrupt
// latch with its presentation delay, the lid, and the advance loop.
#include "core/device_ports.h"
#include "core/diag_hooks.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "disc/cdrom_internal.h"
#include "disc/iso_reader_c.h"

#include <cstring>

// Port accesses and elapsed cycles drive the shared state in g_cd. A command written while no
// interrupt waits runs at once; otherwise it is parked until an acknowledge, or a later
// cdrom_advance, finds the interrupt gone. cd_set_irq only latches an interrupt with a due time,
// and raise_to_intc passes it on once an attempt finds it due, enabled and not yet raised.
// cdrom_cycles_to_irq tells the caller how far it can run before cdrom_advance has something to
// do. cdrom_init installs the ports, so it must come before guest accesses.
CdromState g_cd;
void* iso_handle = nullptr;

namespace {

constexpr uint32_t k_port_status = 0x1F801800u;
constexpr uint32_t k_port_1 = 0x1F801801u;
constexpr uint32_t k_port_2 = 0x1F801802u;
constexpr uint32_t k_port_3 = 0x1F801803u;
// In the order LL, LR, RL, RR: 0x80 on the straight paths and 0 on the crossed ones, so left stays
// left and right stays right.
constexpr uint8_t k_identity_vol[4] = {0x80, 0x00, 0x00, 0x80};

// Start values that differ from zero before the first reset.
struct CdromStartValues {
    CdromStartValues() {
        std::memcpy(g_cd.cd_pending_vol, k_identity_vol, 4);
        std::memcpy(g_cd.cd_decode_vol, k_identity_vol, 4);
        g_cd.setloc_lba = -1;
    }
};
// Its constructor runs during static initialisation, after g_cd has been zero-filled, so the
// volume matrix and the "no target" LBA of -1 are in place before other code calls cdrom_init.
const CdromStartValues s_start_values;

} // namespace

uint64_t cd_now() { return psx_cycle_count; }

uint32_t cd_cycles_ahead(uint64_t t) {
    uint64_t now = cd_now();
    // The test comes before the unsigned subtraction, which would otherwise wrap to a huge
    // distance for a time already passed. At cycle 1000, a time of 1500 gives 500 and a time of
    // 900 gives 0.
    if (t == 0 || t <= now) return 0;
    uint64_t d = t - now;
    return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(d);
}

int cd_disc_present() { return iso_handle && !g_cd.lid.open ? 1 : 0; }

int cdrom_has_disc() { return cd_disc_present(); }

int cd_slot_has_unread(const CdromRingSlot& s) { return s.length > 0 && s.read_pos < s.length; }

// The mask wraps the index because the slot count is a power of two: a ring_read of 9 selects slot
// 1.
CdromRingSlot& cd_current_slot() { return g_cd.ring[g_cd.ring_read & (CD_RING_SLOTS - 1)]; }

void cd_response_clear() {
    g_cd.response_count = 0;
    g_cd.response_read = 0;
}

void cd_response_push(uint8_t b) {
    if (g_cd.response_count < CD_FIFO_BYTES) g_cd.response_fifo[g_cd.response_count++] = b;
}

void cd_response_set(const uint8_t* bytes, int32_t n) {
    cd_response_clear();
    for (int32_t i = 0; i < n; ++i) cd_response_push(bytes[i]);
}

void cd_set_irq(uint8_t n) {
    g_cd.cdrom_irq_generation += 1;
    g_cd.irq_flag = n;
    // Drops the mark left by the previous interrupt; with it still set, the new one would count as
    // already raised and never reach the controller.
    g_cd.cdrom_intc_request_latched = 0;
    // Set at cycle 20000, the interrupt can be presented from 25000 on. A cd_fire_irq call
    // straight after this returns without raising it, and a later attempt has to do so.
    g_cd.cdrom_irq_present_due = cd_now() + CD_IRQ_PRESENT_DELAY;
    cd_trace('I', 0, n, 0);
    g_psx_diag.event_ring_record_aux(10, 0x13, n);
}

static void raise_to_intc() {
    psx_irq_raise(PSX_IRQ_CDROM, g_cd.irq_flag);
    // Keeps one interrupt from being raised again on every advance while the guest has not
    // acknowledged it.
    g_cd.cdrom_intc_request_latched = 1;
    g_cd.cdrom_intc_latched_generation = g_cd.cdrom_irq_generation;
    g_psx_diag.event_ring_record(3, 2);
    cd_trace('F', 0, g_cd.irq_flag, 0);
    if (g_cd.irq_flag == 1) cd_timing_note_intc();
}

void cd_fire_irq() {
    if (g_cd.irq_flag == 0) return;
    // The flag holds an interrupt number, not one bit per interrupt, so any bit shared with the
    // enable mask lets it through: with the mask at 4, number 5 passes (5 & 4 is 4) and number 3
    // is held back.
    if ((g_cd.irq_flag & g_cd.irq_enable & 7) == 0) {
        cd_trace('f', 0, g_cd.irq_flag, 0);
        return;
    }
    if (g_cd.cdrom_irq_present_due != 0 && cd_now() < g_cd.cdrom_irq_present_due) return;
    if (g_cd.cdrom_intc_request_latched) return;
    raise_to_intc();
}

// The attempt made around every advance: due time first, masked ones untraced.
static void present_cdrom_irq() {
    if (g_cd.irq_flag == 0) return;
    if (g_cd.cdrom_irq_present_due != 0 && cd_now() < g_cd.cdrom_irq_present_due) return;
    if ((g_cd.irq_flag & g_cd.irq_enable & 7) == 0) return;
    if (g_cd.cdrom_intc_request_latched) return;
    raise_to_intc();
}

// Reports the opened lid as interrupt 5. The caller must have seen irq_flag at 0, because this
// overwrites both the response FIFO and the flag. 0x11 is the error and shell-open bits together.
static void set_lid_irq() {
    const uint8_t resp[2] = {0x11, 0x08};
    cd_response_set(resp, 2);
    g_cd.stat_reg = 0x11;
    cd_set_irq(5);
    cd_fire_irq();
    g_cd.lid_irq_pending = 0;
}

void cd_lid_clear() {
    g_cd.lid.close_due = 0;
    g_cd.lid.open = 0;
    g_cd.lid.shell_latch = 0;
    g_cd.lid_irq_pending = 0;
}

static void process_lid_state() {
    if (g_cd.lid_irq_pending) {
        // While another interrupt waits, the lid interrupt is held back and the closing below is
        // not looked at either, so the lid cannot shut before its opening has been reported.
        if (g_cd.irq_flag != 0) return;
        set_lid_irq();
    }
    if (g_cd.lid.open && cd_now() >= g_cd.lid.close_due) {
        g_cd.lid.open = 0;
        g_cd.lid.close_due = 0;
        // The shell bit stays set either way. With an image the error bit goes and the motor bit
        // comes on, so 0x11 becomes 0x12; without one only the error bit goes, giving 0x10.
        if (iso_handle)
            g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x0C) | 0x12);
        else
            g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x0E) | 0x10);
        cd_trace('w', 0, iso_handle ? 1 : 0, 0);
    }
}

static void release_queued_command() {
    CdromQueuedCmd& q = g_cd.queued_cmd;
    int32_t n = q.count < 0 ? 0 : (q.count > CD_FIFO_BYTES ? CD_FIFO_BYTES : q.count);
    std::memcpy(g_cd.param_fifo, q.params, CD_FIFO_BYTES);
    g_cd.param_count = n;
    // The command byte is copied out and the slot cleared before the command runs, so it cannot be
    // released twice and the slot is free for whatever follows.
    uint8_t cmd = q.cmd;
    std::memset(&q, 0, sizeof q);
    cd_exec_command(cmd);
}

static int pending_due_passed() { return g_cd.pending.active && cd_now() >= g_cd.pending.due; }

// Written ones clear the matching flag bits: number 3 acknowledged with 1 leaves 2 waiting, while
// 7 clears it whole. What follows goes in order of precedence: the lid interrupt, then a due
// answer, then the queued command.
static void acknowledge(uint8_t v) {
    uint8_t old = g_cd.irq_flag;
    g_cd.irq_flag = uint8_t(old & ~(v & 0x1F));
    // Only the step from some interrupt to none frees the latch; a partial acknowledge leaves the
    // interrupt waiting.
    if ((old & 0x1F) != 0 && (g_cd.irq_flag & 0x1F) == 0) {
        g_cd.cdrom_intc_request_latched = 0;
        if (g_cd.lid_irq_pending && g_cd.irq_flag == 0) set_lid_irq();
    }
    if (v & 0x40) g_cd.param_count = 0;
    // The time is set only when none is running, so repeated acknowledges do not push the pended
    // data-ready further away.
    if (g_cd.pending_dataready && g_cd.pending_present_due == 0)
        g_cd.pending_present_due = cd_now() + CD_DATAREADY_AFTER_ACK;
    if (pending_due_passed()) {
        // A lid interrupt set just above, or bits left by a partial acknowledge, block the due
        // answer. It stays active and a later advance tries again.
        if (g_cd.irq_flag != 0) return;
        cd_process_pending();
    }
    // The flag is tested afresh because the answer just processed may have set an interrupt, and
    // the queued command must then wait for the next acknowledge.
    if (g_cd.queued_cmd.valid && g_cd.irq_flag == 0) release_queued_command();
}

// There is one slot, so a second command written before the release replaces the first along with
// its parameters.
static void queue_command(uint8_t cmd) {
    CdromQueuedCmd& q = g_cd.queued_cmd;
    int32_t n = g_cd.param_count < 0 ? 0 : (g_cd.param_count > CD_FIFO_BYTES ? CD_FIFO_BYTES : g_cd.param_count);
    q.cmd = cmd;
    q.count = n;
    std::memset(q.params, 0, CD_FIFO_BYTES);
    std::memcpy(q.params, g_cd.param_fifo, size_t(n));
    q.valid = 1;
    // The parameters now belong to the queued command, so bytes the guest writes next start a new
    // list.
    g_cd.param_count = 0;
    cd_trace('Q', k_port_1, cmd, 1);
    cd_command_history('Q', cmd, q.params, n);
    cd_log_command("QUEUE", cmd, q.params, n);
}

static void write_request(uint8_t v) {
    g_cd.request_reg = v;
    // Dropping the request bit rewinds the current slot, and the guest can read the same sector
    // again from its first byte.
    if (!(v & 0x80)) cd_current_slot().read_pos = 0;
}

// Host asked for data the current slot no longer has while the ring moved on.
static void note_starved() {
    if (g_cd.ring_read != g_cd.ring_write) g_cd.ring_starved += 1;
}

// With index 0, both FIFOs empty, no data request and no queued command the result is 0x18:
// parameter FIFO empty and with room. Bit 0x80 shows a parked command, not a running one.
static uint8_t read_status() {
    uint8_t v = uint8_t(g_cd.index_reg & 3);
    if (g_cd.param_count == 0) v |= 0x08;
    if (g_cd.param_count < CD_FIFO_BYTES) v |= 0x10;
    if (g_cd.response_read < g_cd.response_count) v |= 0x20;
    if (g_cd.request_reg & 0x80) {
        if (cd_slot_has_unread(cd_current_slot()))
            v |= 0x40;
        else
            note_starved();
    }
    if (g_cd.queued_cmd.valid) v |= 0x80;
    return v;
}

static uint8_t read_data_byte() {
    if (!(g_cd.request_reg & 0x80)) return 0;
    CdromRingSlot& s = cd_current_slot();
    if (!cd_slot_has_unread(s)) {
        note_starved();
        return 0;
    }
    uint8_t b = s.data[s.read_pos++];
    // Counted on the last byte alone, so a sector left half read does not count, while one rewound
    // and read through again counts twice.
    if (s.read_pos == s.length) g_cd.ring_popped += 1;
    return b;
}

uint32_t cdrom_read(uint32_t address) {
    // Removes the segment bits, so mirrored addresses reach the same port: 0xBF801801 becomes
    // 0x1F801801.
    uint32_t a = address & 0x1FFFFFFFu;
    uint8_t v = 0;
    switch (a) {
    case k_port_status: v = read_status(); break;
    case k_port_1:
        if (g_cd.response_read < g_cd.response_count) v = g_cd.response_fifo[g_cd.response_read++];
        break;
    case k_port_2: v = read_data_byte(); break;
    // Odd indexes show the waiting interrupt with the top three bits set, so number 3 reads as
    // 0xE3; even ones show the enable mask.
    case k_port_3: v = (g_cd.index_reg & 1) ? uint8_t(g_cd.irq_flag | 0xE0) : g_cd.irq_enable; break;
    default: break;
    }
    cd_trace('R', a, v, 1);
    return v;
}

void cdrom_write(uint32_t address, uint32_t value) {
    uint32_t a = address & 0x1FFFFFFFu;
    uint8_t v = uint8_t(value);
    cd_trace('W', a, v, 1);
    uint8_t idx = g_cd.index_reg & 3;
    switch (a) {
    case k_port_status: g_cd.index_reg = v & 3; break;
    case k_port_1:
        if (idx == 0) {
            // Running the command now could overwrite the response that belongs to the waiting
            // interrupt, so it is parked instead.
            if (g_cd.irq_flag != 0)
                queue_command(v);
            else
                cd_exec_command(v);
        } else if (idx == 3) {
            // Volume bytes gather in cd_pending_vol and reach the decoder's matrix together, when
            // port 3 is written under index 3 with bit 0x20 set.
            g_cd.cd_pending_vol[3] = v;
        }
        break;
    case k_port_2:
        if (idx == 0) {
            // A seventeenth parameter is dropped rather than written past the FIFO.
            if (g_cd.param_count <= CD_FIFO_BYTES - 1 && g_cd.param_count >= 0)
                g_cd.param_fifo[g_cd.param_count++] = v;
        } else if (idx == 1) {
            g_cd.irq_enable = v & 0x1F;
        } else if (idx == 2) {
            g_cd.cd_pending_vol[0] = v;
        } else {
            g_cd.cd_pending_vol[2] = v;
        }
        break;
    case k_port_3:
        if (idx == 0)
            write_request(v);
        else if (idx == 1)
            acknowledge(v);
        else if (idx == 2)
            g_cd.cd_pending_vol[1] = v;
        else if (v & 0x20)
            std::memcpy(g_cd.cd_decode_vol, g_cd.cd_pending_vol, 4);
        break;
    default: break;
    }
}

// No interrupt waiting, no pending answer, no pended data-ready, no read: the
// drive has no event of its own coming.
static bool nothing_timed() {
    return !(g_cd.irq_flag | g_cd.pending.active | g_cd.reading) && g_cd.pending_present_due == 0;
}

// Nothing timed, and the lid and the command queue at rest too: a step has
// nothing to present, release or deliver. Most steps while CD audio plays
// find the drive so.
static bool drive_at_rest() { return nothing_timed() && !(g_cd.lid_irq_pending | g_cd.lid.open | g_cd.queued_cmd.valid); }

void cdrom_advance(uint32_t n) {
    if (drive_at_rest()) {
        // Only CD audio can change anything here (its end may raise an
        // interrupt); the lid and the presenting only look when it did.
        if (g_cd.cdda_playing | g_cd.cdda_data_end_pending) cd_process_cdda_stream(n);
        if (g_cd.lid_irq_pending | g_cd.lid.open) process_lid_state();
        if (g_cd.irq_flag) present_cdrom_irq();
        return;
    }
    process_lid_state();
    present_cdrom_irq();
    bool skip_queue = false;
    if (pending_due_passed()) {
        if (g_cd.irq_flag != 0)
            skip_queue = true;
        else
            cd_process_pending();
    }
    // Checked after the pending answer, which may have set an interrupt; the older command's
    // answer thus comes before the queued command starts.
    if (!skip_queue && g_cd.queued_cmd.valid && g_cd.irq_flag == 0) release_queued_command();
    cd_present_pended_dataready();
    if (g_cd.reading) cd_stream_step(n);
    // CD audio has work only while a track plays or its end waits to be answered.
    if (g_cd.cdda_playing || g_cd.cdda_data_end_pending) cd_process_cdda_stream(n);
    // The lid and the presenting get a second look because the steps above may have changed the
    // interrupt state since the first.
    process_lid_state();
    present_cdrom_irq();
}

void cdrom_tick() { cdrom_advance(33868); }

static uint32_t capped_distance(uint64_t t) {
    uint64_t now = cd_now();
    // The caller must already know that t lies ahead of now; a passed time would wrap and come
    // back as the cap.
    uint64_t d = t - now;
    return d > 0x7FFFFFFFu ? 0x7FFFFFFFu : uint32_t(d);
}

uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    constexpr uint32_t none = PSX_EVENT_NONE;
    if (!(mask & (1u << PSX_IRQ_CDROM))) return none;
    // An open lid or playing CD audio does not count here, so on their own they yield no event.
    if (nothing_timed()) return none;
    const uint64_t now = cd_now();
    uint32_t r = none;
    if (g_cd.irq_flag & g_cd.irq_enable & 7) {
        // An interrupt already raised to the controller has nothing left to present.
        if (!g_cd.cdrom_intc_request_latched)
            r = now >= g_cd.cdrom_irq_present_due ? 0 : capped_distance(g_cd.cdrom_irq_present_due);
        // An overdue answer is left out, since the waiting interrupt blocks it until the
        // acknowledge. The nearest time wins: at cycle 1000, a presentation due at 6000 and an
        // answer due at 3000 give 2000.
        if (g_cd.pending.active && g_cd.pending.due > now) {
            uint32_t d = capped_distance(g_cd.pending.due);
            if (d < r) r = d;
        }
    } else if (g_cd.pending.active) {
        // An overdue answer behind a masked interrupt gives no event, because only an acknowledge
        // can free it and returning 0 would stop the caller again and again.
        if (g_cd.pending.due > now)
            r = capped_distance(g_cd.pending.due);
        else
            r = g_cd.irq_flag == 0 ? 0 : none;
    }
    if (g_cd.pending_present_due != 0) {
        if (now >= g_cd.pending_present_due) {
            r = 0;
        } else {
            uint32_t d = capped_distance(g_cd.pending_present_due);
            if (d < r) r = d;
        }
    }
    if (g_cd.reading) {
        // On a warm route, a consumer that still has an interrupt or pended data-ready outstanding
        // keeps the next sector's delay out of the result.
        bool consumer_behind =
            g_cd.pending_dataready || (g_cd.irq_flag != 0 && !dma_cdrom_transfer_active());
        if (cd_warm_route_active() && consumer_behind) return r;
        if (g_cd.read_delay > 0 && uint32_t(g_cd.read_delay) < r) r = uint32_t(g_cd.read_delay);
    }
    return r;
}

void debug_force_cd_reinsert() {
    g_cd.stat_reg &= uint8_t(~CD_STAT_PLAYING);
    cd_stop_reading();
    cd_cdda_stop();
    cd_xa_reset();
    g_psx_spu_ops.cd_audio_reset();
    g_cd.stat_reg = 0x11;
    g_cd.lid.open = 1;
    g_cd.lid.shell_latch = 1;
    g_cd.lid.close_due = cd_now() + CD_LID_CLOSE_CYCLES;
    // Set before the flag is looked at: if another interrupt waits, the lid report stays pending
    // and goes out from acknowledge or process_lid_state.
    g_cd.lid_irq_pending = 1;
    if (g_cd.irq_flag == 0) set_lid_irq();
    cd_trace('O', 0, CD_LID_CLOSE_CYCLES, 0);
}

void cdrom_init(const char* image_path) {
    cdrom_port_install();
    std::memset(g_cd.param_fifo, 0, sizeof g_cd.param_fifo);
    std::memset(g_cd.response_fifo, 0, sizeof g_cd.response_fifo);
    g_cd.param_count = 0;
    cd_response_clear();
    cd_ring_clear();
    std::memset(g_cd.last_sector_buffer, 0, sizeof g_cd.last_sector_buffer);
    g_disc_speed_divisor = 1;

    g_cd.index_reg = 0;
    g_cd.request_reg = 0;
    g_cd.irq_enable = 0x1F;
    g_cd.irq_flag = 0;
    // The lid must be cleared before the status is chosen further down, because cd_disc_present
    // reports no disc while it is open.
    cd_lid_clear();
    g_cd.cdrom_intc_request_latched = 0;
    g_cd.cdrom_irq_generation = 0;
    g_cd.cdrom_intc_latched_generation = 0;
    g_cd.cdrom_irq_present_due = 0;

    g_cd.last_sector_lba = -1;
    g_cd.last_sector_size = 0;
    g_cd.last_sector_frame = 0;
    g_cd.last_sector_mode = 0;
    g_cd.last_sector_have_raw = 0;
    g_cd.last_sector_raw_mode = 0;
    g_cd.last_sector_xa_file = g_cd.last_sector_xa_channel = 0;
    g_cd.last_sector_xa_submode = g_cd.last_sector_xa_coding = 0;
    cd_stop_reading();
    g_cd.stat_reg &= uint8_t(~CD_STAT_PLAYING);
    cd_cdda_stop();
    g_cd.cdda_lba = 0;
    g_cd.cdda_sectors_played = 0;
    g_cd.mode_reg = 0;
    g_cd.filter_file = 0;
    g_cd.filter_channel = 0;
    g_cd.cd_muted = 0;
    cd_xa_reset();
    g_psx_spu_ops.cd_audio_reset();

    cd_reset_command_state();
    g_cd.read_min = g_cd.read_sec = g_cd.read_sect = 0;
    cd_warm_routes_reset();

    // A null path keeps the image already mounted. With a path the old image is closed first, so a
    // failed open leaves no disc and a shell-open status.
    if (image_path) {
        if (iso_handle) iso_close(iso_handle);
        iso_handle = iso_open(image_path);
    }
    g_cd.stat_reg = cd_disc_present() ? CD_STAT_MOTOR : CD_STAT_SHELL_OPEN;

    cd_diag_reset();
    cd_trace('N', 0, cd_disc_present() ? 1 : 0, 0);
}

CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* record) {
    if (!record) return nullptr;
    std::memset(record, 0, sizeof *record);
    const CdromRingSlot& s = cd_current_slot();
    record->index = g_cd.index_reg;
    record->status = g_cd.stat_reg;
    record->mode = g_cd.mode_reg;
    record->request = g_cd.request_reg;
    record->irq_enable = g_cd.irq_enable;
    record->irq_flags = g_cd.irq_flag;
    record->reading = uint8_t(g_cd.reading ? 1 : 0);
    record->sector_available = uint8_t(cd_slot_has_unread(s));
    record->sector_read_pos = uint32_t(s.read_pos);
    record->sector_size = uint32_t(s.length);
    record->last_lba = g_cd.last_sector_lba;
    record->last_size = uint32_t(g_cd.last_sector_size);
    record->last_mode = g_cd.last_sector_mode;
    record->ring_pushed = g_cd.ring_pushed;
    record->ring_popped = g_cd.ring_popped;
    record->ring_starved = g_cd.ring_starved;
    return record;
}
