// Software presentation path: the guest display composed into a CPU image of
// ARGB pixels, uploaded into one streaming texture and drawn with the right
// aspect, pillarbox and letterbox. The OpenGL presenter takes the same CPU
// image when it cannot present from its own targets.
#pragma once
#include <cstdint>

#include "gpu/gpu_display.h"

struct PresentRingRecord;
struct SDL_Rect;

constexpr int k_sw_tex_w = 640;  // texture and staging size at scale 1
constexpr int k_sw_tex_h = 576;
constexpr int k_sw_logical_h = 480;
constexpr int k_sw_blend_max_px = 327680;

extern int s_d24_cutover_blank;   // staged 24-bit frames still to show black
extern int s_sw_hold_valid;       // the last image is held for redraws
extern int g_present_slow_count;

// The classified frame to compose.
struct SwFrame {
    GpuDisplayInfo info;
    int kind;          // PresentKind
    int pillarbox;     // present 4:3 inside the window
    int image_width;   // display width, plus the native-wide extra for wide frames
    int image_height;  // frame height for 24-bit displays, else height
};

// The composed CPU image: w x h pixels at scale f, rows packed.
struct SwImage {
    int w, h, f;
    int wide;       // rendered from the wide target
    int pillarbox;
};

// 0 ready, -1 failed: creates the renderer, texture and staging image when missing.
int ensure_sw_sdl_present();
// The streaming texture and the staging image at scale s; 1 when made.
int sw_present_create_texture(int s);
int sw_present_alloc_staging(int s);
// Scale of the software presenter: g_video_scale in 1..4.
int sw_present_scale();
// Composes into `dst` (capacity in pixels); amends `rec` when a wide frame falls back.
SwImage sw_compose_cpu_image(const SwFrame& frame, uint32_t* dst, uint64_t capacity, PresentRingRecord* rec);
void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* pixels, int width);
// Composes `frame` into the staging image and presents it.
void sw_present_frame(const SwFrame& frame, PresentRingRecord* rec);
void sw_present_black();
void sw_present_held();

// Destination of an image of `image_h` lines in logical coordinates.
SDL_Rect sw_present_dest_rect(int scale, int logical_w, int pillarbox, int image_h);
// Averages the image with the previous one of the same size (PSX_FRAME_BLEND).
void sw_frame_blend(uint32_t* px, int w, int h);
// Slow-present accounting; returns 1 when vsync should be switched off now.
int sw_note_present_time(uint64_t before, uint64_t after, uint64_t freq);
// The next present takes ms longer inside its timed call (the test driver's
// "slow-present"), as a slow driver's would.
void sw_present_delay_next(uint32_t ms);
