// Census of drawing packets: one line of facts (source, camera, position,
// opcode, tag) per executed drawing packet in a large ring, written out as CSV
// for a frame range on request. Used to tune a game's widescreen tables.
#include <cstdio>
#include <string>

#include "core/frame_counters.h"
#include "core/memory.h"
#include "core/trace_ring.h"
#include "gpu/gp0_exec.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_config.h"
#include "platform/diag_text.h"
#include "platform/file_atomic.h"

namespace {

constexpr uint32_t k_ring_records = 2097152;  // pages cost nothing until the census records
constexpr uint32_t k_cam_x_addr = 0x1F800176u, k_cam_y_addr = 0x1F800186u;

struct CensusRecord {
    uint32_t frame;
    uint32_t src_addr;
    int16_t cam_x, cam_y;
    int16_t x, y;
    int16_t xmin, xmax;
    int16_t base_x;
    uint8_t opcode;
    uint8_t tagged;
};

TraceRing<CensusRecord, k_ring_records> s_ring;

}  // namespace

int32_t ws_census_on = 1;

void ws_census_reset() {
    trace_ring_wipe(s_ring);
    ws_census_on = 1;
}

void ws_census_record() {
    if (!trace_ring_writable(s_ring)) {
        ws_census_on = 0;
        std::fprintf(stderr, "vandrel: widescreen census: no memory for its ring; recording is off\n");
        return;
    }
    const uint32_t* b = gp0_cmd_buf;
    const uint8_t op = static_cast<uint8_t>(b[0] >> 24);
    int32_t xmin = gp0_vx(b[1]), xmax = xmin;
    if (op < 0x40) {
        // Vertex words: every (1 + textured + shaded)-th word from word 1.
        const int step = 1 + ((op >> 2) & 1) + ((op >> 4) & 1), n = (op & 8u) ? 4 : 3;
        for (int i = 1; i < n; i++) {
            const int32_t x = gp0_vx(b[1 + step * i]);
            xmin = x < xmin ? x : xmin;
            xmax = x > xmax ? x : xmax;
        }
    }
    CensusRecord& r = trace_ring_push(s_ring);
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.src_addr = gp0_cmd_source_addr;
    r.cam_x = static_cast<int16_t>(psx_read_half(k_cam_x_addr));
    r.cam_y = static_cast<int16_t>(psx_read_half(k_cam_y_addr));
    r.x = static_cast<int16_t>(gp0_vx(b[1]));
    r.y = static_cast<int16_t>(gp0_vy(b[1]));
    r.xmin = static_cast<int16_t>(xmin);
    r.xmax = static_cast<int16_t>(xmax);
    r.base_x = static_cast<int16_t>(draw_area_left);
    r.opcode = op;
    r.tagged = psx_ws_prim_is_tagged() ? 1 : 0;
}

int gpu_ws_census_set(int on) {
    ws_census_on = on != 0 ? 1 : 0;
    return ws_census_on;
}

uint64_t gpu_ws_census_seq() { return trace_ring_total(s_ring); }

// The file is replaced whole, never written through: a name that is a hard
// link to a file elsewhere gets a file of its own.
int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path) {
    if (trace_ring_total(s_ring) == 0) return 0;
    if (path == nullptr) return -1;
    std::string text = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n";
    int rows = 0;
    trace_ring_each(s_ring, trace_ring_oldest(s_ring), trace_ring_total(s_ring), [&](uint64_t, const CensusRecord& r) {
        if (r.frame < first_frame || r.frame > last_frame) return true;
        diag_text_append(&text, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.src_addr, r.cam_x, r.cam_y,
                         r.x, r.y, r.xmin, r.xmax, r.base_x, r.opcode, static_cast<unsigned>(r.tagged));
        rows++;
        return true;
    });
    return platform_write_file_atomic(path, text.data(), text.size()) ? rows : -1;
}
