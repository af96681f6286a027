// game.toml's run-time block: [localization], [runtime], [tindle_timing],
// [video], [audio] and [controller], in that order.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "config/config_toml.h"
#include "config/runtime_block.h"
#include "overlays/native_block_cap.h"
#include "platform/file_atomic.h"
#include "platform/value_text.h"

namespace VandrelV4 {

namespace fs = std::filesystem;
using namespace config_toml;

namespace {

// Turns the run-time tables of a parsed game.toml into one RuntimeConfig. parse_runtime_block
// looks after the shared mistake list and the lenient mode, and read_runtime_block hands each
// table it finds to that table's reader, all of them writing to the same record. A reader names a
// bad value and goes on to the next key, so one pass can name several. The has_ flags tell a value
// taken from the file from one the record started with. Where two keys write the same member the
// later one wins, as with the language and the pad modes, so the order of the calls is part of the
// result.
constexpr int64_t k_max_lba = 2147483647;
constexpr int32_t k_default_route_instant_max = 32;
// The messages in read_runtime and read_route spell this bound and the next as 1..16 and 1..64, so
// a change here needs the texts changed too.
constexpr size_t k_max_routes = 16;
constexpr size_t k_max_route_lbas = 64;
// check_persist_dir is given only the text of the value, not its table, so its messages take the
// key's name from here.
constexpr const char* k_persist_dir_key = "runtime.overlay_capture_persist_dir";

// Both ends count as inside. Callers test the 64-bit value here first and narrow it afterwards, so
// that a large number cannot wrap into the range.
bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Reads an integer key that must lie in [lo, hi]; a value outside is named
// as written, with the range.
template <typename Member>
bool read_ranged(const TomlValue& t, const char* key, int64_t lo, int64_t hi, Member& out) {
    const TomlValue* v = find(t, key);
    // An absent key is no mistake, yet it returns false just as a bad one does. A caller that must
    // tell the two apart looks the key up itself, as read_route does for instant_max_per_frame.
    if (!v) return false;
    // The type is tested first, so as_integer is called on integers only; a value of another type
    // gets the same message as one out of range.
    if (!v->is_integer() || !in_range(v->as_integer(), lo, hi)) {
        out_of_rule(t, key, *v, value_whole_rule(lo, hi));
        return false;
    }
    // Reached with a value in [lo, hi] only; the caller must choose bounds that Member can hold,
    // since the cast does not check.
    out = static_cast<Member>(v->as_integer());
    return true;
}

// One accepted word of a string key and the number it stands for.
struct Word {
    const char* text;
    // Need not be unique within a table: read_video gives two vsync words the same number.
    int32_t value;
};

// "one of nearest, bilinear": the rule of a key of words.
template <size_t N>
std::string words_rule(const Word (&words)[N]) {
    // Built from the same array that read_word searches, so the message lists exactly the words
    // that are accepted, in table order.
    std::string rule = "one of ";
    for (size_t i = 0; i < N; ++i) rule.append(i ? ", " : "").append(words[i].text);
    return rule;
}

// "one of en, ja, off" from "en|ja|off".
std::string words_rule(const char* words) {
    std::string rule = "one of ";
    for (const char* p = words; *p; ++p) rule += *p == '|' ? std::string(", ") : std::string(1, *p);
    return rule;
}

// A string key that must be one of `words` (compared exactly).
template <size_t N>
void read_word(const TomlValue& t, const char* key, const Word (&words)[N], int32_t& out) {
    const TomlValue* v = find(t, key);
    if (!v) return;
    // Letter case counts here, unlike in the keys that go through ascii_lower: "OpenGL" is not
    // taken for "opengl".
    if (v->is_string() && v->as_string().find('\0') == std::string::npos)
        for (const Word& w : words)
            if (v->as_string() == w.text) {
                out = w.value;
                return;
            }
    // Reached by a value that is no string, holds a NUL or matches no word; `out` then keeps what
    // it held before the call.
    out_of_rule(t, key, *v, words_rule(words));
}

// A language code: one of the codes the translation knows, as every source
// of the language takes them.
bool read_language(const TomlValue& t, const char* key, std::string& out) {
    // Read into a local first, so that `out` changes only once the code has passed every check.
    std::string code;
    if (!read(t, key, code)) return false;
    std::string why;
    int index = 0;
    // value_word gets a C string, which ends at the first NUL, so the whole string is searched for
    // one too; a known code followed by a NUL and more text could otherwise pass.
    if (!value_word(code.c_str(), key_name(t, key).c_str(), k_language_words, &index, &why) ||
        code.find('\0') != std::string::npos) {
        // find cannot give null here, because read has just succeeded on the same key.
        out_of_rule(t, key, *find(t, key), words_rule(k_language_words));
        return false;
    }
    out = code;
    return true;
}

// Both `language` and `default` write rc.language, so `default` wins when the two are given, and
// read_runtime, called later, can replace it again with the language of [runtime].
void read_localization(const TomlValue& loc, RuntimeConfig& rc) {
    read_language(loc, "language", rc.language);
    read_language(loc, "default", rc.language);
    const TomlValue* langs = find(loc, "languages");
    if (!langs) return;
    // Not an array: the key is passed over, and named.
    if (!langs->is_array()) {
        taken_as("[localization] languages = {} is not {}, so it is passed over", toml_value_shown(*langs),
                 k_wanted_array);
        return;
    }
    // Elements are judged one by one: a bad one is left out, and the others are kept in file
    // order.
    for (const TomlValue& e : langs->as_array()) {
        if (!e.is_table()) {
            // The doubled braces print as single ones; only the plain {} takes the value.
            mistake("[localization] languages holds {}, not a table {{ code = \"en\", label = \"English\" }}",
                    toml_value_shown(e));
            continue;
        }
        RuntimeConfig::LanguageOption opt;
        // Both keys are read, whatever the other holds, and the label even
        // where the element is passed over.
        const bool label_read = !find(e, "label") || read(e, "label", opt.label);
        if (!find(e, "code")) {
            taken_as("[localization] languages: an element without a code is passed over");
            continue;
        }
        std::string code;
        // This first reading only picks out the empty code, which gets a notice of its own;
        // read_language below reads the key again and judges the word.
        if (read(e, "code", code) && code.empty()) {
            taken_as("[localization] languages: an element whose code is empty is passed over");
            continue;
        }
        // read_language stands first in the test so that a bad code is named even when the label
        // was bad as well.
        if (!read_language(e, "code", opt.code) || !label_read) continue;
        // Without a label the code is shown instead: { code = "ja" } gets the label "ja".
        if (!find(e, "label")) opt.label = opt.code;
        rc.languages.push_back(std::move(opt));
    }
}

// Reads every key of the route before deciding, with `whole` gathering the verdict, so that all
// its mistakes are named in one pass. The route is added only when nothing was wrong; `name` is
// how the messages call it.
void read_route(const TomlValue& t, const std::string& name, RuntimeConfig& rc) {
    if (!find(t, "arm_lba") || !find(t, "lbas")) mistake("{} arm_lba and lbas are required", name);
    RuntimeConfig::WarmCdRoute route;
    bool whole = true;
    // The &= does not short-circuit, so each check runs whatever the earlier ones found. An absent
    // arm_lba also makes `whole` false here, through read_ranged's return value.
    whole &= read_ranged(t, "arm_lba", 0, k_max_lba, route.arm_lba);
    const TomlArray* lbas = read_array(t, "lbas");
    // A list of the wrong length spoils the route, but the loop below still walks it, so that its
    // bad items are named as well.
    if (lbas && (lbas->empty() || lbas->size() > k_max_route_lbas)) {
        mistake("{} lbas must contain 1..64 entries", name);
        whole = false;
    }
    whole &= lbas != nullptr;
    // The null test belongs to the loop condition: without an array nothing is walked, and `whole`
    // is false already.
    for (size_t i = 0; lbas && i < lbas->size(); ++i) {
        const TomlValue& e = (*lbas)[i];
        if (!e.is_integer() || !in_range(e.as_integer(), 0, k_max_lba)) {
            // Items are counted from 1 in the message, while read_runtime counts the routes
            // themselves from 0.
            out_of_rule(t, "lbas item " + std::to_string(i + 1), e, value_whole_rule(0, k_max_lba));
            whole = false;
        } else {
            // The cast loses nothing, since k_max_lba is the largest int32_t.
            route.lbas.push_back(static_cast<int32_t>(e.as_integer()));
        }
    }
    // Set before the reading, because read_ranged leaves the member alone when the key is absent.
    route.instant_max_per_frame = k_default_route_instant_max;
    // False means absent or bad, and find tells which: without the key the route keeps 32, while a
    // written 0 is named and drops the route.
    if (!read_ranged(t, "instant_max_per_frame", 1, 4096, route.instant_max_per_frame) &&
        find(t, "instant_max_per_frame"))
        whole = false;
    // The test for an empty list also guards the front() calls below.
    if (!whole || route.lbas.empty()) return;
    // Two routes are the same when arm_lba and the first LBA agree, whatever follows. With arm
    // 100, [200, 201] and [200, 300] clash, while [200] and [201] are both kept.
    for (const RuntimeConfig::WarmCdRoute& r : rc.warm_cd_routes)
        if (r.arm_lba == route.arm_lba && r.lbas.front() == route.lbas.front()) {
            mistake("{} duplicates route arm {} / first LBA {}", name, route.arm_lba, route.lbas.front());
            return;
        }
    rc.warm_cd_routes.push_back(std::move(route));
}

// The capture directory is taken relative to the project by the overlay side;
// it must not be able to name anything outside it.
bool check_persist_dir(const std::string& dir) {
    if (dir.find('\0') != std::string::npos) {
        mistake("{} must not contain a NUL byte", k_persist_dir_key);
        return false;
    }
    // The size is tested before the two characters are looked at. A drive letter counts even with
    // no slash after it, so "c:cache" is refused like "C:/cache".
    bool drive = dir.size() >= 2 && ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z')) &&
                 dir[1] == ':';
    // An empty text passes all the checks; the emptiness test keeps dir[0] from being read in that
    // case.
    if (!dir.empty() && (dir[0] == '/' || dir[0] == '\\' || drive)) {
        mistake("{} must be project-relative", k_persist_dir_key);
        return false;
    }
    size_t start = 0;
    // Goes through the parts between separators, "/" and "\" alike. With <= the last part is
    // looked at too, and the empty one after a trailing slash, where start equals the size, which
    // compare still allows.
    while (start <= dir.size()) {
        size_t end = dir.find_first_of("/\\", start);
        if (end == std::string::npos) end = dir.size();
        // Only a whole part equal to ".." is refused: "a/../b" splits into a, .. and b and fails,
        // while "a..b" is one part and passes.
        if (dir.compare(start, end - start, "..") == 0) {
            mistake("{} must stay inside the project", k_persist_dir_key);
            return false;
        }
        // After the last part `end` is the size, so this goes one past it and ends the loop.
        start = end + 1;
    }
    return true;
}

// The rule of the floor, as its lines give it.
constexpr const char* k_region_floor_rule =
    "an address from 0x10000 to 0x1FFFFF once its segment bits are masked, so a KSEG0 or KSEG1 prefix is allowed";

// Takes the floor as hexadecimal text or as an integer, and judges its physical address. Nothing
// is stored unless every check passes; the flag is set together with the value.
void read_region_floor(const TomlValue& rt, const TomlValue& v, RuntimeConfig& rc) {
    uint32_t floor = 0;
    if (v.is_string()) {
        if (!hex_value(v, "runtime.overlay_region_floor", floor)) return;
    } else if (!v.is_integer()) {
        out_of_rule(rt, "overlay_region_floor", v, std::string("a whole number or its hexadecimal text: ") + k_region_floor_rule);
        return;
    } else if (!in_range(v.as_integer(), 0, 0xFFFFFFFFll)) {
        // Refused before the cast below: 0x100010000 cut to 32 bits would become 0x00010000 and
        // pass the floor check.
        out_of_rule(rt, "overlay_region_floor", v, k_region_floor_rule);
        return;
    } else {
        floor = static_cast<uint32_t>(v.as_integer());
    }
    // Clears the top three bits, so that 0x80010000 and 0xA0010000 both give 0x00010000, the
    // lowest address allowed.
    uint32_t phys = floor & 0x1FFFFFFFu;
    if (phys < 0x10000u || phys > 0x1FFFFFu) {
        out_of_rule(rt, "overlay_region_floor", v, k_region_floor_rule);
        return;
    }
    // Stored as written, segment bits included; the masked address serves the check alone.
    rc.overlay_region_floor = floor;
    rc.has_overlay_region_floor = true;
}

// Each key is read on its own, so a bad one is named and the rest still count. The language read
// here replaces the one from [localization].
void read_runtime(const TomlValue& rt, const fs::path& project_root, RuntimeConfig& rc) {
    read_language(rt, "language", rc.language);
    // Port 0 is within the range, so the flag, not the number, tells whether a port was given.
    rc.has_debug_port = read_ranged(rt, "debug_port", 0, 65535, rc.debug_port);
    rc.has_window_title = read(rt, "window_title", rc.window_title);
    std::string controller;
    if (read(rt, "controller", controller)) {
        // Lowered before the comparison and stored that way: "DualShock" is kept as "dualshock".
        controller = ascii_lower(controller);
        if (controller != "digital" && controller != "dualshock") {
            out_of_rule(rt, "controller", *find(rt, "controller"), "one of digital, dualshock; any letter case");
        } else {
            rc.controller = controller;
            rc.has_controller = true;
        }
    }
    std::string text;
    if (read(rt, "memcard_dir", text)) {
        // A relative text is joined to the project root; an absolute one replaces the root, as
        // path's operator/ works. The member is filled before the length check, so has_memcard_dir
        // is what tells whether the folder was accepted.
        rc.memcard_dir = fs::absolute(project_root / fs::path(text));
        // The cards are written within the longest path a file write takes,
        // each part of it a name the file system can hold.
        const std::string folder = rc.memcard_dir.string();
        size_t longest = 0;
        // Walking a path gives its parts one at a time, so this finds the longest single name.
        for (const fs::path& part : rc.memcard_dir) longest = std::max(longest, part.native().size());
        // The longest folder that passes has PLATFORM_OUT_PATH_MAX - k_memcard_name_room - 1
        // bytes, the figure the message gives; changing one needs the other changed.
        if (folder.size() + k_memcard_name_room >= PLATFORM_OUT_PATH_MAX || longest > NAME_MAX)
            out_of_rule(rt, "memcard_dir", *find(rt, "memcard_dir"),
                        fmt::format("a folder the cards can be written in: a path of at most {} bytes, each name at "
                                    "most {}; this one is {} bytes{}",
                                    PLATFORM_OUT_PATH_MAX - k_memcard_name_room - 1, NAME_MAX, folder.size(),
                                    longest > NAME_MAX ? ", with a name of " + std::to_string(longest) + " bytes"
                                                       : std::string()));
        else rc.has_memcard_dir = true;
    }
    rc.has_disc_speed = read(rt, "disc_speed", rc.disc_speed);
    int speed = 0;
    // The words are exact; the disc set-up runs another one at the native
    // speed, which is named here, in the same pass as the file's mistakes.
    if (rc.has_disc_speed && !value_word(rc.disc_speed.c_str(), "[runtime] disc_speed", k_disc_speed_words, &speed,
                                         nullptr)) {
        // The key is there for certain, since has_disc_speed is true on this path.
        const TomlValue& written = *find(rt, "disc_speed");
        taken_as("line {}: [runtime] disc_speed = {} taken as \"1x\" ({}; another word is taken as 1x, the native "
                 "speed)",
                 written.line(), toml_value_shown(written), words_rule(k_disc_speed_words));
        // The flag stays true: a word that is not known counts as a given "1x", not as an absent
        // key.
        rc.disc_speed = "1x";
    }
    // This is the general limit; each route carries one of its own under the same key name.
    rc.has_instant_max_per_frame = read_ranged(rt, "instant_max_per_frame", 1, 4096, rc.instant_max_per_frame);
    // Read before the list and added to the same routes, so when the list repeats this route, it
    // is the list's entry that is named as the duplicate.
    if (const TomlValue* single = read_table(rt, "warm_cd_route")) {
        std::fputs("vandrel: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n", stderr);
        read_route(*single, "[runtime.warm_cd_route]", rc);
    }
    if (const TomlValue* routes = find(rt, "warm_cd_routes")) {
        // The type test comes first, as as_array needs an array. An empty list is a mistake too; a
        // project without routes leaves the key out.
        if (!routes->is_array() || routes->as_array().empty() || routes->as_array().size() > k_max_routes) {
            mistake("[[runtime.warm_cd_routes]] must contain 1..16 routes");
        } else {
            size_t index = 0;
            for (const TomlValue& e : routes->as_array()) {
                const std::string name = fmt::format("[[runtime.warm_cd_routes]] entry {}", index++);
                if (!e.is_table()) mistake("[[runtime.warm_cd_routes]] entries must be tables");
                else read_route(e, name, rc);
            }
        }
    }
    // The switches from here to overlay_capture_history keep no has_ flag, so afterwards a written
    // value cannot be told from the record's own.
    read(rt, "fast_boot", rc.fast_boot);
    read(rt, "openbios", rc.openbios);
    read(rt, "bios_hle", rc.bios_hle);
    read(rt, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
    read(rt, "hle_scheduler", rc.hle_scheduler);
    read(rt, "overlay_cache", rc.overlay_cache);
    read(rt, "overlay_capture_history", rc.overlay_capture_history);
    // Its own rule names a NUL byte in it.
    if (const TomlValue* persist = find(rt, "overlay_capture_persist_dir")) {
        if (!persist->is_string()) wrong_type(rt, "overlay_capture_persist_dir", *persist, k_wanted_text);
        else if (check_persist_dir(persist->as_string()))
            rc.overlay_capture_persist_dir = persist->as_string();
    }
    rc.has_turbo_loads = read(rt, "turbo_loads", rc.turbo_loads);
    rc.has_offer_turbo_loads = read(rt, "offer_turbo_loads", rc.offer_turbo_loads);
    read(rt, "turbo_audio_sink", rc.turbo_audio_sink);
    read(rt, "idle_skip", rc.idle_skip);
    // An empty command counts as not given, and so does the one below, whereas an empty
    // window_title above sets its flag.
    rc.has_overlay_autocompile_cmd =
        read(rt, "overlay_autocompile_cmd", rc.overlay_autocompile_cmd) && !rc.overlay_autocompile_cmd.empty();
    rc.has_overlay_autocompile_cmd_tcc = read(rt, "overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc) &&
                                         !rc.overlay_autocompile_cmd_tcc.empty();
    std::string backend;
    if (read(rt, "overlay_backend", backend)) {
        // Any other word would leave the choice to the program with no word why.
        if (backend.empty() || backend == "gcc" || backend == "tcc" || backend == "auto-no-gcc" || backend == "auto")
            rc.overlay_backend = backend;
        else out_of_rule(rt, "overlay_backend", *find(rt, "overlay_backend"),
                         "one of gcc, tcc, auto-no-gcc, auto, or \"\" for the program's choice");
    }
    if (const TomlValue* floor = find(rt, "overlay_region_floor")) read_region_floor(rt, *floor, rc);
    if (read_hex_list(rt, "overlay_native_block", "runtime.overlay_native_block", rc.overlay_native_block)) {
        // The block list keeps each non-zero physical address once, up to its bound.
        std::unordered_set<uint32_t> kept;
        // The set serves only to count: zero is left out, and two spellings of one physical
        // address count once. rc.overlay_native_block itself stays as it was read.
        for (const uint32_t a : rc.overlay_native_block)
            if (physical(a)) kept.insert(physical(a));
        if (kept.size() > static_cast<size_t>(k_native_block_cap))
            mistake("[runtime] overlay_native_block holds {} distinct addresses, more than the {} allowed", kept.size(),
                    k_native_block_cap);
    }
}

// The presence of the table sets the flag, even when the table is empty or its keys are bad.
void read_tindle_timing(const TomlValue& tt, RuntimeConfig& rc) {
    rc.has_tindle_timing = true;
    // Only the letter case is settled here; the word itself is not checked against a list.
    if (read(tt, "mode", rc.tindle_mode)) rc.tindle_mode = ascii_lower(rc.tindle_mode);
    read_ranged(tt, "extra_early", 0, 60, rc.extra_early);
    read_ranged(tt, "extra_late", 0, 60, rc.extra_late);
}

// Fills the run-time record from [video]; the loader's function of the same name takes
// offer_vulkan from the table for GameConfig.
void read_video(const TomlValue& v, RuntimeConfig& rc) {
    static const Word k_filters[] = {{"nearest", 0}, {"bilinear", 1}};
    static const Word k_fmv_filters[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
    static const Word k_renderers[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
    static const Word k_crt_filters[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
    // Two pairs of words mean the same, and adaptive is -1, so the member has to be signed.
    static const Word k_vsync[] = {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}};

    read_ranged(v, "supersampling", 1, 4, rc.supersampling);
    read_ranged(v, "window_width", k_window_width_min, k_window_width_max, rc.window_width);
    read(v, "antialiasing", rc.antialiasing);
    read_word(v, "texture_filtering", k_filters, rc.texture_filtering);
    read_word(v, "fmv_filter", k_fmv_filters, rc.fmv_filter);
    read_word(v, "renderer", k_renderers, rc.renderer);
    read(v, "offer_vulkan", rc.offer_vulkan);
    read(v, "geometry_correction", rc.geometry_correction);
    read(v, "perspective_texturing", rc.perspective_texturing);
    read(v, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
    read(v, "pgxp_tolerance", rc.pgxp_tolerance);
    read_word(v, "crt_filter", k_crt_filters, rc.crt_filter);
    read(v, "scanlines", rc.scanlines);
    if (const TomlValue* written = find(v, "scanline_strength")) {
        double strength = 0;
        bool clamped = false;
        // There are three outcomes: refused and named, taken as written, or taken with `clamped`
        // set, which adds the notice below.
        if (!scanline_strength_of(*written, &strength, &clamped))
            out_of_rule(v, "scanline_strength", *written, scanline_strength_rule());
        else rc.scanline_strength = strength;
        // The finished text goes in as an argument, so that braces in it are not read as format
        // fields.
        if (clamped) taken_as("{}", scanline_strength_taken(written->line(), *written, strength));
    }
    read(v, "auto_skip_fmv", rc.auto_skip_fmv);
    read(v, "offer_skip_fmv", rc.offer_skip_fmv);
    read_low32(v, "fmv_skip_total_table", rc.fmv_skip_total_table);
    read_low32(v, "fmv_skip_movie_id", rc.fmv_skip_movie_id);
    read_low32(v, "fmv_skip_end_total", rc.fmv_skip_end_total);
    read(v, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
    // Both checks see the whole value: cut to 32 bits first, 2^32 + 4 would pass as 4.
    read_ranged(v, "fmv_skip_no_xa_hold", 4, 3600, rc.fmv_skip_no_xa_hold);
    read(v, "low_latency_input", rc.low_latency_input);
    read_word(v, "vsync", k_vsync, rc.vsync);
    read(v, "frame_interpolation", rc.frame_interpolation);
    int64_t n = 0;
    if (read(v, "frame_interpolation_fps", n)) {
        // Zero lies apart from the range and is let through on its own. The value is still 64 bits
        // wide here and is narrowed only after the check.
        if (n != 0 && !in_range(n, k_interpolation_fps_min, k_interpolation_fps_max))
            out_of_rule(v, "frame_interpolation_fps", *find(v, "frame_interpolation_fps"),
                        "0 or " + value_whole_rule(k_interpolation_fps_min, k_interpolation_fps_max));
        else rc.frame_interpolation_fps = static_cast<int32_t>(n);
    }
    read(v, "offer_frame_interpolation", rc.offer_frame_interpolation);
    std::string aspect;
    // The text is parsed only when read has delivered one, so an absent key leaves the aspect
    // alone and names nothing.
    if (read(v, "aspect_ratio", aspect) && !parse_aspect_ratio(aspect, rc.aspect_num, rc.aspect_den))
        out_of_rule(v, "aspect_ratio", *find(v, "aspect_ratio"),
                    "\"W:H\", each 1 to 99, no narrower than 4:3 and no wider than 32:9, such as \"16:9\"");
}

void read_audio(const TomlValue& a, RuntimeConfig& rc) {
    read_ranged(a, "buffer_ms", 30, 500, rc.buffer_ms);
    read(a, "spu_hq", rc.spu_hq);
}

// Works by overwriting, from the broadest key to the narrowest. With default_mode = "analog" and
// p1_mode = "digital", both pads first become analog and then the first turns digital.
void read_controller(const TomlValue& c, RuntimeConfig& rc) {
    // Later keys win: p1_mode over default_mode over p1_analog over default_analog.
    auto set_modes = [&rc](int32_t* p1, int32_t* p2, int32_t mode) {
        // A null pointer means that the key does not concern that pad.
        if (p1) *p1 = mode;
        if (p2) *p2 = mode;
        // Set only when a key was accepted; a refused "hybrid" returns before this and leaves the
        // flag as it was.
        rc.pad_modes_set = true;
    };
    auto analog_mode = [](bool analog) { return analog ? k_pad_mode_analog : k_pad_mode_digital; };
    // A pad-mode word: "hybrid" is refused; a word of neither mode is taken
    // as analog, as the rule of these keys says, and named.
    auto mode_of = [&c](const char* key, int32_t* mode) {
        std::string word;
        if (!read(c, key, word)) return false;
        try {
            *mode = pad_mode_from_string(word, k_pad_mode_analog);
        } catch (const std::runtime_error&) {
            // The refusal arrives as an exception and is turned into a named mistake here, so that
            // the remaining keys of [controller] are still read.
            out_of_rule(c, key, *find(c, key),
                        "analog or digital; \"hybrid\" is a game-owned mod policy, not a game.toml value");
            return false;
        }
        // The mode has been set by now; the lowered word only decides whether a notice is due.
        // "Analog" passes silently, and an unknown word becomes analog with a notice.
        const std::string lower = ascii_lower(word);
        if (lower != "analog" && lower != "digital") {
            const TomlValue& written = *find(c, key);
            taken_as("line {}: [controller] {} = {} taken as analog (analog or digital, any letter case; another word "
                     "is taken as analog)",
                     written.line(), key, toml_value_shown(written));
        }
        return true;
    };
    // Both are reused from key to key, but each is looked at only after a successful read has
    // filled it, so no earlier value slips through.
    bool flag = false;
    int32_t mode = 0;
    // The *_mode keys come after all the *_analog ones, so default_mode = "digital" overrules even
    // p1_analog = true.
    if (read(c, "default_analog", flag)) set_modes(&rc.p1_pad_mode, &rc.p2_pad_mode, analog_mode(flag));
    if (read(c, "p1_analog", flag)) set_modes(&rc.p1_pad_mode, nullptr, analog_mode(flag));
    if (read(c, "p2_analog", flag)) set_modes(nullptr, &rc.p2_pad_mode, analog_mode(flag));
    if (mode_of("default_mode", &mode)) set_modes(&rc.p1_pad_mode, &rc.p2_pad_mode, mode);
    if (mode_of("p1_mode", &mode)) set_modes(&rc.p1_pad_mode, nullptr, mode);
    if (mode_of("p2_mode", &mode)) set_modes(nullptr, &rc.p2_pad_mode, mode);
    // An empty device name counts as not given, as for the second pad below.
    rc.has_p1_device = read(c, "p1_device", rc.p1_device) && !rc.p1_device.empty();
    rc.has_p2_device = read(c, "p2_device", rc.p2_device) && !rc.p2_device.empty();
    read(c, "lock_mode", rc.lock_mode);
    read(c, "lock_device", rc.lock_device);
    rc.has_deadzone = read_ranged(c, "deadzone", 0, 32767, rc.deadzone);
    rc.has_multitap_port = read_ranged(c, "multitap_port", 1, 2, rc.multitap_port);
    rc.has_multitap_analog = read(c, "multitap_analog", rc.multitap_analog);
    read(c, "legacy_pad_config", rc.legacy_pad_config);
    rc.has_anti_deadzone = read_ranged(c, "anti_deadzone", 0, 32767, rc.anti_deadzone);
}

RuntimeConfig read_runtime_block(const TomlValue& document, const fs::path& project_root) {
    RuntimeConfig rc;
    // [localization] has to come before [runtime], whose language replaces the one read here.
    if (const TomlValue* t = read_table(document, "localization")) step([&] { read_localization(*t, rc); });
    if (const TomlValue* t = read_table(document, "runtime")) step([&] { read_runtime(*t, project_root, rc); });
    if (const TomlValue* t = read_table(document, "tindle_timing")) step([&] { read_tindle_timing(*t, rc); });
    // Named once, by the loader's own reading of [video].
    const TomlValue* video = find(document, "video");
    // find accepts a value of any type, so the table test is needed before the reader is called.
    if (video && video->is_table()) step([&] { read_video(*video, rc); });
    if (const TomlValue* t = read_table(document, "audio")) step([&] { read_audio(*t, rc); });
    if (const TomlValue* t = read_table(document, "controller")) step([&] { read_controller(*t, rc); });
    return rc;
}

}  // namespace

// Called by the loader, it adds its mistakes to the list already open and returns the record;
// called alone, it throws them all together as ConfigMistakes once the block has been read.
RuntimeConfig parse_runtime_block(const TomlValue& document, const fs::path& project_root) {
    // Read alone (not by the loader), the block keeps a list of its own.
    const bool own_list = !config_mistakes::is_open();
    if (own_list) config_mistakes::open(document);
    // Its keys are those settings.toml takes too: a bad value is not taken,
    // and the load goes on (read alone, every one is a mistake).
    config_mistakes::lenient_begin();
    try {
        RuntimeConfig rc = read_runtime_block(document, project_root);
        config_mistakes::lenient_end();
        if (own_list) {
            // Closing hands over the texts and ends the list, so it is done before the throw,
            // whose exception then owns them.
            std::vector<std::string> mistakes = config_mistakes::close();
            if (!mistakes.empty()) throw ConfigMistakes(std::move(mistakes));
        }
        return rc;
    } catch (const ConfigMistakes&) {
        // The throw above comes after the lenient mode and the list have been ended, so the
        // exception passes on without ending them twice.
        throw;
    } catch (...) {
        // The lenient mode and the list outlive this call, so on an unexpected exception both are
        // ended here; otherwise the next load would start with them still on.
        config_mistakes::lenient_end();
        if (own_list) config_mistakes::close();
        throw;
    }
}

}  // namespace VandrelV4
