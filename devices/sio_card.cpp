// The memory card's side of the serial port: read ('R'), write ('W') and
// identify ('S') exchanges over 128-byte sectors, with the card's FLAG byte.
#include <cstring>

#include "devices/memcard.h"
#include "devices/sio_internal.h"

// Plays the card's part as a state machine driven by incoming bytes, with its progress in
// g_mc.live. mc_process_byte passes each byte to step, which chooses the reply, moves the state
// and tells whether to raise ACK. After the address, command and ID bytes, states 4 and 5 collect
// the sector number; 6 to 12 then send a sector, 13 to 18 receive one, and 19 to 22 answer
// identify. A sector is loaded whole before its first byte goes out, and stored after its last
// byte and checksum have come in.
enum : uint8_t { MC_CMD_READ = 0x52, MC_CMD_WRITE = 0x57, MC_CMD_IDENTIFY = 0x53 };

// Leaves the FLAG and the data buffer alone, so callers can drop an exchange without losing the
// FLAG.
void mc_exchange_clear_progress(McExchange* e) {
    e->state = 0;
    e->cmd = 0;
    e->sector = 0;
    e->sector_msb = e->sector_lsb = 0;
    e->data_idx = 0;
    e->checksum = 0;
}

void mc_reset_state() {
    std::memset(&g_mc, 0, sizeof g_mc);
    // Set after the clearing because a zero FLAG is what a finished write leaves behind.
    g_mc.live.flag = MC_FLAG_INITIAL;
    g_mc.saved[0].flag = g_mc.saved[1].flag = MC_FLAG_INITIAL;
}

// XOR over both address bytes and the data: sector 0x0105 with all-zero data gives 0x01 ^ 0x05 =
// 0x04.
static uint8_t frame_checksum(const McExchange& e) {
    uint8_t c = static_cast<uint8_t>(e.sector_msb ^ e.sector_lsb);
    for (uint8_t d : e.data) c ^= d;
    return c;
}

static void read_sector_in(McExchange& e) {
    // The range test comes first, so the card store is never asked for a sector beyond the end.
    // The checksum is then taken over the 0xFF filler.
    if (e.sector >= MC_SECTORS || memcard_read_sector(static_cast<int>(g_mc.slot), e.sector, e.data) != 0)
        std::memset(e.data, 0xFF, sizeof e.data);
    e.checksum = frame_checksum(e);
}

static void write_sector_out(McExchange& e, uint8_t sent_checksum) {
    if (e.sector >= MC_SECTORS) {
        // From here e.checksum carries the end status that state 18 sends: 0xFF for a bad sector
        // number, 0x4E for a checksum mismatch.
        e.checksum = 0xFF;
        return;
    }
    if (sent_checksum != frame_checksum(e)) {
        e.checksum = 0x4E;
        return;
    }
    int slot = static_cast<int>(g_mc.slot);
    if (memcard_write_sector(slot, e.sector, e.data) == 0) memcard_flush(slot);
    e.checksum = 0x47;
}

// Reply and next state for byte b; returns whether the card asks for more.
static bool step(McExchange& e, uint8_t b, uint8_t* reply) {
    switch (e.state) {
    case 0:
        *reply = 0xFF;
        if (b != 0x81) return false;
        // The slot is fixed here for the whole exchange. An absent card gives no ACK and leaves
        // the state at 0.
        g_mc.slot = g_sio.selected_slot & 1;
        if (!memcard_is_present(static_cast<int>(g_mc.slot))) return false;
        sio_diag_note_card_ack();
        sio_txn_note_presence();
        e.state = 1;
        return true;
    case 1:
        sio_diag_note_card_command(b);
        if (b != MC_CMD_READ && b != MC_CMD_WRITE && b != MC_CMD_IDENTIFY) {
            *reply = 0xFF;
            e.state = 0;
            return false;
        }
        e.cmd = b;
        *reply = e.flag;
        e.state = 2;
        return true;
    case 2: *reply = 0x5A; e.state = 3; return true;
    case 3: *reply = 0x5D; e.state = e.cmd == MC_CMD_IDENTIFY ? 19 : 4; return true;
    case 4: e.sector_msb = b; *reply = 0x00; e.state = 5; return true;
    case 5:
        e.sector_lsb = b;
        // Bytes 0x01 and 0x02 give 1 * 256 + 2 = sector 258.
        e.sector = static_cast<uint16_t>(e.sector_msb * 256 + b);
        e.data_idx = 0;
        if (e.cmd == MC_CMD_WRITE) {
            *reply = e.sector_msb;
            e.state = 13;
        } else {
            *reply = 0x00;
            read_sector_in(e);
            e.state = 6;
        }
        return true;
    case 6: *reply = 0x5C; e.state = 7; return true;
    case 7: *reply = 0x5D; e.state = 8; return true;
    case 8: *reply = e.sector_msb; e.state = 9; return true;
    case 9: *reply = e.sector_lsb; e.data_idx = 0; e.state = 10; return true;
    case 10:
        *reply = e.data[e.data_idx & 127];
        // The index moves after the reply: sending byte 127 raises it to 128, and the checksum is
        // next.
        if (++e.data_idx >= MC_SECTOR_BYTES) e.state = 11;
        return true;
    case 11: *reply = e.checksum; e.state = 12; return true;
    case 12:
        *reply = e.sector < MC_SECTORS ? 0x47 : 0xFF;
        e.state = 0;
        sio_diag_note_card_read_done();
        card_read_summary_record(static_cast<uint8_t>(g_mc.slot), e.cmd, e.sector, e.checksum, e.data_idx, e.data);
        return false;
    // The first data byte arrives while the low address byte is being echoed, so it is stored here
    // and state 14 continues from index 1.
    case 13:
        e.data[0] = b;
        e.data_idx = 1;
        *reply = e.sector_lsb;
        e.state = 14;
        return true;
    case 14:
        e.data[e.data_idx & 127] = b;
        *reply = 0x00;
        if (++e.data_idx >= MC_SECTOR_BYTES) e.state = 15;
        return true;
    // The byte received here is the sender's checksum, not data.
    case 15: write_sector_out(e, b); *reply = 0x00; e.state = 16; return true;
    case 16: *reply = 0x5C; e.state = 17; return true;
    case 17: *reply = 0x5D; e.state = 18; return true;
    case 18:
        *reply = e.checksum;
        // Cleared whatever the end status; a write cut off earlier leaves the FLAG as it was.
        e.flag = 0x00;
        e.state = 0;
        return false;
    case 19: *reply = 0x04; e.state = 20; return true;
    case 20: *reply = 0x00; e.state = 21; return true;
    case 21: *reply = 0x00; e.state = 22; return true;
    case 22: *reply = 0x80; e.state = 0; return false;
    default: *reply = 0xFF; e.state = 0; return false;
    }
}

void mc_process_byte(uint8_t b) {
    // Noted before the step, so the record shows the state that the byte met.
    sio_diag_note_mc_state(g_mc.live.state);
    uint8_t reply = 0xFF;
    bool ack = step(g_mc.live, b, &reply);
    g_sio.rx_data = reply;
    if (ack) g_sio.stat |= SIO_STAT_ACK;
    else g_sio.stat &= static_cast<uint16_t>(~SIO_STAT_ACK);
    g_sio.stat |= 7;
}
