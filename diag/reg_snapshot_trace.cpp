// Register-snapshot traces, their recorders and their commands.
#include "diag/reg_snapshot_trace.h"

#include <cstring>
#include <string>

#include "core/cpu_flags.h"
#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "core/trace_ring.h"
#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "diag/guest_peeks.h"
#include "diag/machine_probe.h"
#include "exec/psx_scheduler.h"
#include "platform/diag_text.h"

namespace {

// Taken at a function entry. The stk and obj names carry hex byte offsets: stk10 is the word at sp
// + 0x10, obj34 the byte at a0 + 0x34 widened to 32 bits. obj30_0 and obj30_1 are the two words
// obj30 points to. A record takes 208 bytes, so 2^20 of them come to 208 MiB.
struct CallFocusRecord {
    uint64_t seq;
    uint32_t func, ra, pc, frame, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3;
    uint32_t stk10, stk14, stk18, stk20, stk40;
    uint32_t obj, obj10, obj14, obj18, obj30, obj30_0, obj30_1, obj34, obj35, obj36, obj37, obj38, obj3c, obj40;
    uint32_t obj44, obj45, obj46, obj49, obj4a, obj50, obje0, obje3, obje4, obje5, obje6, obje8, obje9, objea;
};
// prev_s0 to prev_s3 are the values in the same thread's preceding record, so a register that
// changed between two entries shows within one record. task_ptr is the word at 0x108 and tcb the
// word it points to; the other task fields are words of that control block and stay 0 when tcb is
// 0.
struct SregTraceRecord {
    uint64_t seq;
    uint32_t tcb, func, ra, sp, s0, s1, s2, s3, s4, s5, s6, s7, prev_s0, prev_s1, prev_s2, prev_s3;
    uint32_t a0, a1, a2, a3, stk10, stk14, stk18, stk1c, stk20, stk28, stk40;
    uint32_t task_ptr, task_state, task_mode, task_submode, frame;
    uint8_t reason;
};
// Taken at a probed pc, not at a function entry. It adds the interrupt state: cop0 SR and EPC, the
// interrupt status and mask, and whether an exception was being handled.
struct ProbeTraceRecord {
    uint64_t seq;
    uint32_t pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask, frame;
    uint8_t in_exc;
};
// The callee-saved registers a thread's previous record saw.
struct SregLast {
    uint32_t tcb, s0, s1, s2, s3;
};

// Capacities are in records: 1,048,576, 262,144 and 65,536. k_probe_cap is also the upper limit
// that probe_trace passes for its count.
constexpr uint32_t k_call_focus_cap = 1u << 20, k_sreg_cap = 1u << 18, k_probe_cap = 1u << 16;
constexpr uint32_t k_sreg_last_slots = 32;
// The routines through which the game's threads give up the processor.
constexpr uint32_t k_yield_funcs[] = {0x800223E0u, 0x800171D4u, 0x8005B40Cu};
// Kernel word holding the address of the process control block, whose first
// word is the running thread's control block.
constexpr uint32_t k_pcb_pointer = 0x108;

// uint64_t is unsigned long on some hosts, while %llu takes unsigned long long; a variadic call
// does not convert it.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

static TraceRing<CallFocusRecord, k_call_focus_cap> s_call_focus;
static TraceRing<SregTraceRecord, k_sreg_cap> s_sreg_trace;
static TraceRing<ProbeTraceRecord, k_probe_cap> s_probe_trace;
// Must be cleared together with the sreg ring, or the first records after a clear would carry prev
// values from records that are gone.
static SregLast s_sreg_last[k_sreg_last_slots];
// Slots handed out so far, not wrapped: below 32 it is the number in use, and its remainder by 32
// is the slot to take next.
static uint32_t s_sreg_last_next = 0;
// Stays 0 until reg_snapshot_traces_start, so calls entered before that leave no record.
static int s_recording = 0;

// Recording is switched on last, after the rings and the per-thread values are empty. Calling it
// again drops what was recorded.
void reg_snapshot_traces_start() {
    trace_ring_wipe(s_call_focus);
    trace_ring_wipe(s_sreg_trace);
    trace_ring_wipe(s_probe_trace);
    std::memset(s_sreg_last, 0, sizeof s_sreg_last);
    s_sreg_last_next = 0;
    s_recording = 1;
}

// ---- recorders ----

// A guest word of RAM or the scratchpad; 0 elsewhere (no device is touched).
static uint32_t peek32(uint32_t address) {
    uint8_t b[4] = {};
    // A short read gives 0 as well, so a 0 in a record can mean either a zero word or an address
    // that could not be read.
    if (diag_guest_peek(address, 4, b) != 4) return 0;
    // Little-endian: bytes 78 56 34 12 give 0x12345678. The top byte is cast first because
    // shifting it as an int could reach the sign bit.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Treats the first argument as an object address without knowing that it is one. When a0 is a
// plain number, the fields hold whatever lies there, or 0.
static void fill_object(CallFocusRecord* r, uint32_t obj) {
    uint8_t o[0x100] = {};
    // All or nothing: an object whose 256 bytes cannot be read whole leaves its fields 0, so no
    // record mixes real bytes with a missing tail. r->obj still keeps the address.
    if (diag_guest_peek(obj, sizeof o, o) != sizeof o) std::memset(o, 0, sizeof o);
    auto w = [&o](uint32_t at) {
        return o[at] | (o[at + 1] << 8) | (o[at + 2] << 16) | (static_cast<uint32_t>(o[at + 3]) << 24);
    };
    r->obj = obj;
    r->obj10 = w(0x10), r->obj14 = w(0x14), r->obj18 = w(0x18), r->obj30 = w(0x30);
    // Address 0 is readable guest RAM, so a null pointer is not followed; its two words would
    // otherwise show low memory as if it belonged to the object.
    r->obj30_0 = r->obj30 ? peek32(r->obj30) : 0;
    r->obj30_1 = r->obj30 ? peek32(r->obj30 + 4) : 0;
    r->obj34 = o[0x34], r->obj35 = o[0x35], r->obj36 = o[0x36], r->obj37 = o[0x37], r->obj38 = o[0x38];
    r->obj3c = w(0x3C), r->obj40 = w(0x40);
    r->obj44 = o[0x44], r->obj45 = o[0x45], r->obj46 = o[0x46], r->obj49 = o[0x49], r->obj4a = o[0x4A];
    r->obj50 = w(0x50), r->obje0 = w(0xE0);
    r->obje3 = o[0xE3], r->obje4 = o[0xE4], r->obje5 = o[0xE5], r->obje6 = o[0xE6];
    r->obje8 = o[0xE8], r->obje9 = o[0xE9], r->objea = o[0xEA];
}

static void record_call_focus(const CPUState* cpu, uint32_t func) {
    const uint32_t* g = cpu->gpr;
    CallFocusRecord& r = trace_ring_push(s_call_focus);
    // The slot is filled in place and may still hold an older record, so it is cleared first.
    r = CallFocusRecord{};
    // The push has already counted this record, hence the - 1: the first one gets 0. The other two
    // recorders build a local record, read the total before the put, and so arrive at the same
    // numbering.
    r.seq = trace_ring_total(s_call_focus) - 1;
    r.func = func, r.ra = g[31], r.pc = cpu->pc, r.frame = static_cast<uint32_t>(s_frame_count);
    r.sp = g[29], r.v0 = g[2], r.v1 = g[3], r.a0 = g[4], r.a1 = g[5], r.a2 = g[6], r.a3 = g[7];
    r.t0 = g[8], r.t1 = g[9], r.s0 = g[16], r.s1 = g[17], r.s2 = g[18], r.s3 = g[19];
    // Offsets from the stack pointer at entry, before the function has made its own frame. By the
    // usual MIPS convention the fifth argument lies at 0x10 and the sixth at 0x14.
    r.stk10 = peek32(r.sp + 0x10), r.stk14 = peek32(r.sp + 0x14), r.stk18 = peek32(r.sp + 0x18);
    r.stk20 = peek32(r.sp + 0x20), r.stk40 = peek32(r.sp + 0x40);
    fill_object(&r, r.a0);
}

// The entry of a thread's previous values; a thread not seen yet takes a free
// slot, or the oldest one taken.
static SregLast* sreg_last_of(uint32_t tcb) {
    // Only slots handed out are searched. An unused one has tcb 0 and would pass for the entry of
    // records taken with no current thread.
    const uint32_t used = s_sreg_last_next < k_sreg_last_slots ? s_sreg_last_next : k_sreg_last_slots;
    for (uint32_t i = 0; i < used; ++i)
        if (s_sreg_last[i].tcb == tcb) return &s_sreg_last[i];
    // Once all 32 slots are taken the oldest goes first: the 33rd thread gets slot 32 % 32 = 0. A
    // thread that lost its slot counts as new when it comes back.
    SregLast* l = &s_sreg_last[s_sreg_last_next++ % k_sreg_last_slots];
    *l = SregLast{tcb, 0, 0, 0, 0};
    // The zeros remain as the prev values of this thread's first record, so there a change from 0
    // does not show that the register was ever 0.
    return l;
}

static void record_sreg(const CPUState* cpu, uint32_t func, uint32_t reason) {
    const uint32_t* g = cpu->gpr;
    SregTraceRecord r{};
    r.seq = trace_ring_total(s_sreg_trace);
    // Two steps lead to the running thread: the word at 0x108 gives the process control block, and
    // its first word gives the thread control block. A 0 at either step ends the walk, leaving tcb
    // 0.
    r.task_ptr = peek32(k_pcb_pointer);
    r.tcb = r.task_ptr ? peek32(r.task_ptr) : 0;
    if (r.tcb) {
        r.task_state = peek32(r.tcb);  // the block's status word
        r.task_mode = peek32(r.tcb + PSX_TCB_SR);
        r.task_submode = peek32(r.tcb + PSX_TCB_PC);
    }
    r.func = func, r.ra = g[31], r.sp = g[29];
    r.s0 = g[16], r.s1 = g[17], r.s2 = g[18], r.s3 = g[19], r.s4 = g[20], r.s5 = g[21], r.s6 = g[22], r.s7 = g[23];
    // The entry has to be read into prev before it is overwritten with the current values, which
    // the thread's next record will then see.
    SregLast* last = sreg_last_of(r.tcb);
    r.prev_s0 = last->s0, r.prev_s1 = last->s1, r.prev_s2 = last->s2, r.prev_s3 = last->s3;
    *last = SregLast{r.tcb, r.s0, r.s1, r.s2, r.s3};
    r.a0 = g[4], r.a1 = g[5], r.a2 = g[6], r.a3 = g[7];
    r.stk10 = peek32(r.sp + 0x10), r.stk14 = peek32(r.sp + 0x14), r.stk18 = peek32(r.sp + 0x18);
    r.stk1c = peek32(r.sp + 0x1C), r.stk20 = peek32(r.sp + 0x20), r.stk28 = peek32(r.sp + 0x28);
    r.stk40 = peek32(r.sp + 0x40);
    r.frame = static_cast<uint32_t>(s_frame_count);
    // Keeps the low 8 bits, so reasons from 256 up would be recorded as their remainder by 256.
    r.reason = static_cast<uint8_t>(reason);
    trace_ring_put(s_sreg_trace, r);
}

// The last entered function is noted even when nothing is recorded or cpu is null. Otherwise each
// call adds one record to the call focus ring and one to the sreg ring.
void debug_server_log_call_entry_cpu(CPUState* cpu, uint32_t func, uint32_t reason) {
    g_psx_last_fn_entry = func;
    if (!s_recording || !cpu) return;
    record_call_focus(cpu, func);
    record_sreg(cpu, func, reason);
}

// The function and the last store's pc come from the debug server's globals, not from cpu, so they
// are as current as those globals are when the probe is hit.
void debug_server_log_probe(const CPUState* cpu, uint32_t pc) {
    if (!s_recording || !cpu) return;
    const uint32_t* g = cpu->gpr;
    DiagMachineCounters c;
    diag_counters(&c);
    ProbeTraceRecord r{};
    r.seq = trace_ring_total(s_probe_trace);
    r.pc = pc, r.func = g_debug_current_func_addr, r.store_pc = g_debug_last_store_pc, r.byte_seq = c.sio_byte_seq;
    r.ra = g[31], r.sp = g[29], r.v0 = g[2], r.v1 = g[3], r.a0 = g[4], r.a1 = g[5], r.a2 = g[6], r.a3 = g[7];
    // Cop0 register 12 is the status register and 14 the exception pc.
    r.sr = cpu->cop0[12], r.epc = cpu->cop0[14], r.istat = diag_i_stat(), r.imask = diag_i_mask();
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.in_exc = c.in_exception ? 1 : 0;
    trace_ring_put(s_probe_trace, r);
}

// ---- commands ----

// The record of sequence seq when it is still held and its own seq agrees.
template <typename T, uint32_t N>
static const T* held(const TraceRing<T, N>& ring, uint64_t seq) {
    // The record's own number is compared as well, so a slot holding some other record is not
    // shown under this number. Callers take null as a gap and go on with the next one.
    const T* r = trace_ring_at(ring, seq);
    return r && r->seq == seq ? r : nullptr;
}

// A "number" argument: an unsigned 32-bit value in C notation.
// A number of at most 32 bits in C notation; one of more bits is refused, not cut.
static uint32_t arg_u32(const char* req, const char* key, uint32_t fallback) {
    // Left unset on purpose: v is read only when the argument was found and accepted, and the
    // fallback stands in otherwise.
    uint32_t v;
    return debug_arg_number(req, key, PSX_NUMBER_C, &v) ? v : fallback;
}

static uint32_t arg_hex(const char* req, const char* key, uint32_t fallback) {
    uint32_t v;
    return debug_arg_hex(req, key, &v) ? v : fallback;
}

// The caller passes true for the first entry, which leaves out the separating comma. The object
// stays open after the first append; the second one adds the obj fields and closes it.
static void append_call_focus(std::string* m, const CallFocusRecord& r, bool first) {
    diag_text_append(m,
                     "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,"
                     "\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                     "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\","
                     "\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\","
                     "\"stk18\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\"",
                     first ? "" : ",", ull(r.seq), r.func, r.ra, r.pc, r.frame, r.sp, r.v0, r.v1, r.a0, r.a1, r.a2,
                     r.a3, r.t0, r.t1, r.s0, r.s1, r.s2, r.s3, r.stk10, r.stk14, r.stk18, r.stk20, r.stk40);
    diag_text_append(m,
                     ",\"obj\":\"0x%08X\",\"obj10\":\"0x%08X\",\"obj14\":\"0x%08X\",\"obj18\":\"0x%08X\","
                     "\"obj30\":\"0x%08X\",\"obj30_0\":\"0x%08X\",\"obj30_1\":\"0x%08X\",\"obj34\":%u,\"obj35\":%u,"
                     "\"obj36\":%u,\"obj37\":%u,\"obj38\":%u,\"obj3c\":\"0x%08X\",\"obj40\":\"0x%08X\",\"obj44\":%u,"
                     "\"obj45\":%u,\"obj46\":%u,\"obj49\":%u,\"obj4a\":%u,\"obj50\":\"0x%08X\",\"obje0\":\"0x%08X\","
                     "\"obje3\":%u,\"obje4\":%u,\"obje5\":%u,\"obje6\":%u,\"obje8\":%u,\"obje9\":%u,\"objea\":%u}",
                     r.obj, r.obj10, r.obj14, r.obj18, r.obj30, r.obj30_0, r.obj30_1, r.obj34, r.obj35, r.obj36,
                     r.obj37, r.obj38, r.obj3c, r.obj40, r.obj44, r.obj45, r.obj46, r.obj49, r.obj4a, r.obj50,
                     r.obje0, r.obje3, r.obje4, r.obje5, r.obje6, r.obje8, r.obje9, r.objea);
}

// Lists records from the range lo up to but not including hi that pass the function and frame
// filters. Sequence numbers stay valid between requests, so a client can page by raising seq_lo,
// as long as the records are still held.
static void cmd_call_focus_dump(int id, const char* req) {
    const uint64_t total = trace_ring_total(s_call_focus), oldest = trace_ring_oldest(s_call_focus);
    uint64_t lo = oldest, hi = total;
    debug_arg_u64(req, "seq_lo", &lo);
    debug_arg_u64(req, "seq_hi", &hi);
    // Both ends are drawn into what the ring holds. With oldest 100 and total 500, a request for
    // 50 to 900 becomes 100 to 500. When lo ends up at or above hi, the list is empty.
    lo = lo < oldest ? oldest : lo > total ? total : lo;
    hi = hi < oldest ? oldest : hi > total ? total : hi;
    uint32_t func_lo = 0, func_hi = 0xFFFFFFFFu, func;
    // A single function becomes the range of one address, and func_lo and func_hi are then not
    // looked at.
    if (debug_arg_hex(req, "func", &func)) {
        func_lo = func, func_hi = func + 1;
    } else {
        func_lo = arg_hex(req, "func_lo", 0), func_hi = arg_hex(req, "func_hi", 0xFFFFFFFFu);
    }
    const uint32_t frame_lo = arg_u32(req, "frame_lo", 0), frame_hi = arg_u32(req, "frame_hi", 0xFFFFFFFFu);
    const uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 128, 1, 512));
    const bool newest = json_get_int(req, "newest", 0) != 0;
    // count must be at least 1, or this unsigned subtraction would wrap; 1 gives 256 and the
    // default of 128 gives 162,816. The loop tests the size before an entry is added, so the last
    // entry may pass the budget.
    const size_t budget = count * 1280 - 1024;
    std::string m;
    m.reserve(count * 1280 + 256);
    diag_text_append(&m,
                     "\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
                     "\"entries\":[",
                     ull(total), ull(trace_ring_held(s_call_focus)), ull(oldest), ull(lo), ull(hi));
    uint64_t emitted = 0;
    // Records that were filtered out do not use up count, so the walk goes on until enough match,
    // the range ends or the text is full.
    for (uint64_t i = 0; lo + i < hi && emitted < count && m.size() < budget; ++i) {
        // With lo 10 and hi 13, newest visits 12, 11, 10 and the other order 10, 11, 12. The loop
        // condition keeps hi - 1 - i from falling below lo.
        const CallFocusRecord* r = held(s_call_focus, newest ? hi - 1 - i : lo + i);
        // Both upper bounds are exclusive here: frame_hi 200 shows frames up to 199.
        if (!r || r->func < func_lo || r->func >= func_hi || r->frame < frame_lo || r->frame >= frame_hi) continue;
        append_call_focus(&m, *r, emitted++ == 0);
    }
    debug_reply_list_end(id, &m, emitted);
}

// Derives the bounds from the total alone. With capacity 1,048,576 and total 1,048,580 the oldest
// is 4 and the newest 1,048,579. An empty ring gives 0 for both, as one with a single record does,
// so total has to tell them apart.
static void ring_stats(std::string* m, uint64_t total, uint64_t capacity) {
    diag_text_append(m, "\"total\":%llu,\"capacity\":%llu,\"oldest_seq\":%llu,\"newest_seq\":%llu", ull(total),
                     ull(capacity), ull(total > capacity ? total - capacity : 0), ull(total ? total - 1 : 0));
}

static void cmd_call_focus_stats(int id, const char*) {
    std::string m;
    ring_stats(&m, trace_ring_total(s_call_focus), k_call_focus_cap);
    debug_reply_members(id, m);
}

// Recording goes on afterwards, and the sreg and probe rings keep their records.
static void cmd_call_focus_reset(int id, const char*) {
    trace_ring_wipe(s_call_focus);
    debug_server_send_ok(id);
}

static void append_sreg(std::string* m, const SregTraceRecord& r, bool first) {
    diag_text_append(m,
                     "%s{\"seq\":%llu,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\","
                     "\"s5\":\"0x%08X\",\"s6\":\"0x%08X\",\"s7\":\"0x%08X\",\"prev_s0\":\"0x%08X\","
                     "\"prev_s1\":\"0x%08X\",\"prev_s2\":\"0x%08X\",\"prev_s3\":\"0x%08X\",\"a0\":\"0x%08X\","
                     "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\","
                     "\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk28\":\"0x%08X\","
                     "\"stk40\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\","
                     "\"task_submode\":\"0x%08X\",\"frame\":%u,\"reason\":%u}",
                     first ? "" : ",", ull(r.seq), r.tcb, r.func, r.ra, r.sp, r.s0, r.s1, r.s2, r.s3, r.s4, r.s5, r.s6,
                     r.s7, r.prev_s0, r.prev_s1, r.prev_s2, r.prev_s3, r.a0, r.a1, r.a2, r.a3, r.stk10, r.stk14,
                     r.stk18, r.stk1c, r.stk20, r.stk28, r.stk40, r.task_ptr, r.task_state, r.task_mode,
                     r.task_submode, r.frame, r.reason);
}

// Ends without a comma, so the caller's next member has to begin with one.
static void sreg_head(std::string* m) {
    diag_text_append(m, "\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu", ull(trace_ring_total(s_sreg_trace)),
                     ull(trace_ring_held(s_sreg_trace)), ull(trace_ring_oldest(s_sreg_trace)));
}

static void cmd_sreg_trace_dump(int id, const char* req) {
    const uint64_t total = trace_ring_total(s_sreg_trace), oldest = trace_ring_oldest(s_sreg_trace);
    const uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 256, 1, 4096));
    const bool newest = json_get_int(req, "newest", 0) != 0;
    uint32_t tcb = 0;
    // Kept apart from the value, so that tcb 0 can be asked for: it selects the records taken
    // while no thread was found.
    const bool by_tcb = debug_arg_hex(req, "tcb", &tcb);
    const uint32_t func_lo = arg_hex(req, "func_lo", 0), func_hi = arg_hex(req, "func_hi", 0xFFFFFFFFu);
    const uint32_t frame_lo = arg_u32(req, "frame_lo", 0), frame_hi = arg_u32(req, "frame_hi", 0xFFFFFFFFu);
    // Decides where the walk starts, and lets an unfiltered dump skip the comparisons.
    const bool filter = by_tcb || func_lo || frame_lo || func_hi != 0xFFFFFFFFu || frame_hi != 0xFFFFFFFFu;
    uint64_t start = oldest, seq_lo;
    // A given seq_lo sets the start. Without it, an unfiltered dump begins count records before
    // the end: total 1000 and count 256 start at 744. A filtered one begins at the oldest record,
    // since its matches may lie anywhere. The test count < total keeps the subtraction from
    // wrapping.
    if (debug_arg_u64(req, "seq_lo", &seq_lo))
        start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
    else if (!filter && count < total)
        start = total - count < oldest ? oldest : total - count;
    // As in the call focus dump, count is at least 1, which leaves 256 bytes here.
    const size_t budget = count * 1024 - 768;
    std::string m;
    m.reserve(count * 1024 + 256);
    sreg_head(&m);
    m += ",\"entries\":[";
    uint64_t emitted = 0;
    for (uint64_t i = 0; start + i < total && emitted < count && m.size() < budget; ++i) {
        // start stays the lower limit in both directions; newest only turns the order round,
        // beginning at total - 1.
        const SregTraceRecord* r = held(s_sreg_trace, newest ? total - 1 - i : start + i);
        if (!r) continue;
        // func_hi is exclusive, but frame_hi is inclusive: with frame_hi 200, frame 200 is still
        // shown, which the call focus dump would leave out.
        if (filter && ((by_tcb && r->tcb != tcb) || r->func < func_lo || r->func >= func_hi || r->frame < frame_lo ||
                       r->frame > frame_hi))
            continue;
        append_sreg(&m, *r, emitted++ == 0);
    }
    debug_reply_list_end(id, &m, emitted);
}

// The whole address is compared, segment bits included: 0x000223E0 does not match 0x800223E0.
static bool is_yield_func(uint32_t func) {
    for (uint32_t f : k_yield_funcs)
        if (f == func) return true;
    return false;
}

// Searches for one record and replies with its neighbourhood, to show what led up to it. With the
// default arguments it looks for an entry to a yield routine at which s0 and s1 are both 0.
static void cmd_sreg_trace_find(int id, const char* req) {
    const uint64_t total = trace_ring_total(s_sreg_trace), oldest = trace_ring_oldest(s_sreg_trace);
    uint32_t tcb = 0;
    const bool by_tcb = debug_arg_hex(req, "tcb", &tcb);
    const uint32_t frame_lo = arg_u32(req, "frame_lo", 0), frame_hi = arg_u32(req, "frame_hi", 0xFFFFFFFFu);
    const bool zero = json_get_int(req, "zero", 1) != 0, yield_only = json_get_int(req, "yield_only", 1) != 0;
    const bool newest = json_get_int(req, "newest", 0) != 0;
    const uint64_t window = static_cast<uint64_t>(debug_arg_count(req, "window", 24, 0, 80));
    // The arguments are read first: a bad one is refused even when nothing is held.
    if (debug_args_refused()) return;
    if (!total) return debug_reply_members(id, "\"found\":false,\"total\":0,\"entries\":[]");
    const SregTraceRecord* match = nullptr;
    for (uint64_t i = 0; oldest + i < total && !match; ++i) {
        const SregTraceRecord* r = held(s_sreg_trace, newest ? total - 1 - i : oldest + i);
        if (!r || (by_tcb && r->tcb != tcb) || r->frame < frame_lo || r->frame > frame_hi) continue;
        // zero rejects a record when either register is set, so both must be 0 to match. With zero
        // and yield_only off, the first record in the thread and frame range matches.
        if ((yield_only && !is_yield_func(r->func)) || (zero && (r->s0 || r->s1))) continue;
        match = r;
    }
    std::string m;
    sreg_head(&m);
    if (!match) {
        m += ",\"found\":false,\"entries\":[]";
        return debug_reply_members(id, m);
    }
    const uint64_t at = match->seq;
    diag_text_append(&m, ",\"found\":true,\"match_seq\":%llu,\"match_frame\":%u,\"entries\":[", ull(at), match->frame);
    // The distances are compared before anything is subtracted, so neither end can wrap. With
    // oldest 100, total 200, a match at 110 and window 24, the list runs from 100 to 134, both
    // included.
    const uint64_t from = at - oldest > window ? at - window : oldest;
    const uint64_t to = total - 1 - at > window ? at + window : total - 1;
    // Room for the match and window records on either side: 31,232 bytes for a window of 24, and
    // 512 for a window of 0.
    const size_t budget = (2 * window + 1) * 640 - 128;
    bool first = true;
    for (uint64_t seq = from; seq <= to && m.size() < budget; ++seq) {
        const SregTraceRecord* r = held(s_sreg_trace, seq);
        // Only the thread filter applies to the neighbours. The window counts records of all
        // threads, so with tcb given fewer than window may appear on a side.
        if (!r || (by_tcb && r->tcb != tcb)) continue;
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"frame\":%u,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\","
                         "\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
                         "\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\","
                         "\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\","
                         "\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"reason\":%u}",
                         first ? "" : ",", ull(r->seq), r->frame, r->tcb, r->func, r->ra, r->sp, r->s0, r->s1, r->s2,
                         r->s3, r->prev_s0, r->prev_s1, r->stk10, r->stk14, r->stk18, r->stk1c, r->stk20, r->stk40,
                         r->task_state, r->task_mode, r->reason);
        first = false;
    }
    // Closes the list here, and the reply carries no count of entries, unlike the dump's.
    m.push_back(']');
    debug_reply_members(id, m);
}

static void cmd_sreg_trace_stats(int id, const char*) {
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"available\":%llu,\"capacity\":%u", ull(trace_ring_total(s_sreg_trace)),
                     ull(trace_ring_held(s_sreg_trace)), k_sreg_cap);
    debug_reply_members(id, m);
}

// Drops the per-thread values too, so the next record of each thread shows 0 in its prev fields,
// as after the start.
static void cmd_sreg_trace_clear(int id, const char*) {
    trace_ring_wipe(s_sreg_trace);
    std::memset(s_sreg_last, 0, sizeof s_sreg_last);
    s_sreg_last_next = 0;
    debug_server_send_ok(id);
}

static void cmd_probe_trace(int id, const char* req) {
    const uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 200, 0, k_probe_cap));
    std::string m;
    // Appends one record per call; the listing helper picks the records from the ring's tail and
    // says which comes first.
    debug_list_ring_tail(&m, s_probe_trace, count, [](std::string* out, const ProbeTraceRecord& r, bool first) {
        diag_text_append(out,
                         "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                         "\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
                         "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\","
                         "\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                         first ? "" : ",", ull(r.seq), r.pc, r.func, r.store_pc, r.byte_seq, r.ra, r.sp, r.v0, r.v1,
                         r.a0, r.a1, r.a2, r.a3, r.sr, r.epc, r.istat, r.imask, r.frame, r.in_exc);
    });
    debug_reply_members(id, m);
}

// Leaves the call focus and sreg rings as they are.
static void cmd_probe_clear(int id, const char*) {
    trace_ring_wipe(s_probe_trace);
    debug_server_send_ok(id);
}

// The names are what a client sends, so changing one breaks its scripts. The commands that list
// entries build long texts and go through debug_oom_guarded; a new listing command belongs there
// too.
static const DebugCommand k_reg_snapshot_trace_commands[] = {
    {"call_focus_dump", debug_oom_guarded<cmd_call_focus_dump>},
    {"call_focus_stats", cmd_call_focus_stats},
    {"call_focus_reset", cmd_call_focus_reset},
    {"sreg_trace_dump", debug_oom_guarded<cmd_sreg_trace_dump>},
    {"sreg_trace_find", debug_oom_guarded<cmd_sreg_trace_find>},
    {"sreg_trace_stats", cmd_sreg_trace_stats},
    {"sreg_trace_clear", cmd_sreg_trace_clear},
    {"probe_trace", debug_oom_guarded<cmd_probe_trace>},
    {"probe_clear", cmd_probe_clear},
};

// The table is static, so the pointer stays valid for the whole run, and the count follows the
// table when a row is added.
const DebugCommand* debug_commands_reg_snapshot(size_t* count) {
    *count = sizeof k_reg_snapshot_trace_commands / sizeof k_reg_snapshot_trace_commands[0];
    return k_reg_snapshot_trace_commands;
}
