// Display window from the display registers, scan-out pixels in 15-bit (through
// the screen colour table) and 24-bit colour, and the 24-bit upload span.
#include "gpu/gpu_display.h"

#include <cstdlib>

#include "gpu/color_lut.h"
#include "gpu/gpu_regs.h"
#include "platform/psx_env.h"

// Turns the display registers into a picture window and converts the VRAM halfwords under it to
// 8-bit RGB. Callers take a GpuDisplayInfo from gpu_get_display_info and pass it to the pixel
// readers, which use its position and depth instead of rereading the registers. The 15-bit path
// goes through a colour table built on the first pixel after a change of screen kind, while the
// 24-bit path reads packed bytes and bypasses it. The upload span is widened by
// gp0_commit_cpu_to_vram and only read and reset here.
static int32_t s_screen_kind_cfg;
static int32_t s_screen_lut_init;
static ColorLut* s_screen_lut;

// Scanline limits of a TV standard. The visible window is clamped to first..last, field is the
// number of rows between them and frame is twice that for interlaced output. The value in centre
// is compared with start + end, so it is a doubled scanline position: 16 + 256 = 272 for NTSC.
struct VideoStandard {
    int32_t first, last, field, frame, centre;
};
static constexpr VideoStandard k_ntsc = {16, 256, 240, 480, 272};
static constexpr VideoStandard k_pal = {20, 308, 288, 576, 326};

int32_t gpu_display_width(int32_t* unclamped) {
    static constexpr int32_t k_width[4] = {256, 320, 512, 640};
    static constexpr uint32_t k_divider[4] = {10, 8, 5, 4};
    const uint32_t divider = hres2 ? 7u : k_divider[hres1 & 3];
    int32_t w = hres2 ? 368 : k_width[hres1 & 3];
    if (h_display_x1 < h_display_x2) {
        // Video clocks divided by clocks per pixel, rounded to the nearest multiple of 4: 2560
        // clocks at divider 8 give 320, and 322 & ~3 is still 320. An empty or reversed range
        // skips this and keeps the nominal width of the mode.
        w = static_cast<int32_t>((static_cast<uint32_t>(h_display_x2 - h_display_x1) / divider + 2u) & ~3u);
        // A range under two pixels rounds down to 0, so the smallest width reported is 4.
        if (w == 0) w = 4;
    }
    if (unclamped) *unclamped = w;
    return w > 640 ? 640 : w;
}

static int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

static void vertical_window(GpuDisplayInfo* out) {
    const VideoStandard& s = video_mode ? k_pal : k_ntsc;
    const bool d24 = (display_depth & 1) != 0;
    const int32_t y1 = v_display_y1, y2 = v_display_y2;
    out->top_pad = out->src_skip = out->screen_offset_y = 0;
    if (y1 >= y2) {
        out->height = out->frame_height = vres ? 480 : 240;
        return;
    }
    // Only start needs the lower clamp. An end above the first visible line leaves end <= start
    // and is handled as an empty window.
    const int32_t start = y1 < s.first ? s.first : min32(y1, s.last);
    const int32_t end = min32(y2, s.last);
    if (end <= start) {
        out->height = 0;
        // An empty 24-bit window still reports a full frame with no picture rows in it; a 15-bit
        // one reports no frame at all.
        out->frame_height = d24 ? (vres ? s.frame : s.field) : 0;
        return;
    }
    const int32_t rows = end - start, top = start - s.first;
    const int32_t skip = y1 < s.first ? s.first - y1 : 0;
    // Halved because both sums are doubled positions. An NTSC window of 26..250 gives (276 - 272)
    // / 2 = 2 rows below centre.
    const int32_t offset = (start + end - s.centre) / 2;
    if (!vres) {
        out->screen_offset_y = offset;
        if (!d24) {
            out->height = out->frame_height = rows;
            return;
        }
        out->frame_height = s.field;
        out->top_pad = min32(top, s.field);
        out->height = top < s.field ? min32(s.field - out->top_pad, rows) : 0;
        out->src_skip = skip;
        return;
    }
    out->screen_offset_y = 2 * offset;
    if (!d24) {
        // Two rows per scanline when interlaced, limited to the 512 rows VRAM has: a full PAL
        // window would ask for 576.
        out->height = out->frame_height = 2 * rows > 512 ? 512 : 2 * rows;
        return;
    }
    out->frame_height = s.frame;
    out->top_pad = min32(2 * top, s.frame);
    out->height = 2 * top < s.frame ? min32(s.frame - out->top_pad, 2 * rows) : 0;
    out->src_skip = 2 * skip;
}

void gpu_get_display_info(GpuDisplayInfo* out) {
    out->display_x = display_area_x;
    out->display_y = display_area_y;
    out->width = gpu_display_width(nullptr);
    vertical_window(out);
    out->depth24 = display_depth & 1;
    out->disabled = display_disabled;
}

int gpu_display_is_depth24() { return display_depth & 1; }

// The unsigned mask wraps rows past 511, and negative ones, back into VRAM.
static const uint16_t* vram_row(int32_t y) { return vram + (static_cast<uint32_t>(y) & 511u) * GPU_VRAM_W; }

// Byte i of a VRAM row read as little-endian bytes.
static inline uint8_t row_byte(const uint16_t* row, uint32_t i) {
    return static_cast<uint8_t>(row[i >> 1] >> ((i & 1u) * 8u));
}

static void rebuild_screen_lut() {
    // Set before anything can fail, so a raw kind or a failed creation leaves a null table and is
    // not retried for each pixel.
    s_screen_lut_init = 1;
    color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
    int kind = s_screen_kind_cfg;
    screen_kind_from_name(psx_env_get("PSX_SCREEN"), &kind);
    if (kind == COLOR_LUT_RAW) return;
    const ColorLutParams params = {kind, -1.0, COLOR_LUT_SRGB};
    s_screen_lut = color_lut_create(&params);
    // A table that changes nothing is dropped, which sends pixels down the plain shift path.
    if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
        color_lut_destroy(s_screen_lut);
        s_screen_lut = nullptr;
    }
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int col, int row, uint8_t* r, uint8_t* g, uint8_t* b) {
    if (info->depth24) {
        // Three bytes per pixel from the start halfword: display_x 10 and col 2 begin at byte 26.
        const uint32_t i = 2u * (static_cast<uint32_t>(info->display_x) & 1023u) + 3u * static_cast<uint32_t>(col);
        // A 24-bit pixel that would cross the end of the 2048-byte row is black, whereas 15-bit
        // columns wrap around.
        if (i + 2u > 2047u) {
            *r = *g = *b = 0;
            return;
        }
        const uint16_t* line = vram_row(info->display_y + row);
        *r = row_byte(line, i);
        *g = row_byte(line, i + 1);
        *b = row_byte(line, i + 2);
        return;
    }
    const uint16_t p = vram_row(info->display_y + row)[(info->display_x + col) & 1023];
    if (!s_screen_lut_init) rebuild_screen_lut();
    if (s_screen_lut) {
        color_lut_map555(s_screen_lut, p, r, g, b);
        return;
    }
    *r = static_cast<uint8_t>((p & 31u) << 3);
    *g = static_cast<uint8_t>(((p >> 5) & 31u) << 3);
    *b = static_cast<uint8_t>(((p >> 10) & 31u) << 3);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int col, int row) {
    uint8_t r, g, b;
    gpu_display_pixel_rgb(info, col, row, &r, &g, &b);
    return 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, int count) {
    const uint32_t x = static_cast<uint32_t>(info->display_x) & 1023u;
    int n = 0;
    // At x 1023 only two bytes remain, too few for a pixel, and the unsigned subtraction below
    // would underflow.
    if (x != 1023u) {
        // Counts the pixels whose three bytes all fit: x 0 gives 2045 / 3 + 1 = 682, the last one
        // starting at byte 2043.
        const int whole = static_cast<int>((2045u - 2u * x) / 3u + 1u);
        n = count < whole ? count : whole;
    }
    const uint16_t* line = vram_row(info->display_y + row);
    uint32_t i = 2u * x;
    for (int k = 0; k < n; k++, i += 3u) {
        out[k] = 0xFF000000u | (static_cast<uint32_t>(row_byte(line, i)) << 16) |
                 (static_cast<uint32_t>(row_byte(line, i + 1)) << 8) | row_byte(line, i + 2);
    }
    for (int k = n; k < count; k++) out[k] = 0xFF000000u;
}

int gpu_depth24_rgb_limit(int x, int count) {
    if (!(display_depth & 1) || count == 0) return count;
    const uint32_t ux = static_cast<uint32_t>(x) & 1023u;
    const uint32_t x1 = static_cast<uint32_t>(s_d24_upload_x1);
    if (ux < x1) {
        // Bytes from x to the end of the span, two per halfword. A span end of 320 seen from x 0
        // leaves 640 bytes, or 213 whole pixels.
        const uint32_t d = (x1 - ux) * 2u;
        if (d > 3u) return count < static_cast<int>(d / 3u) ? count : static_cast<int>(d / 3u);
    }
    return 0;
}

// Until another qualifying upload widens the span again, gpu_depth24_rgb_limit answers 0 for a
// nonzero count in 24-bit mode.
void gpu_depth24_upload_span_reset() { s_d24_upload_x1 = 0; }

// Each call uses up one held present, so call it once per present. While the hold is positive,
// uploads do not widen the 24-bit span.
int gpu_depth24_present_hold_tick() {
    if (s_d24_present_hold <= 0) return 0;
    --s_d24_present_hold;
    return 1;
}

void gpu_depth24_on_savestate_loaded() { s_d24_present_hold = 0; }

void gpu_set_screen_kind(int kind) {
    if (kind < 0 || kind >= 4) kind = 0;
    if (kind == s_screen_kind_cfg) return;
    s_screen_kind_cfg = kind;
    // Only marks the table stale; the next 15-bit pixel destroys and rebuilds it.
    s_screen_lut_init = 0;
}
