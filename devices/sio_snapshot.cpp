// The serial port's snapshot section: 557 little-endian bytes in a fixed
// layout (541 in the older layout without the rumble block). The reader
// decodes into staging copies and applies them only when every field is sane.
#include <cstring>

#include "core/pst_cursor.h"
#include "devices/sio.h"
#include "devices/sio_internal.h"

// Turns the port, pad and card state into the snapshot section and back. One walk, io_section,
// serves both directions: a writer cursor stores each field and a reader cursor fills it, so the
// order of its calls is the layout. Write, check and read all work on a copy of g_sio, g_pad and
// g_mc, and only read puts its copy back. The constants are running end offsets within the section
// and must move with the fields they follow.
enum : uint32_t {
    END_REGISTERS = 10,
    END_PADS = 38,
    END_CARD = 475,
    END_PACING = 533,
};

// Everything of an exchange after its state word.
static void io_exchange_tail(PstIo* io, McExchange& e) {
    pst_io_int(io, e.cmd, 1);
    pst_io_int(io, e.sector, 2);
    pst_io_int(io, e.sector_msb, 1);
    pst_io_int(io, e.sector_lsb, 1);
    pst_io_bytes(io, e.data, MC_SECTOR_BYTES);
    pst_io_int(io, e.data_idx, 4);
    pst_io_int(io, e.checksum, 1);
    pst_io_int(io, e.flag, 1);
}

// A saved exchange takes 143 bytes: 4 for the state word and 139 for the tail.
static void io_exchange(PstIo* io, McExchange& e) {
    pst_io_int(io, e.state, 4);
    io_exchange_tail(io, e);
}

// Staging copy of the three globals. A decode that fails halfway leaves the running machine as it
// was.
struct SioSnapState {
    SioPort port;
    PadState pad;
    McState mc;
};

// Inserting, removing or resizing a call here shifts every later field and breaks existing
// snapshots. The rumble block comes last, so the older layout is simply the same walk stopped
// early.
static void io_section(PstIo* io, SioSnapState& s, bool with_rumble) {
    SioPort& p = s.port;
    PadState& d = s.pad;
    pst_io_int(io, p.tx_data, 1);
    pst_io_int(io, p.rx_data, 1);
    pst_io_int(io, p.stat, 2);
    pst_io_int(io, p.mode, 2);
    pst_io_int(io, p.ctrl, 2);
    pst_io_int(io, p.baud, 2);
    pst_io_int(io, d.analog[0], 1);
    pst_io_int(io, d.analog[1], 1);
    pst_io_int(io, d.connected, 1);
    pst_io_int(io, d.state, 4);
    pst_io_int(io, p.selected_slot, 4);
    pst_io_bytes(io, d.response, PAD_REPLY_MAX);
    pst_io_int(io, d.response_len, 1);
    pst_io_int(io, d.response_idx, 1);
    pst_io_int(io, d.cmd, 1);
    pst_io_int(io, d.in_config[0], 1);
    pst_io_int(io, d.in_config[1], 1);
    for (int i = 0; i < 2; ++i) {
        // The request byte travels as a sign-extended halfword: 0xFF is stored as 0xFFFF. Reading
        // keeps the low byte, and writing puts the same byte back into the copy.
        uint16_t req = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(d.type_req[i])));
        pst_io_int(io, req, 2);
        d.type_req[i] = static_cast<uint8_t>(req);
    }
    // For the live exchange the slot sits between the state word and the tail, so it cannot go
    // through io_exchange as the saved ones do.
    pst_io_int(io, s.mc.live.state, 4);
    pst_io_int(io, s.mc.slot, 4);
    io_exchange_tail(io, s.mc.live);
    io_exchange(io, s.mc.saved[0]);
    io_exchange(io, s.mc.saved[1]);
    // This word still belongs to the card part: END_CARD, 475, is the offset just after it.
    pst_io_int(io, p.active_device, 4);
    pst_io_int(io, p.timing_active, 4);
    pst_io_int(io, p.shift_active, 4);
    pst_io_int(io, p.shift_byte, 1);
    pst_io_int(io, p.shift_remaining, 4);
    pst_io_int(io, p.tx_buffered, 4);
    pst_io_int(io, p.tx_buffer, 1);
    pst_io_int(io, p.shift_ack_irq_en, 4);
    pst_io_int(io, p.tx_buffer_ack_irq_en, 4);
    pst_io_int(io, p.pending_ack, 4);
    pst_io_int(io, p.ack_remaining, 4);
    pst_io_int(io, p.pending_ack_irq_en, 4);
    pst_io_int(io, p.bus_owner, 4);
    pst_io_int(io, p.bus_byte_index, 4);
    pst_io_int(io, p.irq_pending, 4);
    pst_io_int(io, p.irq_countdown, 4);
    pst_io_int(io, p.ack_visible_reads, 4);
    pst_io_int(io, p.irq_pending_source, 1);
    pst_io_int(io, p.irq_pending_slot, 1);
    pst_io_int(io, p.irq_pending_delay, 1);
    pst_io_int(io, p.irq_pending_mc_state, 1);
    pst_io_int(io, p.irq_pending_byte_seq, 4);
    if (!with_rumble) return;
    pst_io_bytes(io, d.rumble_map[0], 6);
    pst_io_bytes(io, d.rumble_map[1], 6);
    pst_io_int(io, d.rumble_small[0], 1);
    pst_io_int(io, d.rumble_small[1], 1);
    pst_io_int(io, d.rumble_large[0], 1);
    pst_io_int(io, d.rumble_large[1], 1);
}

uint32_t sio_snapshot_bytes() { return SIO_SNAPSHOT_BYTES; }

// The buffer must have room for SIO_SNAPSHOT_BYTES. Returns the byte count, or 0 if the cursor
// reports failure.
uint32_t sio_snapshot_write(uint8_t* buffer) {
    SioSnapState s{g_sio, g_pad, g_mc};
    PstIo io = pst_io_writer(buffer, SIO_SNAPSHOT_BYTES);
    io_section(&io, s, true);
    return io.ok ? static_cast<uint32_t>(io.c.total) : 0;
}

// An index equal to MC_SECTOR_BYTES is accepted, since it marks a full sector.
static bool exchange_sane(const McExchange& e) { return e.data_idx <= MC_SECTOR_BYTES; }

// Values that the port itself never produces would index past its buffers.
static bool staging_sane(const SioSnapState& s) {
    return s.port.active_device <= SIO_DEV_CARD && s.mc.slot <= 1 && exchange_sane(s.mc.live) &&
           exchange_sane(s.mc.saved[0]) && exchange_sane(s.mc.saved[1]) && s.pad.state <= 2 &&
           s.port.bus_owner <= SIO_OWNER_OTHER;
}

// Fields not in the section keep the values s holds.
static bool sio_snapshot_decode(const uint8_t* buffer, uint32_t size, SioSnapState& s) {
    // The size alone tells the two layouts apart, so any other size is refused before a byte is
    // decoded.
    if (!buffer || (size != SIO_SNAPSHOT_BYTES && size != SIO_SNAPSHOT_BYTES_NO_RUMBLE)) return false;
    PstIo io = pst_io_reader(buffer, size);
    io_section(&io, s, size == SIO_SNAPSHOT_BYTES);
    return pst_io_done(&io, size) && staging_sane(s);
}

// Runs the same decode and tests as the read, then drops the copy.
int sio_snapshot_check(const uint8_t* buffer, uint32_t size) {
    SioSnapState s{g_sio, g_pad, g_mc};
    return sio_snapshot_decode(buffer, size, s);
}

int sio_snapshot_read(const uint8_t* buffer, uint32_t size) {
    SioSnapState s{g_sio, g_pad, g_mc};
    if (!sio_snapshot_decode(buffer, size, s)) return 0;
    const bool with_rumble = size == SIO_SNAPSHOT_BYTES;
    // Without the rumble block the copy still holds the running machine's rumble settings, so they
    // are replaced by defaults rather than carried into the restored state.
    if (!with_rumble) {
        static const uint8_t k_default_map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
        for (int p = 0; p < 2; ++p) {
            std::memcpy(s.pad.rumble_map[p], k_default_map, 6);
            s.pad.rumble_small[p] = s.pad.rumble_large[p] = 0;
        }
    }
    // Not stored in the section, so it is derived from the selected slot; a slot above 1 gives
    // 0xFFFFFFFF.
    s.pad.served = s.port.selected_slot <= 1 ? s.port.selected_slot : 0xFFFFFFFFu;
    // An oversized pad reply does not reject the snapshot. The pad goes back to idle with an empty
    // reply instead.
    if (s.pad.response_len > PAD_REPLY_MAX) {
        s.pad.state = 0;
        s.pad.response_len = s.pad.response_idx = 0;
        s.pad.cmd = 0;
    }
    g_sio = s.port;
    g_pad = s.pad;
    g_mc = s.mc;
    // The global byte counter resumes from the sequence number stored with the pending interrupt.
    sio_trace_seq = s.port.irq_pending_byte_seq;
    return 1;
}

// Fills five ascending end offsets: 10, 38, 475, 533 and the full size. Each part starts where the
// one before it ends.
void sio_snapshot_section_ends(uint32_t out[5]) {
    const uint32_t ends[5] = {END_REGISTERS, END_PADS, END_CARD, END_PACING, SIO_SNAPSHOT_BYTES};
    std::memcpy(out, ends, sizeof ends);
}
