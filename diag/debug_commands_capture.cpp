// Image capture commands: the display window at guest or internal resolution,
// the widescreen composite and canvas, a fixed VRAM window, a screenshot of the
// presenter's next frame, and the pictures of the frame recorder's display ring.
// Every picture goes out as a PNG of stored blocks, written whole under a
// plain name in the working directory.
#include <cstring>
#include <string>
#include <vector>

#include "diag/debug_commands_machine.h"
#include "diag/debug_file_out.h"
#include "diag/debug_reply.h"
#include "diag/frame_history.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_ws.h"
#include "platform/diag_text.h"
#include "video/gl_renderer.h"
#include "video/png_writer.h"
#include "video/present_shot.h"

namespace {

// Largest picture the guest-resolution and hires shots take from the display window; a larger
// window is cropped to its top-left part, not scaled down.
constexpr int k_shot_max_w = 640, k_shot_max_h = 512;
constexpr int k_buffer_w = 512, k_buffer_h = 240;
// Pixel capacity of the canvas buffer: 4,194,304 words of 4 bytes, so 16 MiB for each wide_full
// request.
constexpr uint32_t k_wide_full_pixels = 4194304;
constexpr uint32_t k_vram_words = 1024 * 512;

// Encodes rgb and writes it to name; the failure text or null.
const char* write_png(const char* name, const uint8_t* rgb, int w, int h) {
    // Failures come back as static texts, so a caller can pass the result straight to
    // debug_server_send_error and needs no cleanup.
    std::vector<uint8_t> png;
    if (!png_encode_rgb(rgb, static_cast<uint32_t>(w), static_cast<uint32_t>(h), png)) return "png encode failed";
    if (!debug_out_write(name, png.data(), png.size())) return "cannot open file";
    return nullptr;
}

// 0x00RRGGBB words as tightly packed RGB bytes.
std::vector<uint8_t> rgb_from_words(const uint32_t* px, size_t count) {
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        // The casts keep the low 8 bits after each shift, so the top byte of the word is ignored:
        // 0x00112233 becomes the bytes 11, 22, 33.
        rgb[i * 3] = static_cast<uint8_t>(px[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(px[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(px[i]);
    }
    return rgb;
}

// The top-left w x h pixels of a display window as the screen shows them.
std::vector<uint8_t> rgb_from_display(const GpuDisplayInfo& d, int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            // Rows are packed without padding. With w = 320, the pixel at column 5 of row 2 starts
            // at byte (2 * 320 + 5) * 3 = 1935.
            uint8_t* p = &rgb[(static_cast<size_t>(row) * w + col) * 3];
            gpu_display_pixel_rgb(&d, col, row, p, p + 1, p + 2);
        }
    return rgb;
}

// The commands test this before they size a buffer from the window, so width and height are above
// 0 from there on.
bool display_shown(const GpuDisplayInfo& d) { return !d.disabled && d.width > 0 && d.height > 0; }

// Never below 1, because the callers multiply picture sizes by it and a scale of 0 would give an
// empty buffer.
int backend_scale() {
    const int s = gr_scale();
    return s > 0 ? s : 1;
}

// The name a command writes to; replies the refusal and returns false when it may not.
bool out_name(int id, const char* req, const char* def, char* name) {
    // The size of name is not passed along; the callers in this family hand in 512 bytes. On
    // refusal the reply has already gone out, so a caller must return without sending another.
    if (debug_arg_out_name(req, "path", def, name)) return true;
    debug_server_send_error(id, k_debug_out_refused);
    return false;
}

// extra is appended as it stands after the height, so it must be empty or JSON members that begin
// with a comma, such as ,"scale":2.
void reply_image(int id, const char* name, int w, int h, const char* extra = "") {
    std::string m;
    diag_text_append(&m, "\"path\":\"%s\",\"width\":%d,\"height\":%d%s", debug_name_shown(name).c_str(), w, h, extra);
    debug_reply_members(id, m);
}

// Reads the window pixel by pixel at guest resolution. It takes 24-bit scanout too, which
// screenshot_hires refuses.
void cmd_screenshot_file(int id, const char* req) {
    char name[512];
    if (!out_name(id, req, "psx_screenshot.png", name)) return;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (!display_shown(d)) return debug_server_send_error(id, "display disabled");
    // Has to come before the pixels are read below; a 24-bit picture is read without it.
    if (!d.depth24) gl_renderer_sync_cpu();
    const int w = d.width < k_shot_max_w ? d.width : k_shot_max_w;
    const int h = d.height < k_shot_max_h ? d.height : k_shot_max_h;
    const std::vector<uint8_t> rgb = rgb_from_display(d, w, h);
    if (const char* err = write_png(name, rgb.data(), w, h)) return debug_server_send_error(id, err);
    reply_image(id, name, w, h);
}

// Asks the renderer for the window at its internal scale and falls back to scale 1 when that
// yields too few pixels. The reply's scale tells the client which of the two it got.
void cmd_screenshot_hires(int id, const char* req) {
    char name[512];
    if (!out_name(id, req, "psx_screenshot_hires.png", name)) return;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (!display_shown(d)) return debug_server_send_error(id, "display disabled");
    if (d.depth24) return debug_server_send_error(id, "24bpp scanout (unsupported)");
    int scale = backend_scale();
    const int w = d.width < k_shot_max_w ? d.width : k_shot_max_w;
    const int h = d.height < k_shot_max_h ? d.height : k_shot_max_h;
    // The crop is applied in guest pixels before scaling, so the file may exceed 640x512: a
    // 320x240 window at scale 4 gives 1280x960.
    int W = w * scale, H = h * scale;
    std::vector<uint32_t> px(static_cast<size_t>(W) * H, 0);
    // Anything under W * H pixels counts as a failure, so a partly filled picture is not written
    // out. The second argument is the length of a row in bytes, at 4 bytes a pixel.
    if (gr_render_display_hires(px.data(), W * 4, d.display_x, d.display_y, w, h) < W * H) {
        // The internal-resolution read-back fell short: the picture at scale 1.
        scale = 1;
        W = w;
        H = h;
        // Shrinks the buffer to the scale 1 size and zeroes it, so nothing of the failed attempt
        // remains and px.size() matches the W and H given to the encoder.
        px.assign(static_cast<size_t>(W) * H, 0);
        if (gr_render_display(px.data(), w * 4, d.display_x, d.display_y, w, h) < w * h)
            return debug_server_send_error(id, "no display surface");
    }
    const std::vector<uint8_t> rgb = rgb_from_words(px.data(), px.size());
    if (const char* err = write_png(name, rgb.data(), W, H)) return debug_server_send_error(id, err);
    char extra[32];
    std::snprintf(extra, sizeof extra, ",\"scale\":%d", scale);
    reply_image(id, name, W, H, extra);
}

// Captures the displayed buffer together with the extra widescreen columns. Each condition that
// can fail has its own reply, so a client can tell a missing compositor from a frame that is not
// wide.
void cmd_wide_shot(int id, const char* req) {
    gl_renderer_sync_cpu();
    char name[512];
    if (!out_name(id, req, "psx_wide.png", name)) return;
    if (!gr_wide_supported()) return debug_server_send_error(id, "active backend has no wide compositor");
    const int extra = ws_nw_extra();
    if (extra <= 0) return debug_server_send_error(id, "native-wide not engaged (extra=0; need a wide game frame)");
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (!display_shown(d)) return debug_server_send_error(id, "display disabled");
    const int scale = backend_scale();
    // extra counts guest columns, so it is scaled together with the window's width. With scale 2,
    // extra 106 and a 320x240 window the picture is 852x480. The 640x512 crop of the other shots
    // does not apply here.
    const int W = scale * (extra + d.width), H = scale * d.height;
    std::vector<uint32_t> px(static_cast<size_t>(W) * H, 0);
    if (gr_render_wide_display(px.data(), W * 4, d.display_x, d.display_y, d.height) <= 0)
        return debug_server_send_error(id, "no wide surface for displayed buffer");
    const std::vector<uint8_t> rgb = rgb_from_words(px.data(), px.size());
    if (const char* err = write_png(name, rgb.data(), W, H)) return debug_server_send_error(id, err);
    reply_image(id, name, W, H);
}

// Dumps the whole wide canvas, whose size is known only after the call, so the buffer is allocated
// at full capacity first and the renderer reports the part it used through w and h.
void cmd_wide_full(int id, const char* req) {
    gl_renderer_sync_cpu();
    const int base_x = json_get_int(req, "base_x", 0);
    char name[512];
    if (!out_name(id, req, "psx_wide_full.png", name)) return;
    std::vector<uint32_t> px(k_wide_full_pixels, 0);
    int w = 0, h = 0;
    // The reported size is checked against the capacity before it is used, since rgb_from_words
    // reads w * h words from px. The product is taken in 64 bits, where two large ints cannot
    // overflow.
    if (gr_wide_dump_full(px.data(), static_cast<int>(k_wide_full_pixels), &w, &h, base_x) <= 0 || w <= 0 || h <= 0 ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > k_wide_full_pixels)
        return debug_server_send_error(id, "no wide surface (SW backend? native-wide engaged?)");
    const std::vector<uint8_t> rgb = rgb_from_words(px.data(), static_cast<size_t>(w) * h);
    if (const char* err = write_png(name, rgb.data(), w, h)) return debug_server_send_error(id, err);
    reply_image(id, name, w, h);
}

// Picks the wide composite when the backend supports it and the frame has extra columns, otherwise
// the plain window. The default file name differs, psx_wide.png or psx_screenshot.png, so a client
// should take the path from the reply.
void cmd_screenshot(int id, const char* req) {
    if (gr_wide_supported() && ws_nw_extra() > 0) return cmd_wide_shot(id, req);
    cmd_screenshot_file(id, req);
}

void cmd_dump_buffer(int id, const char* req) {
    gl_renderer_sync_cpu();
    const int y = json_get_int(req, "y", 0);
    char name[512];
    if (!out_name(id, req, "psx_buffer.png", name)) return;
    // Zeroed first, so the fields not set below, disabled and depth24 among them, do not follow
    // the current display mode. The window is a fixed 512x240 at x 0, whatever the game is
    // showing.
    GpuDisplayInfo d{};
    d.display_x = 0;
    d.display_y = y;
    d.width = k_buffer_w;
    d.height = k_buffer_h;
    const std::vector<uint8_t> rgb = rgb_from_display(d, k_buffer_w, k_buffer_h);
    if (const char* err = write_png(name, rgb.data(), k_buffer_w, k_buffer_h)) return debug_server_send_error(id, err);
    std::string m;
    diag_text_append(&m, "\"path\":\"%s\",\"y\":%d", debug_name_shown(name).c_str(), y);
    debug_reply_members(id, m);
}

// Only stages the request: the picture belongs to a later presented frame, so the file need not
// exist yet when the reply arrives. The reply says "staged" for that reason.
void cmd_present_shot(int id, const char* req) {
    char name[512];
    if (!out_name(id, req, "psx_present_shot.png", name)) return;
    // Taken before the request is made, so the number stands for the state before this picture. A
    // client compares it with what present_shot_seq reports later.
    const uint32_t seq = present_shot_seq();
    if (!present_shot_request(name))
        return debug_server_send_error(
            id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
    std::string m;
    diag_text_append(&m, "\"path\":\"%s\",\"staged\":true,\"seq\":%u", debug_name_shown(name).c_str(), seq);
    debug_reply_members(id, m);
}

void cmd_present_shot_seq(int id, const char*) {
    std::string m;
    diag_text_append(&m, "\"seq\":%u,\"wrote\":%d", present_shot_seq(), present_shot_ok());
    debug_reply_members(id, m);
}

// Scans every slot, since valid entries need not lie in frame order. An empty ring replies 0 for
// oldest and newest, so check "valid" before taking frame 0 as real.
void cmd_display_ring_stats(int id, const char*) {
    uint32_t valid = 0, oldest = 0, newest = 0;
    for (uint32_t i = 0; i < k_disp_ring_size; ++i) {
        const DisplayRingEntry* e = frame_history_display_slot(i);
        if (!e || !e->valid) continue;
        // The first valid entry seeds both bounds; without the !valid test, the initial 0 would
        // stay the oldest for good. Frames 12, 10, 11 give oldest 10, newest 12 and valid 3.
        if (!valid || e->frame < oldest) oldest = e->frame;
        if (!valid || e->frame > newest) newest = e->frame;
        ++valid;
    }
    std::string m;
    diag_text_append(&m, "\"capacity\":%u,\"valid\":%u,\"oldest_frame\":%u,\"newest_frame\":%u", k_disp_ring_size,
                     valid, oldest, newest);
    debug_reply_members(id, m);
}

// The slot of the request's frame, or null after replying the failure.
const DisplayRingEntry* ring_frame(int id, const char* req, int* frame, char* name) {
    *frame = static_cast<int>(debug_arg_count(req, "frame", -1, 0, INT32_MAX));
    // A missing frame arrives as the default -1. The comma expression sends the reply and then
    // yields null, which tells the caller to stop without replying again.
    if (*frame < 0) return debug_server_send_error(id, "missing frame"), nullptr;
    char probe[8];
    // Only tests that the request has a path, as these commands have no default name. The small
    // probe is discarded; out_name reads the name itself.
    if (!json_get_str(req, "path", probe, sizeof probe)) return debug_server_send_error(id, "missing path"), nullptr;
    if (!out_name(id, req, "", name)) return nullptr;
    // Slot 0 is null while the ring does not exist, which gets its own reply instead of being
    // reported as a frame that is absent from the ring.
    if (!frame_history_display_slot(0)) return debug_server_send_error(id, "display ring not started"), nullptr;
    const DisplayRingEntry* e = frame_history_display(static_cast<uint32_t>(*frame));
    if (!e || !e->valid) return debug_server_send_error(id, "frame not in display ring"), nullptr;
    return e;
}

// Writes the kept picture of an earlier frame as a PNG, converting its pixels here rather than
// through the live display, which has moved on since.
void cmd_display_ring_get(int id, const char* req) {
    int frame = 0;
    char name[512];
    const DisplayRingEntry* e = ring_frame(id, req, &frame, name);
    if (!e) return;
    if (e->depth24) return debug_server_send_error(id, "frame is 24bpp scanout (unsupported)");
    const size_t n = static_cast<size_t>(e->width) * e->height;
    std::vector<uint8_t> rgb(n * 3);
    for (size_t i = 0; i < n; ++i) {
        const uint16_t v = e->pixels[i];
        // Red is in the low 5 bits, then green, then blue. Each channel is shifted up by 3, so
        // full intensity 31 becomes 248, not 255: 0x001F gives F8 00 00.
        rgb[i * 3] = static_cast<uint8_t>((v & 31u) << 3);
        rgb[i * 3 + 1] = static_cast<uint8_t>(((v >> 5) & 31u) << 3);
        rgb[i * 3 + 2] = static_cast<uint8_t>(((v >> 10) & 31u) << 3);
    }
    if (const char* err = write_png(name, rgb.data(), e->width, e->height)) return debug_server_send_error(id, err);
    std::string m;
    diag_text_append(&m, "\"frame\":%d,", frame);
    m += "\"path\":\"" + debug_name_shown(name) + "\"";
    diag_text_append(&m, ",\"width\":%u,\"height\":%u", e->width, e->height);
    debug_reply_members(id, m);
}

// Writes the video memory kept with the frame as raw words, not as a PNG: 524,288 words make a
// file of 1,048,576 bytes. The display depth does not matter here, so 24-bit frames are accepted.
void cmd_display_ring_aux(int id, const char* req) {
    int frame = 0;
    char name[512];
    const DisplayRingEntry* e = ring_frame(id, req, &frame, name);
    if (!e) return;
    // Little-endian as kept: the words go out byte by byte, low byte first.
    std::vector<uint8_t> bytes(size_t{k_vram_words} * 2);
    for (uint32_t i = 0; i < k_vram_words; ++i) {
        bytes[i * 2] = static_cast<uint8_t>(e->vram[i]);
        bytes[i * 2 + 1] = static_cast<uint8_t>(e->vram[i] >> 8);
    }
    if (!debug_out_write(name, bytes.data(), bytes.size())) return debug_server_send_error(id, "cannot open file");
    std::string m;
    diag_text_append(&m, "\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u", frame, debug_name_shown(name).c_str(),
                     k_vram_words);
    debug_reply_members(id, m);
}


// The commands that build a picture or memory buffer go through debug_alloc_guarded; the three
// entered directly allocate no more than their short reply.
const DebugCommand k_capture_commands[] = {
    {"screenshot", debug_alloc_guarded<cmd_screenshot>},
    {"screenshot_file", debug_alloc_guarded<cmd_screenshot_file>},
    {"screenshot_hires", debug_alloc_guarded<cmd_screenshot_hires>},
    {"wide_shot", debug_alloc_guarded<cmd_wide_shot>},
    {"wide_full", debug_alloc_guarded<cmd_wide_full>},
    {"dump_buffer", debug_alloc_guarded<cmd_dump_buffer>},
    {"present_shot", cmd_present_shot},
    {"present_shot_seq", cmd_present_shot_seq},
    {"display_ring_stats", cmd_display_ring_stats},
    {"display_ring_get", debug_alloc_guarded<cmd_display_ring_get>},
    {"display_ring_aux", debug_alloc_guarded<cmd_display_ring_aux>},
};

}  // namespace

const DebugCommand* debug_commands_capture(size_t* count) {
    *count = sizeof k_capture_commands / sizeof k_capture_commands[0];
    // The table is static, so the pointer stays valid for the life of the process.
    return k_capture_commands;
}
