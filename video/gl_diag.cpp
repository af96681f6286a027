// Readers of the OpenGL backend's counters and of the GPU copy of VRAM for
// diagnostics. Peeks and diffs pack what GL drew first, so they see it.
#include <cstdlib>
#include <vector>

#include "video/gl_internal.h"
#include "video/gl_renderer.h"

// Copies out the backend's counters and pending state, and reads GPU VRAM back for inspection.
// Peek and diff share one path: bind the context, flush the draw batches and the pending CPU
// upload, pack the wanted rectangle into 16-bit form, then read it. That order lets the result
// include everything queued so far, but it also empties the queues that gl_renderer_diag reports.
void gl_renderer_batch_diag(uint64_t out[8]) {
    out[0] = g_gl_batch_total;
    for (int i = 0; i < 7; i++) out[i + 1] = g_gl_batch_reason[i];
}

uint64_t gl_renderer_perf_prim_split(double* out_fraction) {
    const uint64_t total = g_gl_scene_prims;
    if (out_fraction)
        *out_fraction = total ? static_cast<double>(g_gl_scene_prims_tex) / static_cast<double>(total) : 0.0;
    return total;
}

void gl_renderer_diag(int* gpu_dirty, int pending[5], int pack[5]) {
    if (gpu_dirty) *gpu_dirty = g_glr.gpu_dirty;
    if (pending) gl_pending_state(pending);
    if (pack) gl_pack_state(pack);
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* out) {
    // The rectangle must lie wholly inside VRAM, without wrapping: x 1000 with w 24 passes, w 25
    // does not.
    if (!gl_active() || !out || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return 0;
    gl_bind_context();
    flush_batches();
    flush_cpu_upload();
    pack_grow(x, y, x + w - 1, y + h - 1);
    pack_flush();
    coh_record(GL_COH_PEEK, x, y, x + w - 1, y + h - 1);
    gl_read_raw(x, y, w, h, out);
    return 1;
}

// Returns 0 if no comparison was made, otherwise the number of samples plus one, so 1 means
// identical.
int gl_renderer_vram_diff(int* out_count, int out_bbox[4], int out_samples_xy[16], uint32_t out_values[8]) {
    if (!gl_active() || !g_glr.vram) return 0;
    uint16_t* gpu = static_cast<uint16_t*>(std::malloc(size_t{1024} * 512 * 2));
    if (!gpu) return 0;
    gl_bind_context();
    flush_batches();
    flush_cpu_upload();
    pack_grow(0, 0, 1023, 511);
    pack_flush();
    coh_record(GL_COH_DIFF, 0, 0, 1023, 511);
    gl_read_raw(0, 0, 1024, 512, gpu);
    int count = 0, samples = 0;
    // Starts inverted, and is returned that way when nothing differs.
    int box[4] = {1024, 512, -1, -1};
    for (int y = 0; y < 512; y++) {
        for (int x = 0; x < 1024; x++) {
            const uint16_t c = g_glr.vram[y * 1024 + x], g = gpu[y * 1024 + x];
            if (c == g) continue;
            // Samples mismatches 0, 977, 1954 and so on, up to eight, to spread them out.
            if (count % 977 == 0 && samples < 8) {
                if (out_samples_xy) {
                    out_samples_xy[samples * 2] = x;
                    out_samples_xy[samples * 2 + 1] = y;
                }
                // CPU word in the high half, GPU word in the low half.
                if (out_values) out_values[samples] = uint32_t{c} << 16 | g;
                samples++;
            }
            count++;
            box[0] = x < box[0] ? x : box[0];
            box[1] = y < box[1] ? y : box[1];
            box[2] = x > box[2] ? x : box[2];
            box[3] = y > box[3] ? y : box[3];
        }
    }
    std::free(gpu);
    if (out_count) *out_count = count;
    if (out_bbox)
        for (int i = 0; i < 4; i++) out_bbox[i] = box[i];
    return samples + 1;
}
