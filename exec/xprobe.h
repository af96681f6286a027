// Execution probes at the boundary between interpreted and native code, where
// runaway recursion and host-stack exhaustion arise: per-frame site counters of
// two hot guest functions, a boundary-crossing probe for watched guest addresses
// (which can stop the program when a threshold is crossed), and a call/return
// watch ring for register calls made by interpreted code inside a window.
// Their records are read by the crash report and the debug server; apart from
// the probe's trip none of them changes guest behaviour.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/trace_ring.h"
#include "platform/number_text.h"

struct CPUState;

// ---- Site counters -----------------------------------------------------------

enum : uint32_t { XPROBE_SITE_HISTORY = 32, XPROBE_NO_FRAME = 0xFFFFFFFFu };

struct PsxSiteHistory {
    uint32_t frame;
    uint32_t count;
    uint64_t cycle;
};
struct PsxSiteCounter {
    TraceRing<PsxSiteHistory, XPROBE_SITE_HISTORY> history;  // finished frames
    uint32_t cur_count;
    uint32_t cur_frame;  // XPROBE_NO_FRAME: none yet
    uint32_t max_per_frame;
};
// Entries of guest 0x8001A954 into compiled code from the interpreter, and
// dispatches of 0x8001A954 and 0x80046264 by the modified-RAM dispatch.
extern PsxSiteCounter g_site_interp, g_site_dd954, g_site_dd264;
// Their physical addresses.
enum : uint32_t { XPROBE_SITE_A954 = 0x0001A954u, XPROBE_SITE_6264 = 0x00046264u };

// One entry of the counter's guest address in the current frame.
void dirty_ram_site_note(PsxSiteCounter* site);
// A dispatch of the modified-RAM dispatch at a physical address: counted when
// it is one of the two sites.
inline void dirty_ram_site_note_dispatch(uint32_t physical) {
    if (__builtin_expect(physical == XPROBE_SITE_A954, 0)) dirty_ram_site_note(&g_site_dd954);
    if (__builtin_expect(physical == XPROBE_SITE_6264, 0)) dirty_ram_site_note(&g_site_dd264);
}
// The three records for the crash report; returns the length.
size_t dirty_ram_re954_json(char* buffer, size_t size);

// ---- Boundary probe --------------------------------------------------------------

enum : uint32_t { XPROBE_WATCH_MAX = 32, XPROBE_SUMMARIES = 512, XPROBE_DETAILS = 16384 };

// Operation index of a detail entry: "JAL", "JALR", "JR", "J", "DD", "BR", "RES".
enum : uint8_t { XOP_JAL, XOP_JALR, XOP_JR, XOP_J, XOP_DD, XOP_BR, XOP_RES };

struct XprobeSummary {
    uint32_t frame, crossings, a954, depth_max, stk_max_kb;
    uint64_t cycles;
};
struct XprobeDetail {
    uint32_t frame;
    uint64_t cycle;
    uint32_t src;  // the call's return address
    uint32_t tgt;
    uint32_t ds;   // r4 before the call, r2 after it
    uint32_t sp, ra, stk_kb, ist, imk;
    uint16_t depth;
    uint8_t op, site;
};
extern TraceRing<XprobeSummary, XPROBE_SUMMARIES> g_xsum;
extern TraceRing<XprobeDetail, XPROBE_DETAILS> g_xdet;
extern int32_t g_xprobe_frame_trip, g_xprobe_stk_kb, g_xprobe_warmup, g_xprobe_env_done;

// A probed dispatch call of the overlay loader: phase 0 before, 1 after.
void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t return_address, int phase);
// Appends a detail entry (op and site as the caller's site codes).
void dirty_ram_xprobe_detail(CPUState* ctx, uint8_t op, uint8_t site, uint32_t src, uint32_t target, uint32_t ds);
// Thresholds (0 = off); clears the tripped flag.
void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup);
// A watch list in the one list grammar (value_list_read), numbers in `form`
// (the environment's notation, or the debug server's C notation), each kept
// as its physical address; at most XPROBE_WATCH_MAX of them. False, with *out
// as it was and *why, when an item is not a number of at most 32 bits or the
// text holds more targets than that (the whole text is read either way).
// Watches nothing: the start-up checks the variable with it.
struct XprobeWatchList {
    uint32_t items[XPROBE_WATCH_MAX];
    uint32_t n;
};
bool dirty_ram_xprobe_watch_parse(const char* text, PsxNumberForm form, XprobeWatchList* out, std::string* why);
// Replaces the watch list from a text read by dirty_ram_xprobe_watch_parse
// (null clears it); the environment is then no longer read. 0, with the list
// as it was, when the parse refuses the text.
int dirty_ram_xprobe_watch_set(const char* text, PsxNumberForm form, std::string* why = nullptr);
int dirty_ram_xprobe_watch_get(uint32_t index, uint32_t* out);
uint32_t dirty_ram_xprobe_watch_count();
int dirty_ram_xprobe_tripped();
// The probe's report; returns the length.
size_t dirty_ram_xprobe_json(char* buffer, size_t size);

// ---- Call/return watch ---------------------------------------------------------

enum : uint32_t { CALLRET_RING = 64 };

struct CallRetRecord {
    uint64_t cyc;
    uint32_t f, pc, tgt, sp_b, ra_b, s0_b, s3_b;
    uint32_t path;  // 0 until the call ends
    uint32_t pc_a, ra_a, sp_a, s0_a, s3_a, v0_a;
    uint32_t bail, rfe, esc, in_exc;
    uint32_t dstatic, dblocks, dexc;  // counters at the call, their changes at the end
    uint32_t last_func;
};
static_assert(sizeof(CallRetRecord) == 96);
extern uint32_t g_callret_lo, g_callret_hi;  // window [lo, hi)
extern TraceRing<CallRetRecord, CALLRET_RING> g_callret_ring;

int callret_armed();
// A register call at pc falls in the armed window.
inline bool callret_watches(uint32_t pc) {
    return g_callret_lo < g_callret_hi && pc - g_callret_lo < g_callret_hi - g_callret_lo;
}
// A register call at pc inside the window: fills the next entry with the state
// before the call and the counters now; returns the record's sequence number.
uint64_t callret_note_call(CPUState* ctx, uint32_t pc, uint32_t target, uint32_t dstatic, uint32_t dblocks,
                           uint32_t dexc);
// The call's outcome: the path code and the state after it; the counters become
// their changes over the call. A record already reused is left alone.
void callret_note_outcome(uint64_t seq, CPUState* ctx, uint32_t path, uint32_t bail, uint32_t rfe, uint32_t esc,
                          uint32_t in_exc, uint32_t dstatic, uint32_t dblocks, uint32_t dexc, uint32_t last_func);
