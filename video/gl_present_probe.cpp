// The presenter's probe: skip, swap and dirty-mark counters and a ring of one
// record per drawn present, read by diagnostics without locks.
#include <cstring>

#include "core/frame_counters.h"
#include "diag/debug_server.h"
#include "platform/psx_env.h"
#include "video/gl_present_internal.h"
#include "video/gl_renderer.h"

namespace {

// Keeps present statistics in plain static variables: running counts of skipped and swapped
// presents, and a ring of the newest records. pres_record builds a record on the stack, adds a GL
// error and sampled pixels when the environment switch is on, then stores it and advances the
// sequence number. Readers take the total and fetch records by sequence number, while the two
// counts are cleared as they are read.
constexpr uint64_t k_pres_cap = 4096;
GlPresentProbeRecord s_pres_ring[k_pres_cap];
uint64_t s_pres_seq = 0;
uint64_t s_probe_skip = 0;
uint64_t s_probe_swap = 0;
int s_probe_on = -1;

bool probe_on() { return psx_env_flag(&s_probe_on, "PSX_GL_PRESENT_PROBE", PSX_ENV_ON_WHEN_1) == 1; }

// Saturates instead of wrapping: 40000 is stored as 32767, where a bare cast would give -25536.
int16_t s16(int v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

void present_probe_count_skip() { s_probe_skip++; }
void present_probe_count_swap() { s_probe_swap++; }

void pres_record(int kind, int sx, int sy, int sw, int sh, const GlViewport& v) {
    GlPresentProbeRecord r{};
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.ms = SDL_GetTicks();
    r.kind = static_cast<uint8_t>(kind);
    r.src[0] = s16(sx);
    r.src[1] = s16(sy);
    r.src[2] = s16(sw);
    r.src[3] = s16(sh);
    r.vp[0] = s16(v.x);
    r.vp[1] = s16(v.y);
    r.vp[2] = s16(v.w);
    r.vp[3] = s16(v.h);
    if (probe_on()) {
        // Read before the sampling calls below, so the error recorded comes from earlier GL work.
        r.gl_error = static_cast<uint16_t>(p_glGetError());
        p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (v.w > 0 && v.h > 0) {
            p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
            p_glReadPixels(v.x + v.w / 2, v.y + v.h / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, r.back_rgb);
        }
        if (kind == 0 && g_glr.hr_fbo && sw > 0 && sh > 0) {
            const int S = g_glr.scale;
            p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
            // The centre in native units is scaled to target pixels: sx 0, sw 320 and S 4 give
            // column 640.
            p_glReadPixels((sx + sw / 2) * S, (sy + sh / 2) * S, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, r.target_rgb);
            p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
            r.target_sampled = 1;
        }
    }
    // The mask replaces a modulo and needs a power-of-two capacity; record 4096 lands in slot 0,
    // over record 0.
    s_pres_ring[s_pres_seq & (k_pres_cap - 1)] = r;
    s_pres_seq++;
}

void gl_renderer_present_probe_reset() {
    s_probe_skip = 0;
    s_probe_swap = 0;
    gl_present_dirty_marks_take(1);
}

void gl_renderer_present_probe_take(uint64_t* out_skips, uint64_t* out_swaps, uint64_t* out_dirty_marks,
                                    int* out_force_remaining) {
    // A null pointer leaves its counter running, so nothing is lost for a later reader.
    if (out_skips) {
        *out_skips = s_probe_skip;
        s_probe_skip = 0;
    }
    if (out_swaps) {
        *out_swaps = s_probe_swap;
        s_probe_swap = 0;
    }
    if (out_dirty_marks) *out_dirty_marks = gl_present_dirty_marks_take(1);
    if (out_force_remaining) *out_force_remaining = g_glp.force_remaining;
}

uint64_t gl_renderer_pres_total() { return s_pres_seq; }

int gl_renderer_pres_get(uint64_t seq, GlPresentProbeRecord* out) {
    // With 5000 records written, 904 is the oldest still held and 903 is refused. Testing seq
    // against the total first keeps the unsigned subtraction from wrapping.
    if (!out || seq >= s_pres_seq || s_pres_seq - seq > k_pres_cap) return 0;
    *out = s_pres_ring[seq & (k_pres_cap - 1)];
    return 1;
}
