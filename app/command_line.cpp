#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "app/runtime_paths.h"
#include "platform/psx_env.h"
#include "video/video_state.h"

namespace fs = std::filesystem;

namespace {

enum Opt { BIOS, GAME, DISC, DEBUG_PORT, MEMCARD_DIR, RENDERER, WINDOW_TITLE, LAUNCHER, NO_LAUNCHER, HEADLESS,
           NETPLAY, NET_SLOT, NET_INPUT_PLAYER, NET_BIND, NET_PEER, NET_DELAY, NET_SESSION_ID };

struct OptSpec {
    const char* text;
    Opt opt;
    bool takes_value;
};

// Compared in this order.
constexpr OptSpec k_options[] = {
    {"--bios", BIOS, true},           {"--game", GAME, true},
    {"--disc", DISC, true},           {"--debug-port", DEBUG_PORT, true},
    {"--memcard-dir", MEMCARD_DIR, true}, {"--renderer", RENDERER, true},
    {"--window-title", WINDOW_TITLE, true}, {"--launcher", LAUNCHER, false},
    {"--no-launcher", NO_LAUNCHER, false}, {"--headless", HEADLESS, false},
    {"--netplay", NETPLAY, false},    {"--net-slot", NET_SLOT, true},
    {"--net-input-player", NET_INPUT_PLAYER, true}, {"--net-bind", NET_BIND, true},
    {"--net-peer", NET_PEER, true},   {"--net-delay", NET_DELAY, true},
    {"--net-session-id", NET_SESSION_ID, true},
};

// The option that argument i is, given whether a value follows it.
const OptSpec* match_option(const char* arg, bool value_follows) {
    for (const OptSpec& s : k_options)
        if (std::strcmp(arg, s.text) == 0 && (!s.takes_value || value_follows)) return &s;
    return nullptr;
}

void copy_address(char (&dst)[64], const char* src) { std::snprintf(dst, sizeof dst, "%s", src); }

void set_renderer(LaunchOptions* o, const char* v) {
    if (!std::strcmp(v, "software")) o->renderer = 0;
    else if (!std::strcmp(v, "opengl")) o->renderer = 1;
    else if (!std::strcmp(v, "vulkan")) o->renderer = 2;
}

}  // namespace

void parse_launch_command_line(int argc, char** argv, LaunchOptions* o) {
    PsxNetplayConfig& net = o->netplay;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const OptSpec* s = match_option(a, i + 1 < argc);
        if (!s) {
            if (a[0] == '-') continue;
            if (!o->bios_chosen) {
                o->bios_path = a;
                o->bios_chosen = true;
            } else {
                std::fprintf(stderr, "vandrel: ignoring unexpected positional argument after BIOS selection: %s\n", a);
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
        case MEMCARD_DIR: o->memcard_dir = join_path_argument(argc, argv, i, o->joined); break;
        case DEBUG_PORT: (void)std::atoi(argv[++i]); break;  // the server is not started from here
        case RENDERER: set_renderer(o, argv[++i]); break;
        case WINDOW_TITLE: o->window_title = argv[++i]; break;
        case LAUNCHER:
        case NO_LAUNCHER: break;
        case HEADLESS: g_headless = 1; break;
        case NETPLAY: net.enabled = 1; break;
        case NET_SLOT: net.enabled = 1, net.local_slot = std::atoi(argv[++i]); break;
        case NET_INPUT_PLAYER: net.enabled = 1, net.input_player = std::atoi(argv[++i]); break;
        case NET_BIND: net.enabled = 1, copy_address(net.bind_address, argv[++i]); break;
        case NET_PEER: net.enabled = 1, copy_address(net.peer_address, argv[++i]); break;
        case NET_DELAY: net.enabled = 1, net.delay_frames = std::atoi(argv[++i]); break;
        case NET_SESSION_ID:
            net.enabled = 1, net.session_id = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
            break;
        }
    }
}

void apply_headless_environment() {
    if (psx_env_rule_eval(psx_env_get("PSX_HEADLESS"), PSX_ENV_ON_WHEN_SET)) g_headless = 1;
}

bool apply_memcard_dir_option(const LaunchOptions& o, const char* argv0, LaunchValues* v) {
    if (!o.memcard_dir) return true;
    fs::path dir(*o.memcard_dir);
    if (!runtime_path_fully_qualified(dir)) dir = app_exe_dir(argv0) / dir;
    dir = dir.lexically_normal();
    v->card_path = {};
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "vandrel: cannot create --memcard-dir %s: %s\n", dir.string().c_str(),
                     ec.message().c_str());
        return false;
    }
    v->state_dir = dir;
    std::printf("vandrel: CLI writable-state directory = %s\n", dir.string().c_str());
    return true;
}
