// Automatic recognition of screen-X culls in a window of guest code: a function
// that compares against both a screen-width and a screen-height immediate, and
// the BLTZ that tests a sprite's left edge.
#include <cstdint>

#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_sites.h"

namespace {

constexpr uint32_t k_op_slti = 10, k_op_sltiu = 11;

bool is_slt_imm(uint32_t w) { return (w >> 26) == k_op_slti || (w >> 26) == k_op_sltiu; }
bool is_width_compare(uint32_t w) { return is_slt_imm(w) && psx_ws_is_cull_w_imm(static_cast<uint16_t>(w)); }

}  // namespace

int psx_ws_func_has_screen_cull(const uint32_t* words, uint32_t count) {
    bool width = false, height = false;
    for (uint32_t i = 0; i < count; i++) {
        if (!is_slt_imm(words[i])) continue;
        const uint16_t imm = static_cast<uint16_t>(words[i]);
        if (psx_ws_is_cull_w_imm(imm)) width = true;
        else if (ws_is_cull_h_imm(imm)) height = true;
        if (width && height) return 1;
    }
    return 0;
}

int psx_ws_cull_bltz_at(const uint32_t* words, uint32_t count, uint32_t index) {
    const uint32_t i = index;
    if (i >= count || (words[i] & 0xFC1F0000u) != 0x04000000u) return 0;
    // Delay slot: the right edge tested right after the branch.
    if (i + 1 < count && is_width_compare(words[i + 1])) return 1;
    // Centre + half feeds the BLTZ; centre - half is compared with the width soon after.
    if (i == 0) return 0;
    const uint32_t p = words[i - 1];
    if ((p & 0xFC00003Fu) != 0x21u || ((p >> 11) & 31u) != ((words[i] >> 21) & 31u)) return 0;
    for (uint32_t j = i + 1; j <= i + 4 && j < count; j++) {
        if ((words[j] & 0xFC00003Fu) != 0x23u || ((words[j] ^ p) & 0x03FF0000u) != 0) continue;
        for (uint32_t k = j + 1; k <= j + 2 && k < count; k++)
            if (is_width_compare(words[k])) return 1;
    }
    return 0;
}
