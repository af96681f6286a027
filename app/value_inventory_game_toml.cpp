// The values of game.toml: every key of every table its loader reads. Each
// mistake is named in its own line: a bad value of a key settings.toml takes
// too (and of players) is not taken and the start goes on; a mistake in the
// game's layout ends the start-up with status 1.
#include <cstdint>

#include "config/config_helpers.h"
#include "overlays/native_block_cap.h"
#include "value_inventory.h"

namespace {

// The upper bound for lists whose length the table leaves open, such as discs, disc_serials and
// required_disc_fps. For a list row the two numbers bound how many elements it holds, not what an
// element may be: queue_capacities takes 3, 3 for its length and states each element's range, 1 to
// 32767, in its rule text. The type is int64_t and the value the largest it holds, so a row with
// this bound reads as having no limit of its own. A list with a real limit gives it instead, as
// lbas does with 1 to 64.
constexpr int64_t k_game_many = INT64_MAX;
// The highest sector number a route may name, 2147483647, the largest signed 32-bit value;
// 2147483648 is already outside. It bounds arm_lba in both the single route table and the repeated
// one. The lbas rows cannot use it for their elements, since the numbers of a list row count
// elements, so they spell the same limit as digits inside their rule text. That text does not
// follow this constant: if the limit changes, both lbas rules have to be edited by hand along with
// it.
constexpr int64_t k_lba_max = INT32_MAX;
// The language words come from the configuration code's own string, so these rows follow it when a
// language is added or dropped there. Four rows share it: language and default in [localization],
// code in [localization.languages], and language in [runtime]. Only the pointer is kept here, not
// a copy of the text. A word row takes its choices as one string with '|' between them, as in
// "digital|dualshock", so the shared string has to keep that form to serve as the choices of a
// row.
constexpr const char* k_languages = VandrelV4::k_language_words;

// The start of each row: it fixes the source, the table and the loader's name, and leaves the key
// to the call chained next, such as text, count or list, which also sets the kind. Modifiers such
// as read_by, with_rule and clamps follow that. The row is returned by value, so every call starts
// afresh and nothing set on one row leaks into another. The table name is written without
// brackets, the same for [widescreen.cull] as for the repeated [[widescreen.cull.keep]]; the
// comments in the table below tell the two forms apart.
constexpr ValueEntry game(const char* table) {
    return value_rows(VALUE_SRC_GAME_TOML, table, "load_game_config", true);
}
// A list of hexadecimal texts (guest addresses or instruction words).
constexpr ValueEntry hex_list(const char* table, const char* key) {
    // The lower bound 0 lets the list be empty, and the upper one leaves its length open. So
    // hot_funcs becomes a list of 0 to INT64_MAX hexadecimal texts read by read_hex_list. As the
    // finished row is returned, a caller can still chain onto it: sprite_tag_funcs adds a rule,
    // and overlay_native_block adds within(0, k_native_block_cap) to give its length a limit.
    // Lists with another minimum or reader are written out in the table instead:
    // gameplay_state_values needs at least 1 element, and queue_count_addrs exactly 3.
    return game(table).list(key, VALUE_KIND_HEX_ADDRESS, 0, k_game_many).read_by("read_hex_list");
}
// No range is passed to hex here; a key with narrower bounds, such as overlay_region_floor with
// 0x10000 to 0x1FFFFF, is written out in full with its own reader. Limits such as alignment are
// chained on by the caller as rule text. The refused samples on the first [game] rows mark the
// grammar's edges: "180010000" is 6442516480, past the 32-bit maximum of 4294967295; "80010000 "
// has a space after its digits; "-1" has a sign; "0x" has a prefix and no digits.
constexpr ValueEntry hex_key(const char* table, const char* key) { return game(table).hex(key).read_by("read_hex"); }
// For switches that go through the general reader named "read" and need nothing more. A switch
// that behaves otherwise must not use this helper, because the reader's name would then be wrong:
// queue_guard is written out in the table, since read_cone_sites reads it and a value of another
// type counts as true there instead of being refused. The name "read" does not by itself mean a
// switch, as pgxp_tolerance, a decimal, carries it too; the kind of the row comes from on_off.
constexpr ValueEntry switch_key(const char* table, const char* key) { return game(table).on_off(key).read_by("read"); }

// Shared by the address rows of recompiler.patch, widescreen.cull.angle and
// widescreen.cull.aspect_cone.sites, each of which names one instruction word. MIPS instructions
// are 4 bytes long and aligned, so 0x80010004 fits while 0x80010006, with remainder 2, does not.
// The second half concerns the whole list: one element can be right by itself and still be a
// mistake because another has the same address. Neither condition can be expressed by a row's kind
// or range, so they travel as text, and nothing in the table tests them. Data addresses such as
// forward_addr ask only for a multiple of 2.
constexpr const char* k_rule_aligned = "a multiple of 4 (an instruction's address), once in its list";
// Used for the address in widescreen.signed_x_bound and widescreen.cull.keep. Duplicates are
// judged by physical address, not by the text or the full number: on MIPS the cached address
// 0x80010000 and the uncached 0xA0010000 both map to physical 0x00010000, so listing both names
// the same site twice. This text speaks only of repeats and, unlike the rule above, says nothing
// of alignment; keep the two apart when adding a table, and choose the one that matches what its
// reader refuses.
constexpr const char* k_rule_site = "once in its list (its physical address)";
// Belongs to the id of [game], which is a text row and not a path row, so its kind alone would not
// tell that some characters are barred. Because the id becomes part of file names, a separator
// would change the folder: "abc/1" would mean a file 1 inside abc. Both separators are listed, as
// Windows also splits paths at the backslash. The doubled backslash is C++ escaping; the text
// itself holds one.
constexpr const char* k_rule_file_name = "it names the game's files: no '/', '\\' or control character";

}  // namespace

// The closing {} marks the end, as the empty row pushed last does in the debug inventory; new rows
// go before it, and an empty row in the middle would look like the end. Where or_words follows
// count, the word lies outside the range: nw_textured_edge_scale takes 0 or 100 to 400, so 50 fits
// neither. In refused, the first text is the value as written in the file, quotes included, and
// the second the message; the one for players stops inside an open bracket, so it holds just the
// message's beginning. Reworded messages must be changed here too.
const ValueEntry k_value_inventory_game_toml[] = {
    // [game] (or [program]): the hexadecimal fields through parse_hex, the whole text.
    game("game").text("name").read_by("read_program"),
    game("game").text("id").read_by("read_program").with_rule(k_rule_file_name),
    game("game").text("region").read_by("read_program"),
    game("game")
        .count("players", 1, 2)
        .clamps()
        .with_rule(VandrelV4::k_players_rule)
        .read_by("read_program")
        .refused("2.5", "line 2: [game] players = 2.5 (1 or 2 pads"),
    // The executable is read only when [game] does not give its layout.
    game("game").path("exe").read_by("layout_from_exe"),
    game("game").path("rom").read_by("read_program").with_rule("read only where exe is not given; beside exe it is checked and left unread"),
    hex_key("game", "load_address")
        .refused("\"180010000\"", "config field 'game.load_address': expected hex string, got '180010000' (stoul)"),
    hex_key("game", "entry_pc")
        .refused("\"80010000 \"", "config field 'game.entry_pc': expected hex string, got '80010000 ' (stoul)"),
    hex_key("game", "text_size")
        .refused("\"-1\"", "config field 'game.text_size': expected hex string, got '-1' (stoul)"),
    hex_key("game", "stack_base")
        .refused("\"0x\"", "config field 'game.stack_base': expected hex string, got '0x' (stoul)"),
    game("game").list("discs", VALUE_KIND_PATH, 0, k_game_many).read_by("read_texts"),
    game("game").path("disc").read_by("read_program").with_rule("read only where discs is not given; beside discs it is checked and left unread"),
    game("game").list("disc_serials", VALUE_KIND_TEXT, 0, k_game_many).read_by("read_texts"),
    hex_key("game", "disc_crc"),
    game("game").text("disc_sha1").read_by("read_program"),

    // [recompiler]: how the generated code was built.
    game("recompiler").path("seeds").read_by("read_recompiler"),
    game("recompiler").path("bios_thunks").read_by("read_recompiler"),
    game("recompiler").path("bios_config").read_by("read_recompiler"),
    game("recompiler").path("out_dir").read_by("read_recompiler"),
    switch_key("recompiler", "strict"),
    game("recompiler").word("discovery", "whole-image|reachable").read_by("read_recompiler"),
    game("recompiler").text("out_stem").read_by("read_recompiler"),
    hex_list("recompiler", "mod_function_entry_funcs"),
    hex_list("recompiler", "hot_funcs"),
    switch_key("recompiler", "load_charge_batch"),
    hex_list("recompiler", "load_charge_batch_funcs"),
    // [[recompiler.patch]]: an instruction word replaced.
    game("recompiler.patch").text("id").read_by("read_patch").with_rule("not empty, once among the patches"),
    hex_key("recompiler.patch", "address").with_rule(k_rule_aligned),
    hex_key("recompiler.patch", "expected"),
    hex_key("recompiler.patch", "replacement"),
    game("recompiler.patch").text("note").read_by("read_patch"),

    // [netplay]: what the disc must be for a netplay session.
    switch_key("netplay", "require_cue"),
    game("netplay").number("required_tracks").read_by("read_low32"),
    game("netplay").number("required_leadout_lba").read_by("read_low32"),
    game("netplay").text("required_disc_fp").read_by("read_netplay"),
    game("netplay").list("required_disc_fps", VALUE_KIND_TEXT, 0, k_game_many).read_by("read_netplay"),
    game("netplay").word("local_viewport", "vertical_split|").read_by("read_netplay").with_rule("any letter case"),
    game("netplay")
        .word("local_viewport_aspect", "16:9|21:9|adaptive|")
        .read_by("read_netplay")
        .with_rule("any letter case; needs local_viewport"),

    // [data_shards] and [load_accel.vsync_query].
    hex_list("data_shards", "funcs"),
    hex_key("load_accel.vsync_query", "func").with_rule("the five addresses are given together"),
    hex_key("load_accel.vsync_query", "counter_addr").with_rule("the five addresses are given together"),
    hex_key("load_accel.vsync_query", "gpustat_ptr_addr").with_rule("the five addresses are given together"),
    hex_key("load_accel.vsync_query", "timer1_ptr_addr").with_rule("the five addresses are given together"),
    hex_key("load_accel.vsync_query", "timer1_cache_addr").with_rule("the five addresses are given together"),
    hex_list("load_accel.vsync_query", "event_horizon_sites"),
    hex_list("load_accel.vsync_query", "event_horizon_extra_sites"),
    switch_key("load_accel.vsync_query", "event_horizon_any"),

    // [widescreen]: how the game's code is adapted to a wide picture.
    hex_list("widescreen", "sprite_tag_funcs").with_rule("needs sprite_anchor_addr"),
    hex_key("widescreen", "sprite_anchor_addr"),
    switch_key("widescreen", "hud_sprt_squash"),
    switch_key("widescreen", "auto_ui_squash"),
    switch_key("widescreen", "full_2d"),
    switch_key("widescreen", "gte_game_mode"),
    switch_key("widescreen", "precise_nclip"),
    hex_key("widescreen", "gameplay_state_addr").with_rule("given with gameplay_state_values"),
    game("widescreen")
        .list("gameplay_state_values", VALUE_KIND_HEX_ADDRESS, 1, k_game_many)
        .read_by("read_hex_list")
        .with_rule("given with gameplay_state_addr"),
    switch_key("widescreen", "native_wide"),
    switch_key("widescreen", "nw_hud_corners"),
    hex_key("widescreen", "nw_left_hud_packet_lo").with_rule("given with nw_left_hud_packet_hi, below it"),
    hex_key("widescreen", "nw_left_hud_packet_hi").with_rule("given with nw_left_hud_packet_lo, above it"),
    switch_key("widescreen", "nw_backdrop"),
    switch_key("widescreen", "clear_reveal"),
    switch_key("widescreen", "nw_flat_backdrop"),
    switch_key("widescreen", "nw_phase_backdrop"),
    switch_key("widescreen", "nw_textured_edges"),
    game("widescreen").count("nw_textured_edge_scale", 100, 400).or_words("0").read_by("read_widescreen_top"),
    switch_key("widescreen", "nw_full_mirror"),
    switch_key("widescreen", "offer"),
    switch_key("widescreen", "offer_ultrawide"),
    switch_key("widescreen", "adaptive_view"),
    // [[widescreen.signed_x_bound]].
    hex_key("widescreen.signed_x_bound", "address").with_rule(k_rule_site),
    hex_key("widescreen.signed_x_bound", "expected").with_rule("an LUI instruction word"),

    // [widescreen.cull]: the cull tests the wide picture moves.
    hex_list("widescreen.cull", "bias_sites"),
    hex_list("widescreen.cull", "range_sites"),
    hex_list("widescreen.cull", "a1_sites"),
    hex_list("widescreen.cull", "screen_x_sites"),
    hex_list("widescreen.cull", "slti_sites"),
    hex_list("widescreen.cull", "slti_lower_sites"),
    hex_list("widescreen.cull", "bltz_sites"),
    hex_list("widescreen.cull", "negsub_sites"),
    hex_list("widescreen.cull", "vxrange_sites"),
    hex_list("widescreen.cull", "depth_sites"),
    hex_list("widescreen.cull", "plane_nx_sites"),
    hex_list("widescreen.cull", "xclip_load_sites"),
    hex_list("widescreen.cull", "nclip_keep_sites"),
    hex_list("widescreen.cull", "nclip_exact_sites"),
    hex_list("widescreen.cull", "branch_keep_sites"),
    game("widescreen.cull").count("guard_pixels", 0, 256).read_by("read_bounded"),
    game("widescreen.cull").count("activation_guard_pixels", 0, 256).read_by("read_bounded"),
    hex_list("widescreen.cull", "screen_w_imms"),
    hex_list("widescreen.cull", "screen_h_imms"),
    switch_key("widescreen.cull", "auto_screen_x"),
    switch_key("widescreen.cull", "auto_backdrop"),
    // [[widescreen.cull.keep]] and [[widescreen.cull.angle]].
    hex_key("widescreen.cull.keep", "address").with_rule(k_rule_site),
    hex_key("widescreen.cull.keep", "expected").with_rule("an SLT, SLTU, SLTI or SLTIU instruction word"),
    game("widescreen.cull.keep").count("result", 0, 1).read_by("read_keep_sites"),
    hex_key("widescreen.cull.angle", "address").with_rule(k_rule_aligned),
    hex_key("widescreen.cull.angle", "expected").with_rule("an ADDI or ADDIU rt,zero,imm word, imm 1 to 1023"),
    // [widescreen.cull.aspect_cone].
    hex_key("widescreen.cull.aspect_cone", "forward_addr").with_rule("a multiple of 2"),
    game("widescreen.cull.aspect_cone").count("object_type_offset", 0, 65535).read_by("read_aspect_cone"),
    game("widescreen.cull.aspect_cone").count("object_reg", 0, 31).read_by("read_aspect_cone"),
    game("widescreen.cull.aspect_cone").count("x_reg", 0, 31).read_by("read_aspect_cone"),
    game("widescreen.cull.aspect_cone").count("z_reg", 0, 31).read_by("read_aspect_cone"),
    game("widescreen.cull.aspect_cone").count("y_reg", 0, 31).read_by("read_aspect_cone"),
    // A value of another type counts as 0, and is named.
    game("widescreen.cull.aspect_cone").count("hysteresis_pixels", 0, 256).read_by("lenient_int").lenient_type(),
    game("widescreen.cull.aspect_cone")
        .count("queue_reserve", 0, 256)
        .read_by("lenient_int")
        .lenient_type()
        .with_rule("below every queue capacity"),
    game("widescreen.cull.aspect_cone")
        .list("queue_count_addrs", VALUE_KIND_HEX_ADDRESS, 3, 3)
        .read_by("three")
        .with_rule("each a multiple of 2"),
    game("widescreen.cull.aspect_cone")
        .list("queue_capacities", VALUE_KIND_COUNT, 3, 3)
        .read_by("three")
        .with_rule("three, each from 1 to 32767 and above queue_reserve"),
    game("widescreen.cull.aspect_cone")
        .list("queue_type_masks", VALUE_KIND_HEX_ADDRESS, 3, 3)
        .read_by("three")
        .with_rule("no two share a bit"),
    // [[widescreen.cull.aspect_cone.sites]].
    hex_key("widescreen.cull.aspect_cone.sites", "address").with_rule(k_rule_aligned),
    hex_key("widescreen.cull.aspect_cone.sites", "expected").with_rule("a signed SLT or SLTI instruction word"),
    game("widescreen.cull.aspect_cone.sites").count("cosine_threshold", 1, 1023).read_by("lenient_int").lenient_type(),
    game("widescreen.cull.aspect_cone.sites").count("object_reg", 0, 31).read_by("read_cone_sites"),
    game("widescreen.cull.aspect_cone.sites").count("x_reg", 0, 31).read_by("read_cone_sites"),
    game("widescreen.cull.aspect_cone.sites").count("z_reg", 0, 31).read_by("read_cone_sites"),
    game("widescreen.cull.aspect_cone.sites").count("y_reg", 0, 31).read_by("read_cone_sites"),
    // A value of another type counts as true, and is named.
    game("widescreen.cull.aspect_cone.sites").on_off("queue_guard").read_by("read_cone_sites").lenient_type(),

    // [widescreen.bg2d]: the game's streamed 2D background.
    hex_key("widescreen.bg2d", "count_site"),
    hex_key("widescreen.bg2d", "startcol_site"),
    hex_key("widescreen.bg2d", "startx_site"),
    hex_key("widescreen.bg2d", "stream_left_site"),
    hex_key("widescreen.bg2d", "stream_right_site"),
    hex_key("widescreen.bg2d", "bufbase_site"),
    hex_key("widescreen.bg2d", "cap_site"),
    hex_key("widescreen.bg2d", "layer_base"),
    hex_key("widescreen.bg2d", "ring_base"),
    hex_key("widescreen.bg2d", "map_size_addr"),
    hex_key("widescreen.bg2d", "layer_stride_addr"),
    game("widescreen.bg2d").count("ring_cols", 1, k_value_u32_max).read_by("read_bg2d").with_rule("a power of two"),
    game("widescreen.bg2d").count("layer_count", 1, k_value_u32_max).read_by("read_bg2d"),
    game("widescreen.bg2d").count("layer_struct_stride", 1, k_value_u32_max).read_by("read_bg2d"),
    game("widescreen.bg2d").count("packet_cap", 1, k_value_u32_max).read_by("read_bg2d"),
    hex_key("widescreen.bg2d", "init_func"),
    hex_list("widescreen.backdrop", "x_sites"),
    hex_list("widescreen.backdrop", "unsquash_funcs"),
    hex_list("widescreen.dome", "call_sites"),

    // [localization]: the language and the languages the game offers.
    game("localization").word("language", k_languages).read_by("read_language"),
    game("localization").word("default", k_languages).read_by("read_language"),
    game("localization.languages")
        .word("code", k_languages)
        .read_by("read_language")
        .with_rule("an empty code leaves its element out"),
    game("localization.languages").text("label").read_by("read_localization"),

    // [runtime]: how the game runs.
    game("runtime").word("language", k_languages).read_by("read_language"),
    game("runtime").count("debug_port", 0, 65535).read_by("read_ranged"),
    game("runtime").text("window_title").read_by("read_runtime"),
    game("runtime").word("controller", "digital|dualshock").read_by("read_runtime").with_rule("any letter case"),
    // A folder the cards can be written in: a name of the path past 255 bytes
    // (the most a file system holds) or a path past 4,031 bytes is refused.
    game("runtime")
        .path("memcard_dir", VALUE_PATH_FOLDER)
        .within(0, 255)
        .read_by("read_runtime")
        .with_rule("each name of the folder's path at most 255 bytes, the whole path at most 4031"),
    // Another word runs the disc at its native speed, and is named.
    game("runtime")
        .word("disc_speed", "1x|2x|4x|instant")
        .read_by("read_runtime")
        .clamps()
        .with_rule("another word is taken as 1x"),
    game("runtime").count("instant_max_per_frame", 1, 4096).read_by("read_ranged"),
    // [runtime.warm_cd_route] and [[runtime.warm_cd_routes]]: sectors served warm.
    game("runtime.warm_cd_route").count("arm_lba", 0, k_lba_max).read_by("read_route"),
    game("runtime.warm_cd_route")
        .list("lbas", VALUE_KIND_COUNT, 1, 64)
        .read_by("read_route")
        .with_rule("each from 0 to 2147483647"),
    game("runtime.warm_cd_route").count("instant_max_per_frame", 1, 4096).read_by("read_route"),
    game("runtime.warm_cd_routes")
        .count("arm_lba", 0, k_lba_max)
        .read_by("read_route")
        .with_rule("no two routes share an arm and a first sector"),
    game("runtime.warm_cd_routes")
        .list("lbas", VALUE_KIND_COUNT, 1, 64)
        .read_by("read_route")
        .with_rule("each from 0 to 2147483647"),
    game("runtime.warm_cd_routes").count("instant_max_per_frame", 1, 4096).read_by("read_route"),
    switch_key("runtime", "fast_boot"),
    switch_key("runtime", "openbios"),
    switch_key("runtime", "bios_hle"),
    switch_key("runtime", "bios_hle_keep_intro"),
    switch_key("runtime", "hle_scheduler"),
    switch_key("runtime", "overlay_cache"),
    switch_key("runtime", "overlay_capture_history"),
    game("runtime")
        .path("overlay_capture_persist_dir")
        .read_by("check_persist_dir")
        .with_rule("inside the project: relative, no .., no NUL"),
    switch_key("runtime", "turbo_loads"),
    switch_key("runtime", "offer_turbo_loads"),
    switch_key("runtime", "turbo_audio_sink"),
    switch_key("runtime", "idle_skip"),
    game("runtime").text("overlay_autocompile_cmd").read_by("read_runtime"),
    game("runtime").text("overlay_autocompile_cmd_tcc").read_by("read_runtime"),
    game("runtime").word("overlay_backend", "gcc|tcc|auto-no-gcc|auto|").read_by("read_runtime"),
    game("runtime")
        .hex("overlay_region_floor", 0x10000, 0x1FFFFF)
        .written_as(VALUE_TOML_INTEGER_OR_STRING)
        .read_by("read_region_floor")
        .with_rule("0x10000 to 0x1FFFFF once its segment bits are masked"),
    // Each non-zero physical address counts once toward the bound.
    hex_list("runtime", "overlay_native_block").within(0, k_native_block_cap),

    // [tindle_timing]: the timing table (any mode word is kept).
    game("tindle_timing").text("mode").read_by("read_tindle_timing"),
    game("tindle_timing").count("extra_early", 0, 60).read_by("read_ranged"),
    game("tindle_timing").count("extra_late", 0, 60).read_by("read_ranged"),

    // [video]: the picture the game ships with.
    game("video").count("supersampling", 1, 4).read_by("read_ranged"),
    game("video")
        .count("window_width", VandrelV4::k_window_width_min, VandrelV4::k_window_width_max)
        .read_by("read_ranged"),
    switch_key("video", "antialiasing"),
    game("video").word("texture_filtering", "nearest|bilinear").read_by("read_word"),
    game("video").word("fmv_filter", "nearest|bilinear|sharp|bicubic").read_by("read_word"),
    game("video").word("renderer", "software|opengl|vulkan").read_by("read_word"),
    switch_key("video", "offer_vulkan"),
    switch_key("video", "geometry_correction"),
    switch_key("video", "perspective_texturing"),
    switch_key("video", "pgxp_cpu_mode"),
    game("video").decimal("pgxp_tolerance", INT64_MIN, INT64_MAX).read_by("read"),
    game("video").word("crt_filter", "raw|crt|composite|trinitron").read_by("read_word"),
    switch_key("video", "scanlines"),
    game("video").decimal("scanline_strength", 0, 1).clamps().read_by("read_video"),
    switch_key("video", "auto_skip_fmv"),
    switch_key("video", "offer_skip_fmv"),
    game("video").number("fmv_skip_total_table").read_by("read_low32"),
    game("video").number("fmv_skip_movie_id").read_by("read_low32"),
    game("video").number("fmv_skip_end_total").read_by("read_low32"),
    switch_key("video", "fmv_skip_no_xa"),
    game("video").count("fmv_skip_no_xa_hold", 4, 3600).read_by("read_video"),
    switch_key("video", "low_latency_input"),
    game("video").word("vsync", "on|vsync|off|immediate|adaptive").read_by("read_word"),
    switch_key("video", "frame_interpolation"),
    game("video")
        .count("frame_interpolation_fps", VandrelV4::k_interpolation_fps_min, VandrelV4::k_interpolation_fps_max)
        .or_words("0")
        .read_by("read_video"),
    switch_key("video", "offer_frame_interpolation"),
    game("video").text("aspect_ratio").read_by("parse_aspect_ratio").with_rule("W:H, each 1 to 99, from 4:3 to 32:9"),

    // [audio].
    game("audio").count("buffer_ms", 30, 500).read_by("read_ranged"),
    switch_key("audio", "spu_hq"),

    // [controller]: the pads the game ships with.
    switch_key("controller", "default_analog"),
    switch_key("controller", "p1_analog"),
    switch_key("controller", "p2_analog"),
    // Any letter case; "hybrid" is refused, and any other word is taken as
    // analog, with a line.
    game("controller").word("default_mode", "analog|digital").read_by("pad_mode_from_string").clamps(),
    game("controller").word("p1_mode", "analog|digital").read_by("pad_mode_from_string").clamps(),
    game("controller").word("p2_mode", "analog|digital").read_by("pad_mode_from_string").clamps(),
    game("controller").text("p1_device").read_by("read_controller"),
    game("controller").text("p2_device").read_by("read_controller"),
    switch_key("controller", "lock_mode"),
    switch_key("controller", "lock_device"),
    game("controller").count("deadzone", 0, 32767).read_by("read_ranged"),
    game("controller").count("multitap_port", 1, 2).read_by("read_ranged"),
    switch_key("controller", "multitap_analog"),
    switch_key("controller", "legacy_pad_config"),
    game("controller").count("anti_deadzone", 0, 32767).read_by("read_ranged"),
    {},
};
