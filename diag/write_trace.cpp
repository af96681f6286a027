// Write-trace stores, their recorder and their commands.
#include "diag/write_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu_flags.h"
#include "core/cpu_state.h"
#include "core/diag_hooks.h"
#include "core/dma.h"
#include "core/frame_counters.h"
#include "diag/debug_reply.h"
#include "diag/debug_server_internal.h"
#include "diag/freeze_dump.h"
#include "diag/guest_peeks.h"
#include "diag/trace_ranges.h"
#include "platform/diag_text.h"

namespace {

// One store inside the armed ranges, used by the main ring and the boot store alike. The register
// fields stay 0 when no CPU state is set, w is the width of the store in bytes, and dma_ch is -1
// for a store outside a DMA transfer.
struct WriteTraceRecord {
    uint64_t seq;
    uint32_t addr, old, value, ra, func, pc, cpu_pc, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3, s4, s5, frame;
    uint8_t w;
    int8_t dma_ch;
};
// Carries no old value and, of the registers, only ra. Questions about the other registers need
// the main ring, which covers just the armed ranges.
struct WriteAllRecord {
    uint64_t seq;
    uint32_t addr, value, pc, ra, frame;
    uint8_t w;
};
// A store that changed the value in memory. stk20 and stk40 are the guest stack words at sp + 0x20
// and sp + 0x40 when it was recorded, or 0 without a CPU state.
struct WriteTransRecord {
    uint64_t seq;
    uint32_t addr, old, value, pc, func, ra, sp, s0, s1, s2, s3, stk20, stk40, frame;
    uint8_t w;
};

// The ring capacities must stay powers of two, because slots are found with & (capacity - 1): in
// the main ring 262,143 + 1 = 262,144 masks to slot 0. The boot store is filled from the front
// without wrapping and does not depend on this.
constexpr uint32_t k_main_cap = 262144, k_boot_cap = 262144, k_all_cap = 4194304, k_trans_cap = 1048576;
constexpr int k_max_ranges = 64;

}  // namespace

// Entries 0 to s_wtrace_range_count - 1 are armed, without gaps, and the slot number in commands
// is the index here. This one list decides for the main ring, the boot store and the transition
// ring.
static TraceRange s_wtrace_ranges[k_max_ranges];
static int32_t s_wtrace_range_count = 0;
static WriteTraceRecord* s_wtrace = nullptr;
// The slot the next record goes to. Readers work out the oldest record from it and s_wtrace_seq,
// so the two must be reset together.
static uint32_t s_wtrace_head = 0;
static uint64_t s_wtrace_seq = 0;
// Filled from slot 0 until it is full and then left alone, so it keeps the first stores in the
// armed ranges since the start or the last wtrace_boot_reset, where the main ring keeps the
// newest.
static WriteTraceRecord* s_wtrace_boot = nullptr;
static uint32_t s_wtrace_boot_count = 0;
static uint64_t s_wtrace_boot_total = 0;
static int32_t s_wtrace_boot_range_count = 0;
static WriteAllRecord* s_wtrace_all = nullptr;
static uint32_t s_wtrace_all_head = 0;
static uint64_t s_wtrace_all_seq = 0;
// This ring has no head: the slot of a record is its sequence number & (k_trans_cap - 1), so
// number 1,048,576 lands in slot 0 again.
static WriteTransRecord* s_wtrace_trans = nullptr;
static uint64_t s_wtrace_trans_seq = 0;
static int32_t s_wtrace_trans_range_count = 0;

// Half-open guest physical ranges: {0x7514, 0x7518} covers the four bytes 0x7514 to 0x7517.
static const TraceRange k_default_ranges[] = {
    {0x00079EB0, 0x00079EC0}, {0x00079DF0, 0x00079E04}, {0x0000E044, 0x0000E054}, {0x00066940, 0x00066954},
    {0x001B6810, 0x001B6830}, {0x00007514, 0x00007518}, {0x00007528, 0x00007530}, {0x0000755A, 0x0000755C},
    {0x00007520, 0x00007524}, {0x000074A4, 0x000074A8}, {0x000075C0, 0x000075C8}, {0x000074B8, 0x000074C0},
    {0x000072F0, 0x000072F4}, {0x0000B9D0, 0x0000B9F0}, {0x00066BC0, 0x00066BD0}, {0x00097420, 0x00097430},
    {0x000B4E2C, 0x000B4E40}, {0x000B4E50, 0x000B4E68}, {0x000B4ECC, 0x000B4ED4}, {0x000E3880, 0x000E3888},
    {0x0013AF50, 0x0013AF60}, {0x00007260, 0x00007270},
};

// Declared ahead because write_trace_start registers both writers with the freeze dump.
static void freeze_section_wtrace_all(DumpOut* f, uint32_t cap);
static void freeze_section_wtrace(DumpOut* f, uint32_t cap);

// A fresh store comes zeroed; one kept from an earlier start is emptied in place.
template <typename T>
static bool alloc_store(T** store, uint32_t capacity) {
    if (*store) {
        std::memset(*store, 0, sizeof(T) * capacity);
        return true;
    }
    *store = static_cast<T*>(std::calloc(capacity, sizeof(T)));
    return *store != nullptr;
}

// Gets or empties the four stores, sets the counters back, restores the default ranges and
// registers the freeze-dump sections. When an allocation fails it returns false before the final
// psx_trace_writes_set(1); the stores already obtained are kept and reused by the next call.
bool write_trace_start() {
    // Off before anything is touched and on again as the last step, so that recording does not
    // meet stores, counters or ranges that are half set up.
    psx_trace_writes_set(0);
    if (!alloc_store(&s_wtrace, k_main_cap) || !alloc_store(&s_wtrace_boot, k_boot_cap) ||
        !alloc_store(&s_wtrace_all, k_all_cap) || !alloc_store(&s_wtrace_trans, k_trans_cap))
        return false;
    s_wtrace_head = s_wtrace_all_head = 0;
    s_wtrace_seq = s_wtrace_boot_total = s_wtrace_all_seq = s_wtrace_trans_seq = 0;
    s_wtrace_boot_count = 0;
    s_wtrace_boot_range_count = s_wtrace_trans_range_count = 1;
    // Ranges armed by command before this start are dropped. The 22 defaults leave 42 of the 64
    // slots for wtrace_arm.
    s_wtrace_range_count = static_cast<int32_t>(sizeof k_default_ranges / sizeof k_default_ranges[0]);
    std::memcpy(s_wtrace_ranges, k_default_ranges, sizeof k_default_ranges);
    freeze_dump_set_section_writer("wtrace_all", freeze_section_wtrace_all);
    freeze_dump_set_section_writer("wtrace", freeze_section_wtrace);
    psx_trace_writes_set(1);
    return true;
}

// ---- recorder ----

static bool in_main_ranges(uint32_t address, uint32_t width) {
    // A store counts when any of its bytes falls into a range, not just its first. For the range
    // 0x755A to 0x755C, a word store at 0x7558 ends at 0x755C and matches, while a halfword store
    // there ends at 0x755A and does not.
    for (int32_t i = 0; i < s_wtrace_range_count; ++i)
        if (address < s_wtrace_ranges[i].hi && address + width > s_wtrace_ranges[i].lo) return true;
    return false;
}

static uint32_t peek_word(uint32_t address) {
    // Zeroed first, so bytes the peek does not fill count as 0.
    uint8_t b[4] = {};
    diag_guest_peek(address, 4, b);
    // Guest words are little-endian: the bytes 78 56 34 12 give 0x12345678. The top byte is
    // widened to unsigned before the shift, because a value of 0x80 or more shifted by 24 does not
    // fit an int.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Collects everything except the sequence number, which the main ring and the boot store each fill
// in from their own counter.
static WriteTraceRecord full_record(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width) {
    WriteTraceRecord r{};
    r.addr = address;
    r.old = old_value;
    r.value = new_value;
    r.func = g_psx_last_fn_entry;
    r.pc = g_debug_last_store_pc;
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.w = static_cast<uint8_t>(width);
    // The channel is taken only while a DMA transfer is executing; at depth 0 the record gets -1
    // instead of whatever channel the global still names.
    r.dma_ch = g_dma_exec_depth > 0 ? static_cast<int8_t>(g_dma_cur_ch) : -1;
    if (const CPUState* c = debug_cpu_ptr) {
        // The indexes are MIPS register numbers: 2 and 3 are v0 and v1, 4 to 7 a0 to a3, 8 and 9
        // t0 and t1, 16 to 21 s0 to s5, 29 sp and 31 ra.
        const uint32_t* g = c->gpr;
        r.ra = g[31], r.cpu_pc = c->pc, r.sp = g[29], r.v0 = g[2], r.v1 = g[3];
        r.a0 = g[4], r.a1 = g[5], r.a2 = g[6], r.a3 = g[7], r.t0 = g[8], r.t1 = g[9];
        r.s0 = g[16], r.s1 = g[17], r.s2 = g[18], r.s3 = g[19], r.s4 = g[20], r.s5 = g[21];
    }
    return r;
}

// Every store goes to the all-writes ring; stores inside the armed ranges to
// the main ring and the boot store, and those that change the value also to
// the transition ring.
void write_trace_record(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width) {
    // Until write_trace_start has run there is nowhere to record. The main ring and the boot store
    // are allocated ahead of this one, so the test covers them too.
    if (!s_wtrace_all) return;
    uint32_t ra = debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0;
    // Written before the range test, so this ring goes on recording even when no range is armed.
    s_wtrace_all[s_wtrace_all_head] = WriteAllRecord{s_wtrace_all_seq++, address, new_value, g_debug_last_store_pc,
                                                     ra, static_cast<uint32_t>(s_frame_count),
                                                     static_cast<uint8_t>(width)};
    s_wtrace_all_head = (s_wtrace_all_head + 1) & (k_all_cap - 1);
    if (!in_main_ranges(address, width)) return;
    WriteTraceRecord r = full_record(address, old_value, new_value, width);
    r.seq = s_wtrace_seq++;
    s_wtrace[s_wtrace_head] = r;
    s_wtrace_head = (s_wtrace_head + 1) & (k_main_cap - 1);
    // Once full, the boot store takes nothing more while its total counts on: after 300,000 stores
    // in range the total is 300,000 with 262,144 stored, so 37,856 were counted but not kept.
    if (s_wtrace_boot_count < k_boot_cap) {
        // The boot store numbers its records itself, since the main ring can be reset on its own.
        // While there is room the total equals the stored count, so seq is also the index in the
        // store.
        r.seq = s_wtrace_boot_total;
        s_wtrace_boot[s_wtrace_boot_count++] = r;
    }
    ++s_wtrace_boot_total;
    // Writing the value that is already there is no transition; such a store stays visible in the
    // other three stores.
    if (old_value == new_value) return;
    WriteTransRecord t{s_wtrace_trans_seq, address, old_value, new_value, r.pc, r.func, r.ra, r.sp,
                       r.s0, r.s1, r.s2, r.s3, 0, 0, r.frame, r.w};
    // Without a CPU state r.sp is 0, and the words would come from addresses 0x20 and 0x40 instead
    // of a stack.
    if (debug_cpu_ptr) t.stk20 = peek_word(r.sp + 0x20), t.stk40 = peek_word(r.sp + 0x40);
    s_wtrace_trans[s_wtrace_trans_seq & (k_trans_cap - 1)] = t;
    ++s_wtrace_trans_seq;
}

// ---- freeze-dump sections ----

// The newest min(total, capacity, cap) records of a ring whose next slot is
// head, oldest first.
template <typename T, typename F>
static void write_ring_section(DumpOut* f, const T* ring, uint64_t total, uint32_t head, uint32_t capacity,
                               uint32_t cap, F&& print) {
    if (!f) return;
    dump_out_char(f, '[');
    // total goes on growing after the ring has wrapped, so it is cut to what the ring can hold and
    // then to the caller's cap.
    uint64_t n = total < capacity ? total : capacity;
    if (n > cap) n = cap;
    // The n newest records end just before head: with head 3 and n 2 the slots are 1 and 2. Adding
    // capacity keeps the sum from dropping below zero when head is smaller than n. A ring that was
    // not allocated prints as an empty list.
    for (uint64_t i = 0; ring && i < n; ++i)
        print(f, ring[(head + capacity - n + i) & (capacity - 1)], i == 0);
    dump_out_char(f, ']');
}

static void freeze_section_wtrace_all(DumpOut* f, uint32_t cap) {
    write_ring_section(f, s_wtrace_all, s_wtrace_all_seq, s_wtrace_all_head, k_all_cap, cap,
                       [](DumpOut* out, const WriteAllRecord& r, bool first) {
                           dump_out_printf(out,
                                        "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\","
                                        "\"ra\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                                        first ? "" : ",", static_cast<unsigned long long>(r.seq), r.addr, r.value,
                                        r.pc, r.ra, r.frame, r.w);
                       });
}

// Leaves out s0 to s5 and dma_ch, although the records hold them; wtrace_dump prints those as
// well.
static void freeze_section_wtrace(DumpOut* f, uint32_t cap) {
    write_ring_section(f, s_wtrace, s_wtrace_seq, s_wtrace_head, k_main_cap, cap,
                       [](DumpOut* out, const WriteTraceRecord& r, bool first) {
                           dump_out_printf(out,
                                        "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\","
                                        "\"ra\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                                        "\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
                                        "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                                        "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
                                        "\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                                        first ? "" : ",", static_cast<unsigned long long>(r.seq), r.addr, r.old,
                                        r.value, r.ra, r.func, r.pc, r.cpu_pc, r.sp, r.v0, r.v1, r.a0, r.a1, r.a2,
                                        r.a3, r.t0, r.t1, r.frame, r.w);
                       });
}

// ---- commands ----

// A hex argument reduced to 29 bits.
static int arg_phys(const char* req, const char* key, uint32_t* out) {
    // The mask makes the MIPS cached and uncached views of an address equal: 0x80007514 and
    // 0xA0007514 both become 0x00007514. When the argument is not read the mask is skipped, so the
    // 0xFFFFFFFF default of addr_filter is not cut down.
    if (!debug_arg_hex(req, key, out)) return 0;
    *out &= 0x1FFFFFFFu;
    return 1;
}

// Gives the window lo <= addr < hi, with both bounds optional. Dumps compare it with the start
// address of a record only: the word store at 0x7558 that was recorded for the range at 0x755A is
// not listed when addr_lo is 0x755A.
static void addr_filter(const char* req, uint32_t* lo, uint32_t* hi) {
    *lo = 0, *hi = 0xFFFFFFFFu;
    arg_phys(req, "addr_lo", lo);
    arg_phys(req, "addr_hi", hi);
}

// The sequence numbers still held follow from the total alone. With capacity 262,144 and total
// 262,150 the oldest is 6 and the newest 262,149. An empty store reports 0 for both, so total is
// what tells it from a store with one record.
static void stats_members(std::string* m, uint64_t total, uint64_t capacity) {
    diag_text_append(m, "\"total\":%llu,\"capacity\":%llu,\"oldest_seq\":%llu,\"newest_seq\":%llu", debug_ull(total),
                     debug_ull(capacity), debug_ull(total >= capacity ? total - capacity : 0),
                     debug_ull(total ? total - 1 : 0));
}

// Appends a range and replies with its slot, the number wtrace_disarm takes. Overlapping or
// repeated ranges get slots of their own, yet a store is recorded once, because in_main_ranges
// stops at the first match.
static void cmd_wtrace_arm(int id, const char* req) {
    uint32_t lo, hi;
    if (!arg_phys(req, "lo", &lo)) return debug_server_send_error(id, "missing lo");
    if (!arg_phys(req, "hi", &hi)) return debug_server_send_error(id, "missing hi");
    if (s_wtrace_range_count >= k_max_ranges) return debug_server_send_error(id, "max ranges reached");
    int slot = s_wtrace_range_count++;
    s_wtrace_ranges[slot] = TraceRange{lo, hi};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

static void cmd_wtrace_disarm(int id, const char* req) {
    // A request without a slot gets -1 and is refused like a number out of range.
    int slot = json_get_int(req, "slot", -1);
    if (slot < 0 || slot >= s_wtrace_range_count) return debug_server_send_error(id, "invalid slot");
    // Closes the gap, so later ranges move down: after slot 0 of three is removed, the former
    // slots 1 and 2 are 0 and 1. Slot numbers a client has noted must be read again with
    // wtrace_ranges. For the last slot the size is 0 and nothing moves.
    std::memmove(&s_wtrace_ranges[slot], &s_wtrace_ranges[slot + 1],
                 sizeof(TraceRange) * static_cast<size_t>(s_wtrace_range_count - slot - 1));
    --s_wtrace_range_count;
    debug_server_send_ok(id);
}

// Stops the main ring, the boot store and the transition ring from taking new records, but keeps
// what they hold. The all-writes ring goes on.
static void cmd_wtrace_disarm_all(int id, const char*) {
    s_wtrace_range_count = 0;
    debug_server_send_ok(id);
}

// Replaces the whole list, defaults included, by one range in slot 0, unlike wtrace_arm, which
// adds to it.
static void cmd_wtrace_range(int id, const char* req) {
    uint32_t lo, hi;
    if (!arg_phys(req, "lo", &lo)) return debug_server_send_error(id, "missing lo");
    if (!arg_phys(req, "hi", &hi)) return debug_server_send_error(id, "missing hi");
    s_wtrace_ranges[0] = TraceRange{lo, hi};
    // Equal bounds mean no range at all. They are compared after masking, so 0x80001000 and
    // 0xA0001000 count as equal.
    s_wtrace_range_count = lo != hi ? 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

static void cmd_wtrace_ranges(int id, const char*) {
    std::string m;
    diag_text_append(&m, "\"count\":%d,\"ranges\":[", s_wtrace_range_count);
    for (int32_t i = 0; i < s_wtrace_range_count; ++i)
        diag_text_append(&m, "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i,
                         s_wtrace_ranges[i].lo, s_wtrace_ranges[i].hi);
    m.push_back(']');
    debug_reply_members(id, m);
}

// Empties the main ring only; the ranges stay armed and the other three stores keep their records
// and numbers.
static void cmd_wtrace_reset(int id, const char*) {
    if (s_wtrace) std::memset(s_wtrace, 0, sizeof(WriteTraceRecord) * k_main_cap);
    // Both go back together: walk_ring starts at slot 0 while the ring has not wrapped, so a head
    // left at 100 would put new records where it does not look.
    s_wtrace_seq = 0, s_wtrace_head = 0;
    debug_server_send_ok(id);
}

// Writes one record as a JSON object, with a comma before it unless it is the first. For the boot
// store the object ends after frame and w; for the main ring it also gets s0 to s5 and dma_ch.
static void append_full(std::string* m, const WriteTraceRecord& r, bool first, bool boot) {
    diag_text_append(m,
                     "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
                     "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
                     "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                     "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\"",
                     first ? "" : ",", debug_ull(r.seq), r.addr, r.old, r.value, r.ra, r.func, r.pc, r.cpu_pc, r.sp,
                     r.v0,
                     r.v1, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1);
    if (boot) return diag_text_append(m, ",\"frame\":%u,\"w\":%u}", r.frame, r.w);
    diag_text_append(m,
                     ",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\","
                     "\"s5\":\"0x%08X\",\"frame\":%u,\"w\":%u,\"dma_ch\":%d}",
                     r.s0, r.s1, r.s2, r.s3, r.s4, r.s5, r.frame, r.w, r.dma_ch);
}

// Visits the records of a ring of capacity cap (oldest first, or newest first)
// until visit returns false.
template <typename F>
static void walk_ring(uint64_t total, uint32_t head, uint32_t cap, bool newest, F&& visit) {
    uint64_t available = total < cap ? total : cap;
    // Before the ring wraps the oldest record is in slot 0. Afterwards it is in the slot to be
    // overwritten next: after 262,147 records in the main ring head is 3, and slot 3 holds number
    // 3, the oldest one left.
    uint32_t start = total < cap ? 0 : head;
    for (uint64_t i = 0; i < available; ++i) {
        // Newest first begins one slot before head and goes down; with head 0 the added cap leads
        // to the last slot, cap - 1.
        uint32_t slot = newest ? static_cast<uint32_t>((head + cap - 1 - (i % cap)) & (cap - 1))
                               : static_cast<uint32_t>((start + i) & (cap - 1));
        if (!visit(slot)) return;
    }
}

// Lists main-ring records that pass the address window and the frame limits. The count limits the
// entries printed, not the records looked at, so a narrow filter may walk the whole ring.
static void cmd_wtrace_dump(int id, const char* req) {
    if (!s_wtrace) return debug_server_send_error(id, "trace not initialized");
    uint32_t lo, hi;
    addr_filter(req, &lo, &hi);
    // A negative value means no limit. Both ends are included, so 120 for both lists frame 120
    // alone.
    int frame_lo = json_get_int(req, "frame_lo", -1), frame_hi = json_get_int(req, "frame_hi", -1);
    uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 256, 1, 2048));
    // The reply is limited by size as well as by count. The size is tested before an entry is
    // added, so the last entry may go past the budget.
    size_t budget = count * 512;
    std::string m;
    m.reserve(budget + 256);
    uint64_t total = s_wtrace_seq, emitted = 0;
    diag_text_append(&m, "\"total\":%llu,\"available\":%u,\"entries\":[", debug_ull(total),
                     static_cast<uint32_t>(total < k_main_cap ? total : k_main_cap));
    walk_ring(total, s_wtrace_head, k_main_cap, json_get_int(req, "newest", 0) != 0, [&](uint32_t slot) {
        // False ends the walk, while the true returned for a filtered record only moves on to the
        // next slot.
        if (emitted >= count || m.size() >= budget) return false;
        const WriteTraceRecord& r = s_wtrace[slot];
        if (r.addr < lo || r.addr >= hi) return true;
        if (frame_lo >= 0 && r.frame < static_cast<uint32_t>(frame_lo)) return true;
        if (frame_hi >= 0 && r.frame > static_cast<uint32_t>(frame_hi)) return true;
        // emitted is raised only for printed records, so the entry without a leading comma is the
        // first one printed, not the first one visited.
        append_full(&m, r, emitted++ == 0, false);
        return true;
    });
    debug_reply_list_end(id, &m, emitted);
}

static void cmd_wtrace_stats(int id, const char*) {
    std::string m;
    stats_members(&m, s_wtrace_seq, k_main_cap);
    diag_text_append(&m, ",\"ranges\":%d", s_wtrace_range_count);
    debug_reply_members(id, m);
}

// Works like wtrace_dump on the boot store, but has no frame limits and prints the shorter form of
// a record.
static void cmd_wtrace_boot_dump(int id, const char* req) {
    if (!s_wtrace_boot) return debug_server_send_error(id, "boot trace not initialized");
    uint32_t lo, hi;
    addr_filter(req, &lo, &hi);
    uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 256, 1, 1024));
    bool newest = json_get_int(req, "newest", 0) != 0;
    size_t budget = count * 512;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"stored\":%u,\"entries\":[", debug_ull(s_wtrace_boot_total),
    s_wtrace_boot_count);
    uint64_t emitted = 0;
    for (uint32_t i = 0; i < s_wtrace_boot_count && emitted < count && m.size() < budget; ++i) {
        // The store does not wrap, so index order is age order: with 10 records, newest first
        // reads 9, 8 and on down to 0.
        const WriteTraceRecord& r = s_wtrace_boot[newest ? s_wtrace_boot_count - 1 - i : i];
        if (r.addr >= lo && r.addr < hi) append_full(&m, r, emitted++ == 0, true);
    }
    debug_reply_list_end(id, &m, emitted);
}

namespace {
// What the stored boot writes did to one address: the first and last write, the range and combined
// bits of the values, and the first write that was not zero.
struct BootWriteSummary {
    uint32_t addr;
    uint64_t writes, first_seq, last_seq;
    uint32_t first_new, last_new, first_pc, last_pc, first_ra, last_ra, first_func, last_func;
    uint32_t first_frame, last_frame, first_w, last_w;
    uint64_t nonzero_writes;
    uint32_t min_new, max_new, or_new;
    bool has_ff, has_ffff;
    uint64_t first_nonzero_seq;
    uint32_t first_nonzero_new, first_nonzero_pc, first_nonzero_frame;
    // The first value and then each value that differs from the one before it, up to eight;
    // transition_count goes on past eight. Writes of 0, 0, 5, 5, 0 give 0, 5, 0 and a count of 3.
    uint32_t transitions[8];
    uint32_t transition_count;
};
}  // namespace

// Updates the parts that change with each write. The first-write fields and the starting minimum
// and maximum must already be set by the caller, since a zeroed min_new would never rise.
static void summary_add(BootWriteSummary* s, const WriteTraceRecord& r) {
    ++s->writes;
    s->last_seq = r.seq, s->last_new = r.value, s->last_pc = r.pc, s->last_ra = r.ra, s->last_func = r.func;
    s->last_frame = r.frame, s->last_w = r.w;
    if (r.value < s->min_new) s->min_new = r.value;
    if (r.value > s->max_new) s->max_new = r.value;
    s->or_new |= r.value;
    s->has_ff |= r.value == 0xFFu;
    s->has_ffff |= r.value == 0xFFFFu;
    if (r.value != 0) {
        // Tested before the count is raised, so the first_nonzero fields are set once and later
        // writes leave them alone.
        if (s->nonzero_writes == 0)
            s->first_nonzero_seq = r.seq, s->first_nonzero_new = r.value, s->first_nonzero_pc = r.pc,
            s->first_nonzero_frame = r.frame;
        ++s->nonzero_writes;
    }
}

// Groups the stored boot writes by exact start address, in the order the addresses first appear,
// and prints one entry per address. Stores of different widths at the same address share an entry.
static void cmd_wtrace_boot_summary(int id, const char* req) {
    if (!s_wtrace_boot) return debug_server_send_error(id, "boot trace not initialized");
    uint32_t lo, hi;
    addr_filter(req, &lo, &hi);
    size_t max_addrs = static_cast<size_t>(debug_arg_count(req, "max_addrs", 256, 1, 1024));
    // calloc leaves the counters and flags at 0, which summary_add needs for its first call on an
    // entry.
    BootWriteSummary* acc = static_cast<BootWriteSummary*>(std::calloc(max_addrs, sizeof(BootWriteSummary)));
    if (!acc) return debug_server_send_error(id, "oom");
    size_t distinct = 0;
    bool overflow = false;
    for (uint32_t i = 0; i < s_wtrace_boot_count; ++i) {
        const WriteTraceRecord& r = s_wtrace_boot[i];
        if (r.addr < lo || r.addr >= hi) continue;
        BootWriteSummary* s = nullptr;
        // A linear search, run for each record that passes the window; max_addrs, at most 1024,
        // bounds its length.
        for (size_t k = 0; k < distinct && !s; ++k)
            if (acc[k].addr == r.addr) s = &acc[k];
        // With the table full, writes to new addresses are left out and overflow is reported,
        // while addresses already in the table go on being counted in full.
        if (!s && distinct == max_addrs) {
            overflow = true;
            continue;
        }
        if (!s) {
            s = &acc[distinct++];
            s->addr = r.addr, s->first_seq = r.seq, s->first_new = r.value, s->first_pc = r.pc, s->first_ra = r.ra;
            s->first_func = r.func, s->first_frame = r.frame, s->first_w = r.w;
            s->min_new = s->max_new = s->or_new = r.value;
            s->transitions[0] = r.value, s->transition_count = 1;
        } else if (r.value != s->last_new) {
            if (s->transition_count < 8) s->transitions[s->transition_count] = r.value;
            ++s->transition_count;
        }
        // Comes last because it overwrites last_new, which the comparison above needs from the
        // previous write.
        summary_add(s, r);
    }
    std::string m;
    // Entries are started only while the text is below this size, so the list can be shorter than
    // the distinct count in the reply.
    size_t budget = distinct * 768;
    diag_text_append(&m, "\"total\":%llu,\"stored\":%u,\"distinct\":%zu,\"overflow\":%s,\"entries\":[",
                     debug_ull(s_wtrace_boot_total), s_wtrace_boot_count, distinct, debug_bool(overflow));
    for (size_t k = 0; k < distinct && m.size() < budget; ++k) {
        const BootWriteSummary& s = acc[k];
        diag_text_append(&m,
                         "%s{\"addr\":\"0x%08X\",\"writes\":%llu,\"first_seq\":%llu,\"last_seq\":%llu,"
                         "\"first_new\":\"0x%08X\",\"last_new\":\"0x%08X\",\"first_pc\":\"0x%08X\","
                         "\"last_pc\":\"0x%08X\",\"first_ra\":\"0x%08X\",\"last_ra\":\"0x%08X\","
                         "\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_frame\":%u,\"last_frame\":%u,"
                         "\"first_w\":%u,\"last_w\":%u,\"nonzero_writes\":%llu,\"min_new\":\"0x%08X\","
                         "\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s",
                         k ? "," : "", s.addr, debug_ull(s.writes), debug_ull(s.first_seq), debug_ull(s.last_seq),
                         s.first_new,
                         s.last_new, s.first_pc, s.last_pc, s.first_ra, s.last_ra, s.first_func, s.last_func,
                         s.first_frame, s.last_frame, s.first_w, s.last_w, debug_ull(s.nonzero_writes), s.min_new,
                         s.max_new, s.or_new, debug_bool(s.has_ff), debug_bool(s.has_ffff));
        // The fields are left out for an address that was only ever written with 0, so that their
        // zeroes are not taken for a real first write.
        if (s.nonzero_writes > 0)
            diag_text_append(&m,
                             ",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\","
                             "\"first_nonzero_pc\":\"0x%08X\",\"first_nonzero_frame\":%u",
                             debug_ull(s.first_nonzero_seq), s.first_nonzero_new, s.first_nonzero_pc,
                             s.first_nonzero_frame);
        m += ",\"transitions\":[";
        uint32_t kept = s.transition_count < 8 ? s.transition_count : 8;
        // An entry begun just under the budget may run up to 448 bytes over it before its values
        // are cut short; the closing part is added in either case, which keeps the JSON well
        // formed.
        for (uint32_t t = 0; t < kept && m.size() < budget + 448; ++t)
            diag_text_append(&m, "%s\"0x%08X\"", t ? "," : "", s.transitions[t]);
        diag_text_append(&m, "],\"transition_count\":%u}", s.transition_count);
    }
    std::free(acc);
    m.push_back(']');
    debug_reply_members(id, m);
}

static void cmd_wtrace_boot_stats(int id, const char*) {
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"stored\":%u,\"capacity\":%u,\"newest_seq\":%llu,\"ranges\":%d,\"full\":%s",
                     debug_ull(s_wtrace_boot_total), s_wtrace_boot_count, k_boot_cap,
                     debug_ull(s_wtrace_boot_total ? s_wtrace_boot_total - 1 : 0), s_wtrace_boot_range_count,
                     debug_bool(s_wtrace_boot_count >= k_boot_cap));
    debug_reply_members(id, m);
}

// Gives the store its room back, so it then holds the first stores after this command instead of
// those after the start.
static void cmd_wtrace_boot_reset(int id, const char*) {
    if (s_wtrace_boot) std::memset(s_wtrace_boot, 0, sizeof(WriteTraceRecord) * k_boot_cap);
    s_wtrace_boot_total = 0, s_wtrace_boot_count = 0;
    debug_server_send_ok(id);
}

// Lists the all-writes ring, which also holds stores outside the armed ranges. The address window
// is the only filter besides the count.
static void cmd_wtrace_all_dump(int id, const char* req) {
    if (!s_wtrace_all) return debug_server_send_error(id, "wtrace_all not initialized");
    uint32_t lo, hi;
    addr_filter(req, &lo, &hi);
    uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 256, 1, 2048));
    size_t budget = count * 200;
    std::string m;
    uint64_t total = s_wtrace_all_seq, emitted = 0;
    diag_text_append(&m, "\"total\":%llu,\"available\":%u,\"entries\":[", debug_ull(total),
                     static_cast<uint32_t>(total < k_all_cap ? total : k_all_cap));
    walk_ring(total, s_wtrace_all_head, k_all_cap, json_get_int(req, "newest", 0) != 0, [&](uint32_t slot) {
        if (emitted >= count || m.size() >= budget) return false;
        const WriteAllRecord& r = s_wtrace_all[slot];
        if (r.addr < lo || r.addr >= hi) return true;
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\","
                         "\"ra\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                         emitted++ ? "," : "", debug_ull(r.seq), r.addr, r.value, r.pc, r.ra, r.frame, r.w);
        return true;
    });
    debug_reply_list_end(id, &m, emitted);
}

static void cmd_wtrace_all_stats(int id, const char*) {
    std::string m;
    stats_members(&m, s_wtrace_all_seq, k_all_cap);
    debug_reply_members(id, m);
}

// Clears the slots and puts number and head back together, as walk_ring expects of a ring that has
// not wrapped.
static void cmd_wtrace_all_reset(int id, const char*) {
    if (s_wtrace_all) std::memset(s_wtrace_all, 0, sizeof(WriteAllRecord) * k_all_cap);
    s_wtrace_all_seq = 0, s_wtrace_all_head = 0;
    debug_server_send_ok(id);
}

// Reads the transition ring by sequence number. Oldest first, a client can page through it by
// passing the last seq it got plus 1 as seq_lo.
static void cmd_wtrace_trans_dump(int id, const char* req) {
    if (!s_wtrace_trans) return debug_server_send_error(id, "wtrace_trans not initialized");
    uint32_t lo, hi;
    addr_filter(req, &lo, &hi);
    uint64_t count = static_cast<uint64_t>(debug_arg_count(req, "count", 256, 1, 2048));
    bool newest = json_get_int(req, "newest", 0) != 0;
    uint64_t total = s_wtrace_trans_seq, available = total < k_trans_cap ? total : k_trans_cap;
    uint64_t oldest = total - available, start = oldest, seq_lo;
    // seq_lo is brought into the range still held. With total 1,048,580 the oldest is 4, so 2
    // becomes 4, while 2,000,000 becomes the total and lists nothing.
    if (debug_arg_u64(req, "seq_lo", &seq_lo)) start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
    // For count 1 this leaves 256 bytes, more than the text before the list takes, so the first
    // entry is still printed.
    size_t budget = count * 448 - 192;
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"available\":%llu,\"entries\":[", debug_ull(total), debug_ull(available));
    uint64_t emitted = 0;
    for (uint64_t i = 0; emitted < count && m.size() < budget; ++i) {
        uint64_t seq;
        if (newest) {
            if (i >= available) break;
            // Newest first starts from the last record and does not use seq_lo.
            seq = total - 1 - i;
        } else {
            seq = start + i;
            if (seq >= total) break;
        }
        const WriteTransRecord& r = s_wtrace_trans[seq & (k_trans_cap - 1)];
        if (r.addr < lo || r.addr >= hi) continue;
        diag_text_append(&m,
                         "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\","
                         "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                         "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"frame\":%u,"
                         "\"w\":%u}",
                         emitted++ ? "," : "", debug_ull(r.seq), r.addr, r.old, r.value, r.pc, r.func, r.ra, r.sp, r.s0,
                         r.s1, r.s2, r.s3, r.stk20, r.stk40, r.frame, r.w);
    }
    debug_reply_list_end(id, &m, emitted);
}

static void cmd_wtrace_trans_stats(int id, const char*) {
    std::string m;
    stats_members(&m, s_wtrace_trans_seq, k_trans_cap);
    diag_text_append(&m, ",\"ranges\":%d", s_wtrace_trans_range_count);
    debug_reply_members(id, m);
}

static void cmd_wtrace_trans_reset(int id, const char*) {
    if (s_wtrace_trans) std::memset(s_wtrace_trans, 0, sizeof(WriteTransRecord) * k_trans_cap);
    // The number alone gives the slot, so there is no head to reset with it.
    s_wtrace_trans_seq = 0;
    debug_server_send_ok(id);
}

// Some handlers have two names: wtrace_add, wtrace_del and wtrace_clear do the same as wtrace_arm,
// wtrace_disarm and wtrace_reset. Handlers whose reply text grows with a list go through
// debug_oom_guarded; a new command of that kind belongs there too.
static const DebugCommand k_write_trace_commands[] = {
    {"wtrace_arm", cmd_wtrace_arm},
    {"wtrace_add", cmd_wtrace_arm},
    {"wtrace_disarm", cmd_wtrace_disarm},
    {"wtrace_del", cmd_wtrace_disarm},
    {"wtrace_disarm_all", cmd_wtrace_disarm_all},
    {"wtrace_range", cmd_wtrace_range},
    {"wtrace_ranges", debug_oom_guarded<cmd_wtrace_ranges>},
    {"wtrace_reset", cmd_wtrace_reset},
    {"wtrace_clear", cmd_wtrace_reset},
    {"wtrace_dump", debug_oom_guarded<cmd_wtrace_dump>},
    {"wtrace_stats", cmd_wtrace_stats},
    {"wtrace_boot_dump", debug_oom_guarded<cmd_wtrace_boot_dump>},
    {"wtrace_boot_summary", debug_oom_guarded<cmd_wtrace_boot_summary>},
    {"wtrace_boot_stats", cmd_wtrace_boot_stats},
    {"wtrace_boot_reset", cmd_wtrace_boot_reset},
    {"wtrace_all_dump", debug_oom_guarded<cmd_wtrace_all_dump>},
    {"wtrace_all_stats", cmd_wtrace_all_stats},
    {"wtrace_all_reset", cmd_wtrace_all_reset},
    {"wtrace_trans_dump", debug_oom_guarded<cmd_wtrace_trans_dump>},
    {"wtrace_trans_stats", cmd_wtrace_trans_stats},
    {"wtrace_trans_reset", cmd_wtrace_trans_reset},
};

// Hands out the static table itself, which the caller must not free, and its length in *count.
const DebugCommand* debug_commands_write_trace(size_t* count) {
    *count = sizeof k_write_trace_commands / sizeof k_write_trace_commands[0];
    return k_write_trace_commands;
}
