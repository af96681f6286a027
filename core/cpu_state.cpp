/*
 * Puts the guest CPU context into its reset state and copies its registers to and from a fixed
 * little-endian snapshot. Callbacks, ready cycles and load-delay fields lie beyond the copied
 * words, so a restore leaves them as they were.
 */
#include "core/cpu_state.h"

#include <cstring>

#include "core/memory.h"

void cpu_state_init(CPUState* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->pc = PSX_RESET_VECTOR;
    ctx->cop0[PSX_COP0_SR] = PSX_RESET_SR;
    // The memset left 0 here, which would name r0 as pending.
    ctx->ld_pending_reg = PSX_LD_NO_REG;
    ctx->mem_read_word = psx_read_word;
    ctx->mem_write_word = psx_write_word;
    ctx->mem_read_half = psx_read_half;
    ctx->mem_write_half = psx_write_half;
    ctx->mem_read_byte = psx_read_byte;
    ctx->mem_write_byte = psx_write_byte;
}

// The architectural members are 131 consecutive words from gpr[0].
static_assert(offsetof(CPUState, gte_ctrl) + sizeof(CPUState::gte_ctrl) == PSX_CPU_SNAPSHOT_BYTES);

size_t cpu_state_snapshot_write(const CPUState* ctx, uint8_t* out) {
    if (out) {
        const uint8_t* base = reinterpret_cast<const uint8_t*>(ctx);
        for (size_t i = 0; i < PSX_CPU_SNAPSHOT_WORDS; ++i) {
            uint32_t w;
            // memcpy reads the word in host order; the shifts then fix the byte order, so
            // 0x12345678 is stored as 78 56 34 12.
            std::memcpy(&w, base + i * 4, 4);
            out[i * 4 + 0] = static_cast<uint8_t>(w);
            out[i * 4 + 1] = static_cast<uint8_t>(w >> 8);
            out[i * 4 + 2] = static_cast<uint8_t>(w >> 16);
            out[i * 4 + 3] = static_cast<uint8_t>(w >> 24);
        }
    }
    return PSX_CPU_SNAPSHOT_BYTES;
}

int cpu_state_snapshot_read(CPUState* ctx, const uint8_t* data, size_t len) {
    if (!data || len != PSX_CPU_SNAPSHOT_BYTES) return 0;
    uint8_t* base = reinterpret_cast<uint8_t*>(ctx);
    for (size_t i = 0; i < PSX_CPU_SNAPSHOT_WORDS; ++i) {
        // Widening before the shift keeps a top byte of 0x80 or more from overflowing int.
        uint32_t w = static_cast<uint32_t>(data[i * 4]) | (static_cast<uint32_t>(data[i * 4 + 1]) << 8) |
                     (static_cast<uint32_t>(data[i * 4 + 2]) << 16) | (static_cast<uint32_t>(data[i * 4 + 3]) << 24);
        std::memcpy(base + i * 4, &w, 4);
    }
    return 1;
}
