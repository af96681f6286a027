// Presentation-only smoothing of 30 FPS games: after a repeated frame, the next
// new frame is shown as the even blend of it and its predecessor.
#pragma once
#include <cstdint>

extern int g_smooth_60fps;

// Inspects the ARGB image and may blend it in place. `enable` is set only for
// 15-bit software presents that are not native 4:3.
void smooth_60_present(uint32_t* pixels, uint32_t width, uint32_t height, bool enable);
int psx_smooth_60fps_set(int on);
// Forgets the held frame (a new run starts).
void smooth_60_reset();
// Sampling stride of the change detector for an image of n pixels.
uint32_t smooth_60_stride(uint64_t n);

// The interpolation schedule: present slots across one source frame interval.
// All times are counter ticks.
struct FrameInterpSchedule {
    double next_source;
    double next_present;
    double interval_start;
    double interval_end;
    double present_step;  // 0 = inactive
};

void frame_interpolation_schedule_reset(FrameInterpSchedule* s);
int frame_interpolation_schedule_begin(FrameInterpSchedule* s, uint64_t now, uint64_t frequency, double source_hz,
                                       double present_hz);
int frame_interpolation_schedule_next(FrameInterpSchedule* s, uint64_t now, uint64_t* out_present_at,
                                      float* out_alpha);
uint64_t frame_interpolation_schedule_end(const FrameInterpSchedule* s);
