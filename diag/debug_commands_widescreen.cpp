// Widescreen, geometry and GTE commands: read and tune the widescreen
// adaptation of the guest's geometry and HUD, the GTE's widescreen hooks and
// precision correction, the kernel-body verification counters, and the GTE's
// registers and diagnostic rings. Settings made here last until changed again.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exec/interp_ws_services.h"
#include "gpu/gpu_render.h"
#include "core/gte_precision.h"
#include "core/kernel_bless.h"
#include "core/pgxp.h"
#include "platform/file_atomic.h"
#include "diag/debug_commands_machine.h"
#include "diag/debug_file_out.h"
#include "diag/debug_reply.h"
#include "core/cpu_state.h"
#include "gpu/gpu_debug.h"
#include "gpu/gpu_ws_backdrop.h"
#include "gpu/gpu_ws_bg2d.h"
#include "gpu/gpu_ws_config.h"
#include "gpu/gpu_ws_sites.h"
#include "platform/diag_text.h"
#include "video/gl_backend.h"
#include "video/gl_renderer.h"
#include "video/host_frame.h"
#include "video/presenter_settings.h"

namespace {


// Serves as the default for such arguments, where -1 is a real value and cannot stand for an
// absent one. A request that sends exactly this number is treated as if it had left the member
// out.
constexpr int k_unset_signed = -123456789;  // "t" and "m" may be negative

// The tolerance with three decimals (the reply builder has no floating-point
// form); one that is no finite number (game.toml may give one) as a text, so
// that the reply stays JSON.
std::string tolerance_text() {
    // Read once, so that the test for a finite number and the printed text concern the same value.
    const double t = static_cast<double>(pgxp_tolerance());
    char text[32];
    // A tolerance of 0.5 gives 0.500 as a bare number, while infinity gives "inf" with its quotes.
    // Callers therefore insert the result with a plain %s and add no quotes of their own.
    if (std::isfinite(t)) std::snprintf(text, sizeof text, "%.3f", t);
    else std::snprintf(text, sizeof text, "\"%s\"", std::isnan(t) ? "nan" : t < 0 ? "-inf" : "inf");
    return text;
}

void cmd_ws_aspect_cone_site(int id, const char* req) {
    uint32_t addr = 0;
    if (!debug_arg_hex(req, "address", &addr)) {
        // The parser reports failure both for an absent address and for one it refused. Only the
        // absent one gets the error below; after a refusal the handler leaves without a second
        // answer.
        if (debug_args_refused()) return;
        return debug_server_send_error(id, "missing address");
    }
    AspectConeSiteDebug s{};
    // The mask drops the segment bits, so 0x80012340, 0xA0012340 and 0x00012340 all name the same
    // site. The reply puts the address back into the 0x80000000 segment, whichever form was sent.
    if (!gpu_ws_get_aspect_cone_site_debug(addr & 0x1FFFFFFFu, &s))
        return debug_server_send_error(id, "aspect-cone site not configured");
    std::string m;
    diag_text_append(&m,
                     "\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
                     "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,"
                     "\"queue_reject\":%llu",
                     (addr & 0x1FFFFFFFu) | 0x80000000u, debug_ull(s.calls), debug_ull(s.identity), debug_ull(s.vanilla_keep),
                     debug_ull(s.visible_keep), debug_ull(s.guard_keep), debug_ull(s.hysteresis_keep), debug_ull(s.outside_reject),
                     debug_ull(s.queue_reject));
    debug_reply_members(id, m);
}

// The default of -2 makes an absent value fall under the same test as one that is too low, since
// -1 is taken: it clears the override. The margins in the reply are read after the change, so they
// show its effect and not just the request.
void cmd_ws_margin(int id, const char* req) {
    const int value = json_get_int(req, "value", -2);
    if (value < -1) return debug_server_send_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(value);
    GpuWsDebugInfo w{};
    gpu_ws_get_debug(&w);
    std::string m;
    diag_text_append(&m, "\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d", value, w.x_margin,
                     w.activation_margin, w.active);
    debug_reply_members(id, m);
}

// Needs an explicit value, as it has no query form. Any positive number counts as 1, and the reply
// shows that reduced form.
void cmd_ws_hud_mode(int id, const char* req) {
    const int tag = json_get_int(req, "tag_rects", -1);
    if (tag < 0) return debug_server_send_error(id, "missing tag_rects (0|1)");
    gpu_ws_set_nw_hud_tag_rects(tag != 0);
    std::string m;
    diag_text_append(&m, "\"tag_rects\":%d", tag != 0);
    debug_reply_members(id, m);
}

void cmd_ws_aspect(int id, const char* req) {
    const int num = json_get_int(req, "num", -1), den = json_get_int(req, "den", -1);
    // Both numbers must be positive, which also keeps a zero denominator from reaching the GTE.
    // Absent values read as -1 and are refused by the same test.
    if (num <= 0 || den <= 0) return debug_server_send_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    std::string m;
    diag_text_append(&m, "\"num\":%d,\"den\":%d", num, den);
    debug_reply_members(id, m);
}

// A negative or absent "on" changes nothing and makes this a query. The mode is read back after
// the switch, so the reply gives the state in force.
void cmd_ws_nw(int id, const char* req) {
    const int on = json_get_int(req, "on", -1);
    if (on >= 0) psx_ws_set_native_wide(on);
    GpuWsDebugInfo w{};
    gpu_ws_get_debug(&w);
    std::string m;
    diag_text_append(&m, "\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d", psx_ws_get_native_wide(), w.mode,
                     w.nw_extra);
    debug_reply_members(id, m);
}

// Members the GPU writes after "ok":true into a buffer of size bytes.
void reply_gpu_members(int id, int (*write)(char*, int), size_t size) {
    // The buffer starts as zeros, the writer is told of four bytes fewer than there are, and the
    // last byte is cleared afterwards, so the text ends inside the buffer even if the writer uses
    // all it was offered. The vector throws when memory runs out, which is why the commands using
    // this are wrapped in the table.
    std::vector<char> buf(size, 0);
    write(buf.data(), static_cast<int>(size - 4));
    buf[size - 1] = 0;
    debug_reply_members(id, buf.data());
}

// The two commands differ only in their writer and buffer size: 64 KiB for the backdrop ring and
// 512 KiB for the UI groups.
void cmd_ws_backdrop_ring(int id, const char*) { reply_gpu_members(id, psx_ws_backdrop_ring_json, 65536); }
void cmd_ws_ui_groups(int id, const char*) { reply_gpu_members(id, psx_ws_ui_groups_json, 524288); }

// The sign of the margin selects the mode: below zero the whole row, above zero widened columns,
// zero off. As -1 is a meaningful setting, absence is marked by k_unset_signed.
void cmd_ws_backdrop_margin(int id, const char* req) {
    const int margin = json_get_int(req, "m", k_unset_signed);
    if (margin != k_unset_signed) g_ws_bd_margin = margin;
    std::string m;
    diag_text_append(&m, "\"margin\":%d,\"mode\":\"%s\"", g_ws_bd_margin,
                     g_ws_bd_margin < 0 ? "whole-row" : g_ws_bd_margin > 0 ? "widen-cols" : "off");
    debug_reply_members(id, m);
}

// Each of the four settings is changed only if its argument is zero or more, so they can be tuned
// one at a time. The "dbg" object is only read: it holds counters and bounds left by the backdrop
// code.
void cmd_ws_backdrop_stretch(int id, const char* req) {
    const int on = json_get_int(req, "on", -1), pct = json_get_int(req, "pct", -1),
              thresh = json_get_int(req, "thresh", -1), mode = json_get_int(req, "mode", -1);
    if (on >= 0) g_ws_bd_stretch_on = on;
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    if (thresh >= 0) g_ws_bd_phase_thresh = thresh;
    if (mode >= 0) g_ws_bd_phase_mode = mode;
    std::string m;
    diag_text_append(&m,
                     "\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%llu,\"prims\":%llu,"
                     "\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\","
                     "\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}",
                     g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode,
                     debug_ull(g_bdg_applied), debug_ull(g_bdg_prims), g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off, g_ws_backdrop_lo,
                     g_ws_backdrop_hi, g_bdg_src_lo, g_bdg_src_hi);
    debug_reply_members(id, m);
}

// Sets up a debugging form of the backdrop stretch, with an optional address range and palette to
// match. It shares its switch, percentage and phase mode with cmd_ws_backdrop_stretch, so using
// one command alters what the other reports.
void cmd_ws_dbg_stretch(int id, const char* req) {
    const int mode = json_get_int(req, "mode", -1), pct = json_get_int(req, "pct", -1);
    uint32_t lo = 0, hi = 0, clut = 0;
    // All three hex values are parsed before the first setting is written. A refused one can then
    // end the command with the earlier state intact.
    const int has_lo = debug_arg_hex(req, "lo", &lo), has_hi = debug_arg_hex(req, "hi", &hi),
              has_clut = debug_arg_hex(req, "clut", &clut);
    if (debug_args_refused()) return;  // nothing changes
    if (mode >= 0) {
        // Choosing a mode also turns the stretch on and forces phase mode 1, replacing what
        // cmd_ws_backdrop_stretch had set. Mode 0 does so as well; nothing here puts the former
        // values back.
        g_dbg_mode = mode;
        g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    // Without its segment bits an address fits in 29 bits, so it stays positive in the signed
    // variable: 0x801A0000 is stored as 0x001A0000. The palette value is held to 16 bits in the
    // same way.
    if (has_lo) g_dbg_lo = static_cast<int32_t>(lo & 0x1FFFFFFFu);
    if (has_hi) g_dbg_hi = static_cast<int32_t>(hi & 0x1FFFFFFFu);
    if (has_clut) g_dbg_clut = static_cast<int32_t>(clut & 0xFFFFu);
    std::string m;
    // The signed variables are cast back for the hex formats. A negative palette value prints as
    // its low 16 bits, so -1 reads ffff.
    diag_text_append(&m,
                     "\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\",\"clut\":\"%04x\",\"matched\":%d,"
                     "\"matched_tagged\":%d,\"applied\":%llu",
                     g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, static_cast<uint32_t>(g_dbg_lo),
                     static_cast<uint32_t>(g_dbg_hi), static_cast<uint32_t>(g_dbg_clut) & 0xFFFFu, g_dbg_match_n,
                     g_dbg_match_tagged, debug_ull(g_bdg_applied));
    debug_reply_members(id, m);
}

// The threshold may be negative, so only k_unset_signed means leave it alone. The depth statistics
// are fetched after the change but describe values gathered up to then, so a new threshold shows
// in them only as far as more geometry has run.
void cmd_ws_far_threshold(int id, const char* req) {
    const int t = json_get_int(req, "t", k_unset_signed);
    if (t != k_unset_signed) gte_ws_set_far_threshold(t);
    int32_t lo = 0, hi = 0;
    uint32_t n = 0, far = 0;
    gte_ws_get_sz_stats(&lo, &hi, &n, &far);
    std::string m;
    diag_text_append(&m, "\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u",
                     gte_ws_get_far_threshold(), lo, hi, n, far);
    debug_reply_members(id, m);
}

// Here absent arguments have working defaults: a bare request switches the expansion on at 16 to
// 9. There is no query form, and switching off takes an explicit "on" of 0.
void cmd_ws_dome(int id, const char* req) {
    const int on = json_get_int(req, "on", 1), num = json_get_int(req, "num", 16), den = json_get_int(req, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    std::string m;
    diag_text_append(&m, "\"on\":%d,\"num\":%d,\"den\":%d", on != 0, num, den);
    debug_reply_members(id, m);
}

// "thr" is used only together with "on"; sent alone it has no effect. Every call then dumps up to
// 48 rows from the probe, so the usual course is to switch it on, let the game run, and ask again
// without arguments.
void cmd_ws_dome_probe(int id, const char* req) {
    const int on = json_get_int(req, "on", -1), thr = json_get_int(req, "thr", -1);
    if (on >= 0) gte_dome_probe(on, thr);
    uint32_t ra[48], n[48], sz[48];
    const int used = gte_dome_probe_dump(ra, n, sz, 48);
    // Highest count first; equal counts keep the table order.
    for (int i = 1; i < used; ++i)
        for (int j = i; j > 0 && n[j - 1] < n[j]; --j) {
            // The three arrays are columns of one table and must be swapped together, or an
            // address would end up with another row's count and depth. Counts of 3, 7 and 5 become
            // 7, 3, 5 and then 7, 5, 3.
            std::swap(n[j - 1], n[j]);
            std::swap(ra[j - 1], ra[j]);
            std::swap(sz[j - 1], sz[j]);
        }
    std::string m;
    diag_text_append(&m, "\"n\":%d,\"funcs\":[", used);
    // The size is tested before a row is added, so a row is written whole or not at all. At most
    // 55 characters each, 48 rows stay below the limit; with a larger table the lowest counts
    // would be dropped first, thanks to the sort.
    for (int i = 0; i < used && m.size() < 4016; ++i)
        diag_text_append(&m, "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%u}", i ? "," : "", ra[i], n[i], sz[i]);
    m.push_back(']');
    debug_reply_members(id, m);
}

// Has two forms. An action of "on" or "off" switches the recording and replies at once; anything
// else is taken as a request to dump the range from start to end into a file.
void cmd_ws_census(int id, const char* req) {
    char action[16] = "";
    json_get_str(req, "action", action, sizeof action);
    std::string m;
    if (!std::strcmp(action, "on") || !std::strcmp(action, "off")) {
        // The strings have already been compared, so the second letter is enough to tell "on" from
        // "off".
        const int on = action[1] == 'n';
        gpu_ws_census_set(on);
        diag_text_append(&m, "\"on\":%d,\"seq\":%llu", on, debug_ull(gpu_ws_census_seq()));
        return debug_reply_members(id, m);
    }
    const int start = json_get_int(req, "start", -1), end = json_get_int(req, "end", -1);
    // Absent ends read as -1 and are refused with negative ones, which also makes the casts to
    // unsigned below lossless. An unknown action comes through here too and gets this message if
    // it has no range.
    if (start < 0 || end < 0) return debug_server_send_error(id, "missing start/end (or action on|off)");
    char name[512];
    // The name is checked before the dump, so a refused one leaves no file behind. Without "out"
    // the file is psx_census.csv.
    if (!debug_arg_out_name(req, "out", "psx_census.csv", name)) return debug_server_send_error(id, k_debug_out_refused);
    const int rows = gpu_ws_census_dump(static_cast<uint32_t>(start), static_cast<uint32_t>(end), name);
    if (rows < 0) {
        // errno must be read before any other call can overwrite it, so nothing belongs between
        // the failed dump and this line.
        platform_say_not_written("widescreen census", name, errno);
        return debug_server_send_error(id, "census dump: cannot open file");
    }
    diag_text_append(&m, "\"rows\":%d,\"path\":\"%s\",\"seq\":%llu", rows, debug_name_shown(name).c_str(),
                     debug_ull(gpu_ws_census_seq()));
    debug_reply_members(id, m);
}

// The validation runs only on request, after a change of the switch. If it did not run, the reply
// has a validate_total of 0 and a validate_bad of -1, which keeps "not checked" apart from
// "checked, none bad".
void cmd_bexo_freshfix(int id, const char* req) {
    const int on = json_get_int(req, "on", -1), validate = json_get_int(req, "validate", 0);
    if (on >= 0) gpu_ws_bexo_set_freshfix(on);
    int total = 0, bad = -1;
    if (validate > 0) total = gpu_ws_bexo_validate(&bad);
    std::string m;
    diag_text_append(&m, "\"freshfix\":%d,\"last_refill_cols\":%d,\"validate_total\":%d,\"validate_bad\":%d",
                     gpu_ws_bexo_freshfix_get(), gpu_ws_bexo_refill_cols(), total, bad);
    debug_reply_members(id, m);
}

// Collects three sets of counters: the GTE's vertex lookups, the GPU's texture correction and
// PGXP. "lookups" occurs twice: the outer one belongs to the vertex lookups, the one inside "pgxp"
// to its queries.
void cmd_geom_correction(int id, const char*) {
    uint32_t lookups = 0, hits = 0, miss_unrec = 0, miss_ambig = 0;
    gte_geometry_correction_stats(&lookups, &hits, &miss_unrec, &miss_ambig);
    uint64_t prepared = 0, weighted = 0, off = 0, no_source = 0, no_depth = 0;
    gpu_texture_correction_stats(&prepared, &weighted, &off, &no_source, &no_depth);
    PgxpStats p{};
    pgxp_get_stats(&p);
    std::string m;
    // Some reply names differ from the variables: "attempts" is prepared, "armed" is weighted and
    // "no_correction" is off. The arguments must keep the order of the format, where a swap
    // between two counters of the same type would go unnoticed.
    diag_text_append(&m,
                     "\"geometry_correction\":%d,\"geometry_vertex_hits\":%u,\"perspective_triangles\":%u,"
                     "\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,\"no_source\":%llu,"
                     "\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,",
                     gte_geometry_correction_enabled(), hits, gpu_texture_correction_hits(), debug_ull(prepared),
                     debug_ull(weighted), debug_ull(off), debug_ull(no_source), debug_ull(no_depth), lookups, miss_unrec, miss_ambig);
    // Here too the names are mapped: "dataflow_hit" is shadow_hits, "fallback_hit" is grid_hits,
    // "native" is misses, "trunc_reject" is int_mismatches and "w_valid" is depth_hits. The
    // tolerance goes in as ready text, with quotes of its own when it is not finite.
    diag_text_append(&m,
                     "\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%s,\"lookups\":%llu,\"dataflow_hit\":%llu,"
                     "\"fallback_hit\":%llu,\"native\":%llu,\"value_mismatch\":%llu,\"trunc_reject\":%llu,"
                     "\"tolerance_reject\":%llu,\"w_valid\":%llu,\"produced\":%llu,\"swc2_stores\":%llu}",
                     pgxp_enabled(), pgxp_cpu_mode(), tolerance_text().c_str(), debug_ull(p.queries),
                     debug_ull(p.shadow_hits), debug_ull(p.grid_hits), debug_ull(p.misses), debug_ull(p.mismatches), debug_ull(p.int_mismatches),
                     debug_ull(p.tolerance_rejects), debug_ull(p.depth_hits), debug_ull(p.sxy_pushes), debug_ull(p.gte_stores));
    debug_reply_members(id, m);
}

// A tolerance in pixels: beyond the drawing area's 1024 it means nothing more.
constexpr double k_tolerance_bound = 1024;

// Changes any of four settings and replies with the state read back, so an empty request is a
// query. The tolerance may be negative as far as -1024, hence a separate flag and not its sign
// tells whether it was sent.
void cmd_pgxp(int id, const char* req) {
    const int geometry = json_get_int(req, "geometry", -1), texture = json_get_int(req, "texture", -1),
              cpu_mode = json_get_int(req, "cpu_mode", -1);
    double tolerance = 0;
    const bool has_tolerance = debug_arg_decimal(req, "tolerance", -k_tolerance_bound, k_tolerance_bound, &tolerance);
    if (debug_args_refused()) return;  // nothing changes
    if (geometry >= 0) {
        gte_geometry_correction_set(geometry != 0);
        // Setting the geometry correction writes the texture correction as well. If "texture" was
        // sent its value is used; if not, the current state is read after the geometry switch and
        // set again. Sending only "texture" leaves the geometry correction untouched.
        gpu_texture_correction_set(texture >= 0 ? texture != 0 : gpu_texture_correction_enabled());
    } else if (texture >= 0) {
        gpu_texture_correction_set(texture != 0);
    }
    if (cpu_mode >= 0) pgxp_set_cpu_mode(cpu_mode != 0);
    if (has_tolerance) pgxp_set_tolerance(static_cast<float>(tolerance));
    std::string m;
    diag_text_append(&m, "\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%s,\"suppress\":%d,\"active\":%d",
                     pgxp_enabled(), pgxp_cpu_mode(), tolerance_text().c_str(),
                     pgxp_test_suppress_depth(), pgxp_test_active());
    debug_reply_members(id, m);
}

void cmd_kernel_bless(int id, const char*) {
    KernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    std::string m;
    // Two reply names differ from the fields: "entries" is the number of rows and "clean" the
    // number of blessed ones.
    diag_text_append(&m,
                     "\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,\"verifies\":%llu,"
                     "\"invalidations\":%llu",
                     debug_ull(s.rows), debug_ull(s.blessed), debug_ull(s.mismatched), debug_ull(s.native_hits), debug_ull(s.verifies),
                     debug_ull(s.invalidations));
    debug_reply_members(id, m);
}

void cmd_gte_state(int id, const char*) {
    const CPUState* cpu = debug_server_cpu();
    // The server may have no CPU state to offer, so the pointer is tested before either register
    // bank is read.
    if (!cpu) return debug_server_send_error(id, "no cpu");
    std::string m;
    diag_text_append(&m, "\"gte_exec\":%llu,\"gte_ctrl\":", debug_ull(gte_get_exec_count()));
    // Each bank of the GTE has 32 words. They are printed as stored in the CPU state, without
    // going through the GTE's register read logic.
    debug_append_words(&m, cpu->gte_ctrl, 32);
    m += ",\"gte_data\":";
    debug_append_words(&m, cpu->gte_data, 32);
    debug_reply_members(id, m);
}

// The GTE's diagnostic rings: the ring writes its entries' text; "[]" when it has none.
std::string ring_entries(int (*dump)(char*, uint32_t), size_t size, int* emitted) {
    // The zeroed buffer makes an untouched one read as empty text, which the test below depends
    // on. Like the vector in reply_gpu_members it can throw, so callers need the guard in the
    // table.
    std::vector<char> buf(size, 0);
    *emitted = dump(buf.data(), static_cast<uint32_t>(size));
    if (*emitted <= 0 || !buf[0]) {
        *emitted = 0;
        // The count is set to 0 together with the empty list, so that a negative result from the
        // ring never reaches a reply.
        return "[]";
    }
    // The ring writes its entries without enclosing brackets, so they are added here.
    return std::string("[") + buf.data() + "]";
}

// The ring function receives only a buffer and its size, so "count" acts through the space it
// buys: 720 bytes an entry and 256 spare, or 46336 bytes for the default 64. "emitted" tells how
// many entries came back and may differ from "count".
void cmd_gte_ring_dump(int id, const char* req) {
    const int count = static_cast<int>(debug_arg_count(req, "count", 64, 1, 512));
    int emitted = 0;
    const std::string entries = ring_entries(gte_rtp_ring_dump_json, static_cast<size_t>(count) * 720 + 256, &emitted);
    std::string m;
    // The prefix is built after the dump because ring_entries sets the number it prints.
    diag_text_append(&m, "\"total\":%u,\"emitted\":%d,\"entries\":", gte_rtp_ring_total(), emitted);
    debug_reply_members(id, m + entries);
}

void cmd_gte_intpl_dump(int id, const char* req) {
    const int count = static_cast<int>(debug_arg_count(req, "count", 64, 1, 512));
    const int offset = json_get_int(req, "offset", 0);
    int emitted = 0;
    // Entries here are given 420 bytes each, so the default 64 makes a buffer of 27136 bytes.
    // Longer entry text in the ring would need this figure raised to yield as many entries.
    const std::string entries =
        ring_entries(gte_intpl_ring_dump_json, static_cast<size_t>(count) * 420 + 256, &emitted);
    std::string m;
    diag_text_append(&m, "\"total\":%u,\"emitted\":%d,\"offset\":%d,\"entries\":", gte_intpl_ring_total(), emitted,
                     offset < 0 ? 0 : offset);
    debug_reply_members(id, m + entries);
}

// One short entry per frame, at 96 bytes each: the default of 120 frames gives 11776 bytes. This
// reply has no total.
void cmd_gte_frame_stats(int id, const char* req) {
    const int frames = static_cast<int>(debug_arg_count(req, "frames", 120, 1, 512));
    int emitted = 0;
    const std::string list = ring_entries(gte_fstat_dump_json, static_cast<size_t>(frames) * 96 + 256, &emitted);
    std::string m;
    diag_text_append(&m, "\"emitted\":%d,\"frames\":", emitted);
    debug_reply_members(id, m + list);
}

// Uses the same 720 bytes an entry as cmd_gte_ring_dump but allows at most 256 entries, which
// keeps the buffer to 184576 bytes.
void cmd_gte_latch_dump(int id, const char* req) {
    const int count = static_cast<int>(debug_arg_count(req, "count", 64, 1, 256));
    int emitted = 0;
    const std::string entries = ring_entries(gte_latch_dump_json, static_cast<size_t>(count) * 720 + 256, &emitted);
    std::string m;
    diag_text_append(&m, "\"latch_total\":%u,\"emitted\":%d,\"entries\":", gte_latch_total(), emitted);
    debug_reply_members(id, m + entries);
}


// The handlers that go through reply_gpu_members or ring_entries are wrapped in debug_oom_guarded,
// because their large vectors throw when memory runs out. A new command built on either helper
// should be entered the same way.
const DebugCommand k_widescreen_commands[] = {
    {"ws_aspect_cone_site", cmd_ws_aspect_cone_site},
    {"ws_margin", cmd_ws_margin},
    {"ws_hud_mode", cmd_ws_hud_mode},
    {"ws_aspect", cmd_ws_aspect},
    {"ws_nw", cmd_ws_nw},
    {"ws_backdrop_ring", debug_oom_guarded<cmd_ws_backdrop_ring>},
    {"ws_ui_groups", debug_oom_guarded<cmd_ws_ui_groups>},
    {"ws_backdrop_margin", cmd_ws_backdrop_margin},
    {"ws_backdrop_stretch", cmd_ws_backdrop_stretch},
    {"ws_dbg_stretch", cmd_ws_dbg_stretch},
    {"ws_far_threshold", cmd_ws_far_threshold},
    {"ws_dome", cmd_ws_dome},
    {"ws_dome_probe", cmd_ws_dome_probe},
    {"ws_census", cmd_ws_census},
    {"bexo_freshfix", cmd_bexo_freshfix},
    {"geom_correction", cmd_geom_correction},
    {"pgxp", cmd_pgxp},
    {"kernel_bless", cmd_kernel_bless},
    {"gte_state", cmd_gte_state},
    {"gte_ring_dump", debug_oom_guarded<cmd_gte_ring_dump>},
    {"gte_intpl_dump", debug_oom_guarded<cmd_gte_intpl_dump>},
    {"gte_frame_stats", debug_oom_guarded<cmd_gte_frame_stats>},
    {"gte_latch_dump", debug_oom_guarded<cmd_gte_latch_dump>},
};

}  // namespace

// The table sits in the unnamed namespace, so this function is the way to it from outside. The
// pointer stays valid for the whole run; count must not be null.
const DebugCommand* debug_commands_widescreen(size_t* count) {
    *count = sizeof k_widescreen_commands / sizeof k_widescreen_commands[0];
    return k_widescreen_commands;
}
