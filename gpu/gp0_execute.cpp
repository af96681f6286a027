// GP0 command interpreter: decodes one complete packet, updates the drawing
// state and turns drawing commands into renderer backend calls.
#include <algorithm>
#include <cstdio>

#include "core/fatal_halt.h"
#include "core/frame_counters.h"
#include "core/gte_precision.h"
#include "core/pgxp.h"
#include "gpu/gp0_exec.h"
#include "gpu/gpu.h"
#include "gpu/gpu_debug.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws.h"

// Executes the one complete packet held in gp0_cmd_buf. gp0_execute_command records and counts it,
// then dispatches on the top byte of its first word. Environment commands store drawing state that
// later primitives read, so packets must run in order. Triangles and lines are decoded, checked
// for size, shifted and offset, tested against the draw area and only then handed to the backend,
// with a triangle's precise positions and perspective weights set just before its draw call.
// Transfers between CPU and VRAM are merely set up here: position, size and counters.
uint64_t gp0_nop_count, gp0_fill_count, gp0_env_count, gp0_copy_count;
int32_t s_bg_phase_frame = -1, s_bg_phase_over = 0;
int32_t s_texture_correction_enabled = 0;
uint64_t s_texcorr[5];

static char s_fatal_msg[96];

// Indices into s_texcorr. A call to prepare_texture_triangle adds one to TC_CALLS and one to
// exactly one of the others, so the last four add up to the first.
enum { TC_CALLS, TC_APPLIED, TC_OFF, TC_NO_SOURCE, TC_NO_DEPTH };

// ---- shared decoding -------------------------------------------------------

uint16_t gp0_apply_texpage(uint32_t uv_word) {
    // Nine bits: page x in 0-3, page y in 4, blend mode in 5-6, colour depth in 7-8. For example
    // 0xA5 gives x 5, y 0, blend mode 1 and depth 1. gp0_state_texpage packs the same fields back,
    // so both layouts must change together.
    const uint32_t t = (uv_word >> 16) & 0x1FFu;
    texpage_x = static_cast<int32_t>(t & 15u);
    texpage_y = static_cast<int32_t>((t >> 4) & 1u);
    semi_transparency = static_cast<int32_t>((t >> 5) & 3u);
    texpage_colors = static_cast<int32_t>((t >> 7) & 3u);
    return static_cast<uint16_t>(t);
}

uint16_t gp0_state_texpage() {
    return static_cast<uint16_t>(texpage_x | (texpage_y << 4) | (semi_transparency << 5) | (texpage_colors << 7));
}

bool gp0_native_wide() { return ws_mode == 2 && gpu_ws_present_native_43() == 0; }

void draw_area_host_x_bounds(int32_t* left, int32_t* right) {
    // Only mode 2 replaces the horizontal bounds; the callers take the vertical ones straight from
    // the draw area in any mode.
    if (ws_mode != 2) {
        *left = draw_area_left;
        *right = draw_area_right;
        return;
    }
    ws_nw_host_x_bounds(left, right);
}

bool gp0_box_outside(const int32_t* xs, const int32_t* ys, int n) {
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    const int32_t min_x = *std::min_element(xs, xs + n), max_x = *std::max_element(xs, xs + n);
    const int32_t min_y = *std::min_element(ys, ys + n), max_y = *std::max_element(ys, ys + n);
    return max_x < left || min_x > right || max_y < draw_area_top || min_y > draw_area_bottom;
}

bool gp0_rect_outside(int32_t x, int32_t y, int32_t w, int32_t h) {
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    // x + w is one past the last column, hence <= on this side and > on the other. With x = 10 and
    // w = 6 the columns are 10 to 15, which is outside when left is 16.
    return x + w <= left || x > right || y + h <= draw_area_top || y > draw_area_bottom;
}

int draw_area_out_bbox(const int32_t xs[3], const int32_t ys[3]) { return gp0_box_outside(xs, ys, 3) ? 1 : 0; }

static inline bool span_too_big(const int32_t* v, int n, int32_t limit) {
    // The limit itself still passes: with 1023, a span of 1023 is drawn and 1024 is dropped.
    return *std::max_element(v, v + n) - *std::min_element(v, v + n) > limit;
}

// ---- precise vertices and perspective weights ------------------------------

void prepare_precise_triangle(int i0, int i1, int i2, const int32_t xs[3], const int32_t ys[3]) {
    // Clears the weights left by an earlier triangle, which an untextured one would otherwise
    // inherit. For the same reason prepare_texture_triangle has to run after this function, not
    // before it.
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    if (!gte_geometry_correction_enabled()) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    const int idx[3] = {i0, i1, i2};
    int32_t px[3], py[3];
    bool any = false;
    for (int i = 0; i < 3; i++) {
        const uint32_t w = gp0_cmd_buf[idx[i]];
        // 0xFFFFFFFF marks a packet without a source address. It is passed on unchanged, since
        // adding the word offset would turn it into an ordinary-looking address.
        const uint32_t addr =
            gp0_cmd_source_addr == 0xFFFFFFFFu ? 0xFFFFFFFFu : gp0_cmd_source_addr + 4u * static_cast<uint32_t>(idx[i]);
        const int32_t x11 = gp0_vx(w), y11 = gp0_vy(w);
        int32_t x16 = 0, y16 = 0;
        uint16_t z = 0;
        if (pgxp_get_precise_vertex(addr, w, x11, y11, &x16, &y16, &z)) any = true;
        // The precise position moves by the same whole pixels as the vertex.
        px[i] = static_cast<int32_t>((static_cast<uint32_t>(xs[i] - x11) << 16) + static_cast<uint32_t>(x16));
        // Positions are fixed point with 16 fraction bits, so a move of 8 pixels adds 8 << 16 =
        // 524288. The shift is done unsigned so that negative moves wrap in a defined way.
        py[i] = static_cast<int32_t>((static_cast<uint32_t>(ys[i] - y11) << 16) + static_cast<uint32_t>(y16));
    }
    // One vertex with a precise position is enough to send all three.
    if (any) gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
    else gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

void prepare_texture_triangle(int i0, int i1, int i2) {
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    s_texcorr[TC_CALLS]++;
    if (!s_texture_correction_enabled) {
        s_texcorr[TC_OFF]++;
        return;
    }
    if (gp0_cmd_source_addr == 0xFFFFFFFFu) {
        s_texcorr[TC_NO_SOURCE]++;
        return;
    }
    const int idx[3] = {i0, i1, i2};
    float w[3];
    for (int i = 0; i < 3; i++) {
        uint16_t z = 0;
        // Reduces the address to a word-aligned offset within 2 MiB: 0x80012344 plus 8 for word 2
        // becomes 0x01234C.
        const uint32_t addr = (gp0_cmd_source_addr + 4u * static_cast<uint32_t>(idx[i])) & 0x1FFFFCu;
        // A single vertex without depth gives up on the whole triangle, which then keeps the
        // weights switched off at the top. Rejecting z = 0 also protects the division below.
        if (!gte_precision_load_word(addr, gp0_cmd_buf[idx[i]], nullptr, nullptr, &z) || z == 0) {
            s_texcorr[TC_NO_DEPTH]++;
            return;
        }
        w[i] = 1.0f / static_cast<float>(z);
    }
    s_texcorr[TC_APPLIED]++;
    // Scales the weights so that the nearest vertex gets 1: depths 100, 200 and 400 give 0.01,
    // 0.005 and 0.0025, which become 1, 0.5 and 0.25.
    const float m = std::max({w[0], w[1], w[2]});
    gr_set_perspective_triangle(1, w[0] / m, w[1] / m, w[2] / m);
}

void gp0_emit_triangle(int kind, const int idx[3], const int32_t xs[3], const int32_t ys[3], uint16_t clut_x,
                       uint16_t clut_y, uint16_t texpage) {
    const bool textured = kind == GP0_TRI_TEXTURED || kind == GP0_TRI_SHADED_TEXTURED;
    prepare_precise_triangle(idx[0], idx[1], idx[2], xs, ys);
    if (textured) prepare_texture_triangle(idx[0], idx[1], idx[2]);
    const uint32_t* b = gp0_cmd_buf;
    auto u = [&](int i) { return static_cast<int>(b[idx[i] + 1] & 0xFFu); };
    auto v = [&](int i) { return static_cast<int>((b[idx[i] + 1] >> 8) & 0xFFu); };
    // Valid for shaded kinds only. For the first vertex this is word 0, whose top byte is the
    // command, so users of the 24-bit colour mask it off.
    auto c = [&](int i) { return b[idx[i] - 1]; };
    switch (kind) {
    case GP0_TRI_FLAT:
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], gpu_color24_to_15(b[0]));
        break;
    case GP0_TRI_TEXTURED:
        gr_draw_textured_triangle(xs[0], ys[0], u(0), v(0), xs[1], ys[1], u(1), v(1), xs[2], ys[2], u(2), v(2),
                                  clut_x, clut_y, texpage);
        break;
    case GP0_TRI_SHADED:
        gr_draw_gouraud_triangle(xs[0], ys[0], gpu_color24_to_15(c(0)), xs[1], ys[1], gpu_color24_to_15(c(1)),
                                 xs[2], ys[2], gpu_color24_to_15(c(2)));
        break;
    default:
        gr_draw_shaded_textured_triangle(xs[0], ys[0], u(0), v(0), c(0) & 0xFFFFFFu, xs[1], ys[1], u(1), v(1),
                                         c(1) & 0xFFFFFFu, xs[2], ys[2], u(2), v(2), c(2) & 0xFFFFFFu, clut_x,
                                         clut_y, texpage, gp0_raw(b[0]));
        break;
    }
}

// ---- commands --------------------------------------------------------------

static void exec_fill() {
    const uint32_t p = gp0_cmd_buf[1], s = gp0_cmd_buf[2];
    // Fills work in blocks of 16 columns: x is rounded down and the width up, so x = 100 becomes
    // 96 and a width of 100 becomes 112. A width of 0 stays 0. Neither the draw offset nor the
    // draw area is applied here.
    const int x = static_cast<int>(p & 0x3F0u), y = static_cast<int>((p >> 16) & 0x1FFu);
    const int w = static_cast<int>(((s & 0x3FFu) + 15u) & 0x7F0u), h = static_cast<int>((s >> 16) & 0x1FFu);
    const uint16_t c = gpu_color24_to_15(gp0_cmd_buf[0]);
    gr_fill_rect(x, y, w, h, c);
    if (!gp0_native_wide()) return;
    bool display_buffer = false;
    // In native-wide drawing the extra clear happens only if the fill starts exactly at the x of a
    // known framebuffer base or of the local viewport's target. Other fills leave the wide surface
    // alone.
    for (int i = 0; i < ws_fb_n && i < 4; i++) display_buffer |= ws_fb_base[i] == x;
    int32_t local = 0;
    if (ws_local_viewport_draw_target(&local) && local == x) display_buffer = true;
    if (display_buffer) gr_wide_clear(x, y, h, c);
}

static void exec_triangle(int kind, int i0, int i1, int i2) {
    const uint32_t* b = gp0_cmd_buf;
    const bool textured = kind == GP0_TRI_TEXTURED || kind == GP0_TRI_SHADED_TEXTURED;
    // Taken from the second vertex's texture word. It has to come before gr_set_semi_transparency
    // below, which reads the blend mode stored by this call.
    const uint16_t texpage = textured ? gp0_apply_texpage(b[i1 + 1]) : 0;
    const int idx[3] = {i0, i1, i2};
    int32_t xs[3], ys[3];
    for (int i = 0; i < 3; i++) xs[i] = gp0_vx(b[idx[i]]), ys[i] = gp0_vy(b[idx[i]]);
    // Sizes are judged on the packet's own coordinates; the offset added later moves all the
    // vertices equally and could not change the result.
    if (span_too_big(xs, 3, 1023) || span_too_big(ys, 3, 511)) return;
    // The shift is applied before the draw offset and the area test, so the test sees the position
    // that will be drawn. A nonzero ws_anchor_addr turns it off.
    if (ws_anchor_addr == 0) ws_nw_hud_shift_vertices(xs);
    for (int i = 0; i < 3; i++) xs[i] += draw_offset_x, ys[i] += draw_offset_y;
    if (draw_area_out_bbox(xs, ys)) return;
    // One colour for the whole triangle, taken from the command word. The shaded textured kind
    // skips this because its vertex colours go along with the draw call.
    if (kind == GP0_TRI_TEXTURED) gr_set_color_modulation(b[0] & 0xFF, (b[0] >> 8) & 0xFF, (b[0] >> 16) & 0xFF, gp0_raw(b[0]));
    gr_set_semi_transparency(gp0_semi(b[0]), semi_transparency);
    gp0_emit_triangle(kind, idx, xs, ys, textured ? gp0_clut_x(b[i0 + 1]) : 0, textured ? gp0_clut_y(b[i0 + 1]) : 0,
                      texpage);
}

static void exec_line(bool shaded) {
    const uint32_t* b = gp0_cmd_buf;
    // In a shaded line word 2 is the second colour, which pushes the second end point to word 3.
    const uint32_t p1 = shaded ? b[3] : b[2];
    int32_t x0 = gp0_vx(b[1]), y0 = gp0_vy(b[1]), x1 = gp0_vx(p1), y1 = gp0_vy(p1);
    if (std::abs(x1 - x0) > 1023 || std::abs(y1 - y0) > 511) return;
    if (ws_anchor_addr == 0 && gp0_native_wide()) {
        // The shift is worked out once, from the leftmost x and the width, and added to both ends
        // so that the line keeps its length and slope.
        const int32_t s = ws_nw_hud_shift(std::min(x0, x1), std::abs(x1 - x0));
        x0 += s, x1 += s;
    }
    x0 += draw_offset_x, x1 += draw_offset_x, y0 += draw_offset_y, y1 += draw_offset_y;
    const int32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
    if (gp0_box_outside(xs, ys, 2)) return;
    gr_set_semi_transparency(gp0_semi(b[0]), semi_transparency);
    if (shaded) gr_draw_shaded_line(x0, y0, gpu_color24_to_15(b[0]), x1, y1, gpu_color24_to_15(b[2]));
    else gr_draw_line(x0, y0, x1, y1, gpu_color24_to_15(b[0]));
}

// A zero size field stands for the full extent, 1024 columns here and 512 rows below, so transfers
// and copies are never empty. A field of 0x400 also masks to 0 and gives 1024.
static inline int size_w(uint32_t s) { return (s & 0x3FFu) ? static_cast<int>(s & 0x3FFu) : 1024; }
static inline int size_h(uint32_t s) { return ((s >> 16) & 0x1FFu) ? static_cast<int>((s >> 16) & 0x1FFu) : 512; }

static void exec_copy() {
    const uint32_t* b = gp0_cmd_buf;
    gr_copy_rect(static_cast<int>(b[1] & 0x3FFu), static_cast<int>((b[1] >> 16) & 0x1FFu),
                 static_cast<int>(b[2] & 0x3FFu), static_cast<int>((b[2] >> 16) & 0x1FFu), size_w(b[3]), size_h(b[3]));
}

static void start_cpu_to_vram(uint32_t pos, uint32_t size) {
    vram_write_x = static_cast<uint16_t>(pos & 0x3FFu);
    vram_write_y = static_cast<uint16_t>((pos >> 16) & 0x1FFu);
    vram_write_w = static_cast<uint16_t>(size_w(size));
    vram_write_h = static_cast<uint16_t>(size_h(size));
    gpu_hist_a0_open(vram_write_x, vram_write_y, vram_write_w, vram_write_h);
    vram_write_col = vram_write_row = 0;
    // Counted in 32-bit words of two pixels, rounded up: 3 x 3 is 9 pixels and needs 5 words, the
    // last one half used.
    vram_write_remaining = (vram_write_w * vram_write_h + 1) / 2;
    // From here on the incoming words are pixel data and not commands, so position, size and
    // counters have to be set by now.
    gp0_state = GP0_CPU_TO_VRAM;
}

static void start_vram_to_cpu(uint32_t pos, uint32_t size) {
    vram_read_x = static_cast<uint16_t>(pos & 0x3FFu);
    vram_read_y = static_cast<uint16_t>((pos >> 16) & 0x1FFu);
    vram_read_w = static_cast<uint16_t>(size_w(size));
    vram_read_h = static_cast<uint16_t>(size_h(size));
    gpu_hist_c0_open(vram_read_x, vram_read_y, vram_read_w, vram_read_h);
    // Reading is flagged separately and gp0_state stays as it is, unlike in the upload above.
    vram_read_active = 1;
    vram_read_col = vram_read_row = 0;
}

// Runs after either corner changes. Between an 0xE3 and the following 0xE4 the backend therefore
// holds the new top left with the old bottom right.
static void set_draw_area() {
    split_trace_note_draw_area();
    gr_set_draw_area(draw_area_left, draw_area_top, draw_area_right, draw_area_bottom);
    ws_nw_sync_target();
}

static void exec_env(uint32_t cmd, uint32_t w) {
    switch (cmd) {
    case 0xE1:
        // Bits 0 to 8 are the fields that textured polygons also overwrite through
        // gp0_apply_texpage; bits 9 to 11 are left alone there. No backend call is made here:
        // triangles and lines pass the blend mode on when they are drawn.
        texpage_x = static_cast<int32_t>(w & 15u);
        texpage_y = static_cast<int32_t>((w >> 4) & 1u);
        semi_transparency = static_cast<int32_t>((w >> 5) & 3u);
        texpage_colors = static_cast<int32_t>((w >> 7) & 3u);
        dither_enabled = static_cast<int32_t>((w >> 9) & 1u);
        draw_to_display = static_cast<int32_t>((w >> 10) & 1u);
        texture_disable = static_cast<int32_t>((w >> 11) & 1u);
        break;
    case 0xE2:
        texture_window_value = static_cast<int32_t>(w & 0xFFFFFu);
        gr_set_texture_window(static_cast<uint32_t>(texture_window_value));
        break;
    case 0xE3:
        draw_area_left = static_cast<int32_t>(w & 0x3FFu);
        draw_area_top = static_cast<int32_t>((w >> 10) & 0x3FFu);
        set_draw_area();
        break;
    case 0xE4:
        draw_area_right = static_cast<int32_t>(w & 0x3FFu);
        draw_area_bottom = static_cast<int32_t>((w >> 10) & 0x3FFu);
        set_draw_area();
        break;
    case 0xE5:
        draw_offset_x = gp0_vx(w);
        // The y offset is an 11-bit signed field starting at bit 11, not 16 as in a vertex word,
        // so gp0_vx is used on the shifted word. A field of 0x7FF decodes to -1.
        draw_offset_y = gp0_vx(w >> 11);
        g_doff_min_this = std::min(g_doff_min_this, draw_offset_y);
        g_doff_max_this = std::max(g_doff_max_this, draw_offset_y);
        g_doff_cnt_this++;
        gr_set_draw_offset(draw_offset_x, draw_offset_y);
        break;
    case 0xE6:
        set_mask_bit = static_cast<int32_t>(w & 1u);
        check_mask_bit = static_cast<int32_t>((w >> 1) & 1u);
        gr_set_mask_bits(set_mask_bit, check_mask_bit);
        break;
    // 0xE0, 0xE7 to 0xEF and 0xFF end up here and change nothing.
    default: break;
    }
}

[[noreturn]] static void unimplemented(uint32_t cmd) {
    std::snprintf(s_fatal_msg, sizeof s_fatal_msg, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)", cmd,
                  gp0_cmd_buf[0]);
    psx_fatal_halt(s_fatal_msg);
}

static void count(uint32_t cmd) {
    if (cmd <= 0x01) gp0_nop_count++;
    else if (cmd == 0x02) gp0_fill_count++;
    else if (cmd >= 0x20 && cmd <= 0x7F) gp0_draw_count++;
    else if (cmd >= 0x80 && cmd <= 0xDF) gp0_copy_count++;
    else if (cmd >= 0xE1 && cmd <= 0xE6) gp0_env_count++;
}

// Bookkeeping comes before dispatch, so packets that are later dropped, ignored or end in a halt
// are still counted and recorded. gp0_words_needed must hold the length of the packet in the
// buffer.
void gp0_execute_command() {
    const uint32_t cmd = gp0_cmd_buf[0] >> 24;
    gp0_opcode_count[cmd]++;
    gp0_ring_record(gp0_cmd_buf, gp0_words_needed);
    const int32_t frame = static_cast<int32_t>(static_cast<uint32_t>(s_frame_count));
    // The first packet of a new frame reopens the background phase, and the first shaded polygon
    // (0x30 to 0x3F) closes it until the frame number changes again.
    if (frame != s_bg_phase_frame) {
        s_bg_phase_frame = frame;
        s_bg_phase_over = 0;
    }
    if (cmd >= 0x30 && cmd <= 0x3F) {
        ws_last_3d_stamp = frame;
        s_bg_phase_over = 1;
    }
    if (cmd >= 0x20 && cmd <= 0x7F && ws_census_on) ws_census_record();
    if (cmd >= 0x20 && cmd <= 0x3F && !psx_ws_prim_is_tagged()) ws_note_overhang(gp0_cmd_buf);
    count(cmd);

    if (cmd == 0x02) return exec_fill();
    if (cmd == 0x1F) unimplemented(cmd);
    if (cmd < 0x20) return;
    if (cmd < 0x40) {
        // Bit 4 of the command means shaded, bit 3 quad and bit 2 textured: 0x2C gives 3, a
        // textured quad. Bits 0 and 1 are read later as raw and semi-transparent. The numbers
        // passed on are vertex word indices; a shaded textured vertex takes three words (colour,
        // position, texture), hence 1, 4, 7.
        switch ((cmd >> 2) & 7u) {
        case 0: return exec_triangle(GP0_TRI_FLAT, 1, 2, 3);
        case 1: return exec_triangle(GP0_TRI_TEXTURED, 1, 3, 5);
        case 2: return gp0_exec_mono_quad();
        case 3: return gp0_exec_textured_quad();
        case 4: return exec_triangle(GP0_TRI_SHADED, 1, 3, 5);
        case 5: return exec_triangle(GP0_TRI_SHADED_TEXTURED, 1, 4, 7);
        case 6: return gp0_exec_shaded_quad();
        default: return gp0_exec_shaded_textured_quad();
        }
    }
    if (cmd < 0x60) {
        if (cmd & 0x08u) unimplemented(cmd);  // poly-lines run in the port
        return exec_line((cmd & 0x10u) != 0);
    }
    if (cmd < 0x80) return gp0_exec_rect(cmd);
    if (cmd < 0xA0) return exec_copy();
    if (cmd < 0xC0) return start_cpu_to_vram(gp0_cmd_buf[1], gp0_cmd_buf[2]);
    if (cmd < 0xE0) return start_vram_to_cpu(gp0_cmd_buf[1], gp0_cmd_buf[2]);
    // The range checks above have removed everything below 0xE0, so what passes this line is left
    // to exec_env.
    if (cmd >= 0xF0 && cmd <= 0xFE) unimplemented(cmd);
    exec_env(cmd, gp0_cmd_buf[0]);
}
