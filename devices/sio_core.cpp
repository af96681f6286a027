// The serial port's register file: DATA, STAT, MODE, CTRL and BAUD, the
// control-register actions (acknowledge, reset, select, deselect) and the
// queries of the scheduler, the interrupt controller and the VBlank code.
#include <cstring>

#include "core/diag_hooks.h"
#include "core/psx_cycles.h"
#include "devices/sio.h"
#include "devices/sio_internal.h"
#include "platform/psx_env.h"

// Presents the port's registers to the bus and turns register writes into transfers. A DATA write
// is either answered by the pad at once or started as a timed shift, with room for one more byte
// to wait; sio_tick passes elapsed cycles on to sio_walk. CTRL writes acknowledge, reset, or, when
// DTR falls, deselect the device and drop its progress. g_sio, g_pad and g_mc are defined here and
// shared with the pad and card code, and sio_init must give them their idle values before the port
// is used.
SioPort g_sio;
PadState g_pad;
McState g_mc;
uint32_t sio_trace_seq = 0;

enum : uint32_t { SIO_POLL_STRIDE = 1024 };

static uint32_t s_access_count = 0;
static int s_pad_sync_rx_env = -1;
// Present hold while a card exchange progresses.
static uint32_t s_hold_armed = 0;
// Together with s_hold_seq, marks when the byte sequence was last seen to change.
static uint64_t s_hold_cycle = 0;
static uint32_t s_hold_seq = 0;

static void count_access() {
    // A guest loop spinning on a port register still reaches the diagnostics poll, once in 1024
    // accesses.
    if (++s_access_count % SIO_POLL_STRIDE == 0) g_psx_diag.poll();
}

void sio_init() {
    std::memset(&g_sio, 0, sizeof g_sio);
    g_sio.rx_data = 0xFF;
    g_sio.stat = SIO_STAT_RESET_VALUE;
    pad_reset_state();
    mc_reset_state();
    sio_handoff_reset();
    sio_txn_discard();
    s_hold_armed = 0;
    sio_port_install();
}

static bool card_exchange_pending() {
    return g_mc.live.state != 0 || g_mc.saved[0].state != 0 || g_mc.saved[1].state != 0;
}

int sio_card_protocol_active() { return card_exchange_pending() ? 1 : 0; }

// ---- DATA ----

static bool immediate_mode() { return psx_env_flag(&s_pad_sync_rx_env, "PSX_SIO_PAD_SYNC_RX", PSX_ENV_ON_WHEN_1); }

// The pad answers at once; its /ACK interrupt follows a fixed delay.
static void data_write_immediate(uint8_t b) {
    uint32_t device = g_sio.active_device;
    uint16_t before = g_sio.stat;
    // Earlier timed work goes first, so that the only ACK left to time is the one for this byte.
    sio_pacing_clear();
    g_sio.bus_owner = SIO_OWNER_PAD;
    ++g_sio.bus_byte_index;
    sio_route_byte(b);
    bool acked = (g_sio.stat & SIO_STAT_ACK) != 0;
    bool armed = acked && (g_sio.ctrl & SIO_CTRL_ACK_IRQ_EN);
    if (armed) {
        // 0xFF7A is the complement of 0x0085: transmit ready, transmit done and ACK go low, so the
        // pad's immediate ACK stays hidden until the delay has run out.
        g_sio.stat &= 0xFF7A;
        g_sio.pending_ack = 1;
        g_sio.ack_remaining = SIO_IMMEDIATE_ACK_DELAY;
        g_sio.pending_ack_irq_en = 1;
        g_sio.irq_pending_source = SIO_IRQ_SRC_PAD;
        g_sio.timing_active = 1;
        g_psx_diag.event_ring_record_aux(EVENT_RING_ENQ, 28, SIO_IMMEDIATE_ACK_DELAY);
    } else {
        // With no interrupt to wait for, nothing is timed and the port looks ready again at once.
        g_sio.stat |= SIO_STAT_RESET_VALUE;
    }
    sio_diag_arm_audit(device, acked, armed, g_sio.ctrl, before, g_sio.stat, g_sio.irq_countdown);
}

static void data_write(uint8_t b) {
    sio_diag_note_tx_write(g_sio.ctrl);
    g_sio.tx_data = b;
    // Comes before the transmit-enable test, so the handoff code also sees bytes that are not
    // sent.
    sio_handoff_on_data_write(b, g_sio.ctrl);
    if (!(g_sio.ctrl & SIO_CTRL_TX_ENABLE)) {
        sio_diag_note_tx_gated();
        return;
    }
    // A selected card never takes the immediate path. The test for 0x01 covers a pad's address
    // byte, which arrives before a device is active.
    if (g_sio.active_device != SIO_DEV_CARD &&
        (g_sio.active_device == SIO_DEV_PAD || b == 0x01 || g_sio.bus_owner == SIO_OWNER_PAD) && immediate_mode()) {
        data_write_immediate(b);
        return;
    }
    // The first byte after selection decides the owner: 0x81 the card, 0x01 the pad. Later bytes
    // leave it unchanged.
    if (g_sio.bus_byte_index == 0)
        g_sio.bus_owner = b == 0x81 ? SIO_OWNER_CARD : b == 0x01 ? SIO_OWNER_PAD : SIO_OWNER_OTHER;
    ++g_sio.bus_byte_index;
    uint32_t irq_en = (g_sio.ctrl & SIO_CTRL_ACK_IRQ_EN) ? 1u : 0u;
    // Of three writes in quick succession, the first is shifted, the second waits in the buffer
    // and the third is dropped and counted. The interrupt enable is captured with each accepted
    // byte.
    if (!g_sio.shift_active) {
        g_sio.stat &= static_cast<uint16_t>(~SIO_STAT_RESET_VALUE);
        g_sio.shift_active = 1;
        g_sio.shift_remaining = SIO_BYTE_CYCLES;
        g_sio.shift_byte = b;
        g_sio.shift_ack_irq_en = irq_en;
        g_sio.timing_active = 1;
    } else if (!g_sio.tx_buffered) {
        g_sio.stat &= static_cast<uint16_t>(~SIO_STAT_TX_DONE);
        g_sio.tx_buffered = 1;
        g_sio.tx_buffer = b;
        g_sio.tx_buffer_ack_irq_en = irq_en;
        sio_diag_count(SIO_PC_BUFFERED);
    } else {
        sio_diag_count(SIO_PC_DROPPED_BUSY);
    }
}

// ---- CTRL ----

static void port_reset() {
    // The abort note and the transaction close both read the live card state, so they must come
    // before it is cleared below.
    if (g_mc.live.state != 0) sio_diag_note_abort(g_mc.live.state, g_sio.ctrl);
    sio_txn_close(SIO_TXN_CTRL_RESET);
    g_sio.stat = SIO_STAT_RESET_VALUE;
    // Clears the CTRL value that ctrl_write has just stored, so after a reset the register reads
    // back as zero.
    g_sio.mode = g_sio.ctrl = g_sio.baud = 0;
    pad_protocol_idle();
    g_mc.live.state = 0;
    mc_exchange_clear_progress(&g_mc.saved[0]);
    mc_exchange_clear_progress(&g_mc.saved[1]);
    g_sio.active_device = SIO_DEV_NONE;
    g_sio.irq_pending = g_sio.irq_countdown = 0;
    g_sio.ack_visible_reads = 0;
    sio_pacing_clear();
}

static void deselect() {
    int32_t kept_rearm = 0;
    bool keep = false;
    if (g_sio.active_device == SIO_DEV_CARD) {
        // A byte whose time has already run out is completed first, so its reply and ACK are not
        // lost with the selection.
        if (g_sio.shift_active && g_sio.shift_remaining <= 0) sio_complete_shift();
        if (g_sio.pending_ack) {
            card_handoff_push(7, 0);
            sio_fire_ack();
            // Still pending after the attempt to fire means it was not delivered; it is remembered
            // here and armed again below.
            if (g_sio.pending_ack) {
                keep = true;
                kept_rearm = g_sio.ack_remaining;
            }
        }
        if (g_mc.live.state != 0) sio_txn_close(SIO_TXN_CUT);
        // Saves the FLAG for this slot; clearing the progress below does not touch it.
        g_mc.saved[g_mc.slot & 1].flag = g_mc.live.flag;
    }
    g_mc.live.state = 0;
    mc_exchange_clear_progress(&g_mc.saved[0]);
    mc_exchange_clear_progress(&g_mc.saved[1]);
    pad_protocol_idle();
    g_sio.active_device = SIO_DEV_NONE;
    sio_pacing_clear();
    // Must follow sio_pacing_clear, which would wipe the ACK. A remaining time of 120 is kept as
    // it is, while 0 or less becomes SIO_CARD_ACK_RETRY.
    if (keep) {
        g_sio.pending_ack = 1;
        g_sio.ack_remaining = kept_rearm > 0 ? kept_rearm : static_cast<int32_t>(SIO_CARD_ACK_RETRY);
        g_sio.pending_ack_irq_en = 1;
        g_sio.irq_pending_source = SIO_IRQ_SRC_CARD;
        g_sio.timing_active = 1;
    }
    g_sio.stat |= SIO_STAT_RESET_VALUE;
    sio_unstick_check_if_due();
}

static void ctrl_write(uint16_t v) {
    // The edge tests below compare o with v rather than with g_sio.ctrl, which port_reset may have
    // zeroed by then.
    uint16_t o = g_sio.ctrl;
    g_sio.ctrl = v;
    if (v & SIO_CTRL_ACK) {
        g_sio.stat &= static_cast<uint16_t>(~(SIO_STAT_IRQ | SIO_STAT_ACK));
        g_sio.ack_visible_reads = 0;
    }
    if (v & SIO_CTRL_RESET) port_reset();
    // Turning the transmitter off discards bytes in flight. If DTR is high before and after, the
    // owner and byte count survive and the same exchange can go on.
    if ((o & SIO_CTRL_TX_ENABLE) && !(v & SIO_CTRL_TX_ENABLE) &&
        (g_sio.shift_active || g_sio.tx_buffered || g_sio.pending_ack)) {
        sio_pacing_clear();
        g_sio.stat |= SIO_STAT_RESET_VALUE;
        if (!((o & SIO_CTRL_DTR) && (v & SIO_CTRL_DTR))) g_sio.bus_owner = g_sio.bus_byte_index = 0;
    }
    // A rising DTR starts a new exchange, so the next byte chooses the owner afresh.
    if (!(o & SIO_CTRL_DTR) && (v & SIO_CTRL_DTR)) g_sio.bus_owner = g_sio.bus_byte_index = 0;
    if ((o & SIO_CTRL_DTR) && !(v & SIO_CTRL_DTR)) deselect();
}

// ---- register access ----

uint32_t sio_read(uint32_t address) {
    count_access();
    sio_legacy_countdown_step();
    sio_unstick_check_if_due();
    switch (address) {
    case SIO_ADDR_DATA: {
        uint8_t v = g_sio.rx_data;
        // The byte itself stays in rx_data, so a second read returns the same value.
        g_sio.stat &= static_cast<uint16_t>(~SIO_STAT_RX_AVAIL);
        uint32_t s = g_mc.live.state;
        // The state has already moved past the reply being read: the last data byte is read in
        // state 11 and the checksum in state 12.
        if (g_sio.active_device == SIO_DEV_CARD && s >= 10 && s <= 12)
            card_data_writes_arm(v, s, g_mc.live.data_idx, g_mc.slot);
        return v;
    }
    case SIO_ADDR_STAT: {
        uint16_t v = g_sio.stat;
        // The value is taken before the count drops, so the read that uses it up still shows ACK:
        // with a count of 2, two reads see it and the third does not.
        if (g_sio.ack_visible_reads > 0 && --g_sio.ack_visible_reads == 0)
            g_sio.stat &= static_cast<uint16_t>(~SIO_STAT_ACK);
        return v;
    }
    case SIO_ADDR_MODE: return g_sio.mode;
    case SIO_ADDR_CTRL: return g_sio.ctrl;
    case SIO_ADDR_BAUD: return g_sio.baud;
    default: return 0;
    }
}

void sio_write(uint32_t address, uint32_t value) {
    count_access();
    switch (address) {
    case SIO_ADDR_DATA: data_write(static_cast<uint8_t>(value)); break;
    case SIO_ADDR_MODE: g_sio.mode = static_cast<uint16_t>(value); break;
    case SIO_ADDR_CTRL: ctrl_write(static_cast<uint16_t>(value)); break;
    case SIO_ADDR_BAUD: g_sio.baud = static_cast<uint16_t>(value); break;
    default: return;
    }
    // No time passes, but the countdown and unstick checks run right after the write.
    sio_tick(0);
}

void sio_tick(uint32_t cycles) {
    if (cycles > 0) sio_walk(cycles);
    sio_legacy_countdown_step();
    sio_unstick_check_if_due();
}

void sio_tick_quantum() { sio_tick(64); }

// ---- queries ----

int sio_hold_present_for_card() {
    if (!card_exchange_pending()) {
        s_hold_armed = 0;
        return 0;
    }
    uint64_t now = psx_get_cycle_count();
    // A new byte restarts the wait. When the sequence stands still for SIO_PRESENT_HOLD_LIMIT
    // cycles the hold ends, so a stalled exchange cannot block presents for good.
    if (s_hold_armed && s_hold_seq == sio_trace_seq) return now - s_hold_cycle < SIO_PRESENT_HOLD_LIMIT ? 1 : 0;
    s_hold_armed = 1;
    s_hold_cycle = now;
    s_hold_seq = sio_trace_seq;
    return 1;
}

int sio_should_defer_thread_switch() {
    if (card_exchange_pending() || sio_txn_is_open()) return 1;
    // Keeps deferring for a while after the exchange has ended, up to a cycle deadline held by the
    // handoff code.
    return psx_get_cycle_count() < sio_card_defer_until() ? 1 : 0;
}

int32_t sio_get_seq() { return static_cast<int32_t>(sio_trace_seq); }
const uint32_t* sio_seq_word() { return &sio_trace_seq; }
uint16_t sio_peek_stat() { return g_sio.stat; }
uint16_t sio_peek_ctrl() { return g_sio.ctrl; }
uint8_t sio_peek_rx_data() { return g_sio.rx_data; }
