// Coherence of the two VRAM copies: the CPU upload queue and its flush into
// the GPU copy, the pack of GL drawing into the raw target, read-backs into
// the CPU copy, primitive marks and the coherence event ring.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/frame_counters.h"
#include "diag/debug_server.h"
#include "gpu/gpu_vram_dirty.h"
#include "platform/psx_env.h"
#include "video/host_clock.h"
#include "video/gl_internal.h"
#include "video/gl_renderer.h"

namespace {

// ---- coherence ring and the presenter's dirty blocks
constexpr uint64_t k_coh_cap = 65536;
GlCoherenceEvent s_coh_ring[k_coh_cap];
// Counts every event ever recorded; its low 16 bits give the ring slot, which is why the capacity
// must be a power of two.
uint64_t s_coh_seq = 0;
// One bit per block of 16 by 16 pixels: 32 bands of 64 columns cover 1024 by 512.
uint64_t s_present_dirty[32];
uint64_t s_probe_dirty_marks = 0;

int16_t clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Clamps first, so that the shift stays below 64 and the band below 32. Columns 20 to 40 touch
// blocks 1 and 2 and set bits 1 and 2. A rectangle wholly outside VRAM marks nothing.
void present_dirty_mark(int x1, int y1, int x2, int y2) {
    x2 = std::min(x2, 1023);
    y2 = std::min(y2, 511);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    if (x2 < x1 || y2 < y1) return;
    uint64_t bits = 0;
    for (int b = x1 >> 4; b <= x2 >> 4; b++) bits |= uint64_t{1} << b;
    for (int band = y1 >> 4; band <= y2 >> 4; band++) s_present_dirty[band] |= bits;
    s_probe_dirty_marks++;
}

// ---- upload queue
struct UpRect {
    // Corners are inclusive: the width is x2 - x1 + 1.
    int32_t x1, y1, x2, y2, live;
};
constexpr int k_up_max = 16;
UpRect s_up_rects[k_up_max];
int s_up_nrects = 0;
// Room for all of VRAM at four bytes per pixel. ensure_cpu borrows it as scratch space for raw
// words.
uint8_t* s_conv = nullptr;

// ---- pack rectangle
GlRect s_pack{};

// ---- upload work for the runtime cadence line: flushes, rectangles, pixels,
// then conversion, texture upload and drawing time in host counter ticks.
uint64_t s_rt_up_diag[GL_UPLOAD_DIAG_COUNT];
int s_rt_up_on = -1;

bool upload_diag_on() { return psx_env_flag(&s_rt_up_on, "PSX_RUNTIME_PERF_DIAG", PSX_ENV_ON_WHEN_SET) == 1; }
// A stamp of 0 means the diagnostics are off, and upload_time then adds nothing.
uint64_t upload_stamp() { return upload_diag_on() ? psx_host_counter() : 0; }
void upload_time(int which, uint64_t start) {
    if (start) s_rt_up_diag[which] += psx_host_counter() - start;
}

// True only when the union is itself a rectangle: one holds the other, or they share both rows or
// both columns and overlap or touch. With equal rows, 0..15 and 16..31 join into 0..31. No pixel
// outside the two is ever added.
bool merges(const UpRect& r, int x1, int y1, int x2, int y2) {
    if (x1 >= r.x1 && y1 >= r.y1 && x2 <= r.x2 && y2 <= r.y2) return true;
    if (r.x1 >= x1 && r.y1 >= y1 && r.x2 <= x2 && r.y2 <= y2) return true;
    if (y1 == r.y1 && y2 == r.y2 && x1 <= r.x2 + 1 && x2 >= r.x1 - 1) return true;
    return x1 == r.x1 && x2 == r.x2 && y1 <= r.y2 + 1 && y2 >= r.y1 - 1;
}

// Converts a rectangle of CPU words into RGBA bytes in s_conv (rows packed).
void convert_rect(const UpRect& r) {
    const int w = r.x2 - r.x1 + 1;
    uint8_t* out = s_conv;
    for (int y = r.y1; y <= r.y2; y++) {
        const uint16_t* row = g_glr.vram + y * 1024 + r.x1;
        for (int i = 0; i < w; i++, out += 4) {
            const uint16_t v = row[i];
            // Five bits move to the top of the byte, so 31 becomes 248 and the low three bits stay
            // 0. Bit 15 travels as alpha, 0 or 255.
            out[0] = static_cast<uint8_t>((v & 31) << 3);
            out[1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
            out[2] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
            out[3] = (v & 0x8000) ? 255 : 0;
        }
    }
}

void quad(float* v, int x1, int y1, int x2, int y2) {
    // Inclusive corners become outer edges, hence the + 1. The six points form two triangles
    // sharing a diagonal.
    const float a = static_cast<float>(x1), b = static_cast<float>(y1), c = static_cast<float>(x2 + 1),
                d = static_cast<float>(y2 + 1);
    const float q[12] = {a, b, c, b, a, d, c, b, a, d, c, d};
    std::memcpy(v, q, sizeof q);
}

}  // namespace

// ---- ring

void coh_record(int kind, int x1, int y1, int x2, int y2) {
    GlCoherenceEvent& e = s_coh_ring[s_coh_seq & (k_coh_cap - 1)];
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.kind = static_cast<uint8_t>(kind);
    e.x1 = clamp16(x1);
    e.y1 = clamp16(y1);
    e.x2 = clamp16(x2);
    e.y2 = clamp16(y2);
    s_coh_seq++;
    // These kinds change the GPU picture. A pack or a read-back only carries existing pixels to
    // another copy, so the presenter need not redraw for it.
    if (kind == GL_COH_FLUSH || kind == GL_COH_FILL || kind == GL_COH_COPY || kind == GL_COH_DRAW)
        present_dirty_mark(x1, y1, x2, y2);
}

uint64_t gl_renderer_coh_total() { return s_coh_seq; }

int gl_renderer_coh_get(uint64_t seq, GlCoherenceEvent* out) {
    // Refuses events not yet recorded and those already overwritten: at a total of 70000 the
    // oldest still readable is 4464.
    if (!out || seq >= s_coh_seq || s_coh_seq - seq > k_coh_cap) return 0;
    *out = s_coh_ring[seq & (k_coh_cap - 1)];
    return 1;
}

void gl_present_dirty_set_all() { std::fill(std::begin(s_present_dirty), std::end(s_present_dirty), ~uint64_t{0}); }
const uint64_t* gl_present_dirty_bits() { return s_present_dirty; }
void gl_present_dirty_clear() { std::fill(std::begin(s_present_dirty), std::end(s_present_dirty), uint64_t{0}); }
uint64_t* gl_present_dirty_words() { return s_present_dirty; }
uint64_t gl_present_dirty_marks_take(int zero) {
    const uint64_t n = s_probe_dirty_marks;
    // With zero equal to 0 this only looks; otherwise the count restarts.
    if (zero) s_probe_dirty_marks = 0;
    return n;
}

// ---- upload queue

void gl_conv_alloc() {
    // Allocates once and keeps the buffer; should that fail, flush_cpu_upload sees the null and
    // returns.
    if (!s_conv) s_conv = static_cast<uint8_t*>(std::malloc(size_t{1024} * 512 * 4));
}

void gl_conv_free() {
    std::free(s_conv);
    // Nulled so that a second free does nothing and a later gl_conv_alloc allocates anew.
    s_conv = nullptr;
}

void up_reset() { s_up_nrects = 0; }
int up_pending() { return s_up_nrects; }

void up_add(int x1, int y1, int x2, int y2) {
    // Only the far corners are clamped here, so x1 and y1 must not be negative.
    x2 = std::min(x2, 1023);
    y2 = std::min(y2, 511);
    if (x2 < x1 || y2 < y1) return;
    for (int i = 0; i < s_up_nrects; i++) {
        UpRect& r = s_up_rects[i];
        // Joins the first match only. The grown rectangle is not compared with the others, so
        // queued rectangles may overlap; both then upload the same current CPU words.
        if (!merges(r, x1, y1, x2, y2)) continue;
        r.x1 = std::min(r.x1, x1);
        r.y1 = std::min(r.y1, y1);
        r.x2 = std::max(r.x2, x2);
        r.y2 = std::max(r.y2, y2);
        return;
    }
    if (s_up_nrects == k_up_max) {
        if (gl_active()) {
            flush_cpu_upload();
        } else {
            // Without GL nothing can be flushed, so the full queue shrinks to one box around all
            // its rectangles and the new one. That may upload more than was changed, but loses no
            // change.
            UpRect box{x1, y1, x2, y2, 1};
            for (int i = 0; i < s_up_nrects; i++) {
                box.x1 = std::min(box.x1, s_up_rects[i].x1);
                box.y1 = std::min(box.y1, s_up_rects[i].y1);
                box.x2 = std::max(box.x2, s_up_rects[i].x2);
                box.y2 = std::max(box.y2, s_up_rects[i].y2);
            }
            s_up_rects[0] = box;
            s_up_nrects = 1;
            return;
        }
    }
    s_up_rects[s_up_nrects++] = UpRect{x1, y1, x2, y2, 1};
}

void up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    // Transfers wrap at the VRAM edges and split into up to four rectangles: x 1000 with width 50
    // gives columns 1000..1023 and 0..25.
    x &= 1023;
    y &= 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    const int right = std::min(w, 1024 - x), left = w - right;
    const int lower = std::min(h, 512 - y), upper = h - lower;
    up_add(x, y, x + right - 1, y + lower - 1);
    if (left > 0) up_add(0, y, left - 1, y + lower - 1);
    if (upper > 0) {
        up_add(x, 0, x + right - 1, upper - 1);
        if (left > 0) up_add(0, 0, left - 1, upper - 1);
    }
}

void flush_cpu_upload() {
    if (s_up_nrects == 0 || !gl_active() || !g_glr.vram || !s_conv) return;
    gl_bind_context();
    // Queued primitives are older than this upload, so they must reach the target before it is
    // painted over them.
    flush_batches();
    UpRect rects[k_up_max];
    const int n = s_up_nrects;
    // Works on a copy and empties the queue at once, so a nested flush finds nothing to do.
    std::copy(s_up_rects, s_up_rects + n, rects);
    s_up_nrects = 0;

    const bool diag = upload_diag_on();
    if (diag) {
        s_rt_up_diag[GL_UPLOAD_FLUSHES]++;
        s_rt_up_diag[GL_UPLOAD_RECTS] += static_cast<uint64_t>(n);
    }
    p_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    float verts[k_up_max * 12];
    for (int i = 0; i < n; i++) {
        const UpRect& r = rects[i];
        coh_record(GL_COH_FLUSH, r.x1, r.y1, r.x2, r.y2);
        const int w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
        if (diag) s_rt_up_diag[GL_UPLOAD_PIXELS] += static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
        const uint64_t t_conv = upload_stamp();
        convert_rect(r);
        upload_time(GL_UPLOAD_CONVERT_TICKS, t_conv);
        const uint64_t t_tex = upload_stamp();
        // Converted rows are packed, while the raw words lie in rows of 1024; the row length
        // therefore switches between the two uploads and returns to 0 after the loop.
        p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        p_glBindTexture(GL_TEXTURE_2D, g_glr.up_tex);
        p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x1, r.y1, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
        p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
        p_glBindTexture(GL_TEXTURE_2D, g_glr.raw_tex);
        p_glTexSubImage2D(GL_TEXTURE_2D, 0, r.x1, r.y1, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                          g_glr.vram + r.y1 * 1024 + r.x1);
        upload_time(GL_UPLOAD_TEXTURE_TICKS, t_tex);
        quad(verts + i * 12, r.x1, r.y1, r.x2, r.y2);
    }
    p_glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const uint64_t t_draw = upload_stamp();

    const int S = g_glr.scale;
    const GlProgram& p = g_glr.blit;
    use_blit(g_glr.up_tex, S, 0);
    if (p.u_src_off >= 0) p_glUniform2i(p.u_src_off, 0, 0);
    p_glEnable(GL_STENCIL_TEST);
    p_glStencilMask(1);
    // With the test always passing and GL_REPLACE, each fragment the shader keeps writes the
    // reference value, limited to bit 0 by the mask.
    p_glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * 12 * sizeof(float)), verts, GL_STREAM_DRAW);
    for (int i = 0; i < n; i++) {
        const UpRect& r = rects[i];
        // The scissor is in scaled pixels: columns 10..19 at scale 2 start at 20 and are 20 wide.
        p_glScissor(r.x1 * S, r.y1 * S, (r.x2 - r.x1 + 1) * S, (r.y2 - r.y1 + 1) * S);
        // Two passes over the same quad: the shader is told the pass number, and the stencil gets
        // 0 in the first and 1 in the second.
        for (int pass = 1; pass <= 2; pass++) {
            if (p.u_stp_pass >= 0) p_glUniform1i(p.u_stp_pass, pass);
            p_glStencilFunc(GL_ALWAYS, pass == 1 ? 0 : 1, 1);
            p_glDrawArrays(GL_TRIANGLES, i * 6, 6);
        }
    }
    restore_draw_state();
    upload_time(GL_UPLOAD_DRAW_TICKS, t_draw);
}

void gl_renderer_runtime_diag(uint64_t out[GL_UPLOAD_DIAG_COUNT]) {
    // Running totals that are not reset here; a rate needs the difference between two reads.
    std::copy(s_rt_up_diag, s_rt_up_diag + GL_UPLOAD_DIAG_COUNT, out);
}

// ---- pack rectangle

void pack_invalidate() { s_pack.valid = 0; }

void pack_grow(int x1, int y1, int x2, int y2) {
    // An empty rectangle must not widen the box, which covers everything drawn since the last
    // pack.
    if (x2 < x1 || y2 < y1) return;
    gl_rect_grow(&s_pack, x1, y1, x2, y2);
}

int pack_meets(int x1, int y1, int x2, int y2) {
    // Inclusive corners must share a pixel: a rectangle ending at 15 does not meet a box starting
    // at 16.
    return s_pack.valid && x1 <= s_pack.x2 && x2 >= s_pack.x1 && y1 <= s_pack.y2 && y2 >= s_pack.y1;
}

void pack_flush() {
    if (!s_pack.valid || !gl_active()) return;
    gl_bind_context();
    coh_record(GL_COH_PACK, s_pack.x1, s_pack.y1, s_pack.x2, s_pack.y2);
    // Only the flag is cleared; the corners are still needed for the scissor below. Primitives
    // still queued are not flushed here, so a caller that needs them packed flushes them first, as
    // ensure_cpu does.
    s_pack.valid = 0;
    const GlProgram& p = g_glr.pack;
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.raw_fbo);
    p_glViewport(0, 0, 1024, 512);
    p_glEnable(GL_SCISSOR_TEST);
    p_glScissor(s_pack.x1, s_pack.y1, s_pack.x2 - s_pack.x1 + 1, s_pack.y2 - s_pack.y1 + 1);
    p_glDisable(GL_BLEND);
    p_glDisable(GL_STENCIL_TEST);
    p_glUseProgram(p.id);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, g_glr.hr_tex);
    if (p.u_hr >= 0) p_glUniform1i(p.u_hr, 0);
    if (p.u_scale >= 0) p_glUniform1i(p.u_scale, g_glr.scale);
    p_glBindVertexArray(g_glr.empty_vao);
    // Three vertices without any buffer; the scissor limits the drawing to the pack rectangle.
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
    restore_draw_state();
}

void gl_pack_state(int out[5]) {
    out[0] = s_pack.valid;
    out[1] = s_pack.x1;
    out[2] = s_pack.y1;
    out[3] = s_pack.x2;
    out[4] = s_pack.y2;
}

void gl_pending_state(int out[5]) {
    out[0] = s_up_nrects;
    // With an empty queue the box stays all zero, so check the count in out[0] before using it.
    out[1] = out[2] = out[3] = out[4] = 0;
    for (int i = 0; i < s_up_nrects; i++) {
        const UpRect& r = s_up_rects[i];
        out[1] = i ? std::min(out[1], r.x1) : r.x1;
        out[2] = i ? std::min(out[2], r.y1) : r.y1;
        out[3] = i ? std::max(out[3], r.x2) : r.x2;
        out[4] = i ? std::max(out[4], r.y2) : r.y2;
    }
}

// ---- read-backs

void gl_read_raw(int x, int y, int w, int h, uint16_t* out) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.raw_fbo);
    // Words are two bytes, so this alignment leaves no padding after rows of odd width.
    p_glPixelStorei(GL_PACK_ALIGNMENT, 2);
    p_glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    p_glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
}

void ensure_cpu() {
    if (!gl_active() || !g_glr.vram) return;
    gl_bind_context();
    flush_batches();
    // The order matters: waiting CPU words must reach the raw target before it is read, or the
    // read-back would replace them with older ones. The pack then adds what GL has drawn.
    flush_cpu_upload();
    if (s_pack.valid) pack_flush();
    // The skipped 24-bit band lives only in the CPU copy: the read-back
    // leaves it alone.
    GlRect band;
    if (depth24_skipped_band(&band)) {
        uint16_t* words = reinterpret_cast<uint16_t*>(s_conv);
        gl_read_raw(0, 0, 1024, 512, words);
        for (int y = 0; y < 512; y++) {
            uint16_t* row = g_glr.vram + y * 1024;
            const uint16_t* from = words + y * 1024;
            if (y < band.y1 || y > band.y2) {
                std::memcpy(row, from, 1024 * 2);
                continue;
            }
            // Copies the words on either side of the band: for columns 100..199 that is 100 on the
            // left and 824 on the right, from column 200.
            std::memcpy(row, from, static_cast<size_t>(band.x1) * 2);
            std::memcpy(row + band.x2 + 1, from + band.x2 + 1, static_cast<size_t>(1023 - band.x2) * 2);
        }
    } else {
        gl_read_raw(0, 0, 1024, 512, g_glr.vram);
    }
    // Any word may have changed, so all of VRAM is reported as dirty.
    gpu_vram_dirty_mark_all();
    g_glr.gpu_dirty = 0;
    coh_record(GL_COH_ENSURE, 0, 0, 1023, 511);
}

void gl_sync_cpu_copy() {
    if (!gl_active() || !g_glr.gpu_dirty) return;
    // In this mode the software drawing has kept the CPU copy current, so dropping the flag is
    // enough and the slow read-back is saved.
    if (g_glr.cpu_auth_dual) {
        g_glr.gpu_dirty = 0;
        return;
    }
    ensure_cpu();
}

void gl_renderer_sync_cpu() { gl_sync_cpu_copy(); }

void gl_renderer_flush_cpu_uploads() { flush_cpu_upload(); }

// ---- primitive marks

uint64_t g_gl_scene_prims = 0;

void mark_prim_dirty(const float* xs, const float* ys, int n, int precise) {
    // Counted before clipping, so primitives that end up wholly outside the area count too.
    g_gl_scene_prims++;
    float lx = xs[0], hx = xs[0], ly = ys[0], hy = ys[0];
    for (int i = 1; i < n; i++) {
        lx = std::min(lx, xs[i]);
        hx = std::max(hx, xs[i]);
        ly = std::min(ly, ys[i]);
        hy = std::max(hy, ys[i]);
    }
    // Far-away vertices clamp before the integer conversion.
    auto to_int = [](float v) { return static_cast<int>(std::clamp(std::floor(v), -65536.0f, 65536.0f)); };
    // Fractional corners can reach into the next pixel, so precise primitives get one more column
    // and row: 10.5 floors to 10 and becomes 11.
    int x1 = to_int(lx), y1 = to_int(ly), x2 = to_int(hx) + (precise ? 1 : 0), y2 = to_int(hy) + (precise ? 1 : 0);
    x1 = std::max(x1, g_gld.area_x1);
    y1 = std::max(y1, g_gld.area_y1);
    x2 = std::min(x2, g_gld.area_x2);
    y2 = std::min(y2, g_gld.area_y2);
    const int vx1 = std::max(x1, 0), vy1 = std::max(y1, 0), vx2 = std::min(x2, 1023), vy2 = std::min(y2, 511);
    if (vx2 < vx1 || vy2 < vy1) return;
    pack_grow(vx1, vy1, vx2, vy2);
    // With dual drawing the software has drawn the same primitive, so the CPU copy is not behind.
    if (!g_glr.cpu_auth_dual) g_glr.gpu_dirty = 1;
    coh_record(GL_COH_DRAW, x1, y1, x2, y2);
}
