#include "tools/mediamaker/tone.h"

#include <algorithm>
#include <cmath>

std::vector<int16_t> tone_samples(int rate, int hz, int count, int amplitude, int fade) {
    // A rotation by 2 pi hz / rate, in the form that keeps its amplitude
    // (x -= e y; y += e x); e is the only value taken from the maths library,
    // rounded to 16 fraction bits once.
    const int64_t e = std::llround(2.0 * std::sin(M_PI * hz / rate) * 65536.0);
    int64_t x = int64_t(amplitude) << 16, y = 0;
    std::vector<int16_t> out(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        x -= (e * y) >> 16;
        y += (e * x) >> 16;
        int64_t s = y >> 16;
        const int edge = std::min(i, count - 1 - i);
        if (fade > 0 && edge < fade) s = s * edge / fade;
        out[size_t(i)] = int16_t(std::clamp<int64_t>(s, -32768, 32767));
    }
    return out;
}
