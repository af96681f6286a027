// Host output volume and the on-screen overlay channel. Text messages and the
// status line are accepted and discarded; the overlay draws only the images of
// the save-state menu and the rewind browser.
#pragma once
#include <cstdint>

struct SDL_Renderer;

// Output volume in percent, 0..100.
int host_volume_get();
int host_volume_set(int percent);  // clamps; returns 0
void host_volume_adjust(int delta);

void host_osd_push(const char* text, uint32_t duration_ms);
void host_osd_set_status(const char* text);
void host_osd_show_volume();
int host_osd_image(const uint32_t** out_pixels, int* out_w, int* out_h);
int host_osd_volume_image(const uint32_t** out_pixels, int* out_w, int* out_h);
// The save-state menu image and the rewind strip (with how far it has slid up),
// when their providers have one.
int host_osd_menu_image(const uint32_t** out_pixels, int* out_w, int* out_h);
int host_osd_rewind_image(const uint32_t** out_pixels, int* out_w, int* out_h, double* out_slide);
void host_osd_present_done();
// 1 while a menu overlay animates, so the presenter may not skip a present.
int host_osd_needs_present();

// Where the overlay images come from: the save-state menu and the rewind
// browser register these; a missing entry supplies no image.
struct HostOsdOverlaySources {
    int (*savestate_menu_image)(const uint32_t** pixels, int* w, int* h);
    int (*savestate_menu_needs_present)();
    int (*rewind_image)(const uint32_t** pixels, int* w, int* h);
    int (*rewind_needs_present)();
    double (*rewind_slide)();  // 0..1: how far the rewind strip has slid up
};
void host_osd_set_overlay_sources(const HostOsdOverlaySources* sources);

// Draws the overlay images over the software renderer's frame.
void host_osd_draw_sdl(SDL_Renderer* renderer);
// Drawn rectangle height of a rewind strip of `h` lines on a `ref_h`-line area.
int host_osd_rewind_height(int h, int ref_h);
