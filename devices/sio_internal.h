// State shared by the serial-port files: the port core, the pad and card
// protocols, the snapshot, the diagnostics and the card hand-off monitor.
#pragma once
#include <cstdint>

enum : uint32_t {
    SIO_ADDR_DATA = 0x1F801040u,
    SIO_ADDR_STAT = 0x1F801044u,
    SIO_ADDR_MODE = 0x1F801048u,
    SIO_ADDR_CTRL = 0x1F80104Au,
    SIO_ADDR_BAUD = 0x1F80104Eu,

    SIO_STAT_TX_READY = 0x001,
    SIO_STAT_RX_AVAIL = 0x002,
    SIO_STAT_TX_DONE = 0x004,
    SIO_STAT_ACK = 0x080,
    SIO_STAT_IRQ = 0x200,
    SIO_STAT_RESET_VALUE = 5,

    SIO_CTRL_TX_ENABLE = 0x0001,
    SIO_CTRL_DTR = 0x0002,
    SIO_CTRL_ACK = 0x0010,
    SIO_CTRL_RESET = 0x0040,
    SIO_CTRL_ACK_IRQ_EN = 0x1000,
    SIO_CTRL_PORT = 0x2000,

    SIO_BYTE_CYCLES = 1088,
    SIO_ACK_DELAY = 170,
    SIO_CARD_ACK_RETRY = 16,
    SIO_IMMEDIATE_ACK_DELAY = 1258,
    SIO_CARD_DEFER_WINDOW = 1128960,
    SIO_PRESENT_HOLD_LIMIT = 5644800,

    SIO_DEV_NONE = 0,
    SIO_DEV_PAD = 1,
    SIO_DEV_CARD = 2,

    SIO_OWNER_NONE = 0,
    SIO_OWNER_CARD = 1,
    SIO_OWNER_PAD = 2,
    SIO_OWNER_OTHER = 3,

    SIO_IRQ_SRC_CARD = 1,
    SIO_IRQ_SRC_PAD = 2,

    MC_SECTOR_BYTES = 128,
    MC_SECTORS = 1024,
    MC_FLAG_INITIAL = 0x08,
    PAD_REPLY_MAX = 8,
    PAD_TYPE_NONE = 0xFF,
};

// Transaction close reasons.
enum : uint8_t {
    SIO_TXN_COMPLETE = 1,
    SIO_TXN_ABORT_NEW_SELECT = 2,
    SIO_TXN_CTRL_RESET = 3,
    SIO_TXN_STRAY_BYTE = 4,
    SIO_TXN_REFUSED = 5,
    SIO_TXN_CUT = 6,
};

struct SioPort {
    uint8_t tx_data, rx_data;
    uint16_t stat, mode, ctrl, baud;
    uint32_t active_device;
    uint32_t selected_slot;
    uint32_t bus_owner, bus_byte_index;
    // Byte-exchange pacing.
    uint32_t timing_active;
    uint32_t shift_active;
    int32_t shift_remaining;
    uint8_t shift_byte;
    uint32_t shift_ack_irq_en;
    uint32_t tx_buffered;
    uint8_t tx_buffer;
    uint32_t tx_buffer_ack_irq_en;
    uint32_t pending_ack;
    int32_t ack_remaining;
    uint32_t pending_ack_irq_en;
    uint32_t ack_visible_reads;
    // Metadata of the last byte completion.
    uint8_t irq_pending_source, irq_pending_slot, irq_pending_delay, irq_pending_mc_state;
    uint32_t irq_pending_byte_seq;
    // Legacy countdown: only a snapshot can arm it.
    uint32_t irq_pending, irq_countdown;
};

struct PadState {
    uint8_t connected;  // bit p: pad p present
    uint16_t buttons[2];
    uint8_t stick[2][4];  // LX, LY, RX, RY
    uint8_t analog[2];
    uint8_t type_req[2];  // 0 digital, 1 analog, PAD_TYPE_NONE
    uint8_t supports_config[2];
    uint8_t in_config[2];
    uint8_t mode_locked[2];
    uint8_t rumble_map[2][6];
    uint8_t rumble_small[2], rumble_large[2];
    // One exchange at a time.
    uint32_t state;  // 0 idle, 1 selected, 2 replying
    uint32_t served;  // pad being served; 0xFFFFFFFF none
    uint8_t cmd;
    uint8_t response[PAD_REPLY_MAX];
    uint8_t response_idx, response_len;
    uint32_t legacy_cfg;
    uint32_t multitap_analog;
};

// One card exchange (the live one, or one port's saved one).
struct McExchange {
    uint32_t state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t sector_msb, sector_lsb;
    uint8_t data[MC_SECTOR_BYTES];
    uint32_t data_idx;
    uint8_t checksum;  // read: checksum sent; write: result byte
    uint8_t flag;
};

struct McState {
    McExchange live;
    uint32_t slot;  // card port of the live exchange
    McExchange saved[2];
};

extern SioPort g_sio;
extern PadState g_pad;
extern McState g_mc;
extern uint32_t sio_trace_seq;

// Protocols (device contract: set RX, set STAT bit 7 to ask for another byte,
// OR STAT with 7).
void pad_reset_state();
void pad_protocol_idle();
void pad_process_byte(uint8_t b);
void mc_reset_state();
void mc_process_byte(uint8_t b);
void mc_exchange_clear_progress(McExchange* e);

// ---- diagnostics (sio_diag.cpp) ----

struct SioByteNote {
    uint8_t sent, reply, mc_before, mc_after, dev_before, dev_after, aborted;
};
void sio_diag_note_byte(const SioByteNote& n);
void sio_diag_note_irq(uint8_t source, uint8_t slot, uint32_t istat_before, uint32_t byte_seq, uint32_t mc_state);
int sio_txn_is_open();
// Drops an open record without archiving it (port initialisation).
void sio_txn_discard();
void sio_txn_open(uint8_t slot);
void sio_txn_note_byte(uint8_t sent, uint8_t reply);
void sio_txn_note_presence();
// Closes an open record (nothing when none is open) and runs the hand-off hooks.
void sio_txn_close(uint8_t reason);
void sio_diag_note_tx_write(uint16_t ctrl);
void sio_diag_note_tx_gated();
void sio_diag_note_card_select(uint32_t caller);
void sio_diag_note_card_ack();
void sio_diag_note_card_command(uint8_t cmd);
void sio_diag_note_card_read_done();
void sio_diag_note_abort(uint32_t state, uint16_t ctrl);
void sio_diag_note_mc_state(uint32_t state);
enum SioPaceCounter : int {
    SIO_PC_ACKS_FIRED,
    SIO_PC_SHIFTS_DONE,
    SIO_PC_PAD_SELECT_IN_CARD_DATA,
    SIO_PC_PROMOTIONS,
    SIO_PC_PROMOTIONS_CARD,
    SIO_PC_DROPPED_BUSY,
    SIO_PC_BUFFERED,
    SIO_PC_ADVANCE_CALLS,
    SIO_PC_ADVANCE_WORK,
    SIO_PC_COUNT
};
// Pacing counters; one is counted on every scheduler step.
extern uint64_t g_sio_pace[SIO_PC_COUNT];
inline void sio_diag_count(SioPaceCounter c) { ++g_sio_pace[c]; }
// Immediate-mode arm audit: device 0 none, 1 pad, 2 card.
void sio_diag_arm_audit(uint32_t device, int acked, int armed, uint16_t ctrl, uint16_t stat_before,
                        uint16_t stat_after, uint32_t countdown);
void card_read_summary_record(uint8_t port, uint8_t cmd, uint16_t sector, uint8_t checksum, uint32_t data_idx,
                              const uint8_t* data);
void card_data_writes_arm(uint8_t value, uint32_t card_state, uint32_t data_idx, uint32_t port);

// ---- card hand-off monitor and unstick workaround (sio_handoff.cpp) ----

void sio_handoff_reset();
void sio_handoff_on_data_write(uint8_t b, uint16_t ctrl);
// Kinds 5, 7 and 8 of the monitor (recorded only while armed).
void card_handoff_push(uint8_t kind, uint8_t detail);
// Runs the unstick check when a pulse is pending, the workaround is on and no
// transaction record is open.
void sio_unstick_check_if_due();
// At the close of a transaction record (before the record is archived).
void sio_handoff_on_txn_close(uint8_t reason, uint16_t byte_count, const uint8_t* sent);
void sio_card_defer_raise();
uint64_t sio_card_defer_until();

// ---- port core ----

// Hands one exchanged byte to the device that owns the bus (sio_route.cpp).
void sio_route_byte(uint8_t b);
// Pacing (sio_pacing.cpp).
void sio_pacing_clear();
void sio_timing_refresh();
void sio_complete_shift();
void sio_fire_ack();
void sio_walk(int64_t n);
void sio_legacy_countdown_step();
