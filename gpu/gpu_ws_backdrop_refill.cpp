// Background refill: rewrites the 2D layers' column rings from the map so the
// columns revealed by the native-wide margins hold the right tiles, and clears
// the columns left of the map's start.
#include <cstdint>

#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_bg2d.h"

namespace {

void clear_column(int32_t i, WsBg2dColumn col, uint32_t c) {
    for (int32_t r = 0; r < col.rows; r++, ws_bg2d_column_next(&col))
        psx_write_half(ws_bg2d_ring_cell(i, col.ring_row, c), 0);
}

void copy_column(int32_t i, WsBg2dColumn col, uint32_t c) {
    for (int32_t r = 0; r < col.rows; r++, ws_bg2d_column_next(&col))
        psx_write_half(ws_bg2d_ring_cell(i, col.ring_row, c), psx_read_half(ws_bg2d_column_texel(col, c)));
}

// Refills the columns of one layer; returns how many were handled.
int32_t refill_layer(int32_t i, int32_t ext_cols) {
    const WsBg2dLayer layer = ws_bg2d_layer(i);
    const int64_t span = 16 * static_cast<int64_t>(g_bg2d_ring_cols);
    const int64_t last = static_cast<int64_t>(g_bg2d_native_cols) + ext_cols;
    int32_t handled = 0;
    for (int64_t j = -ext_cols; j < last; j++) {
        const int64_t x = layer.sx + 16 * j;
        const WsBg2dColumn rows = ws_bg2d_column_rows(i, layer);
        if (x < 0) {
            clear_column(i, rows, static_cast<uint32_t>(layer.sx / 16 + j));
            continue;
        }
        const uint32_t c = static_cast<uint32_t>((x % span) / 16);
        const int32_t bx = x > INT32_MAX ? -1 : ws_bg2d_block_col(layer, static_cast<int32_t>(x));
        if (bx >= 0) {
            WsBg2dColumn col = rows;
            if (!ws_bg2d_column_map(&col, static_cast<uint32_t>(bx))) continue;
            copy_column(i, col, c);
        }
        handled++;
    }
    return handled;
}

}  // namespace

void psx_ws_bexo_bg_refill_all() {
    if (!g_bexo_freshfix || g_bg2d_ring_cols <= 0) return;
    const int32_t e = ws_bg2d_extension();
    if (e <= 0) return;
    g_bexo_refill_cols = 0;
    for (int32_t i = 0; i < g_bg2d_layer_count; i++) g_bexo_refill_cols += refill_layer(i, (e + 15) >> 4);
}
