// The widened results of the game's own culling instructions. M is the
// widescreen margin at the moment of the call. Formula hooks apply M whatever
// its sign (M = 0 is the instruction's own test); replacing hooks act only
// while M is positive.
#include <cstdint>

#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_sites.h"

namespace {

int32_t sext16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// 32-bit two's complement sum, as the guest computes it.
int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// v * mul / div rounded half away from zero; v itself without a usable divisor.
int32_t scale_round(int32_t v, int64_t mul, int64_t div) {
    if (div <= 0) return v;
    const int64_t p = static_cast<int64_t>(v) * mul, half = div >> 1;
    return static_cast<int32_t>(p >= 0 ? (p + half) / div : -((half - p) / div));
}

}  // namespace

uint32_t psx_ws_cull_slti(int32_t value, uint16_t imm) {
    return value < add32(sext16(imm), psx_ws_x_margin()) ? 1u : 0u;
}

uint32_t psx_ws_cull_slti_lower(int32_t value, uint16_t imm) {
    return value < add32(sext16(imm), -psx_ws_x_margin()) ? 1u : 0u;
}

// The compared value is a 16-bit screen coordinate.
uint32_t psx_ws_cull_sltiu(uint32_t value, uint16_t imm) {
    const int32_t m = psx_ws_x_margin();
    const uint32_t x = static_cast<uint32_t>(add32(sext16(value), m));
    return x < static_cast<uint32_t>(add32(sext16(imm), add32(m, m))) ? 1u : 0u;
}

uint32_t psx_ws_cull_vxrange(uint32_t value, uint16_t imm) {
    const int32_t m = psx_ws_x_margin();
    const uint32_t x = (value + static_cast<uint32_t>(m)) & 0xFFFFu;
    return x < static_cast<uint32_t>(add32(sext16(imm), add32(m, m))) ? 1u : 0u;
}

uint32_t psx_ws_cull_bltz(int32_t value) {
    return static_cast<int64_t>(value) < -static_cast<int64_t>(psx_ws_x_margin()) ? 1u : 0u;
}

int32_t psx_ws_xclip_bound(int32_t value) { return psx_ws_x_margin() > 0 ? 0x7FFFFFFF : value; }

int32_t psx_ws_player_x_bound(int32_t value) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return value;
    return static_cast<int32_t>(static_cast<int64_t>(value) * (320 + 2 * static_cast<int64_t>(m)) / 320);
}

int32_t psx_ws_depth_bound(int32_t bound) {
    if (psx_ws_x_margin() <= 0) return bound;
    return scale_round(bound, 3 * static_cast<int64_t>(ws_cfg_num), 4 * static_cast<int64_t>(ws_cfg_den));
}

int32_t psx_ws_plane_nx(int32_t value) {
    if (psx_ws_x_margin() <= 0) return value;
    return scale_round(value, 4 * static_cast<int64_t>(ws_cfg_den), 3 * static_cast<int64_t>(ws_cfg_num));
}

int32_t psx_ws_cull_keep_result(int32_t guest, int flag) {
    if (psx_ws_x_margin() <= 0) return guest;
    return flag != 0 ? 1 : 0;
}
