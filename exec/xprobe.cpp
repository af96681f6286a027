// The boundary-crossing probe: per-frame crossings, nesting depth and host stack
// of watched guest targets, with a summary ring per frame, a detail ring per
// crossing and an optional trip that stops the program.
#include "exec/xprobe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "core/fatal_halt.h"
#include "core/frame_counters.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "platform/diag_text.h"
#include "platform/number_text.h"
#include "platform/psx_env.h"
#include "platform/psx_fiber_host.h"
#include "platform/value_text.h"

TraceRing<XprobeSummary, XPROBE_SUMMARIES> g_xsum;
TraceRing<XprobeDetail, XPROBE_DETAILS> g_xdet;
int32_t g_xprobe_frame_trip = 0, g_xprobe_stk_kb = 0, g_xprobe_warmup = 0, g_xprobe_env_done = 0;

static uint32_t s_xprobe_watch[XPROBE_WATCH_MAX];
static uint32_t s_xprobe_watch_n = 0;
static int s_xprobe_watch_env_done = 0;
// Latches after a trip so the thresholds are not tested again; arming the probe clears it.
static int s_xprobe_tripped = 0;
static uint32_t s_xprobe_trip_frame = 0;

// Running figures of the frame last crossed in. They are pushed as one summary when a crossing
// arrives in a different frame, so frames without crossings leave no entry.
static uint32_t s_xf_frame = XPROBE_NO_FRAME;
static uint32_t s_xf_crossings = 0, s_xf_a954 = 0, s_xf_depth_max = 0, s_xf_stk_max_kb = 0;
static uint64_t s_xf_cyc_start = 0;
static uint32_t s_xf_first_depth_frame = XPROBE_NO_FRAME;
static uint64_t s_xf_first_depth_cycle = 0;

// PHYS drops the segment bits, so 0x8001A954 and 0xA001A954 both become 0x0001A954 and compare
// equal.
enum : uint32_t { A954 = 0x0001A954u, PHYS = 0x1FFFFFFFu, DETAIL_CONTEXT = 24 };

static const char k_trip_message[] =
    "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed threshold \xE2\x80\x94 "
    "see xprobe rings)";

// Fills a local list and copies it to *out as the last step, which is why a refused text leaves
// the caller's list untouched.
bool dirty_ram_xprobe_watch_parse(const char* text, PsxNumberForm form, XprobeWatchList* out, std::string* why) {
    std::vector<uint32_t> items;
    if (!value_list_u32(text, form, 0, INT64_MAX, &items, why)) return false;
    // The fixed array is filled without further bounds checks below, so this test must stay ahead
    // of that loop.
    if (items.size() > XPROBE_WATCH_MAX) {
        if (why) *why = value_list_over_cap(text, XPROBE_WATCH_MAX, static_cast<int64_t>(items.size()), "targets");
        return false;
    }
    XprobeWatchList list{};
    for (const uint32_t v : items) list.items[list.n++] = v & PHYS;
    *out = list;
    return true;
}

int dirty_ram_xprobe_watch_set(const char* text, PsxNumberForm form, std::string* why) {
    // Set even when the text is then refused; otherwise a bad environment text would be parsed and
    // reported again at each call note.
    s_xprobe_watch_env_done = 1;
    XprobeWatchList list{};
    if (!dirty_ram_xprobe_watch_parse(text, form, &list, why)) return 0;  // the list stays as it was
    std::memcpy(s_xprobe_watch, list.items, list.n * sizeof list.items[0]);
    s_xprobe_watch_n = list.n;
    return 1;
}

// A null out only asks whether the index is in use.
int dirty_ram_xprobe_watch_get(uint32_t index, uint32_t* out) {
    if (index >= s_xprobe_watch_n) return 0;
    if (out) *out = s_xprobe_watch[index];
    return 1;
}

uint32_t dirty_ram_xprobe_watch_count() { return s_xprobe_watch_n; }
int dirty_ram_xprobe_tripped() { return s_xprobe_tripped; }

void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup) {
    g_xprobe_frame_trip = frame_trip;
    g_xprobe_stk_kb = stk_kb;
    g_xprobe_warmup = warmup;
    s_xprobe_tripped = 0;
}

// The list holds physical addresses, so the target is masked before comparing and matches through
// any segment.
static bool watched(uint32_t target) {
    uint32_t t = target & PHYS;
    for (uint32_t i = 0; i < s_xprobe_watch_n; ++i)
        if (s_xprobe_watch[i] == t) return true;
    return false;
}

// Unset or empty leaves the armed value.
static void env_int(const char* name, int32_t* value) {
    int64_t n = 0;
    // Text that does not parse, or a number outside 32 bits, also leaves the value alone.
    if (psx_env_parse_i64(name, &n) && n >= INT32_MIN && n <= INT32_MAX) *value = static_cast<int32_t>(n);
}

// Does not reset the figures. The report calls it in mid-frame too, so one frame can have several
// entries, the later ones with equal or higher counts. The cycles run from the frame's first
// crossing to this push.
static void push_summary() {
    if (s_xf_frame == XPROBE_NO_FRAME) return;
    trace_ring_put(g_xsum, XprobeSummary{s_xf_frame, s_xf_crossings, s_xf_a954, s_xf_depth_max, s_xf_stk_max_kb,
                                         psx_cycle_count - s_xf_cyc_start});
}

void dirty_ram_xprobe_detail(CPUState* ctx, uint8_t op, uint8_t site, uint32_t src, uint32_t target, uint32_t ds) {
    uint32_t depth = g_mixed_depth < 0 ? 0 : static_cast<uint32_t>(g_mixed_depth);
    // The values are matched to the members of XprobeDetail by position, so both orders must
    // change together. Depth is capped to fit 16 bits: 70000 is stored as 65535.
    trace_ring_put(g_xdet, XprobeDetail{static_cast<uint32_t>(s_frame_count), psx_cycle_count, src, target, ds,
                                        ctx ? ctx->gpr[29] : 0, ctx ? ctx->gpr[31] : 0,
                                        static_cast<uint32_t>(psx_fiber_host_stack_in_use() / 1024), i_stat, i_mask,
                                        static_cast<uint16_t>(depth > 0xFFFF ? 0xFFFF : depth), op, site});
}

// In a frame of its own: the call note runs where guest code may jump out
// non-locally, and its own frame holds no object with a destructor.
static void read_watch_env() {
    // A missing variable gives null, which sets an empty list without a message.
    const char* text = psx_env_get("PSX_XPROBE_WATCH");
    std::string why;
    if (dirty_ram_xprobe_watch_set(text, PSX_NUMBER_WHOLE, &why)) return;
    std::fprintf(stderr, "vandrel: PSX_XPROBE_WATCH: %s; no target is watched\n", why.c_str());
}

// Runs before and after a probed call. It updates the frame's figures, appends a detail entry and
// only then tests the thresholds, so the crossing that trips the probe is already in the ring.
void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t return_address, int phase) {
    // Must precede the watch test, which would otherwise reject everything on a list not yet read.
    if (!s_xprobe_watch_env_done) read_watch_env();
    if (!watched(target)) return;
    // Read at the first watched crossing, so a variable that is set replaces a value armed before
    // that.
    if (!g_xprobe_env_done) {
        g_xprobe_env_done = 1;
        env_int("PSX_XPROBE_FRAME_TRIP", &g_xprobe_frame_trip);
        env_int("PSX_XPROBE_STK_KB", &g_xprobe_stk_kb);
        env_int("PSX_XPROBE_WARMUP", &g_xprobe_warmup);
    }
    uint32_t frame = static_cast<uint32_t>(s_frame_count);
    bool a954 = (target & PHYS) == A954;
    // The interpreter's nesting counter is live state, so a new frame starts its
    // maximum afresh without resetting the counter itself.
    uint32_t depth = g_mixed_depth < 0 ? 0 : static_cast<uint32_t>(g_mixed_depth);
    if (frame == s_xf_frame) {
        ++s_xf_crossings;
        if (a954) ++s_xf_a954;
        if (depth > s_xf_depth_max) s_xf_depth_max = depth;
        // Recorded once: the no-frame value means that no nested crossing has been noted yet.
        if (depth && s_xf_first_depth_frame == XPROBE_NO_FRAME) {
            s_xf_first_depth_frame = frame;
            s_xf_first_depth_cycle = psx_cycle_count;
        }
    } else {
        // The old figures must be pushed before the lines below overwrite them. At the very first
        // crossing there is no frame yet and nothing is pushed.
        push_summary();
        s_xf_frame = frame;
        s_xf_cyc_start = psx_cycle_count;
        s_xf_depth_max = s_xf_stk_max_kb = 0;
        s_xf_crossings = 1;
        s_xf_a954 = a954 ? 1 : 0;
    }
    uint32_t stk_kb = static_cast<uint32_t>(psx_fiber_host_stack_in_use() / 1024);
    // Done after the reset, so the crossing that opens a frame counts towards its stack maximum.
    if (stk_kb > s_xf_stk_max_kb) s_xf_stk_max_kb = stk_kb;
    uint32_t ds = ctx ? ctx->gpr[phase ? 2 : 4] : 0;
    dirty_ram_xprobe_detail(ctx, XOP_RES, static_cast<uint8_t>(20 + phase), return_address, target, ds);

    // A negative warm-up becomes 0 because the comparison is unsigned: -1 would turn into
    // 4294967295 and hold the trip off.
    if (s_xprobe_tripped || frame < static_cast<uint32_t>(g_xprobe_warmup < 0 ? 0 : g_xprobe_warmup)) return;
    // Zero or negative turns a limit off. The limit itself is still allowed: 100 trips at the
    // 101st crossing, and a call noted in both phases counts as two.
    bool over_frames = g_xprobe_frame_trip > 0 && s_xf_crossings > static_cast<uint32_t>(g_xprobe_frame_trip);
    bool over_stack = g_xprobe_stk_kb > 0 && stk_kb > static_cast<uint32_t>(g_xprobe_stk_kb);
    if (!over_frames && !over_stack) return;
    // The trip state is stored first because the halt does not return.
    s_xprobe_tripped = 1;
    s_xprobe_trip_frame = frame;
    psx_fatal_halt(k_trip_message);
}

// ---- Report ---------------------------------------------------------------------

static const char* const k_op_names[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

static void put_detail(DiagText* o, const XprobeDetail& d, bool first, bool with_irq) {
    const char* op = d.op <= XOP_RES ? k_op_names[d.op] : "?";
    // The detail list names codes only up to BR, so RES prints there as "?" and by name in the
    // watched list.
    if (with_irq && d.op > XOP_BR) op = "?";
    diag_text_printf(o,
                     "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\","
                     "\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u",
                     first ? "" : ",", d.frame, static_cast<unsigned long long>(d.cycle), op, d.site, d.src, d.tgt,
                     d.ds, d.sp, d.ra, d.depth, d.stk_kb);
    if (with_irq) diag_text_printf(o, ",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\"", d.ist, d.imk);
    diag_text_printf(o, "}");
}

size_t dirty_ram_xprobe_json(char* buffer, size_t size) {
    // Brings the frame still in progress into the summary list.
    push_summary();
    DiagText o = diag_text_start(buffer, size, DIAG_TEXT_CUT);
    diag_text_printf(&o,
                     "{\"tripped\":%d,\"trip_frame\":%u,\"mixed_depth_now\":%d,\"first_depth_frame\":%u,"
                     "\"first_depth_cycle\":%llu,\"frame_trip\":%d,\"stk_kb_trip\":%d,\"warmup\":%d,\"watched\":[",
                     s_xprobe_tripped, s_xprobe_trip_frame, g_mixed_depth, s_xf_first_depth_frame,
                     static_cast<unsigned long long>(s_xf_first_depth_cycle), g_xprobe_frame_trip, g_xprobe_stk_kb,
                     g_xprobe_warmup);
    const uint64_t oldest = trace_ring_oldest(g_xdet);
    // Taken once, so both lists of detail entries end at the same sequence number.
    const uint64_t det_total = trace_ring_total(g_xdet);
    bool first = true;
    trace_ring_each(g_xdet, oldest, det_total, [&](uint64_t, const XprobeDetail& d) {
        // Stops before an entry could be cut in half: the longest, with the interrupt words, takes
        // 224 characters.
        if (diag_text_room(&o) < 240) return false;
        // RES entries are listed whatever the watch list holds now; other operations must match
        // the present list.
        if (d.op != XOP_RES && !watched(d.tgt)) return true;
        put_detail(&o, d, first, false);
        // Entries can be skipped, so the comma depends on what was printed, not on the sequence
        // number.
        first = false;
        return true;
    });
    diag_text_printf(&o, "],\"summary\":[");
    const uint64_t sum_from = trace_ring_oldest(g_xsum);
    trace_ring_each(g_xsum, sum_from, trace_ring_total(g_xsum), [&](uint64_t s, const XprobeSummary& m) {
        if (diag_text_room(&o) < 160) return false;
        diag_text_printf(&o, "%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%u,\"stk\":%u,\"cyc\":%llu}",
                         s == sum_from ? "" : ",", m.frame, m.crossings, m.a954, m.depth_max, m.stk_max_kb,
                         static_cast<unsigned long long>(m.cycles));
        return true;
    });
    diag_text_printf(&o, "],\"detail\":[");
    // From 24 entries before the first entry of the probe's current frame.
    uint64_t start = det_total > DETAIL_CONTEXT ? det_total - DETAIL_CONTEXT : 0;
    // Stops at the frame's first entry: with oldest 0, a find at 100 starts the list at 76, and
    // one at 10 starts it at 0. Comparing with oldest + 24 keeps the unsigned subtraction from
    // wrapping. With no match, the last 24 entries are shown.
    trace_ring_each(g_xdet, oldest, det_total, [&](uint64_t s, const XprobeDetail& d) {
        if (d.frame != s_xf_frame) return true;
        start = s > oldest + DETAIL_CONTEXT ? s - DETAIL_CONTEXT : oldest;
        return false;
    });
    trace_ring_each(g_xdet, start, det_total, [&](uint64_t s, const XprobeDetail& d) {
        if (diag_text_room(&o) < 240) return false;
        put_detail(&o, d, s == start, true);
        return true;
    });
    diag_text_printf(&o, "]}");
    return o.pos;
}
