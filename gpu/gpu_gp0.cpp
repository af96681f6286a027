// The GP0 port: packet collection, poly-lines and the CPU -> VRAM pixel stream.
#include <cstdio>
#include <cstring>

#include "core/fatal_halt.h"
#include "core/frame_counters.h"
#include "exec/xlate_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_debug.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "platform/page_map.h"

// Receives GP0 words one at a time and routes each by gp0_state: a new packet, the rest of one, a
// poly-line word or upload pixels. Fixed-length packets gather in gp0_cmd_buf until
// gp0_execute_command can run them, while poly-lines are drawn segment by segment as their
// vertices arrive. Upload pixels go straight into vram, and the finished rectangle is then handed
// to the renderer. All progress is kept in these globals, so a packet may be spread over any
// number of calls.
uint32_t gp0_cmd_buf[16];
int32_t gp0_words_needed, gp0_words_collected;
uint32_t gp0_cmd_source_addr = 0xFFFFFFFFu, gp0_next_source_addr = 0xFFFFFFFFu;

uint16_t polyline_color, polyline_prev_c;
int32_t polyline_prev_x, polyline_prev_y;
int32_t polyline_semi_trans, polyline_has_prev;

uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
// Counts words, not pixels; each word carries two.
int32_t vram_write_remaining;
// Staging copy for the renderer, sized for a rectangle that covers all of VRAM.
PLATFORM_LARGE_STATIC uint16_t vram_write_pixels[GPU_VRAM_PIXELS];

uint64_t gp0_write_count, gp0_draw_count;
uint32_t gp0_opcode_count[256];

static char s_fatal_msg[96];

// Polygon packet lengths by bits 2-4 of the command (textured, quad, shaded).
static constexpr int8_t k_polygon_words[8] = {4, 7, 5, 9, 6, 9, 8, 12};

// Packet lengths by command byte, including the command word.
static constexpr int8_t word_count_of(int c) {
    // Besides real lengths, -1 marks a poly-line, which runs until its terminator, and 0 marks an
    // unknown command.
    if (c == 0x02) return 3;
    if (c < 0x20) return 1;
    if (c < 0x40) {
        // Command 0x2C, a textured quad, has index 3 and so 9 words: the command, then a position
        // and a texture word for each of four corners.
        return k_polygon_words[(c >> 2) & 7];
    }
    if (c < 0x60) {
        if (c & 0x08) return -1;
        return (c & 0x10) ? 4 : 3;
    }
    if (c < 0x80) {
        const bool textured = (c & 0x04) != 0;
        if ((c & 0x18) == 0) return textured ? 4 : 3;  // free-size rectangle
        return textured ? 3 : 2;
    }
    if (c < 0xA0) return 4;
    if (c < 0xE0) return 3;
    if (c < 0xF0) return 1;
    if (c < 0xFF) return 0;
    return 1;
}

static constexpr auto k_word_counts = [] {
    struct Table {
        int8_t n[256];
    } t{};
    for (int c = 0; c < 256; c++) t.n[c] = word_count_of(c);
    return t;
}();

int32_t gp0_command_word_count(uint8_t command) { return k_word_counts.n[command]; }

void gpu_set_gp0_source(uint32_t address) { gp0_next_source_addr = address; }

// Flipping bit 10 and subtracting 0x400 extends the sign: 0x7FF becomes -1 and 0x400 becomes
// -1024. Higher bits are ignored.
static inline int32_t sign_extend11(uint32_t v) { return static_cast<int32_t>((v & 0x7FFu) ^ 0x400u) - 0x400; }

static void start_packet(uint32_t word) {
    const uint8_t cmd = static_cast<uint8_t>(word >> 24);
    const int32_t n = gp0_command_word_count(cmd);
    // Without a length there is no telling where the next packet starts.
    if (n == 0) {
        std::snprintf(s_fatal_msg, sizeof s_fatal_msg, "GPU GP0 unknown command 0x%02X (word 0x%08X)", cmd, word);
        psx_fatal_halt(s_fatal_msg);
    }
    // A poly-line has no fixed length, so it never enters gp0_cmd_buf. Its command word supplies
    // the colour of the first vertex.
    if (n < 0) {
        polyline_has_prev = 0;
        polyline_semi_trans = static_cast<int32_t>((word >> 25) & 1u);
        polyline_color = polyline_prev_c = gpu_color24_to_15(word);
        gr_set_semi_transparency(polyline_semi_trans, semi_transparency);
        gp0_draw_count++;
        gp0_state = (cmd & 0x10) ? GP0_POLYLINE_SHADED : GP0_POLYLINE_MONO;
        gp0_opcode_count[cmd]++;
        gp0_ring_record(&word, 1);
        return;
    }
    gp0_cmd_buf[0] = word;
    // Latched at the first word, so the packet keeps its own address even if gpu_set_gp0_source is
    // called before it is complete.
    gp0_cmd_source_addr = gp0_next_source_addr;
    if (n == 1) {
        gp0_words_collected = gp0_words_needed = 1;
        gp0_execute_command();
        return;
    }
    gp0_state = GP0_COLLECTING;
    gp0_words_collected = 1;
    gp0_words_needed = n;
}

// Segments reaching further than 1023 across or 511 down are not drawn.
static inline bool segment_in_range(int32_t x, int32_t y) {
    const int32_t dx = x - polyline_prev_x, dy = y - polyline_prev_y;
    return dx <= 1023 && dx >= -1023 && dy <= 511 && dy >= -511;
}

static void polyline_word(uint32_t word) {
    // The terminator, for example 0x55555555, is tested before the word is taken as a colour or a
    // vertex, so it can end the line at either place.
    if ((word & 0xF000F000u) == 0x50005000u) {
        gp0_state = GP0_IDLE;
        return;
    }
    const bool shaded = gp0_state == GP0_POLYLINE_SHADED;
    // polyline_has_prev is 0 before the first vertex, 1 after a vertex and 2 once the next
    // vertex's colour has arrived. Shaded lines therefore alternate colour and vertex after the
    // first vertex.
    if (shaded && polyline_has_prev == 1) {
        polyline_color = gpu_color24_to_15(word);
        polyline_has_prev = 2;
        return;
    }
    const int32_t x = sign_extend11(word) + draw_offset_x;
    const int32_t y = sign_extend11(word >> 16) + draw_offset_y;
    if (!shaded) {
        if (polyline_has_prev && segment_in_range(x, y))
            gr_draw_line(polyline_prev_x, polyline_prev_y, x, y, polyline_color);
    } else if (polyline_has_prev == 2 && segment_in_range(x, y)) {
        gr_draw_shaded_line(polyline_prev_x, polyline_prev_y, polyline_prev_c, x, y, polyline_color);
    }
    // The vertex becomes the next starting point even when its segment was skipped for length.
    polyline_prev_x = x;
    polyline_prev_y = y;
    polyline_prev_c = polyline_color;
    polyline_has_prev = 1;
}

// One uploaded pixel; returns false when the rectangle is complete (committed).
static bool upload_pixel(uint16_t pixel) {
    // The rectangle wraps at the right and bottom edges of VRAM.
    const int x = (vram_write_x + vram_write_col) & 1023;
    const int y = (vram_write_y + vram_write_row) & 511;
    // A protected pixel is left alone, but the position below still advances, or the rest of the
    // rectangle would shift.
    if (!(check_mask_bit && (gr_vram_read(x, y) & 0x8000u))) {
        vram[y * GPU_VRAM_W + x] = set_mask_bit ? static_cast<uint16_t>(pixel | 0x8000u) : pixel;
        gpu_vram_dirty_note_row(y);
    }
    if (++vram_write_col >= vram_write_w) {
        vram_write_col = 0;
        if (++vram_write_row >= vram_write_h) {
            gp0_commit_cpu_to_vram();
            return false;
        }
    }
    return true;
}

static void upload_word(uint32_t word) {
    gpu_hist_a0_note_word(word);
    // False means the transfer is already committed, so the word must be dropped. In a 3x1 upload
    // the upper half of the second word is padding and ends here.
    if (!upload_pixel(static_cast<uint16_t>(word))) return;
    if (!upload_pixel(static_cast<uint16_t>(word >> 16))) return;
    // Reached when the word count runs out before the rectangle is full; the commit still covers
    // the whole rectangle.
    if (--vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

void gp0_commit_cpu_to_vram() {
    const int x = vram_write_x, y = vram_write_y, w = vram_write_w, h = vram_write_h;
    uint16_t* dst = vram_write_pixels;
    // Read back from vram rather than from the incoming words, so pixels kept by the mask test and
    // added mask bits reach the renderer as stored.
    for (int r = 0; r < h; r++) {
        const uint16_t* row = vram + ((y + r) & 511) * GPU_VRAM_W;
        for (int c = 0; c < w; c++) *dst++ = row[(x + c) & 1023];
    }
    gr_vram_transfer_in(x, y, w, h, vram_write_pixels);
    // Only uploads at least 256 halfwords wide count towards the 24-bit span, and the span only
    // grows here. x 256 with w 512 moves its end to 768, and the end is capped at 1024.
    if ((display_depth & 1) && w >= 256 && s_d24_present_hold <= 0) {
        const uint32_t end = static_cast<uint32_t>(x + w < 1024 ? x + w : 1024);
        if (end > static_cast<uint32_t>(s_d24_upload_x1)) s_d24_upload_x1 = static_cast<int32_t>(end);
    }
    gp0_state = GP0_IDLE;
    vram_write_remaining = 0;
    gpu_hist_a0_close();
    g_psx_xlate.vram_upload(x, y, w, h);
}

void gpu_write_gp0(uint32_t word) {
    gp0_write_count++;
    // The caller's phase is put back at the end, after whatever the word set off.
    const int32_t saved_phase = g_exec_phase;
    g_exec_phase = 4;
    switch (gp0_state) {
    case GP0_COLLECTING:
        // The longest fixed packet is 12 words, so the index stays inside the 16 entries.
        gp0_cmd_buf[gp0_words_collected++] = word;
        if (gp0_words_collected >= gp0_words_needed) {
            // Idle is set before execution because a command such as an upload selects its own
            // state, which a later reset would wipe out.
            gp0_state = GP0_IDLE;
            gp0_execute_command();
        }
        break;
    case GP0_CPU_TO_VRAM: upload_word(word); break;
    case GP0_POLYLINE_MONO:
    case GP0_POLYLINE_SHADED: polyline_word(word); break;
    default: start_packet(word); break;
    }
    g_exec_phase = saved_phase;
}
