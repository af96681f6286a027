// Replies of the frame-history commands of the debug server.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/frame_counters.h"
#include "diag/debug_reply.h"
#include "diag/frame_history.h"
#include "diag/frame_history_state.h"
#include "platform/diag_text.h"

// Builds the bodies of debug-server replies about recorded frames, as JSON members without the
// enclosing braces. Each reply function returns null on success, with the text in out, or an error
// string, with out left as it was. Queries for single frames, ranges and the first failure find
// their records through lookup(), which maps a frame number to a ring slot and checks what the
// slot holds. Two small stores are written from here: the snapshot addresses, and the armed frame
// whose recorded accesses the two dump replies then page through. Fingerprints come from a trace
// ring of their own.
const char* frame_reply(std::string* out) {
    *out = "";
    diag_text_append(out, "\"frame\":%llu", debug_ull(s_frame_count));
    return nullptr;
}

const char* history_reply(std::string* out) {
    // Read once, so that "count" and the "newest" derived from it agree within one reply.
    uint64_t count = frame_history_count();
    *out = "";
    // An empty history reports newest as 0, because 0 - 1 would wrap to the largest 64-bit number.
    // One recorded frame also gives newest 0; the count tells the two apart.
    diag_text_append(out, "\"count\":%llu,\"oldest\":%llu,\"newest\":%llu", debug_ull(count),
    debug_ull(frame_history_oldest()),
                     debug_ull(count ? count - 1 : 0));
    return nullptr;
}

// Where a frame stands in the history: retained and recorded, outside the
// retained window, or its slot holds another frame.
enum FrameLookup { FRAME_FOUND, FRAME_OUTSIDE, FRAME_MISMATCH };

// Sets *out to the slot's record for FRAME_FOUND and also for FRAME_MISMATCH, where the record
// belongs to another frame. For FRAME_OUTSIDE it leaves *out alone, so callers must test the
// result before they read the record.
static FrameLookup lookup(uint64_t frame, const FrameHistoryRecord** out) {
    // The null test comes first because the ring has no storage until the history is started. The
    // upper bound is exclusive: with g_history_count at 50, frame 49 is the newest one accepted.
    if (!g_frame_history || frame < frame_history_oldest() || frame >= g_history_count) return FRAME_OUTSIDE;
    *out = &g_frame_history[frame % k_frame_history_size];
    // The slot is shared by all frames with the same remainder, so its stored number decides
    // whether it really holds this one. Only the low 32 bits are compared: frame 0x100000005
    // matches a stored 5, and the window test above rules out the older frame 5.
    return (*out)->frame == static_cast<uint32_t>(frame) ? FRAME_FOUND : FRAME_MISMATCH;
}

// Gives the full record of one frame. Unlike the range replies, which mark a gap and go on, it
// turns both failed lookups into errors, with separate texts for a frame outside the window and a
// slot that holds another frame.
const char* get_frame_reply(std::string* out, int64_t frame) {
    if (frame < 0) return "missing frame";
    const FrameHistoryRecord* r = nullptr;
    FrameLookup found = lookup(static_cast<uint64_t>(frame), &r);
    if (found == FRAME_OUTSIDE) return "frame not in buffer";
    if (found == FRAME_MISMATCH) return "frame record mismatch";
    // The name is copied and its last byte forced to zero, so "%s" stops inside the array even if
    // the record's field is filled to the end without a terminator. A name that long loses its
    // last character.
    char last_func[sizeof r->last_func];
    std::memcpy(last_func, r->last_func, sizeof last_func);
    last_func[sizeof last_func - 1] = 0;
    *out = "";
    diag_text_append(
        out,
        "\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
        "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"display\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"disabled\":%u},"
        "\"pad_buttons\":\"0x%04X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,"
        "\"total_dispatches\":%llu,\"last_func\":\"%s\",\"gpr\":[",
        r->frame, r->verify_pass, r->diff_count, r->cop0_sr, r->cop0_cause, r->cop0_epc, r->i_stat, r->i_mask,
        r->display_x, r->display_y, r->display_w, r->display_h, r->display_disabled, r->pad_buttons, r->sio_stat,
        r->sio_ctrl, r->dispatch_count, debug_ull(r->total_dispatches), last_func);
    // The separator goes before each register except the first, which leaves no trailing comma in
    // the array.
    for (int i = 0; i < 32; ++i) diag_text_append(out, "%s\"0x%08X\"", i ? "," : "", r->gpr[i]);
    out->push_back(']');
    return nullptr;
}

// Shared limit of the two range replies. Both ends are inclusive, so a difference of 199 is 200
// frames: 100 to 299 passes, 100 to 300 is refused. An end below the start passes too and gives an
// empty list. As negative values are refused first, the subtraction cannot overflow.
static const char* check_span(int64_t start, int64_t end) {
    if (start < 0 || end < 0) return "missing start/end";
    if (end - start >= 200) return "max 200 frames per request";
    return nullptr;
}

// Lists one object per requested frame, in order. A frame that cannot be had still gets an entry
// with "available" false, so a partly overwritten range is answered instead of refused.
const char* frame_range_reply(std::string* out, int64_t start, int64_t end) {
    if (const char* error = check_span(start, end)) return error;
    *out = "\"frames\":[";
    for (int64_t f = start; f <= end; ++f) {
        const FrameHistoryRecord* r = nullptr;
        const char* sep = f == start ? "" : ",";
        if (lookup(static_cast<uint64_t>(f), &r) == FRAME_FOUND)
            diag_text_append(
                out, "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", sep,
                r->frame, r->verify_pass, r->cop0_sr, r->i_stat, r->pad_buttons);
        else
            diag_text_append(out, "%s{\"frame\":%lld,\"available\":false}", sep, static_cast<long long>(f));
    }
    out->push_back(']');
    return nullptr;
}

// The compact form of the range reply: short keys and plain decimal numbers. Missing frames become
// null, so the element at index k always stands for frame start + k.
const char* frame_timeseries_reply(std::string* out, int64_t start, int64_t end) {
    if (const char* error = check_span(start, end)) return error;
    *out = "\"ts\":[";
    for (int64_t f = start; f <= end; ++f) {
        const FrameHistoryRecord* r = nullptr;
        const char* sep = f == start ? "" : ",";
        if (lookup(static_cast<uint64_t>(f), &r) == FRAME_FOUND)
            diag_text_append(out, "%s{\"f\":%u,\"v\":%d,\"sr\":%u,\"ist\":%u,\"imk\":%u,\"pad\":%u,\"dc\":%u}", sep,
                             r->frame, r->verify_pass, r->cop0_sr, r->i_stat, r->i_mask, r->pad_buttons,
                             r->dispatch_count);
        else
            diag_text_append(out, "%snull", sep);
    }
    out->push_back(']');
    return nullptr;
}

// Scans from the oldest retained frame, so a failure that has already left the ring is not
// reported. Only a verify_pass of exactly 0 counts as a failure. Finding none is a successful
// reply with frame -1, and so is a history that was never started, since lookup() then finds
// nothing.
const char* first_failure_reply(std::string* out) {
    for (uint64_t f = frame_history_oldest(); f < g_history_count; ++f) {
        const FrameHistoryRecord* r = nullptr;
        if (lookup(f, &r) == FRAME_FOUND && r->verify_pass == 0) {
            *out = "";
            diag_text_append(out, "\"frame\":%u,\"diff_count\":%d", r->frame, r->diff_count);
            return nullptr;
        }
    }
    *out = "\"frame\":-1,\"message\":\"no failures found\"";
    return nullptr;
}

const char* set_snapshot_reply(std::string* out, int64_t slot, int has_addr, uint32_t addr) {
    // The slot is checked while still 64 bits wide, before it indexes the arrays or is narrowed
    // for the reply.
    if (slot < 0 || slot >= k_snapshot_regions) return "invalid slot (0-3)";
    if (!has_addr) return "missing addr";
    g_snapshot_addrs[slot] = addr;
    // Address 0 switches the slot off, so an explicit 0 is a valid request, while an absent
    // address is refused above.
    g_snapshot_active[slot] = addr != 0;
    *out = "";
    diag_text_append(out, "\"slot\":%d,\"addr\":\"0x%08X\"", static_cast<int>(slot), addr);
    return nullptr;
}

const char* get_snapshots_reply(std::string* out) {
    *out = "\"snapshots\":[";
    for (int i = 0; i < k_snapshot_regions; ++i)
        diag_text_append(out, "%s{\"slot\":%d,\"addr\":\"0x%08X\",\"active\":%d}", i ? "," : "", i, g_snapshot_addrs[i],
                         g_snapshot_active[i]);
    out->push_back(']');
    return nullptr;
}

// Returns bytes from the snapshots stored with a past frame, not from present memory. The regions
// are the ones saved in that record, so changing the slots later does not alter what an old frame
// can answer.
const char* read_frame_ram_reply(std::string* out, int64_t frame, int has_addr, uint32_t addr, int64_t len) {
    if (frame < 0) return "missing frame";
    if (!g_frame_history) return "ring buffer not allocated";
    if (!has_addr) return "missing addr";
    uint64_t f = static_cast<uint64_t>(frame);
    if (f < frame_history_oldest() || f >= g_history_count) return "frame not in buffer";
    // The length is forced into 1 to k_snapshot_bytes instead of being refused; the "len" in the
    // reply tells the caller how many bytes were really used.
    if (len < 1) len = 1;
    if (len > k_snapshot_bytes) len = k_snapshot_bytes;
    uint32_t n = static_cast<uint32_t>(len);
    const FrameHistoryRecord& r = g_frame_history[f % k_frame_history_size];
    for (int i = 0; i < k_snapshot_regions; ++i) {
        // The requested span must lie wholly inside one region. With a at 0x1000, an addr of
        // 0x1010 passes the first test and the data starts at offset 0x10; a span that runs past
        // the region's end moves on to the next region.
        uint32_t a = r.snap_addr[i];
        // Unsigned: a region at 0 never matches, and one near the top of the
        // address space does not wrap.
        if (!(a - 1 < addr) || static_cast<uint64_t>(addr) + n > static_cast<uint64_t>(a) + k_snapshot_bytes)
            continue;
        *out = "";
        diag_text_append(out, "\"frame\":%lld,\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"", static_cast<long long>(frame),
                         addr, n);
        const uint8_t* bytes = r.snap_data[i] + (addr - a);
        for (uint32_t b = 0; b < n; ++b) diag_text_append(out, "%02x", bytes[b]);
        out->push_back('"');
        return nullptr;
    }
    return "address not in any snapshot region for this frame";
}

// Arms the recorder for one frame, or disarms it for any negative number. Either way the entries
// and the overflow count of the previous recording are dropped, so dump them before arming again.
const char* record_frame_reply(std::string* out, int64_t frame) {
    g_rec_frame = frame < 0 ? -1 : frame;
    g_rec_count = 0;
    g_rec_overflow = 0;
    *out = "";
    diag_text_append(out, "\"armed_frame\":%lld,\"cur_frame\":%llu", static_cast<long long>(g_rec_frame),
                     debug_ull(s_frame_count));
    return nullptr;
}

// The index is the recorded kind number, so the order of the names matters:
// record_reads_dump_reply selects kind 3, "mmior". Numbers past the table give "?".
static const char* access_kind_str(uint8_t kind) {
    static const char* const k_names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return kind < sizeof k_names / sizeof k_names[0] ? k_names[kind] : "?";
}

static int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Pages through the recorded accesses. The offset is an index into the buffer, counted before the
// kind filter, so with a filter the next page starts at the last listed "i" plus 1. A kind of -1
// lists everything.
const char* record_frame_dump_reply(std::string* out, int64_t offset, int64_t count, int64_t kind) {
    if (offset < 0) offset = 0;
    count = clamp(count, 1, 4000);
    *out = "";
    diag_text_append(out, "\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%lld,\"entries\":[",
                     static_cast<long long>(g_rec_frame), g_rec_count, g_rec_overflow, static_cast<long long>(offset));
    int64_t listed = 0;
    for (int64_t i = offset; i < g_rec_count && listed < count; ++i) {
        const RecordedAccess& a = g_rec_buf[i];
        if (kind != -1 && a.kind != kind) continue;
        diag_text_append(out,
                         "%s{\"i\":%lld,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\","
                         "\"ra\":\"0x%08X\",\"cyc\":%llu}",
                         listed ? "," : "", static_cast<long long>(i), access_kind_str(a.kind), a.addr, a.val, a.pc,
                         a.ra, debug_ull(a.cyc));
        ++listed;
    }
    out->push_back(']');
    return nullptr;
}

// Lists kind 3 only, and here the offset counts matching entries, not buffer positions. The next
// page therefore starts at the offset plus the number of entries just received.
const char* record_reads_dump_reply(std::string* out, int64_t offset, int64_t count) {
    if (offset < 0) offset = 0;
    count = clamp(count, 1, 4000);
    *out = "";
    diag_text_append(out, "\"frame\":%lld,\"total\":%u,\"offset\":%lld,\"entries\":[",
                     static_cast<long long>(g_rec_frame), g_rec_count, static_cast<long long>(offset));
    int64_t seen = 0, listed = 0;
    for (uint32_t i = 0; i < g_rec_count && listed < count; ++i) {
        const RecordedAccess& a = g_rec_buf[i];
        // The kind is tested first, so seen advances on matching entries alone. With kinds 3, 0,
        // 3, 3 and offset 1, entry 0 is skipped as the first match, entry 1 is not counted, and
        // the list starts at "i" 2.
        if (a.kind != 3 || seen++ < offset) continue;
        diag_text_append(out, "%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                         listed ? "," : "", i, a.addr, a.val, a.pc);
        ++listed;
    }
    out->push_back(']');
    return nullptr;
}

// A negative frame_lo or frame_hi leaves that side open; both bounds are inclusive. The walk runs
// from the oldest held entry, so when count cuts the list short, it is the newest matches that are
// missing.
const char* frame_fingerprint_reply(std::string* out, int64_t count, int64_t frame_lo, int64_t frame_hi) {
    count = clamp(count, 1, k_fp_ring_size);
    const uint64_t total = trace_ring_total(g_fp_ring);
    const uint64_t available = trace_ring_held(g_fp_ring);
    *out = "";
    diag_text_append(out, "\"total\":%llu,\"available\":%llu,\"entries\":[", debug_ull(total), debug_ull(available));
    int64_t listed = 0;
    for (uint64_t i = 0; i < available && listed < count; ++i) {
        // Entries are addressed by their running number since the ring began. With 1000 pushed and
        // 256 held, the oldest still there is 744, and i counts up from it.
        const FrameFingerprint& e = *trace_ring_at(g_fp_ring, total - available + i);
        if (frame_lo >= 0 && e.frame < frame_lo) continue;
        if (frame_hi >= 0 && e.frame > frame_hi) continue;
        diag_text_append(out,
                         "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"mmio\":\"0x%016llx\","
                         "\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"cyc\":%llu}",
                         listed ? "," : "", e.frame, debug_ull(e.wr), debug_ull(e.pc), debug_ull(e.wc),
                         debug_ull(e.mmio), debug_ull(e.mc), debug_ull(e.sp),
                         debug_ull(e.sc), debug_ull(e.cyc));
        ++listed;
    }
    out->push_back(']');
    return nullptr;
}
