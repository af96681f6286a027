/*
 * Tests whether a point lies in a view cone stretched sideways by (margin + 160) / 160, and widens
 * an angle by applying that ratio to its tangent.
 */
#include "gpu/ws_aspect_cone_math.h"

#include <cmath>

namespace {
constexpr double k_two_pi = 6.283185307179586;
}

int psx_ws_aspect_cone_contains(int32_t a, int32_t b, int32_t c, int32_t fa, int32_t fb, int32_t fc, int32_t T,
                                int32_t margin) {
    if (T < 1 || T > 1023 || margin < 0) return 0;
    const double A = a, B = b, C = c, FA = fa, FB = fb, FC = fc;
    const double hz = std::hypot(FA, FB);
    if (hz < 1.0) return 0;
    const double depth = (FA * A + FB * B + C * FC) * (1.0 / 4096.0);
    if (depth <= 0.0) return 0;
    const double vert = (FA * FC * A - hz * hz * C + FC * FB * B) / (4096.0 * hz);
    const double k = T * (1.0 / 1024.0);
    // With k as the cosine of the half angle, this is depth times its tangent.
    const double limit = std::sqrt((1.0 - k * k) / (k * k)) * depth;
    if (std::fabs(vert) > limit) return 0;
    const double lat = (FB * A - B * FA) / hz;
    return ((margin + 160.0) / 160.0) * limit >= std::fabs(lat) ? 1 : 0;
}

int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin) {
    if (margin <= 0 || angle == 0) return angle;
    // The cast makes negative angles huge, so they return 1023 too.
    if (static_cast<uint32_t>(angle) > 1023u) return 1023;
    const double theta = (angle * k_two_pi) * (1.0 / 4096.0);
    // Margin 160 doubles the tangent: 512, an eighth of a turn, becomes 722.
    const double w = std::atan(((margin + 160.0) / 160.0) * std::tan(theta));
    const long r = std::lround(w * 4096.0 / k_two_pi);
    return r > 1023 ? 1023 : r <= 0 ? 1 : static_cast<int32_t>(r);
}
