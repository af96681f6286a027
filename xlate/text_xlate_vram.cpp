// Repainting of translated pictures in VRAM after CPU-to-VRAM uploads.
#include "gpu/gpu_render.h"
#include "xlate/text_xlate_hooks.h"
#include "xlate/text_xlate_state.h"

namespace Vandrel {

// Pixels are stored row by row, so with p.w = 4 the pixel at row 2, column 1 is entry 9. The index
// is unchecked: picture needs at least p.w * p.h entries. An empty rectangle counts as a match.
template <typename Rect>
static bool holds(const Rect& p, const std::vector<uint16_t>& picture) {
    for (int i = 0; i < p.h; ++i)
        for (int j = 0; j < p.w; ++j)
            if (gr_vram_read(p.x + j, p.y + i) != picture[static_cast<size_t>(i * p.w + j)]) return false;
    return true;
}

template <typename Rect>
static void paint(const Rect& p, const std::vector<uint16_t>& picture) {
    for (int i = 0; i < p.h; ++i)
        for (int j = 0; j < p.w; ++j) gr_vram_write(p.x + j, p.y + i, picture[static_cast<size_t>(i * p.w + j)]);
}

int vram_patches_apply_locked(int x, int y, int w, int h, bool force) {
    int written = 0;
    // 64-bit edges: a rectangle near the int range must not wrap.
    const int64_t right = int64_t{x} + w, bottom = int64_t{y} + h;
    for (VramPatch& p : g_vram_patches) {
        // Unless forced, a patch must lie wholly inside the upload: with x = 100 and w = 50, a
        // patch at 140 fits when 10 wide but not 11.
        if (!force && (p.x < x || p.y < y || int64_t{p.x} + p.w > right || int64_t{p.y} + p.h > bottom)) continue;
        // Only while VRAM still shows the original picture: never over itself.
        if (!holds(p, p.src)) continue;
        paint(p, p.dst);
        ++p.applied;
        ++written;
    }
    return written;
}

int vram_pictures_put_back_locked() {
    int put_back = 0;
    for (const VramPictures& p : g_vram_pictures)
        for (const std::vector<uint16_t>& other : p.others)
            if (holds(p, other)) {
                // Restores the original only where one of the other pictures is showing in full;
                // anything else in VRAM stays untouched.
                paint(p, p.src);
                ++put_back;
                // One match settles this entry, so it is counted once.
                break;
            }
    return put_back;
}

}  // namespace Vandrel

void text_xlate_vram_upload(int x, int y, int w, int h) {
    using namespace Vandrel;
    // Uploads with nothing to do leave before taking the mutex; the patch list itself is read only
    // under it.
    if (g_vram_patch_n.load(std::memory_order_relaxed) <= 0 || !g_apply_armed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(g_mtx);
    vram_patches_apply_locked(x, y, w, h, false);
}
