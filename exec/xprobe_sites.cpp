// Per-frame site counters of two hot guest functions, and the call/return
// watch ring of register calls made by interpreted code.
#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "diag/debug_server.h"
#include "exec/text_out.h"
#include "exec/xprobe.h"

PsxSiteCounter g_site_interp{{}, 0, 0, XPROBE_NO_FRAME, 0};
PsxSiteCounter g_site_dd954{{}, 0, 0, XPROBE_NO_FRAME, 0};
PsxSiteCounter g_site_dd264{{}, 0, 0, XPROBE_NO_FRAME, 0};

uint32_t g_callret_lo = 0, g_callret_hi = 0;
uint64_t g_callret_seq = 0;
CallRetRecord g_callret_ring[CALLRET_RING];

void dirty_ram_site_note(PsxSiteCounter* site) {
    uint32_t frame = static_cast<uint32_t>(s_frame_count);
    if (frame == site->cur_frame) {
        ++site->cur_count;
        return;
    }
    if (site->cur_frame != XPROBE_NO_FRAME) {
        site->history[site->seq++ % XPROBE_SITE_HISTORY] = PsxSiteHistory{site->cur_frame, site->cur_count,
                                                                          psx_cycle_count};
        if (site->cur_count > site->max_per_frame) site->max_per_frame = site->cur_count;
    }
    site->cur_frame = frame;
    site->cur_count = 1;
}

static void put_site(TextOut* o, const char* name, const PsxSiteCounter& c) {
    text_put(o, "  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", name,
             c.max_per_frame, c.cur_frame, c.cur_count);
    uint64_t from = c.seq > XPROBE_SITE_HISTORY ? c.seq - XPROBE_SITE_HISTORY : 0;
    for (uint64_t s = from; s < c.seq && text_room(o) >= 96; ++s) {
        const PsxSiteHistory& h = c.history[s % XPROBE_SITE_HISTORY];
        text_put(o, "%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", s == from ? "" : ",", h.frame, h.count,
                 static_cast<unsigned long long>(h.cycle));
    }
    text_put(o, "]},\n");
}

size_t dirty_ram_re954_json(char* buffer, size_t size) {
    TextOut o = text_out(buffer, size);
    put_site(&o, "reentry_interp_8001A954", g_site_interp);
    put_site(&o, "dispatch_8001A954", g_site_dd954);
    put_site(&o, "dispatch_80046264", g_site_dd264);
    return o.len;
}

int callret_armed() { return g_callret_lo < g_callret_hi; }

uint64_t callret_note_call(CPUState* ctx, uint32_t pc, uint32_t target, uint32_t dstatic, uint32_t dblocks,
                           uint32_t dexc) {
    uint64_t seq = g_callret_seq++;
    CallRetRecord& r = g_callret_ring[seq % CALLRET_RING];
    r = CallRetRecord{};
    r.cyc = psx_get_cycle_count();
    r.f = static_cast<uint32_t>(s_frame_count);
    r.pc = pc;
    r.tgt = target;
    r.sp_b = ctx->gpr[29];
    r.ra_b = ctx->gpr[31];
    r.s0_b = ctx->gpr[16];
    r.s3_b = ctx->gpr[19];
    r.dstatic = dstatic;
    r.dblocks = dblocks;
    r.dexc = dexc;
    return seq;
}

void callret_note_outcome(uint64_t seq, CPUState* ctx, uint32_t path, uint32_t bail, uint32_t rfe, uint32_t esc,
                          uint32_t in_exc, uint32_t dstatic, uint32_t dblocks, uint32_t dexc, uint32_t last_func) {
    if (seq >= g_callret_seq || g_callret_seq - seq > CALLRET_RING) return;  // reused by later calls
    CallRetRecord& r = g_callret_ring[seq % CALLRET_RING];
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
