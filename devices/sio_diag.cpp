// Traffic records of the serial port. All fixed-size static memory written on
// the guest thread; readers are side-effect free.
#include "devices/sio_diag.h"

#include <cstring>

#include "core/frame_counters.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/ram_watch.h"
#include "core/trace_ring.h"
#include "devices/sio.h"
#include "devices/sio_internal.h"

// Records the port's traffic in rings, counters and fixed arrays, and gives readers copies or
// pointers into them. A card transaction is gathered in s_txn_cur from sio_txn_open to
// sio_txn_close and then put into its ring. Not all of it is passive: closing a transaction
// informs the handoff code, and the open flag makes the port defer thread switches. The data-write
// watch links two events, a card byte read from DATA and the next guest store with the same low
// byte.
enum : uint32_t { SIO_GUEST_PROBE_ADDR = 0x00007514u };

static TraceStorage<SioTraceEntry, SIO_TRACE_RING_SIZE> s_trace;  // slot = byte sequence % size
static TraceRing<SioIrqEntry, SIO_IRQ_RING_SIZE> s_irq_ring;
static TraceRing<SioCardTxn, SIO_TXN_RING_SIZE> s_txn_ring;
// Meaningful only while s_txn_open is set; after that it holds the remains of the last
// transaction.
static SioCardTxn s_txn_cur;
static uint32_t s_txn_open = 0;

// Running totals since program start; sio_init does not reset them. The last_, abort_state and
// abort_ctrl fields hold just the latest value.
struct SioCounters {
    uint32_t tx_writes, tx_gated;
    uint16_t last_ctrl_on_tx;
    uint32_t mc_probe, mc_ack, mc_cmd, mc_read, mc_read_done, mc_last_caller;
    uint32_t mc_abort, mc_abort_state;
    uint16_t mc_abort_ctrl;
    uint32_t mc_max_state;
};
static SioCounters s_count;
uint64_t g_sio_pace[SIO_PC_COUNT];

// The first four fields are counts, with exchanges equal to armed + no_ack + ack_no_enable. The
// others describe the latest exchange.
struct ArmAudit {
    uint32_t exchanges, armed, no_ack, ack_no_enable, ctrl, stat_before, stat_after, countdown;
};
static ArmAudit s_audit[3];  // no device, pad, card

// Not a ring: it fills once and then stays as it is until card_read_summary_reset.
static CardReadSummaryEntry s_reads[CARD_READ_SUMMARY_SIZE];
static uint32_t s_reads_count = 0;
static uint64_t s_reads_seq = 0;

// Holds a single byte; arming again replaces one that has not been matched yet.
struct DataWriteArm {
    uint8_t value, data_idx, slot, armed;
    uint16_t card_state;
};
static DataWriteArm s_dw_arm;
static TraceRing<CardDataWriteEntry, CARD_DATA_WRITES_SIZE> s_dw_ring;

// ---- byte trace and IRQ ring ----

void sio_diag_note_byte(const SioByteNote& n) {
    SioTraceEntry* ring = trace_storage_writable(s_trace);
    if (!ring) return;  // no memory for the trace: the byte goes unrecorded
    // The sequence is only read here. The caller has to advance it, or the next byte lands in the
    // same slot.
    const uint32_t i = static_cast<uint32_t>(sio_trace_seq % SIO_TRACE_RING_SIZE);
    // The size runs from the start of the ring to the end of slot i: slot 2 gives three entries.
    trace_storage_will_write(s_trace, ring, (size_t{i} + 1) * sizeof(SioTraceEntry));
    SioTraceEntry& e = ring[i];
    e.seq = sio_trace_seq;
    e.sent = n.sent;
    e.reply = n.reply;
    e.mc_before = n.mc_before;
    e.mc_after = n.mc_after;
    e.dev_before = n.dev_before;
    e.dev_after = n.dev_after;
    e.ctrl = g_sio.ctrl;
    e.func = g_debug_current_func_addr;
    e.aborted = n.aborted;
    // Clamped to fit one byte: a countdown of 300 is stored as 255.
    e.countdown = static_cast<uint8_t>(g_sio.irq_countdown > 255 ? 255 : g_sio.irq_countdown);
    e.in_exception = static_cast<uint8_t>(psx_get_in_exception() != 0);
    e.guest_byte = static_cast<uint8_t>(psx_read_byte(SIO_GUEST_PROBE_ADDR));
    e.sr = memory_get_sr();
    e.saved_states[0] = static_cast<uint8_t>(g_mc.saved[0].state);
    e.saved_states[1] = static_cast<uint8_t>(g_mc.saved[1].state);
}

void sio_diag_note_irq(uint8_t source, uint8_t slot, uint32_t istat_before, uint32_t byte_seq, uint32_t mc_state) {
    // Taken before the push raises the total, so the first entry gets number 0.
    const uint32_t seq = static_cast<uint32_t>(trace_ring_total(s_irq_ring));
    SioIrqEntry& e = trace_ring_push(s_irq_ring);
    e.irq_seq = seq;
    e.byte_seq = byte_seq;
    e.istat_before = istat_before;
    // Read now, whereas istat_before comes from the caller, so the call belongs after the
    // interrupt has been raised.
    e.istat_after = i_stat;
    e.mc_state = mc_state;
    e.active_device = g_sio.active_device;
    e.ctrl = g_sio.ctrl;
    e.func = g_debug_current_func_addr;
    e.guest_byte = psx_read_byte(SIO_GUEST_PROBE_ADDR);
    e.source = source;
    e.slot = slot;
    // The nominal delay, not a measured one.
    e.delay = SIO_ACK_DELAY;
}

uint32_t sio_get_trace(const SioTraceEntry** ring, uint32_t* slot) {
    if (ring) *ring = trace_storage_arm(s_trace);  // readers may take any slot: zeroes until written
    // The slot the next byte will use; the newest entry is the one before it, wrapping at the
    // start of the ring.
    if (slot) *slot = sio_trace_seq % SIO_TRACE_RING_SIZE;
    return sio_trace_seq;
}

uint32_t sio_get_irq_ring(const SioIrqEntry** ring, uint32_t* slot) {
    const uint32_t seq = static_cast<uint32_t>(trace_ring_total(s_irq_ring));
    if (ring) *ring = trace_ring_slots(s_irq_ring);
    // Once the ring has wrapped, this slot holds the oldest entry, the one to be overwritten next.
    if (slot) *slot = seq % SIO_IRQ_RING_SIZE;
    return seq;
}

// ---- card transaction records ----

int sio_txn_is_open() { return s_txn_open ? 1 : 0; }

// Abandons the record: unlike sio_txn_close, it adds nothing to the ring and does not inform the
// handoff code.
void sio_txn_discard() { s_txn_open = 0; }

// Starts from a cleared record, so opening again without closing loses the one in progress.
void sio_txn_open(uint8_t slot) {
    std::memset(&s_txn_cur, 0, sizeof s_txn_cur);
    s_txn_cur.txn_seq = static_cast<uint32_t>(trace_ring_total(s_txn_ring));
    s_txn_cur.first_byte_seq = s_txn_cur.last_byte_seq = sio_trace_seq;
    s_txn_cur.open_func = g_debug_current_func_addr;
    s_txn_cur.slot = slot;
    // Marks the sector as not yet known, since 0 is a valid sector number.
    s_txn_cur.sector = -1;
    s_txn_open = 1;
}

void sio_txn_note_byte(uint8_t sent, uint8_t reply) {
    if (!s_txn_open) return;
    SioCardTxn& t = s_txn_cur;
    t.last_byte_seq = sio_trace_seq;
    // Command and sector are copied once, as soon as the card has taken them in.
    if (!t.cmd && g_mc.live.cmd) t.cmd = g_mc.live.cmd;
    // The second address byte moves the state from 5 to 6 or 13, so above 5 the sector number is
    // complete.
    if (t.sector < 0 && g_mc.live.state > 5) t.sector = static_cast<int16_t>(g_mc.live.sector);
    // Later bytes are counted but not kept, and the count stops at 65535 instead of wrapping to 0.
    if (t.byte_count < SIO_TXN_BYTES_KEPT) {
        t.sent[t.byte_count] = sent;
        t.reply[t.byte_count] = reply;
    }
    if (t.byte_count < 0xFFFF) ++t.byte_count;
}

void sio_txn_note_presence() {
    if (s_txn_open) ++s_txn_cur.presence_acks;
}

void sio_txn_close(uint8_t reason) {
    // A second close does nothing, so the reset and deselect paths may call it without checking.
    if (!s_txn_open) return;
    s_txn_cur.close_reason = reason;
    // Needs the live state as the exchange left it; callers must close before they clear it.
    s_txn_cur.close_state = static_cast<uint8_t>(g_mc.live.state);
    s_txn_cur.close_func = g_debug_current_func_addr;
    // byte_count may exceed the number of bytes held in sent, which stops at SIO_TXN_BYTES_KEPT.
    sio_handoff_on_txn_close(reason, s_txn_cur.byte_count, s_txn_cur.sent);
    trace_ring_put(s_txn_ring, s_txn_cur);
    // Lowered between the two calls: the handoff code still finds the transaction open, the
    // unstick check finds it closed.
    s_txn_open = 0;
    sio_unstick_check_if_due();
}

uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* slot, uint32_t* open) {
    const uint32_t seq = static_cast<uint32_t>(trace_ring_total(s_txn_ring));
    if (ring) *ring = trace_ring_slots(s_txn_ring);
    if (slot) *slot = seq % SIO_TXN_RING_SIZE;
    if (open) *open = s_txn_open;
    return seq;
}

// Points at the working record, which changes as bytes arrive and is reused by the next
// transaction.
const SioCardTxn* sio_get_card_txn_live() { return s_txn_open ? &s_txn_cur : nullptr; }

// ---- counters ----

void sio_diag_note_tx_write(uint16_t ctrl) {
    ++s_count.tx_writes;
    // Includes writes made with the transmitter off, because data_write reports before it tests
    // the enable bit.
    s_count.last_ctrl_on_tx = ctrl;
}
void sio_diag_note_tx_gated() { ++s_count.tx_gated; }
void sio_diag_note_card_select(uint32_t caller) {
    ++s_count.mc_probe;
    s_count.mc_last_caller = caller;
}
// Counts address bytes answered by a card that is present.
void sio_diag_note_card_ack() { ++s_count.mc_ack; }
void sio_diag_note_card_command(uint8_t cmd) {
    // Counted before the command is checked, so unsupported commands are included.
    ++s_count.mc_cmd;
    if (cmd == 0x52) ++s_count.mc_read;
}
// Reported as a read sends its end byte, so mc_read minus mc_read_done gives the reads that were
// cut short or are still running.
void sio_diag_note_card_read_done() { ++s_count.mc_read_done; }
void sio_diag_note_abort(uint32_t state, uint16_t ctrl) {
    ++s_count.mc_abort;
    s_count.mc_abort_state = state;
    s_count.mc_abort_ctrl = ctrl;
}
void sio_diag_note_mc_state(uint32_t state) {
    // Keeps the highest state number, not the latest. A value of 12 means that a read got to its
    // end byte and that no write or identify went past the address and ID bytes.
    if (state > s_count.mc_max_state) s_count.mc_max_state = state;
}

uint32_t sio_get_mc_probe_count() { return s_count.mc_probe; }
uint32_t sio_get_mc_ack_count() { return s_count.mc_ack; }
uint32_t sio_get_mc_cmd_count() { return s_count.mc_cmd; }
uint32_t sio_get_mc_read_count() { return s_count.mc_read; }
uint32_t sio_get_mc_read_done() { return s_count.mc_read_done; }
uint32_t sio_get_mc_last_caller() { return s_count.mc_last_caller; }
uint32_t sio_get_mc_abort_count() { return s_count.mc_abort; }
uint32_t sio_get_mc_abort_state() { return s_count.mc_abort_state; }
uint16_t sio_get_mc_abort_ctrl() { return s_count.mc_abort_ctrl; }
uint32_t sio_get_mc_max_state() { return s_count.mc_max_state; }
uint32_t sio_get_tx_writes() { return s_count.tx_writes; }
uint32_t sio_get_tx_gated() { return s_count.tx_gated; }
uint16_t sio_get_last_ctrl_on_tx() { return s_count.last_ctrl_on_tx; }
uint64_t sio_get_advance_called() { return g_sio_pace[SIO_PC_ADVANCE_CALLS]; }
uint64_t sio_get_advance_with_work() { return g_sio_pace[SIO_PC_ADVANCE_WORK]; }

void sio_get_freeze_diag(uint32_t* countdown_armed, uint32_t* countdown, uint16_t* stat, uint16_t* ctrl,
                         uint32_t* card_active) {
    if (countdown_armed) *countdown_armed = g_sio.irq_pending;
    if (countdown) *countdown = g_sio.irq_countdown;
    if (stat) *stat = g_sio.stat;
    if (ctrl) *ctrl = g_sio.ctrl;
    if (card_active) *card_active = static_cast<uint32_t>(sio_card_protocol_active());
}

void sio_get_pace_state(uint64_t out[16]) {
    // Readers find values by position, so the order below is fixed; entries 11 and 15 are constant
    // zeros that hold their places. The two remaining times are signed and are widened with their
    // sign: -1 becomes 0xFFFFFFFFFFFFFFFF.
    const uint64_t* p = g_sio_pace;
    const uint64_t v[16] = {1,
                            64,
                            g_sio.shift_active,
                            static_cast<uint64_t>(static_cast<int64_t>(g_sio.shift_remaining)),
                            g_sio.tx_buffered,
                            g_sio.pending_ack,
                            static_cast<uint64_t>(static_cast<int64_t>(g_sio.ack_remaining)),
                            g_sio.bus_owner,
                            g_sio.bus_byte_index,
                            p[SIO_PC_BUFFERED],
                            p[SIO_PC_DROPPED_BUSY],
                            0,
                            p[SIO_PC_PROMOTIONS],
                            p[SIO_PC_PROMOTIONS_CARD],
                            p[SIO_PC_PAD_SELECT_IN_CARD_DATA],
                            0};
    std::memcpy(out, v, sizeof v);
}

uint32_t sio_get_timing_active() { return g_sio.timing_active ? 1u : 0u; }

// Reports nothing but zeros; the caller must supply all 80 bytes.
void sio_get_burst_stats(uint8_t out[80]) { std::memset(out, 0, 80); }

// ---- immediate-mode arm audit ----

void sio_card_arm_audit_record(uint32_t device, int acked, int armed, uint16_t ctrl, uint16_t stat_before,
                               uint16_t stat_after, uint32_t countdown) {
    // An unknown device number is booked under "no device" rather than indexing past the array.
    ArmAudit& a = s_audit[device <= SIO_DEV_CARD ? device : SIO_DEV_NONE];
    ++a.exchanges;
    // An exchange falls into exactly one class: interrupt armed, no ACK from the device, or ACK
    // with the interrupt not enabled.
    if (armed) ++a.armed;
    else if (!acked) ++a.no_ack;
    else ++a.ack_no_enable;
    a.ctrl = ctrl;
    a.stat_before = stat_before;
    a.stat_after = stat_after;
    a.countdown = countdown;
}

void sio_diag_arm_audit(uint32_t device, int acked, int armed, uint16_t ctrl, uint16_t stat_before,
                        uint16_t stat_after, uint32_t countdown) {
    sio_card_arm_audit_record(device, acked, armed, ctrl, stat_before, stat_after, countdown);
}

void sio_get_card_arm_audit(uint32_t out[21]) {
    // Three groups of seven words: card at 0, pad at 7, no device at 14. The countdown is left
    // out; the card's has a getter of its own.
    const uint32_t order[3] = {SIO_DEV_CARD, SIO_DEV_PAD, SIO_DEV_NONE};
    for (int i = 0; i < 3; ++i) {
        const ArmAudit& a = s_audit[order[i]];
        const uint32_t v[7] = {a.exchanges, a.armed, a.no_ack, a.ack_no_enable, a.ctrl, a.stat_before, a.stat_after};
        std::memcpy(out + 7 * i, v, sizeof v);
    }
}

uint32_t sio_get_card_arm_countdown_after() { return s_audit[SIO_DEV_CARD].countdown; }

// ---- card read summary ----

void card_read_summary_record(uint8_t port, uint8_t cmd, uint16_t sector, uint8_t checksum, uint32_t data_idx,
                              const uint8_t* data) {
    // Keeps the first reads and ignores later ones. The sequence does not move for ignored reads,
    // so an entry's seq equals its index.
    if (s_reads_count >= CARD_READ_SUMMARY_SIZE) return;
    CardReadSummaryEntry& e = s_reads[s_reads_count++];
    std::memset(&e, 0, sizeof e);
    e.seq = s_reads_seq++;
    e.cycle = psx_get_cycle_count();
    e.func = g_debug_current_func_addr;
    e.last_store_pc = g_debug_last_store_pc;
    e.sector = sector;
    e.slot = port;
    e.cmd = cmd;
    e.checksum = checksum;
    e.data_idx = static_cast<uint8_t>(data_idx);
    // The caller must supply at least as many bytes as first16 holds; with null they stay zero.
    if (data) std::memcpy(e.first16, data, sizeof e.first16);
}

uint32_t card_read_summary_get(const CardReadSummaryEntry** entries) {
    // Hands out the live array, so a later record or reset shows through the pointer.
    if (entries) *entries = s_reads;
    return s_reads_count;
}

void card_read_summary_reset() {
    std::memset(s_reads, 0, sizeof s_reads);
    s_reads_count = 0;
    s_reads_seq = 0;
}

void card_read_summary_set_dest(uint32_t dest) {
    // The destination is learned after the read was recorded, so it is added to the newest entry;
    // with no entries the call does nothing.
    if (s_reads_count) s_reads[s_reads_count - 1].dest = dest;
}

// ---- card data-write watch ----

void card_data_writes_arm(uint8_t value, uint32_t card_state, uint32_t data_idx, uint32_t port) {
    s_dw_arm.value = value;
    s_dw_arm.card_state = static_cast<uint16_t>(card_state);
    s_dw_arm.data_idx = static_cast<uint8_t>(data_idx);
    s_dw_arm.slot = static_cast<uint8_t>(port);
    s_dw_arm.armed = 1;
    // Turns on the watch over RAM stores, which stays on until a store matches or the watch is
    // reset.
    psx_ram_watch_all(PSX_RAM_WATCH_ALL_CARD_DATA, 1);
}

int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width) {
    // Compares the low byte alone, so with 0x45 armed a store of 0x12345 matches. The match is by
    // value: an unrelated store of the same byte counts too.
    if (!s_dw_arm.armed || (value & 0xFF) != s_dw_arm.value) return 0;
    const uint64_t seq = trace_ring_total(s_dw_ring);
    CardDataWriteEntry& e = trace_ring_push(s_dw_ring);
    e.seq = seq;
    e.cycle = psx_get_cycle_count();
    // Keeps the offset within 2 MB of RAM: 0x80012345 becomes 0x00012345.
    e.ram_offset = address & 0x1FFFFFu;
    e.last_store_pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.value = value;
    e.card_state = s_dw_arm.card_state;
    e.data_idx = s_dw_arm.data_idx;
    e.size = static_cast<uint8_t>(width);
    e.slot = s_dw_arm.slot;
    // One store is recorded for each armed byte; the watch then stays off until another card byte
    // is read.
    s_dw_arm.armed = 0;
    psx_ram_watch_all(PSX_RAM_WATCH_ALL_CARD_DATA, 0);
    return 1;
}

// Returns how many entries are held, while seq counts all ever recorded and head is the next slot
// to be written. Three entries past a full ring, the result is the ring size and head is 3.
uint32_t card_data_writes_get(const CardDataWriteEntry** ring, uint64_t* seq, uint32_t* head) {
    const uint64_t total = trace_ring_total(s_dw_ring);
    if (ring) *ring = trace_ring_slots(s_dw_ring);
    if (seq) *seq = total;
    if (head) *head = static_cast<uint32_t>(total % CARD_DATA_WRITES_SIZE);
    return static_cast<uint32_t>(trace_ring_held(s_dw_ring));
}

void card_data_writes_reset() {
    trace_ring_wipe(s_dw_ring);
    // Disarms as well, so a byte read before the reset cannot produce an entry after it.
    s_dw_arm = DataWriteArm{};
    psx_ram_watch_all(PSX_RAM_WATCH_ALL_CARD_DATA, 0);
}
