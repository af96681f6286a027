// Screenshot of the software presenter's output.
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/file_atomic.h"
#include "platform/value_text.h"
#include "video/png_writer.h"
#include "video/present_shot.h"

namespace {

int capture_to(SDL_Renderer* renderer, const char* path) {
    int ow = 0, oh = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0 || ow < 1 || oh < 1) return 0;
    SDL_Rect vp{0, 0, 0, 0};
    SDL_RenderGetViewport(renderer, &vp);
    float sx = 1.0f, sy = 1.0f;
    SDL_RenderGetScale(renderer, &sx, &sy);
    // SDL reports the viewport in scaled units, so the scale turns it into output pixels: 320 wide
    // at scale 2 gives 640.
    int w = int(float(vp.w) * sx);
    int h = int(float(vp.h) * sy);
    // An empty or oversized result falls back to the full output size, which keeps w and h between
    // 1 and the output's dimensions.
    if (w < 1 || w > ow) w = ow;
    if (h < 1 || h > oh) h = oh;

    std::vector<uint8_t> pixels(size_t(ow) * size_t(oh) * 3u);
    // The whole viewport, read from its top-left corner into rows of w pixels.
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, pixels.data(), w * 3) != 0) {
        std::fprintf(stderr, "vandrel: screenshot: reading the frame failed: %s\n",
                     value_shown(SDL_GetError()).c_str());
        return 0;
    }
    std::vector<uint8_t> png;
    if (!png_encode_rgb(pixels.data(), uint32_t(w), uint32_t(h), png)) return 0;
    if (!platform_write_file_atomic(path, png.data(), png.size())) {
        platform_say_not_written("screenshot", path, errno);
        return 0;
    }
    return 1;
}

}  // namespace

// Once a request is taken, an outcome is published whether or not the capture worked, because a
// requester watching the sequence number would otherwise see no change. The buffer is as long as
// the mailbox's own path, so nothing is cut.
int present_shot_capture_sdl(SDL_Renderer* renderer) {
    char path[512];
    if (!present_shot_take(path, int(sizeof path))) return 0;
    present_shot_done(capture_to(renderer, path));
    return 1;
}
