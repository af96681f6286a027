// Software VRAM fill, copy, single pixels, transfers and display readout. All
// addressing wraps (x AND 1023, y AND 511); the high-resolution copy follows VRAM.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "gpu/gpu_vram_dirty.h"
#include "gpu/sw_raster.h"

// Edits and reads a 1024 by 512 grid of 16-bit pixels and mirrors edits into g_hr, where a VRAM
// pixel becomes a g_scale by g_scale block. Writers change g_vram, tell the dirty tracker which
// rows they touched and update g_hr if it exists. Transfers out and the display calls only read,
// the latter converting through sw_display_pixel. Coordinates outside the grid wrap around instead
// of being clipped.
static inline uint16_t& vram_at(int x, int y) { return g_vram[(y & 511) * 1024 + (x & 1023)]; }

// Fills the s x s block of the high-resolution copy under VRAM pixel (x, y).
static inline void hr_block(int x, int y, uint16_t v) {
    const int s = g_scale;
    for (int j = 0; j < s; j++) {
        uint16_t* row = g_hr + static_cast<size_t>(((y & 511) * s + j) % g_hr_h) * g_hr_w;
        for (int l = 0; l < s; l++) row[((x & 1023) * s + l) % g_hr_w] = v;
    }
}

// Sets columns [x, x + w) of a row of width `width`, wrapping at its end: at
// most two straight runs, so the stores vectorise.
static inline void fill_row_wrapped(uint16_t* row, int width, int x, int w, uint16_t color) {
    // A run at least as wide as the row covers it whatever x is; without this case w - first could
    // run past the row's end.
    if (w >= width) {
        sw_fill_pixels(row, width, color);
        return;
    }
    // x must already lie in [0, width). With width 1024, x 1000 and w 100, 24 pixels go at the end
    // and 76 at column 0.
    const int first = x + w <= width ? w : width - x;
    sw_fill_pixels(row + x, first, color);
    sw_fill_pixels(row, w - first, color);
}

void sw_fill_rect(int x, int y, int w, int h, uint16_t color) {
    const int x0 = x & 1023, y0 = y & 511;
    if (w > 0 && h > 0) {
        for (int r = 0; r < h; r++) fill_row_wrapped(g_vram + ((y0 + r) & 511) * 1024, 1024, x0, w, color);
    }
    gpu_vram_dirty_mark_rect(x0, y0, w, h);
    if (!g_hr || w <= 0 || h <= 0) return;
    const int s = g_scale;
    // r may pass the last row and is wrapped by the modulo: at scale 2, y0 510 and h 4 give rows
    // 1020 to 1027, which land on 1020 to 1023 and 0 to 3 when g_hr_h is 1024.
    for (int r = y0 * s; r < (y0 + h) * s; r++)
        fill_row_wrapped(g_hr + static_cast<size_t>(r % g_hr_h) * g_hr_w, g_hr_w, (x0 * s) % g_hr_w, w * s, color);
}

void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    if (h < 1 || w < 1) return;
    if (w > 1024) w = 1024;
    const int s = g_scale;
    // Holds s rows of w * s pixels, two bytes each. While it is null, only VRAM is copied.
    uint16_t* band = g_hr ? static_cast<uint16_t*>(std::malloc(static_cast<size_t>(s) * s * w * 2)) : nullptr;
    uint16_t row[1024];
    const uint16_t set = g_mask_set_bit ? 0x8000u : 0u;
    for (int n = 0; n < h; n++) {
        const int rs = (src_y + n) & 511, rd = (dst_y + n) & 511;
        // The whole row is read before any of it is written, so sideways overlap copies old
        // pixels. Rows go top down, though: copying from row 0 to row 1 reads row 1 after it was
        // overwritten, which repeats row 0 downwards.
        for (int k = 0; k < w; k++) row[k] = g_vram[rs * 1024 + ((src_x + k) & 1023)];
        if (band) {
            // Takes the blocks from g_hr itself, not from row, so detail finer than a VRAM pixel
            // survives the copy.
            for (int j = 0; j < s; j++)
                for (int k = 0; k < w; k++)
                    for (int l = 0; l < s; l++)
                        band[(j * w + k) * s + l] =
                            g_hr[static_cast<size_t>((s * rs + j) % g_hr_h) * g_hr_w +
                                 (s * ((src_x + k) & 1023) + l) % g_hr_w];
        }
        for (int k = 0; k < w; k++) {
            const int cd = (dst_x + k) & 1023;
            uint16_t& d = g_vram[rd * 1024 + cd];
            // Bit 15 of the old VRAM pixel protects it, and its whole block in g_hr with it.
            if (g_mask_check_bit && (d & 0x8000u)) continue;
            d = static_cast<uint16_t>(row[k] | set);
            if (!band) continue;
            for (int j = 0; j < s; j++)
                for (int l = 0; l < s; l++)
                    g_hr[static_cast<size_t>((s * rd + j) % g_hr_h) * g_hr_w + (s * cd + l) % g_hr_w] =
                        static_cast<uint16_t>(band[(j * w + k) * s + l] | set);
        }
        gpu_vram_dirty_note_row(rd);
    }
    std::free(band);
}

void sw_vram_write(int x, int y, uint16_t pixel) {
    vram_at(x, y) = pixel;
    gpu_vram_dirty_note_row(y & 511);
    if (g_hr) hr_block(x, y, pixel);
}

uint16_t sw_vram_read(int x, int y) { return vram_at(x, y); }

// Rebuilds the whole high-resolution copy from VRAM, one expanded row at a time.
static void hr_rebuild() {
    const int s = g_scale;
    for (int y = 0; y < 512; y++) {
        // There is no modulo here, so g_hr must be at least 1024 * s wide and 512 * s high.
        uint16_t* first = g_hr + static_cast<size_t>(y * s) * g_hr_w;
        const uint16_t* src = g_vram + y * 1024;
        for (int x = 0; x < 1024; x++)
            for (int l = 0; l < s; l++) first[x * s + l] = src[x];
        for (int j = 1; j < s; j++) std::memcpy(first + static_cast<size_t>(j) * g_hr_w, first, g_hr_w * 2u);
    }
}

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (!src || !g_vram || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == 1024 && h == 512) {
        std::memcpy(g_vram, src, 1024 * 512 * 2);
        gpu_vram_dirty_mark_all();
        if (g_hr && g_scale > 1) hr_rebuild();
        return;
    }
    // memcpy cannot wrap, so the block must end inside the grid: x 1000 takes w up to 24, and w 25
    // goes to the loop below.
    if (!g_hr && (x & 1023) + w <= 1024 && (y & 511) + h <= 512) {
        for (int i = 0; i < h; i++)
            std::memcpy(g_vram + ((y & 511) + i) * 1024 + (x & 1023), src + static_cast<size_t>(i) * w, w * 2u);
        gpu_vram_dirty_mark_rect(x & 1023, y & 511, w, h);
        return;
    }
    for (int i = 0; i < h; i++) {
        for (int j = 0; j < w; j++) {
            const uint16_t v = src[static_cast<size_t>(i) * w + j];
            vram_at(x + j, y + i) = v;
            if (g_hr) hr_block(x + j, y + i, v);
        }
        gpu_vram_dirty_note_row((y + i) & 511);
    }
}

void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    if (!dst || !g_vram || w <= 0 || h <= 0) return;
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++) dst[static_cast<size_t>(i) * w + j] = vram_at(x + j, y + i);
}


int sw_render_display(uint32_t* dst, int stride, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    for (int i = 0; i < h; i++) {
        uint32_t* out = sw_dst_row(dst, stride, i);
        for (int j = 0; j < w; j++) out[j] = sw_display_pixel(vram_at(x + j, y + i));
    }
    return w * h;
}

int sw_render_display_hires(uint32_t* dst, int stride, int x, int y, int w, int h) {
    const int s = g_scale;
    if (!g_hr || s <= 1) return sw_render_display(dst, stride, x, y, w, h);
    const int ow = w * s, oh = h * s;
    if (ow <= 0 || oh <= 0) return 0;
    for (int i = 0; i < oh; i++) {
        uint32_t* out = sw_dst_row(dst, stride, i);
        // % keeps the sign in C++, so g_hr_h is added and the modulo repeated: -2 becomes 1022
        // when g_hr_h is 1024.
        const uint16_t* row = g_hr + static_cast<size_t>(((y * s + i) % g_hr_h + g_hr_h) % g_hr_h) * g_hr_w;
        for (int j = 0; j < ow; j++) out[j] = sw_display_pixel(row[((x * s + j) % g_hr_w + g_hr_w) % g_hr_w]);
    }
    return ow * oh;
}
