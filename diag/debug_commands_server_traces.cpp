// Commands over the traces the server keeps itself: the parity and
// starvation rings, the BIOS-thread and exception-escape traces, the
// serial-port control-register and card-manager traces, and the snapshots of
// the guest's event control blocks. Also the forms of the serial-port and
// card traces this build does not keep, which answer empty.
#include <cstring>
#include <memory>
#include <new>

#include "diag/debug_reply.h"
#include "diag/debug_server.h"
#include "diag/debug_server_internal.h"
#include "diag/debug_thread_trace.h"
#include "diag/machine_probe.h"
#include "diag/parity_trace.h"
#include "diag/starvation_ring.h"
#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "platform/diag_text.h"

// ---- parity and starvation rings ----

static void cmd_parity_ctl(int id, const char* req) {
    // An absent "arm" goes through as -1 and an absent "reset" as 0, so an explicit "arm":0 stays
    // distinct from not naming it at all.
    debug_reply_members(id, parity_trace_ctl_reply(json_get_int(req, "reset", 0), json_get_int(req, "arm", -1)));
}

static void cmd_parity_dump(int id, const char* req) {
    std::string m;
    // The count falls back to the whole ring when the request gives none. The refusal test has to
    // follow this call and precede the dump, so that a refused argument ends the command before a
    // reply is built.
    const int64_t count = debug_arg_count(req, "count", k_parity_ring_size, 1, k_parity_ring_size);
    if (debug_args_refused()) return;
    // The reply is built in m and sent once it is complete, so a failed build can still answer
    // with a plain error instead of half a list.
    if (!parity_trace_dump_reply(&m, count, json_get_int(req, "transitions", 0)))
        return debug_server_send_error(id, "oom");
    debug_reply_members(id, m);
}

static void cmd_starv_ring(int id, const char* req) {
    std::string m;
    const int64_t count = debug_arg_count(req, "count", 128, 1, 2048);
    if (debug_args_refused()) return;
    // An absent "kind" is passed on as -1, which keeps kind 0 usable as a real selection.
    if (!starvation_ring_reply(&m, count, json_get_int(req, "kind", -1)))
        return debug_server_send_error(id, "oom");
    debug_reply_members(id, m);
}

// ---- BIOS-thread and exception-escape traces ----

static void thread_entry(std::string* m, const ThreadTraceRecord& r, bool first) {
    // One JSON object is written in four appends. The first three end with a comma and the last
    // closes the brace, so they can't be reordered or dropped alone. The comma between records is
    // written in front, which is why the caller must say whether this is the first one printed.
    // Arguments must stay in the order of the format's names, or values appear under the wrong
    // member.
    diag_text_append(m,
                     "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
                     "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"current_ptr\":\"0x%08X\","
                     "\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",",
                     first ? "" : ",", debug_ull(r.seq), r.kind, thread_kind_name(r.kind), r.current_tcb, r.target_tcb,
                     r.current_state, r.target_state, r.current_ptr, r.target_pc, r.func, r.store_pc);
    diag_text_append(m,
                     "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                     "\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
                     "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",",
                     r.ra, r.sp, r.a0, r.a1, r.a2, r.a3, r.s0, r.s1, r.s2, r.s3, r.sr, r.epc);
    diag_text_append(m,
                     "\"saved_a0\":\"0x%08X\",\"saved_a1\":\"0x%08X\",\"saved_a2\":\"0x%08X\",\"saved_a3\":\"0x%08X\","
                     "\"saved_s0\":\"0x%08X\",\"saved_s1\":\"0x%08X\",\"saved_s2\":\"0x%08X\",\"saved_s3\":\"0x%08X\","
                     "\"saved_sp\":\"0x%08X\",\"saved_ra\":\"0x%08X\",\"saved_pc\":\"0x%08X\",\"saved_sr\":\"0x%08X\",",
                     r.saved_a0, r.saved_a1, r.saved_a2, r.saved_a3, r.saved_s0, r.saved_s1, r.saved_s2, r.saved_s3,
                     r.saved_sp, r.saved_ra, r.saved_pc, r.saved_sr);
    diag_text_append(m,
                     "\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\","
                     "\"task_submode\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                     r.task_ptr, r.task_state, r.task_mode, r.task_submode, r.istat, r.imask, r.frame, r.in_exc);
}

// Picks a start sequence and a limit n, then walks the ring forwards or, with "newest", backwards.
// With total 5000 and 1000 held, oldest is 4000. A plain request for 200 starts at 4800,
// "seq_lo":100 is raised to 4000, and "seq_lo":4900 starts there with n cut to 100.
static void cmd_thread_trace(int id, const char* req) {
    const uint64_t total = trace_ring_total(g_thread_trace);
    const uint64_t available = trace_ring_held(g_thread_trace);
    const uint64_t oldest = total - available;
    uint64_t n = static_cast<uint64_t>(debug_arg_count(req, "count", 200, 0, 2048));
    // Clamping to what is held keeps total - n from wrapping below zero and from falling before
    // the oldest record.
    if (n > available) n = available;
    const int newest = json_get_int(req, "newest", 0);
    // The full frame range doubles as "no frame filter", so the results of the two frame lookups
    // below are not needed. The other values have no such neutral default and carry a has_ flag,
    // because 0 may be a value worth asking for.
    uint64_t seq_lo = 0, frame_lo = 0, frame_hi = 0xFFFFFFFFu, kind = 0, cur = 0, tgt = 0, tcb = 0;
    const bool has_seq_lo = debug_arg_u64(req, "seq_lo", &seq_lo);
    debug_arg_u64(req, "frame_lo", &frame_lo);
    debug_arg_u64(req, "frame_hi", &frame_hi);
    const bool has_kind = debug_arg_u64(req, "kind", &kind);
    const bool has_cur = debug_arg_u64(req, "current_tcb", &cur);
    const bool has_tgt = debug_arg_u64(req, "target_tcb", &tgt);
    const bool has_tcb = debug_arg_u64(req, "tcb", &tcb);
    uint64_t start = total - n;
    if (has_seq_lo) {
        start = seq_lo < oldest ? oldest : seq_lo;
        // A seq_lo beyond the end becomes an empty range. Without this clamp the unsigned total -
        // start on the next line would wrap to a huge count.
        if (start > total) start = total;
        if (n > total - start) n = total - start;
    }
    const bool filtered = has_kind || has_cur || has_tgt || has_tcb || frame_lo != 0 || frame_hi != 0xFFFFFFFFu;
    // With a filter, n limits the matches and not the records looked at. Matches may lie well
    // before the last n records, so the walk has to begin at the oldest one unless the request
    // fixed its own start.
    if (filtered && !has_seq_lo) start = oldest;
    // The conditions given are combined with "and". The exception is "tcb", which accepts a record
    // with that value on either side, current or target, while "current_tcb" and "target_tcb" test
    // one side each.
    auto passes = [&](const ThreadTraceRecord& r) {
        if (r.frame < frame_lo || r.frame > frame_hi) return false;
        if (has_kind && r.kind != kind) return false;
        if (has_cur && r.current_tcb != cur) return false;
        if (has_tgt && r.target_tcb != tgt) return false;
        return !has_tcb || r.current_tcb == tcb || r.target_tcb == tcb;
    };
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"available\":%llu,\"entries\":[", debug_ull(total), debug_ull(available));
    uint64_t emitted = 0;
    // A sequence the ring no longer returns, or one the filter rejects, is passed over without
    // counting. The separator depends on emitted and not on the position, so skipped records leave
    // no stray comma.
    auto visit = [&](uint64_t seq) {
        const ThreadTraceRecord* r = trace_ring_at(g_thread_trace, seq);
        if (!r || !passes(*r)) return;
        thread_entry(&m, *r, emitted == 0);
        ++emitted;
    };
    if (!newest) {
        // Three things end the walk: the end of the ring, n records printed, or a reply with no
        // more room. The list may therefore be shorter than asked, and "emitted" tells the client
        // how many it got.
        for (uint64_t s = start; s < total && emitted < n && debug_reply_has_room(m); ++s) visit(s);
    } else {
        // Here s is one past the record visited. This lets the unsigned counter stop at floor even
        // when floor is 0, where a loop testing s >= 0 would never end.
        const uint64_t floor = start > oldest ? start : oldest;
        for (uint64_t s = total; s > floor && emitted < n && debug_reply_has_room(m); --s) visit(s - 1);
    }
    // These members follow the list because emitted is not known until the walk is over.
    diag_text_append(&m, "],\"emitted\":%llu,\"oldest_seq\":%llu", debug_ull(emitted), debug_ull(oldest));
    debug_reply_members(id, m);
}

static void cmd_thread_trace_clear(int id, const char*) {
    trace_ring_wipe(g_thread_trace);
    debug_server_send_ok(id);
}

static void restore_entry(std::string* m, const RestoreTraceRecord& r, bool first) {
    diag_text_append(m,
                     "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                     "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",",
                     first ? "" : ",", debug_ull(r.seq), r.kind, restore_kind_name(r.kind), r.jmp, r.target, r.cpu_pc,
                     r.func,
                     r.store_pc, r.byte_seq, r.ra, r.sp);
    diag_text_append(m,
                     "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                     "\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
                     "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                     r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.s0, r.s1, r.sr, r.epc, r.istat, r.imask, r.frame, r.in_exc);
}

static void cmd_restore_trace(int id, const char* req) {
    std::string m;
    // The largest count accepted is the ring's own size, and restore_entry prints the records, as
    // it does for the window command below.
    debug_list_ring_tail(&m, g_restore_trace, debug_arg_count(req, "count", 200, 0, k_thread_trace_size),
                         restore_entry);
    debug_reply_members(id, m);
}

// Every held record of ring, oldest first, whose byte sequence lies in the
// request's window around "byte_seq"; "missing byte_seq" without one.
template <typename T, uint32_t N, typename F>
static void byte_window_reply(int id, const char* req, const TraceRing<T, N>& ring, F&& print) {
    // Absence is read as -1, so a negative "byte_seq" gets the same error as a missing one.
    // Position 0 is valid.
    const int64_t at = json_get_int(req, "byte_seq", -1);
    if (at < 0) return debug_server_send_error(id, "missing byte_seq");
    uint64_t lo = 0, hi = 0;
    debug_arg_window(req, at, &lo, &hi);
    const uint64_t total = trace_ring_total(ring);
    const uint64_t available = trace_ring_held(ring);
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"available\":%llu,\"byte_seq\":%lld,\"entries\":[", debug_ull(total),
                     debug_ull(available), static_cast<long long>(at));
    uint64_t emitted = 0;
    // All held records are examined and nothing stops at the first one past hi, so the result does
    // not depend on byte_seq rising from record to record. A full reply ends the scan early.
    for (uint64_t s = total - available; s < total && debug_reply_has_room(m); ++s) {
        const T& r = *trace_ring_at(ring, s);
        // Both ends of the window are inclusive: with lo 90 and hi 110, records at 90 and 110 are
        // printed.
        if (r.byte_seq < lo || r.byte_seq > hi) continue;
        // The post-increment yields the "first" flag from the old count and counts the record in
        // the same step.
        print(&m, r, emitted++ == 0);
    }
    debug_reply_list_end(id, &m, emitted);
}

static void cmd_restore_trace_window(int id, const char* req) {
    byte_window_reply(id, req, g_restore_trace, restore_entry);
}

static void cmd_restore_trace_clear(int id, const char*) {
    trace_ring_wipe(g_restore_trace);
    debug_server_send_ok(id);
}

// ---- serial-port control-register trace (no write hook records into it in this build) ----

struct SioCtrlRegRecord {
    uint64_t seq;
    // byte_seq must keep this name, since byte_window_reply reads it from whichever record type it
    // is given.
    uint32_t pc, func, value, byte_seq, cpu_pc, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask;
    uint8_t width, in_exc, ctr;
};
// With 8-byte alignment a record takes 80 bytes (8 + 17 * 4 + 3, padded), so 65536 of them come to
// 5 MiB. The capacity is repeated as the largest count in cmd_sio_ctrl_reg_trace and should change
// together with it.
static TraceRing<SioCtrlRegRecord, 65536> s_sio_ctrl_reg_trace;

static void sio_ctrl_entry(std::string* m, const SioCtrlRegRecord& r, bool first) {
    diag_text_append(m,
                     "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"value\":\"0x%08X\",\"byte_seq\":%u,"
                     "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",",
                     first ? "" : ",", debug_ull(r.seq), r.pc, r.func, r.value, r.byte_seq, r.cpu_pc, r.ra, r.sp,
                     r.v0, r.v1);
    // width, in_exc and ctr are single bytes, but they are promoted to int when passed as variable
    // arguments, so %u prints them as numbers.
    diag_text_append(m,
                     "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\","
                     "\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"width\":%u,\"in_exc\":%u,\"ctr\":%u}",
                     r.a0, r.a1, r.a2, r.a3, r.sr, r.epc, r.istat, r.imask, r.width, r.in_exc, r.ctr);
}

static void cmd_sio_ctrl_reg_trace(int id, const char* req) {
    std::string m;
    debug_list_ring_tail(&m, s_sio_ctrl_reg_trace, debug_arg_count(req, "count", 200, 0, 65536),
                         sio_ctrl_entry);
    debug_reply_members(id, m);
}

static void cmd_sio_ctrl_reg_window(int id, const char* req) {
    byte_window_reply(id, req, s_sio_ctrl_reg_trace, sio_ctrl_entry);
}

static void cmd_sio_ctrl_reg_clear(int id, const char*) {
    trace_ring_wipe(s_sio_ctrl_reg_trace);
    debug_server_send_ok(id);
}

// ---- traces without a store: the request forms stay, the answers are empty ----

static void cmd_sio_pc_trace(int id, const char*) { debug_reply_members(id, "\"total\":0,\"available\":0,\"entries\":[]"); }

// The request is still checked and its position echoed, so a client sees the same error and the
// same members as from a window command that has records.
static void cmd_sio_pc_window(int id, const char* req) {
    const int64_t at = json_get_int(req, "byte_seq", -1);
    if (at < 0) return debug_server_send_error(id, "missing byte_seq");
    std::string m;
    diag_text_append(&m, "\"total\":0,\"available\":0,\"byte_seq\":%lld,\"entries\":[],\"emitted\":0",
                     static_cast<long long>(at));
    debug_reply_members(id, m);
}

static void cmd_card_trace_dump(int id, const char* req) {
    // The lower bound of INT32_MIN lets a negative count through, and the reply echoes it. Nothing
    // is sized or looped by this value.
    const int64_t count = debug_arg_count(req, "count", 200, INT32_MIN, 65536);
    char text[32];
    // Only the presence of either address matters here. The text read into the buffer is
    // discarded, and || reduces the result to 0 or 1 for "filtered".
    const int filtered = json_get_str(req, "addr_lo", text, sizeof text) || json_get_str(req, "addr_hi", text, sizeof text);
    std::string m;
    diag_text_append(&m, "\"total\":0,\"count\":%lld,\"filtered\":%d,\"entries\":[]", static_cast<long long>(count),
                     filtered);
    debug_reply_members(id, m);
}

// ---- card-manager trace (nothing in this build records into it) ----

static constexpr int k_card_mgr_words = 24;
// Names and CardMgrRecord::words are paired by index, so a reordering must be made in both. The
// fixed bound rejects a surplus name at compile time, but a missing one would leave a null pointer
// to be printed with %s.
static const char* const k_card_mgr_word_names[k_card_mgr_words] = {
    "s9f20", "s9f24", "s9f28", "s9f2c", "s9f30", "s9f34", "s7258", "s725c", "s7264", "s74bc", "s7500", "s7504",
    "s7508", "s750c", "s7510", "s7514", "s7518", "s751c", "s7520", "s7528", "s752c", "s7558", "s7568", "s756c"};

struct CardMgrRecord {
    uint64_t seq;
    uint32_t src, rep, frame, func, pc, ra, a0, a1, a2, a3, v0, t0, t1;
    uint32_t words[k_card_mgr_words];
};
static TraceRing<CardMgrRecord, 65536> s_card_mgr_trace;

// Serves the trace in pages that end just before "before". With total 1000, oldest 0, "before":300
// and count 256, end is 300 and n is 256, giving records 44 to 299. Asking next with "before":44
// continues without overlap. "newest" reverses the order inside the page, not the choice of
// records.
static void cmd_card_mgr_trace(int id, const char* req) {
    const uint64_t total = trace_ring_total(s_card_mgr_trace);
    const uint64_t oldest = trace_ring_oldest(s_card_mgr_trace);
    const uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 256, 1, 65536));
    const int64_t before = json_get_int(req, "before", -1);
    // A negative or absent "before", or one at or past total, means the end of the trace.
    // "before":0 is honoured and yields an empty page.
    const uint64_t end = before >= 0 && static_cast<uint64_t>(before) < total ? static_cast<uint64_t>(before) : total;
    // A page that would end at or before the oldest held record is empty. The test also keeps the
    // unsigned subtraction from wrapping.
    const uint64_t span = end > oldest ? end - oldest : 0;
    const uint64_t n = count < span ? count : span;
    const int newest = json_get_int(req, "newest", 0);
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"oldest\":%llu,\"entries\":[", debug_ull(total), debug_ull(oldest));
    uint64_t emitted = 0;
    for (uint64_t i = 0; i < n && debug_reply_has_room(m); ++i) {
        const uint64_t seq = newest ? end - 1 - i : end - n + i;
        const CardMgrRecord* r = trace_ring_at(s_card_mgr_trace, seq);
        // The stored number is compared as well, so a slot that holds some other record is left
        // out instead of being shown under the wrong sequence.
        if (!r || r->seq != seq) continue;
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"src\":%u,\"rep\":%u,\"frame\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                         "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                         "\"v0\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\"",
                         emitted ? "," : "", debug_ull(r->seq), r->src, r->rep, r->frame, r->func, r->pc, r->ra, r->a0,
                         r->a1, r->a2, r->a3, r->v0, r->t0, r->t1);
        for (int w = 0; w < k_card_mgr_words; ++w)
            diag_text_append(&m, ",\"%s\":\"0x%08X\"", k_card_mgr_word_names[w], r->words[w]);
        m.push_back('}');
        ++emitted;
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

static void cmd_card_mgr_clear(int id, const char*) {
    trace_ring_wipe(s_card_mgr_trace);
    debug_server_send_ok(id);
}

// ---- the guest's event control blocks ----

static constexpr uint32_t k_evcb_max_entries = 32;
static constexpr uint32_t k_evcb_ring_size = 4096;

// With 8-byte alignment one snapshot takes 704 bytes (16 + 11 * 4 + 32 * 20, padded), so the ring
// of 4096 needs 2.75 MiB, which is allocated at run time.
struct EvcbSnapshot {
    uint64_t seq, fn_entry_seq;
    // A tag of 0 prints as "entry" and any other value as "exit". entry_count is the number of
    // blocks in the guest's table, unlike the reply member of the same name in the walk commands,
    // which is a running counter.
    uint32_t tag, evcb_base, evcb_total_bytes, entry_count, a0, a1, v0, counter_7514, flag_755A, flag_75C0, frame;
    uint32_t entries[k_evcb_max_entries][5];  // class, status, spec, mode, fhandler
};

static EvcbSnapshot* s_evcb_ring = nullptr;  // allocated at the server's start
static uint64_t s_evcb_ring_seq = 0, s_evcb_ring_entry_count = 0, s_evcb_ring_exit_count = 0,
                s_evcb_unwound_count = 0;
static int s_evcb_pending_active = 0;

// A failed allocation leaves the pointer null, which cmd_evcb_walk_dump reports as an error. A
// repeated call keeps the buffer and resets the counters. Old snapshots need no wiping then,
// because the dump never reaches past s_evcb_ring_seq.
void debug_server_evcb_ring_start() {
    if (!s_evcb_ring) s_evcb_ring = new (std::nothrow) EvcbSnapshot[k_evcb_ring_size]();
    s_evcb_ring_seq = s_evcb_ring_entry_count = s_evcb_ring_exit_count = s_evcb_unwound_count = 0;
    s_evcb_pending_active = 0;
}

// A failed read yields 0, so callers can't tell it from a byte that really is 0.
static uint32_t guest_byte(uint32_t address) {
    uint32_t v = 0;
    return diag_bus_read8(address, &v) ? v & 0xFFu : 0;
}

// Builds a little-endian word from single bytes, so the address need not be aligned: bytes 78 56
// 34 12 (hex) give 0x12345678. A byte that can't be read contributes zero bits while the others
// keep their values.
static uint32_t guest_word(uint32_t address) {
    return guest_byte(address) | guest_byte(address + 1) << 8 | guest_byte(address + 2) << 16 |
           guest_byte(address + 3) << 24;
}

static void evcb_take(EvcbSnapshot* s, const CPUState* cpu) {
    // Clearing first matters beyond tidiness: tag stays 0 and so prints as "entry", and table rows
    // that the loop below never reaches print as zeros instead of stack contents.
    std::memset(s, 0, sizeof *s);
    // All ones marks a snapshot without a position in the ring. cmd_evcb_snapshot prints it this
    // way, as 18446744073709551615.
    s->seq = s->fn_entry_seq = ~0ull;
    s->evcb_base = guest_word(0x120);
    s->evcb_total_bytes = guest_word(0x124);
    // By the MIPS register convention, numbers 4 and 5 are the first two arguments and 2 is the
    // return value.
    s->a0 = cpu->gpr[4];
    s->a1 = cpu->gpr[5];
    s->v0 = cpu->gpr[2];
    s->counter_7514 = guest_word(0x7514);
    s->flag_755A = guest_byte(0x755A);
    s->flag_75C0 = guest_word(0x75C0);
    s->frame = static_cast<uint32_t>(s_frame_count);
    // Blocks are 28 bytes long. 923 is the largest size that still divides to 32 (33 * 28 is 924),
    // so this equals the quotient capped at the array's 32 rows. A size of 448 gives 16, and a
    // trailing partial block is dropped.
    s->entry_count = s->evcb_total_bytes > 923 ? k_evcb_max_entries : s->evcb_total_bytes / 28;
    // Keeps the low 21 bits, an offset within 2 MiB, so that cached and uncached addresses of the
    // same memory agree: 0xA000E028 becomes 0xE028.
    const uint32_t base = s->evcb_base & 0x1FFFFFu;
    for (uint32_t i = 0; i < s->entry_count; ++i) {
        const uint32_t at = base + 28 * i;
        // Stops at the first block that would cross the 2 MiB end. entry_count is not lowered, so
        // the remaining rows are still listed, as zeros.
        if (at + 28 > 0x200000u) break;
        // Takes the first 20 bytes of the block. Its last two words are not captured.
        for (uint32_t w = 0; w < 5; ++w) s->entries[i][w] = guest_word(at + 4 * w);
    }
}

static void evcb_json(std::string* m, const EvcbSnapshot& s) {
    diag_text_append(m,
                     "{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\","
                     "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\","
                     "\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
                     debug_ull(s.seq), debug_ull(s.fn_entry_seq), s.tag ? "exit" : "entry", s.evcb_base,
                     s.evcb_total_bytes,
                     s.entry_count, s.a0, s.a1, s.v0, s.counter_7514, s.flag_755A, s.flag_75C0, s.frame);
    // The second bound keeps the index inside the array whatever count the record carries,
    // independently of the cap in evcb_take.
    for (uint32_t i = 0; i < s.entry_count && i < k_evcb_max_entries; ++i)
        diag_text_append(m,
                         "%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                         "\"fhandler\":\"0x%08X\"}",
                         i ? "," : "", i, s.entries[i][0], s.entries[i][1], s.entries[i][2], s.entries[i][3],
                         s.entries[i][4]);
    *m += "]}";
}

static void cmd_evcb_snapshot(int id, const char*) {
    // The registers come from the CPU state, so without one there is nothing to snapshot, even
    // though the guest table is read over the bus.
    const CPUState* cpu = debug_server_cpu();
    if (!cpu) return debug_server_send_error(id, "no cpu ptr");
    EvcbSnapshot s;
    evcb_take(&s, cpu);
    std::string m = "\"snapshot\":";
    evcb_json(&m, s);
    debug_reply_members(id, m);
}

static void cmd_evcb_walk_dump(int id, const char* req) {
    if (!s_evcb_ring) return debug_server_send_error(id, "evcb ring not allocated");
    // The sequence counts on past the ring's size, so the number held is the smaller of the two.
    const uint64_t held = s_evcb_ring_seq < k_evcb_ring_size ? s_evcb_ring_seq : k_evcb_ring_size;
    const uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 8, 1, k_evcb_ring_size));
    const uint64_t shown = held < count ? held : count;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"shown\":%llu,\"snapshots\":[",
                     debug_ull(s_evcb_ring_seq), debug_ull(s_evcb_ring_entry_count),
                     debug_ull(s_evcb_ring_exit_count), debug_ull(shown));
    for (uint64_t i = 0; i < shown; ++i) {
        if (i) m.push_back(',');
        // Oldest of the shown snapshots first. With a sequence of 5000 and 8 shown, this reads
        // numbers 4992 to 4999, which sit in slots 896 to 903.
        evcb_json(&m, s_evcb_ring[(s_evcb_ring_seq - shown + i) % k_evcb_ring_size]);
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// Reads counters and constants alone, so it answers even when the ring could not be allocated.
// "ring_cap" is the configured size and does not show that the buffer exists.
static void cmd_evcb_walk_stats(int id, const char*) {
    std::string m;
    diag_text_append(&m,
                     "\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"unwound_count\":%llu,"
                     "\"pending_active\":%d,\"ring_cap\":%u,\"max_entries\":%u",
                     debug_ull(s_evcb_ring_seq), debug_ull(s_evcb_ring_entry_count), debug_ull(s_evcb_ring_exit_count),
                     debug_ull(s_evcb_unwound_count), s_evcb_pending_active, k_evcb_ring_size, k_evcb_max_entries);
    debug_reply_members(id, m);
}

// The handlers are static and are reached through this table, so a new one needs a row here.
// "chain_trace" and "sio_pc_trace" are two names for the same handler.
static const DebugCommand k_server_traces_commands[] = {
    {"starv_ring", cmd_starv_ring},
    {"parity_dump", cmd_parity_dump},
    {"parity_ctl", cmd_parity_ctl},
    {"chain_trace", cmd_sio_pc_trace},
    {"sio_pc_trace", cmd_sio_pc_trace},
    {"sio_pc_window", cmd_sio_pc_window},
    {"sio_ctrl_reg_trace", cmd_sio_ctrl_reg_trace},
    {"sio_ctrl_reg_window", cmd_sio_ctrl_reg_window},
    {"sio_ctrl_reg_clear", cmd_sio_ctrl_reg_clear},
    {"restore_trace", cmd_restore_trace},
    {"restore_trace_window", cmd_restore_trace_window},
    {"restore_trace_clear", cmd_restore_trace_clear},
    {"thread_trace", cmd_thread_trace},
    {"thread_trace_clear", cmd_thread_trace_clear},
    {"card_trace_dump", cmd_card_trace_dump},
    {"evcb_snapshot", cmd_evcb_snapshot},
    {"evcb_walk_dump", cmd_evcb_walk_dump},
    {"evcb_walk_stats", cmd_evcb_walk_stats},
    {"card_mgr_trace", cmd_card_mgr_trace},
    {"card_mgr_clear", cmd_card_mgr_clear},
};

const DebugCommand* debug_commands_server_traces(size_t* count) {
    *count = sizeof k_server_traces_commands / sizeof k_server_traces_commands[0];
    return k_server_traces_commands;
}
