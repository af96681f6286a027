/*
 * Records guest thread events in one ring and reads of watched words in another, and stamps both
 * with a table of the last writer of each word. Recording happens only while the trace is armed
 * and not frozen. An event reads guest memory through the caller's reader and leaves the running
 * thread's TCB in shared state, from which later writes take their thread. Configuration comes
 * before arming, and the reply builders turn copied records into JSON members.
 */
#include "diag/parity_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/frame_counters.h"
#include "core/ram_watch.h"
#include "core/trace_ring.h"
#include "diag/machine_probe.h"
#include "platform/number_text.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"

// The BIOS keeps a pointer to its process control block here; its first word
// is the running thread's TCB.
static constexpr uint32_t k_pcb_pointer = 0x108;

// 0 turns the thread filter off: events of every thread are recorded, with epc and state left at
// 0.
static uint32_t s_watched_tcb = 0;
// 0 means that no event freezes the trace.
static uint32_t s_trigger = 0;
// Byte offsets from the watched TCB to the two words kept as epc and state.
static int32_t s_epc_off = 136;
static int32_t s_state_off = 0;
// A 0 entry is an unused slot wherever it stands; the recorders skip it.
static uint32_t s_watch[k_parity_watch_max];
static int32_t s_watch_count = 0;

static int s_armed = 0;
static int s_frozen = 0;
static TraceRing<ParityTraceEntry, k_parity_ring_size> s_ring;   // dispatch-side events
static TraceRing<ParityTraceEntry, k_parity_ring_size> s_rring;  // reads of watched words
// The four writer tables run parallel to s_watch: index i describes the last noted write to
// s_watch[i].
static uint32_t s_wpc[k_parity_watch_max];
static uint64_t s_wcycle[k_parity_watch_max];
static uint32_t s_wframe[k_parity_watch_max];
static uint32_t s_wtcb[k_parity_watch_max];
// Thread found by the latest recording call, even when the filter then dropped that event.
static uint32_t s_last_current_tcb = 0;

static void clear_writers() {
    std::memset(s_wpc, 0, sizeof s_wpc);
    std::memset(s_wcycle, 0, sizeof s_wcycle);
    std::memset(s_wframe, 0, sizeof s_wframe);
    std::memset(s_wtcb, 0, sizeof s_wtcb);
}

void parity_trace_config(uint32_t tcb, uint32_t trigger, int32_t epc_offset, int32_t state_offset,
                         const uint32_t* watch, int n) {
    s_watched_tcb = tcb;
    s_trigger = trigger;
    s_epc_off = epc_offset;
    s_state_off = state_offset;
    s_watch_count = n < 0 ? 0 : (n > k_parity_watch_max ? k_parity_watch_max : n);
    // A null list gives six zero entries even when n is larger than 0, and the recorders then
    // match nothing. With n = 3, slots 3 to 5 become 0.
    for (int i = 0; i < k_parity_watch_max; ++i) s_watch[i] = (watch && i < n) ? watch[i] : 0;
    // The tables are indexed by watch slot, so old writers would otherwise be credited to the new
    // addresses.
    clear_writers();
    trace_ring_clear(s_rring);
}

// Switches the RAM watch along with the flag. Arming does not thaw a frozen trace; only
// parity_trace_reset does.
void parity_trace_arm(int on) {
    s_armed = on ? 1 : 0;
    psx_ram_watch_all(PSX_RAM_WATCH_ALL_PARITY, s_armed);
}

void parity_trace_reset() {
    trace_ring_clear(s_ring);
    trace_ring_clear(s_rring);
    s_frozen = 0;
    s_last_current_tcb = 0;
    clear_writers();
}

int parity_trace_is_armed() { return s_armed; }
int parity_trace_is_frozen() { return s_frozen; }
uint64_t parity_trace_total() { return trace_ring_total(s_ring); }
uint64_t parity_trace_reads_total() { return trace_ring_total(s_rring); }

const char* parity_kind_str(uint32_t kind) {
    // Indexed by the PARITY_TRACE_ values, so the order must follow that enum; a kind past its end
    // prints as "?".
    static const char* const k_names[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    return kind < sizeof k_names / sizeof k_names[0] ? k_names[kind] : "?";
}

static void copy_writer(ParityTraceEntry& e, int i) {
    e.wwpc[i] = s_wpc[i];
    e.wwcy[i] = s_wcycle[i];
    e.wwf[i] = s_wframe[i];
    e.wwt[i] = s_wtcb[i];
}

void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, ParityWordReader read,
                         void* ctx) {
    if (!s_armed || s_frozen || !read) return;
    uint32_t pcb = read(ctx, k_pcb_pointer);
    // A null control block pointer is not followed; the running thread then counts as 0.
    uint32_t cur = pcb ? read(ctx, pcb) : 0;
    // Stored before the filter so that writes by other threads are credited to them and not to the
    // watched one.
    s_last_current_tcb = cur;
    if (s_watched_tcb != 0 && s_watched_tcb != cur) return;
    const uint64_t seq = trace_ring_total(s_ring);
    // The slot is filled in place, field by field, without being zeroed first. A field added to
    // ParityTraceEntry needs its own assignment here.
    ParityTraceEntry& e = trace_ring_push(s_ring);
    e.seq = seq;
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.kind = static_cast<uint32_t>(kind);
    e.cycle = diag_cycle_count();
    e.cur_tcb = cur;
    e.pc = pc;
    e.ra = ra;
    e.sp = sp;
    e.target = target;
    // The unsigned addition also works for a negative offset. With the default TCB, 0xA000E35C +
    // 136 reads 0xA000E3E4.
    e.epc = s_watched_tcb ? read(ctx, s_watched_tcb + static_cast<uint32_t>(s_epc_off)) : 0;
    e.state = s_watched_tcb ? read(ctx, s_watched_tcb + static_cast<uint32_t>(s_state_off)) : 0;
    // Runs over all six slots, not just the configured ones, so that unused columns are written as
    // 0.
    for (int i = 0; i < k_parity_watch_max; ++i) {
        e.w[i] = (i < s_watch_count && s_watch[i] != 0) ? read(ctx, s_watch[i]) : 0;
        copy_writer(e, i);
    }
    // The event that reaches the trigger is kept as the last record and its own kind is replaced.
    // Addresses are compared unmasked, so another segment's alias of the trigger does not match,
    // and events dropped by the thread filter never get here.
    if (s_trigger != 0 && s_trigger == target) {
        s_frozen = 1;
        e.kind = PARITY_TRACE_TRIGGER;
    }
}

void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t pc) {
    if (!s_armed || s_frozen || s_watch_count == 0) return;
    uint32_t a = address & 0x1FFFFFFFu;
    // A size of 0 is treated as one byte.
    uint32_t end = a + (size ? size : 1);
    for (int i = 0; i < s_watch_count; ++i) {
        uint32_t w = s_watch[i] & 0x1FFFFFFFu;
        // Tests whether the written bytes overlap the 4-byte word, both as physical addresses. For
        // a word watched at 0x801FEB78, a byte write at 0x801FEB7B counts and one at 0x801FEB7C
        // does not. The loop goes on after a match because a write may touch several watched
        // words.
        if (s_watch[i] == 0 || a >= w + 4 || w >= end) continue;
        s_wpc[i] = pc;
        s_wcycle[i] = diag_cycle_count();
        s_wframe[i] = static_cast<uint32_t>(s_frame_count);
        // There is no memory reader here, so the thread is the one seen at the latest event.
        s_wtcb[i] = s_last_current_tcb;
    }
}

void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t pc) {
    if (!s_armed || s_frozen) return;
    uint32_t a = address & 0x1FFFFFFFu;
    for (int i = 0; i < s_watch_count; ++i) {
        uint32_t w = s_watch[i] & 0x1FFFFFFFu;
        if (s_watch[i] == 0 || a >= w + 4 || w >= a + 4) continue;
        const uint64_t seq = trace_ring_total(s_rring);
        ParityTraceEntry& e = trace_ring_push(s_rring);
        // Clears what an older record left, since only slot i is filled below; the other words and
        // writers, and the thread, stay 0.
        e = ParityTraceEntry{};
        e.seq = seq;
        e.frame = static_cast<uint32_t>(s_frame_count);
        e.cycle = diag_cycle_count();
        e.kind = PARITY_TRACE_DISPATCH;
        e.pc = pc;
        // Reads share the event layout: epc holds the address as it was passed and target the
        // value read.
        e.epc = address;
        e.target = value;
        e.w[i] = value;
        copy_writer(e, i);
        // One record a read: the first matching slot wins, even if a second watched word overlaps.
        return;
    }
}

uint32_t parity_trace_get(ParityTraceEntry* out, uint32_t count) {
    return out ? trace_ring_copy_last(s_ring, out, count) : 0;
}
uint32_t parity_trace_reads_get(ParityTraceEntry* out, uint32_t count) {
    return out ? trace_ring_copy_last(s_rring, out, count) : 0;
}

static uint32_t env_address(const char* name, uint32_t fallback) {
    const char* v = psx_env_nonempty(name);
    uint32_t out = fallback;
    if (v) psx_env_u32(name, v, &out);  // a value that is no number is named there
    return out;
}

bool parity_watch_list_parse(const char* text, uint32_t* out, int* n, std::string* why) {
    // Parsed into a local list first, so a malformed text leaves out and *n untouched.
    std::vector<uint32_t> list;
    if (!value_list_u32(text, PSX_NUMBER_WHOLE, 1, k_parity_watch_max, &list, why)) return false;
    // Entries past the parsed ones keep their old contents; callers must go by *n.
    std::memcpy(out, list.data(), list.size() * sizeof list[0]);
    *n = static_cast<int>(list.size());
    return true;
}

int parity_trace_arm_from_environment() {
    if (!psx_env_rule_eval(psx_env_get("PSX_PARITY_TRACE"), PSX_ENV_ON_WHEN_SET)) return s_armed;
    uint32_t tcb = env_address("PSX_PARITY_TCB", 0xA000E35Cu);
    uint32_t trigger = env_address("PSX_PARITY_TRIGGER", 0x800CD3F8u);
    uint32_t watch[k_parity_watch_max] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u,
                                          0x800CD3FCu, 0x800CD404u, 0x800200F4u};
    // Stays at six unless a list parses. A list of two numbers makes it 2, and parity_trace_config
    // then zeroes the default addresses left in slots 2 to 5.
    int n = k_parity_watch_max;
    const char* list = psx_env_get("PSX_PARITY_WATCH");
    std::string why;
    if (list && *list && !parity_watch_list_parse(list, watch, &n, &why))
        std::fprintf(stderr, "vandrel: PSX_PARITY_WATCH: %s; the game's watch list is kept\n", why.c_str());
    parity_trace_config(tcb, trigger, 136, 0, watch, n);
    parity_trace_arm(1);
    std::printf("vandrel: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, n);
    std::fflush(stdout);
    return s_armed;
}

std::string parity_trace_ctl_reply(int64_t reset, int64_t arm) {
    if (reset != 0) parity_trace_reset();
    if (arm == 0 || arm == 1) parity_trace_arm(static_cast<int>(arm));
    char text[96];
    std::snprintf(text, sizeof text, "\"armed\":%d,\"frozen\":%d,\"total\":%llu", s_armed, s_frozen,
                  static_cast<unsigned long long>(trace_ring_total(s_ring)));
    return text;
}

// Compares only epc, state and the watched words. pc, ra, sp, target and the writers may differ
// inside a run, and the printed record shows those of its last step.
static bool same_step(const ParityTraceEntry& a, const ParityTraceEntry& b) {
    return a.kind == PARITY_TRACE_DISPATCH && a.kind == b.kind && a.epc == b.epc && a.state == b.state &&
           std::memcmp(a.w, b.w, sizeof a.w) == 0;
}

static void append_hex_array(std::string* out, const char* key, const uint32_t* v) {
    char text[128];
    // snprintf returns the untruncated length, and the append trusts it, so the text has to fit.
    // Six values need 83 characters plus the key, which leaves room for a key of up to 44.
    int n = std::snprintf(text, sizeof text, ",\"%s\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]",
                          key, v[0], v[1], v[2], v[3], v[4], v[5]);
    out->append(text, static_cast<size_t>(n));
}

static void append_entry(std::string* out, const ParityTraceEntry& e, uint32_t reps, bool first) {
    char text[512];
    int n = std::snprintf(text, sizeof text,
                          "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\","
                          "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\","
                          "\"state\":\"0x%08X\",\"target\":\"0x%08X\"",
                          first ? "" : ",", static_cast<unsigned long long>(e.seq), e.frame,
                          static_cast<unsigned long long>(e.cycle), reps, parity_kind_str(e.kind), e.cur_tcb, e.pc,
                          e.ra, e.sp, e.epc, e.state, e.target);
    out->append(text, static_cast<size_t>(n));
    append_hex_array(out, "w", e.w);
    append_hex_array(out, "wwpc", e.wwpc);
    n = std::snprintf(text, sizeof text, ",\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u]",
                      static_cast<unsigned long long>(e.wwcy[0]), static_cast<unsigned long long>(e.wwcy[1]),
                      static_cast<unsigned long long>(e.wwcy[2]), static_cast<unsigned long long>(e.wwcy[3]),
                      static_cast<unsigned long long>(e.wwcy[4]), static_cast<unsigned long long>(e.wwcy[5]),
                      e.wwf[0], e.wwf[1], e.wwf[2], e.wwf[3], e.wwf[4], e.wwf[5]);
    out->append(text, static_cast<size_t>(n));
    append_hex_array(out, "wwt", e.wwt);
    out->push_back('}');
}

// The reply stops growing past this many characters.
static constexpr size_t k_dump_reply_limit = 12580864;

int parity_trace_dump_reply(std::string* out, int64_t count, int64_t transitions) {
    if (count < 1) count = 1;
    if (count > k_parity_ring_size) count = k_parity_ring_size;
    // On the heap because the largest request, 131072 records of about 200 bytes, takes some 25
    // MiB.
    std::unique_ptr<ParityTraceEntry[]> records(new (std::nothrow) ParityTraceEntry[static_cast<size_t>(count)]);
    if (!records) return 0;
    uint32_t fetched = parity_trace_get(records.get(), static_cast<uint32_t>(count));
    char text[160];
    std::snprintf(text, sizeof text, "\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[",
                  static_cast<unsigned long long>(trace_ring_total(s_ring)), s_armed, s_frozen, fetched);
    *out = text;
    uint32_t emitted = 0;
    // Tested before each entry, so the reply may pass the limit by one entry. Records run oldest
    // first, so the newest are the ones left out.
    for (uint32_t i = 0; i < fetched && out->size() <= k_dump_reply_limit; ++i) {
        uint32_t reps = 1;
        if (transitions)
            while (i + 1 < fetched && same_step(records[i], records[i + 1])) {
                ++i;
                ++reps;
            }
        // Tests emitted and not i, because a run at the start has already moved i on.
        append_entry(out, records[i], reps, emitted == 0);
        ++emitted;
    }
    // Comes after the array because the number is known only once runs are merged and the limit is
    // applied.
    std::snprintf(text, sizeof text, "],\"emitted\":%u", emitted);
    *out += text;
    return 1;
}
