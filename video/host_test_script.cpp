// The scripted test driver of the host frame (VANDREL_TEST_SCRIPT).
#include "platform/psx_env.h"
#include "video/host_test_script.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/frame_counters.h"
#include "core/memory.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_display.h"
#include "host/input/input_host.h"
#include "platform/file_atomic.h"
#include "platform/host_clock.h"
#include "platform/number_text.h"
#include "platform/text_file.h"
#include "platform/value_text.h"
#include "state/savestate.h"
#include "video/gl_presenter.h"
#include "video/png_writer.h"
#include "video/present_shot.h"
#include "video/sw_present.h"
#include "video/video_state.h"

namespace {

struct Command {
    uint64_t frame;
    uint32_t modal_ms;  // 0, or: during a modal loop of `frame`, after this long
    std::string verb;
    std::vector<std::string> args;
    int64_t number[2];  // the numbers among the arguments, read when the line is
};

int s_state = -1;  // -1 unread, 0 off, 1 on
std::vector<Command> s_commands;
size_t s_next = 0;
uint8_t s_held[SDL_NUM_SCANCODES];
uint8_t s_merged[SDL_NUM_SCANCODES];
InputHostOps s_script_input_ops;
int s_focus = 0;
SDL_Joystick* s_joy = nullptr;
int s_joy_index = -1;
std::string s_display_path;
std::string s_log_path;
uint32_t s_log_addr = 0, s_log_words = 0;

const uint8_t* merged_keyboard() {
    int n = 0;
    const uint8_t* real = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyboardState(&n) : nullptr;
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) s_merged[i] = uint8_t((real && i < n ? real[i] : 0) | s_held[i]);
    return s_merged;
}

// A number of the line, read by the one reader of counts: the whole text
// within [lo, hi].
bool script_number(const std::string& text, const char* what, int64_t lo, int64_t hi, int64_t* out,
                   std::string* why) {
    return value_count(text.c_str(), what, lo, hi, out, why);
}

bool script_word(const std::string& text, const char* what, const char* words, std::string* why) {
    int index = 0;
    return value_word(text.c_str(), what, words, &index, why);
}

// The arguments a verb takes, read when the line is: their count, their
// words and their numbers (key, button and axis names are SDL's, read when
// the command runs).
bool script_arguments(Command* c, std::string* why) {
    const std::vector<std::string>& a = c->args;
    const auto count_is = [&](size_t lo, size_t hi) {
        if (a.size() >= lo && a.size() <= hi) return true;
        *why = c->verb + " takes " + (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
               " argument" + (hi == 1 ? "" : "s") + ", not " + std::to_string(a.size());
        return false;
    };
    const std::string& v = c->verb;
    if (v == "quit" || v == "focus") return count_is(0, 0);
    if (v == "shot" || v == "window" || v == "vram" || v == "wide") return count_is(1, 1);
    if (v == "save" || v == "load") return count_is(1, 1) && script_number(a[0], "slot", 0, 11, &c->number[0], why);
    if (v == "stall" || v == "slow-present")
        return count_is(1, 1) && script_number(a[0], "milliseconds", 0, UINT32_MAX, &c->number[0], why);
    if (v == "log") {
        uint32_t addr = 0;
        if (!count_is(3, 3) || !value_number32(a[1].c_str(), "address", PSX_NUMBER_HEX, &addr, why) ||
            !script_number(a[2], "words", 0, 4096, &c->number[1], why))
            return false;
        c->number[0] = addr;
        return true;
    }
    if (v == "key") return count_is(2, 64) && script_word(a[0], "key", "down|up", why);
    if (v == "joy") {
        if (a.empty()) return count_is(1, 3);
        if (!script_word(a[0], "joy", "attach|attach-plain|detach|button|axis", why)) return false;
        if (a[0] == "button")
            return count_is(3, 3) && script_number(a[2], "button state", 0, 1, &c->number[1], why);
        if (a[0] == "axis")
            return count_is(3, 3) && script_number(a[2], "axis value", -32768, 32767, &c->number[1], why);
        return count_is(1, 1);
    }
    *why = value_quote(v.c_str()) + " is not a command of the script";
    return false;
}

// One line "FRAME[+MS] VERB ARGUMENTS" ('#' begins a comment): false with *why
// when it is not one; a blank line gives no verb.
bool script_line_read(std::string line, Command* c, std::string* why) {
    if (line.find('\0') != std::string::npos) {
        *why = "the line holds a NUL byte";
        return false;
    }
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream ls(line);
    std::string when;
    if (!(ls >> when)) return true;
    if (!(ls >> c->verb)) {
        *why = value_quote(when.c_str()) + " is followed by no command";
        return false;
    }
    const size_t plus = when.find('+');
    int64_t frame = 0, ms = 0;
    if (!script_number(when.substr(0, plus), "frame", 0, INT64_MAX, &frame, why)) return false;
    if (plus != std::string::npos && !script_number(when.substr(plus + 1), "milliseconds", 0, UINT32_MAX, &ms, why))
        return false;
    c->frame = static_cast<uint64_t>(frame);
    c->modal_ms = static_cast<uint32_t>(ms);
    for (std::string a; ls >> a;) c->args.push_back(a);
    return script_arguments(c, why);
}

// A script drives a run of minutes: some thousands of lines at most.
constexpr size_t k_script_max_bytes = size_t{1} << 20;

void load(const char* path) {
    std::string text, why;
    switch (platform_read_file(path, k_script_max_bytes, text, why)) {
    case PlatformReadResult::Read: break;
    case PlatformReadResult::Missing: why = "missing"; [[fallthrough]];
    case PlatformReadResult::Failed:
        std::fprintf(stderr, "vandrel: test script %s cannot be read (%s); the run goes on without it\n", value_shown(path).c_str(),
                     why.c_str());
        return;
    }
    if (text.empty()) {
        std::fprintf(stderr, "vandrel: test script %s is empty; the run goes on without it\n", value_shown(path).c_str());
        return;
    }
    std::istringstream in(std::move(text));
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        Command c{};
        std::string mistake;
        if (!script_line_read(line, &c, &mistake))
            std::fprintf(stderr, "vandrel: test script %s:%d: %s; the line is left out\n", value_shown(path).c_str(), number,
                         mistake.c_str());
        else if (!c.verb.empty())
            s_commands.push_back(c);
    }
    std::stable_sort(s_commands.begin(), s_commands.end(),
                     [](const Command& a, const Command& b) { return a.frame < b.frame; });
}

// The modifier keys the script holds, as a key event carries them.
Uint16 held_modifiers() {
    static const struct {
        SDL_Scancode key;
        Uint16 mod;
    } k_mods[] = {{SDL_SCANCODE_LCTRL, KMOD_LCTRL}, {SDL_SCANCODE_RCTRL, KMOD_RCTRL},
                  {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT}, {SDL_SCANCODE_RSHIFT, KMOD_RSHIFT},
                  {SDL_SCANCODE_LALT, KMOD_LALT}, {SDL_SCANCODE_RALT, KMOD_RALT},
                  {SDL_SCANCODE_LGUI, KMOD_LGUI}, {SDL_SCANCODE_RGUI, KMOD_RGUI}};
    Uint16 mod = 0;
    for (const auto& m : k_mods)
        if (s_held[m.key]) mod = Uint16(mod | m.mod);
    return mod;
}

void key(const Command& c) {
    if (c.args.size() < 2) return;
    std::string name = c.args[1];  // key names may hold blanks ("Right Shift")
    for (size_t i = 2; i < c.args.size(); ++i) name += " " + c.args[i];
    const SDL_Keycode k = SDL_GetKeyFromName(name.c_str());
    const SDL_Scancode sc = SDL_GetScancodeFromKey(k);
    if (k == SDLK_UNKNOWN) {
        std::fprintf(stderr, "vandrel: test script: unknown key %s\n", value_quote(name).c_str());
        return;
    }
    const bool down = c.args[0] == "down";
    s_held[sc] = down ? 1 : 0;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = k;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = held_modifiers();
    e.key.windowID = 0;
    SDL_PushEvent(&e);
}

int rumble_accept(void*, Uint16, Uint16) { return 0; }

void joy(const Command& c) {
    if (c.args.empty()) return;
    const std::string& what = c.args[0];
    if ((what == "attach" || what == "attach-plain") && s_joy_index < 0) {
        // A game controller, or a plain joystick of no known layout.
        const bool plain = what == "attach-plain";
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = plain ? SDL_JOYSTICK_TYPE_UNKNOWN : SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = plain ? 2 : SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = plain ? 4 : SDL_CONTROLLER_BUTTON_MAX;
        d.name = plain ? "vandrel test stick" : "vandrel test pad";
        d.Rumble = rumble_accept;
        s_joy_index = SDL_JoystickAttachVirtualEx(&d);
        if (s_joy_index < 0) {
            std::fprintf(stderr, "vandrel: test script: virtual controller failed: %s\n",
                         value_shown(SDL_GetError()).c_str());
            return;
        }
        s_joy = SDL_JoystickOpen(s_joy_index);
    } else if (what == "detach" && s_joy) {
        SDL_JoystickClose(s_joy);
        SDL_JoystickDetachVirtual(s_joy_index);
        s_joy = nullptr;
        s_joy_index = -1;
    } else if (what == "button" && s_joy) {
        // An SDL button name, or a button's number.
        int b = SDL_GameControllerGetButtonFromString(c.args[1].c_str());
        int64_t n = 0;
        if (b == SDL_CONTROLLER_BUTTON_INVALID && value_count(c.args[1].c_str(), "button", 0, SDL_CONTROLLER_BUTTON_MAX - 1,
                                                             &n, nullptr))
            b = static_cast<int>(n);
        if (b >= 0) SDL_JoystickSetVirtualButton(s_joy, b, uint8_t(c.number[1]));
        else std::fprintf(stderr, "vandrel: test script: unknown button %s\n", value_quote(c.args[1].c_str()).c_str());
    } else if (what == "axis" && s_joy) {
        const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(c.args[1].c_str());
        if (a != SDL_CONTROLLER_AXIS_INVALID) SDL_JoystickSetVirtualAxis(s_joy, a, int16_t(c.number[1]));
        else std::fprintf(stderr, "vandrel: test script: unknown axis %s\n", value_quote(c.args[1].c_str()).c_str());
    }
    SDL_JoystickUpdate();
}

// A file the script asked for; one that cannot be written is named.
void script_write(const char* what, const std::string& path, const void* data, size_t size) {
    if (!platform_write_file_atomic(path.c_str(), data, size)) platform_say_not_written(what, path.c_str(), errno);
}

// Closes a file the script appends a line to (null: it could not be opened);
// a line that did not reach it is named.
void script_append_done(const char* what, const std::string& path, std::FILE* f) {
    int err = f ? 0 : errno;
    if (f && std::ferror(f)) err = errno ? errno : EIO;
    if (f && std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
    if (err) platform_say_not_written(what, path.c_str(), err);
}

// The whole VRAM as the guest would read it back (through the renderer, so a
// GPU copy is synchronised first): 1024 x 512 little-endian words.
void write_vram(const std::string& path) {
    std::vector<uint16_t> words(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, words.data());
    script_write("test script VRAM", path, words.data(), words.size() * 2);
}

// The renderer's wide surface of the displayed frame buffer, the display's rows
// across the whole wide width at internal scale, as a PNG; nothing is written
// when the renderer keeps no wide surface for it.
void write_wide(const std::string& path) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int S = gr_scale();
    std::vector<uint32_t> px(size_t(4096) * 512 * size_t(S) * size_t(S));
    int w = 0, h = 0;
    if (gr_wide_dump_full(px.data(), int(px.size()), &w, &h, info.display_x) <= 0) {
        std::fprintf(stderr, "vandrel: test script: no wide surface at x %d\n", info.display_x);
        return;
    }
    const int r0 = std::min(info.display_y * S, h), rows = std::min(info.height * S, h - r0);
    std::vector<uint8_t> rgb(size_t(w) * size_t(std::max(rows, 0)) * 3u);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = px[size_t(r0 + y) * size_t(w) + size_t(x)];
            uint8_t* o = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3u];
            o[0] = uint8_t(p >> 16);
            o[1] = uint8_t(p >> 8);
            o[2] = uint8_t(p);
        }
    std::vector<uint8_t> png;
    if (rows > 0 && png_encode_rgb(rgb.data(), uint32_t(w), uint32_t(rows), png))
        script_write("test script wide surface", path, png.data(), png.size());
}

// One line "FRAME x y w h dw dh full" about the window: its position and size
// as the display server reports them, the size of what is drawn into it, and
// 1 while it is full screen.
void write_window(const Command& c) {
    if (!sdl_window) return;
    int x = 0, y = 0, w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowPosition(sdl_window, &x, &y);
    SDL_GetWindowSize(sdl_window, &w, &h);
    if (sdl_renderer)
        SDL_GetRendererOutputSize(sdl_renderer, &dw, &dh);
    else
        SDL_GL_GetDrawableSize(sdl_window, &dw, &dh);
    const int full = (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN) != 0;
    FILE* f = std::fopen(c.args[0].c_str(), "a");
    if (f)
        std::fprintf(f, "%llu %d %d %d %d %d %d %d\n", static_cast<unsigned long long>(c.frame), x, y, w, h, dw, dh,
                     full);
    script_append_done("test script window line", c.args[0], f);
}

void run(const Command& c) {
    int slot = 0;
    if (c.verb == "key") {
        key(c);
    } else if (c.verb == "joy") {
        joy(c);
    } else if (c.verb == "quit") {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    } else if (c.verb == "focus") {
        s_focus = 1;
    } else if (c.verb == "shot" && c.args.size() == 1) {
        present_shot_request(c.args[0].c_str());
        s_display_path = c.args[0] + ".display.png";
    } else if (c.verb == "window" && c.args.size() == 1) {
        write_window(c);
    } else if (c.verb == "vram" && c.args.size() == 1) {
        write_vram(c.args[0]);
    } else if (c.verb == "save" || c.verb == "load") {
        slot = static_cast<int>(c.number[0]);
        if (!(c.verb == "save" ? savestate_request_save(slot) : savestate_request_load(slot)))
            std::fprintf(stderr, "vandrel: test script: the %s of slot %d at frame %llu was not queued\n",
                         c.verb.c_str(), slot, static_cast<unsigned long long>(c.frame));
    } else if (c.verb == "wide" && c.args.size() == 1) {
        write_wide(c.args[0]);
    } else if (c.verb == "stall" && c.args.size() == 1) {
        // A host frame that hangs, as a stuck driver call would: the freeze the heartbeat is there to catch.
        platform_sleep_ms(static_cast<uint32_t>(c.number[0]));
    } else if (c.verb == "slow-present" && c.args.size() == 1) {
        sw_present_delay_next(static_cast<uint32_t>(c.number[0]));
    } else if (c.verb == "log" && c.args.size() == 3) {
        s_log_path = c.args[0];
        s_log_addr = static_cast<uint32_t>(c.number[0]);
        s_log_words = static_cast<uint32_t>(c.number[1]);
    } else {
        std::fprintf(stderr, "vandrel: test script: cannot run '%s' at frame %llu\n", c.verb.c_str(),
                     static_cast<unsigned long long>(c.frame));
    }
}

void write_display(const GpuDisplayInfo& info) {
    if (info.width <= 0 || info.height <= 0) return;
    // The picture as the CPU copy holds it once GL drawing has reached it.
    gl_presenter().sync_cpu();
    std::vector<uint8_t> rgb(size_t(info.width) * size_t(info.height) * 3u);
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) {
            const uint32_t p = gpu_display_pixel_argb(&info, x, y);
            uint8_t* o = &rgb[(size_t(y) * info.width + x) * 3u];
            o[0] = uint8_t(p >> 16);
            o[1] = uint8_t(p >> 8);
            o[2] = uint8_t(p);
        }
    std::vector<uint8_t> png;
    if (png_encode_rgb(rgb.data(), uint32_t(info.width), uint32_t(info.height), png))
        script_write("test script display", s_display_path, png.data(), png.size());
}

}  // namespace

void host_test_script_frame() {
    if (s_state < 0) {
        const char* path = psx_env_get("VANDREL_TEST_SCRIPT");
        s_state = path && *path ? 1 : 0;
        if (!s_state) return;
        load(path);
        s_script_input_ops = input_host();
        s_script_input_ops.keyboard_state = merged_keyboard;
        input_host_set_ops(&s_script_input_ops);
    }
    if (!s_state) return;
    // A modal command whose loop never came runs with the next frame.
    while (s_next < s_commands.size() && s_commands[s_next].frame + (s_commands[s_next].modal_ms ? 1u : 0u) <= s_frame_count)
        run(s_commands[s_next++]);
}

void host_test_script_modal_tick(uint64_t loop_start_ms) {
    if (s_state != 1) return;
    const uint64_t elapsed = SDL_GetTicks64() - loop_start_ms;
    while (s_next < s_commands.size() && s_commands[s_next].frame <= s_frame_count &&
           s_commands[s_next].modal_ms <= elapsed)
        run(s_commands[s_next++]);
}

void host_test_script_presented(const GpuDisplayInfo& info) {
    if (s_state != 1) return;
    if (!s_display_path.empty()) {
        write_display(info);
        s_display_path.clear();
    }
}

void host_test_script_frame_end(double pace_ms, int presented) {
    if (s_state != 1 || s_log_path.empty()) return;
    std::FILE* f = std::fopen(s_log_path.c_str(), "a");
    if (f) {
        std::fprintf(f, "%llu %llu:", static_cast<unsigned long long>(s_frame_count),
                     static_cast<unsigned long long>(SDL_GetTicks64()));
        for (uint32_t i = 0; i < s_log_words; ++i) std::fprintf(f, " %08x", psx_read_word(s_log_addr + 4u * i));
        std::fprintf(f, " | pace=%.4f shown=%d\n", pace_ms, presented ? 1 : 0);
    }
    script_append_done("test script frame log", s_log_path, f);
}

int host_test_script_focus_override() { return s_focus; }
