// Serial-port and memory-card inspection commands: the port's registers,
// protocol counters, pacing, bursts and acknowledge audit, its byte trace and
// interrupt ring, the card slots and their image bytes, and the port's card
// transactions, hand-off events, read summaries and data-area writes.
#include <cstring>
#include <memory>
#include <new>

#include "devices/memcard.h"
#include "devices/sio.h"
#include "devices/sio_diag.h"
#include "diag/debug_commands_machine.h"
#include "diag/debug_reply.h"
#include "platform/diag_text.h"

// The reply is built in two calls, since one formatted piece has a limited length. The first ends
// in a comma because the second continues the same object.
static void cmd_sio_state(int id, const char*) {
    std::string m;
    diag_text_append(&m,
                     "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\",\"pad_buttons\":\"0x%04X\","
                     "\"mc_probes\":%u,\"mc_acks\":%u,\"mc_cmds\":%u,\"mc_reads\":%u,\"mc_read_done\":%u,"
                     "\"mc_last_caller\":\"0x%08X\",",
                     sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons(),
                     sio_get_mc_probe_count(), sio_get_mc_ack_count(), sio_get_mc_cmd_count(), sio_get_mc_read_count(),
                     sio_get_mc_read_done(), sio_get_mc_last_caller());
    diag_text_append(&m,
                     "\"mc_aborts\":%u,\"mc_abort_state\":%u,\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%u,"
                     "\"tx_writes\":%u,\"tx_gated\":%u,\"last_ctrl_on_tx\":\"0x%04X\"",
                     sio_get_mc_abort_count(), sio_get_mc_abort_state(), sio_get_mc_abort_ctrl(), sio_get_mc_max_state(),
                     sio_get_tx_writes(), sio_get_tx_gated(), sio_get_last_ctrl_on_tx());
    debug_reply_members(id, m);
}

static void cmd_pace_state(int id, const char*) {
    // The port fills these 16 slots by position, and all of them are shown below. A change to the
    // order in sio_get_pace_state has to be matched here, as no name or type would reveal a
    // mismatch.
    uint64_t p[16];
    sio_get_pace_state(p);
    static const char* const k_owner[] = {"none", "card", "pad"};
    std::string m;
    // Slots 3 and 6 are remaining times that travel as unsigned words. They are cast back to
    // signed, so -1 shows as -1 and not as 18446744073709551615. Slot 7 indexes the owner names,
    // and a value of 3 or more shows as "unknown".
    diag_text_append(&m,
                     "\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%llu,\"shift_active\":%llu,"
                     "\"shift_remaining\":%lld,\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%lld,"
                     "\"bus_owner\":\"%s\",\"bus_byte_index\":%llu,",
                     p[0] ? "cycle_paced" : "access_legacy", debug_ull(p[1]), debug_ull(sio_get_timing_active()),
                     debug_ull(p[2]),
                     static_cast<long long>(p[3]), debug_ull(p[4]), debug_ull(p[5]), static_cast<long long>(p[6]),
                     p[7] < 3 ? k_owner[p[7]] : "unknown", debug_ull(p[8]));
    diag_text_append(&m,
                     "\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,\"tx_writes_dropped_cross_device\":%llu,"
                     "\"tx_buffer_promoted\":%llu,\"tx_buffer_promoted_during_card\":%llu,"
                     "\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu",
                     debug_ull(p[9]), debug_ull(p[10]), debug_ull(p[11]), debug_ull(p[12]), debug_ull(p[13]), debug_ull(p[14]), debug_ull(p[15]));
    debug_reply_members(id, m);
}

static void cmd_sio_burst_stats(int id, const char*) {
    uint8_t raw[80];
    sio_get_burst_stats(raw);
    uint64_t v[9];
    // Copies the first 72 of the 80 bytes, the nine counters shown below. memcpy is used because a
    // byte array need not be aligned for 64-bit reads.
    std::memcpy(v, raw, sizeof v);
    static const char* const k_reason[] = {"n/a", "idle", "mode_clear", "capped"};
    std::string m;
    // The last value is an index into k_reason. Values above 3 show as "n/a", the same text as 0,
    // so the two cannot be told apart in the reply.
    diag_text_append(&m,
                     "\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_idle\":%llu,\"break_mode_clear\":%llu,"
                     "\"break_capped\":%llu,\"fires_in_burst\":%llu,\"last_iters\":%llu,\"last_break_reason\":\"%s\"",
                     debug_ull(v[0]), debug_ull(v[1]), debug_ull(v[2]), debug_ull(v[3]), debug_ull(v[4]), debug_ull(v[5]), debug_ull(v[6]), debug_ull(v[7]),
                     v[8] <= 3 ? k_reason[v[8]] : "n/a");
    debug_reply_members(id, m);
}

static void cmd_sio_arm_audit(int id, const char*) {
    // Three groups of seven words, one after the other: card at 0 to 6, pad at 7 to 13, none at 14
    // to 20.
    uint32_t a[21];
    sio_get_card_arm_audit(a);
    static const char* const k_group[] = {"card", "pad", "none"};
    std::string m;
    diag_text_append(&m, "\"countdown_after_last_card\":%u,\"by_device\":{", sio_get_card_arm_countdown_after());
    for (int g = 0; g < 3; ++g) {
        // Points at the group's first word. For the pad, g is 1 and v[4], its last control value,
        // is a[11].
        const uint32_t* v = a + 7 * g;
        // The last three words hold 16-bit register values, so they are masked to fit the four hex
        // digits.
        diag_text_append(&m,
                         "%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                         "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                         g ? "," : "", k_group[g], v[0], v[1], v[2], v[3], v[4] & 0xFFFFu, v[5] & 0xFFFFu,
                         v[6] & 0xFFFFu);
    }
    m.push_back('}');
    debug_reply_members(id, m);
}

// Writes one trace record for both trace commands. The caller says whether it is the first, since
// a list that skips records cannot tell that from the loop index.
static void sio_trace_entry(std::string* m, const SioTraceEntry& e, bool first) {
    diag_text_append(m,
                     "%s{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%u,\"mc_post\":%u,\"dev_pre\":%u,"
                     "\"dev_post\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%u,\"irq_cd\":%u,\"in_exc\":%u,"
                     "\"ctr\":%u,\"sr\":\"0x%08X\",\"slot0\":%u,\"slot1\":%u}",
                     first ? "" : ",", e.seq, e.sent, e.reply, e.mc_before, e.mc_after, e.dev_before, e.dev_after,
                     e.ctrl, e.func, e.aborted, e.countdown, e.in_exception, e.guest_byte, e.sr, e.saved_states[0],
                     e.saved_states[1]);
}

static void cmd_sio_trace(int id, const char* req) {
    const SioTraceEntry* ring = nullptr;
    uint32_t head = 0;
    const uint64_t total = sio_get_trace(&ring, &head);
    uint64_t n = static_cast<uint64_t>(debug_arg_count(req, "count", 64, 1, SIO_TRACE_RING_SIZE));
    // Before the ring has filled, there are fewer records than slots; this keeps the listing to
    // slots that have been written.
    if (n > total) n = total;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"count\":%llu,\"entries\":[", debug_ull(total), debug_ull(n));
    // head is the slot after the newest record, so the walk starts n slots before it and ends at
    // the newest. If the ring had 8 slots, head 2 and n 3 would give slots 7, 0 and 1. Adding the
    // size first keeps the unsigned subtraction from going below zero. When the reply runs out of
    // room, the newest records are the ones left out.
    for (uint64_t i = 0; i < n && ring && debug_reply_has_room(m); ++i)
        sio_trace_entry(&m, ring[(head + SIO_TRACE_RING_SIZE - n + i) % SIO_TRACE_RING_SIZE], i == 0);
    m.push_back(']');
    debug_reply_members(id, m);
}

static void cmd_sio_trace_window(int id, const char* req) {
    const int64_t seq = json_get_int(req, "seq", -1);
    // Sequence numbers start at 0, so -1 can stand for a missing "seq"; an explicit negative
    // number gets the same error.
    if (seq < 0) return debug_server_send_error(id, "missing seq");
    const SioTraceEntry* ring = nullptr;
    const uint64_t total = sio_get_trace(&ring, nullptr);
    // The lowest sequence number still in the ring. If it had 8 slots and 20 records had been
    // made, that would be 12, and the window would be cut to 12 to 19.
    const uint64_t oldest = total > SIO_TRACE_RING_SIZE ? total - SIO_TRACE_RING_SIZE : 0;
    uint64_t lo = 0, hi = 0;
    debug_arg_window(req, seq, &lo, &hi);
    if (lo < oldest) lo = oldest;
    // With no records, total - 1 would wrap to the largest number, so the cut is skipped; the loop
    // below tests total as well and does not run.
    if (total && hi > total - 1) hi = total - 1;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"oldest\":%llu,\"seq\":%lld,\"entries\":[", debug_ull(total), debug_ull(oldest),
                     static_cast<long long>(seq));
    uint64_t emitted = 0;
    for (uint64_t s = lo; total && s <= hi && ring && debug_reply_has_room(m); ++s) {
        const SioTraceEntry& e = ring[s % SIO_TRACE_RING_SIZE];
        // Lists a slot only if it really holds the wanted record. The comparison is in 32 bits
        // because the record keeps its number in that width, while s goes on counting in 64.
        if (e.seq != static_cast<uint32_t>(s)) continue;
        sio_trace_entry(&m, e, emitted++ == 0);
    }
    // The list is passed on still open, with the number of records written, which can be less than
    // the window's width.
    debug_reply_list_end(id, &m, emitted);
}

// Source 1 is shown as the card and 2 as the pad. Any other number becomes "unknown", though "src"
// in a request can still filter on it.
static void sio_irq_entry(std::string* m, const SioIrqEntry& e, bool first) {
    const char* src = e.source == 1 ? "card" : e.source == 2 ? "pad" : "unknown";
    diag_text_append(m,
                     "%s{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                     "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                     "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                     first ? "" : ",", e.irq_seq, src, e.slot, e.delay, e.byte_seq, e.mc_state, e.active_device,
                     e.ctrl & 0xFFFFu, e.func, e.guest_byte, e.istat_before, e.istat_after);
}

static void cmd_sio_irq_dump(int id, const char* req) {
    const SioIrqEntry* ring = nullptr;
    uint32_t head = 0;
    const uint64_t total = sio_get_irq_ring(&ring, &head);
    uint64_t shown = static_cast<uint64_t>(debug_arg_count(req, "count", 64, 1, SIO_IRQ_RING_SIZE));
    if (shown > total) shown = total;
    // A negative "src" means no filter; otherwise it is the number kept in the record: 1 for card,
    // 2 for pad.
    const int src = json_get_int(req, "src", -1);
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"shown\":%llu,\"src_filter\":%d,\"entries\":[", debug_ull(total), debug_ull(shown), src);
    uint64_t emitted = 0;
    for (uint64_t i = 0; i < shown && ring && debug_reply_has_room(m); ++i) {
        const SioIrqEntry& e = ring[(head + SIO_IRQ_RING_SIZE - shown + i) % SIO_IRQ_RING_SIZE];
        // The filter works within the newest "shown" records. count=64 with src=1 therefore gives
        // the card interrupts among the last 64, not the last 64 card interrupts.
        if (src >= 0 && e.source != src) continue;
        sio_irq_entry(&m, e, emitted++ == 0);
    }
    debug_reply_list_end(id, &m, emitted);
}

// Looks interrupts up by the serial byte they belong to, not by their own number, so that they can
// be set beside the records of "sio_trace_window".
static void cmd_sio_irq_window(int id, const char* req) {
    const int64_t at = json_get_int(req, "byte_seq", -1);
    if (at < 0) return debug_server_send_error(id, "missing byte_seq");
    uint64_t lo = 0, hi = 0;
    debug_arg_window(req, at, &lo, &hi);
    const int src = json_get_int(req, "src", -1);
    const SioIrqEntry* ring = nullptr;
    uint32_t head = 0;
    const uint64_t total = sio_get_irq_ring(&ring, &head);
    // Unlike the dump, this goes through all the records the ring holds, because the place of a
    // given byte number in it is not known beforehand.
    const uint64_t available = total < SIO_IRQ_RING_SIZE ? total : uint64_t{SIO_IRQ_RING_SIZE};
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"available\":%llu,\"byte_seq\":%lld,\"src_filter\":%d,\"entries\":[", debug_ull(total),
                     debug_ull(available), static_cast<long long>(at), src);
    uint64_t emitted = 0;
    for (uint64_t i = 0; i < available && ring && debug_reply_has_room(m); ++i) {
        const SioIrqEntry& e = ring[(head + SIO_IRQ_RING_SIZE - available + i) % SIO_IRQ_RING_SIZE];
        // Both ends of the window are included. Interrupts with the same byte number are all
        // listed, oldest first.
        if (e.byte_seq < lo || e.byte_seq > hi || (src >= 0 && e.source != src)) continue;
        sio_irq_entry(&m, e, emitted++ == 0);
    }
    debug_reply_list_end(id, &m, emitted);
}

// ---- memory cards ----

static constexpr uint32_t k_card_bytes = 131072;

// Reports both slots even when one is empty. The path and magic start out as null and zeros, so a
// slot that fills in neither shows an empty path and "0000".
static void cmd_mc_status(int id, const char*) {
    std::string m;
    for (int slot = 0; slot < 2; ++slot) {
        const char* path = nullptr;
        uint8_t magic[2] = {0, 0};
        uint32_t present = 0, dirty = 0;
        memcard_debug_info(slot, &path, magic, &present, &dirty);
        std::string chars;
        for (uint8_t b : magic) {
            // Bytes outside printable ASCII become a question mark, to keep the reply readable.
            // The hex form beside it has the real values: 0x4D 0x43 shows as MC, while 0x00 0xFF
            // shows as two question marks and 00FF.
            if (b < 32 || b > 126) {
                chars.push_back('?');
            } else {
                // A quote or backslash would otherwise end or garble the JSON string.
                if (b == '"' || b == '\\') chars.push_back('\\');
                chars.push_back(static_cast<char>(b));
            }
        }
        diag_text_append(&m, "%s\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"", slot ? "," : "", slot,
                         debug_bool(present), debug_bool(dirty));
        // The path is added by itself, so its length does not count against the limit of a
        // formatted piece.
        m += debug_escaped(path ? path : "");
        diag_text_append(&m, "\",\"magic\":\"%s\",\"magic_hex\":\"%02X%02X\"}", chars.c_str(), magic[0], magic[1]);
    }
    debug_reply_members(id, m);
}

static void cmd_card_buffer_dump(int id, const char* req) {
    const int slot = json_get_int(req, "slot", 0);
    if (slot != 0 && slot != 1) return debug_server_send_error(id, "bad slot");
    const int offset = json_get_int(req, "offset", 0);
    // An offset equal to the card's size passes this test, but leaves no bytes to read and ends in
    // the error further down.
    if (offset < 0 || static_cast<uint32_t>(offset) > k_card_bytes) return debug_server_send_error(id, "bad offset");
    int64_t len = json_get_int(req, "len", 256);
    if (len < 1) return debug_server_send_error(id, "bad len");
    // Cuts the length at the end of the card: offset 131000 with length 256 leaves 131072 - 131000
    // = 72 bytes.
    if (len > k_card_bytes - static_cast<uint32_t>(offset)) len = k_card_bytes - static_cast<uint32_t>(offset);
    // Room for a whole card, on the heap and not on the stack. nothrow turns a failed allocation
    // into a null pointer, so the request gets an error reply instead of an exception.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[k_card_bytes]);
    if (!bytes) return debug_server_send_error(id, "alloc failed");
    const uint32_t copied =
        len > 0 ? memcard_debug_read_buffer(slot, static_cast<uint32_t>(offset), static_cast<uint32_t>(len), bytes.get())
                : 0;
    // The reply uses the number of bytes copied, not the number asked for. Zero covers an empty
    // slot, a failed read and an offset at the very end.
    if (copied == 0) return debug_server_send_error(id, "slot empty or read failed");
    std::string m;
    diag_text_append(&m, "\"slot\":%d,\"offset\":%d,\"len\":%u,\"hex\":\"", slot, offset, copied);
    debug_append_hex(&m, bytes.get(), copied, false);
    m.push_back('"');
    debug_reply_members(id, m);
}

static const char* handoff_kind_name(uint8_t kind) {
    static const char* const k_names[] = {"?",        "probe_abort",      "b7_set",
                                          "b7_clear", "tx",               "card_ack",
                                          "unstick",  "select_flush_ack", "ack_deferred_istat7",
                                          "nest_irq_pulse", "b7_hold"};
    // The table has eleven names, for kinds 0 to 10. A new kind needs its name at the matching
    // place and a higher bound here.
    return kind <= 10 ? k_names[kind] : "?";
}

static void cmd_card_handoff(int id, const char* req) {
    uint32_t head = 0, total = 0;
    const SioCardHandoff* ring = sio_get_card_handoff(&head, &total);
    // The ring's size is asked for at run time; it bounds "count" and is the modulus below. A
    // count of 0 is allowed and gives the totals with an empty list.
    const uint32_t cap = sio_card_handoff_cap();
    int64_t n = debug_arg_count(req, "count", 64, 0, cap);
    if (n > total) n = total;
    std::string m;
    diag_text_append(&m, "\"armed\":%d,\"total\":%u,\"count\":%lld,\"entries\":[", sio_card_handoff_armed(), total,
                     static_cast<long long>(n));
    for (int64_t i = 0; i < n && ring; ++i) {
        // The same walk as in the serial trace: n slots back from head, oldest first. n was cut to
        // the total above, so unwritten slots are not reached.
        const SioCardHandoff& e = ring[(head + cap - static_cast<uint32_t>(n) + static_cast<uint32_t>(i)) % cap];
        diag_text_append(&m,
                         "%s{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\","
                         "\"func\":\"0x%08X\",\"a6c10\":\"0x%08X\",\"b4e30\":\"0x%08X\",\"b4e38\":\"0x%08X\",\"cyc\":%llu}",
                         i ? "," : "", handoff_kind_name(e.kind), e.detail, e.imask, e.last_store_pc, e.func, e.word_a,
                         e.word_b, e.word_c, debug_ull(e.cycle));
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

static const char* txn_end_reason(uint8_t reason) {
    static const char* const k_names[] = {"open",        "success",       "abort_reselect", "abort_reset",
                                          "abort_slot", "abort_bad_cmd", "abort_other"};
    // Reason 0 is "open", for a transaction that has not ended. Values above 6 show as "unknown".
    return reason <= 6 ? k_names[reason] : "unknown";
}

static void txn_json(std::string* m, const SioCardTxn& t, bool live, bool first) {
    // A transaction can be longer than the bytes stored for it. "bytes" shows the full count,
    // while "tx" and "rx" stop at this limit, so a reader must not take their length for the
    // transaction's.
    const uint32_t kept = t.byte_count < SIO_TXN_BYTES_KEPT ? t.byte_count : uint32_t{SIO_TXN_BYTES_KEPT};
    diag_text_append(m,
                     "%s{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
                     "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
                     "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":",
                     first ? "" : ",", t.txn_seq, t.slot, t.cmd, static_cast<uint16_t>(t.sector), t.byte_count,
                     t.presence_acks, t.first_byte_seq, t.last_byte_seq, t.open_func, t.close_func,
                     txn_end_reason(t.close_reason), t.close_state, debug_bool(live));
    debug_append_bytes(m, t.sent, kept);
    *m += ",\"rx\":";
    debug_append_bytes(m, t.reply, kept);
    m->push_back('}');
}

// Lists closed transactions from the ring and then the one in progress, if there is one. "count"
// and "total_closed" refer to the closed ones, so the list can have one entry more than "count".
static void cmd_card_txn_dump(int id, const char* req) {
    const SioCardTxn* ring = nullptr;
    uint32_t head = 0, open = 0;
    const uint64_t closed = sio_get_card_txns(&ring, &head, &open);
    uint64_t n = static_cast<uint64_t>(debug_arg_count(req, "count", 16, 1, SIO_TXN_RING_SIZE));
    if (n > closed) n = closed;
    const int slot = json_get_int(req, "slot", -1);
    const SioCardTxn* live = sio_get_card_txn_live();
    std::string m;
    diag_text_append(&m, "\"total_closed\":%llu,\"open\":%s,\"slot_filter\":%d,\"count\":%llu,\"entries\":[", debug_ull(closed),
                     debug_bool(live != nullptr), slot, debug_ull(n));
    uint64_t emitted = 0;
    for (uint64_t i = 0; i < n && ring && debug_reply_has_room(m); ++i) {
        const SioCardTxn& t = ring[(head + SIO_TXN_RING_SIZE - n + i) % SIO_TXN_RING_SIZE];
        // As with the interrupts, the filter picks from the newest n and does not reach further
        // back to make up the number.
        if (slot >= 0 && t.slot != slot) continue;
        txn_json(&m, t, false, emitted++ == 0);
    }
    // The open transaction comes last because it is the newest. It passes the same slot filter and
    // is marked live.
    if (live && (slot < 0 || live->slot == slot)) txn_json(&m, *live, true, emitted++ == 0);
    debug_reply_list_end(id, &m, emitted);
}

static void cmd_card_read_summary(int id, const char*) {
    const CardReadSummaryEntry* entries = nullptr;
    uint32_t count = card_read_summary_get(&entries);
    // Keeps the loop inside the table, should the reported count be larger than its size.
    if (count > CARD_READ_SUMMARY_SIZE) count = CARD_READ_SUMMARY_SIZE;
    std::string m;
    diag_text_append(&m, "\"count\":%u,\"cap\":%u,\"entries\":[", count, CARD_READ_SUMMARY_SIZE);
    // The length is tested before an entry is added, so the last one may take the text past 15,871
    // characters. The entries are read from index 0 upwards, without the wrap-around of the rings.
    for (uint32_t i = 0; i < count && entries && m.size() <= 15871; ++i) {
        const CardReadSummaryEntry& e = entries[i];
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
                         "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
                         "\"data_peek\":\"",
                         i ? "," : "", debug_ull(e.seq), debug_ull(e.cycle), e.slot, e.cmd, e.sector, e.checksum, e.data_idx, e.func,
                         e.last_store_pc, e.dest);
        debug_append_hex(&m, e.first16, sizeof e.first16, true);
        m += "\"}";
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// Answers ok after the reset, which has no result to report.
static void cmd_card_read_summary_reset(int id, const char*) {
    card_read_summary_reset();
    debug_server_send_ok(id);
}

static void cmd_card_data_writes(int id, const char* req) {
    const CardDataWriteEntry* ring = nullptr;
    uint64_t total_seq = 0;
    uint32_t head = 0;
    const uint32_t avail = card_data_writes_get(&ring, &total_seq, &head);
    uint32_t n = static_cast<uint32_t>(debug_arg_count(req, "count", 256, 1, CARD_DATA_WRITES_SIZE));
    // "avail" is what the ring holds and "count" what this reply sets out to list; asking for 256
    // when 10 are held gives 10.
    if (n > avail) n = avail;
    std::string m;
    diag_text_append(&m, "\"total_seq\":%llu,\"avail\":%u,\"count\":%u,\"entries\":[", debug_ull(total_seq), avail, n);
    // Ends the list once the text has 65,024 characters. The walk runs from old to new, so a cut
    // loses the newest writes; a smaller "count" brings them back into view.
    for (uint32_t i = 0; i < n && ring && m.size() < 65024; ++i) {
        // Starts n slots before head and wraps around the end of the ring, as in the serial trace.
        const CardDataWriteEntry& e = ring[(head + CARD_DATA_WRITES_SIZE - n + i) % CARD_DATA_WRITES_SIZE];
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,"
                         "\"mc_state\":%u,\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                         i ? "," : "", debug_ull(e.seq), debug_ull(e.cycle), e.ram_offset, e.value, e.size, e.card_state, e.data_idx,
                         e.slot, e.last_store_pc, e.func);
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

static void cmd_card_data_writes_reset(int id, const char*) {
    card_data_writes_reset();
    debug_server_send_ok(id);
}

static const DebugCommand k_serial_commands[] = {
    {"sio_state", cmd_sio_state},
    {"mc_status", cmd_mc_status},
    {"card_buffer_dump", cmd_card_buffer_dump},
    {"sio_arm_audit", cmd_sio_arm_audit},
    {"sio_burst_stats", cmd_sio_burst_stats},
    {"pace_state", cmd_pace_state},
    {"sio_trace", cmd_sio_trace},
    {"sio_trace_window", cmd_sio_trace_window},
    {"card_txn_dump", cmd_card_txn_dump},
    {"card_read_summary", cmd_card_read_summary},
    {"card_read_summary_reset", cmd_card_read_summary_reset},
    {"card_data_writes", cmd_card_data_writes},
    {"card_data_writes_reset", cmd_card_data_writes_reset},
    {"sio_irq_dump", cmd_sio_irq_dump},
    {"sio_irq_window", cmd_sio_irq_window},
    {"card_handoff", cmd_card_handoff},
};

// Gives the table's length in entries; as it comes from the array itself, a new line in the table
// needs no change here.
const DebugCommand* debug_commands_serial(size_t* count) {
    *count = sizeof k_serial_commands / sizeof k_serial_commands[0];
    return k_serial_commands;
}
