// Background column streaming: the layer geometry read from guest memory, the
// hooks that widen the streamer's start, column count and packet cap by the
// native-wide extension, the margin-clearing stage hook and the validator
// that compares the rings with the map.
#include <cstdint>

#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_bg2d.h"

// Moves the streamer's start left and its end right by a margin, and works out where each layer's
// ring cells and map cells lie in guest memory. ws_bg2d_extension is the switch: when it returns
// 0, the position and count hooks hand back their input. The start column and column count hooks
// also trigger the ring refill, and whichever runs first in a frame decides for that frame. To
// walk a column, call ws_bg2d_column_rows, then ws_bg2d_column_map, and step with
// ws_bg2d_column_next after each row, as the validator does.
uint32_t g_bg2d_layer_base = 0x800971F8u, g_bg2d_ring_base = 0x800A21B8u;
uint32_t g_bg2d_map_size_addr = 0x800CD338u, g_bg2d_layer_stride_addr = 0x8008EC10u;
int32_t g_bg2d_ring_cols = 64, g_bg2d_layer_count = 3, g_bg2d_layer_struct_stride = 84, g_bg2d_packet_cap = 1000;
int32_t g_bg2d_parent_links = 1, g_bg2d_native_cols = 21;
int32_t g_bexo_freshfix = 1, g_bexo_refill_frame = -1, g_bexo_refill_cols = 0, g_bexo_void_generation = 1;

namespace {

constexpr uint32_t k_map_ptr_addr = 0x1F800004u, k_tile_ptr_addr = 0x1F800008u;
constexpr int32_t k_max_disp_w = 384;  // wider displays are not streamed wider
int32_t s_stage_frame = -1;

uint32_t layer_addr(int32_t i) {
    return g_bg2d_layer_base + static_cast<uint32_t>(i) * static_cast<uint32_t>(g_bg2d_layer_struct_stride);
}
int32_t scroll_x(int32_t i) { return static_cast<int16_t>(psx_read_half(layer_addr(i) + 10)); }
int32_t scroll_y(int32_t i) { return static_cast<int16_t>(psx_read_half(layer_addr(i) + 14)); }
// Works as a wrap mask when the ring column count is a power of two: 64 columns give 63.
uint32_t ring_mask() { return static_cast<uint32_t>(g_bg2d_ring_cols) - 1u; }

// Rounds the extension up to whole 16-pixel tiles, in step with ext_cols: 53 pixels become 64 here
// and 4 columns there.
int32_t e16() { return (ws_bg2d_extension() + 15) & ~15; }
int32_t ext_cols() { return (ws_bg2d_extension() + 15) >> 4; }

// The once-per-frame refill decision of the column hooks.
void refill_decision() {
    const int32_t f = ws_frame_now();
    if (f == g_bexo_refill_frame) return;
    // The frame is marked before the conditions are tested, so a refused refill is not tried again
    // in the same frame.
    g_bexo_refill_frame = f;
    if (g_bexo_freshfix && ws_mode == 2 && !gpu_ws_present_native_43() && ws_disp_w() <= k_max_disp_w)
        psx_ws_bexo_bg_refill_all();
}

int widened_cols(int n) {
    // Stored before the refill decision because the refill's column range ends at this count plus
    // the extension.
    g_bg2d_native_cols = n;
    refill_decision();
    // The extension is added on both sides: 21 columns with 4 extra per side become 29.
    return ws_bg2d_extension() > 0 ? n + 2 * ext_cols() : n;
}

}  // namespace

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           int ring_cols, int layer_count, int layer_struct_stride, int packet_cap) {
    g_bg2d_layer_base = layer_base;
    g_bg2d_ring_base = ring_base;
    g_bg2d_map_size_addr = map_size_addr;
    g_bg2d_layer_stride_addr = layer_stride_addr;
    g_bg2d_ring_cols = ring_cols;
    g_bg2d_layer_count = layer_count;
    g_bg2d_layer_struct_stride = layer_struct_stride;
    g_bg2d_packet_cap = packet_cap;
}

int gpu_ws_bg2d_set_parent_links(int on) { return g_bg2d_parent_links = on != 0; }
int gpu_ws_bexo_set_freshfix(int on) { return g_bexo_freshfix = on != 0; }
int gpu_ws_bexo_freshfix_get() { return g_bexo_freshfix; }
int gpu_ws_bexo_refill_cols() { return g_bexo_refill_cols; }

int32_t ws_bg2d_extension() {
    const int64_t num = ws_cfg_num, den = ws_cfg_den;
    // Nothing is widened unless the configured aspect is wider than 4:3; cross-multiplying in 64
    // bits avoids division and overflow.
    if (ws_mode != 2 || 3 * num <= 4 * den || gpu_ws_present_native_43()) return 0;
    const int32_t w = ws_disp_w();
    if (w > k_max_disp_w) return 0;
    int32_t ext = 0;
    if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &ext)) return ext;
    // Half of the extra width, rounded to nearest by the added 4 * den. For 16:9 and w = 320 this
    // is (36 + 12 * 320) / 72 = 53.
    return static_cast<int32_t>((4 * den + (3 * num - 4 * den) * w) / (8 * den));
}

WsBg2dLayer ws_bg2d_layer(int32_t i) {
    WsBg2dLayer l{scroll_x(i), scroll_y(i), static_cast<int32_t>(psx_read_byte(layer_addr(i) + 77)),
                  static_cast<int32_t>(psx_read_byte(layer_addr(i) + 78))};
    const int32_t parent = static_cast<int32_t>(psx_read_byte(layer_addr(i) + 82));
    // A parent byte of 0x80 or more, or one past the layer count, adds nothing. Just one level is
    // followed: the parent's own parent is not added.
    if (g_bg2d_parent_links && parent < 0x80 && parent < g_bg2d_layer_count) {
        l.sx += scroll_x(parent);
        l.sy += scroll_y(parent);
    }
    return l;
}

int32_t ws_bg2d_block_col(const WsBg2dLayer& layer, int32_t x) {
    if (x < 256 * layer.lo) return -1;
    int32_t bx = x >> 8;
    if (bx > layer.hi) {
        // Once the scroll itself is past the last block there is no repeat. Otherwise, with lo = 2
        // and hi = 5, x = 1600 gives block 6, which wraps to 2.
        if (layer.sx >= 256 * (layer.hi + 1)) return -1;
        bx -= layer.hi - layer.lo + 1;  // the map repeats
    }
    return bx;
}

uint32_t ws_bg2d_ring_cell(int32_t i, uint32_t row, uint32_t col) {
    const uint32_t cols = static_cast<uint32_t>(g_bg2d_ring_cols);
    // A layer's ring has 32 rows of 2-byte cells, hence cols * 64 bytes per layer. With 64 columns
    // that is 4096 bytes, 128 to a row. Row and column both wrap.
    return g_bg2d_ring_base + static_cast<uint32_t>(i) * cols * 64u + (col & ring_mask()) * 2u +
           cols * (row & 31u) * 2u;
}

WsBg2dColumn ws_bg2d_column_rows(int32_t i, const WsBg2dLayer& layer) {
    const int32_t y = layer.sy - 16;
    const uint32_t y0 = y < 0 ? 0u : static_cast<uint32_t>(y);
    WsBg2dColumn col{};
    col.layer_off = static_cast<uint32_t>(i) * psx_read_half(g_bg2d_layer_stride_addr);
    // A block is 256 pixels, or 16 cells, high. For sy = 300, y0 is 284, which gives block row 1,
    // cell row 1 and ring row 17.
    col.block_row = y0 >> 8;
    col.cell_row = (y0 >> 4) & 15u;
    col.ring_row = (y0 >> 4) & 31u;
    col.rows = y < 0 ? 17 : 18;
    return col;
}

bool ws_bg2d_column_map(WsBg2dColumn* col, uint32_t bx) {
    col->mw = psx_read_byte(g_bg2d_map_size_addr);
    col->map = psx_read_word(k_map_ptr_addr);
    col->data = psx_read_word(k_tile_ptr_addr);
    col->bx = bx;
    // On false the column must not be passed to ws_bg2d_column_texel, which reads through these
    // pointers.
    return col->mw != 0 && col->map != 0 && col->data != 0;
}

uint32_t ws_bg2d_column_texel(const WsBg2dColumn& col, uint32_t c) {
    const uint32_t block = psx_read_byte(col.map + col.mw * col.block_row + col.layer_off + col.bx);
    // Each block is 16 rows of 16 two-byte cells, so 32 bytes a row and 512 a block. The ring
    // column's low four bits select the cell within the block, which holds for ring sizes that are
    // multiples of 16.
    return col.data + block * 512u + col.cell_row * 32u + (c & 15u) * 2u;
}

void ws_bg2d_column_next(WsBg2dColumn* col) {
    // The map side moves to the next block row after 16 cells, while the ring row wraps separately
    // after 32.
    if (++col->cell_row == 16) {
        col->cell_row = 0;
        col->block_row++;
    }
    col->ring_row = (col->ring_row + 1) & 31u;
}

int psx_ws_bg2d_startx(int x) { return ws_bg2d_extension() > 0 ? x - e16() : x; }
int psx_ws_bexo_bg_startx(int x) { return psx_ws_bg2d_startx(x); }
int psx_ws_bg2d_stream_left(int x) { return psx_ws_bg2d_startx(x); }
int psx_ws_bexo_bg_stream_left(int x) { return psx_ws_bg2d_startx(x); }
int psx_ws_bg2d_stream_right(int x) { return ws_bg2d_extension() > 0 ? x + e16() : x; }
int psx_ws_bexo_bg_stream_right(int x) { return psx_ws_bg2d_stream_right(x); }
int psx_ws_bg2d_undercap(int n, int cap) { return n < (ws_bg2d_extension() > 0 ? g_bg2d_packet_cap : cap); }
int psx_ws_bexo_bg_undercap(int n) { return psx_ws_bg2d_undercap(n, 1000); }

int psx_ws_bg2d_startcol(int col, uint32_t mask) {
    refill_decision();
    const int32_t c = ws_bg2d_extension() > 0 ? col - ext_cols() : col;
    // The mask wraps a negative start round the ring: column 2 less 4 is -2, and with mask 0x3F
    // that is 62.
    return static_cast<int>(static_cast<uint32_t>(c) & mask);
}

int psx_ws_bexo_bg_startcol(int col) { return psx_ws_bg2d_startcol(col, 0x3Fu); }
int psx_ws_bg2d_cols(int n) { return widened_cols(n); }
int psx_ws_bexo_bg_cols(int n) { return widened_cols(n); }
uint32_t psx_ws_bexo_bg_bufbase(uint32_t b) { return b; }

void psx_ws_bexo_bg_stage_init() {
    if (!ws_clear_reveal || ws_mode != 2) return;
    const int32_t f = ws_frame_now();
    // Repeated calls within a frame clear the margins and advance the generation once.
    if (f == s_stage_frame) return;
    s_stage_frame = f;
    g_bexo_void_generation++;
    for (int32_t i = 0; i < ws_fb_n && i < 4; i++) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
}

int gpu_ws_bexo_validate(int* bad) {
    int total = 0, mismatches = 0;
    if (g_bg2d_ring_cols <= 0) {
        if (bad != nullptr) *bad = 0;
        return 0;
    }
    const int32_t span = 16 * g_bg2d_ring_cols;
    for (int32_t i = 0; i < g_bg2d_layer_count; i++) {
        const WsBg2dLayer layer = ws_bg2d_layer(i);
        for (int32_t j = 0; j < g_bg2d_native_cols; j++) {
            const int32_t x = layer.sx + 16 * j;
            // Columns left of the map have no map cell to compare with. The loop covers the native
            // columns, not the margins.
            if (x < 0) continue;
            const uint32_t c = static_cast<uint32_t>((x % span) / 16);
            const int32_t bx = ws_bg2d_block_col(layer, x);
            if (bx < 0) continue;
            WsBg2dColumn col = ws_bg2d_column_rows(i, layer);
            if (!ws_bg2d_column_map(&col, static_cast<uint32_t>(bx))) continue;
            for (int32_t r = 0; r < col.rows; r++, ws_bg2d_column_next(&col))
                if (psx_read_half(ws_bg2d_column_texel(col, c)) != psx_read_half(ws_bg2d_ring_cell(i, col.ring_row, c)))
                    mismatches++;
            total += col.rows;
        }
    }
    if (bad != nullptr) *bad = mismatches;
    return total;
}
