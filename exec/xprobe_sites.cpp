// Per-frame site counters of two hot guest functions, and the call/return
// watch ring of register calls made by interpreted code.
#include "core/cpu_state.h"
#include "core/frame_counters.h"
#include "core/psx_cycles.h"
#include "exec/xprobe.h"
#include "platform/diag_text.h"

// Counts hits per frame at chosen sites and records register snapshots around calls. A counter
// gathers hits for one frame and files the total in its history when the first hit of a different
// frame arrives, so a frame without hits leaves no entry and the running frame is reported apart
// from the history. A watched call takes two steps: callret_note_call opens a ring record and
// returns its sequence number, and callret_note_outcome uses that number to find the record and
// complete it.
PsxSiteCounter g_site_interp{{}, 0, XPROBE_NO_FRAME, 0};
PsxSiteCounter g_site_dd954{{}, 0, XPROBE_NO_FRAME, 0};
PsxSiteCounter g_site_dd264{{}, 0, XPROBE_NO_FRAME, 0};

uint32_t g_callret_lo = 0, g_callret_hi = 0;
TraceRing<CallRetRecord, CALLRET_RING> g_callret_ring;

void dirty_ram_site_note(PsxSiteCounter* site) {
    uint32_t frame = static_cast<uint32_t>(s_frame_count);
    if (frame == site->cur_frame) {
        ++site->cur_count;
        return;
    }
    if (site->cur_frame != XPROBE_NO_FRAME) {
        // The cycle stamp is taken at the first hit of the new frame, so it can lie well after the
        // end of the frame being filed.
        trace_ring_put(site->history, PsxSiteHistory{site->cur_frame, site->cur_count, psx_cycle_count});
        if (site->cur_count > site->max_per_frame) site->max_per_frame = site->cur_count;
    }
    site->cur_frame = frame;
    site->cur_count = 1;
}

static void put_site(DiagText* o, const char* name, const PsxSiteCounter& c) {
    diag_text_printf(o, "  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", name,
                     c.max_per_frame, c.cur_frame, c.cur_count);
    const uint64_t from = trace_ring_oldest(c.history);
    trace_ring_each(c.history, from, trace_ring_total(c.history), [&](uint64_t s, const PsxSiteHistory& h) {
        // An entry takes at most 59 characters, so stopping below 96 cuts the list between entries
        // and leaves space for the closing text.
        if (diag_text_room(o) < 96) return false;
        diag_text_printf(o, "%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", s == from ? "" : ",", h.frame, h.count,
                         static_cast<unsigned long long>(h.cycle));
        return true;
    });
    diag_text_printf(o, "]},\n");
}

size_t dirty_ram_re954_json(char* buffer, size_t size) {
    DiagText o = diag_text_start(buffer, size, DIAG_TEXT_CUT);
    put_site(&o, "reentry_interp_8001A954", g_site_interp);
    put_site(&o, "dispatch_8001A954", g_site_dd954);
    put_site(&o, "dispatch_80046264", g_site_dd264);
    return o.pos;
}

// The range is half-open, so equal bounds, as in the initial 0 and 0, mean off.
int callret_armed() { return g_callret_lo < g_callret_hi; }

uint64_t callret_note_call(CPUState* ctx, uint32_t pc, uint32_t target, uint32_t dstatic, uint32_t dblocks,
                           uint32_t dexc) {
    const uint64_t seq = trace_ring_total(g_callret_ring);
    CallRetRecord& r = trace_ring_push(g_callret_ring);
    r = CallRetRecord{};
    r.cyc = psx_get_cycle_count();
    r.f = static_cast<uint32_t>(s_frame_count);
    r.pc = pc;
    r.tgt = target;
    r.sp_b = ctx->gpr[29];
    r.ra_b = ctx->gpr[31];
    r.s0_b = ctx->gpr[16];
    r.s3_b = ctx->gpr[19];
    // These three hold running totals until the outcome arrives, which turns them into
    // differences: 40 here and 43 later leaves 3. A record without an outcome still shows the raw
    // totals.
    r.dstatic = dstatic;
    r.dblocks = dblocks;
    r.dexc = dexc;
    return seq;
}

void callret_note_outcome(uint64_t seq, CPUState* ctx, uint32_t path, uint32_t bail, uint32_t rfe, uint32_t esc,
                          uint32_t in_exc, uint32_t dstatic, uint32_t dblocks, uint32_t dexc, uint32_t last_func) {
    CallRetRecord* slot = trace_ring_at(g_callret_ring, seq);
    if (!slot) return;  // reused by later calls
    CallRetRecord& r = *slot;
    r.path = path;
    r.pc_a = ctx->pc;
    r.ra_a = ctx->gpr[31];
    r.sp_a = ctx->gpr[29];
    r.s0_a = ctx->gpr[16];
    r.s3_a = ctx->gpr[19];
    r.v0_a = ctx->gpr[2];
    r.bail = bail;
    r.rfe = rfe;
    r.esc = esc;
    r.in_exc = in_exc;
    r.dstatic = dstatic - r.dstatic;
    r.dblocks = dblocks - r.dblocks;
    r.dexc = dexc - r.dexc;
    r.last_func = last_func;
}
