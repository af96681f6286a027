// The GPU's machine-snapshot section: the register file and every in-flight
// transfer, 288 packed little-endian bytes. VRAM is saved as its own section.
// A section is applied only when all of it reads and is consistent, so a bad
// one leaves the GPU exactly as it was.
#include <iterator>

#include "core/pst_cursor.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws.h"

namespace {

struct SnapField {
    void* var;
    uint8_t width;  // 2 or 4 bytes
};

#define F32(v) SnapField{&(v), 4}
#define F16(v) SnapField{&(v), 2}

// Section order.
const SnapField k_fields[] = {
    F32(texpage_x), F32(texpage_y), F32(semi_transparency), F32(texpage_colors), F32(dither_enabled),
    F32(draw_to_display), F32(texture_disable), F32(texture_window_value), F32(set_mask_bit),
    F32(check_mask_bit), F32(interlace_field), F32(reverse_flag), F32(draw_area_left), F32(draw_area_top),
    F32(draw_area_right), F32(draw_area_bottom), F32(draw_offset_x), F32(draw_offset_y), F32(hres1), F32(hres2),
    F32(vres), F32(video_mode), F32(display_depth), F32(vertical_interlace), F32(display_disabled),
    F32(irq1_flag), F32(dma_direction), F32(lcf), F32(display_area_x), F32(display_area_y), F32(h_display_x1),
    F32(h_display_x2), F32(v_display_y1), F32(v_display_y2), F32(gpuread_latch), F32(gp0_state),
    F32(gp0_cmd_buf[0]), F32(gp0_cmd_buf[1]), F32(gp0_cmd_buf[2]), F32(gp0_cmd_buf[3]), F32(gp0_cmd_buf[4]),
    F32(gp0_cmd_buf[5]), F32(gp0_cmd_buf[6]), F32(gp0_cmd_buf[7]), F32(gp0_cmd_buf[8]), F32(gp0_cmd_buf[9]),
    F32(gp0_cmd_buf[10]), F32(gp0_cmd_buf[11]), F32(gp0_cmd_buf[12]), F32(gp0_cmd_buf[13]),
    F32(gp0_cmd_buf[14]), F32(gp0_cmd_buf[15]), F32(gp0_words_collected), F32(gp0_words_needed),
    F32(gp0_next_source_addr), F32(gp0_cmd_source_addr), F16(polyline_color), F32(polyline_prev_x),
    F32(polyline_prev_y), F16(polyline_prev_c), F32(polyline_semi_trans), F32(polyline_has_prev),
    F16(vram_write_x), F16(vram_write_y), F16(vram_write_w), F16(vram_write_h), F16(vram_write_col),
    F16(vram_write_row), F32(vram_write_remaining), F32(vram_read_active), F16(vram_read_x), F16(vram_read_y),
    F16(vram_read_w), F16(vram_read_h), F16(vram_read_col), F16(vram_read_row), F32(s_d24_upload_x1),
    F32(s_d24_present_hold), F32(s_d24_prev_disp_h),
};

#undef F32
#undef F16

constexpr size_t k_field_count = std::size(k_fields);

uint32_t field_value(const SnapField& f) {
    return f.width == 4 ? *static_cast<const uint32_t*>(f.var) : *static_cast<const uint16_t*>(f.var);
}

void set_field(const SnapField& f, uint32_t v) {
    if (f.width == 4) *static_cast<uint32_t*>(f.var) = v;
    else *static_cast<uint16_t*>(f.var) = static_cast<uint16_t>(v);
}

int write_section(PstCursor* c) {
    int ok = 1;
    for (const SnapField& f : k_fields) {
        const uint32_t v = field_value(f);
        ok &= f.width == 4 ? pst_w_u32(c, v) : pst_w_u16(c, static_cast<uint16_t>(v));
    }
    return ok;
}

// A read section's value of the variable var.
int32_t staged(const uint32_t* values, const void* var) {
    for (size_t i = 0; i < k_field_count; i++)
        if (k_fields[i].var == var) return static_cast<int32_t>(values[i]);
    return 0;
}

// The port would store past its 16-word packet buffer, or a finished upload would
// copy more than one VRAM into the staging array.
bool consistent(const uint32_t* values) {
    const int32_t state = staged(values, &gp0_state);
    const int32_t collected = staged(values, &gp0_words_collected);
    const int32_t needed = staged(values, &gp0_words_needed);
    if (collected < 0 || needed < 0 || collected > needed || needed > 16) return false;
    if (state == GP0_COLLECTING && collected >= needed) return false;
    const int32_t w = staged(values, &vram_write_w), h = staged(values, &vram_write_h);
    if (w > GPU_VRAM_W || h > GPU_VRAM_H) return false;
    if (state == GP0_CPU_TO_VRAM && (w == 0 || h == 0)) return false;
    return true;
}

}  // namespace

uint32_t gpu_snapshot_bytes() {
    PstCursor counter = pst_cursor(nullptr, 0);
    write_section(&counter);
    return static_cast<uint32_t>(counter.total);
}

void gpu_snapshot_write(uint8_t* dst) {
    if (!dst) return;
    PstCursor c = pst_cursor(dst, gpu_snapshot_bytes());
    write_section(&c);
}

// The section's values in field order, when all of it reads and is consistent.
static bool gpu_snapshot_decode(const uint8_t* src, uint32_t size, uint32_t* values) {
    if (!src || size != gpu_snapshot_bytes()) return false;
    PstCursor c = pst_reader(src, size);
    for (size_t i = 0; i < k_field_count; i++) {
        uint16_t half = 0;
        const int ok = k_fields[i].width == 4 ? pst_r_u32(&c, &values[i]) : pst_r_u16(&c, &half);
        if (!ok) return false;
        if (k_fields[i].width == 2) values[i] = half;
    }
    return consistent(values);
}

int gpu_snapshot_check(const uint8_t* src, uint32_t size) {
    uint32_t values[k_field_count];
    return gpu_snapshot_decode(src, size, values);
}

int gpu_snapshot_read(const uint8_t* src, uint32_t size) {
    uint32_t values[k_field_count];
    if (!gpu_snapshot_decode(src, size, values)) return 0;
    for (size_t i = 0; i < k_field_count; i++) set_field(k_fields[i], values[i]);
    gr_set_draw_area(draw_area_left, draw_area_top, draw_area_right, draw_area_bottom);
    ws_nw_sync_target();
    return 1;
}
