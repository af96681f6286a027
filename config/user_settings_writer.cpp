// settings.toml written back from a UserSettings record, in the form the
// lenient reader takes again.
#include <cstdio>
#include <sstream>
#include <string>
#include <system_error>

#include "config/config_helpers.h"
#include "config/toml_text.h"
#include "config/user_settings.h"
#include "platform/file_atomic.h"

namespace VandrelV4 {

namespace fs = std::filesystem;

namespace {

// One table: lines are collected and the header goes out only when the table
// has a line (or must always appear).
class Table {
public:
    // Keeps a reference to out, so that string must outlive the table; the header text is copied.
    Table(std::string& out, const char* header, bool always) : m_out(out), m_header(header), m_always(always) {}
    // The lines reach out only here, so a table's place in the file is set by when its scope ends.
    // Two tables alive in one scope would come out in reverse order of their declaration.
    ~Table() {
        if (m_always || !m_body.empty()) m_out += m_header + m_body;
    }
    // A copy would append the same header and lines a second time from its own destructor.
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // The value goes out verbatim, so the caller must pass text that is already valid TOML.
    // Arguments are evaluated even when has is false, which means the conversions also run on
    // unset fields and must cope with whatever those hold.
    void raw(bool has, const std::string& prefix, const std::string& value) {
        if (has) m_body += prefix + value + "\n";
    }
    void boolean(bool has, const std::string& prefix, bool v) { raw(has, prefix, v ? "true" : "false"); }
    void integer(bool has, const std::string& prefix, int32_t v) { raw(has, prefix, std::to_string(v)); }
    // Callers pass bare text; toml_basic_string turns it into the TOML string.
    void quoted(bool has, const std::string& prefix, const std::string& v) { raw(has, prefix, toml_basic_string(v)); }
    // generic_string uses forward slashes on every platform, so a Windows path a\b is written as
    // a/b and brings no backslashes into a TOML string, where they start escapes.
    void path(bool has, const std::string& prefix, const fs::path& v) { quoted(has, prefix, v.generic_string()); }

private:
    std::string& m_out;
    std::string m_header;
    std::string m_body;
    bool m_always;
};

// The stream's default form of a double, made a TOML float when it reads as
// an integer (1 becomes 1.0).
std::string toml_float(double v) {
    // A default stream keeps six significant digits: 0.123456789 is written as 0.123457.
    std::ostringstream os;
    os << v;
    std::string s = os.str();
    // Only digits and a minus sign means an integer form, so -2 becomes -2.0. Text such as 0.35 or
    // 1e-07 holds another character and stays as it is.
    if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
    return s;
}

// 0 and any value outside 1 and 2 become "software", so an out-of-range number still yields a
// known word.
const char* renderer_word(int32_t v) { return v == 2 ? "vulkan" : v == 1 ? "opengl" : "software"; }
// Here the fallback is "bicubic", not the word for 0: 3, 7 and -1 all give it.
const char* fmv_word(int32_t v) {
    return v == 1 ? "bilinear" : v == 2 ? "sharp" : v == 0 ? "nearest" : "bicubic";
}
const char* crt_word(int32_t v) { return v == 2 ? "composite" : v == 3 ? "trinitron" : v == 1 ? "crt" : "raw"; }
// Only the sign survives: 1 and 2 both give "on", and -1 and -2 both give "adaptive".
const char* vsync_word(int32_t v) { return v == 0 ? "immediate" : v < 0 ? "adaptive" : "on"; }

void write_video(std::string& out, const UserSettings& s) {
    // The header has no leading newline, unlike the later tables, because the opening comment in
    // settings_text already ends with a blank line.
    Table t(out, "[video]\n", true);
    t.quoted(s.has_renderer, "renderer          = ", renderer_word(s.renderer));
    t.integer(s.has_supersampling, "supersampling     = ", s.supersampling);
    t.integer(s.has_window_width, "window_width      = ", s.window_width);
    t.boolean(s.has_antialiasing, "antialiasing      = ", s.antialiasing);
    t.quoted(s.has_texture_filtering, "texture_filtering = ", s.texture_filtering != 0 ? "bilinear" : "nearest");
    t.quoted(s.has_fmv_filter, "fmv_filter        = ", fmv_word(s.fmv_filter));
    t.boolean(s.has_geometry_correction, "geometry_correction   = ", s.geometry_correction);
    t.boolean(s.has_perspective_texturing, "perspective_texturing = ", s.perspective_texturing);
    t.quoted(s.has_crt_filter, "crt_filter        = ", crt_word(s.crt_filter));
    t.boolean(s.has_scanlines, "scanlines         = ", s.scanlines);
    // Goes through raw because a float must stand without quotes.
    t.raw(s.has_scanline_strength, "scanline_strength = ", toml_float(s.scanline_strength));
    t.boolean(s.has_auto_skip_fmv, "auto_skip_fmv     = ", s.auto_skip_fmv);
    t.boolean(s.has_fast_boot, "fast_boot         = ", s.fast_boot);
    t.boolean(s.has_bios_hle, "bios_hle          = ", s.bios_hle);
    // Written as a number, not as true or false, so a value above 1 is kept.
    t.integer(s.has_fullscreen, "fullscreen        = ", s.fullscreen);
    t.boolean(s.has_low_latency_input, "low_latency_input = ", s.low_latency_input);
    t.quoted(s.has_vsync, "vsync             = ", vsync_word(s.vsync));
    t.boolean(s.has_frame_interpolation, "frame_interpolation = ", s.frame_interpolation);
    t.integer(s.has_frame_interpolation_fps, "frame_interpolation_fps = ", s.frame_interpolation_fps);
    // One flag covers both halves: 16 and 9 are joined into the single string "16:9".
    t.quoted(s.has_aspect_ratio, "aspect_ratio      = ",
             std::to_string(s.aspect_num) + ":" + std::to_string(s.aspect_den));
    t.boolean(s.has_adaptive_view, "adaptive_view     = ", s.adaptive_view);
    t.boolean(s.has_rewind, "rewind            = ", s.rewind);
    t.integer(s.has_rewind_depth, "rewind_depth      = ", s.rewind_depth);
    t.integer(s.has_rewind_interval, "rewind_interval   = ", s.rewind_interval);
}

void write_controller(std::string& out, const UserSettings& s) {
    Table t(out, "\n[controller]\n", false);
    // kDevKeys, kModeKeys and kDzKeys must each hold a key for every index below
    // k_settings_players.
    for (int p = 0; p < k_settings_players; ++p) {
        t.quoted(s.has_pad_device[p], std::string(kDevKeys[p]) + " = ", s.pad_device[p]);
        t.quoted(s.has_pad_mode[p], std::string(kModeKeys[p]) + "   = ", pad_mode_to_string(s.pad_mode[p]));
        t.integer(s.has_pad_deadzone[p], std::string(kDzKeys[p]) + " = ", s.pad_deadzone[p]);
    }
    t.boolean(s.has_multitap, "multitap  = ", s.multitap);
    t.boolean(s.has_multitap_analog, "multitap_analog = ", s.multitap_analog);
    // The first pad's own value takes precedence over the shared one: with pad_deadzone[0] set to
    // 20 and deadzone set to 10, this line says 20. It also appears when only the first pad's
    // value is set.
    t.integer(s.has_deadzone || s.has_pad_deadzone[0], "deadzone  = ",
              s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone);
}

// Builds the whole file in memory. Each table sits in its own block or function so that it is
// flushed before the next one starts. Fields whose has flag is clear leave no line, which keeps
// "not set" distinct from a zero or false value.
std::string settings_text(const UserSettings& s) {
    std::string out =
        "# vandrel user settings - written by the launcher. Safe to hand-edit.\n"
        "# Overrides the bundled game.toml; the command line overrides this file.\n\n";
    write_video(out, s);
    {
        // Like [video], this header is written even when neither key is set.
        Table t(out, "\n[audio]\n", true);
        t.integer(s.has_frequency, "frequency = ", s.frequency);
        t.boolean(s.has_spu_hq, "spu_hq = ", s.spu_hq);
    }
    {
        Table t(out, "\n[hotkeys]\n", false);
        t.integer(s.has_rewind_pad, "rewind_pad = ", s.rewind_pad);
        t.integer(s.has_save_state_menu_pad, "save_state_menu_pad = ", s.save_state_menu_pad);
    }
    {
        Table t(out, "\n[launcher]\n", false);
        t.boolean(s.has_skip_launcher, "skip_launcher = ", s.skip_launcher);
    }
    {
        Table t(out, "\n[netplay]\n", false);
        // An empty name or URL counts as unset even when its flag is true, so no blank entry is
        // written.
        t.quoted(s.has_player_name && !s.player_name.empty(), "player_name = ", s.player_name);
        t.quoted(s.has_lobby_url && !s.lobby_url.empty(), "lobby_url = ", s.lobby_url);
    }
    {
        Table t(out, "\n[bios]\n", false);
        // Paths get no such test: a set flag with an empty path still writes the key, with an
        // empty string.
        t.path(s.has_bios_path, "path = ", s.bios_path);
    }
    {
        Table t(out, "\n[disc]\n", false);
        t.path(s.has_disc_path, "path = ", s.disc_path);
        t.integer(s.has_disc_selected, "selected = ", s.disc_selected);
    }
    {
        Table t(out, "\n[memcard]\n", false);
        t.path(s.has_memcard_dir, "dir     = ", s.memcard_dir);
        t.path(s.has_card1, "card1   = ", s.card1);
        t.path(s.has_card2, "card2   = ", s.card2);
        t.boolean(s.has_enable1, "enable1 = ", s.enable1);
        t.boolean(s.has_enable2, "enable2 = ", s.enable2);
    }
    write_controller(out, s);
    {
        Table t(out, "\n[localization]\n", false);
        t.quoted(s.has_language, "language = ", s.language);
    }
    {
        Table t(out, "\n[tindle_timing]\n", false);
        t.quoted(s.has_tindle_mode, "mode = ", s.tindle_mode);
        t.integer(s.has_extra_early, "extra_early = ", s.extra_early);
        t.integer(s.has_extra_late, "extra_late = ", s.extra_late);
    }
    return out;
}

}  // namespace

// Returns true only when the atomic write reports 1; any other result counts as failure. The
// complete text is ready before the file is touched.
bool save_user_settings(const fs::path& path, const UserSettings& settings) {
    // A bare file name has no parent, and there is then no directory to create.
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);  // a failure shows in the write below
    }
    const std::string text = settings_text(settings);
    return platform_write_file_atomic(path.c_str(), text.data(), text.size()) == 1;
}

}  // namespace VandrelV4
