// UI squash prepass: before the GPU walks a display list, find its UI
// rectangles, keep those of the last ordering-table rank that holds any, group
// neighbours into elements and give each element one anchor, so the glyphs of
// a number or the pieces of a panel move together. Also the debug JSON.
#include <algorithm>
#include <cstdio>

#include "core/memory.h"
#include "gpu/gp0_exec.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_config.h"
#include "gpu/gpu_ws_ui.h"
#include "gpu/ws_ui_group.h"
#include "platform/diag_text.h"

// Walks the linked display list ahead of drawing and leaves a compact table of UI rectangles, each
// with its group and anchor. scan_node splits a node's payload into commands, note_command filters
// and records them, keep_last_rank drops all but the highest rank, and ws_ui_group_assign then
// sets the anchors. ws_ui_prepass_count tells how much of the table is valid; entries beyond it
// are leftovers. Each run begins with reset(), so a skipped or abandoned walk leaves an empty
// table.
WsUiPrepassRecord ws_ui_prepass[WS_UI_PREPASS_MAX];
uint32_t ws_ui_prepass_count = 0;
uint16_t ws_ui_prepass_rank = 0xFFFF;
int32_t ws_auto_ui_dense = 0;
uint32_t ws_ui_reject[WS_UI_REJ_KINDS];
WsUiRankDrop ws_ui_rankdrop[WS_UI_RANKDROP_MAX];
uint32_t ws_ui_rankdrop_count = 0;
uint64_t ws_auto_ui_candidate_count = 0, ws_auto_ui_transform_count = 0;

namespace {

// Bounds the walk, since a list that links back to itself would otherwise never end.
constexpr uint32_t k_max_links = 262144;
// Enough for a Gouraud-shaded textured quad, the longest command that classify() accepts.
constexpr int k_max_words = 12;
constexpr int32_t k_band_rows = 24;

// Scratch space for grouping, as large as the record table so that each kept record has an item.
WsUiGroupItem s_items[WS_UI_PREPASS_MAX];

int32_t vx(uint32_t w) { return gp0_vx(w); }
int32_t vy(uint32_t w) { return gp0_vy(w); }

struct Candidate {
    int32_t x, y, w, h;
    uint32_t texpage_bits;  // (texpage << 11) & 0xFF800 for quads
    int32_t kind;           // 1 quad, 2 rectangle
};

// The UI rectangle of one command, or a reject reason.
int classify(uint8_t op, const uint32_t* wd, Candidate* c) {
    // Both bits must be set: 0x08 for four vertices and 0x04 for texture. Triangles and untextured
    // quads therefore count as rejected opcodes.
    if (op >= 0x20 && op <= 0x3F && (op & 0x0Cu) == 0x0Cu) {
        const bool gouraud = (op & 0x10u) != 0;
        // Words from one vertex to the next: position and texture coordinates, plus a colour when
        // Gouraud-shaded. The texture page sits in the upper half of the second vertex's
        // coordinate word, word 4 or 5.
        const int step = gouraud ? 3 : 2;
        int32_t xs[4], ys[4];
        for (int i = 0; i < 4; i++) xs[i] = vx(wd[1 + step * i]), ys[i] = vy(wd[1 + step * i]);
        if (!ws_axis_aligned_quad(xs, ys)) return WS_UI_REJ_NOT_AXIS;
        const int32_t lo_x = *std::min_element(xs, xs + 4), lo_y = *std::min_element(ys, ys + 4);
        *c = Candidate{lo_x, lo_y, *std::max_element(xs, xs + 4) - lo_x, *std::max_element(ys, ys + 4) - lo_y,
                       ((wd[gouraud ? 5 : 4] >> 16) << 11) & 0xFF800u, 1};
        return -1;
    }
    if (op < 0x60 || op > 0x7F) return WS_UI_REJ_OPCODE;
    // Indexed by bits 3 and 4 of the opcode; 0 means that the size is given in the command itself.
    static constexpr int32_t k_size[4] = {0, 1, 8, 16};
    int32_t w = k_size[(op >> 3) & 3u], h = w;
    if (w == 0) {
        // A textured rectangle has its coordinate word before the size. Its size wraps by masking,
        // while the untextured one saturates: a width of 1024 becomes 0 and is rejected in the
        // first case, and becomes 1023 in the second.
        if (op & 4u) {
            w = static_cast<int32_t>(wd[3] & 0x3FFu);
            h = static_cast<int32_t>((wd[3] >> 16) & 0x1FFu);
        } else {
            w = (wd[2] & 0xFC00u) ? 1023 : static_cast<int32_t>(wd[2] & 0xFFFFu);
            h = wd[2] > 0x1FFFFFFu ? 511 : static_cast<int32_t>(wd[2] >> 16);
        }
    }
    if (w == 0 || h == 0) return WS_UI_REJ_DEGENERATE;
    *c = Candidate{vx(wd[1]), vy(wd[1]), w, h, 0, 2};
    return -1;
}

int32_t family_key(const Candidate& c, uint32_t word2) {
    const int32_t cy = c.y + c.h / 2;
    // The centre row picks a 24-row band, of which five bits are kept: y 40 with h 16 has its
    // centre at 48, so band 2, stored as 16. Centres above the screen share band 0.
    const uint32_t band = cy < 0 ? 0u : ((static_cast<uint32_t>(cy / k_band_rows) << 3) & 0xFFu);
    const uint32_t hash = band ^ c.texpage_bits ^ ((word2 >> 16) * 0x9E3779B1u);
    const uint32_t kind = static_cast<uint32_t>(c.kind);
    // The XOR would give 0 exactly when hash equals kind; 1 stands in for it because a key must
    // not be 0.
    return static_cast<int32_t>(hash == kind ? 1u : hash ^ kind);
}

void note_command(uint8_t op, const uint32_t* wd, uint32_t src, uint16_t rank) {
    // Checked before classification, so once the table is full even commands that are no UI
    // rectangles count under the cap reason.
    if (ws_ui_prepass_count >= WS_UI_PREPASS_MAX) {
        ws_ui_reject[WS_UI_REJ_CAP]++;
        return;
    }
    Candidate c{};
    const int reject = classify(op, wd, &c);
    if (reject >= 0) {
        ws_ui_reject[reject]++;
        return;
    }
    int32_t base, W;
    ws_ui_reference(&base, &W);
    if (ws_ui_too_big(c.x, c.w, c.y, c.h, base, W, ws_disp_h())) {
        ws_ui_reject[WS_UI_REJ_TOO_BIG]++;
        return;
    }
    const int32_t i = static_cast<int32_t>(ws_ui_prepass_count++);
    // The anchor of 0 is a placeholder until grouping. The group starts as the record's own index
    // and is set again when the table is compacted.
    ws_ui_prepass[i] = WsUiPrepassRecord{family_key(c, wd[2]), c.x - base, c.w, c.y, c.h, 0, i, src & 0x1FFFFCu,
                                         rank, c.y, c.h, op};
}

uint32_t next_word(uint32_t addr) { return psx_mod_gpu_dma_resolve_address(addr + 4u); }

// The commands of one node's payload, whose first word is at addr; stops at
// anything it cannot size. Each word address is resolved as the walk does.
void scan_node(uint32_t addr, uint32_t count, uint16_t rank) {
    uint32_t pos = 0;
    while (pos < count) {
        const uint32_t first = psx_read_word(addr);
        const uint8_t op = static_cast<uint8_t>(first >> 24);
        const int32_t n = gp0_command_word_count(op);
        // Besides unknown lengths and commands running past the payload, this stops at copies into
        // VRAM, whose image data would otherwise be read as commands.
        if (n <= 0 || pos + static_cast<uint32_t>(n) > count || (op >= 0xA0 && op <= 0xBF)) return;
        const uint32_t src = addr;
        // Unused words are zero, so a fixed-size rectangle without a third word still gives
        // family_key() a defined value.
        uint32_t wd[k_max_words] = {first};
        for (int i = 1; i < n; i++) {
            addr = next_word(addr);
            // Words beyond the buffer are not stored, but the address still advances over them so
            // the next command starts in the right place.
            if (i < k_max_words) wd[i] = psx_read_word(addr);
        }
        pos += static_cast<uint32_t>(n);
        if (pos < count) addr = next_word(addr);
        note_command(op, wd, src, rank);
    }
}

// Keeps the records of the highest rank, in order.
void keep_last_rank() {
    uint16_t top = 0;
    for (uint32_t i = 0; i < ws_ui_prepass_count; i++) top = std::max(top, ws_ui_prepass[i].rank);
    ws_ui_prepass_rank = top;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < ws_ui_prepass_count; i++) {
        const WsUiPrepassRecord& r = ws_ui_prepass[i];
        if (r.rank == top) {
            // Compacting in place works because kept never exceeds i, so no unread record is
            // overwritten.
            ws_ui_prepass[kept] = r;
            ws_ui_prepass[kept].group = static_cast<int32_t>(kept);
            kept++;
            continue;
        }
        // Only the first few dropped records are kept for the debug output; the reject counter
        // covers them all.
        if (ws_ui_rankdrop_count < WS_UI_RANKDROP_MAX)
            ws_ui_rankdrop[ws_ui_rankdrop_count++] = WsUiRankDrop{r.x, r.y, r.w, r.h, r.rank, r.op};
        ws_ui_reject[WS_UI_REJ_RANK]++;
    }
    ws_ui_prepass_count = kept;
}

void reset() {
    ws_ui_prepass_count = 0;
    ws_auto_ui_dense = 0;
    std::fill(ws_ui_reject, ws_ui_reject + WS_UI_REJ_KINDS, 0u);
    ws_ui_rankdrop_count = 0;
    ws_ui_prepass_rank = 0xFFFF;
}

}  // namespace

void gpu_ws_prepass_linked_list(uint32_t head) {
    // Runs before the switches are tested, so turning the squash off also removes the last list's
    // records.
    reset();
    if (!ws_auto_ui_squash || !ws_squeeze_active()) return;
    uint16_t rank = 0xFFFF;
    bool ordered = false;  // an empty node (ordering-table slot) was met
    uint32_t addr = head, links = 0;
    for (;;) {
        const uint32_t node = psx_mod_gpu_dma_resolve_address(addr);
        const uint32_t header = psx_read_word(node);
        const uint32_t count = header >> 24;
        // Empty nodes advance the rank and nodes before the first one are ignored. For the
        // sequence empty, A, empty, empty, B, A gets rank 0 and B rank 2, so only B's rectangles
        // survive.
        if (count == 0) {
            rank = rank == 0xFFFF ? 0 : static_cast<uint16_t>(rank + 1);
            ordered = true;
        } else if (ordered) {
            scan_node(next_word(node), count, rank);
        }
        const uint32_t next = header & 0xFFFFFFu;
        if (next == 0xFFFFFFu) break;
        if (++links > k_max_links) {
            // Drops what was gathered so far, because without the end of the list the highest rank
            // is not known.
            reset();
            return;
        }
        addr = next;
    }
    if (ws_ui_prepass_count == 0) return;
    keep_last_rank();
    // Set when at least 32 rectangles share the last rank and GTE game mode is off.
    ws_auto_ui_dense = ws_ui_prepass_count >= 32 && !ws_gte_game_mode_cfg ? 1 : 0;
    const int n = static_cast<int>(ws_ui_prepass_count);
    for (int i = 0; i < n; i++) {
        const WsUiPrepassRecord& r = ws_ui_prepass[i];
        s_items[i] = WsUiGroupItem{r.key, r.x, r.w, r.y, r.h, 0, i};
    }
    ws_ui_group_assign(s_items, n, ws_disp_w(), ws_auto_ui_dense);
    const int32_t dx = ws_disp_x();
    for (int i = 0; i < n; i++) {
        // Grouping works on positions relative to the view, so the display's X is added to make
        // the anchor a display coordinate.
        ws_ui_prepass[i].anchor = s_items[i].anchor + dx;
        ws_ui_prepass[i].group = s_items[i].group;
    }
}

// Writes the members of a JSON object without the outer braces, which the caller has to supply.
int psx_ws_ui_groups_json(char* buf, int size) {
    // The result counts the whole text, also what did not fit.
    DiagText o = diag_text_start(buf, size < 0 ? 0 : static_cast<size_t>(size), DIAG_TEXT_CUT);
    int32_t base, W;
    ws_ui_reference(&base, &W);
    if (W == 0) W = 320;
    diag_text_printf(
        &o, "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,",
        ws_squeeze_active(), ws_auto_ui_squash, ws_auto_ui_dense,
        ws_ui_prepass_rank == 0xFFFF ? -1 : static_cast<int>(ws_ui_prepass_rank), base, W, 24);
    const uint32_t* r = ws_ui_reject;
    diag_text_printf(
        &o, "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u},",
        r[0], r[1], r[2], r[3], r[4], r[5]);
    diag_text_printf(&o, "\"n\":%u,\"rank_dropped\":[", ws_ui_prepass_count);
    // Stops while 120 bytes are still free so an entry is not cut in the middle; the item loop
    // below reserves 220 for its longer entries.
    for (uint32_t i = 0; i < ws_ui_rankdrop_count && static_cast<int>(o.total) < size - 120; i++) {
        const WsUiRankDrop& d = ws_ui_rankdrop[i];
        diag_text_printf(&o, "%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", d.op,
                         static_cast<unsigned>(d.rank), d.x, d.w, d.y, d.h);
    }
    diag_text_printf(&o, "],\"items\":[");
    for (uint32_t i = 0; i < ws_ui_prepass_count && static_cast<int>(o.total) < size - 220; i++) {
        const WsUiPrepassRecord& e = ws_ui_prepass[i];
        const int32_t cy = e.dbg_y + e.dbg_h / 2;
        // Repeats the band of family_key(), unshifted, so the two must change together.
        const unsigned band = cy < 0 ? 0u : static_cast<unsigned>(cy / k_band_rows) & 31u;
        diag_text_printf(&o,
                         "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
                         "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
                         i ? "," : "", i, e.op, static_cast<uint32_t>(e.key), static_cast<unsigned>(e.group), e.x, e.w,
                         e.dbg_y, e.dbg_h, band, e.op < 0x60 ? 1u : 2u, e.anchor, e.src);
    }
    diag_text_printf(&o, "]");
    return static_cast<int>(o.total);
}
