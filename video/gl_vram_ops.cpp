// CPU-side VRAM operations of the OpenGL backend: pixel and block writes go
// to the CPU copy and queue for upload, reads synchronise first; 24-bit movie
// frames stay out of the GPU copy.
#include <algorithm>

#include "gpu/gpu_display.h"
#include "gpu/sw_renderer.h"
#include "video/gl_backend_ops.h"
#include "video/gl_internal.h"
#include "video/gl_renderer.h"

namespace {

// Keeps two copies of VRAM in step: writes land in the CPU copy and are queued as rectangles for
// the GPU copy, while reads first pull GL drawing back. Two statics hold the 24-bit state between
// calls: whether movie frames are being held back, and the band of VRAM the GPU copy therefore
// lacks. Both write paths run depth24_upload_policy first, which flips that state when the
// display's depth changes; the block transfer then decides whether to queue. A savestate load sets
// the state directly instead.
int s_depth24_skip_up = 0;
GlRect s_d24_skip_fb{};

// A 24-bit pixel takes three bytes and a VRAM column two, so 320 pixels span (960 + 1) >> 1 = 480
// columns; the + 1 rounds odd widths up.
int band_width(const GpuDisplayInfo& d) { return std::max(8, (3 * d.width + 1) >> 1); }

void clear_band_in_gpu_copy() {
    const GlRect b = s_d24_skip_fb;
    gl_bind_context();
    // Batches still queued are drawn before the clear; flushed later, they would land on top of
    // it.
    flush_batches();
    gl_clear_region(b.x1, b.y1, b.x2 - b.x1 + 1, b.y2 - b.y1 + 1);
    pack_grow(std::max(b.x1, 0), std::max(b.y1, 0), std::min(b.x2, 1023), std::min(b.y2, 511));
    coh_record(GL_COH_FILL, b.x1, b.y1, b.x2, b.y2);
}

// A transfer that is a movie frame into the displayed 24-bit band.
bool is_movie_frame(int x, int y, int w, int h) {
    // Blocks of at most 256 by 256 are never taken for a frame, so texture-sized uploads still
    // reach the GPU copy during a movie.
    if (w <= 256 && h <= 256) return false;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int dx = d.display_x & 1023, dy = d.display_y & 511;
    const int bw = band_width(d), bh = std::max(1, d.height);
    const bool meets = x < dx + bw && x + w > dx && y < dy + bh && y + h > dy;
    if (!meets) return false;
    // For a 320 by 240 display the band is 480 by 240, so a block 232 to 256 rows high and at
    // least 360 columns wide counts as a frame.
    const bool frame_sized = h >= bh - 8 && h <= bh + 16 && w >= (bw * 3 >> 2);
    // Other shapes count once they hold half the band's area, here 57600 cells.
    return frame_sized || int64_t{w} * h >= int64_t{bw} * bh / 2;
}

}  // namespace

int depth24_skipped_band(GlRect* out) {
    *out = s_d24_skip_fb;
    return s_d24_skip_fb.valid;
}

void depth24_reset() {
    s_depth24_skip_up = 0;
    s_d24_skip_fb = GlRect{};
}

void depth24_mark_scanout_band() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int x1 = d.display_x & 1023, y1 = d.display_y & 511;
    // The band stops at VRAM's edge and does not wrap: from x 640 a 480-column band ends at 1023,
    // not 1119.
    const int x2 = std::min(x1 + band_width(d) - 1, 1023), y2 = std::min(y1 + std::max(1, d.height) - 1, 511);
    gl_rect_grow(&s_d24_skip_fb, x1, y1, x2, y2);
}

// Acts only when the display's depth differs from the recorded state, so calling it before every
// write costs little.
void depth24_upload_policy() {
    const int d = gpu_display_is_depth24();
    if (d && !s_depth24_skip_up) {
        gl_sync_cpu_copy();
        up_reset();
        s_d24_skip_fb.valid = 0;
        s_depth24_skip_up = 1;
    } else if (!d && s_depth24_skip_up) {
        if (gl_active() && s_d24_skip_fb.valid) {
            // The GPU copy never received the held-back frames, so their band is blanked first;
            // the uploads flushed afterwards then land over the clear.
            clear_band_in_gpu_copy();
            s_d24_skip_fb.valid = 0;
            flush_cpu_upload();
        }
        gpu_depth24_upload_span_reset();
        gl_renderer_invalidate_present();
        s_depth24_skip_up = 0;
    }
}

// The 24-bit policy runs before the CPU copy takes the write: turning on it
// may read GL drawing back into the CPU copy, which must not cover the write.
void glb_vram_write(int x, int y, uint16_t value) {
    depth24_upload_policy();
    sw_vram_write(x, y, value);
    up_add(x & 1023, y & 511, x & 1023, y & 511);
}

uint16_t glb_vram_read(int x, int y) {
    gl_sync_cpu_copy();
    return sw_vram_read(x, y);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, src);
    bool queue = true;
    if (s_depth24_skip_up && gpu_display_is_depth24() && w > 0 && h > 0 && is_movie_frame(x, y, w, h)) {
        queue = false;
        // A transfer of all of VRAM also carries what lies outside the movie, so it is queued even
        // though it counts as a frame.
        if (w >= 1024 && h >= 512) {
            queue = true;
            s_d24_skip_fb.valid = 0;
        }
        depth24_mark_scanout_band();
    }
    if (queue) up_add_transfer(x, y, w, h);
    coh_record(GL_COH_UPLOAD, x, y, x + w - 1, y + h - 1);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    gl_sync_cpu_copy();
    sw_vram_transfer_out(x, y, w, h, dst);
}

int glb_render_display(uint32_t* out, int stride, int x, int y, int w, int h) {
    gl_sync_cpu_copy();
    return sw_render_display(out, stride, x, y, w, h);
}

int glb_render_display_hires(uint32_t* out, int stride, int x, int y, int w, int h) {
    gl_sync_cpu_copy();
    return sw_render_display_hires(out, stride, x, y, w, h);
}

void gl_renderer_restage_vram_after_savestate() {
    if (!gl_active() || !g_glr.vram) return;
    up_reset();
    s_d24_skip_fb = GlRect{};
    s_depth24_skip_up = 0;
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    if (gpu_display_is_depth24()) {
        // Set by hand so that the next write's depth24_upload_policy sees no change and neither
        // syncs nor drops the queue.
        s_depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    if (g_glr.cpu_auth_dual) g_glr.gpu_dirty = 0;
}
