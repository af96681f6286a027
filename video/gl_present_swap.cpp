// The end of every OpenGL present: the held copy of the frame, the overlay
// images drawn over it, a pending screenshot, and the buffer swap.
#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/file_atomic.h"
#include "video/gl_present_internal.h"
#include "video/host_osd.h"
#include "video/png_writer.h"
#include "video/present_shot.h"

namespace {

// Copies a frame into the hold texture and carries out the last steps of a present. Both capture
// functions size that texture here, blit into its framebuffer and note in g_glp what kind of copy
// it is. A new texture gets its recorded size zeroed, which forces the allocation, and storage is
// specified again only when the size changes. gl_swap_with_osd draws the overlays, then reads any
// screenshot, then swaps, so a screenshot includes the overlays, and a window capture made before
// that call does not.
void hold_ensure_tex(int w, int h) {
    if (!g_glp.hold_tex) {
        p_glGenTextures(1, &g_glp.hold_tex);
        g_glp.hold_tw = g_glp.hold_th = 0;
    }
    if (w != g_glp.hold_tw || h != g_glp.hold_th) {
        p_glBindTexture(GL_TEXTURE_2D, g_glp.hold_tex);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        p_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        g_glp.hold_tw = w;
        g_glp.hold_th = h;
        if (!g_glp.hold_fbo) p_glGenFramebuffers(1, &g_glp.hold_fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, g_glp.hold_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g_glp.hold_tex, 0);
    }
}

void blit_into_hold(GLuint from, int x0, int y0, int x1, int y1) {
    // The scissor test also clips blits, so leaving it on could cut the copy short.
    p_glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_glp.hold_fbo);
    // Both callers size the hold texture to the source rectangle, so this copies pixel for pixel
    // without scaling.
    p_glBlitFramebuffer(x0, y0, x1, y1, 0, 0, g_glp.hold_tw, g_glp.hold_th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// One overlay image at (left, top) of size vw x vh, clipped to the drawable.
void draw_osd_image(const uint32_t* px, int w, int h, int left, int top, int vw, int vh, int W, int H) {
    if (!px || w <= 0 || h <= 0) return;
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int x1 = std::min(left + vw, W), y1 = std::min(top + vh, H);
    // Wholly off-screen images stop here, such as the rewind strip at slide 0, whose top equals H.
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return;
    if (!g_glp.osd_tex) p_glGenTextures(1, &g_glp.osd_tex);
    p_glActiveTexture(GL_TEXTURE0);
    p_glBindTexture(GL_TEXTURE_2D, g_glp.osd_tex);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    p_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The overlays share one texture, so its storage is specified again whenever consecutive
    // images differ in size.
    present_upload_argb(px, w, h, &g_glp.osd_tw, &g_glp.osd_th);
    // The whole image maps onto the unclipped rectangle; GL clips the rest.
    p_glViewport(left, H - (top + vh), vw, vh);
    p_glDrawArrays(GL_TRIANGLES, 0, 3);
}

void draw_overlays(int W, int H) {
    // Whole-number scale, one step per 480 rows and held to 1..8: H 1080 gives 2 and a margin of
    // 16, while H 4320 gives 8 and 64.
    const int k = H < 480 ? 1 : H > 4319 ? 8 : H / 480;
    const int m = H < 480 ? 8 : H > 4319 ? 64 : 8 * k;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // With blending off, what is drawn replaces the pixels beneath, so the draw order below
    // decides which overlay is on top.
    p_glDisable(GL_BLEND);
    p_glDisable(GL_SCISSOR_TEST);
    p_glDisable(GL_DEPTH_TEST);
    p_glDisable(GL_STENCIL_TEST);
    const GlProgram& p = g_glr.present;
    p_glUseProgram(p.id);
    p_glBindVertexArray(g_glr.present_vao);
    if (p.u_tex >= 0) p_glUniform1i(p.u_tex, 0);
    if (p.u_sharp >= 0) p_glUniform1i(p.u_sharp, 0);
    p_glUniform4f(p.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    present_set_scanline(p, 0, 0, 0);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (host_osd_image(&px, &w, &h)) draw_osd_image(px, w, h, m, m, k * w, k * h, W, H);
    if (host_osd_volume_image(&px, &w, &h) && px) {
        // Right-aligned with a margin, but never left of the left margin: W 640, w 100, k 1 and m
        // 8 give 532. A window too narrow for that loses the image's right side.
        const int x = W - k * w - m >= m ? W - k * w - m : m;
        const int y = (H - k * h) / 2 >= m ? (H - k * h) / 2 : m;
        draw_osd_image(px, w, h, x, y, k * w, k * h, W, H);
    }
    double slide = 0.0;
    if (host_osd_rewind_image(&px, &w, &h, &slide)) {
        const int dh = host_osd_rewind_height(h, H);
        // Slides up from the bottom edge: H 720, dh 200 and slide 0.5 put the top at 620, so the
        // lower half is clipped.
        draw_osd_image(px, w, h, 0, H - static_cast<int>(std::lround(double(dh) * slide)), W, dh, W, H);
    }
    // Stretched over the whole drawable and drawn last, so it covers the other overlays.
    if (host_osd_menu_image(&px, &w, &h)) draw_osd_image(px, w, h, 0, 0, W, H, W, H);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
}

int write_shot(const char* path, int W, int H) {
    if (W <= 0 || H <= 0) return 0;
    const size_t row = size_t(W) * 3;
    std::vector<uint8_t> bottom_up, rgb;
    // Running out of memory fails the screenshot only; the present goes on to its swap.
    try {
        bottom_up.resize(row * size_t(H));
        rgb.resize(row * size_t(H));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Rows must be packed tightly to fit the buffer. Under the default alignment of 4, a width of
    // 1366 would pad each 4098-byte row to 4100 and write past the end.
    p_glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
    // GL returns the bottom row first and the encoder gets the top row first, so row 0 is copied
    // from row H - 1.
    for (int y = 0; y < H; y++)
        std::copy_n(&bottom_up[size_t(H - 1 - y) * row], row, &rgb[size_t(y) * row]);
    std::vector<uint8_t> png;
    if (!png_encode_rgb(rgb.data(), uint32_t(W), uint32_t(H), png)) return 0;
    if (!platform_write_file_atomic(path, png.data(), png.size())) {
        platform_say_not_written("screenshot", path, errno);
        return 0;
    }
    return 1;
}

}  // namespace

void hold_capture_drawable() {
    int W = 0, H = 0;
    present_drawable(&W, &H);
    // Returning before any state changes keeps the previous held frame, for instance when there is
    // no window.
    if (W <= 0 || H <= 0) return;
    hold_ensure_tex(W, H);
    blit_into_hold(0, 0, 0, W, H);
    g_glp.hold_kind = 1;
    g_glp.hold_force_4_3 = 0;
    g_glp.hold_linear = 0;
}

void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear) {
    const int S = g_glr.scale;
    if (w <= 0 || h <= 0) return;
    // The copy keeps the internal resolution: 320 x 240 at scale 4 is held as 1280 x 960.
    hold_ensure_tex(w * S, h * S);
    blit_into_hold(fbo, x * S, y * S, (x + w) * S, (y + h) * S);
    g_glp.hold_kind = 2;
    g_glp.hold_force_4_3 = force_4_3;
    g_glp.hold_linear = linear;
}

void gl_swap_with_osd() {
    // Returns before the screenshot request is taken, and without a swap.
    if (!g_glr.ctx || !g_glr.present.id) return;
    int W = 0, H = 0;
    present_drawable(&W, &H);
    if (W > 0 && H > 0) draw_overlays(W, H);
    host_osd_present_done();
    char path[1024];
    // Must precede the swap, after which the back buffer's contents are undefined. With an empty
    // drawable write_shot returns 0, and the request is still completed with that result.
    if (present_shot_take(path, int(sizeof path))) present_shot_done(write_shot(path, W, H));
    SDL_GL_SwapWindow(g_glr.window);
}
