// Records of the serial port's traffic for diagnosing pad and card problems:
// byte trace, IRQ ring, card transaction records, counters, the immediate-mode
// audit, the card read summary and the card data-write watch. The debug
// server reads them; the freeze heartbeat reads three from its own thread.
#pragma once
#include <cstdint>

enum : uint32_t {
    SIO_TRACE_RING_SIZE = 1u << 20,
    SIO_IRQ_RING_SIZE = 1u << 20,
    SIO_TXN_RING_SIZE = 1u << 16,
    SIO_TXN_BYTES_KEPT = 256,
    CARD_READ_SUMMARY_SIZE = 32,
    CARD_DATA_WRITES_SIZE = 4096,
    SIO_CARD_HANDOFF_SIZE = 256,
};

struct SioTraceEntry {
    uint32_t seq;
    uint8_t sent, reply, mc_before, mc_after, dev_before, dev_after;
    uint16_t ctrl;
    uint32_t func;
    uint8_t aborted, countdown, in_exception, guest_byte;
    uint32_t sr;
    uint8_t saved_states[2];
};

struct SioIrqEntry {
    uint32_t irq_seq, byte_seq, istat_before, istat_after, mc_state, active_device, ctrl, func, guest_byte;
    uint8_t source, slot, delay;
};

struct SioCardTxn {
    uint32_t txn_seq, first_byte_seq, last_byte_seq, open_func, close_func;
    uint8_t slot, cmd;
    int16_t sector;
    uint16_t presence_acks;
    uint8_t close_state, close_reason;
    uint16_t byte_count;
    uint8_t sent[SIO_TXN_BYTES_KEPT];
    uint8_t reply[SIO_TXN_BYTES_KEPT];
};

struct CardReadSummaryEntry {
    uint64_t seq, cycle;
    uint32_t func, last_store_pc;
    uint16_t sector;
    uint8_t slot, cmd, checksum, data_idx;
    uint32_t dest;
    uint8_t first16[16];
};

struct CardDataWriteEntry {
    uint64_t seq, cycle;
    uint32_t ram_offset, last_store_pc, func, value;
    uint16_t card_state;
    uint8_t data_idx, size, slot;
};

struct SioCardHandoff {
    uint8_t kind, detail;
    uint16_t imask;
    uint32_t last_store_pc, func, word_a, word_b, word_c;
    uint64_t cycle;
};

uint32_t sio_get_trace(const SioTraceEntry** ring, uint32_t* slot);
uint32_t sio_get_irq_ring(const SioIrqEntry** ring, uint32_t* slot);
uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* slot, uint32_t* open);
const SioCardTxn* sio_get_card_txn_live();
// For card, pad, then no device: exchanges, armed, without /ACK, /ACK without
// enable, CTRL, STAT before, STAT after.
void sio_get_card_arm_audit(uint32_t out[21]);
uint32_t sio_get_card_arm_countdown_after();
uint32_t sio_get_mc_probe_count();
uint32_t sio_get_mc_ack_count();
uint32_t sio_get_mc_cmd_count();
uint32_t sio_get_mc_read_count();
uint32_t sio_get_mc_read_done();
uint32_t sio_get_mc_last_caller();
uint32_t sio_get_mc_abort_count();
uint32_t sio_get_mc_abort_state();
uint16_t sio_get_mc_abort_ctrl();
uint32_t sio_get_mc_max_state();
uint32_t sio_get_tx_writes();
uint32_t sio_get_tx_gated();
uint16_t sio_get_last_ctrl_on_tx();
void sio_get_freeze_diag(uint32_t* countdown_armed, uint32_t* countdown, uint16_t* stat, uint16_t* ctrl,
                         uint32_t* card_active);
void sio_get_pace_state(uint64_t out[16]);
// 1 while pacing work is outstanding (a byte shifting or buffered, an /ACK
// pending): the port's own flag, which the scheduler reads.
uint32_t sio_get_timing_active();
void sio_get_burst_stats(uint8_t out[80]);
uint64_t sio_get_advance_called();
uint64_t sio_get_advance_with_work();
uint32_t card_read_summary_get(const CardReadSummaryEntry** entries);
void card_read_summary_reset();
void card_read_summary_set_dest(uint32_t dest);
uint32_t card_data_writes_get(const CardDataWriteEntry** ring, uint64_t* seq, uint32_t* head);
void card_data_writes_reset();
void sio_card_arm_audit_record(uint32_t device, int acked, int armed, uint16_t ctrl, uint16_t stat_before,
                               uint16_t stat_after, uint32_t countdown);

// Card hand-off monitor.
const SioCardHandoff* sio_get_card_handoff(uint32_t* slot, uint32_t* count);
uint32_t sio_card_handoff_cap();
int sio_card_handoff_armed();
