// Software presenter: SDL renderer, streaming texture and the staging image.
#include "video/sw_present.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gpu/gpu_render.h"
#include "platform/host_clock.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"
#include "video/display_cadence.h"
#include "video/host_clock.h"
#include "video/host_osd.h"
#include "video/latency_ring.h"
#include "video/netplay_hooks.h"
#include "video/present_ring.h"
#include "video/present_shot.h"
#include "video/smooth_60.h"
#include "video/video_state.h"

// Takes a classified guest frame through to the window on the SDL renderer. sw_present_frame makes
// missing SDL objects, composes into the staging image, optionally blends it with its predecessor,
// uploads it and draws it with the overlay on top. The texture and the two hold rectangles outlive
// the call, so sw_present_held can redraw the last picture without composing. Time spent in the
// present call is watched, and repeated slow presents switch vsync off.
int s_d24_cutover_blank = 0;
int g_present_slow_count = 0;

int s_sw_hold_valid = 0;

namespace {

constexpr uint32_t k_black = 0xFF000000u;
// Equals 640 * 4, the texture width at the largest scale, so one line of padding covers any image.
constexpr int k_black_pad_px = 2560;
constexpr uint64_t k_slow_present_ms = 250;
constexpr int k_slow_presents_before_vsync_off = 3;

int s_sw_scale_nearest = -1;
uint32_t s_present_delay_ms = 0;  // the test driver's slow present, once
const uint32_t* black_pad() {
    static uint32_t s_black_pad[k_black_pad_px];
    static const bool s_filled = (std::fill_n(s_black_pad, k_black_pad_px, k_black), true);
    (void)s_filled;
    return s_black_pad;
}
SDL_Rect s_sw_hold_src{}, s_sw_hold_dst{};
uint64_t s_pixel_buf_px = 0;  // capacity of sdl_pixel_buf
int s_tex_scale = 0;

int blend_cfg = -1;
int prev_px = 0;
uint32_t* prev_buf = nullptr;

// 16:9 at scale 2 gives 16 * 2 * 480 / 9 = 1706; 4:3 at scale 1 gives 640.
int logical_width(int s) {
    const int w = g_video_aspect_den > 0 ? g_video_aspect_num * s * k_sw_logical_h / g_video_aspect_den : 0;
    return w > 0 ? w : k_sw_tex_w;
}

}  // namespace

int sw_present_scale() { return std::clamp(g_video_scale, 1, 4); }

// Each object is made only when missing, so a call after a failure resumes where the last one
// stopped. The renderer comes first because the texture is created from it.
int ensure_sw_sdl_present() {
    if (!sdl_window) return -1;
    const int s = sw_present_scale();
    if (!sdl_renderer) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        const Uint32 flags = SDL_RENDERER_ACCELERATED |
                             (present_effective_swap_interval() != 0 ? SDL_RENDERER_PRESENTVSYNC : 0);
        sdl_renderer = SDL_CreateRenderer(sdl_window, -1, flags);
        // Second try without the vsync flag, for drivers that refuse it.
        if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_ACCELERATED);
        if (!sdl_renderer) {
            std::fprintf(stderr, "vandrel: netplay SW present: SDL_CreateRenderer failed: %s\n",
                         value_shown(SDL_GetError()).c_str());
            return -1;
        }
        g_logical_w = logical_width(s);
        SDL_RenderSetLogicalSize(sdl_renderer, g_logical_w, s * k_sw_logical_h);
    }
    if (!sdl_texture && !sw_present_create_texture(s)) {
        std::fprintf(stderr, "vandrel: netplay SW present: SDL_CreateTexture failed: %s\n",
                     value_shown(SDL_GetError()).c_str());
        return -1;
    }
    if (!sdl_pixel_buf && !sw_present_alloc_staging(s)) {
        std::fprintf(stderr, "vandrel: netplay SW present: staging alloc failed\n");
        return -1;
    }
    return 0;
}

int sw_present_create_texture(int s) {
    sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    k_sw_tex_w * s, k_sw_tex_h * s);
    if (!sdl_texture) return 0;
    s_tex_scale = s;
    SDL_SetTextureScaleMode(sdl_texture, g_video_aa ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    s_sw_scale_nearest = g_video_aa ? 0 : 1;
    return 1;
}

// The recorded capacity is what later bounds composing; at scale 4 it is 640 * 576 * 16 = 5898240
// pixels. A failed allocation leaves null and 0.
int sw_present_alloc_staging(int s) {
    const uint64_t px = uint64_t(k_sw_tex_w) * k_sw_tex_h * uint64_t(s) * uint64_t(s);
    sdl_pixel_buf = new (std::nothrow) uint32_t[px];
    s_pixel_buf_px = sdl_pixel_buf ? px : 0;
    return sdl_pixel_buf ? 1 : 0;
}

// Paints everything black first, so lines outside the picture need no further care, then decodes
// the rows below top_pad and masks their right edge.
void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* pixels, int width) {
    if (!info || !pixels || width <= 0 || info->frame_height <= 0) return;
    const int fh = info->frame_height;
    std::fill_n(pixels, size_t(width) * size_t(fh), k_black);
    const int top = info->top_pad;
    if (top < 0 || top >= fh) return;
    const int n = std::min(info->height, fh - top);
    for (int i = 0; i < n; ++i) gpu_depth24_present_row(info, i + info->src_skip, pixels + size_t(top + i) * width, width);
    if (width < 8 || n <= 0) return;
    // Each staged frame uses up one blank, after its rows were decoded; the picture area is then
    // painted over.
    if (s_d24_cutover_blank > 0) {
        --s_d24_cutover_blank;
        std::fill_n(pixels + size_t(top) * width, size_t(n) * width, k_black);
        return;
    }
    // At least the last 8 columns go black, more if the row's valid data ends sooner: width 320
    // masks from 312, or from 300 when the limit is 300.
    int m = width - 8;
    const int limit = gpu_depth24_rgb_limit(info->display_x, width);
    if (limit > 0 && limit < width) m = std::min(m, limit);
    for (int i = 0; i < n; ++i) std::fill(pixels + size_t(top + i) * width + m, pixels + size_t(top + i + 1) * width, k_black);
}

// Tries the wide target first, then 24-bit decoding, then the renderer's high-resolution image,
// and last a per-pixel read at scale 1. A failed wide render falls through to the others with the
// plain display width.
SwImage sw_compose_cpu_image(const SwFrame& fr, uint32_t* dst, uint64_t capacity, PresentRingRecord* rec) {
    const GpuDisplayInfo& info = fr.info;
    SwImage img{0, 0, 1, 0, fr.pillarbox};
    // Nothing may be written past the staging image: a frame that does not fit
    // at its scale is cut to the rows that do.
    auto fit_rows = [&](int w, int h) {
        if (w <= 0) return 0;
        const uint64_t rows = capacity / uint64_t(w);
        return int(std::min<uint64_t>(uint64_t(std::max(h, 0)), rows));
    };
    int image_w = fr.image_width;
    if (fr.kind == k_present_wide) {
        const int f = std::max(gr_scale(), 1);
        // Dividing by f rounds down to whole guest lines, so a cut image never ends partway
        // through one.
        const int rows = fit_rows(image_w * f, info.height * f) / f;
        if (rows > 0 && gr_render_wide_display(dst, image_w * f * 4, info.display_x, info.display_y, rows) >= 1) {
            img = SwImage{image_w * f, rows * f, f, 1, fr.pillarbox};
            return img;
        }
        // The record must describe what is really shown, so the failed wide attempt is rewritten
        // as a canonical frame.
        if (rec) {
            rec->kind = k_present_canonical;
            rec->fallback = 1;
            rec->image_width = uint16_t(info.width);
        }
        image_w = info.width;
    }
    if (info.depth24) {
        const int h = fit_rows(info.width, fr.image_height);
        GpuDisplayInfo cut = info;
        cut.frame_height = std::min(info.frame_height, h);
        depth24_stage_scanout(&cut, dst, info.width);
        img.w = info.width;
        img.h = cut.frame_height > 0 ? cut.frame_height : 0;
        return img;
    }
    // The internal-resolution image comes at the renderer's own scale, which
    // may differ from the presenter's: it is used only when it is above 1 and
    // fits the staging image made for the presenter's scale.
    const int s = std::max(gr_scale(), 1);
    if (sw_present_scale() >= 2 && s >= 2 && s <= sw_present_scale()) {
        const int rows = fit_rows(info.width * s, info.height * s) / s;
        gr_render_display_hires(dst, s * info.width * 4, info.display_x, info.display_y, info.width, rows);
        img.w = info.width * s;
        img.h = rows * s;
        img.f = s;
        return img;
    }
    const int rows = fit_rows(info.width, info.height);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < info.width; ++x) dst[size_t(y) * info.width + x] = gpu_display_pixel_argb(&info, x, y);
    img.w = info.width;
    img.h = rows;
    return img;
}

// Without pillarbox the image fills the logical area. With it, scale 1 in a width of 852 puts a
// 640 wide picture at x = 106, and 224 lines become 448 high at y = 16. Images of 240 lines or
// more use the full height.
SDL_Rect sw_present_dest_rect(int s, int logical_w, int pillarbox, int image_h) {
    const int H = s * k_sw_logical_h;
    if (!pillarbox) return SDL_Rect{0, 0, logical_w, H};
    SDL_Rect r{(logical_w - s * k_sw_tex_w) / 2, 0, s * k_sw_tex_w, H};
    if (image_h > 0 && image_h < 240) {
        r.h = std::max(image_h * H / 240, 1);
        r.y = (H - r.h) / 2;
    }
    return r;
}

// The first image, or one with a different pixel count, is only stored and shown as it is. Images
// above the fixed buffer size are left alone.
void sw_frame_blend(uint32_t* px, int w, int h) {
    const int64_t n = int64_t(w) * h;
    if (n <= 0 || n > k_sw_blend_max_px) return;
    if (!prev_buf) {
        prev_buf = new (std::nothrow) uint32_t[k_sw_blend_max_px];
        if (!prev_buf) return;
    }
    if (n == prev_px) {
        for (int64_t i = 0; i < n; ++i) {
            const uint32_t cur = px[i];
            px[i] = 0xFF000000u | (((cur >> 1) & 0x7F7F7Fu) + ((prev_buf[i] >> 1) & 0x7F7F7Fu));
            // Store the unblended pixel, so each result mixes two frames and not a growing trail.
            prev_buf[i] = cur;
        }
    } else {
        std::memcpy(prev_buf, px, size_t(n) * 4);
    }
    prev_px = int(n);
}

void sw_present_delay_next(uint32_t ms) { s_present_delay_ms = ms; }

// Slow means over 250 whole milliseconds, so exactly 250 passes. Fast presents do not lower the
// count: the third slow one asks for vsync off even if the three are far apart.
int sw_note_present_time(uint64_t before, uint64_t after, uint64_t freq) {
    if (after < before || freq == 0 || g_present_vsync_disabled) return 0;
    if ((after - before) * 1000u / freq <= k_slow_present_ms) return 0;
    ++g_present_slow_count;
    return g_present_slow_count >= k_slow_presents_before_vsync_off ? 1 : 0;
}

void sw_present_frame(const SwFrame& fr, PresentRingRecord* rec) {
    if (g_gl_active || g_vk_active) return;
    if ((!sdl_renderer || !sdl_texture || !sdl_pixel_buf) && ensure_sw_sdl_present() != 0) return;
    // The existing texture's scale counts here, since g_video_scale may have changed after it was
    // made.
    const int s = s_tex_scale > 0 ? s_tex_scale : sw_present_scale();
    const uint64_t tex_px = uint64_t(k_sw_tex_w) * k_sw_tex_h * uint64_t(s) * uint64_t(s);
    const uint64_t capacity = s_pixel_buf_px ? std::min(s_pixel_buf_px, tex_px) : tex_px;
    SwImage img = sw_compose_cpu_image(fr, sdl_pixel_buf, capacity, rec);
    // The texture holds at most 640s x 576s pixels.
    img.w = std::min(img.w, k_sw_tex_w * s);
    img.h = std::min(img.h, k_sw_tex_h * s);
    if (img.w <= 0 || img.h <= 0) return;

    smooth_60_present(sdl_pixel_buf, uint32_t(img.w), uint32_t(img.h),
                      !fr.info.depth24 && fr.kind != k_present_native43);
    if (blend_cfg < 0) {
        const char* v = psx_env_get("PSX_FRAME_BLEND");
        blend_cfg = v && v[0] == '1' ? 1 : 0;
    }
    // Skipped while the 60 FPS smoothing is on, so a frame is not averaged twice.
    if (blend_cfg && !img.wide && !fr.info.depth24 && img.f == 1 && !g_smooth_60fps) sw_frame_blend(sdl_pixel_buf, img.w, img.h);

    const SDL_Rect src{0, 0, img.w, img.h};
    SDL_UpdateTexture(sdl_texture, &src, sdl_pixel_buf, img.w * 4);
    // The texture may still hold rows of a taller earlier image. One black line below the new one
    // keeps linear filtering from pulling them into the bottom edge.
    if (img.h < k_sw_tex_h * s) {
        const SDL_Rect guard{0, img.h, std::min(img.w, k_black_pad_px), 1};
        SDL_UpdateTexture(sdl_texture, &guard, black_pad(), guard.w * 4);
    }
    const SDL_Rect dst = sw_present_dest_rect(s, g_logical_w, img.pillarbox, img.h / std::max(img.f, 1));
    const int nearest = fr.info.depth24 || !g_video_aa ? 1 : 0;
    if (nearest != s_sw_scale_nearest) {
        SDL_SetTextureScaleMode(sdl_texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        s_sw_scale_nearest = nearest;
    }
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    SDL_RenderCopy(sdl_renderer, sdl_texture, &src, &dst);
    host_osd_draw_sdl(sdl_renderer);
    // Must come before SDL_RenderPresent, after which the back buffer's content is undefined.
    present_shot_capture_sdl(sdl_renderer);
    s_sw_hold_src = src;
    s_sw_hold_dst = dst;
    s_sw_hold_valid = 1;

    latency_ring_mark(2);
    const uint64_t before = psx_host_counter();
    SDL_RenderPresent(sdl_renderer);
    // Sleeping between the two counter reads makes the delay count as present time.
    if (s_present_delay_ms) {
        platform_sleep_ms(s_present_delay_ms);
        s_present_delay_ms = 0;
    }
    const uint64_t after = psx_host_counter();
    latency_ring_mark(3);
    netplay_note_present();
    // The flag is set only if SDL accepts the change; otherwise the next slow present tries again.
    if (sw_note_present_time(before, after, psx_host_counter_freq()) && SDL_RenderSetVSync(sdl_renderer, 0) == 0)
        g_present_vsync_disabled = 1;
}

// Leaves the texture and hold rectangles untouched, so the last picture can still be redrawn
// afterwards.
void sw_present_black() {
    if (!sdl_renderer && ensure_sw_sdl_present() != 0) return;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    host_osd_draw_sdl(sdl_renderer);
    SDL_RenderPresent(sdl_renderer);
}

void sw_present_held() {
    if (!sdl_renderer) return;
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    // The texture keeps its last upload; before a first frame only black and the overlay appear.
    if (sdl_texture && s_sw_hold_valid) SDL_RenderCopy(sdl_renderer, sdl_texture, &s_sw_hold_src, &s_sw_hold_dst);
    host_osd_draw_sdl(sdl_renderer);
    // A shot asked for while the host holds the picture (the save-state menu) shows what the window shows.
    present_shot_capture_sdl(sdl_renderer);
    SDL_RenderPresent(sdl_renderer);
}
