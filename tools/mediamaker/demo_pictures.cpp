/*
 * Paints one frame of a short film from its number and the frame count alone, so frames can be
 * made in any order. Each pixel is set once as sky or ground, with the sun worked out inside the
 * sky branch, and the lamps are painted over the sky last.
 */
#include "tools/mediamaker/demo_pictures.h"

#include <cstddef>

namespace {

// Checks no bounds and keeps only the low 8 bits of each colour; callers must stay inside the
// picture.
void put(RgbPicture* p, int x, int y, int r, int g, int b) {
    uint8_t* px = &p->rgb[size_t(y * p->width + x) * 3];
    px[0] = uint8_t(r);
    px[1] = uint8_t(g);
    px[2] = uint8_t(b);
}

}  // namespace

RgbPicture demo_movie_picture(int frame, int frames) {
    RgbPicture p;
    p.width = k_demo_movie_width;
    p.height = k_demo_movie_height;
    p.rgb.resize(size_t(p.width * p.height) * 3);
    const int horizon = 64;
    // For ten frames the sun runs from x = 16 to 112. A single frame divides by 1 instead of 0.
    const int sun_x = 16 + frame * (p.width - 32) / (frames > 1 ? frames - 1 : 1);
    // A parabola: y is 40 at both ends and, for ten frames, 32 at frame 4.
    const int sun_y = 40 - (frame * (frames - 1 - frame) * 4) / (frames > 1 ? frames : 1);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (y < horizon) {
                // Deep blue at the top to pale violet at the horizon.
                int r = 20 + y * 2, g = 24 + y, b = 96 + y * 2;
                const int dx = x - sun_x, dy = y - sun_y, d2 = dx * dx + dy * dy;
                // Squared distances avoid a root: 100 means a radius of 10.
                if (d2 <= 100) {
                    r = 250, g = 200 - d2, b = 60;
                } else if (d2 <= 180) {  // a soft rim
                    r = (r + 250) / 2, g = (g + 150) / 2, b = (b + 60) / 2;
                }
                put(&p, x, y, r, g, b);
            } else {
                // Ground in bands that come towards the viewer.
                const int depth = y - horizon + 1;
                const int band = (depth + frame * 2) / 8;
                const int shade = 60 + depth * 3;
                if (band & 1)
                    put(&p, x, y, 40, shade, 50);
                else
                    put(&p, x, y, 90, shade + 40, 70);
            }
        }
    // Lamps along the top: one per frame shown so far.
    for (int i = 0; i <= frame && i < frames; ++i)
        for (int y = 4; y < 10; ++y)
            for (int x = 0; x < 6; ++x) put(&p, 6 + i * 10 + x, y, 240, 240, 240);
    return p;
}
