// 60 FPS smoothing of repeated frames.
#include "video/smooth_60.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Turns a doubled-up 30 FPS stream into smoother motion by changing pixels in place, with no extra
// presents. smooth_60_present keeps a copy of the last unblended image and waits for an exact
// repeat of it. The first changed image after a repeat is mixed half and half with the copy,
// unless it looks like a scene cut. The state lives between calls, so images must arrive in
// presentation order.
int g_smooth_60fps = 0;

namespace {

constexpr uint64_t k_hash_seed = 0x14650FB0739D0383ull;
constexpr uint64_t k_hash_prime = 0x100000001B3ull;
constexpr int k_strong_change = 320;     // per-sample B+G+R difference that counts as strong
constexpr uint64_t k_cut_mean = 360;     // mean difference above which a strong change is a cut

struct Smooth60State {
    std::vector<uint32_t> prev;
    uint64_t hash = 0;
    uint32_t width = 0, height = 0;
    uint8_t valid = 0, repeat_pending = 0, announced = 0;
};
Smooth60State g_smooth_60_state;

// Dropping each channel's low bit first keeps the sum of two halves from carrying into the next
// channel: 0xFF and 0xFF give 0x7F + 0x7F = 0xFE.
uint32_t half(uint32_t p) { return (p >> 1) & 0x7F7F7Fu; }

uint64_t sample_hash(const uint32_t* px, uint64_t n, uint32_t stride) {
    uint64_t h = k_hash_seed;
    for (uint64_t i = 0; i < n; i += stride) h = (h ^ px[i]) * k_hash_prime;
    return (h ^ n) * k_hash_prime;
}

int channel_diff(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return d;
}

// Both tests must hold. With 100 samples, 76 at the full difference of 765 make a cut (304 > 300,
// 58140 > 36000); 75 do not.
bool is_scene_cut(const uint32_t* cur, const uint32_t* prev, uint64_t n, uint32_t stride) {
    uint64_t m = 0, sum = 0, strong = 0;
    for (uint64_t i = 0; i < n; i += stride) {
        const int d = channel_diff(cur[i], prev[i]);
        ++m;
        sum += uint64_t(d);
        if (d > k_strong_change) ++strong;
    }
    return 4 * strong > 3 * m && sum > k_cut_mean * m;
}

void forget() {
    Smooth60State& s = g_smooth_60_state;
    s.prev.clear();
    s.hash = 0;
    s.width = s.height = 0;
    s.valid = s.repeat_pending = 0;
}

}  // namespace

void smooth_60_reset() { forget(); }

// Keeps the sample count near 4096: 640x480 is 307200 pixels, giving stride 75. The result is
// never 0, which would hang the sampling loops.
uint32_t smooth_60_stride(uint64_t n) { return n < 4096 ? 1u : uint32_t(n >> 12); }

int psx_smooth_60fps_set(int on) {
    g_smooth_60fps = on ? 1 : 0;
    return g_smooth_60fps;
}

void smooth_60_present(uint32_t* pixels, uint32_t width, uint32_t height, bool enable) {
    Smooth60State& s = g_smooth_60_state;
    if (!enable || !pixels || !g_smooth_60fps) {
        if (s.valid) forget();
        return;
    }
    const uint64_t n = uint64_t(width) * height;
    if (n == 0) return;
    const uint32_t stride = smooth_60_stride(n);
    const uint64_t hash = sample_hash(pixels, n, stride);
    const size_t bytes = size_t(n) * sizeof(uint32_t);

    if (!s.valid || s.width != width || s.height != height) {
        s.prev.assign(pixels, pixels + n);
        s.hash = hash;
        s.width = width;
        s.height = height;
        s.valid = 1;
        s.repeat_pending = 0;
        return;
    }
    // The hash sees only samples, so equal hashes still need the full compare.
    if (hash == s.hash && std::memcmp(pixels, s.prev.data(), bytes) == 0) {
        s.repeat_pending = 1;
        return;
    }
    if (!s.repeat_pending || is_scene_cut(pixels, s.prev.data(), n, stride)) {
        s.hash = hash;
        s.repeat_pending = 0;
        std::memcpy(s.prev.data(), pixels, bytes);
        return;
    }
    s.repeat_pending = 0;
    s.hash = hash;
    if (!s.announced) {
        std::printf("vandrel: 60 FPS smoothing active (guest timing preserved)\n");
        s.announced = 1;
    }
    uint32_t* prev = s.prev.data();
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t cur = pixels[i];
        pixels[i] = 0xFF000000u | (half(prev[i]) + half(cur));
        // Keep the unblended pixel, or the guest's next repeat would not match.
        prev[i] = cur;
    }
}
