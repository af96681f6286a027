// GPU registers, VRAM, resets, GP1 commands, GPUSTAT and GPUREAD.
#include "gpu/gpu.h"

#include <cstdio>
#include <cstring>

#include "core/diag_hooks.h"
#include "core/fatal_halt.h"
#include "core/interrupts.h"
#include "gpu/gpu_debug.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "gpu/gpu_ws.h"
#include "platform/page_map.h"
#include "platform/psx_env.h"

// Owns the VRAM array and the GPU registers, and serves the processor side of them: GP1 writes,
// GPUSTAT and GPUREAD. Registers are kept as separate integers that gpu_write_gp1 unpacks and
// gpu_read_gpustat packs again, so other GPU code can use them directly. gpu_init must run first;
// it goes through gpu_reset_state, which GP1(00) also uses but without clearing VRAM. GPUREAD
// returns pixels while a VRAM read is active and the latch otherwise.
PLATFORM_LARGE_STATIC alignas(k_platform_huge_page) uint16_t vram[GPU_VRAM_PIXELS];

int32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
int32_t dither_enabled, draw_to_display, texture_disable;
int32_t texture_window_value;
int32_t set_mask_bit, check_mask_bit;
int32_t interlace_field, reverse_flag;
int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
int32_t draw_offset_x, draw_offset_y;
int32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
int32_t display_disabled, irq1_flag, dma_direction, lcf;
int32_t display_area_x, display_area_y;
int32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
int32_t gpuread_latch;
int32_t gp0_state;

int32_t vram_read_active;
// The rectangle's origin and size, then the cursor; column and row count from the origin, not from
// the VRAM edge.
uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

// Distinct display start columns seen in GP1(05), oldest first; the first ws_fb_n entries are in
// use.
int32_t ws_fb_base[4];
int32_t ws_fb_n;

int32_t s_d24_upload_x1, s_d24_present_hold, s_d24_prev_disp_h;

int32_t gpustat_poll_count;
uint64_t g_pollhack_vblank_count;

GpuSplitTrace split_trace_this, split_trace_last;
uint16_t split_recent_display_w, split_recent_display_h;
uint8_t split_recent_left_age = 255, split_recent_right_age = 255;

static char s_fatal_msg[96];
static int s_pollhack_env = -1;

// Zeroes every register of the snapshot table except those reset to other values.
static void zero_registers() {
    // The display ranges and display_disabled are left out because gpu_reset_state gives them
    // nonzero values. A new register has to be listed here or set there, or its old value survives
    // a reset.
    int32_t* const regs[] = {
        &texpage_x, &texpage_y, &semi_transparency, &texpage_colors, &dither_enabled, &draw_to_display,
        &texture_disable, &texture_window_value, &set_mask_bit, &check_mask_bit, &interlace_field,
        &reverse_flag, &draw_area_left, &draw_area_top, &draw_area_right, &draw_area_bottom, &draw_offset_x,
        &draw_offset_y, &hres1, &hres2, &vres, &video_mode, &display_depth, &vertical_interlace,
        &irq1_flag, &dma_direction, &lcf, &display_area_x, &display_area_y, &gpuread_latch, &gp0_state,
    };
    for (int32_t* r : regs) *r = 0;
}

// Forgets a half-collected packet, an open poly-line and transfers in both directions, so the next
// GP0 word starts a new command.
static void zero_port_state() {
    gp0_words_collected = 0;
    gp0_words_needed = 0;
    std::memset(gp0_cmd_buf, 0, sizeof gp0_cmd_buf);
    polyline_color = polyline_prev_c = 0;
    polyline_prev_x = polyline_prev_y = 0;
    polyline_semi_trans = polyline_has_prev = 0;
    vram_write_x = vram_write_y = vram_write_w = vram_write_h = vram_write_col = vram_write_row = 0;
    vram_write_remaining = 0;
    vram_read_active = 0;
    vram_read_x = vram_read_y = vram_read_w = vram_read_h = vram_read_col = vram_read_row = 0;
}

void gpu_reset_state(int clear_vram) {
    if (clear_vram) {
        platform_pages_zero(vram, sizeof vram);
        platform_pages_prefer_huge(vram, k_platform_huge_page);
        // The pages were cleared directly and not through the renderer, so the change has to be
        // reported here.
        gpu_vram_dirty_mark_all();
    }
    // Runs on both kinds of reset, after the optional clear, so the renderer is set up on the
    // final contents.
    gr_init(vram);

    zero_registers();
    zero_port_state();
    // The display starts switched off, with a vertical range of 256 - 16 = 240 lines.
    display_disabled = 1;
    h_display_x1 = 512;
    h_display_x2 = 3072;
    v_display_y1 = 16;
    v_display_y2 = 256;
    gp0_cmd_source_addr = 0xFFFFFFFFu;
    gp0_next_source_addr = 0xFFFFFFFFu;
    split_recent_left_age = 255;
    split_recent_right_age = 255;
    s_ws_fmv_frame_cache = -1;
    s_ws_fmv_cached = 0;

    split_trace_this = GpuSplitTrace{};
    split_trace_last = GpuSplitTrace{};
    split_recent_display_w = split_recent_display_h = 0;
    gpustat_poll_count = 0;
    s_d24_upload_x1 = s_d24_present_hold = s_d24_prev_disp_h = 0;
}

// Power-on: besides the registers and VRAM, what the GPU recorded for the
// diagnostics and the display buffers the widescreen margins know.
void gpu_init() {
    gpu_reset_state(1);
    gpu_gp0_ring_reset();
    gpu_xfer_history_reset();
    // GP1(00) leaves this list alone, so the known display buffers survive a reset by the guest
    // and are dropped at power-on.
    for (int32_t& b : ws_fb_base) b = 0;
    ws_fb_n = 0;
    gpu_port_install();
}

uint16_t* gpu_get_vram() { return vram; }
uint16_t* gpu_get_vram_ptr() { return vram; }
uint32_t gpu_get_vram_bytes() { return sizeof vram; }

static void remember_fb_base(int32_t x) {
    // A known column keeps its place and is not moved to the newest end.
    for (int i = 0; i < ws_fb_n; i++)
        if (ws_fb_base[i] == x) return;
    if (ws_fb_n < 4) {
        ws_fb_base[ws_fb_n++] = x;
        return;
    }
    // A full list drops its oldest entry: 0, 320, 640, 256 followed by 512 becomes 320, 640, 256,
    // 512.
    ws_fb_base[0] = ws_fb_base[1];
    ws_fb_base[1] = ws_fb_base[2];
    ws_fb_base[2] = ws_fb_base[3];
    ws_fb_base[3] = x;
}

static void gp1_display_enable(uint32_t word) {
    const int32_t off = static_cast<int32_t>(word & 1u);
    // Acts on the change from shown to hidden, so it has to compare with display_disabled before
    // the new value is stored. Repeated "off" commands do not clear the margins again.
    if (ws_clear_reveal && off == 1 && display_disabled == 0 && ws_mode == 2 && ws_fb_n > 0) {
        for (int i = 0; i < ws_fb_n; i++) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
    }
    display_disabled = off;
}

static void gp1_vertical_range(uint32_t word) {
    const int32_t y1 = static_cast<int32_t>(word & 0x3FFu);
    const int32_t y2 = static_cast<int32_t>((word >> 10) & 0x3FFu);
    const bool d24 = (display_depth & 1) != 0;
    if (y1 < y2) {
        // In 24-bit mode a new height restarts the upload tracking and sets the hold: 16-256
        // followed by 16-240 changes it from 240 to 224 lines. The first height ever seen has
        // nothing to compare with and does not count as a change.
        if (d24 && s_d24_prev_disp_h != 0 && s_d24_prev_disp_h != y2 - y1) {
            s_d24_upload_x1 = 0;
            s_d24_present_hold = 3;
        }
        s_d24_prev_disp_h = y2 - y1;
    } else if (d24 && s_d24_prev_disp_h != 0) {
        // An empty or reversed range also restarts the tracking but leaves the remembered height,
        // so the next real range is compared with the last real one.
        s_d24_upload_x1 = 0;
        s_d24_present_hold = 3;
    }
    v_display_y1 = y1;
    v_display_y2 = y2;
}

static void gp1_display_mode(uint32_t word) {
    hres1 = static_cast<int32_t>(word & 3u);
    vres = static_cast<int32_t>((word >> 2) & 1u);
    video_mode = static_cast<int32_t>((word >> 3) & 1u);
    const int32_t depth = static_cast<int32_t>((word >> 4) & 1u);
    // Compared before display_depth is overwritten; setting the same depth again keeps the upload
    // extent.
    if (depth != display_depth) s_d24_upload_x1 = 0;
    display_depth = depth;
    vertical_interlace = static_cast<int32_t>((word >> 5) & 1u);
    // Without interlacing the field bit in GPUSTAT stays at 0 from here on, not at whichever field
    // was last shown.
    if (!vertical_interlace) interlace_field = 0;
    hres2 = static_cast<int32_t>((word >> 6) & 1u);
    reverse_flag = static_cast<int32_t>((word >> 7) & 1u);
}

static void gp1_gpu_info(uint32_t word) {
    // The answer goes to the latch and is fetched by a later GPUREAD. Indices without a case leave
    // the previous latch value in place.
    switch (word & 0xFu) {
    case 2: gpuread_latch = texture_window_value; break;
    case 3: gpuread_latch = (draw_area_top << 10) | draw_area_left; break;
    case 4: gpuread_latch = (draw_area_bottom << 10) | draw_area_right; break;
    case 5:
        // Each offset is cut to 11 bits, so -1 is reported as 0x7FF in its field; the unsigned
        // casts keep the sign bits of x out of y.
        gpuread_latch = static_cast<int32_t>(((static_cast<uint32_t>(draw_offset_y) << 11) & 0x3FF800u) |
                                             (static_cast<uint32_t>(draw_offset_x) & 0x7FFu));
        break;
    case 7: gpuread_latch = 2; break;
    case 8: gpuread_latch = 0; break;
    default: break;
    }
}

void gpu_write_gp1(uint32_t word) {
    // The top two bits are dropped, so 0x40 acts like 0x00.
    const uint32_t cmd = (word >> 24) & 0x3Fu;
    switch (cmd) {
    case 0x00: gpu_reset_state(0); break;
    case 0x01:
        // Abandons the packet being collected and any running upload; registers, VRAM and an
        // active VRAM read are not touched.
        gp0_state = GP0_IDLE;
        gp0_words_collected = 0;
        gp0_words_needed = 0;
        vram_write_remaining = 0;
        break;
    case 0x02: irq1_flag = 0; break;
    case 0x03: gp1_display_enable(word); break;
    case 0x04: dma_direction = static_cast<int32_t>(word & 3u); break;
    case 0x05:
        display_area_x = static_cast<int32_t>(word & 0x3FFu);
        display_area_y = static_cast<int32_t>((word >> 10) & 0x1FFu);
        remember_fb_base(display_area_x);
        break;
    case 0x06:
        h_display_x1 = static_cast<int32_t>(word & 0xFFFu);
        h_display_x2 = static_cast<int32_t>((word >> 12) & 0xFFFu);
        break;
    case 0x07: gp1_vertical_range(word); break;
    case 0x08: gp1_display_mode(word); break;
    default:
        // All sixteen codes are the same query, selected by the low four bits of the word.
        if (cmd >= 0x10 && cmd <= 0x1F) {
            gp1_gpu_info(word);
            break;
        }
        std::snprintf(s_fatal_msg, sizeof s_fatal_msg, "GPU GP1 unknown command 0x%02X (word 0x%08X)", cmd, word);
        psx_fatal_halt(s_fatal_msg);
    }
}

// Every 1000th status read within a frame may fake a VBlank edge, for guest code
// that polls GPUSTAT waiting for the field to change.
static void count_status_poll() {
    // Calls 1 to 999 just count; the thousandth restarts the count and goes on to the environment
    // switch.
    if (gpustat_poll_count + 1 <= 999) {
        gpustat_poll_count++;
        return;
    }
    gpustat_poll_count = 0;
    if (!psx_env_flag(&s_pollhack_env, "PSX_POLLHACK_VBLANK", PSX_ENV_ON_WHEN_1)) return;
    g_pollhack_vblank_count++;
    // Flipped before gpu_read_gpustat builds its result, so the very read that triggers this
    // already sees bit 31 changed.
    lcf ^= 1;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    g_psx_diag.event_ring_record_aux(10, 16, 0xFFFFFFFFu);
}

// Keeps just the lowest bit, so an unexpected register value cannot spill into neighbouring status
// bits; the unsigned type makes a shift to bit 31 well defined.
static inline uint32_t bit(int32_t v, int pos) { return (static_cast<uint32_t>(v) & 1u) << pos; }

uint32_t gpu_read_gpustat() {
    count_status_poll();
    // Used twice below: as the two-bit field at bit 29, and to set bit 25 for any nonzero
    // direction. Bits 26 and 28 are constant, so the guest always finds the GPU ready for commands
    // and DMA.
    const uint32_t dma_dir = static_cast<uint32_t>(dma_direction) & 3u;
    return (static_cast<uint32_t>(texpage_x) & 15u) | bit(texpage_y, 4) |
           ((static_cast<uint32_t>(semi_transparency) & 3u) << 5) |
           ((static_cast<uint32_t>(texpage_colors) & 3u) << 7) | bit(dither_enabled, 9) |
           bit(draw_to_display, 10) | bit(set_mask_bit, 11) | bit(check_mask_bit, 12) |
           bit(interlace_field, 13) | bit(reverse_flag, 14) | bit(texture_disable, 15) | bit(hres2, 16) |
           ((static_cast<uint32_t>(hres1) & 3u) << 17) | bit(vres, 19) | bit(video_mode, 20) |
           bit(display_depth, 21) | bit(vertical_interlace, 22) | bit(display_disabled, 23) |
           bit(irq1_flag, 24) | (dma_dir != 0 ? 1u << 25 : 0u) | (1u << 26) | bit(vram_read_active, 27) |
           (1u << 28) | (dma_dir << 29) | bit(lcf, 31);
}

// Next pixel of the VRAM -> CPU rectangle; false once the rectangle is done.
static bool read_next_pixel(uint32_t* out) {
    *out = gr_vram_read((vram_read_x + vram_read_col) & 1023, (vram_read_y + vram_read_row) & 511);
    // The pixel has been stored by now, so it is valid even when the result is false; false means
    // there is no further one. Coordinates wrap at the VRAM edges, so a rectangle may cross them.
    if (++vram_read_col >= vram_read_w) {
        vram_read_col = 0;
        if (++vram_read_row >= vram_read_h) {
            vram_read_active = 0;
            return false;
        }
    }
    return true;
}

uint32_t gpu_read_gpuread() {
    if (!vram_read_active) return static_cast<uint32_t>(gpuread_latch);
    uint32_t lo = 0, hi = 0;
    // With an odd pixel count the last word has an empty upper half: a 3 x 1 read gives pixels 0
    // and 1, then pixel 2 with 0 above it.
    if (read_next_pixel(&lo)) read_next_pixel(&hi);
    const uint32_t word = lo | (hi << 16);
    // Evaluated after the pixels were taken, so the flag tells whether this word finished the
    // read.
    gpu_hist_c0_note_word(word, !vram_read_active);
    // Once the transfer is over, further reads repeat its last word until a GP1 query or reset
    // replaces it.
    gpuread_latch = static_cast<int32_t>(word);
    return word;
}
