// Host volume and on-screen overlay.
#include "video/host_osd.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Keeps the host volume and supplies two overlay pictures, the rewind browser and the save-state
// menu, which come from registered callbacks. A presenter can fetch the pixels through the image
// functions, while host_osd_draw_sdl uploads them to cached textures and draws them itself. The
// sources must be registered before anything appears. The last renderer seen decides whether the
// cached textures are still usable.
constexpr int k_volume_max = 100;
constexpr int k_ref_w = 640, k_ref_h = 480;

int s_volume = k_volume_max;
HostOsdOverlaySources s_sources{};
SDL_Renderer* s_sdl_ren = nullptr;

// The size is the one the texture was created with; a null texture means nothing is cached.
struct CachedTexture {
    SDL_Texture* tex = nullptr;
    int w = 0, h = 0;
};
CachedTexture s_sdl_rw;   // rewind overlay
CachedTexture s_sdl_ssm;  // save-state menu overlay

int clamp_volume(int v) { return v < 0 ? 0 : v > k_volume_max ? k_volume_max : v; }

// Each output may be null here. The result is 0 so that callers can return it directly as "no
// image".
int no_image(const uint32_t** out_pixels, int* out_w, int* out_h) {
    if (out_pixels) *out_pixels = nullptr;
    if (out_w) *out_w = 0;
    if (out_h) *out_h = 0;
    return 0;
}

// Reuses the texture while size and renderer stay the same, else creates a new one. If creating or
// locking fails, nothing is drawn and the next call tries again.
void draw_image(CachedTexture& c, SDL_Renderer* ren, bool renderer_changed, const uint32_t* px, int w, int h,
                SDL_Rect dst) {
    if (!px || w < 1 || h < 1) return;
    if (c.tex && (c.w != w || c.h != h || renderer_changed)) {
        // A texture of another renderer is already gone with it; only ours is destroyed.
        if (!renderer_changed) SDL_DestroyTexture(c.tex);
        c.tex = nullptr;
    }
    if (!c.tex) {
        c.tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!c.tex) return;
        SDL_SetTextureBlendMode(c.tex, SDL_BLENDMODE_BLEND);
        c.w = w;
        c.h = h;
    }
    void* dst_px = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(c.tex, nullptr, &dst_px, &pitch) != 0) return;
    // Copies row by row because the pitch may exceed the row's w * 4 bytes. The target offset
    // counts bytes, the source offset counts pixels.
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(dst_px) + size_t(y) * size_t(pitch), px + size_t(y) * size_t(w),
                    size_t(w) * 4);
    SDL_UnlockTexture(c.tex);
    if (dst.w <= 0) dst.w = w;
    if (dst.h <= 0) dst.h = h;
    SDL_RenderCopy(ren, c.tex, nullptr, &dst);
}

}  // namespace

int host_volume_get() { return s_volume; }
int host_volume_set(int percent) {
    s_volume = clamp_volume(percent);
    return 0;
}
void host_volume_adjust(int delta) {
    // Adds in 64 bits so a huge delta cannot overflow, and the first clamp makes the narrowing to
    // int exact. For example, 95 + 10 = 105 becomes 101, then 100.
    s_volume = clamp_volume(int(std::clamp<long long>(static_cast<long long>(s_volume) + delta, -1, k_volume_max + 1)));
}

void host_osd_push(const char*, uint32_t) {}
void host_osd_set_status(const char*) {}
void host_osd_show_volume() {}
int host_osd_image(const uint32_t** out_pixels, int* out_w, int* out_h) { return no_image(out_pixels, out_w, out_h); }
int host_osd_volume_image(const uint32_t** out_pixels, int* out_w, int* out_h) {
    return no_image(out_pixels, out_w, out_h);
}
void host_osd_present_done() {}

int host_osd_needs_present() {
    if (s_sources.rewind_needs_present && s_sources.rewind_needs_present()) return 1;
    if (s_sources.savestate_menu_needs_present && s_sources.savestate_menu_needs_present()) return 1;
    return 0;
}

// The pointers must not be null, as they are read once the source reports success. A rejected
// image resets all three outputs, whatever the source wrote.
int host_osd_menu_image(const uint32_t** out_pixels, int* out_w, int* out_h) {
    if (s_sources.savestate_menu_image && s_sources.savestate_menu_image(out_pixels, out_w, out_h) && *out_pixels &&
        *out_w > 0 && *out_h > 0)
        return 1;
    return no_image(out_pixels, out_w, out_h);
}

int host_osd_rewind_image(const uint32_t** out_pixels, int* out_w, int* out_h, double* out_slide) {
    *out_slide = 0.0;
    if (s_sources.rewind_image && s_sources.rewind_image(out_pixels, out_w, out_h) && *out_pixels && *out_w > 0 &&
        *out_h > 0) {
        *out_slide = s_sources.rewind_slide ? s_sources.rewind_slide() : 0.0;
        return 1;
    }
    return no_image(out_pixels, out_w, out_h);
}

void host_osd_set_overlay_sources(const HostOsdOverlaySources* sources) {
    // The table is copied, so the caller's struct need not outlive the call. Null removes every
    // callback.
    s_sources = sources ? *sources : HostOsdOverlaySources{};
}

int host_osd_rewind_height(int h, int ref_h) {
    // Scales from a 480-line reference but keeps the original height when the result would be
    // below 8 lines, as 3840 is 8 * 480. A height of 120 at 960 lines becomes 240; 4 at 480 lines
    // stays 4.
    return int64_t(h) * ref_h < 3840 ? h : int(int64_t(h) * ref_h / k_ref_h);
}

void host_osd_draw_sdl(SDL_Renderer* renderer) {
    if (!renderer) return;
    const bool changed = renderer != s_sdl_ren;
    s_sdl_ren = renderer;
    int rw = 0, rh = 0;
    SDL_RenderGetLogicalSize(renderer, &rw, &rh);
    // SDL reports 0 when no logical size is set, so the output size is next and 640x480 the last
    // resort.
    if (rw <= 0 || rh <= 0) {
        if (SDL_GetRendererOutputSize(renderer, &rw, &rh) != 0) rw = rh = 0;
    }
    if (rw <= 0 || rh <= 0) {
        rw = k_ref_w;
        rh = k_ref_h;
    }
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (s_sources.rewind_image && s_sources.rewind_image(&px, &w, &h) && px && w > 0 && h > 0) {
        const int dh = host_osd_rewind_height(h, rh);
        const double slide = s_sources.rewind_slide ? s_sources.rewind_slide() : 0.0;
        // The slide moves the strip up from the bottom edge: with 480 lines and a height of 120,
        // 0.0 puts the top at 480, out of view, 0.5 at 420 and 1.0 at 360.
        const int top = rh - int(std::lround(double(dh) * slide));
        draw_image(s_sdl_rw, renderer, changed, px, w, h, SDL_Rect{0, top, rw, dh});
    } else if (changed) {
        // Forgets the old renderer's texture even when nothing is drawn; the next call would no
        // longer see a change and would use it.
        s_sdl_rw = CachedTexture{};
    }
    // Drawn second, so the menu covers the rewind strip, and stretched over the whole area.
    if (s_sources.savestate_menu_image && s_sources.savestate_menu_image(&px, &w, &h) && px && w > 0 && h > 0) {
        draw_image(s_sdl_ssm, renderer, changed, px, w, h, SDL_Rect{0, 0, rw, rh});
    } else if (changed) {
        s_sdl_ssm = CachedTexture{};
    }
}
