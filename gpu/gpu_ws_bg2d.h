// The game's 2D background layers: rings of 16-pixel tile columns in guest RAM
// that the game refills as a layer scrolls. In native-wide mode the streamer's
// hooks widen what it streams, and a once-per-frame refill rewrites the rings
// from the map so the columns in the wide margins are filled.
#pragma once
#include <cstdint>

extern uint32_t g_bg2d_layer_base, g_bg2d_ring_base, g_bg2d_map_size_addr, g_bg2d_layer_stride_addr;
extern int32_t g_bg2d_ring_cols, g_bg2d_layer_count, g_bg2d_layer_struct_stride, g_bg2d_packet_cap;
extern int32_t g_bg2d_parent_links, g_bg2d_native_cols;
extern int32_t g_bexo_freshfix, g_bexo_refill_frame, g_bexo_refill_cols, g_bexo_void_generation;

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           int ring_cols, int layer_count, int layer_struct_stride, int packet_cap);
int gpu_ws_bg2d_set_parent_links(int on);
int gpu_ws_bexo_set_freshfix(int on);
int gpu_ws_bexo_freshfix_get();
int gpu_ws_bexo_refill_cols();
// Compares the rings with the map; returns the cells compared, *bad the
// mismatches.
int gpu_ws_bexo_validate(int* bad);

// Streaming hooks, one per streamer site.
int psx_ws_bg2d_startx(int x);
int psx_ws_bexo_bg_startx(int x);
int psx_ws_bg2d_stream_left(int x);
int psx_ws_bexo_bg_stream_left(int x);
int psx_ws_bg2d_stream_right(int x);
int psx_ws_bexo_bg_stream_right(int x);
int psx_ws_bg2d_undercap(int n, int cap);
int psx_ws_bexo_bg_undercap(int n);
int psx_ws_bg2d_startcol(int col, uint32_t mask);
int psx_ws_bexo_bg_startcol(int col);
int psx_ws_bg2d_cols(int n);
int psx_ws_bexo_bg_cols(int n);
uint32_t psx_ws_bexo_bg_bufbase(uint32_t b);
void psx_ws_bexo_bg_stage_init();
// Rewrites every layer's ring from the map (once-per-frame refill).
void psx_ws_bexo_bg_refill_all();

// Native-wide extension in guest pixels per side for the streamer (0 when off).
int32_t ws_bg2d_extension();

// Layer i as the streamer sees it: scroll (with its parent's) and block
// columns.
struct WsBg2dLayer {
    int32_t sx, sy;
    int32_t lo, hi;
};
WsBg2dLayer ws_bg2d_layer(int32_t i);
// The map block column of the layer column at x >= 0, or -1 when the map does
// not reach x.
int32_t ws_bg2d_block_col(const WsBg2dLayer& layer, int32_t x);
// Guest address of ring cell (row, col) of layer i.
uint32_t ws_bg2d_ring_cell(int32_t i, uint32_t row, uint32_t col);

// One ring column walked down its rows beside the map: 18 rows from 16 pixels
// above the layer's top (17 when that is above the map).
struct WsBg2dColumn {
    uint32_t map, data, mw,
        layer_off;  // map and tile data pointers, map width, layer's map offset
    uint32_t bx;    // map block column
    uint32_t block_row, cell_row, ring_row;
    int32_t rows;
};
// The rows of a column; the first ring row is the only thing set without
// pointers.
WsBg2dColumn ws_bg2d_column_rows(int32_t i, const WsBg2dLayer& layer);
// Fills the map side; false when the map width or a pointer is 0.
bool ws_bg2d_column_map(WsBg2dColumn* col, uint32_t bx);
// Guest address of the map cell for the column's current row and ring column c.
uint32_t ws_bg2d_column_texel(const WsBg2dColumn& col, uint32_t c);
void ws_bg2d_column_next(WsBg2dColumn* col);
