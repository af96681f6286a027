// The display window and single displayed pixels, as the presenter, snapshots,
// mods and diagnostics read them: nobody else interprets the display registers.
#pragma once
#include <cstdint>

struct GpuDisplayInfo {
    int32_t display_x;        // VRAM X of the display start
    int32_t display_y;        // VRAM Y of the display start
    int32_t width;            // displayed pixels per row
    int32_t height;           // VRAM rows shown
    int32_t frame_height;     // rows of the output frame the picture sits in
    int32_t top_pad;          // black rows above the picture in that frame
    int32_t src_skip;         // VRAM rows above the first visible scanline
    int32_t screen_offset_y;  // picture centre below the standard centre, output rows
    int32_t depth24;
    int32_t disabled;
};

void gpu_get_display_info(GpuDisplayInfo* out);
// The displayed width (GpuDisplayInfo's); *unclamped (may be null) receives
// it before the 640-pixel limit.
int32_t gpu_display_width(int32_t* unclamped);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int col, int row, uint8_t* r, uint8_t* g, uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int col, int row);
int gpu_display_is_depth24();

// One 24-bit row as 0xFFRRGGBB; pixels past the VRAM row are opaque black.
void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, int count);
// How many of count 24-bit pixels from VRAM X x lie inside the uploaded span.
int gpu_depth24_rgb_limit(int x, int count);
void gpu_depth24_upload_span_reset();
// 1 while presents are held after a 24-bit height change (counts one down).
int gpu_depth24_present_hold_tick();
void gpu_depth24_on_savestate_loaded();

// 0 raw, 1 crt, 2 composite, 3 trinitron; 4 and above become raw.
void gpu_set_screen_kind(int kind);
