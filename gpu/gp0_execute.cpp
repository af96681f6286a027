// GP0 command interpreter, transfer commands only: the drawing and environment
// commands are not executed yet.
#include "gpu/gpu_regs.h"

struct TransferRect {
    uint16_t x, y, w, h;
};

// Word 1 = position, word 2 = size; a size of 0 means the whole VRAM extent.
static TransferRect transfer_rect(uint32_t pos, uint32_t size) {
    const uint32_t w = size & 0x3FFu, h = (size >> 16) & 0x1FFu;
    return {static_cast<uint16_t>(pos & 0x3FFu), static_cast<uint16_t>((pos >> 16) & 0x1FFu),
            static_cast<uint16_t>(w ? w : 1024u), static_cast<uint16_t>(h ? h : 512u)};
}

static void start_cpu_to_vram(uint32_t pos, uint32_t size) {
    const TransferRect r = transfer_rect(pos, size);
    vram_write_x = r.x, vram_write_y = r.y, vram_write_w = r.w, vram_write_h = r.h;
    vram_write_col = vram_write_row = 0;
    vram_write_remaining = (vram_write_w * vram_write_h + 1) / 2;
    gp0_state = GP0_CPU_TO_VRAM;
}

static void start_vram_to_cpu(uint32_t pos, uint32_t size) {
    const TransferRect r = transfer_rect(pos, size);
    vram_read_x = r.x, vram_read_y = r.y, vram_read_w = r.w, vram_read_h = r.h;
    vram_read_col = vram_read_row = 0;
    vram_read_active = 1;
}

void gp0_execute_command() {
    const uint32_t cmd = gp0_cmd_buf[0] >> 24;
    if (cmd >= 0xA0 && cmd <= 0xBF) start_cpu_to_vram(gp0_cmd_buf[1], gp0_cmd_buf[2]);
    else if (cmd >= 0xC0 && cmd <= 0xDF) start_vram_to_cpu(gp0_cmd_buf[1], gp0_cmd_buf[2]);
}
