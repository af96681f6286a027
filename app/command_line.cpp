/*
 * Turns the command line into LaunchOptions, with one table driving the matching, the usage text
 * and the list shown for an unknown option. parse_launch_command_line walks the arguments once,
 * and the helpers check a value before it is stored, so most bad values leave the earlier setting
 * alone. Help is found by a separate scan, which has to come before the parse because the parse
 * merely skips it. Headless mode goes straight into a global instead of the options. The last
 * function turns the --memcard-dir option into a directory on disk.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "app/runtime_paths.h"
#include "platform/psx_env.h"
#include "platform/value_text.h"
#include "video/video_state.h"

namespace fs = std::filesystem;

namespace {

// Each of these has one row in k_options and one case in parse_launch_command_line; a new option
// needs all three.
enum Opt { BIOS, GAME, DISC, DEBUG_PORT, MEMCARD_DIR, RENDERER, WINDOW_TITLE, LAUNCHER, NO_LAUNCHER, HEADLESS,
           NETPLAY, NET_SLOT, NET_INPUT_PLAYER, NET_BIND, NET_PEER, NET_DELAY, NET_SESSION_ID };

// A null value marks a plain flag. match_option relies on that to decide whether another argument
// must follow.
struct OptSpec {
    const char* text;
    Opt opt;
    const char* value;  // what the value is, for the list of options; null when none is taken
};

// Compared in this order.
constexpr OptSpec k_options[] = {
    {"--bios", BIOS, "<path>"},
    {"--game", GAME, "<path>"},
    {"--disc", DISC, "<path>"},
    {"--debug-port", DEBUG_PORT, "<port>"},
    {"--memcard-dir", MEMCARD_DIR, "<dir>"},
    {"--renderer", RENDERER, "software|opengl|vulkan"},
    {"--window-title", WINDOW_TITLE, "<text>"},
    {"--launcher", LAUNCHER, nullptr},
    {"--no-launcher", NO_LAUNCHER, nullptr},
    {"--headless", HEADLESS, nullptr},
    {"--netplay", NETPLAY, nullptr},
    {"--net-slot", NET_SLOT, "<n>"},
    {"--net-input-player", NET_INPUT_PLAYER, "<n>"},
    {"--net-bind", NET_BIND, "<address>"},
    {"--net-peer", NET_PEER, "<address>"},
    {"--net-delay", NET_DELAY, "<frames>"},
    {"--net-session-id", NET_SESSION_ID, "<n>"},
};

// Ignores whether a value follows, so the parser can tell a known option that lacks its value from
// an unknown one.
bool is_option_name(const char* arg) {
    for (const OptSpec& s : k_options)
        if (std::strcmp(arg, s.text) == 0) return true;
    return false;
}

// The option that argument i is, given whether a value follows it.
const OptSpec* match_option(const char* arg, bool value_follows) {
    // Any following argument counts as the value, even one that begins with a dash:
    // "--window-title --headless" sets the title to "--headless".
    for (const OptSpec& s : k_options)
        if (std::strcmp(arg, s.text) == 0 && (!s.value || value_follows)) return &s;
    return nullptr;
}

// Would cut at 63 characters plus the terminator; option_address checks the length first so that
// nothing is lost.
void copy_address(char (&dst)[64], const char* src) { std::snprintf(dst, sizeof dst, "%s", src); }

// "--bios <path>, --game <path>, ..., --headless, ...", for the line that
// names an option the program does not take.
std::string option_list() {
    std::string text;
    for (const OptSpec& s : k_options) {
        if (!text.empty()) text += ", ";
        text += s.text;
        if (s.value) text += std::string(" ") + s.value;
    }
    return text;
}

// A number option's value by the count reader; false after the line that
// names it, the option then ignored.
bool option_count(const char* option, const char* text, int64_t lo, int64_t hi, int* out) {
    // Read as 64 bits and narrowed only after the range check; the callers' limits all fit an int.
    // On failure *out keeps its value.
    int64_t v = 0;
    std::string why;
    if (!value_count(text, option, lo, hi, &v, &why)) {
        std::fprintf(stderr, "vandrel: %s; the option is ignored\n", why.c_str());
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}

// An address the netplay set-up keeps in 63 characters: a longer one is
// refused whole rather than cut.
bool option_address(const char* option, const char* text, char (&dst)[64]) {
    // dst is a reference to the array, so sizeof gives 64 and not a pointer's size. 63 characters
    // pass and leave room for the terminator; 64 are refused.
    if (std::strlen(text) >= sizeof dst) {
        std::fprintf(stderr, "vandrel: %s: %s is longer than %zu characters; the option is ignored\n", option,
                     value_quote(text).c_str(), sizeof dst - 1);
        return false;
    }
    copy_address(dst, text);
    return true;
}

void set_renderer(LaunchOptions* o, const char* v) {
    if (!std::strcmp(v, "software")) o->renderer = 0;
    else if (!std::strcmp(v, "opengl")) o->renderer = 1;
    else if (!std::strcmp(v, "vulkan")) o->renderer = 2;
    else
        std::fprintf(stderr, "vandrel: --renderer %s is not software, opengl or vulkan; the renderer is left as it was\n",
                     value_quote(v).c_str());
}

}  // namespace

void parse_launch_command_line(int argc, char** argv, LaunchOptions* o) {
    PsxNetplayConfig& net = o->netplay;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // A match on an option with a value proves that argv[i + 1] exists, so the cases below may
        // use argv[++i] without a check of their own.
        const OptSpec* s = match_option(a, i + 1 < argc);
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) continue;  // taken before the start-up
        if (!s) {
            // An argument with a leading dash is never taken for the BIOS path, so a mistyped
            // option cannot become one.
            if (a[0] == '-') {
                if (!is_option_name(a))
                    std::fprintf(stderr, "vandrel: unknown option %s is ignored; the options are: %s, and a BIOS image path\n",
                                 value_quote(a).c_str(), option_list().c_str());
                else
                    std::fprintf(stderr, "vandrel: %s stands last with no value after it; the option is ignored\n", a);
                continue;
            }
            // --bios sets the same flag, so a positional path after it is only reported. The other
            // way round, a later --bios replaces a positional path.
            if (!o->bios_chosen) {
                o->bios_path = a;
                o->bios_chosen = true;
            } else {
                std::fprintf(stderr, "vandrel: ignoring unexpected positional argument after BIOS selection: %s\n",
                             value_quote(a).c_str());
            }
            continue;
        }
        switch (s->opt) {
        case BIOS:
            o->bios_path = join_path_argument(argc, argv, i, o->joined);
            o->bios_chosen = true;
            break;
        case GAME: o->game_config = join_path_argument(argc, argv, i, o->joined); break;
        case DISC: o->disc = join_path_argument(argc, argv, i, o->joined); break;
        case MEMCARD_DIR: {
            // An empty path names no folder: taken, it would be the program's own.
            const char* dir = join_path_argument(argc, argv, i, o->joined);
            if (!*dir) std::fprintf(stderr, "vandrel: --memcard-dir \"\" names no folder; the option is ignored\n");
            else o->memcard_dir = dir;
            break;
        }
        case DEBUG_PORT: {
            const char* text = argv[++i];
            int64_t port = 0;
            const bool valid = value_count(text, a, 1, 65535, &port, nullptr);
            if (!valid)
                std::fprintf(stderr, "vandrel: --debug-port %s is not a port from 1 to 65535; the debug server stays off\n",
                             value_quote(text).c_str());
            // Unlike the other number options, a bad value is not just passed over: "--debug-port
            // 70000" stores 0 and drops a port given earlier.
            o->debug_port = valid ? static_cast<int>(port) : 0;
            break;
        }
        case RENDERER: set_renderer(o, argv[++i]); break;
        case WINDOW_TITLE: o->window_title = argv[++i]; break;
        case LAUNCHER:
        // Accepted so that they are not reported as unknown; neither changes the options here.
        case NO_LAUNCHER: break;
        case HEADLESS: g_headless = 1; break;
        case NETPLAY: net.enabled = 1; break;
        case NET_SLOT:
            // A netplay option turns netplay on by itself, but only with a good value: "--net-slot
            // 7" does, while "--net-slot 9" leaves both the slot and the switch as they were.
            if (option_count(a, argv[++i], 0, 7, &net.local_slot)) net.enabled = 1;
            break;
        case NET_INPUT_PLAYER:
            if (option_count(a, argv[++i], -1, 8, &net.input_player)) net.enabled = 1;
            break;
        case NET_BIND:
            if (option_address(a, argv[++i], net.bind_address)) net.enabled = 1;
            break;
        case NET_PEER:
            if (option_address(a, argv[++i], net.peer_address)) net.enabled = 1;
            break;
        case NET_DELAY:
            if (option_count(a, argv[++i], 0, 120, &net.delay_frames)) net.enabled = 1;
            break;
        case NET_SESSION_ID: {
            std::string why;
            uint32_t id = 0;
            // Read into a local first, so a refused number leaves the session as it was.
            if (value_number32(argv[++i], a, PSX_NUMBER_WHOLE, &id, &why)) {
                net.enabled = 1;
                net.session_id = id;
            } else {
                std::fprintf(stderr, "vandrel: %s; the option is ignored\n", why.c_str());
            }
            break;
        }
        }
    }
}

bool launch_command_line_asks_help(int argc, char** argv) {
    // Looks at every argument without regard to its role, so "--window-title --help" asks for help
    // too.
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
    return false;
}

void print_launch_usage() {
    std::printf("usage: vandrel [options] [BIOS image]\n\noptions:\n");
    for (const OptSpec& s : k_options) std::printf("  %s%s%s\n", s.text, s.value ? " " : "", s.value ? s.value : "");
    std::printf("  --help\n\nSettings are kept in settings.toml and the keys in keybinds.ini, beside the program "
                "(or in the --memcard-dir folder).\n");
}

void apply_headless_environment() {
    // Can only turn headless mode on; the variable does not undo --headless.
    if (psx_env_rule_eval(psx_env_get("PSX_HEADLESS"), PSX_ENV_ON_WHEN_SET)) g_headless = 1;
}

bool apply_memcard_dir_option(const LaunchOptions& o, const char* argv0, LaunchValues* v) {
    if (!o.memcard_dir) return true;
    fs::path dir(*o.memcard_dir);
    // With the program in /opt/game, "../saves" becomes /opt/game/../saves and, once normalised,
    // /opt/saves. The folder the program was started from plays no part.
    if (!runtime_path_fully_qualified(dir)) dir = app_exe_dir(argv0) / dir;
    dir = dir.lexically_normal();
    // Cleared before the directory is made, so an earlier card path is gone even when this returns
    // false.
    v->card_path = {};
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The error code decides, not the return value, which is also false when the directory already
    // exists.
    if (ec) {
        std::fprintf(stderr, "vandrel: cannot create --memcard-dir %s: %s\n", value_quote(dir.c_str()).c_str(),
                     ec.message().c_str());
        return false;
    }
    // Stored only once the directory is known to exist. merge_game_config writes the same field,
    // so this must run after it for the option to win.
    v->state_dir = dir;
    std::printf("vandrel: CLI writable-state directory = %s\n", value_shown(dir).c_str());
    return true;
}
