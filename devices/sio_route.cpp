// Routing of each exchanged byte to the pad or the memory card, by the first
// byte after a deselect: 0x01 selects the pad, 0x81 the card. A card exchange
// that a pad selection cuts is kept per port and resumed by the next plain
// byte on that port.
#include "core/frame_counters.h"
#include "devices/sio_internal.h"

static void mc_reply_nothing() {
    g_sio.stat |= SIO_STAT_RESET_VALUE;
    g_sio.rx_data = 0xFF;
}

static void select_pad(uint8_t b) {
    if (g_mc.live.state != 0) {
        g_mc.saved[g_mc.slot & 1] = g_mc.live;
        g_mc.live.state = 0;
    }
    g_sio.active_device = SIO_DEV_PAD;
    pad_process_byte(b);
}

// The card's side of one byte, with its transaction bookkeeping.
static void card_byte(uint8_t b) {
    uint32_t before = g_mc.live.state;
    mc_process_byte(b);
    sio_txn_note_byte(b, g_sio.rx_data);
    if (before != 0 && g_mc.live.state == 0) {
        uint8_t reason = SIO_TXN_CUT;
        if (before == 1) reason = SIO_TXN_REFUSED;
        else if (before == 12 || before == 18 || before == 22) reason = SIO_TXN_COMPLETE;
        sio_txn_close(reason);
    }
}

static void route_with_no_device(uint8_t b, uint8_t* aborted) {
    g_sio.selected_slot = (g_sio.ctrl & SIO_CTRL_PORT) ? 1u : 0u;
    uint32_t port = g_sio.selected_slot;
    if (b == 0x01) {
        select_pad(b);
        return;
    }
    g_mc.live = g_mc.saved[port];
    if (b == 0x81) {
        if (g_mc.live.state != 0) {
            sio_diag_note_abort(g_mc.live.state, g_sio.ctrl);
            sio_txn_close(SIO_TXN_ABORT_NEW_SELECT);
            g_mc.live.state = 0;
            *aborted = 1;
        }
        g_sio.active_device = SIO_DEV_CARD;
        sio_diag_note_card_select(g_debug_current_func_addr);
        if (!sio_txn_is_open()) sio_txn_open(static_cast<uint8_t>(port));
        card_byte(b);
        return;
    }
    if (g_mc.live.state != 0 && g_mc.slot == port) {
        g_sio.active_device = SIO_DEV_CARD;
        if (!sio_txn_is_open()) sio_txn_open(static_cast<uint8_t>(port));
        card_byte(b);
        return;
    }
    if (g_mc.live.state != 0) sio_txn_close(SIO_TXN_STRAY_BYTE);
    mc_reply_nothing();
    g_mc.live.state = 0;
}

static void route_to_card(uint8_t b) {
    if (g_mc.live.state != 0) {
        card_byte(b);
        return;
    }
    if (b == 0x81) {
        if (!sio_txn_is_open()) sio_txn_open(static_cast<uint8_t>(g_sio.selected_slot));
        card_byte(b);
        return;
    }
    // A plain byte to an idle card ends the card's ownership of the bus.
    g_sio.active_device = SIO_DEV_NONE;
    g_sio.selected_slot = (g_sio.ctrl & SIO_CTRL_PORT) ? 1u : 0u;
    if (b == 0x01) select_pad(b);
    else mc_reply_nothing();
}

void sio_route_byte(uint8_t b) {
    SioByteNote note{};
    note.sent = b;
    note.mc_before = static_cast<uint8_t>(g_mc.live.state);
    note.dev_before = static_cast<uint8_t>(g_sio.active_device);
    switch (g_sio.active_device) {
    case SIO_DEV_NONE: route_with_no_device(b, &note.aborted); break;
    case SIO_DEV_PAD: pad_process_byte(b); break;
    default: route_to_card(b); break;
    }
    note.reply = g_sio.rx_data;
    note.dev_after = static_cast<uint8_t>(g_sio.active_device);
    note.mc_after = g_sio.active_device == SIO_DEV_NONE ? 0 : static_cast<uint8_t>(g_mc.live.state);
    if (g_sio.active_device == SIO_DEV_PAD && b == 0x01 && note.dev_before != SIO_DEV_PAD) note.mc_after = 0;
    sio_diag_note_byte(note);
    ++sio_trace_seq;
}
