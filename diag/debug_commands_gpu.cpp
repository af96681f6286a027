// GPU and presentation inspection commands: display and drawing state, GP0
// opcode counters and packet ring, the server's GP1 trace, VRAM transfer
// histories, the shaded-quad capture, VRAM words of the CPU and GPU copies,
// the OpenGL renderer's coherence ring, the presenter's ring and switches.
#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag/debug_commands_machine.h"
#include "diag/debug_reply.h"
#include "gpu/gpu.h"
#include "gpu/gpu_debug.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_ws_config.h"
#include "platform/diag_text.h"
#include "video/display_scanlines.h"
#include "video/gl_renderer.h"
#include "video/present_ring.h"
#include "video/presenter_settings.h"
#include "video/video_state.h"

namespace {


// Answers inspection commands about the emulated GPU and the host's presentation, each handler
// turning values from gpu_, gl_renderer_ or present_ring_ calls into JSON members that
// debug_reply_members sends. Most handlers only read; capture_quads arms a capture whose result
// get_quads fetches, and the gl_wide_fast, gl_ws_ablate and scanline handlers can change a setting
// before they report it. Listings check the text size before an entry is added, so a reported
// count or total can exceed the number of entries listed. The handlers keep no state of their own
// between calls.
void cmd_gpu_state(int id, const char*) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    int hx1 = 0, hx2 = 0, vy1 = 0, vy2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&hx1, &hx2, &vy1, &vy2, &hres1, &hres2);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    GpuDrawAreaInfo a{};
    gpu_get_draw_area(&a);
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    GpuWsDebugInfo w{};
    gpu_ws_get_debug(&w);
    std::string m;
    // The depth member is derived from the depth24 flag, giving 24 or 15, and the raw flag follows
    // it as its own member.
    diag_text_append(&m,
                     "\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,\"depth\":%d,"
                     "\"depth24\":%d,\"disabled\":%d,\"h_display\":[%d,%d],\"v_display\":[%d,%d],\"hres1\":%d,"
                     "\"hres2\":%d,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,"
                     "\"gp0_draw\":%llu,\"gp0_env\":%llu,\"gp0_copy\":%llu,",
                     d.display_x, d.display_y, d.width, d.height, d.screen_offset_y, d.depth24 ? 24 : 15, d.depth24,
                     d.disabled, hx1, hx2, vy1, vy2, hres1, hres2, gpu_read_gpustat(), debug_ull(gpu_get_gp0_count()),
                     debug_ull(nop), debug_ull(fill), debug_ull(draw), debug_ull(env), debug_ull(copy));
    diag_text_append(&m,
                     "\"draw_area\":[%d,%d,%d,%d],\"draw_offset\":[%d,%d],\"vertical_split\":{\"active\":%d,"
                     "\"left_age\":%d,\"right_age\":%d},",
                     a.left, a.top, a.right, a.bottom, a.offset_x, a.offset_y, split, left_age, right_age);
    // Opens the ws object, which stays open until the next block closes it. Several keys differ
    // from the fields behind them: configured prints squeeze_active, game_mode prints gate, and
    // squash is the pair xnum and xden. Match the argument order, not the names, when editing.
    diag_text_append(&m,
                     "\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
                     "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"cur_frame\":%llu,"
                     "\"last_tag_frame\":%d,\"last_3d_frame\":%d,\"gte_verts\":%d,\"last_world3d_frame\":%d,"
                     "\"ovh_prims\":%d,\"last_ovh_frame\":%d,",
                     w.squeeze_active, w.active, w.gate, w.native_43, w.x_margin, w.activation_margin, w.xnum, w.xden,
                     w.mode, w.nw_extra, debug_ull(w.frame), w.last_tag_stamp, w.last_3d_stamp, w.gte_prev_verts,
                     w.sust_world3d_stamp, w.ovh_prev, w.sust_ovh_stamp);
    // The two closing braces at the end of this format finish terrain_angle and then the ws object
    // opened by the block before.
    diag_text_append(&m,
                     "\"auto_ui\":{\"configured\":%d,\"dense\":%d,\"ot_rank\":%d,\"candidates\":%llu,\"transforms\":%llu},"
                     "\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,"
                     "\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,"
                     "\"queue_highwater\":[%u,%u,%u]},\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,"
                     "\"max_vanilla\":%d,\"max_widened\":%d}}",
                     w.auto_ui_squash, w.ui_dense, w.ui_prepass_rank, debug_ull(w.ui_candidates), debug_ull(w.ui_transforms),
                     debug_ull(w.cone_calls), debug_ull(w.cone_43_identity), debug_ull(w.cone_vanilla_keep), debug_ull(w.cone_visible_keep),
                     debug_ull(w.cone_guard_keep), debug_ull(w.cone_hysteresis_keep), debug_ull(w.cone_outside_reject),
                     debug_ull(w.cone_queue_reject), w.cone_queue_highwater[0], w.cone_queue_highwater[1],
                     w.cone_queue_highwater[2], debug_ull(w.angle_calls), debug_ull(w.angle_43_identity), w.angle_max_vanilla,
                     w.angle_max_widened);
    debug_reply_members(id, m);
}

// Lists the opcodes that have been counted at least once. The first flag decides the comma,
// because the loop index cannot: opcode 0 may be skipped. Counts of 3 for 0x02 and 5 for 0x80 give
// {"0x02":3,"0x80":5}.
void cmd_gpu_opcodes(int id, const char*) {
    std::string m = "\"opcodes\":{";
    bool first = true;
    for (int op = 0; op < 256; ++op) {
        const uint32_t n = gpu_get_opcode_count(op);
        if (!n) continue;
        diag_text_append(&m, "%s\"0x%02X\":%u", first ? "" : ",", op, n);
        first = false;
    }
    m.push_back('}');
    debug_reply_members(id, m);
}

// Reports which frames the packet ring still covers, which tells a client what frame numbers are
// worth passing to gpu_frame_dump.
void cmd_gpu_ring_stats(int id, const char*) {
    uint32_t oldest = 0, newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"capacity\":%d,\"max_words\":%d,\"oldest_frame\":%u,\"newest_frame\":%u",
                     debug_ull(gpu_gp0_ring_total()), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(), oldest, newest);
    debug_reply_members(id, m);
}

// Dumps the packets the ring holds for one frame. The frame number is required: -1 stands for an
// absent argument, since 0 is a valid frame.
void cmd_gpu_frame_dump(int id, const char* req) {
    const int frame = static_cast<int>(debug_arg_count(req, "frame", -1, 0, INT32_MAX));
    if (frame < 0) return debug_server_send_error(id, "missing frame");
    const int count = static_cast<int>(debug_arg_count(req, "count", 8192, 1, 65536));
    // The buffer is sized by the request, up to 65536 records, so it lives on the heap, and the
    // command table wraps this handler in debug_alloc_guarded.
    std::vector<GpuGp0RingRecord> recs(static_cast<size_t>(count));
    const int found = gpu_gp0_ring_dump_frame(static_cast<uint32_t>(frame), recs.data(), count);
    std::string m;
    diag_text_append(&m, "\"frame\":%d,\"count\":%d,\"max_words\":%d,\"entries\":[", frame, found,
                     gpu_gp0_ring_max_words());
    // The loop also ends when the reply has no more room, so the count member, written earlier,
    // can be larger than the number of entries.
    for (int i = 0; i < found && debug_reply_has_room(m); ++i) {
        const GpuGp0RingRecord& r = recs[static_cast<size_t>(i)];
        diag_text_append(&m,
                         "%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,\"pc\":\"0x%08X\","
                         "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"w\":",
                         i ? "," : "", r.seq, r.op, r.n, r.src, r.ot, r.pc, r.func, r.ra);
        // A packet can be longer than the part the record keeps. The n member reports the full
        // length, while the words printed are cut to the size of the stored array, which keeps the
        // read inside r.w.
        const uint32_t max_words = GPU_GP0_RING_MAX_WORDS, words = r.n < max_words ? r.n : max_words;
        debug_append_words(&m, r.w, words);
        // GP0 command 0x80 is the copy from VRAM to VRAM. Only these entries get the csp member
        // and the backtrace.
        if (r.op == 0x80) {
            // The backtrace ends at its first zero or at the end of the array, whichever comes
            // first; the bound must be tested before the element is read.
            uint32_t bld = 0;
            while (bld < GPU_GP0_RING_BACKTRACE && r.bld[bld]) ++bld;
            diag_text_append(&m, ",\"csp\":\"0x%08X\",\"bld\":", r.csp);
            debug_append_words(&m, r.bld, bld);
        }
        m.push_back('}');
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// The GP1 trace: the server's own ring, which nothing records into.
void cmd_gp1_dump(int id, const char*) {
    // The members match a ring dump with nothing in it, so a client can parse this reply like any
    // other.
    debug_reply_members(id, "\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0");
}

// Only arms the capture and acknowledges it. The quads are fetched with get_quads, which neither
// arms nor waits.
void cmd_capture_quads(int id, const char*) {
    gpu_arm_shaded_quad_capture();
    debug_server_send_ok(id);
}

// Prints the captured quads. The array belongs to the GPU module and is only read here; a null
// pointer gives an empty list.
void cmd_get_quads(int id, const char*) {
    const int32_t* q = nullptr;
    const int n = gpu_get_shaded_quad_capture(&q);
    std::string m;
    diag_text_append(&m, "\"count\":%d,\"quads\":[", n);
    for (int i = 0; i < n && q && m.size() < 7936; ++i) {
        // A quad takes 12 integers, so quad 2 starts at index 24. Slots 0 to 3 hold the first
        // coordinate of each vertex, 4 to 7 the second and 8 to 11 the colours.
        const int32_t* r = q + i * 12;
        // Coordinates are interleaved into pairs, which is why the indices run 0, 4, 1, 5 and so
        // on. The mask keeps the low 24 bits of a colour, so a command byte above them does not
        // show: 0x38102030 prints as 0x102030.
        diag_text_append(&m, "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}",
                         i ? "," : "", r[0], r[4], r[1], r[5], r[2], r[6], r[3], r[7], r[8] & 0xFFFFFF,
                         r[9] & 0xFFFFFF, r[10] & 0xFFFFFF, r[11] & 0xFFFFFF);
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// Lists recorded uploads from the CPU to VRAM, GP0 command 0xA0, with the guest registers and
// stack words kept for each.
void cmd_a0_history(int id, const char*) {
    const int n = gpu_get_a0_count();
    std::string m;
    diag_text_append(&m, "\"count\":%d,\"uploads\":[", n);
    for (int i = 0; i < n && m.size() < 65036; ++i) {
        // These are left unset and filled by the three getters below. Nothing reads them until the
        // first getter has succeeded; when it fails the listing ends.
        int x, y, w, h, fw0, fw1, words, func, sp, ra, s1, s2, a0, a1, frame;
        uint32_t stk[GPU_A0_STACK_WORDS];
        if (!gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words)) break;
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        // The getters deliver guest words as signed int, so addresses are cast to unsigned for the
        // hexadecimal format: -2147418112 prints as 0x80010000.
        diag_text_append(&m,
                         "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\","
                         "\"words\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\","
                         "\"s2\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":",
                         i ? "," : "", i, x, y, w, h, static_cast<uint32_t>(fw0), static_cast<uint32_t>(fw1), words,
                         static_cast<uint32_t>(func), static_cast<uint32_t>(sp), static_cast<uint32_t>(ra),
                         static_cast<uint32_t>(s1), static_cast<uint32_t>(s2), static_cast<uint32_t>(a0),
                         static_cast<uint32_t>(a1), static_cast<uint32_t>(frame));
        debug_append_words(&m, stk, GPU_A0_STACK_WORDS);
        m.push_back('}');
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// The counterpart for transfers from VRAM to the CPU, GP0 command 0xC0. It follows the same
// pattern with a single getter, whose failure ends the list.
void cmd_c0_history(int id, const char*) {
    const int n = gpu_get_c0_count();
    std::string m;
    diag_text_append(&m, "\"count\":%d,\"reads\":[", n);
    // The size is tested before an entry is appended, so the text may pass this limit by part of
    // one entry.
    for (int i = 0; i < n && m.size() < 7892; ++i) {
        int x, y, w, h, func, sp, s1, fw0, fw1, reads;
        if (!gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads)) break;
        diag_text_append(&m,
                         "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
                         "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
                         i ? "," : "", i, x, y, w, h, static_cast<uint32_t>(func), static_cast<uint32_t>(sp),
                         static_cast<uint32_t>(s1), static_cast<uint32_t>(fw0), static_cast<uint32_t>(fw1), reads);
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// The rectangle shared by both peek commands, in 16-bit VRAM words. Both sides are kept between 1
// and 128, so a peek covers at most 16384 words, or 65536 hex digits.
struct PeekRect {
    int x, y, w, h;
};

// An omitted size gives 8 words in one row. The origin defaults to 0,0 and has no range check at
// this point; it is passed on as given.
PeekRect peek_rect(const char* req) {
    return {json_get_int(req, "x", 0), json_get_int(req, "y", 0),
            static_cast<int>(debug_arg_count(req, "w", 8, 1, 128)),
            static_cast<int>(debug_arg_count(req, "h", 1, 1, 128))};
}

// Starts with a comma, so at least one member must already be in the text. Words are joined
// without separators, four digits each and row by row: with w of 8, column 3 of row 2 is word 19
// and its digits start at offset 76.
void append_peek_hex(std::string* m, const uint16_t* words, size_t n) {
    *m += ",\"hex\":\"";
    for (size_t i = 0; i < n; ++i) diag_text_append(m, "%04x", words[i]);
    m->push_back('"');
}

void cmd_vram_peek(int id, const char* req) {
    const PeekRect r = peek_rect(req);
    std::vector<uint16_t> words;
    // Rows form the outer loop because the hex text is read back in row order; swapping the loops
    // would transpose the picture.
    for (int row = 0; row < r.h; ++row)
        for (int col = 0; col < r.w; ++col)
            words.push_back(gpu_vram_peek(static_cast<uint32_t>(r.x + col), static_cast<uint32_t>(r.y + row)));
    std::string m;
    diag_text_append(&m, "\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d", r.x, r.y, r.w, r.h);
    append_peek_hex(&m, words.data(), words.size());
    debug_reply_members(id, m);
}

// Reads the same kind of rectangle from the renderer's framebuffer copy, so its hex text can be
// compared directly with a vram_peek of the same arguments.
void cmd_gl_fbo_peek(int id, const char* req) {
    const PeekRect r = peek_rect(req);
    std::vector<uint16_t> words(static_cast<size_t>(r.w) * r.h);
    // The renderer rejects the rectangle here, and on failure the buffer is dropped without being
    // sent.
    if (!gl_renderer_fbo_peek(r.x, r.y, r.w, r.h, words.data()))
        return debug_server_send_error(id, "GL pipeline inactive or rect out of range");
    // The renderer's state is taken after the peek, so gpu_dirty, pending and pack describe how
    // things stand once the read is done.
    int dirty = 0, pending[5] = {}, pack[5] = {};
    gl_renderer_diag(&dirty, pending, pack);
    std::string m;
    diag_text_append(&m,
                     "\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],"
                     "\"pack\":[%d,%d,%d,%d,%d]",
                     r.x, r.y, r.w, r.h, dirty, pending[0], pending[1], pending[2], pending[3], pending[4], pack[0],
                     pack[1], pack[2], pack[3], pack[4]);
    append_peek_hex(&m, words.data(), words.size());
    debug_reply_members(id, m);
}

// Reports where the framebuffer and CPU copies of VRAM differ: the number of mismatches, their
// bounding box and up to eight sample points.
void cmd_gl_vram_diff(int id, const char*) {
    int count = 0, bbox[4] = {}, xy[16] = {};
    uint32_t values[8] = {};
    // A result of 0 means the pipeline is inactive. Otherwise it is one more than the number of
    // samples, so that 1 can mean success without samples.
    const int got = gl_renderer_vram_diff(&count, bbox, xy, values);
    if (!got) return debug_server_send_error(id, "GL pipeline inactive");
    int dirty = 0, pending[5] = {}, pack[5] = {};
    gl_renderer_diag(&dirty, pending, pack);
    std::string m;
    diag_text_append(&m, "\"mismatches\":%d,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,\"samples_xy_fbo_cpu\":[", count,
                     bbox[0], bbox[1], bbox[2], bbox[3], dirty);
    // The test i + 1 < got removes that extra one: a result of 3 prints samples 0 and 1. Each
    // value packs the framebuffer word in the low half and the CPU word in the high half, so
    // 0x7FFF0000 prints as 0 and 32767.
    for (int i = 0; i + 1 < got && i < 8; ++i)
        diag_text_append(&m, "%s[%d,%d,%u,%u]", i ? "," : "", xy[i * 2], xy[i * 2 + 1], values[i] & 0xFFFF,
                         values[i] >> 16);
    m.push_back(']');
    debug_reply_members(id, m);
}

// Translates an event kind by position, so the order must match the renderer's numbering; 5 gives
// "draw". Kind 0 and anything from 12 up give "?".
const char* coh_kind_name(unsigned k) {
    static const char* const k_names[] = {"?",    "flush",  "fill",   "copy_src", "copy", "draw",
                                          "pack", "ensure", "present", "upload",  "peek", "diff"};
    return k < sizeof k_names / sizeof k_names[0] ? k_names[k] : "?";
}

void cmd_gl_coh_ring(int id, const char* req) {
    const uint64_t n = static_cast<uint64_t>(debug_arg_count(req, "n", 200, 1, 8192));
    const int frame_min = json_get_int(req, "frame_min", -1);
    const uint64_t total = gl_renderer_coh_total();
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"events\":[", debug_ull(total));
    bool first = true;
    // Walks sequence numbers from older to newer. The start is held at 0 when fewer than n events
    // exist, since the unsigned difference would wrap.
    for (uint64_t s = total > n ? total - n : 0; s < total && m.size() < (n + 1) * 64 - 128; ++s) {
        GlCoherenceEvent e;
        // A record that cannot be fetched is skipped rather than ending the walk. Each row carries
        // its sequence number, so gaps remain visible.
        if (!gl_renderer_coh_get(s, &e)) continue;
        // The frame filter applies inside the window already chosen, so n limits the events
        // examined, not the matches returned. The sign test must come before the cast, or -1 would
        // turn into the largest frame number.
        if (frame_min >= 0 && e.frame < static_cast<uint32_t>(frame_min)) continue;
        // The stored corners are inclusive, so the size needs the added 1: x1 of 0 and x2 of 319
        // give a width of 320.
        diag_text_append(&m, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", first ? "" : ",", debug_ull(s), e.frame,
                         coh_kind_name(e.kind), e.x1, e.y1, e.x2 - e.x1 + 1, e.y2 - e.y1 + 1);
        first = false;
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// Uses position in the same way for present events; kinds from 5 up give "?".
const char* gl_present_kind_name(unsigned k) {
    static const char* const k_names[] = {"vram", "wide", "cpu", "blank", "interp"};
    return k < sizeof k_names / sizeof k_names[0] ? k_names[k] : "?";
}

void cmd_gl_present_ring(int id, const char* req) {
    const uint64_t n = static_cast<uint64_t>(debug_arg_count(req, "n", 300, 1, 4096));
    const uint64_t total = gl_renderer_pres_total();
    std::string m;
    // The now_ms member is SDL's millisecond tick count at the time of the reply.
    diag_text_append(&m, "\"total\":%llu,\"now_ms\":%u,\"events\":[", debug_ull(total), SDL_GetTicks());
    bool first = true;
    for (uint64_t s = total > n ? total - n : 0; s < total && m.size() < n * 112 - 64; ++s) {
        GlPresentProbeRecord r;
        if (!gl_renderer_pres_get(s, &r)) continue;
        // Rows are positional arrays to keep them short, so the order of values is the format. A
        // client depends on it, and a new value belongs at the end.
        diag_text_append(&m, "%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                         first ? "" : ",", debug_ull(s), r.frame, gl_present_kind_name(r.kind), r.ms, r.src[0], r.src[1],
                         r.src[2], r.src[3], r.vp[0], r.vp[1], r.vp[2], r.vp[3], r.back_rgb[0], r.back_rgb[1],
                         r.back_rgb[2], r.gl_error, r.target_rgb[0], r.target_rgb[1], r.target_rgb[2], r.target_sampled);
        first = false;
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// Reads the presenter's own ring, which is separate from the one gl_present_ring reads, though the
// walk is the same.
void cmd_present_ring(int id, const char* req) {
    const uint64_t n = static_cast<uint64_t>(debug_arg_count(req, "n", 300, 1, 4096));
    const uint64_t total = present_ring_total();
    std::string m;
    diag_text_append(&m, "\"total\":%llu,\"events\":[", debug_ull(total));
    bool first = true;
    for (uint64_t s = total > n ? total - n : 0; s < total && m.size() < n * 112 - 32; ++s) {
        PresentRingRecord r;
        if (!present_ring_get(s, &r)) continue;
        // The stored nw_offset2 is halved before printing; integer division drops an odd
        // remainder, so 5 prints as 2. The tag age is the one signed number in the row.
        diag_text_append(&m, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%d,%u,%u,%u]", first ? "" : ",", debug_ull(s), r.frame,
                         present_kind_name(r.kind), r.image_width, r.display_width, r.image_height, r.ws_gameplay,
                         r.ws_native43, r.fallback, r.tag_age, r.nw_offset2 / 2u, r.gte_prev_verts, r.ovh_prev);
        first = false;
    }
    m.push_back(']');
    debug_reply_members(id, m);
}

// Averages the renderer's timing samples over all frames and separately over wide and 4:3 ones.
// The filter argument is -1 for all, 1 for wide and 0 for 4:3.
void cmd_frame_perf(int id, const char*) {
    GlPerfAggregate all{}, wide{}, narrow{};
    const int samples = gl_renderer_perf_aggregate(-1, &all);
    if (samples <= 0)
        return debug_server_send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    // These results are not checked, since samples exist by now. A group without frames shows by
    // its own n.
    gl_renderer_perf_aggregate(1, &wide);
    gl_renderer_perf_aggregate(0, &narrow);
    double tex_frac = 0;
    gl_renderer_perf_prim_split(&tex_frac);
    uint64_t batch[8] = {};
    gl_renderer_batch_diag(batch);
    // Returns 0 for an empty divisor, because a division by zero would print as inf or nan, which
    // JSON has no form for.
    auto per = [](double num, double den) { return den > 0 ? num / den : 0.0; };
    std::string m;
    diag_text_append_c(&m, "\"samples\":%d,\"wide_frames\":%.0f,\"frames_4_3\":%.0f,\"tex_frac\":%.3f,\"ws_ablate\":%d,"
                         "\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu],",
                     samples, wide.n, narrow.n, tex_frac, gl_renderer_get_ws_ablate(), debug_ull(batch[0]),
                     debug_ull(batch[1]), debug_ull(batch[2]), debug_ull(batch[3]), debug_ull(batch[4]),
                     debug_ull(batch[5]), debug_ull(batch[6]), debug_ull(batch[7]));
    diag_text_append_c(&m,
                     "\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,"
                     "\"present_wall_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,"
                     "\"present_gpu_ms_avg\":%.3f,\"present_gpu_ms_max\":%.3f,\"prims_avg\":%.0f},",
                     all.total_ms_avg, all.total_ms_max, all.emu_cpu_ms_avg, all.present_wall_ms_avg,
                     all.scene_gpu_ms_avg, all.scene_gpu_ms_max, all.present_gpu_ms_avg, all.present_gpu_ms_max,
                     all.prims_avg);
    const GlPerfAggregate& w = wide;
    // The scene time without the mirror passes. It is held at 0 because the two averages are
    // measured values: 4.0 ms and 1.5 ms give 2.5, while 1.0 and 1.2 give 0 instead of a negative
    // time.
    const double canon = w.scene_gpu_ms_avg > w.mirror_gpu_ms_avg ? w.scene_gpu_ms_avg - w.mirror_gpu_ms_avg : 0.0;
    // The factor of 1000 turns milliseconds into microseconds for the per-item costs: 2 ms over
    // 500 primitives is 4 us each.
    diag_text_append_c(&m,
                     "\"wide_16_9\":{\"n\":%.0f,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
                     "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
                     "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,"
                     "\"mirror_passes_avg\":%.1f,\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,"
                     "\"cpu_wide_ms_avg\":%.3f,\"batches_avg\":%.1f,\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},",
                     w.n, w.total_ms_avg, w.emu_cpu_ms_avg, w.scene_gpu_ms_avg, w.scene_gpu_ms_max,
                     w.present_gpu_ms_avg, w.prims_avg, per(1000.0 * w.scene_gpu_ms_avg, w.prims_avg),
                     w.mirror_gpu_ms_avg, w.mirror_gpu_ms_max, canon, w.mirror_passes_avg,
                     per(1000.0 * w.mirror_gpu_ms_avg, w.mirror_passes_avg), w.cpu_flush_ms_avg, w.cpu_wide_ms_avg,
                     w.batches_avg, w.wide_sets_avg, w.fbo_creates_avg);
    const GlPerfAggregate& a = narrow;
    // The 4:3 group leaves out the mirror and wide columns, so the two objects do not have the
    // same keys. This block ends the reply and has no trailing comma.
    diag_text_append_c(&m,
                     "\"a4_3\":{\"n\":%.0f,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
                     "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
                     "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}",
                     a.n, a.total_ms_avg, a.emu_cpu_ms_avg, a.scene_gpu_ms_avg, a.scene_gpu_ms_max,
                     a.present_gpu_ms_avg, a.prims_avg, per(1000.0 * a.scene_gpu_ms_avg, a.prims_avg),
                     a.cpu_flush_ms_avg, a.batches_avg);
    debug_reply_members(id, m);
}

// Reports the state of frame interpolation without changing it; the swaps member is a running
// count, so a rate needs two calls.
void cmd_gl_interp(int id, const char*) {
    int enabled = 0, suspended = 0, history = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    std::string m;
    diag_text_append_c(&m,
                     "\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,\"target_hz\":%.3f,\"swaps\":%llu",
                     enabled, suspended, history, host_hz, target_hz, debug_ull(swaps));
    debug_reply_members(id, m);
}

// Sets the switch only when the argument is 0 or more, so a call without it is a plain query. The
// reply reads the setting back from the renderer instead of echoing the request.
void cmd_gl_wide_fast(int id, const char* req) {
    const int on = json_get_int(req, "on", -1);
    if (on >= 0) gl_renderer_set_wide_fast(on);
    std::string m;
    diag_text_append(&m, "\"on\":%d", gl_renderer_get_wide_fast());
    debug_reply_members(id, m);
}

// Works like gl_wide_fast, with a mode number instead of a switch.
void cmd_gl_ws_ablate(int id, const char* req) {
    const int mode = json_get_int(req, "mode", -1);
    if (mode >= 0) gl_renderer_set_ws_ablate(mode);
    std::string m;
    diag_text_append(&m, "\"mode\":%d", gl_renderer_get_ws_ablate());
    debug_reply_members(id, m);
}

// Changes the scanline switch, its strength, or both, and reports what holds afterwards.
void cmd_scanline(int id, const char* req) {
    const int on = json_get_int(req, "on", -1), pct = json_get_int(req, "pct", -1);
    // This has to stand after both arguments are parsed and before the first setter.
    if (debug_args_refused()) return;  // nothing changes
    float strength = 0.0f;
    // The current switch is needed below when only a strength is given, because the setter takes
    // both values at once.
    const int now = psx_video_get_scanlines(&strength);
    // A strength outside 0..100 keeps the stored one; the reply shows which holds.
    const bool pct_given = pct >= 0 && pct <= 100;
    // An omitted switch keeps its current state and -1 leaves the strength alone. So pct of 50
    // alone passes the current switch and 0.5, on of 1 alone passes 1 and -1, and pct of 150 alone
    // makes no call.
    if (on >= 0 || pct_given)
        psx_video_set_scanlines(on >= 0 ? on : now, pct_given ? static_cast<float>(pct) / 100.0f : -1.0f);
    const int shown = psx_video_get_scanlines(&strength);
    std::string m;
    // Adding 0.5 rounds to the nearest percent, since the cast truncates: a strength that comes
    // back as 28.9999 percent shows as 29, not 28.
    diag_text_append(&m, "\"scanlines\":%d,\"strength_pct\":%d", shown, static_cast<int>(100.0f * strength + 0.5f));
    debug_reply_members(id, m);
}


// Maps command names to handlers. The three handlers that fill a vector, gpu_frame_dump, vram_peek
// and gl_fbo_peek, are registered through debug_alloc_guarded; a new one that allocates by request
// size belongs with them.
const DebugCommand k_gpu_commands[] = {
    {"gpu_state", cmd_gpu_state},
    {"gpu_opcodes", cmd_gpu_opcodes},
    {"gpu_ring_stats", cmd_gpu_ring_stats},
    {"gpu_frame_dump", debug_alloc_guarded<cmd_gpu_frame_dump>},
    {"gp1_dump", cmd_gp1_dump},
    {"capture_quads", cmd_capture_quads},
    {"get_quads", cmd_get_quads},
    {"a0_history", cmd_a0_history},
    {"c0_history", cmd_c0_history},
    {"vram_peek", debug_alloc_guarded<cmd_vram_peek>},
    {"gl_fbo_peek", debug_alloc_guarded<cmd_gl_fbo_peek>},
    {"gl_vram_diff", cmd_gl_vram_diff},
    {"gl_coh_ring", cmd_gl_coh_ring},
    {"gl_present_ring", cmd_gl_present_ring},
    {"present_ring", cmd_present_ring},
    {"frame_perf", cmd_frame_perf},
    {"gl_interp", cmd_gl_interp},
    {"gl_wide_fast", cmd_gl_wide_fast},
    {"gl_ws_ablate", cmd_gl_ws_ablate},
    {"scanline", cmd_scanline},
};

}  // namespace

// Gives the caller the static table and its row count, which follows from the array's size.
const DebugCommand* debug_commands_gpu(size_t* count) {
    *count = sizeof k_gpu_commands / sizeof k_gpu_commands[0];
    return k_gpu_commands;
}
