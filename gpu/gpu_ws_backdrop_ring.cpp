// Backdrop store sites and the trace ring of backdrop remaps.
#include <cstdio>

#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_backdrop.h"
#include "gpu/gpu_ws_sites.h"

// Holds a table of guest store addresses to check program counters against, and a trace of
// backdrop remaps that is printed as JSON. The setter and the lookup apply the same address mask,
// so a site matches whichever address segment it is given in. Remaps from the value hook and from
// the interpreter's note function go through one append function, which stamps the frame number,
// and the JSON writer reads the held records back oldest first.
uint32_t ws_backdrop_sites[WS_BACKDROP_SITES_MAX];
int32_t ws_backdrop_site_n = 0;
TraceRing<WsBackdropRecord, WS_BD_RING_SIZE> s_bd_ring;


namespace {
constexpr uint32_t k_phys_mask = 0x1FFFFFFFu;
}

void psx_ws_set_backdrop_sites(const uint32_t* sites, int count) {
    // The count drops to 0 first, so a null list or a count of 0 or less empties the table.
    ws_backdrop_site_n = 0;
    if (sites != nullptr && count > 0) {
        const int n = count < WS_BACKDROP_SITES_MAX ? count : WS_BACKDROP_SITES_MAX;
        for (int i = 0; i < n; i++) ws_backdrop_sites[i] = sites[i] & k_phys_mask;
        ws_backdrop_site_n = n;
    }
    ws_refresh_interp_hooks();
}

int psx_ws_is_backdrop_site(uint32_t pc) {
    pc &= k_phys_mask;
    for (int32_t i = 0; i < ws_backdrop_site_n; i++)
        if (ws_backdrop_sites[i] == pc) return 1;
    return 0;
}

int32_t ws_backdrop_site_total() { return ws_backdrop_site_n; }

void ws_bd_ring_append(uint32_t pc, int32_t kind, int32_t word_count, int32_t before, int32_t after, int32_t ext,
                       int32_t cam, int32_t cnt, uint32_t base, uint32_t dl) {
    trace_ring_put(s_bd_ring, WsBackdropRecord{static_cast<uint32_t>(ws_frame_now()), pc, before, after, base, dl, kind,
                                               word_count, ext, cam, cnt});
}

// The interpreter's automatic backdrop path: r23 (signed), the scratchpad half
// and the byte at r16 are kept as ext, cam and cnt, r20 and r16 as base and dl.
void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, uint32_t site_value, uint32_t operand, uint32_t result,
                               uint16_t r23, uint16_t sp174_hi, uint8_t byte_at_r16, uint32_t r20, uint32_t r16) {
    // r23 is sign-extended while sp174_hi is not: 0xFFF0 is kept as -16 in ext but as 65520 in
    // cam.
    ws_bd_ring_append(pc, static_cast<int32_t>(kind), static_cast<int32_t>(site_value), static_cast<int32_t>(operand),
                      static_cast<int32_t>(result), static_cast<int16_t>(r23), sp174_hi, byte_at_r16, r20, r16);
}

int psx_ws_backdrop_ring_json(char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    const uint32_t seq = static_cast<uint32_t>(trace_ring_total(s_bd_ring));
    const uint32_t n = static_cast<uint32_t>(trace_ring_held(s_bd_ring));
    // pos is what was printed; writes start no further than the buffer's end.
    int pos = 0;
    // Past the end, room gives 0, so snprintf writes nothing but still returns the length it
    // needed, and pos keeps counting.
    auto room = [&](int at) { return at < size ? static_cast<size_t>(size - at) : 0; };
    auto tail = [&](int at) { return buf + (at < size ? at : size - 1); };
    // The text has no outer braces; the caller has to supply them.
    pos += std::snprintf(buf, static_cast<size_t>(size), "\"seq\":%u,\"n\":%d,\"ents\":[", seq, static_cast<int>(n));
    // No record is started with 200 bytes or fewer left, so n in the text can exceed the entries
    // printed.
    for (uint32_t i = 0; i < n && pos < size - 200; i++) {
        const WsBackdropRecord& r = *trace_ring_at(s_bd_ring, trace_ring_total(s_bd_ring) - n + i);
        pos += std::snprintf(tail(pos), room(pos),
                             "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,"
                             "\"ext\":%d,"
                             "\"cam\":%d,\"cnt\":%d,\"base\":\"%08x\",\"dl\":\"%08x\"}",
                             i ? "," : "", r.frame, r.pc, r.kind, r.word_count, static_cast<int16_t>(r.before),
                             static_cast<int16_t>(r.after), r.ext, r.cam, r.cnt, r.base, r.dl);
    }
    pos += std::snprintf(tail(pos), room(pos), "]");
    return pos;
}
